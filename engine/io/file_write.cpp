// How a file is put on disk: find the file a path names (through symbolic links), decide
// from its permissions how it may be written, write every new content to a locked
// temporary beside its target, then rename the temporaries over their targets, keeping a
// hard link to each previous file until the whole set is in place. A write-protected
// folder or a hard-linked file is overwritten in place instead, after reserving the room.
#include "engine/io/file_write.h"

#include "engine/base/message_text.h"
#include "engine/io/text_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace kest {

namespace {

constexpr int kMaxSymbolicLinks = 40;  // as the kernel allows in one path

std::string systemError(int code) { return std::strerror(code); }

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileDescriptor &operator=(FileDescriptor &&other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// ---- the decision ----

bool inGroup(const TargetFacts &facts, gid_t group) {
    return std::find(facts.groups.begin(), facts.groups.end(), group) != facts.groups.end();
}

// The three rwx bits that apply to the process: the owner's, the group's or the others'.
mode_t bitsThatApply(mode_t mode, uid_t owner, gid_t group, const TargetFacts &facts) {
    if (facts.uid == owner)
        return (mode >> 6) & 7;
    if (inGroup(facts, group))
        return (mode >> 3) & 7;
    return mode & 7;
}

bool mayWriteFile(const TargetFacts &f) {
    if (f.uid == 0)
        return (f.mode & 0222) != 0;
    return (bitsThatApply(f.mode, f.owner, f.group, f) & 2) != 0;
}

// Creating, removing and renaming entries needs write and search permission on the folder.
bool mayChangeFolder(const TargetFacts &f) {
    if (f.uid == 0)
        return (f.folderMode & 0222) != 0;
    return (bitsThatApply(f.folderMode, f.folderOwner, f.folderGroup, f) & 3) == 3;
}

// In a sticky folder (/tmp) only the owner of a file or of the folder may rename over it.
bool mayRenameOver(const TargetFacts &f) {
    return (f.folderMode & S_ISVTX) == 0 || f.uid == 0 || f.uid == f.owner || f.uid == f.folderOwner;
}

std::string permissionText(mode_t mode) {
    std::string text = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i)
        if ((mode & (0400u >> i)) == 0)
            text[static_cast<std::size_t>(i)] = '-';
    return text;
}

// ---- names ----

// FNV-1a: short, fixed and the same on every run, so a later run finds the temporary.
std::uint64_t nameHash(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string hiddenNameFor(std::string_view baseName, std::string_view suffix) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name = ".kest-";
    const std::uint64_t hash = nameHash(baseName);
    for (int shift = 60; shift >= 0; shift -= 4)
        name += kDigits[(hash >> shift) & 0xF];
    name += suffix;
    return name;
}

// The folder part of a path ("" for a bare name) and the name after the last slash.
std::string folderPart(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string besideFile(const std::string &folder, const std::string &name) {
    if (folder.empty())
        return name;
    return folder == "/" ? folder + name : folder + "/" + name;
}

// ---- the targets ----

struct Target {
    std::string shownPath;  // the path as given, escaped for messages
    std::string resolved;   // the file itself, symbolic links followed
    std::string folder;
    std::string baseName;
    TargetFacts facts;
    dev_t device = 0;  // of the existing file
    ino_t inode = 0;
    dev_t folderDevice = 0;
    ino_t folderInode = 0;
};

void describeProcess(TargetFacts &facts) {
    facts.uid = ::geteuid();
    facts.groups = {::getegid()};
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> more(static_cast<std::size_t>(count));
        const int got = ::getgroups(count, more.data());
        if (got > 0)
            facts.groups.insert(facts.groups.end(), more.begin(), more.begin() + got);
    }
}

// Follows symbolic links one at a time, so that a relative link is read from its own
// folder and the temporary goes beside the file that really changes.
Status findTarget(const std::string &path, Target &t) {
    t.shownPath = pathForMessage(path);
    if (path.empty())
        return Status::failure("no file name given", t.shownPath);
    std::string current = path;
    for (int links = 0;; ++links) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            const int code = errno;
            if (code == ENOENT && links > 0)
                return Status::failure("is a symbolic link to " + pathForMessage(current) +
                                           ", which does not exist; nothing was written",
                                       t.shownPath);
            if (code != ENOENT)
                return Status::failure("cannot write the file: " + systemError(code), t.shownPath);
            break;
        }
        if (!S_ISLNK(info.st_mode)) {
            t.facts.exists = true;
            t.facts.mode = info.st_mode;
            t.facts.owner = info.st_uid;
            t.facts.group = info.st_gid;
            t.facts.links = info.st_nlink;
            t.device = info.st_dev;
            t.inode = info.st_ino;
            break;
        }
        if (links == kMaxSymbolicLinks)
            return Status::failure("cannot write the file: " + systemError(ELOOP), t.shownPath);
        std::string link(static_cast<std::size_t>(std::max<off_t>(info.st_size, PATH_MAX)) + 1, '\0');
        const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<std::size_t>(n) == link.size())
            return Status::failure("cannot read the symbolic link " + pathForMessage(current), t.shownPath);
        link.resize(static_cast<std::size_t>(n));
        current = link.front() == '/' ? link : besideFile(folderPart(current), link);
    }
    t.resolved = current;
    t.folder = folderPart(current);
    const std::size_t slash = current.rfind('/');
    t.baseName = slash == std::string::npos ? current : current.substr(slash + 1);
    struct stat folder {};
    if (::stat(t.folder.empty() ? "." : t.folder.c_str(), &folder) != 0)
        return Status::failure("cannot create the file: " + systemError(errno), t.shownPath);
    t.facts.folderMode = folder.st_mode;
    t.facts.folderOwner = folder.st_uid;
    t.facts.folderGroup = folder.st_gid;
    t.folderDevice = folder.st_dev;
    t.folderInode = folder.st_ino;
    describeProcess(t.facts);
    return Status::success();
}

// True when the name still leads to the open file (nobody renamed or replaced it).
bool namesFile(const std::string &name, int fd) {
    struct stat byName {}, open {};
    return ::lstat(name.c_str(), &byName) == 0 && ::fstat(fd, &open) == 0 && byName.st_dev == open.st_dev &&
           byName.st_ino == open.st_ino;
}

bool sameFileAsFound(const Target &t) {
    struct stat now {};
    if (::lstat(t.resolved.c_str(), &now) != 0)
        return errno == ENOENT && !t.facts.exists;
    return t.facts.exists && now.st_dev == t.device && now.st_ino == t.inode && !S_ISLNK(now.st_mode);
}

// Locks taken with flock() vanish with the process that held them: a temporary that can
// be locked belongs to nobody any more.
enum class Lock { Taken, HeldByOther };

Lock lockFile(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return Lock::Taken;
    // A file system without locks cannot tell; going on is no worse than having no lock.
    return errno == EWOULDBLOCK ? Lock::HeldByOther : Lock::Taken;
}

enum class Leftover { Gone, InUse, Stuck };

// Removes what a killed writer left under one of our hidden names, unless a live writer
// still holds it.
Leftover removeLeftover(const std::string &name, std::string &problem) {
    FileDescriptor fd(::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    if (!fd) {
        const int code = errno;
        if (code == ENOENT)
            return Leftover::Gone;
        // Not a plain file (a link, a pipe): not one of ours, and removing the name is safe.
        if (::lstat(name.c_str(), &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) {
            problem = "cannot remove " + pathForMessage(name) + ", left by an earlier save: " + systemError(code);
            return Leftover::Stuck;
        }
    } else {
        if (::fstat(fd.get(), &info) != 0 || S_ISDIR(info.st_mode)) {
            problem = "a folder " + pathForMessage(name) + " is in the way";
            return Leftover::Stuck;
        }
        if (lockFile(fd.get()) == Lock::HeldByOther)
            return Leftover::InUse;
        if (!namesFile(name, fd.get()))
            return Leftover::Gone;  // someone else cleared it meanwhile
    }
    if (::unlink(name.c_str()) != 0 && errno != ENOENT) {
        problem = "cannot remove " + pathForMessage(name) + ", left by an earlier save: " + systemError(errno);
        return Leftover::Stuck;
    }
    return Leftover::Gone;
}

std::string backupPath(const Target &t) { return besideFile(t.folder, hiddenNameFor(t.baseName, ".bak")); }

// A save killed between linking its backup and the rename leaves the target with a second
// name; unless that goes, every later save would take the file for a hard-linked one.
void dropLeftoverBackup(Target &t) {
    if (!t.facts.exists || t.facts.links < 2)
        return;
    const std::string backup = backupPath(t);
    struct stat info {};
    if (::lstat(backup.c_str(), &info) != 0 || info.st_dev != t.device || info.st_ino != t.inode)
        return;
    std::string ignored;
    if (removeLeftover(backup, ignored) == Leftover::Gone && ::lstat(t.resolved.c_str(), &info) == 0 &&
        info.st_ino == t.inode)
        t.facts.links = info.st_nlink;
}

constexpr const char *kBusy = "another program is saving this file right now; nothing was written";

// Creates the temporary, locked for as long as this save lasts.
Status claimTemporary(const std::string &name, const std::string &shownPath, FileDescriptor &claimed) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        FileDescriptor fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd) {
            // A cleaner may have locked and removed it between the open and the lock.
            if (lockFile(fd.get()) == Lock::Taken && namesFile(name, fd.get())) {
                claimed = std::move(fd);
                return Status::success();
            }
            continue;
        }
        if (errno != EEXIST)
            return Status::failure("cannot create the file: " + systemError(errno), shownPath);
        std::string problem;
        switch (removeLeftover(name, problem)) {
        case Leftover::Gone: break;
        case Leftover::InUse: return Status::failure(kBusy, shownPath);
        case Leftover::Stuck: return Status::failure(problem, shownPath);
        }
    }
    return Status::failure("cannot create the file: its temporary keeps being taken", shownPath);
}

Status writeAll(int fd, std::string_view content, off_t offset) {
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::pwrite(fd, content.data() + written, content.size() - written,
                                   offset + static_cast<off_t>(written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Status::failure("cannot write the file: " + systemError(errno));
        }
        written += static_cast<std::size_t>(n);
    }
    return Status::success();
}

// A file written front to back as the content is made. The disk starts writing each piece
// at once, so the sync at the end waits only for the last of them.
class FileSink final : public TextSink {
public:
    explicit FileSink(int fd) : fd_(fd) {}
    Status write(std::string_view bytes) override {
        if (Status s = writeAll(fd_, bytes, offset_); !s)
            return s;
        offset_ += static_cast<off_t>(bytes.size());
        if (offset_ - started_ >= kWritebackBytes) {
            (void)::sync_file_range(fd_, started_, offset_ - started_, SYNC_FILE_RANGE_WRITE);
            started_ = offset_;
        }
        return Status::success();
    }

private:
    static constexpr off_t kWritebackBytes = 16 << 20;
    int fd_;
    off_t offset_ = 0;
    off_t started_ = 0;
};

Status syncFile(int fd) {
    // Some file systems cannot sync (EINVAL); a read-only one fails earlier.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        return Status::failure("cannot write the file: " + systemError(errno));
    return Status::success();
}

void syncFolder(const std::string &folder) {
    FileDescriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        (void)::fsync(fd.get());
}

// ---- one file of a commit ----

struct Entry {
    Target target;
    std::string_view content;
    const ContentWriter *writer = nullptr;  // makes the content while it is written, when set
    std::string made;                       // what the writer made, where it must be held whole
    WriteMethod method = WriteMethod::Refuse;

    // Replace: the locked temporary, then the hard link to the previous file.
    std::string temporary;
    FileDescriptor temporaryFd;
    std::string backup;
    FileDescriptor backupFd;
    bool haveBackup = false;

    // InPlace: the file itself and what it held, to give back on a failure.
    FileDescriptor fileFd;
    std::string previous;
    off_t previousSize = 0;
    bool havePrevious = false;
};

Status fail(const Entry &e, const Status &s) { return Status::failure(s.message, e.target.shownPath); }

Status prepareReplace(Entry &e) {
    const Target &t = e.target;
    e.temporary = besideFile(t.folder, temporaryNameFor(t.baseName));
    e.backup = backupPath(t);
    if (Status s = claimTemporary(e.temporary, t.shownPath, e.temporaryFd); !s)
        return s;
    // Holding the temporary's lock makes this process the only writer of the target, so a
    // backup nobody holds is a leftover.
    std::string problem;
    switch (removeLeftover(e.backup, problem)) {
    case Leftover::Gone: break;
    case Leftover::InUse: return Status::failure(kBusy, t.shownPath);
    case Leftover::Stuck: return Status::failure(problem, t.shownPath);
    }
    const int fd = e.temporaryFd.get();
    if (t.facts.exists) {
        // Owner first: changing it clears set-id bits that fchmod then restores. Only root
        // may give a file away; anyone may keep the group if they belong to it.
        if (::fchown(fd, t.facts.owner, t.facts.group) != 0)
            (void)::fchown(fd, static_cast<uid_t>(-1), t.facts.group);
        (void)::fchmod(fd, t.facts.mode & 07777);
    }
    if (e.writer) {
        FileSink sink(fd);
        if (Status s = (*e.writer)(sink); !s)
            return fail(e, s);
    } else if (Status s = writeAll(fd, e.content, 0); !s) {
        return fail(e, s);
    }
    if (Status s = syncFile(fd); !s)
        return fail(e, s);
    return Status::success();
}

Status prepareInPlace(Entry &e) {
    const Target &t = e.target;
    if (e.writer) {
        // Overwriting in place needs the whole content first, to reserve its room.
        StringSink sink(e.made);
        if (Status s = (*e.writer)(sink); !s)
            return fail(e, s);
        e.content = e.made;
    }
    int raw = ::open(t.resolved.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (raw < 0 && errno == EACCES)
        raw = ::open(t.resolved.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    e.fileFd = FileDescriptor(raw);
    if (!e.fileFd)
        return Status::failure("cannot write the file: " + systemError(errno), t.shownPath);
    struct stat info {};
    if (::fstat(raw, &info) != 0 || !S_ISREG(info.st_mode) || info.st_dev != t.device || info.st_ino != t.inode)
        return Status::failure("the file was changed by another program while it was being saved; it was left as it is",
                               t.shownPath);
    if (lockFile(raw) == Lock::HeldByOther)
        return Status::failure(kBusy, t.shownPath);
    e.previousSize = info.st_size;
    if (static_cast<std::uint64_t>(info.st_size) > kMaxTextFileBytes)
        return Status::success();
    e.previous.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    while (got < e.previous.size()) {
        const ssize_t n = ::pread(raw, e.previous.data() + got, e.previous.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    e.havePrevious = got == e.previous.size();
    return Status::success();
}

// Gives an in-place file its previous content back.
bool restoreInPlace(Entry &e) {
    const int fd = e.fileFd.get();
    return e.havePrevious && writeAll(fd, e.previous, 0) && ::ftruncate(fd, e.previousSize) == 0 && syncFile(fd);
}

// Room first, so that a full disk or a file size limit stops the save before a byte of the
// file changes; what remains is an I/O error half-way, after which the previous content is
// written back.
Status overwriteInPlace(Entry &e) {
    const int fd = e.fileFd.get();
    const auto newSize = static_cast<off_t>(e.content.size());
    if (newSize > e.previousSize) {
        const int code = ::posix_fallocate(fd, 0, newSize);
        if (code != 0 && code != EINVAL && code != EOPNOTSUPP) {
            (void)::ftruncate(fd, e.previousSize);
            return Status::failure("cannot write the file: " + systemError(code) + "; it was left as it is");
        }
        struct statvfs space {};
        if (code != 0 && ::fstatvfs(fd, &space) == 0 &&
            static_cast<std::uint64_t>(newSize - e.previousSize) >
                static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize)
            return Status::failure("cannot write the file: " + systemError(ENOSPC) + "; it was left as it is");
    }
    Status written = writeAll(fd, e.content, 0);
    if (written && ::ftruncate(fd, newSize) != 0)
        written = Status::failure("cannot write the file: " + systemError(errno));
    if (written)
        written = syncFile(fd);
    if (written)
        return written;
    return Status::failure(written.message + (restoreInPlace(e) ? "; its previous content was restored"
                                                                 : "; the file may now be incomplete"));
}

Status placeReplace(Entry &e, bool keepBackup) {
    const Target &t = e.target;
    if (keepBackup && t.facts.exists && ::link(t.resolved.c_str(), e.backup.c_str()) == 0) {
        e.haveBackup = true;
        e.backupFd = FileDescriptor(::open(e.backup.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (e.backupFd)
            (void)lockFile(e.backupFd.get());
    }
    if (::rename(e.temporary.c_str(), t.resolved.c_str()) != 0)
        return Status::failure("cannot replace the file: " + systemError(errno));
    e.temporary.clear();
    return Status::success();
}

Status placeEntry(Entry &e, bool keepBackup) {
    if (!sameFileAsFound(e.target))
        return Status::failure("the file was changed by another program while it was being saved; it was left as it is");
    return e.method == WriteMethod::Replace ? placeReplace(e, keepBackup) : overwriteInPlace(e);
}

// Undoes what was placed, newest first; returns the files that could not be given back.
std::string putBack(std::vector<Entry *> &placed) {
    std::string notRestored;
    for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
        Entry &e = **it;
        bool restored = false;
        if (e.method == WriteMethod::InPlace) {
            restored = restoreInPlace(e);
        } else if (namesFile(e.target.resolved, e.temporaryFd.get())) {
            // Only what this save put there is taken away again.
            if (!e.target.facts.exists)
                restored = ::unlink(e.target.resolved.c_str()) == 0;
            else if (e.haveBackup && ::rename(e.backup.c_str(), e.target.resolved.c_str()) == 0) {
                e.haveBackup = false;
                restored = true;
            }
        }
        if (!restored)
            notRestored += (notRestored.empty() ? "" : ", ") + e.target.shownPath;
    }
    return notRestored;
}

void removeHelpers(std::vector<Entry> &entries) {
    for (Entry &e : entries) {
        if (!e.temporary.empty() && e.temporaryFd && namesFile(e.temporary, e.temporaryFd.get()))
            ::unlink(e.temporary.c_str());
        if (e.haveBackup)
            ::unlink(e.backup.c_str());
    }
}

struct PendingFile {
    const std::string *path;
    std::string_view content;
    const ContentWriter *writer = nullptr;
};

std::vector<PendingFile> pendingOf(const std::vector<FileSet::File> &files) {
    std::vector<PendingFile> pending;
    for (const FileSet::File &file : files)
        pending.push_back({&file.path, file.content, file.writer ? &file.writer : nullptr});
    return pending;
}

// Finds every target and decides how it is written: what a commit checks before it writes
// anything. `tidy` also removes a backup that a killed save left beside a target.
Status planEntries(const std::vector<PendingFile> &files, std::vector<Entry> &entries, bool tidy) {
    entries = std::vector<Entry>(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        Entry &e = entries[i];
        e.content = files[i].content;
        e.writer = files[i].writer;
        if (Status s = findTarget(*files[i].path, e.target); !s)
            return s;
        if (tidy)
            dropLeftoverBackup(e.target);
        WritePlan plan = decideWrite(e.target.facts);
        if (plan.method == WriteMethod::Refuse)
            return Status::failure(plan.reason, e.target.shownPath);
        e.method = plan.method;
        for (std::size_t j = 0; j < i; ++j) {
            const Target &a = entries[j].target, &b = e.target;
            const bool sameName =
                a.folderDevice == b.folderDevice && a.folderInode == b.folderInode && a.baseName == b.baseName;
            const bool sameFile = a.facts.exists && b.facts.exists && a.device == b.device && a.inode == b.inode;
            if (sameName || sameFile)
                return Status::failure("is named twice among the files to save; nothing was written", b.shownPath);
        }
    }
    return Status::success();
}

Status commitFiles(const std::vector<PendingFile> &files, const std::function<void(std::size_t)> &beforePlacing) {
    std::vector<Entry> entries;
    if (Status s = planEntries(files, entries, true); !s)
        return s;

    // Every new content on disk beside its target before any target changes.
    for (Entry &e : entries) {
        Status s = e.method == WriteMethod::Replace ? prepareReplace(e) : prepareInPlace(e);
        if (!s) {
            removeHelpers(entries);
            return s;
        }
    }

    // Renames first: they can be undone. Files overwritten in place come last.
    std::vector<Entry *> order;
    for (WriteMethod method : {WriteMethod::Replace, WriteMethod::InPlace})
        for (Entry &e : entries)
            if (e.method == method)
                order.push_back(&e);
    std::vector<Entry *> placed;
    for (std::size_t k = 0; k < order.size(); ++k) {
        Entry &e = *order[k];
        if (beforePlacing)
            beforePlacing(static_cast<std::size_t>(&e - entries.data()));
        const bool last = k + 1 == order.size();
        if (Status s = placeEntry(e, !last); !s) {
            std::string message = s.message;
            if (!placed.empty()) {
                const std::string notRestored = putBack(placed);
                message += notRestored.empty() ? "; the other files were left as they were"
                                               : "; these files could not be given back their previous content: " +
                                                     notRestored;
            }
            removeHelpers(entries);
            return Status::failure(message, e.target.shownPath);
        }
        placed.push_back(&e);
    }
    std::vector<std::string> folders;
    for (const Entry &e : entries)
        if (e.method == WriteMethod::Replace && std::find(folders.begin(), folders.end(), e.target.folder) == folders.end())
            folders.push_back(e.target.folder);
    for (const std::string &folder : folders)
        syncFolder(folder);
    removeHelpers(entries);
    return Status::success();
}

}  // namespace

WritePlan decideWrite(const TargetFacts &f) {
    auto refuse = [](std::string reason) { return WritePlan{WriteMethod::Refuse, std::move(reason)}; };
    if (!f.exists) {
        if (mayChangeFolder(f))
            return {WriteMethod::Replace, {}};
        return refuse((f.folderMode & 0222) == 0 ? "cannot create the file: its folder is read-only"
                                                 : "cannot create the file: you may not write to its folder");
    }
    if (std::string problem = notARegularFile(f.mode); !problem.empty())
        return refuse(problem);
    if (!mayWriteFile(f))
        return refuse(((f.mode & 0222) == 0 ? "the file is read-only (" : "you may not write this file (") +
                      permissionText(f.mode) + "); it was left as it is");
    // A rename would give the other names of a hard-linked file the old content, and is
    // impossible in a folder that may not be changed.
    if (f.links > 1 || !mayChangeFolder(f) || !mayRenameOver(f))
        return {WriteMethod::InPlace, {}};
    return {WriteMethod::Replace, {}};
}

std::string temporaryNameFor(std::string_view baseName) { return hiddenNameFor(baseName, ".tmp"); }

void FileSet::add(std::string path, std::string content) { files_.push_back({std::move(path), std::move(content), {}}); }

void FileSet::add(std::string path, ContentWriter writer) { files_.push_back({std::move(path), {}, std::move(writer)}); }

Status FileSet::commit() { return commitFiles(pendingOf(files_), beforePlacing_); }

Status FileSet::check() const {
    std::vector<Entry> entries;
    return planEntries(pendingOf(files_), entries, false);
}

Status writeFileAtomically(const std::string &path, std::string_view content) {
    return commitFiles({{&path, content}}, {});
}

}  // namespace kest
