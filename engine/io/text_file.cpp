#include "engine/io/text_file.h"

#include "engine/base/message_text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kest {

namespace {

std::string systemError(int code) { return std::strerror(code); }

// The file descriptor is closed on every path.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// "2 GiB", "64 KiB", "1000 bytes": a size limit as a user reads it.
std::string describeBytes(std::uint64_t bytes) {
    static constexpr struct {
        std::uint64_t size;
        const char *unit;
    } kUnits[] = {{std::uint64_t{1} << 30, " GiB"}, {std::uint64_t{1} << 20, " MiB"}, {std::uint64_t{1} << 10, " KiB"}};
    for (const auto &unit : kUnits)
        if (bytes >= unit.size && bytes % unit.size == 0)
            return std::to_string(bytes / unit.size) + unit.unit;
    return std::to_string(bytes) + " bytes";
}

std::string tooLarge(std::uint64_t maxBytes) {
    return "the file is larger than " + describeBytes(maxBytes) + ", more than any measurement; it was not read";
}

}  // namespace

std::string notARegularFile(mode_t mode) {
    if (S_ISREG(mode))
        return {};
    if (S_ISDIR(mode))
        return "is a directory, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "is a device, not a file";
    if (S_ISFIFO(mode))
        return "is a named pipe, not a file";
    if (S_ISSOCK(mode))
        return "is a socket, not a file";
    return "is not a regular file";
}

std::uint64_t readableFileSize(const std::string &path, std::uint64_t maxBytes) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    return size > maxBytes ? 0 : size;
}

Status readTextFile(const std::string &path, std::string &text, std::uint64_t maxBytes) {
    const std::string shownPath = pathForMessage(path);
    if (path.empty())
        return Status::failure("no file name given", shownPath);
    // Look before opening: opening a device can have effects of its own (a tape rewinds, a
    // terminal becomes ours), and opening a pipe waits for a writer.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return Status::failure("cannot open the file: " + systemError(errno), shownPath);
    if (std::string problem = notARegularFile(info.st_mode); !problem.empty())
        return Status::failure(problem, shownPath);
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0)
        return Status::failure("cannot open the file: " + systemError(errno), shownPath);
    // The name may have been pointed elsewhere since the look.
    if (::fstat(fd.get(), &info) != 0)
        return Status::failure("cannot read the file: " + systemError(errno), shownPath);
    if (std::string problem = notARegularFile(info.st_mode); !problem.empty())
        return Status::failure(problem, shownPath);
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > maxBytes)
        return Status::failure(tooLarge(maxBytes), shownPath);

    std::string content;
    content.reserve(static_cast<std::size_t>(size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Status::failure("cannot read the file: " + systemError(errno), shownPath);
        }
        if (n == 0)
            break;
        // A file that grows while it is read, or one that reports no size, is held to the
        // same limit.
        if (content.size() + static_cast<std::size_t>(n) > maxBytes)
            return Status::failure(tooLarge(maxBytes), shownPath);
        content.append(buffer, static_cast<std::size_t>(n));
    }
    text = std::move(content);
    return Status::success();
}

std::string_view untilEndOfFileByte(std::string_view text) {
    const std::size_t eof = text.find('\x1A');
    return eof == std::string_view::npos ? text : text.substr(0, eof);
}

TextLines::TextLines(std::string_view text) : text_(text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines_.push_back(line);
        starts_.push_back(start);
        if (lf == std::string_view::npos)
            break;
        start = lf + 1;
    }
}

std::string_view TextLines::restFrom(std::size_t index) const {
    if (index >= starts_.size())
        return {};
    return text_.substr(starts_[index]);
}

TokenReader::TokenReader(std::string_view text, std::size_t firstLineNumber) : text_(text), line_(firstLineNumber) {}

bool TokenReader::next(std::string_view &token) {
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (pos_ < text_.size() && isBlank(text_[pos_])) {
        if (text_[pos_] == '\n')
            ++line_;
        ++pos_;
    }
    if (pos_ >= text_.size())
        return false;
    const std::size_t start = pos_;
    while (pos_ < text_.size() && !isBlank(text_[pos_]))
        ++pos_;
    token = text_.substr(start, pos_ - start);
    return true;
}

}  // namespace kest
