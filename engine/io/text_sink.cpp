/*
 * Formats rows into two buffers of one block each: a std::async task fills the second while the
 * caller fills the first. Both go to the sink in row order before the next pair of blocks starts.
 */
#include "engine/io/text_sink.h"

#include <algorithm>
#include <future>
#include <memory>
#include <thread>

namespace kest {

Status writeRowBlocks(std::size_t count, std::size_t rowsPerBlock, std::size_t maxRowBytes,
                      const std::function<char *(std::size_t, std::size_t, char *)> &format, TextSink &sink) {
    // A block of zero rows would never advance `first`.
    rowsPerBlock = std::max<std::size_t>(rowsPerBlock, 1);
    const bool parallel = std::thread::hardware_concurrency() >= 2 && count > rowsPerBlock;
    // Each buffer fits one block at maxRowBytes per row; count 10, rowsPerBlock 4, maxRowBytes 50
    // gives 200 bytes.
    const std::size_t blockBytes = std::min(count, rowsPerBlock) * maxRowBytes;
    const auto mine = std::make_unique_for_overwrite<char[]>(blockBytes);
    const auto other = std::make_unique_for_overwrite<char[]>(parallel ? blockBytes : 0);
    for (std::size_t first = 0; first < count;) {
        const std::size_t middle = std::min(count, first + rowsPerBlock);
        const std::size_t last = parallel ? std::min(count, middle + rowsPerBlock) : middle;
        std::future<char *> second;
        if (last > middle)
            second = std::async(std::launch::async, [&] { return format(middle, last, other.get()); });
        const char *mineEnd = format(first, middle, mine.get());
        // Waiting here frees both buffers for the next round; with no second block the other piece
        // is empty.
        const char *otherEnd = second.valid() ? second.get() : other.get();
        if (Status s = sink.write(std::string_view(mine.get(), static_cast<std::size_t>(mineEnd - mine.get()))); !s)
            return s;
        if (Status s = sink.write(std::string_view(other.get(), static_cast<std::size_t>(otherEnd - other.get()))); !s)
            return s;
        // With count 10 and rowsPerBlock 4 on two cores, the first round covers rows 0–8 and the
        // second rows 8–10 alone.
        first = last;
    }
    return Status::success();
}

}  // namespace kest
