#include "engine/io/text_file.h"

#include "engine/base/message_text.h"

#include <algorithm>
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
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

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

namespace {

// Opens a regular file for reading, refusing anything else before it waits for data, and
// gives its size.
Status openRegularFile(const std::string &path, std::uint64_t maxBytes, FileDescriptor &fd, std::uint64_t &size) {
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
    fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0)
        return Status::failure("cannot open the file: " + systemError(errno), shownPath);
    // The name may have been pointed elsewhere since the look.
    if (::fstat(fd.get(), &info) != 0)
        return Status::failure("cannot read the file: " + systemError(errno), shownPath);
    if (std::string problem = notARegularFile(info.st_mode); !problem.empty())
        return Status::failure(problem, shownPath);
    size = static_cast<std::uint64_t>(info.st_size);
    if (size > maxBytes)
        return Status::failure(tooLarge(maxBytes), shownPath);
    return Status::success();
}

// Reads up to `room` bytes at `into`; 0 at the end of the file.
Status readSome(int fd, char *into, std::size_t room, std::size_t &got, const std::string &path) {
    for (;;) {
        const ssize_t n = ::read(fd, into, room);
        if (n >= 0) {
            got = static_cast<std::size_t>(n);
            return Status::success();
        }
        if (errno != EINTR)
            return Status::failure("cannot read the file: " + systemError(errno), pathForMessage(path));
    }
}

}  // namespace

Status readTextFile(const std::string &path, std::string &text, std::uint64_t maxBytes) {
    FileDescriptor fd;
    std::uint64_t size = 0;
    if (Status s = openRegularFile(path, maxBytes, fd, size); !s)
        return s;
    std::string content;
    content.reserve(static_cast<std::size_t>(size));
    char buffer[65536];
    for (;;) {
        std::size_t n = 0;
        if (Status s = readSome(fd.get(), buffer, sizeof buffer, n, path); !s)
            return s;
        if (n == 0)
            break;
        // A file that grows while it is read, or one that reports no size, is held to the
        // same limit.
        if (content.size() + n > maxBytes)
            return Status::failure(tooLarge(maxBytes), pathForMessage(path));
        content.append(buffer, n);
    }
    text = std::move(content);
    return Status::success();
}

TextFileReader::~TextFileReader() {
    if (fd_ >= 0)
        ::close(fd_);
}

Status TextFileReader::open(const std::string &path, std::uint64_t maxBytes) {
    FileDescriptor fd;
    if (Status s = openRegularFile(path, maxBytes, fd, size_); !s)
        return s;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd.release();
    path_ = path;
    maxBytes_ = maxBytes;
    read_ = 0;
    start_ = end_ = 0;
    atEnd_ = false;
    return Status::success();
}

Status TextFileReader::rewind() {
    if (::lseek(fd_, 0, SEEK_SET) != 0)
        return Status::failure("cannot read the file: " + systemError(errno), pathForMessage(path_));
    read_ = 0;
    start_ = end_ = 0;
    atEnd_ = false;
    return Status::success();
}

Status TextFileReader::next(std::string_view &piece) {
    piece = {};
    // Where the last whole line of buffer_[start_, end_) ends; 0 when none does yet.
    auto lastLineEnd = [&]() -> std::size_t {
        for (std::size_t i = end_; i > start_; --i) {
            const char c = buffer_[i - 1];
            if (c == '\n')
                return i;
            // A CR ends a line only when what follows is known not to be an LF.
            if (c == '\r' && (i < end_ || atEnd_))
                return i;
        }
        return 0;
    };
    for (;;) {
        if (end_ - start_ >= pieceBytes_ || atEnd_) {
            const std::size_t cut = atEnd_ ? end_ : lastLineEnd();
            if (cut != 0 || atEnd_) {
                piece = std::string_view(buffer_).substr(start_, cut - start_);
                start_ = cut;
                return Status::success();
            }
        }
        // Keep what is left at the front and read on behind it, in room for a whole piece
        // (more when a line is longer than that).
        if (start_ > 0) {
            buffer_.erase(0, start_);
            end_ -= start_;
            start_ = 0;
        }
        const std::size_t room = std::max(pieceBytes_, end_ + (end_ >> 1)) + 1;
        if (buffer_.size() < end_ + room)
            buffer_.resize(end_ + room);
        std::size_t got = 0;
        if (Status s = readSome(fd_, buffer_.data() + end_, room, got, path_); !s)
            return s;
        read_ += got;
        if (read_ > maxBytes_)
            return Status::failure(tooLarge(maxBytes_), pathForMessage(path_));
        end_ += got;
        atEnd_ = got == 0;
    }
}

std::string_view untilEndOfFileByte(std::string_view text) {
    const std::size_t eof = text.find('\x1A');
    return eof == std::string_view::npos ? text : text.substr(0, eof);
}

TextLines::TextLines(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines_.push_back(line);
        if (lf == std::string_view::npos)
            break;
        start = lf + 1;
    }
}

}  // namespace kest
