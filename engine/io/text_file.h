// Reading and writing the program's 8-bit text files.
#pragma once

#include "engine/base/status.h"

#include <cstdint>
#include <sys/types.h>
#include <string>
#include <string_view>
#include <vector>

namespace kest {

// No measurement or result file comes near this size; anything larger is refused before
// it is read into memory.
inline constexpr std::uint64_t kMaxTextFileBytes = std::uint64_t{2} << 30;  // 2 GiB

// Reads the whole file as bytes. Only a regular file is read: a folder, a device, a named
// pipe or a socket is refused at once, without waiting for data, and so is a file longer
// than maxBytes. Fails with a message (cannot open, not a file, too large, read error).
Status readTextFile(const std::string &path, std::string &text, std::uint64_t maxBytes = kMaxTextFileBytes);

// The size in bytes of the file readTextFile would read at path, 0 when there is none to read
// (nothing there, not a regular file, larger than maxBytes): what reading it will cost.
std::uint64_t readableFileSize(const std::string &path, std::uint64_t maxBytes = kMaxTextFileBytes);

// A regular file read front to back in pieces of whole lines, for texts too long to hold
// whole beside what is read from them. Each piece ends after an LF, or after a CR that no LF
// follows, or where the file ends; a piece is about pieceBytes long, longer where one line
// is. The same checks as readTextFile.
class TextFileReader {
public:
    explicit TextFileReader(std::size_t pieceBytes = std::size_t{8} << 20) : pieceBytes_(pieceBytes) {}
    TextFileReader(const TextFileReader &) = delete;
    TextFileReader &operator=(const TextFileReader &) = delete;
    ~TextFileReader();

    Status open(const std::string &path, std::uint64_t maxBytes = kMaxTextFileBytes);
    // The size the file had when it was opened.
    std::uint64_t size() const { return size_; }
    // The next piece, empty at the end of the file. A failure names the path.
    Status next(std::string_view &piece);
    // Back to the start, to read the file again.
    Status rewind();

private:
    std::size_t pieceBytes_;
    std::string path_;
    int fd_ = -1;
    std::uint64_t size_ = 0, maxBytes_ = 0, read_ = 0;
    std::string buffer_;
    std::size_t start_ = 0, end_ = 0;  // the bytes of buffer_ not yet handed out
    bool atEnd_ = false;
};

// Why a file of this type (st_mode) is not one the program reads or writes, e.g. "is a
// directory, not a file"; empty for a regular file.
std::string notARegularFile(mode_t mode);

// The text up to a byte 0x1A, which ends the data files as it did on the systems they
// were first written on.
std::string_view untilEndOfFileByte(std::string_view text);

// The text of a file split into lines: LF and CR LF end a line; a final line end does not
// start another line.
class TextLines {
public:
    explicit TextLines(std::string_view text);

    std::size_t count() const { return lines_.size(); }
    std::string_view line(std::size_t index) const { return lines_[index]; }

private:
    std::vector<std::string_view> lines_;
};

}  // namespace kest
