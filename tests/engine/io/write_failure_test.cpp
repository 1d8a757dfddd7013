// Every writer, when the disk is full, the file system is read-only or the folder cannot be
// written: the failure is reported with the path, the existing file keeps its content and
// no temporary file stays behind.
#include "engine/session/analysis.h"
#include "engine/io/file_write.h"
#include "tests/engine/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kest;

namespace {

struct Writer {
    const char *name;
    std::string Analysis::*path;
    Status (Analysis::*write)() const;
};

const Writer kWriters[] = {
    {"DIS0", &Analysis::FilenameDIS0, &Analysis::WriteDIS0},    {"DIS1", &Analysis::FilenameDIS1, &Analysis::WriteDIS1},
    {"KEST0", &Analysis::FilenameKEST0, &Analysis::WriteKEST0}, {"KEST1", &Analysis::FilenameKEST1, &Analysis::WriteKEST1},
    {"ErefP", &Analysis::FilenameErefP, &Analysis::WriteErefP}, {"ErefN", &Analysis::FilenameErefN, &Analysis::WriteErefN},
    {"Eref", &Analysis::FilenameEref, &Analysis::WriteEref},
};

// A record with enough in every array that each file is several kilobytes long.
Analysis fullRecord() {
    Analysis r;
    r.Clear();
    const int n = 500, m = 2000;
    r.NumberOfData = n;
    r.IndexOfEnding = n - 1;
    for (int i = 0; i < n; ++i) {
        r.Time.push_back(0.001 * (i + 1));
        r.Current.push_back(1e-9 / (i + 1));
        r.Reliability.push_back(1);
    }
    r.NumberOfInterpolatedData = m;
    r.InterpolatedTime.resize(m);
    r.InterpolatedCurrent.resize(m);
    for (int a = 0; a < 2; ++a) {
        r.Signal[a].resize(m);
        for (int p = 0; p < 2; ++p)
            r.SignalOfTrap[a][p].resize(m);
    }
    for (int g = 0; g < m; ++g) {
        r.InterpolatedTime[g] = 0.001 * (g + 1);
        r.InterpolatedCurrent[g] = 1e-9 / (g + 1);
    }
    for (int mode = 0; mode < 3; ++mode)
        for (int k = 0; k < 300; ++k) {
            r.SweepEref[mode].push_back(0.001 * (k + 1));
            r.SweepEmissionRate[mode].push_back(0.5);
            r.SweepDensity[mode].push_back(1e12);
        }
    return r;
}

void expectWriteFailsAndKeepsFile(const Writer &w, const std::string &folder, const std::string &previous) {
    SCOPED_TRACE(w.name);
    Analysis r = fullRecord();
    r.*w.path = folder + "/result." + w.name;
    const Status s = (r.*w.write)();
    EXPECT_FALSE(s);
    EXPECT_EQ(s.path, r.*w.path);
    EXPECT_FALSE(s.message.empty());
    EXPECT_EQ(readBytes(r.*w.path), previous);
    std::size_t entries = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        entries += entry.path().filename().string().rfind(".kest-", 0) == 0 ? 100 : 1;
    EXPECT_LT(entries, 100u) << "a temporary file stayed behind";
}

void placePreviousFiles(const std::string &folder, const std::string &previous) {
    for (const Writer &w : kWriters)
        writeBytes(folder + "/result." + w.name, previous);
}

TEST(WriteFailure, FileSizeLimitReached) {
    TempDir dir;
    const std::string previous = "previous results\r\n";
    placePreviousFiles(dir.path().string(), previous);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto *oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    for (const Writer &w : kWriters)
        expectWriteFailsAndKeepsFile(w, dir.path().string(), previous);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
}

// ---- several files at once ----

// Three files replaced by a rename (one of them new) and two hard-linked ones overwritten in
// place, the order in which a set puts them in place.
const char *const kSetNames[] = {"a.DIS0", "b.DIS1", "c.KEST0", "d.Eref", "e.ErefP"};

void placeSetFiles(const std::string &folder) {
    for (const char *name : {"a.DIS0", "c.KEST0", "d.Eref", "e.ErefP"})
        writeBytes(folder + "/" + name, std::string("old ") + name);
    for (const char *name : {"d.Eref", "e.ErefP"})
        ::link((folder + "/" + name).c_str(), (folder + "/" + name + ".link").c_str());
}

FileSet setOf(const std::string &folder, const std::string &big, const std::string &bigName) {
    FileSet set;
    for (const char *name : kSetNames)
        set.add(folder + "/" + name, name == bigName ? big : std::string("new ") + name);
    return set;
}

struct Snapshot {
    std::string content;
    ino_t inode;
    bool operator==(const Snapshot &) const = default;
};

// Every name in the folder with its content and inode: a set that failed must leave this
// exactly as it was, the previous files as the very same files.
std::map<std::string, Snapshot> snapshot(const std::string &folder) {
    std::map<std::string, Snapshot> files;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        files[entry.path().filename().string()] = {S_ISREG(info.st_mode) ? readBytes(entry.path().string()) : "",
                                                   info.st_ino};
    }
    return files;
}

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : oldHandler_(std::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit small = saved_;
        small.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit saved_{};
    void (*oldHandler_)(int);
};

TEST(FileSet, WritesEveryFile) {
    TempDir dir;
    const std::string folder = dir.path().string();
    placeSetFiles(folder);
    const auto before = snapshot(folder);
    ASSERT_TRUE(setOf(folder, "", "").commit());
    const auto after = snapshot(folder);
    for (const char *name : kSetNames)
        EXPECT_EQ(after.at(name).content, std::string("new ") + name);
    EXPECT_NE(after.at("a.DIS0").inode, before.at("a.DIS0").inode);
    EXPECT_EQ(after.at("d.Eref").inode, before.at("d.Eref").inode);
    EXPECT_EQ(after.at("e.ErefP.link").content, "new e.ErefP");
    EXPECT_EQ(after.size(), before.size() + 1);
}

// One file that cannot be written stops the whole set before anything changes; check()
// finds it the same way without writing, before a command's long work.
TEST(FileSet, WritesNothingWhenOneFileIsRefused) {
    TempDir dir;
    const std::string folder = dir.path().string();
    placeSetFiles(folder);
    writeBytes(folder + "/ro.DIS0", "archived");
    ::chmod((folder + "/ro.DIS0").c_str(), 0444);
    ::mkfifo((folder + "/pipe.DIS0").c_str(), 0644);
    std::filesystem::create_symlink("a.DIS0", folder + "/same-as-a.DIS0");
    const struct {
        const char *extra;
        const char *message;
    } cases[] = {
        {"ro.DIS0", "the file is read-only (r--r--r--); it was left as it is"},
        {"pipe.DIS0", "is a named pipe, not a file"},
        {"same-as-a.DIS0", "is named twice among the files to save; nothing was written"},
        {"d.Eref.link", "is named twice among the files to save; nothing was written"},
    };
    const auto before = snapshot(folder);
    for (const auto &c : cases) {
        FileSet set = setOf(folder, "", "");
        set.add(folder + "/" + c.extra, "x");
        const Status checked = set.check();
        EXPECT_FALSE(checked);
        EXPECT_EQ(checked.path, folder + "/" + c.extra);
        EXPECT_EQ(checked.message, c.message);
        const Status s = set.commit();
        EXPECT_FALSE(s);
        EXPECT_EQ(s.path, folder + "/" + c.extra);
        EXPECT_EQ(s.message, c.message);
        EXPECT_EQ(snapshot(folder), before) << c.extra;
    }
    EXPECT_TRUE(setOf(folder, "", "").check());
    EXPECT_EQ(snapshot(folder), before) << "a check writes nothing";
}

// The size limit stops a replaced file while its temporary is written, or a file overwritten
// in place after the others are already in place: both leave the folder as it was.
TEST(FileSet, WritesNothingWhenTheFileSizeLimitStopsOneFile) {
    const struct {
        const char *bigOne;
        const char *message;
    } cases[] = {
        {"c.KEST0", "cannot write the file: File too large"},
        {"e.ErefP", "cannot write the file: File too large; it was left as it is; the other files were left as they were"},
    };
    for (const auto &[bigOne, message] : cases) {
        SCOPED_TRACE(bigOne);
        TempDir dir;
        const std::string folder = dir.path().string();
        placeSetFiles(folder);
        const auto before = snapshot(folder);
        Status s;
        {
            const FileSizeLimit limit(1024);
            s = setOf(folder, std::string(4096, 'x'), bigOne).commit();
        }
        EXPECT_FALSE(s);
        EXPECT_EQ(s.path, folder + "/" + bigOne);
        EXPECT_EQ(s.message, message);
        EXPECT_EQ(snapshot(folder), before);
    }
}

TEST(FileSet, PutsThePreviousFilesBackWhenOneCannotBePutInPlace) {
    TempDir dir;
    const std::string folder = dir.path().string();
    placeSetFiles(folder);
    const auto before = snapshot(folder);
    FileSet set = setOf(folder, "", "");
    // Someone removes the third temporary just before its rename.
    set.setBeforePlacingForTesting([&](std::size_t index) {
        if (index == 2)
            ::unlink((folder + "/" + temporaryNameFor("c.KEST0")).c_str());
    });
    const Status s = set.commit();
    EXPECT_FALSE(s);
    EXPECT_EQ(s.path, folder + "/c.KEST0");
    EXPECT_EQ(s.message, "cannot replace the file: No such file or directory; the other files were left as they were");
    EXPECT_EQ(snapshot(folder), before);
}

// A small file system of its own that fills up, then goes read-only: needs the right to
// mount, which a test run as root usually has.
class SmallFileSystem : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0 || ::mount("kest-test", dir.path().c_str(), "tmpfs", 0, "size=64k") != 0)
            GTEST_SKIP() << "cannot mount a small file system here";
        mounted = true;
    }
    void TearDown() override {
        if (mounted)
            ::umount2(dir.path().c_str(), MNT_DETACH);
    }
    TempDir dir;
    bool mounted = false;
};

TEST_F(SmallFileSystem, DiskFull) {
    const std::string previous = "previous results\r\n";
    placePreviousFiles(dir.path().string(), previous);
    // Fill what is left.
    {
        std::ofstream filler(dir.file("filler"), std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
            filler.flush();
    }
    for (const Writer &w : kWriters)
        expectWriteFailsAndKeepsFile(w, dir.path().string(), previous);
}

TEST_F(SmallFileSystem, DiskFullWritesNoFileOfASet) {
    const std::string folder = dir.path().string();
    placeSetFiles(folder);
    {
        std::ofstream filler(dir.file("filler"), std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
            filler.flush();
    }
    const auto before = snapshot(folder);
    const Status s = setOf(folder, std::string(16384, 'x'), "e.ErefP").commit();
    EXPECT_FALSE(s);
    EXPECT_NE(s.message.find("No space left on device"), std::string::npos) << s.message;
    EXPECT_EQ(snapshot(folder), before);
}

TEST_F(SmallFileSystem, ReadOnly) {
    const std::string previous = "previous results\r\n";
    placePreviousFiles(dir.path().string(), previous);
    ASSERT_EQ(::mount("kest-test", dir.path().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0);
    for (const Writer &w : kWriters)
        expectWriteFailsAndKeepsFile(w, dir.path().string(), previous);
}

// A folder nobody may change, root included: no file can be created there, but the files
// already there can still be overwritten in place.
TEST(WriteFailure, FolderThatCannotBeWritten) {
    TempDir dir;
    const std::string folder = dir.path().string();
    const std::string previous = "previous results\r\n";
    placePreviousFiles(folder, previous);
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    for (const Writer &w : kWriters) {
        SCOPED_TRACE(w.name);
        Analysis r = fullRecord();
        r.*w.path = folder + "/fresh." + w.name;
        const Status s = (r.*w.write)();
        EXPECT_FALSE(s);
        EXPECT_EQ(s.message, "cannot create the file: its folder is read-only");

        r.*w.path = folder + "/result." + w.name;
        struct stat before {};
        ::stat((r.*w.path).c_str(), &before);
        EXPECT_TRUE((r.*w.write)());
        EXPECT_NE(readBytes(r.*w.path), previous);
        struct stat after {};
        ::stat((r.*w.path).c_str(), &after);
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    EXPECT_EQ(dir.entries(), std::size(kWriters));
}

}  // namespace
