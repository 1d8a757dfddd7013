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

// Why a file of this type (st_mode) is not one the program reads or writes, e.g. "is a
// directory, not a file"; empty for a regular file.
std::string notARegularFile(mode_t mode);

// The text up to a byte 0x1A, which ends the data files as it did on the systems they
// were first written on.
std::string_view untilEndOfFileByte(std::string_view text);

// The text of a file split into lines: LF and CR LF end a line; a final line end does not
// start another line. Each line remembers where it starts so that data can be read on
// from any line.
class TextLines {
public:
    explicit TextLines(std::string_view text);

    std::size_t count() const { return lines_.size(); }
    std::string_view line(std::size_t index) const { return lines_[index]; }
    // Everything from the start of line `index` to the end of the text.
    std::string_view restFrom(std::size_t index) const;

private:
    std::string_view text_;
    std::vector<std::string_view> lines_;
    std::vector<std::size_t> starts_;
};

// Blank-separated tokens (blanks, tabs and line ends alike), with their line numbers.
class TokenReader {
public:
    TokenReader(std::string_view text, std::size_t firstLineNumber);
    // False at the end of the text.
    bool next(std::string_view &token);
    std::size_t lineNumber() const { return line_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_;
};

}  // namespace kest
