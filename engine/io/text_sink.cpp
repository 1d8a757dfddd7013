#include "engine/io/text_sink.h"

#include <algorithm>
#include <future>
#include <thread>

namespace kest {

Status writeRowBlocks(std::size_t count, std::size_t rowsPerBlock,
                      const std::function<void(std::size_t, std::size_t, std::string &)> &format, TextSink &sink) {
    rowsPerBlock = std::max<std::size_t>(rowsPerBlock, 1);
    const bool parallel = std::thread::hardware_concurrency() >= 2 && count > rowsPerBlock;
    std::string mine, other;
    for (std::size_t first = 0; first < count;) {
        const std::size_t middle = std::min(count, first + rowsPerBlock);
        const std::size_t last = parallel ? std::min(count, middle + rowsPerBlock) : middle;
        std::future<void> second;
        other.clear();
        if (last > middle)
            second = std::async(std::launch::async, [&] { format(middle, last, other); });
        mine.clear();
        format(first, middle, mine);
        if (second.valid())
            second.get();
        if (Status s = sink.write(mine); !s)
            return s;
        if (Status s = sink.write(other); !s)
            return s;
        first = last;
    }
    return Status::success();
}

}  // namespace kest
