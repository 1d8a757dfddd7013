// The one write routine: what it replaces, what it writes through or in place, what it
// refuses, and what it leaves behind.
#include "engine/io/file_write.h"
#include "tests/engine/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kest;

namespace {

namespace fs = std::filesystem;

// lstat reports a symbolic link itself rather than its target, so the test can check that a link
// is still a link. If lstat fails, the failure is recorded and a zeroed struct is returned.
struct stat statOf(const std::string &path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// Names in the folder that the writer alone should ever have made.
std::vector<std::string> leftovers(const fs::path &folder) {
    // Using rfind with position 0 tests for a prefix. Only names that begin with ".kest-" are
    // collected.
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".kest-", 0) == 0)
            names.push_back(entry.path().filename().string());
    return names;
}

// ---- the decision, from facts alone ----

TargetFacts file(mode_t mode, uid_t owner, gid_t group, uid_t uid, std::vector<gid_t> groups = {}) {
    // The facts describe a regular file with the given permission bits, in a 0755 folder owned by
    // the caller. With these defaults the folder never forces an in-place write. If no groups are
    // given, the caller belongs to a single group whose id equals uid.
    TargetFacts f;
    f.exists = true;
    f.mode = S_IFREG | mode;
    f.owner = owner;
    f.group = group;
    f.folderMode = S_IFDIR | 0755;
    f.folderOwner = uid;
    f.folderGroup = 0;
    f.uid = uid;
    f.groups = groups.empty() ? std::vector<gid_t>{uid} : groups;
    return f;
}

// Changing the folder's mode and owner is enough to move a case from Replace to InPlace or Refuse.
// The file's own facts stay the same.
TargetFacts inFolder(TargetFacts f, mode_t folderMode, uid_t folderOwner) {
    f.folderMode = S_IFDIR | folderMode;
    f.folderOwner = folderOwner;
    return f;
}

// A link count above 1 means other names share the inode. Replacing the file would cut those names
// off from the new content.
TargetFacts withLinks(TargetFacts f, nlink_t links) {
    f.links = links;
    return f;
}

// The mode is cleared to 0 as well as exists, so that no file type bits remain from the base
// facts.
TargetFacts missing(TargetFacts f) {
    f.exists = false;
    f.mode = 0;
    return f;
}

// The permission bits are 0666 for every type, so a refusal here can only come from the file type.
TargetFacts ofType(mode_t type, uid_t uid) {
    TargetFacts f = file(0666, uid, uid, uid);
    f.mode = type | 0666;
    return f;
}

TEST(DecideWrite, PermissionBitsAndIdentityDecide) {
    constexpr uid_t root = 0, user = 1000, other = 2000;
    constexpr gid_t lab = 50;
    const auto Replace = WriteMethod::Replace, InPlace = WriteMethod::InPlace, Refuse = WriteMethod::Refuse;
    // The table encodes these rules. The owner's bits override the group's. Root ignores the bits
    // unless no write bit is set at all (0464 is replaced, 0444 and 0400 are refused). A folder
    // the caller cannot change, a sticky folder holding another user's file, or a hard link all
    // lead to InPlace. A new file needs a folder the caller may write to, which for root means one
    // that is not read-only.
    const struct {
        const char *what;
        TargetFacts facts;
        WriteMethod method;
        const char *reason;
    } cases[] = {
        {"own file", file(0644, user, user, user), Replace, ""},
        {"own read-only file", file(0444, user, user, user), Refuse, "the file is read-only (r--r--r--); it was left as it is"},
        {"owner bits apply even when the group may write", file(0464, user, lab, user, {user, lab}), Refuse,
         "you may not write this file (r--rw-r--); it was left as it is"},
        {"group member, group-writable", file(0664, other, lab, user, {user, lab}), Replace, ""},
        {"not a member", file(0664, other, lab, user), Refuse, "you may not write this file (rw-rw-r--); it was left as it is"},
        {"others may write", file(0666, other, lab, user), Replace, ""},
        {"root, someone else's file", file(0644, other, lab, root), Replace, ""},
        {"root, only the group may write", file(0464, other, lab, root), Replace, ""},
        {"root, read-only file", file(0444, other, lab, root), Refuse, "the file is read-only (r--r--r--); it was left as it is"},
        {"root, read-only own file", file(0400, root, root, root), Refuse, "the file is read-only (r--------); it was left as it is"},
        {"write-protected folder", inFolder(file(0644, user, user, user), 0555, user), InPlace, ""},
        {"folder of someone else", inFolder(file(0666, other, lab, user), 0755, other), InPlace, ""},
        {"root, write-protected folder", inFolder(file(0644, root, root, root), 0555, root), InPlace, ""},
        {"hard-linked", withLinks(file(0644, user, user, user), 2), InPlace, ""},
        {"hard-linked read-only", withLinks(file(0444, root, root, root), 3), Refuse,
         "the file is read-only (r--r--r--); it was left as it is"},
        {"sticky folder, someone else's file", inFolder(file(0666, other, lab, user), 01777, root), InPlace, ""},
        {"sticky folder, own file", inFolder(file(0644, user, user, user), 01777, root), Replace, ""},
        {"new file", missing(file(0644, user, user, user)), Replace, ""},
        {"new file, folder of someone else", missing(inFolder(file(0644, user, user, user), 0755, other)), Refuse,
         "cannot create the file: you may not write to its folder"},
        {"new file, folder the group may change", missing(inFolder(file(0644, user, user, user, {user, 0}), 0775, other)),
         Replace, ""},
        {"root, new file, write-protected folder", missing(inFolder(file(0644, root, root, root), 0555, root)), Refuse,
         "cannot create the file: its folder is read-only"},
        {"root, new file, folder of someone else", missing(inFolder(file(0644, root, root, root), 0755, other)), Replace,
         ""},
        {"folder", ofType(S_IFDIR, user), Refuse, "is a directory, not a file"},
        {"device", ofType(S_IFCHR, root), Refuse, "is a device, not a file"},
        {"block device", ofType(S_IFBLK, root), Refuse, "is a device, not a file"},
        {"named pipe", ofType(S_IFIFO, user), Refuse, "is a named pipe, not a file"},
        {"socket", ofType(S_IFSOCK, user), Refuse, "is a socket, not a file"},
    };
    // decideWrite works from the facts alone and touches no disk, so every case runs without root.
    for (const auto &c : cases) {
        const WritePlan plan = decideWrite(c.facts);
        EXPECT_EQ(plan.method, c.method) << c.what;
        EXPECT_EQ(plan.reason, c.reason) << c.what;
    }
}

// ---- on disk ----

TEST(WriteFile, WritesThroughSymbolicLinksAndKeepsThem) {
    TempDir dir;
    fs::create_directories(dir.path() / "data");
    fs::create_directories(dir.path() / "sub");
    const std::string target = dir.file("data/result.DIS0");
    writeBytes(target, "old");
    ::chmod(target.c_str(), 0640);
    // The four links cover a relative target, an absolute target, a relative target from a
    // subfolder, and a chain of two links. All of them end at the same file.
    const struct {
        const char *link;
        std::string pointsTo;
    } links[] = {
        {"relative.DIS0", "data/result.DIS0"},
        {"absolute.DIS0", target},
        {"sub/up.DIS0", "../data/result.DIS0"},
        {"chain.DIS0", "sub/up.DIS0"},
    };
    for (const auto &l : links)
        fs::create_symlink(l.pointsTo, dir.path() / l.link);
    // Each write must land in the one target, keep its 0640 mode, and leave the link as a link
    // with the same text.
    for (const auto &l : links) {
        SCOPED_TRACE(l.link);
        const std::string content = std::string("through ") + l.link;
        ASSERT_TRUE(writeFileAtomically(dir.file(l.link), content));
        EXPECT_TRUE(fs::is_symlink(dir.path() / l.link));
        EXPECT_EQ(fs::read_symlink(dir.path() / l.link), l.pointsTo);
        EXPECT_EQ(readBytes(target), content);
        EXPECT_EQ(statOf(target).st_mode & 07777, 0640u);
    }
    // The empty name stands for the top folder of the TempDir.
    for (const char *folder : {"", "data", "sub"})
        EXPECT_EQ(leftovers(dir.path() / folder), std::vector<std::string>{}) << folder;
}

TEST(WriteFile, RefusesLinksThatLeadNowhere) {
    TempDir dir;
    // This link points into a folder that does not exist, so the link leads nowhere.
    fs::create_symlink("missing/result.DIS0", dir.path() / "dangling.DIS0");
    // loop-a and loop-b point at each other, so resolving either one never ends.
    fs::create_symlink("loop-b", dir.path() / "loop-a");
    fs::create_symlink("loop-a", dir.path() / "loop-b");

    Status s = writeFileAtomically(dir.file("dangling.DIS0"), "x");
    EXPECT_FALSE(s);
    EXPECT_EQ(s.message, "is a symbolic link to " + dir.file("missing/result.DIS0") + ", which does not exist; nothing was written");
    s = writeFileAtomically(dir.file("loop-a"), "x");
    EXPECT_FALSE(s);
    // The loop surfaces as the system's error text for too many levels of symbolic links.
    EXPECT_EQ(s.message, "cannot write the file: Too many levels of symbolic links");
    // Three entries means only the three links exist: both refusals created nothing.
    EXPECT_EQ(dir.entries(), 3u);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling.DIS0"));
}

TEST(WriteFile, RefusesDevicesPipesSocketsAndFoldersAndLeavesThemAlone) {
    TempDir dir;
    const std::string fifo = dir.file("pipe.DIS0");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    const std::string socketPath = dir.file("socket.DIS0");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path holds a fixed number of bytes, so the temporary path has to fit with room left for
    // its terminating zero.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    // bind creates the socket file at socketPath.
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    fs::create_directory(dir.path() / "folder.DIS0");
    // A link to the pipe is refused with the pipe's message, while lstat still reports a link. The
    // link is followed but never replaced.
    fs::create_symlink("pipe.DIS0", dir.path() / "to-pipe.DIS0");

    struct Case {
        std::string path;
        mode_t type;
        const char *message;
    };
    std::vector<Case> cases = {
        {fifo, S_IFIFO, "is a named pipe, not a file"},
        {dir.file("to-pipe.DIS0"), S_IFLNK, "is a named pipe, not a file"},
        {socketPath, S_IFSOCK, "is a socket, not a file"},
        {dir.file("folder.DIS0"), S_IFDIR, "is a directory, not a file"},
    };
    // A null device of our own: writing to the real /dev/null is what must never go wrong.
    const std::string device = dir.file("null.DIS0");
    // Creating a device node usually needs privileges, so this case is added only when mknod
    // succeeds.
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        cases.push_back({device, S_IFCHR, "is a device, not a file"});
    else
        std::cerr << "no device node test: cannot create one here\n";

    // The count taken before the writes must not grow: a refusal leaves no temporary file behind.
    const std::size_t entries = dir.entries();
    for (const Case &c : cases) {
        const Status s = writeFileAtomically(c.path, "x");
        EXPECT_FALSE(s) << c.path;
        EXPECT_EQ(s.message, c.message) << c.path;
        EXPECT_EQ(statOf(c.path).st_mode & S_IFMT, c.type) << c.path;
    }
    EXPECT_EQ(dir.entries(), entries);
    ::close(listener);
}

TEST(WriteFile, KeepsModeAndOwnerAndGivesNewFilesTheUmask) {
    TempDir dir;
    const std::string path = dir.file("out.DIS0");
    writeBytes(path, "old");
    ::chmod(path.c_str(), 0640);
    const bool root = ::geteuid() == 0;
    if (root) {
        // Only root can hand the file to another owner. The test then checks that a replacement
        // keeps that owner.
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    // A replacement creates a new file, so the inode must change while the mode and owner carry
    // over.
    const ino_t before = statOf(path).st_ino;
    ASSERT_TRUE(writeFileAtomically(path, "new content"));
    EXPECT_EQ(readBytes(path), "new content");
    const struct stat after = statOf(path);
    EXPECT_NE(after.st_ino, before) << "replaced, not overwritten";
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(after.st_uid, 65534u);
        EXPECT_EQ(after.st_gid, 65534u);
    }

    for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}}) {
        // The umask applies to the whole process. It is restored right after the write, before any
        // ASSERT could return early and leave it changed for later tests.
        const mode_t saved = ::umask(mask);
        const std::string fresh = dir.file("new-" + std::to_string(mask) + ".DIS0");
        const Status s = writeFileAtomically(fresh, "x");
        ::umask(saved);
        ASSERT_TRUE(s);
        // A new file gets 0666 minus the umask, so 027 yields 0640 and 077 yields 0600.
        EXPECT_EQ(statOf(fresh).st_mode & 07777, 0666u & ~mask) << mask;
    }
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

// A write-protected file is an archived result: refused even for root, whom the kernel
// would let replace it.
TEST(WriteFile, RefusesAReadOnlyFileAndLeavesItUntouched) {
    TempDir dir;
    const std::string path = dir.file("archived.DIS0");
    writeBytes(path, "archived");
    ::chmod(path.c_str(), 0444);
    // The link case shows that the refusal also applies when the file is reached through a link.
    // The status still reports the name that was passed in.
    fs::create_symlink("archived.DIS0", dir.path() / "link.DIS0");
    const struct stat before = statOf(path);
    for (const std::string &name : {path, dir.file("link.DIS0")}) {
        const Status s = writeFileAtomically(name, "lost");
        EXPECT_FALSE(s);
        EXPECT_EQ(s.path, name);
        EXPECT_EQ(s.message, "the file is read-only (r--r--r--); it was left as it is");
    }
    const struct stat after = statOf(path);
    EXPECT_EQ(readBytes(path), "archived");
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    // The two entries are the file and its link, so no temporary file was left.
    EXPECT_EQ(dir.entries(), 2u);
}

TEST(WriteFile, OverwritesAHardLinkedFileInPlaceSoEveryNameSeesIt) {
    TempDir dir;
    const std::string path = dir.file("result.DIS0"), other = dir.file("copy.DIS0");
    writeBytes(path, "the previous, rather longer content");
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    const ino_t inode = statOf(path).st_ino;
    // The contents are shorter, longer and then empty. Writing in place must cut off whatever
    // remains of longer earlier content.
    for (const std::string &content : {std::string("short"), std::string(100'000, 'L'), std::string()}) {
        ASSERT_TRUE(writeFileAtomically(path, content));
        EXPECT_EQ(readBytes(other), content);
        EXPECT_EQ(statOf(path).st_ino, inode);
        // The link count stays at 2, so neither name was replaced.
        EXPECT_EQ(statOf(path).st_nlink, 2u);
    }
    EXPECT_EQ(dir.entries(), 2u);
}

TEST(WriteFile, WritesTheLongestNameAFolderTakes) {
    TempDir dir;
    // 250 characters plus ".DIS0" make a 255-byte name.
    const std::string path = dir.file(std::string(250, 'n') + ".DIS0");  // 255 bytes
    ASSERT_TRUE(writeFileAtomically(path, "first"));
    ASSERT_TRUE(writeFileAtomically(path, "second"));
    EXPECT_EQ(readBytes(path), "second");
    EXPECT_EQ(dir.entries(), 1u);
    // The temporary name is 26 characters long whatever the target name is. It therefore fits in a
    // folder even when the target's name is at the limit.
    EXPECT_EQ(temporaryNameFor(std::string(250, 'n') + ".DIS0").size(), 26u);
    EXPECT_EQ(temporaryNameFor("a").size(), 26u);
}

TEST(WriteFile, RemovesTheTemporaryOfAKilledSaveButNotOfALiveOne) {
    TempDir dir;
    const std::string path = dir.file("result.DIS0");
    // temporaryNameFor gives the same name for the same target, which is how a later save finds a
    // leftover temporary.
    const std::string temporary = dir.file(temporaryNameFor("result.DIS0"));
    writeBytes(path, "old");

    // A save that is still running holds a lock on its temporary.
    writeBytes(temporary, "half written");
    {
        // flock locks belong to an open file description. This separate open conflicts with the
        // lock the writer tries to take on its own open, even within one process.
        const int live = ::open(temporary.c_str(), O_RDONLY);
        ASSERT_EQ(::flock(live, LOCK_EX), 0);
        const Status s = writeFileAtomically(path, "new");
        ::close(live);
        EXPECT_FALSE(s);
        // The save is refused, and both the locked temporary and the target keep their content.
        EXPECT_EQ(s.message, "another program is saving this file right now; nothing was written");
        EXPECT_EQ(readBytes(temporary), "half written");
        EXPECT_EQ(readBytes(path), "old");
    }
    // The lock went with the process; the next save clears what it left.
    ASSERT_TRUE(writeFileAtomically(path, "new"));
    EXPECT_EQ(readBytes(path), "new");
    // One entry shows that the later save removed the stale temporary.
    EXPECT_EQ(dir.entries(), 1u);

    // Even when the file to save is new, and the leftover is not a plain file.
    const std::string fresh = dir.file("fresh.DIS1");
    // The leftover temporary is a link to result.DIS0. It must be removed rather than written
    // through, and result.DIS0 keeping "new" shows that it was.
    fs::create_symlink("result.DIS0", dir.file(temporaryNameFor("fresh.DIS1")));
    ASSERT_TRUE(writeFileAtomically(fresh, "fresh"));
    EXPECT_EQ(readBytes(fresh), "fresh");
    EXPECT_EQ(readBytes(path), "new");
    EXPECT_EQ(dir.entries(), 2u);
}

// A save killed after linking its backup, before the rename, left a second name.
TEST(WriteFile, RemovesTheBackupLinkOfAKilledSave) {
    TempDir dir;
    const std::string path = dir.file("result.DIS0");
    std::string backup = temporaryNameFor("result.DIS0");
    // The backup name is the temporary name with its last four characters replaced by ".bak".
    backup.replace(backup.size() - 4, 4, ".bak");
    writeBytes(path, "old");
    // The leftover backup gives the file a second name and a link count of 2.
    ASSERT_EQ(::link(path.c_str(), dir.file(backup).c_str()), 0);
    const ino_t before = statOf(path).st_ino;
    ASSERT_TRUE(writeFileAtomically(path, "new"));
    EXPECT_EQ(readBytes(path), "new");
    // A changed inode shows that the stale backup was removed before the link count was judged.
    // Otherwise the count of 2 would have led to an in-place write.
    EXPECT_NE(statOf(path).st_ino, before) << "taken for a hard-linked file";
    EXPECT_EQ(dir.entries(), 1u);
}

TEST(WriteFile, PathsInMessagesAreEscaped) {
    TempDir dir;
    const Status s = writeFileAtomically(dir.file("no\nsuch\x1B/x.DIS0"), "x");
    EXPECT_FALSE(s);
    // The newline shows up as \n and the ESC byte as \x1B in the reported path.
    EXPECT_EQ(s.path, dir.file("no\\nsuch\\x1B/x.DIS0"));
    EXPECT_EQ(s.message, "cannot create the file: No such file or directory");
}

// ---- as a user without root's powers ----

// Runs work() in a child process that has become the unprivileged user 65534, and returns
// its exit status.
template <class Work>
int runAsNobody(Work work) {
    // The child changes its identity, so the test process keeps root for its checks afterwards.
    const pid_t child = ::fork();
    if (child == 0) {
        const gid_t nobody = 65534;
        // The order matters: setgroups and setresgid need privileges, and those are gone once
        // setresuid has dropped them. Any failure exits with 100.
        if (::setgroups(1, &nobody) != 0 || ::setresgid(nobody, nobody, nobody) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(100);
        ::_exit(work());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that did not exit normally, for example one killed by a signal, reports 101. An exit
    // status holds 8 bits, which is enough for the five targets.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

TEST(WriteFile, UnprivilegedUserSavesInPlaceInAFolderItMayNotChange) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to set up files of another user and to become that user";
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const std::string ro = dir.file("ro"), rw = dir.file("rw");
    fs::create_directory(ro);
    fs::create_directory(rw);
    const struct {
        std::string path;
        mode_t mode;
        uid_t owner;
    } files[] = {
        {ro + "/mine.DIS0", 0644, 65534},
        {ro + "/locked.DIS0", 0444, 65534},
        {rw + "/mine.DIS0", 0644, 65534},
        {rw + "/theirs.DIS0", 0644, 0},
    };
    for (const auto &f : files) {
        writeBytes(f.path, "old");
        ASSERT_EQ(::chmod(f.path.c_str(), f.mode), 0);
        // Files owned by root get group 0. All other files belong to group 65534.
        ASSERT_EQ(::chown(f.path.c_str(), f.owner, f.owner == 0 ? 0 : 65534), 0);
    }
    // The ro folder is made read-only only after its files exist, so the setup itself can still
    // create them.
    ASSERT_EQ(::chmod(ro.c_str(), 0555), 0);
    ASSERT_EQ(::chown(rw.c_str(), 65534, 65534), 0);
    const ino_t inPlace = statOf(ro + "/mine.DIS0").st_ino;

    const std::vector<std::string> targets = {ro + "/mine.DIS0", ro + "/new.DIS0", ro + "/locked.DIS0",
                                              rw + "/mine.DIS0", rw + "/theirs.DIS0"};
    // Bit k of the result: target k was saved.
    const int saved = runAsNobody([&] {
        int bits = 0;
        for (std::size_t k = 0; k < targets.size(); ++k)
            if (writeFileAtomically(targets[k], "new"))
                bits |= 1 << k;
        return bits;
    });
    // The mask 0b01001 means targets 0 and 3 were saved. ro/mine was written in place because its
    // folder is read-only. ro/new could not be created. ro/locked is read-only. rw/mine was
    // replaced. rw/theirs belongs to root with mode 0644.
    EXPECT_EQ(saved, 0b01001);
    EXPECT_EQ(readBytes(ro + "/mine.DIS0"), "new");
    // The inode is unchanged, so ro/mine was written in place.
    EXPECT_EQ(statOf(ro + "/mine.DIS0").st_ino, inPlace);
    EXPECT_FALSE(fs::exists(ro + "/new.DIS0"));
    EXPECT_EQ(readBytes(ro + "/locked.DIS0"), "old");
    EXPECT_EQ(readBytes(rw + "/mine.DIS0"), "new");
    // The replaced file still belongs to the unprivileged user that wrote it.
    EXPECT_EQ(statOf(rw + "/mine.DIS0").st_uid, 65534u);
    EXPECT_EQ(readBytes(rw + "/theirs.DIS0"), "old");
    EXPECT_EQ(statOf(rw + "/theirs.DIS0").st_uid, 0u);
    EXPECT_EQ(leftovers(ro), std::vector<std::string>{});
    EXPECT_EQ(leftovers(rw), std::vector<std::string>{});
}

}  // namespace
