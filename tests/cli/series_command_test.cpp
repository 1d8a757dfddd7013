// kest-batch series as a user runs it on a folder of measurements at several temperatures:
// the two tables it writes, the files it leaves out and names, its exit status, and what it
// refuses.
#include "kest_batch_support.h"

#include "engine/session/record_fit.h"
#include "engine/session/analysis.h"
#include "engine/synthetic/synthetic_transient.h"

#include <gtest/gtest.h>

#include "engine/base/number_format.h"

#include <algorithm>
#include <cmath>
#include <set>

using namespace kest;

namespace {

// Each summary row is checked against one of these by its trap number, and each Arrhenius row must
// recover it within 0.005 eV.
constexpr double kEnergies_eV[] = {0.74, 0.80};

// Two traps of 1e-15 cm^2 at temperature T, 20 points per decade from 1 ms to 1000 s with
// 1 % noise, on 1 mm^2.
std::string writeMeasurement(const TempDir &dir, double temperature, const std::string &name) {
    SyntheticTransient shape;
    for (const double energy : kEnergies_eV)
        shape.traps.push_back({emissionRate(temperature, energy, 1e-15), 1e12});
    // end_s is left unset here, so the span comes from the SyntheticTransient default.
    shape.pointsPerDecade = 20;
    // The seed follows the temperature, so a 0 K file is seeded 0 and its points can repeat those
    // of another 0 K file.
    shape.seed = static_cast<std::uint64_t>(temperature);
    const TransientPoints points = makeSyntheticTransient(shape);
    // Material and Temperature are set after measurementOf and go into the DIS0 header; callers
    // pass 0 K to make a file the series must refuse for its temperature.
    Analysis r = measurementOf(points);
    r.Material = "silicon";
    r.Temperature = temperature;
    r.FilenameDIS0 = dir.file(name);
    // EXPECT rather than ASSERT because the function returns a value; a failed write is recorded
    // and the path is still returned.
    EXPECT_TRUE(r.WriteDIS0());
    return r.FilenameDIS0;
}

// Files come in rising temperature order, T290.DIS0 to T330.DIS0, which the row checks in the
// tests rely on.
std::vector<std::string> series(const TempDir &dir) {
    std::vector<std::string> paths;
    for (const double t : {290.0, 300.0, 310.0, 320.0, 330.0})
        paths.push_back(writeMeasurement(dir, t, "T" + std::to_string(static_cast<int>(t)) + ".DIS0"));
    return paths;
}

// Splits on CR LF, then on every comma with no quoting, so a field holding a comma would split in
// two.
std::vector<std::vector<std::string>> csvRows(const std::string &path) {
    std::vector<std::vector<std::string>> rows;
    const std::string text = readBytes(path);
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        std::vector<std::string> fields;
        const std::string line = text.substr(start, end - start);
        std::size_t from = 0;
        // For "a,,b" this gives "a", "" and, after the loop, "b"; an empty line gives one empty
        // field.
        for (std::size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1)
            fields.push_back(line.substr(from, comma - from));
        fields.push_back(line.substr(from));
        rows.push_back(fields);
    }
    // Text after the last CR LF is never turned into a row, so this check is the only way a
    // missing final CR LF shows.
    EXPECT_EQ(start, text.size()) << path << ": every line ends in CR LF";
    return rows;
}

// Copies args and appends more, so a call can nest inside another to build one argument list.
std::vector<std::string> withArgs(std::vector<std::string> args, const std::vector<std::string> &more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(SeriesCommand, WritesTheSummaryAndArrheniusTables) {
    TempDir dir;
    const std::vector<std::string> inputs = series(dir);
    const std::string summary = dir.file("summary.csv"), arrhenius = dir.file("arrhenius.csv");
    const Outcome r = kestBatch(withArgs({"series"}, withArgs(inputs, {"-o", summary, "--arrhenius", arrhenius})), dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // A run where every file fits must print nothing on stderr.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("fitted 5 of 5 files; 2 traps tracked\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("E_a [eV]"), std::string::npos) << r.out;

    const auto rows = csvRows(summary);
    // A header plus 5 files times 2 traps gives 11 rows.
    ASSERT_EQ(rows.size(), 11u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"file", "temperature_K", "trap", "e_t", "e_t_low", "e_t_high", "N_t",
                                                 "N_t_low", "N_t_high", "warnings"}));
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto &row = rows[i];
        ASSERT_EQ(row.size(), 10u);
        // Rows go by file, then trap: i = 1 is file 0 trap 1, i = 2 file 0 trap 2, and i = 4 is
        // file 1 trap 2.
        const std::size_t file = (i - 1) / 2, trap = (i - 1) % 2;
        EXPECT_EQ(row[0], inputs[file]);
        // Temperatures are printed as whole numbers: file 2 gives "310".
        EXPECT_EQ(row[1], std::to_string(290 + 10 * file));
        EXPECT_EQ(row[2], std::to_string(trap + 1));
        const double truth = emissionRate(std::stod(row[1]), kEnergies_eV[trap], 1e-15);
        // e_t must lie within 3 % of the true rate, with the low and high bounds on either side of
        // it.
        EXPECT_NEAR(std::stod(row[3]), truth, 0.03 * truth) << row[0];
        EXPECT_LT(std::stod(row[4]), std::stod(row[3]));
        EXPECT_GT(std::stod(row[5]), std::stod(row[3]));
        EXPECT_NEAR(std::stod(row[6]), 1e12, 0.05e12) << row[0];
    }

    const auto tracks = csvRows(arrhenius);
    // A header and one row per tracked trap, 2 here.
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0], (std::vector<std::string>{"trap", "E_a_eV", "E_a_low_eV", "E_a_high_eV", "sigma_cm2",
                                                   "sigma_low_cm2", "sigma_high_cm2", "temperatures", "mean_N_t_cm2",
                                                   "flags"}));
    for (std::size_t k = 0; k < 2; ++k) {
        const auto &row = tracks[k + 1];
        EXPECT_EQ(row[0], std::to_string(k + 1));
        EXPECT_NEAR(std::stod(row[1]), kEnergies_eV[k], 0.005);
        EXPECT_LE(std::stod(row[2]), kEnergies_eV[k]);
        EXPECT_GE(std::stod(row[3]), kEnergies_eV[k]);
        // Sigma is compared on a log scale: any value within a factor of 1.5 of 1e-15, above or
        // below, passes.
        EXPECT_NEAR(std::log(std::stod(row[4]) / 1e-15), 0.0, std::log(1.5));
        EXPECT_LE(std::stod(row[5]), 1e-15);
        EXPECT_GE(std::stod(row[6]), 1e-15);
        EXPECT_EQ(row[7], "5");
        EXPECT_NEAR(std::stod(row[8]), 1e12, 0.03e12);
    }

    // Another gamma moves sigma, not E_a; a lower level narrows the intervals.
    const std::string other = dir.file("other.csv");
    // A second run on the same inputs with --gamma 3.25e22 and --level 0.68 writes its own two
    // tables.
    ASSERT_EQ(kestBatch(withArgs({"series"}, withArgs(inputs, {"-o", dir.file("s2.csv"), "--arrhenius", other,
                                                               "--gamma", "3.25e22", "--level", "0.68"})),
                        dir)
                  .status,
              0);
    const auto changed = csvRows(other);
    for (std::size_t k = 1; k < 3; ++k) {
        EXPECT_NEAR(std::stod(changed[k][1]), std::stod(tracks[k][1]), 1e-6);
        // E_a must match the first run to 1e-6 while sigma becomes a tenth of its first value, and
        // the E_a interval must narrow.
        EXPECT_NEAR(std::stod(changed[k][4]) / std::stod(tracks[k][4]), 0.1, 1e-5);
        EXPECT_LT(std::stod(changed[k][3]) - std::stod(changed[k][2]), std::stod(tracks[k][3]) - std::stod(tracks[k][2]));
    }
}

TEST(SeriesCommand, NamesEachFileItLeavesOutAndWritesTheOthers) {
    TempDir dir;
    std::vector<std::string> inputs = series(dir);
    // A header temperature of 0 K, which the series must leave out and name.
    const std::string cold = writeMeasurement(dir, 0.0, "no-temperature.DIS0");
    // The absent file goes in at index 2 and cold is appended last, giving 7 inputs of which 5 can
    // be fitted.
    inputs.insert(inputs.begin() + 2, dir.file("missing.DIS0"));
    inputs.push_back(cold);
    const std::string summary = dir.file("summary.csv"), arrhenius = dir.file("arrhenius.csv");
    const Outcome r = kestBatch(withArgs({"series"}, withArgs(inputs, {"-o", summary, "--arrhenius", arrhenius})), dir);
    // The tables are still written, but any file left out makes the exit status 1.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("kest-batch: " + dir.file("missing.DIS0") + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("kest-batch: " + cold + ": The measurement temperature (0 K)"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.rfind("fitted 5 of 7 files; 2 traps tracked\n", 0), 0u) << r.out;
    const auto rows = csvRows(summary);
    ASSERT_EQ(rows.size(), 11u);
    std::set<std::string> files;
    for (std::size_t i = 1; i < rows.size(); ++i)
        files.insert(rows[i][0]);
    // The fitted files are the five good ones, inputs 0, 1, 3, 4 and 5.
    EXPECT_EQ(files, (std::set<std::string>{inputs[0], inputs[1], inputs[3], inputs[4], inputs[5]}));
    EXPECT_EQ(csvRows(arrhenius).size(), 3u);
}

TEST(SeriesCommand, WritesNothingWhenNoFileCanBeFittedOrAnOutputCannotBeWritten) {
    TempDir dir;
    const std::string cold = writeMeasurement(dir, 0.0, "cold.DIS0");
    const std::string summary = dir.file("summary.csv");
    // Neither input can be fitted, so the message names the summary path as the output not
    // written.
    Outcome r = kestBatch({"series", cold, dir.file("missing.DIS0"), "-o", summary}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("kest-batch: " + summary + ": no file could be fitted; nothing written"), std::string::npos)
        << r.err;
    // Only cold.DIS0 remains in dir; the summary was not created.
    EXPECT_EQ(dir.entries(), 1u);

    // The tables go together: one that cannot be written keeps the other from being written.
    const std::vector<std::string> inputs = series(dir);
    // The Arrhenius table goes under folders that do not exist, so it cannot be written and the
    // summary must not appear either.
    r = kestBatch(withArgs({"series"}, withArgs(inputs, {"-o", summary, "--arrhenius", dir.file("no/such/a.csv")})),
                  dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(std::filesystem::exists(summary));

    // An output that cannot be written fails the command before any file is read or fitted:
    // the missing input is never reached.
    const std::filesystem::path locked = dir.path() / "locked";
    std::filesystem::create_directory(locked);
    // Read and execute only: the folder can be listed but no file can be made in it.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    for (const std::vector<std::string> &outputs :
         {std::vector<std::string>{"-o", (locked / "s.csv").string()},
          {"-o", dir.file("s.csv"), "--arrhenius", (locked / "a.csv").string()}}) {
        // The absent input comes first, so the exact one-line stderr checked below shows the
        // output was found unusable before any input was opened.
        r = kestBatch(withArgs(withArgs({"series", dir.file("missing.DIS0")}, inputs), outputs), dir);
        EXPECT_EQ(r.status, 1);
        // In both cases the last argument is the path inside the locked folder, and it alone is
        // named.
        EXPECT_EQ(r.err, "kest-batch: " + outputs.back() + ": cannot create the file: its folder is read-only\n");
        EXPECT_EQ(r.out, "");
    }
    // In the second case s.csv could have been written, but since its partner could not, it must
    // not exist.
    EXPECT_FALSE(std::filesystem::exists(dir.file("s.csv")));

    // Nor is an input overwritten.
    const std::string before = readBytes(inputs[0]);
    // The Arrhenius output is the first input, which must be refused and left byte for byte as
    // before.
    r = kestBatch(withArgs({"series"}, withArgs(inputs, {"-o", dir.file("s.csv"), "--arrhenius", inputs[0]})), dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("refusing to overwrite the input file"), std::string::npos) << r.err;
    EXPECT_EQ(readBytes(inputs[0]), before);
    EXPECT_FALSE(std::filesystem::exists(dir.file("s.csv")));
}

// A file named again, by the same path or another (a link), is one measurement: counting
// it twice would narrow every interval of the series.
TEST(SeriesCommand, CountsAFileGivenManyTimesOnce) {
    TempDir dir;
    const std::vector<std::string> inputs = series(dir);
    const std::string plain = dir.file("plain.csv"), plainArrhenius = dir.file("plain-arrhenius.csv");
    // A plain run on the five files gives the tables to compare against.
    ASSERT_EQ(kestBatch(withArgs({"series"}, withArgs(inputs, {"-o", plain, "--arrhenius", plainArrhenius})), dir).status,
              0);
    const std::string link = dir.file("link.DIS0");
    // The link is a second path to the 300 K file.
    std::filesystem::create_symlink(inputs[1], link);
    std::vector<std::string> repeated = inputs;
    // 100 more copies plus the original make inputs[0] appear 101 times; the link at index 3 makes
    // inputs[1] appear twice, once by a path of its own.
    for (int i = 0; i < 100; ++i)
        repeated.push_back(inputs[0]);
    repeated.insert(repeated.begin() + 3, link);
    const std::string summary = dir.file("summary.csv"), arrhenius = dir.file("arrhenius.csv");
    const Outcome r = kestBatch(withArgs({"series"}, withArgs(repeated, {"-o", summary, "--arrhenius", arrhenius})), dir);
    EXPECT_EQ(r.status, 0) << r.err;
    // The notes come in the order the files first appear, both with exit 0, since a repeat is a
    // note and not a failure.
    EXPECT_EQ(r.err, "kest-batch: " + inputs[0] + ": note: the same file given 101 times; counted once\n" +
                         "kest-batch: " + inputs[1] + ": note: the same file given 2 times; counted once\n");
    EXPECT_EQ(r.out.rfind("fitted 5 of 5 files; 2 traps tracked\n", 0), 0u) << r.out;
    // Byte-equal tables show the repeats added no rows and did not narrow any interval.
    EXPECT_EQ(readBytes(summary), readBytes(plain));
    EXPECT_EQ(readBytes(arrhenius), readBytes(plainArrhenius));
}

// A file whose fit fails in any way costs its own row: times over 200 decades are refused by
// name, the good files still make the series. Currents near the bottom of the double range
// are scaled and fitted like any others.
TEST(SeriesCommand, AFileThatBreaksTheFitCostsOnlyItsRow) {
    TempDir dir;
    const std::vector<std::string> inputs = series(dir);
    Analysis tiny, wide;
    // Clear resets tiny before ReadDIS0 fills it from the 290 K file.
    tiny.Clear();
    tiny.FilenameDIS0 = inputs[0];
    ASSERT_TRUE(tiny.ReadDIS0());
    // wide is copied before the loop, so it keeps the real currents while tiny keeps the real
    // times.
    wide = tiny;
    for (int i = 0; i < tiny.NumberOfData; ++i) {
        // A current near 1e-9 A becomes about 1e-298, close to the smallest normal double of about
        // 2.2e-308.
        tiny.Current[i] *= 1e-289;
        // Times spread evenly in log from 1e-100 at point 0 to 1e100 at the last point, so point 0
        // lies below the 1e-30 s the fit takes and is the point the message names.
        wide.Time[i] = std::pow(10.0, -100.0 + 200.0 * i / (wide.NumberOfData - 1));
    }
    tiny.FilenameDIS0 = dir.file("tiny-current.DIS0");
    wide.FilenameDIS0 = dir.file("200-decades.DIS0");
    ASSERT_TRUE(tiny.WriteDIS0());
    ASSERT_TRUE(wide.WriteDIS0());
    const std::string summary = dir.file("summary.csv");
    // Seven inputs: tiny first, the five good files, then wide last.
    const Outcome r = kestBatch(
        withArgs({"series", tiny.FilenameDIS0}, withArgs(inputs, {wide.FilenameDIS0, "-o", summary})), dir);
    // wide is left out, so the status is 1 though 6 files fit.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out.rfind("fitted 6 of 7 files; 2 traps tracked\n", 0), 0u) << r.out;
    // Finding no message for tiny shows its scaled currents fitted without trouble.
    EXPECT_EQ(r.err.find("kest-batch: " + tiny.FilenameDIS0 + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("kest-batch: " + wide.FilenameDIS0 + ": Trap fit: point 0 has the time 1E-100 s; the fit "
                         "takes times from 1E-30 s to 1E30 s"),
              std::string::npos)
        << r.err;
    // The tiny file's two traps join the rows of the others.
    EXPECT_EQ(csvRows(summary).size(), 13u);
}

TEST(SeriesCommand, MisuseExitsTwo) {
    TempDir dir;
    // The cases: inputs with no -o, -o with no input, gamma zero or not a number, level 1 or -0.5,
    // the Arrhenius table on the summary path, and a --traps option.
    const std::vector<std::vector<std::string>> misuse = {
        {"series", "a.DIS0", "b.DIS0"},
        {"series", "-o", "s.csv"},
        {"series", "a.DIS0", "-o", "s.csv", "--gamma", "0"},
        {"series", "a.DIS0", "-o", "s.csv", "--gamma", "big"},
        {"series", "a.DIS0", "-o", "s.csv", "--level", "1"},
        {"series", "a.DIS0", "-o", "s.csv", "--level", "-0.5"},
        {"series", "a.DIS0", "-o", "s.csv", "--arrhenius", "s.csv"},
        {"series", "a.DIS0", "-o", "s.csv", "--traps", "2"},
    };
    for (const auto &args : misuse) {
        const Outcome r = kestBatch(args, dir);
        // The last argument is enough to tell the cases apart in a failure message.
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_NE(r.err.find("usage: kest-batch"), std::string::npos);
    }
    // These gammas parse as numbers but fall outside 1E18 to 1E24, so they get their own message
    // instead of the usage text, still with exit 2.
    for (const char *gamma : {"1e300", "1e-300", "-3.25e21", "3.25e25"}) {
        const Outcome r = kestBatch({"series", "a.DIS0", "-o", "s.csv", "--gamma", gamma}, dir);
        EXPECT_EQ(r.status, 2) << gamma;
        EXPECT_EQ(r.err.rfind("kest-batch: --gamma: gamma (", 0), 0u) << r.err.substr(0, 200);
        EXPECT_NE(r.err.find(") lies outside 1E18 to 1E24 cm^-2 s^-1 K^-2"), std::string::npos) << r.err.substr(0, 200);
    }
    EXPECT_EQ(dir.entries(), 0u);
}

// A temperature no measurement has (an unset header, a slip of the exponent) costs its file
// and is named with the temperatures taken; the other files make the series.
TEST(SeriesCommand, LeavesOutFilesAtTemperaturesOutsideTheRange) {
    TempDir dir;
    const std::vector<std::string> inputs = series(dir);
    std::vector<std::string> args = withArgs({"series"}, inputs);
    std::vector<std::string> absurd;
    // Zero, a negative value, a value just above 0, one just above 2000 and a huge one; each file
    // is made at 300 K and then has only its header line changed.
    for (const double t : {0.0, -300.0, 1e-300, 2001.0, 1e300}) {
        // formatGeneral names the files: 1e-300 gives T1E-300.DIS0, matching the "1E-300 K" in the
        // message at the end.
        const std::string path = writeMeasurement(dir, 300.0, "T" + formatGeneral(t) + ".DIS0");
        // Only the temperature text in the header changes, so the points stay those of a good 300
        // K measurement.
        writeBytes(path, replaceAll(readBytes(path), "temperature [K]: 300\r\n", "temperature [K]: " + formatGeneral(t) + "\r\n"));
        absurd.push_back(path);
    }
    const Outcome r = kestBatch(withArgs(withArgs(args, absurd), {"-o", dir.file("s.csv")}), dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("fitted 5 of 10 files; 2 traps tracked\n", 0), 0u) << r.out;
    for (const std::string &file : absurd)
        EXPECT_NE(r.err.find("kest-batch: " + file + ": The measurement temperature ("), std::string::npos) << r.err;
    // Exactly five lines: one for each absurd file and no other warning.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 5) << r.err;
    // Two absurd files with the same temperature (0, and the 300 K seed they share) must not be
    // flagged as a clash once both are refused.
    EXPECT_EQ(r.err.find("same temperature"), std::string::npos) << r.err;
    // The file alone: refused for its temperature, not fitted and found at "the same temperature".
    const Outcome alone = kestBatch({"series", absurd[2], "-o", dir.file("t.csv")}, dir);
    // absurd[2] holds 1e-300 K; alone it gets exactly two lines, its refusal and the
    // nothing-written note for t.csv.
    EXPECT_EQ(alone.err, "kest-batch: " + absurd[2] +
                             ": The measurement temperature (1E-300 K) lies outside the temperatures a series takes, 1 "
                             "to 2000 K\nkest-batch: " +
                             dir.file("t.csv") + ": no file could be fitted; nothing written\n");
}

}  // namespace
