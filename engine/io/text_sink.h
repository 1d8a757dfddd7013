// Where a format writer puts the bytes it makes, piece by piece: a string in memory, or a file
// on its way to disk (file_write.h), so that a file of ten million rows is never held whole.
#pragma once

#include "engine/base/status.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kest {

class TextSink {
public:
    virtual ~TextSink() = default;
    // Takes the next bytes; a failure (a full disk) ends the writing.
    virtual Status write(std::string_view bytes) = 0;
};

// Appends to a string.
class StringSink final : public TextSink {
public:
    explicit StringSink(std::string &text) : text_(text) {}
    Status write(std::string_view bytes) override {
        text_ += bytes;
        return Status::success();
    }

private:
    std::string &text_;
};

// Collects small pieces (a number, a line end) into blocks of about kBlockBytes before they
// go to the sink. Call finish() once at the end; its status is the first failure.
class SinkBuffer {
public:
    static constexpr std::size_t kBlockBytes = 1 << 20;

    explicit SinkBuffer(TextSink &sink) : sink_(sink) { block_.reserve(kBlockBytes + 4096); }

    // Room for `bytes` more at the end, which the caller fills and then commits.
    char *reserve(std::size_t bytes) {
        const std::size_t used = block_.size();
        block_.resize(used + bytes);
        return block_.data() + used;
    }
    void commit(const char *end) {
        block_.resize(static_cast<std::size_t>(end - block_.data()));
        if (block_.size() >= kBlockBytes)
            flush();
    }
    void append(std::string_view bytes) {
        block_ += bytes;
        if (block_.size() >= kBlockBytes)
            flush();
    }
    Status finish() {
        flush();
        return status_;
    }
    bool failed() const { return !status_; }

private:
    void flush() {
        if (status_ && !block_.empty())
            status_ = sink_.write(block_);
        block_.clear();
    }

    TextSink &sink_;
    std::string block_;
    Status status_ = Status::success();
};

// Writes `count` rows made by format(first, last, out), which writes rows first..last-1 at
// out (at most maxRowBytes each) and returns the end, in blocks of `rowsPerBlock`; on a
// machine with two or more cores the next block is made on a second thread while this one
// makes its own, and the blocks reach the sink in order. Returns the sink's first failure.
Status writeRowBlocks(std::size_t count, std::size_t rowsPerBlock, std::size_t maxRowBytes,
                      const std::function<char *(std::size_t first, std::size_t last, char *out)> &format,
                      TextSink &sink);

}  // namespace kest
