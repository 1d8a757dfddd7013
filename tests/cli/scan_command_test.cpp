// kest-batch scan as a lab runs it on one file of many transients: the files it writes and
// their headers, the series on them, what it refuses, and that it writes all or nothing.
#include "kest_batch_support.h"

#include "engine/model/physics.h"
#include "engine/synthetic/synthetic_transient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using namespace kest;

namespace {

// The single trap's activation energy; the Arrhenius table written from the five files must give
// it back within 0.01 eV.
constexpr double kEnergy_eV = 0.60;
// The order here sets the column order in the scan and so the five expected names T0290.00 to
// T0330.00.
const std::vector<double> kTemperatures{290.0, 300.0, 310.0, 320.0, 330.0};

// One transient per column, in nA and negative as an electrometer gives them, times in the
// first column, the temperatures in row 3 under two lines of header.
std::string writeColumnScan(const TempDir &dir) {
    std::vector<TransientPoints> transients;
    for (const double t : kTemperatures) {
        SyntheticTransient shape;
        // Each transient's rate comes from emissionRate at its own temperature with the fixed
        // energy, so only the set of columns together carries kEnergy_eV for the series to
        // recover.
        shape.traps.push_back({emissionRate(t, kEnergy_eV, 1e-15), 1e12});
        shape.pointsPerDecade = 20;
        shape.end_s = 10.0;
        // Seeding with the temperature gives each column different but repeatable noise: 290 K
        // seeds 290.
        shape.seed = static_cast<std::uint64_t>(t);
        transients.push_back(makeSyntheticTransient(shape));
    }
    std::ofstream out(dir.file("scan.txt"));
    out << "# isothermal scan, sample 7\nt/s";
    out << "\ntime";
    for (const double t : kTemperatures)
        out << "\t" << t;
    out << "\n";
    out.precision(9);
    // The times of the first transient fill the first column for every row and each other
    // transient is read at the same k, so all must have at least as many points as the first.
    for (std::size_t k = 0; k < transients[0].time.size(); ++k) {
        out << transients[0].time[k];
        for (const TransientPoints &p : transients)
            out << "\t" << -p.current[k] * 1e9;
        out << "\n";
    }
    return dir.file("scan.txt");
}

TEST(ScanCommand, WritesOneFilePerTemperatureAndRunsTheSeriesOnThem) {
    TempDir dir;
    const std::string scan = writeColumnScan(dir);
    const std::string folder = dir.file("out");
    const Outcome r = kestBatch({"scan", scan, "--layout", "columns", "--time-column", "1", "--temperature-row", "3",
                                 "--unit", "nA", "--set", "Material=silicon", "--out-dir", folder, "--series",
                                 dir.file("summary.csv"), "--arrhenius", dir.file("arr.csv")},
                                dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // Names carry the temperature with four whole digits and two decimals: 290 K gives
    // T0290.00.DIS0.
    EXPECT_EQ(filesIn(folder), (std::set<std::string>{"T0290.00.DIS0", "T0300.00.DIS0", "T0310.00.DIS0",
                                                       "T0320.00.DIS0", "T0330.00.DIS0"}));
    // The header prints 310 plainly, not with the two decimals of the file name.
    EXPECT_EQ(headerValue(folder + "/T0310.00.DIS0", "% Measurement temperature [K]: "), "310");
    EXPECT_EQ(headerValue(folder + "/T0310.00.DIS0", "% Material: "), "silicon");
    EXPECT_EQ(headerValue(folder + "/T0310.00.DIS0", "% Original file: "), scan);
    EXPECT_NE(r.err.find("scan.txt: 5 transients from 290 K to 330 K, 5 of them made positive."), std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("1 trap tracked"), std::string::npos) << r.out;
    const std::vector<std::string> arrhenius = lines(readBytes(dir.file("arr.csv")));
    ASSERT_EQ(arrhenius.size(), 2u);
    // Row 2 is the one tracked trap; the field after its first comma is the activation energy in
    // eV.
    const double energy = std::stod(arrhenius[1].substr(arrhenius[1].find(',') + 1));
    EXPECT_NEAR(energy, kEnergy_eV, 0.01);
    // The series names the files it fitted.
    EXPECT_NE(readBytes(dir.file("summary.csv")).find(folder + "/T0330.00.DIS0"), std::string::npos);
}

TEST(ScanCommand, WritesNothingWhenOneOutputCannotBeWritten) {
    TempDir dir;
    const std::string scan = writeColumnScan(dir);
    // A folder stands where the --series table should go, so that table cannot be written; the
    // DIS0 files must then not be written either, and the out folder must not even exist.
    std::filesystem::create_directory(dir.file("taken"));  // a folder where the table should go
    const Outcome r = kestBatch({"scan", scan, "--layout", "columns", "--time-column", "1", "--temperature-row", "3",
                                 "--out-dir", dir.file("out"), "--series", dir.file("taken")},
                                dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
}

TEST(ScanCommand, MisuseExitsTwoBeforeAnythingIsRead) {
    TempDir dir;
    // The base rows case names an input that is not there, so exit 2 with the expected message in
    // each case shows the arguments are checked before any file is read.
    const std::vector<std::string> rows = {"scan", dir.file("missing.txt"), "--layout", "rows", "--temperature-column",
                                           "1", "--values", "2:9", "--out-dir", dir.file("out")};
    // Takes args by value, so each case gets its own copy of rows with the extra arguments
    // appended.
    auto with = [&](std::vector<std::string> args, const std::vector<std::string> &more) {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    // Each case pairs its arguments with a piece of the expected stderr; the ninth puts the
    // temperature column 3 inside the value columns 2 to 5.
    const struct {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"scan", "x.txt", "--out-dir", "d"}, "needs --layout"},
        {with(rows, {}), "either --time-step DT or --time-row R"},
        {with(rows, {"--time-step", "1e-3", "--time-row", "1"}), "either --time-step DT or --time-row R"},
        {with(rows, {"--time-step", "0"}), "time step must be a positive"},
        {with(rows, {"--time-step", "1e-3", "--time-column", "1"}), "--time-column does not belong to --layout rows"},
        {with(rows, {"--time-step", "1e-3", "--unit", "kA"}), "one of A, mA, uA, nA, pA and fA"},
        {with(rows, {"--time-step", "1e-3", "--set", "Temperature=300"}), "takes its temperature from the scan"},
        {with(rows, {"--time-step", "1e-3", "--arrhenius", "a.csv"}), "--arrhenius needs --series"},
        {{"scan", "x.txt", "--layout", "rows", "--temperature-column", "3", "--values", "2:5", "--time-step", "1",
          "--out-dir", "d"},
         "among the columns of values"},
        {{"scan", "x.txt", "--layout", "diagonal", "--out-dir", "d"}, "rows or columns"},
    };
    for (const auto &c : cases) {
        const Outcome r = kestBatch(c.args, dir);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // None of the refused cases may create the output folder.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
}

}  // namespace
