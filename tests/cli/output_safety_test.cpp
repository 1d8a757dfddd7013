// What kest-batch writes stays where and as it should: header texts that cannot break a
// file, output names inside the output folder, failed writes to stdout reported, and each
// analysis's own results printed.
#include "kest_batch_support.h"

#include "engine/session/analysis.h"
#include "engine/base/number_format.h"
#include "engine/model/physics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>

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

TEST(OutputSafety, AFailedWriteToStandardOutputIsAnError) {
    TempDir dir;
    const std::string raw = dir.file("raw.txt");
    writeBytes(raw, rawTrap());
    for (const std::string &args :
         {std::string("--version"), "import " + quote(raw) + " --columns 1,2 -o " + quote(dir.file("x.DIS0"))}) {
        const std::string command = quote(KEST_BATCH) + " " + args + " >/dev/full 2>" + quote(dir.file("err.txt"));
        const int raw_status = std::system(command.c_str());
        EXPECT_EQ(WEXITSTATUS(raw_status), 1) << args;
        EXPECT_NE(readBytes(dir.file("err.txt")).find("kest-batch: standard output: cannot write"), std::string::npos);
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
