// Malformed and hostile inputs of every kind the batch tool reads: each one gives exit 1,
// one clear message naming the file, and no output file.
#include "tests/engine/io/hostile_files.h"
#include "kest_batch_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace kest;

namespace {

// Hostile raw column files: each entry makes the file's bytes and gives a phrase the refusal must
// contain.
const Hostile kColumns[] = {
    {"empty file", [](const std::string &) { return std::string(); }, "the text is empty"},
    {"binary garbage", binaryGarbage, "At least 2 points are needed"},
    {"a 10 MB line", [](const std::string &) { return std::string(10'000'000, '9') + "x 1e-9\n"; },
     "its only line is not data"},
    {"comments and one point", [](const std::string &) { return std::string("Time Current\n1 2\n# 3 4\n"); },
     "only line 2 of its 3 lines is data"},
    {"UTF-16", [](const std::string &) { return std::string("\xFF\xFE" "1\0 \0" "2\0\n\0", 10); }, "UTF-16"},
    {"UTF-32", [](const std::string &) { return std::string("\xFF\xFE\0\0" "1\0\0\0 \0\0\0" "2\0\0\0\n\0\0\0", 20); },
     "The text is UTF-32"},
    {"times that fall back", [](const std::string &) { return std::string("1 5\n2 4\n1.5 3\n"); },
     "The times do not ascend: line 3 (1.5 s) comes after line 2 (2 s)."},
    {"decimal and separating commas", [](const std::string &) { return std::string("1,5\t2,5\n1.5,2.5\n"); },
     "decimal comma"},
};

// Writes one hostile file, runs the command with "IN" and "OUT" replaced by the input and output
// paths, and checks the refusal.
void expectRejected(const Hostile &c, const std::string &golden, const std::string &extension,
                    const std::vector<std::string> &command) {
    SCOPED_TRACE(std::string(c.name) + " as " + extension);
    TempDir dir;
    const std::string input = dir.file("input" + extension);
    writeBytes(input, c.make(golden));
    std::vector<std::string> args;
    for (const std::string &a : command)
        args.push_back(a == "IN" ? input : a == "OUT" ? dir.file("out") : a);
    const Outcome r = kestBatch(args, dir);
    EXPECT_EQ(r.status, 1);
    // Failure messages are cut to 300 characters, since some inputs, like the 10 MB line, could be
    // echoed at length.
    EXPECT_EQ(r.err.rfind("kest-batch: " + input + ": ", 0), 0u) << r.err.substr(0, 300);
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err.substr(0, 300);
    // Exactly one newline on stderr: the tool gives one message, not several.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one message";
    // Only the input may be in the folder, so the refused command made no output.
    EXPECT_EQ(dir.entries(), 1u) << "only the input may be there";
}

TEST(HostileInputs, MeasuredDataFiles) {
    const std::string golden = readBytes(testData("golden.DIS0"));
    for (const Hostile &c : kDis0)
        expectRejected(c, golden, ".DIS0", {"smooth", "IN", "-o", "OUT"});
}

TEST(HostileInputs, InterpolatedDataFiles) {
    const std::string golden = readBytes(testData("golden.DIS1"));
    for (const Hostile &c : kDis1) {
        // Each interpolated-data case must be refused by both commands that read it.
        expectRejected(c, golden, ".DIS1", {"sweep", "IN", "-o", "OUT"});
        expectRejected(c, golden, ".DIS1", {"signal", "IN", "--eref", "0", "-o", "OUT"});
    }
}

TEST(HostileInputs, ColumnFiles) {
    for (const Hostile &c : kColumns)
        expectRejected(c, "", ".txt", {"import", "IN", "--columns", "1,2", "-o", "OUT"});
}

TEST(HostileInputs, PathsThatAreNotReadableFiles) {
    TempDir dir;
    // The folder carries a data extension, so the tool must check what the path is, not only its
    // name.
    const std::string folder = dir.file("folder.DIS0");
    std::filesystem::create_directory(folder);
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"smooth", folder, "-o", dir.file("x.DIS1")},
          {"sweep", folder, "-o", dir.file("x")},
          {"import", folder, "--columns", "1,2", "-o", dir.file("x.DIS0")}}) {
        const Outcome r = kestBatch(args, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "kest-batch: " + folder + ": is a directory, not a file\n");
    }
    if (::geteuid() != 0) {  // root reads files without read permission
        const std::string locked = dir.file("locked.DIS0");
        writeBytes(locked, readBytes(testData("golden.DIS0")));
        ::chmod(locked.c_str(), 0);
        const Outcome r = kestBatch({"smooth", locked, "-o", dir.file("x.DIS1")}, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "kest-batch: " + locked + ": cannot open the file: Permission denied\n");
    }
    // The folder is always left; the locked file is there too only when that branch ran.
    EXPECT_EQ(dir.entries(), std::size_t(::geteuid() != 0 ? 2 : 1));
}

// Every numeric option follows one rule: the number alone, no blank before or after it,
// whichever command and whichever part of the option it is.
TEST(HostileInputs, NumbersWithBlanksAroundThemAreRefusedByEveryOption) {
    TempDir dir;
    const struct {
        std::vector<std::string> args;
        const char *option;
    } options[] = {
        {{"series", "a.DIS0", "-o", "s.csv", "--level", "@"}, "--level"},
        {{"series", "a.DIS0", "-o", "s.csv", "--gamma", "@"}, "--gamma"},
        {{"fit", "a.DIS0", "-o", "x.Fit", "--level", "@"}, "--level"},
        {{"fit", "a.DIS0", "-o", "x.Fit", "--traps", "@"}, "--traps"},
        {{"smooth", "a.DIS0", "-o", "x", "--smoothness", "@"}, "--smoothness"},
        {{"smooth", "a.DIS0", "-o", "x", "--range", "@:5"}, "--range"},
        {{"smooth", "a.DIS0", "-o", "x", "--weight", "1:2=@"}, "--weight"},
        {{"signal", "a.DIS1", "-o", "x", "--eref", "@"}, "--eref"},
        {{"signal", "a.DIS1", "-o", "x", "--eref", "0", "--peak1", "@"}, "--peak1"},
        {{"run", "a.DIS0", "--out-dir", "d", "--eref2", "@"}, "--eref2"},
        {{"import", "a.txt", "-o", "x.DIS0", "--columns", "1,@"}, "--columns"},
        {{"import", "a.txt", "-o", "x.DIS0", "--columns", "1,2", "--set", "Temperature=@"}, "--set Temperature"},
    };
    for (const auto &o : options)
        for (const char *number : {" 2", "2 ", "\t2", "2\n", "  2  "}) {
            std::vector<std::string> args = o.args;
            for (std::string &a : args)
                a = replaceAll(a, "@", number);
            const Outcome r = kestBatch(args, dir);
            EXPECT_EQ(r.status, 2) << o.option << " '" << number << "'";
            // The refusal starts with the option's name, e.g. "kest-batch: --level: ".
            EXPECT_EQ(r.err.rfind(std::string("kest-batch: ") + o.option + ": ", 0), 0u) << r.err.substr(0, 200);
            EXPECT_NE(r.err.find("blank"), std::string::npos) << r.err.substr(0, 200);
        }
    // The named inputs do not exist, so an exit 2 naming the option shows the number is checked
    // before any input is opened.
    EXPECT_EQ(dir.entries(), 0u);
}

TEST(HostileInputs, OneColumnForBothTimeAndCurrentIsRefused) {
    TempDir dir;
    for (const std::vector<std::string> &args : {std::vector<std::string>{"import", "a.txt", "--columns", "3,3", "-o", "x"},
                                                 {"run", "a.txt", "--columns", "3,3", "--out-dir", "d"}}) {
        const Outcome r = kestBatch(args, dir);
        EXPECT_EQ(r.status, 2) << args[0];
        // Both commands refuse the same column twice with status 2 and quote the value given.
        EXPECT_EQ(r.err.rfind("kest-batch: --columns: time and current must be two different columns, got '3,3'", 0),
                  0u)
            << r.err.substr(0, 200);
    }
    EXPECT_EQ(dir.entries(), 0u);
}

}  // namespace
