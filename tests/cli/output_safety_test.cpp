// What kest-batch writes stays where and as it should: header texts that cannot break a
// file, output names inside the output folder, failed writes to stdout reported, and each
// analysis's own results printed.
#include "kest_batch_support.h"

#include "engine/session/analysis.h"
#include "engine/base/number_format.h"
#include "engine/model/physics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace kest;

namespace {

// A raw two-column transient of one trap at 2 s^-1, 10 points per decade from 1 ms.
std::string rawTrap() {
    std::ostringstream text;
    for (int k = 0; k <= 40; ++k) {
        const double t = std::pow(10.0, -3.0 + k / 10.0);
        text << formatData(t) << " "
             << formatData(kElementaryCharge_C * kAreaFactor_cm2PerMm2 * 1e12 * 2.0 * std::exp(-2.0 * t) + 1e-13) << "\n";
    }
    return text.str();
}

TEST(OutputSafety, TextFieldsWithControlCharactersAreRefused) {
    TempDir dir;
    const std::string raw = dir.file("raw.txt");
    writeBytes(raw, rawTrap());
    for (const char *setting : {"Comment=a\nb", "Material=x\ry", "SampleNumber=\x1A"}) {
        const Outcome r = kestBatch({"import", raw, "--columns", "1,2", "--set", setting, "-o", dir.file("x.DIS0")}, dir);
        EXPECT_EQ(r.status, 2) << setting;
        EXPECT_NE(r.err.find("cannot hold a line break"), std::string::npos) << r.err;
    }
    EXPECT_EQ(dir.entries(), 1u);
    EXPECT_EQ(kestBatch({"import", raw, "--columns", "1,2", "--set", "Comment=a\tb", "-o", dir.file("x.DIS0")}, dir).status, 0);
}

TEST(OutputSafety, OutputNamesStayInsideTheOutputFolder) {
    TempDir dir;
    const std::filesystem::path inputs = dir.path() / "in", out = dir.path() / "in" / "out";
    std::filesystem::create_directories(out);
    const struct {
        const char *input, *name;
    } cases[] = {{"...", "..."}, {"..", ".."}, {".DIS0", ".DIS0"}, {"run.2.txt", "run.2"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        const std::string raw = (inputs / c.input).string();
        if (std::string(c.input) != "..")
            writeBytes(raw, rawTrap());
        const Outcome r = kestBatch({"run", raw, "--columns", "1,2", "--no-sweeps", "--out-dir", out.string()}, dir);
        if (std::string(c.input) == "..") {
            EXPECT_EQ(r.status, 1);  // a folder is not a measurement
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        for (const char *ext : {".DIS0", ".DIS1", ".KEST0"})
            EXPECT_TRUE(std::filesystem::is_regular_file(out / (std::string(c.name) + ext))) << ext;
    }
    // Nothing beside the inputs or above them.
    std::set<std::string> beside, above;
    for (const auto &entry : std::filesystem::directory_iterator(inputs))
        beside.insert(entry.path().filename().string());
    for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
        above.insert(entry.path().filename().string());
    EXPECT_EQ(beside, (std::set<std::string>{"...", ".DIS0", "run.2.txt", "out"}));
    EXPECT_EQ(above, (std::set<std::string>{"in"}));
}

// Where a command's standard output goes when it runs.
enum class Stdout { Kept, Full, ClosedPipe };

// Runs kest-batch with stdout to a pipe the test reads, to /dev/full, or to a pipe whose
// reading end is already closed (its reader gone, as `| head` leaves it); stderr into errFile.
// SIGPIPE as a shell leaves it.
int runWithStdout(Stdout where, const std::vector<std::string> &args, const std::string &errFile) {
    int fds[2];
    if (where != Stdout::Full && ::pipe(fds) != 0)
        return -1;
    if (where == Stdout::ClosedPipe)
        ::close(fds[0]);
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGPIPE, SIG_DFL);
        const int out = where == Stdout::Full ? ::open("/dev/full", O_WRONLY) : fds[1];
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        if (where == Stdout::Kept)
            ::close(fds[0]);
        std::vector<char *> argv{const_cast<char *>(KEST_BATCH)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(KEST_BATCH, argv.data());
        ::_exit(127);
    }
    if (where != Stdout::Full) {
        ::close(fds[1]);
        if (where == Stdout::Kept) {
            char buffer[4096];
            while (::read(fds[0], buffer, sizeof buffer) > 0) {
            }
            ::close(fds[0]);
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Standard output that cannot be written (a full disk, a reader that went away) is reported
// and fails the command with status 1, whichever command it is; it comes after the result
// files, which are then complete and stay, as the manual says.
TEST(OutputSafety, AFailedWriteToStandardOutputExitsOneAndKeepsTheFilesWritten) {
    TempDir dir;
    const std::string raw = dir.file("raw.txt"), dis0 = dir.file("in.DIS0"), dis1 = dir.file("in.DIS1");
    writeBytes(raw, rawTrap());
    ASSERT_EQ(kestBatch({"import", raw, "--columns", "1,2", "-o", dis0}, dir).status, 0);
    ASSERT_EQ(kestBatch({"smooth", dis0, "-o", dis1}, dir).status, 0);
    const std::filesystem::path out = dir.path() / "out";
    const std::string outputs = (out / "o").string();
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> written;  // under out/
    } commands[] = {
        {{"--version"}, {}},
        {{"import", raw, "--columns", "1,2", "-o", outputs + ".DIS0"}, {"o.DIS0"}},
        {{"smooth", dis0, "-o", outputs + ".DIS1", "--dis0", outputs + ".DIS0"}, {"o.DIS0", "o.DIS1"}},
        {{"signal", dis1, "--eref", "0", "-o", outputs + ".KEST0"}, {"o.KEST0"}},
        {{"sweep", dis1, "-o", outputs}, {"o.ErefP", "o.ErefN", "o.Eref"}},
        {{"fit", dis0, "-o", outputs + ".Fit", "--spectrum", outputs + ".Spectrum"}, {"o.Fit", "o.Spectrum"}},
        {{"run", dis0, "--no-sweeps", "--fit", "--out-dir", out.string()},
         {"in.DIS0", "in.DIS1", "in.KEST0", "in.Fit"}},
        {{"series", dis0, "-o", outputs + ".csv"}, {"o.csv"}},
    };
    const std::string errFile = dir.file("err.txt");
    for (const auto &c : commands) {
        SCOPED_TRACE(c.args[0]);
        std::filesystem::create_directories(out);
        ASSERT_EQ(runWithStdout(Stdout::Kept, c.args, errFile), 0) << readBytes(errFile);
        std::map<std::string, std::string> expected;
        for (const std::string &name : c.written)
            expected[name] = readBytes((out / name).string());
        EXPECT_EQ(filesIn(out).size(), c.written.size());
        for (const auto &[where, reason] : {std::pair{Stdout::Full, "No space left on device"},
                                            std::pair{Stdout::ClosedPipe, "Broken pipe"}}) {
            std::filesystem::remove_all(out);
            std::filesystem::create_directories(out);
            EXPECT_EQ(runWithStdout(where, c.args, errFile), 1) << reason;
            const std::string err = readBytes(errFile);
            EXPECT_EQ(err.substr(err.rfind("kest-batch: ")),
                      std::string("kest-batch: standard output: cannot write: ") + reason + "\n")
                << err;
            for (const std::string &name : c.written)
                EXPECT_EQ(readBytes((out / name).string()), expected[name]) << name << " with " << reason;
            EXPECT_EQ(filesIn(out).size(), c.written.size()) << reason;
        }
        std::filesystem::remove_all(out);
    }
}

// A run whose files cannot all be written (here the file size limit stops the larger
// ones) writes none of them: the older files of the same names stay as they were, and no
// new file or temporary is left beside them.
TEST(OutputSafety, RunWritesAllItsFilesOrNone) {
    TempDir dir;
    const std::string raw = dir.file("trap.txt");
    writeBytes(raw, rawTrap());
    const std::filesystem::path out = dir.path() / "out";
    std::filesystem::create_directories(out);
    for (const char *ext : {".DIS0", ".KEST0"})
        writeBytes((out / (std::string("trap") + ext)).string(), "older\n");
    const std::string command = "ulimit -f 16; " + quote(KEST_BATCH) + " run " + quote(raw) +
                                " --columns 1,2 --no-sweeps --out-dir " + quote(out.string()) + " >/dev/null 2>" +
                                quote(dir.file("err.txt"));
    const int status = std::system(("sh -c " + quote(command)).c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(readBytes(dir.file("err.txt")).find("kest-batch: "), std::string::npos);
    std::set<std::string> left;
    for (const auto &entry : std::filesystem::directory_iterator(out))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"trap.DIS0", "trap.KEST0"}));
    EXPECT_EQ(readBytes((out / "trap.DIS0").string()), "older\n");
    EXPECT_EQ(readBytes((out / "trap.KEST0").string()), "older\n");

    // The folders the run made for its files go with them, however deep; those that were
    // there stay.
    std::filesystem::create_directory(dir.path() / "kept");
    for (const std::string &folder : {dir.file("n1/n2/n3"), dir.file("kept/n2/n3")}) {
        const std::string deep = "ulimit -f 16; " + quote(KEST_BATCH) + " run " + quote(raw) +
                                 " --columns 1,2 --no-sweeps --out-dir " + quote(folder) + " >/dev/null 2>" +
                                 quote(dir.file("err.txt"));
        EXPECT_EQ(WEXITSTATUS(std::system(("sh -c " + quote(deep)).c_str())), 1) << folder;
    }
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"trap.txt", "out", "kept", "err.txt"}));
    EXPECT_TRUE(filesIn(dir.path() / "kept").empty());
}

TEST(OutputSafety, RunPrintsEachAnalysisItsOwnPeakIndex) {
    TempDir dir;
    const std::string raw = dir.file("raw.txt");
    writeBytes(raw, rawTrap());
    // A large e_ref moves the second analysis's peak to shorter times.
    const Outcome r =
        kestBatch({"run", raw, "--columns", "1,2", "--eref2", "20", "--no-sweeps", "--out-dir", dir.file("out")}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<int> indexes;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream row(line);
        int peak = 0, index = 0;
        if (row >> peak >> index && (peak == 1 || peak == 2))
            indexes.push_back(index);
    }
    ASSERT_EQ(indexes.size(), 4u) << r.out;
    EXPECT_EQ(indexes[0], indexes[1]);
    EXPECT_EQ(indexes[2], indexes[3]);
    EXPECT_GT(indexes[0], indexes[2]) << r.out;
}

}  // namespace
