// kest-batch fit and run --fit: the files they write, what they print, their warnings and
// what they refuse.
#include "kest_batch_support.h"

#include "engine/session/record_fit.h"
#include "engine/session/analysis.h"
#include "engine/base/number_format.h"
#include "engine/synthetic/synthetic_transient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <set>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kest;

namespace {

// A measured transient of the given traps (1 ms to 1000 s, 30 points a decade, 1 % noise)
// saved as a *.DIS0 file, analysed over points 2 to 178 of its 181.
Analysis writeMeasurement(const std::string &path, std::vector<SyntheticTrap> traps) {
    // Builds the noisy transient that every fit and run case below reads, so the tool and the
    // engine fits in the tests start from one record.
    SyntheticTransient shape;
    shape.traps = std::move(traps);
    // A fixed seed makes each call with the same traps give the same noise, so a fit the test
    // repeats with the engine matches the one the tool made from the same file.
    shape.seed = 5;
    const TransientPoints points = makeSyntheticTransient(shape);
    Analysis r = measurementOf(points);
    r.Material = "pentacene";
    r.IndexOfBeginning = 2;
    // With 181 points this gives 181 - 3 = 178, which is why the printed summaries read "points 2
    // to 178".
    r.IndexOfEnding = r.NumberOfData - 3;
    r.FilenameOriginal = "/lab/raw/two.txt";
    r.FilenameDIS0 = path;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return void and cannot be used in a
    // function that returns a value.
    EXPECT_TRUE(r.WriteDIS0());
    // The record is returned so a test can change one field and write it again over the same path.
    return r;
}

TEST(FitCommand, WritesTheFitAndSpectrumAndPrintsEachTrap) {
    TempDir dir;
    const std::string in = dir.file("two.DIS0"), fit = dir.file("two.Fit"), spectrum = dir.file("two.Spectrum");
    // Two traps of distinct rates, so the automatic trap count should come out as 2.
    writeMeasurement(in, {{5.0, 1e12}, {0.2, 3e11}});
    const Outcome r = kestBatch({"fit", in, "--spectrum", spectrum, "-o", fit}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Only the input and the two named outputs may be in the folder: the tool writes no other
    // file.
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"two.DIS0", "two.Fit", "two.Spectrum"}));

    // The file and the lines printed are the engine's fit of the file's analysed range.
    Analysis expected;
    // The expected fit starts from the record read back from the file, so the engine sees the
    // values exactly as stored, as the tool does.
    expected.FilenameDIS0 = in;
    ASSERT_TRUE(expected.ReadDIS0());
    // Empty options are the defaults, which is what the command uses when no fit option is given.
    ASSERT_TRUE(expected.FitTraps({}));
    const TrapFitResult &e = *expected.TrapFit;
    ASSERT_EQ(e.traps.size(), 2u);
    EXPECT_EQ(headerValue(fit, "% DIS0 file: "), in);
    EXPECT_EQ(headerValue(fit, "% Fit file: "), fit);
    EXPECT_EQ(headerValue(fit, "% Index of beginning data: "), "2");
    EXPECT_EQ(headerValue(fit, "% Number of traps: "), "2");
    EXPECT_EQ(headerValue(fit, "% Leakage current [A]: "), formatGeneral(e.leakage_A));
    EXPECT_EQ(headerValue(spectrum, "% Spectrum file: "), spectrum);
    EXPECT_EQ(headerValue(spectrum, "% Regularisation (lambda): "), formatGeneral(e.spectrum.lambda));
    const std::vector<std::string> text = lines(readBytes(fit));
    // With two trap rows, the second-to-last line is the first trap's row: its six values joined
    // by three spaces, then three zeros.
    EXPECT_EQ(text[text.size() - 2], formatData(e.traps[0].rate) + "   " + formatData(e.traps[0].rateLow) + "   " +
                                         formatData(e.traps[0].rateHigh) + "   " + formatData(e.traps[0].density) +
                                         "   " + formatData(e.traps[0].densityLow) + "   " +
                                         formatData(e.traps[0].densityHigh) + "   0   0   0");

    // Builds one printed trap line, numbered from 1, with each value followed by its interval in
    // parentheses.
    const auto trapLine = [](int index, const FittedTrap &t) {
        return "  trap " + std::to_string(index) + ": e_t " + formatData(t.rate) + " s^-1 (" + formatData(t.rateLow) +
               " to " + formatData(t.rateHigh) + "), N_t " + formatData(t.density) + " cm^-2 (" +
               formatData(t.densityLow) + " to " + formatData(t.densityHigh) + ")\n";
    };
    // The whole of stdout is compared, so the order is fixed: summary, chosen model and candidate
    // count, one line per trap, leakage with chi-square, then the files written.
    EXPECT_EQ(r.out, "trap fit of points 2 to 178: 2 traps, intervals at 95 % confidence\n  model: " + e.modelName +
                         ", chosen by BIC among " + std::to_string(e.candidates.size()) + " candidates\n" +
                         trapLine(1, e.traps[0]) +
                         trapLine(2, e.traps[1]) + "  leakage " + formatData(e.leakage_A) + " A (" +
                         formatData(e.leakageLow_A) + " to " + formatData(e.leakageHigh_A) + "), reduced chi-square " +
                         formatData(e.reducedChiSquare) + "\nresults in " + fit + " and " + spectrum + "\n");
}

TEST(FitCommand, TakesTheNumberOfTrapsAndTheLevel) {
    TempDir dir;
    const std::string in = dir.file("two.DIS0"), fit = dir.file("two.Fit");
    writeMeasurement(in, {{5.0, 1e12}, {0.2, 3e11}});
    // Each case gives the options, in either the spaced or the "=" form, and the trap count and
    // level the header must then show; without --level the level stays at 0.95.
    const struct {
        std::vector<std::string> options;
        const char *traps, *level;
    } cases[] = {
        {{"--traps", "1"}, "1", "0.95"},
        {{"--traps", "3", "--level", "0.99"}, "3", "0.99"},
        {{"--traps=auto", "--level=0.5"}, "2", "0.5"},
    };
    // All cases write to the same output path, so each run must overwrite the file left by the one
    // before.
    for (const auto &c : cases) {
        std::vector<std::string> args{"fit", in, "-o", fit};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome r = kestBatch(args, dir);
        ASSERT_EQ(r.status, 0) << c.options[0] << ": " << r.err;
        EXPECT_EQ(headerValue(fit, "% Number of traps: "), c.traps) << c.options[0];
        EXPECT_EQ(headerValue(fit, "% Confidence level: "), c.level) << c.options[0];
        // The last printed trap line carries the trap count as its index, e.g. "trap 3: e_t " when
        // three traps are asked for.
        EXPECT_NE(r.out.find(std::string("trap ") + c.traps + ": e_t "), std::string::npos) << r.out;
    }
    // After three overwriting runs, only the input and the one fit file remain.
    EXPECT_EQ(filesIn(dir.path()).size(), 2u);
}

// The model options reach the fit: the file is the engine's fit with the same options, and
// each choice narrows the table of candidates as it says.
TEST(FitCommand, TakesTheModelOptions) {
    TempDir dir;
    const std::string in = dir.file("two.DIS0"), fit = dir.file("two.Fit");
    writeMeasurement(in, {{5.0, 1e12}, {0.2, 3e11}});
    // Read once; each case below fits a fresh copy, so no fit result carries over to the next
    // case.
    Analysis record;
    record.FilenameDIS0 = in;
    ASSERT_TRUE(record.ReadDIS0());
    const struct {
        std::vector<std::string> options;
        TrapModelChoice model;
        PowerLawChoice powerLaw;
        LeakageChoice leakage;
        // discrete and broadened say whether a candidate's name may contain that word;
        // powerLawTried and withoutPowerLaw say whether names with or without "power law" may
        // appear.
        bool discrete, broadened, powerLawTried, withoutPowerLaw;  // what the candidates may hold
        // Null where the leakage is fitted, so its header value is not known in advance and is not
        // checked.
        const char *leakageValue;
    } cases[] = {
        {{"--model", "discrete", "--power-law", "off"}, TrapModelChoice::Discrete, PowerLawChoice::Off, {},
         true, false, false, true, nullptr},
        {{"--model=broadened", "--leakage", "0"}, TrapModelChoice::Broadened, PowerLawChoice::Auto, {true, 0.0},
         false, true, true, true, "0"},
        {{"--power-law", "on", "--leakage", "1e-13"}, TrapModelChoice::Auto, PowerLawChoice::On, {true, 1e-13},
         true, true, true, false, "1E-13"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args{"fit", in, "-o", fit};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome r = kestBatch(args, dir);
        ASSERT_EQ(r.status, 0) << c.options[0] << ": " << r.err;
        TrapFitOptions options;
        options.model = c.model;
        options.powerLaw = c.powerLaw;
        options.leakage = c.leakage;
        // Copying the unfitted record makes the engine fit with exactly the options the command
        // line was meant to set.
        Analysis expected = record;
        ASSERT_TRUE(expected.FitTraps(options));
        const TrapFitResult &e = *expected.TrapFit;
        ASSERT_FALSE(e.candidates.empty());
        for (const ModelCandidate &candidate : e.candidates) {
            const auto has = [&](const char *word) { return candidate.name.find(word) != std::string::npos; };
            EXPECT_TRUE(c.discrete || !has("discrete")) << candidate.name;
            EXPECT_TRUE(c.broadened || !has("broadened")) << candidate.name;
            // A candidate naming a power law must be allowed by powerLawTried and one without it
            // by withoutPowerLaw; with "--power-law on" the second is false, so every candidate
            // must name a power law.
            EXPECT_TRUE(has("power law") ? c.powerLawTried : c.withoutPowerLaw) << candidate.name;
        }
        if (c.leakageValue != nullptr) {
            EXPECT_EQ(headerValue(fit, "% Leakage current [A]: "), c.leakageValue);
        }
        // Matching chi-square and trap count show the tool's file came from a fit with the same
        // options as the engine's.
        EXPECT_EQ(headerValue(fit, "% Reduced chi-square: "), formatGeneral(e.reducedChiSquare)) << c.options[0];
        EXPECT_EQ(headerValue(fit, "% Number of traps: "), std::to_string(e.traps.size())) << c.options[0];
    }
}

TEST(FitCommand, PrintsWarningsOnStandardErrorAndSucceeds) {
    TempDir dir;
    const std::string in = dir.file("slow.DIS0"), fit = dir.file("slow.Fit");
    // A rate of 1e-3 per second means a time constant of 1000 s, the very end of the record.
    writeMeasurement(in, {{1e-3, 1e12}});  // not finished by the end of the record
    const Outcome r = kestBatch({"fit", in, "-o", fit}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string prefix = "kest-batch: " + in + ": warning: Trap 1 (e_t = ";
    // rfind with position 0 only matches at the start, so this asserts stderr begins with the
    // first trap's warning.
    EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("has not finished emitting"), std::string::npos) << r.err;
    std::size_t printed = 0, written = 0;
    // Counts every ": warning: " on stderr; the ++pos steps past each match so the next search
    // finds the next one.
    for (std::size_t pos = 0; (pos = r.err.find(": warning: ", pos)) != std::string::npos; ++pos)
        ++printed;
    // Counts header lines that begin "% Warning: "; equal counts mean each printed warning is also
    // written into the file.
    for (const std::string &line : lines(readBytes(fit)))
        written += line.rfind("% Warning: ", 0) == 0;
    EXPECT_EQ(printed, written);
    EXPECT_GE(written, 1u);
}

TEST(FitCommand, AFailedFitExitsOneAndWritesNothing) {
    TempDir dir;
    const std::string in = dir.file("bad.DIS0"), fit = dir.file("bad.Fit"), spectrum = dir.file("bad.Spectrum");
    Analysis r = writeMeasurement(in, {{5.0, 1e12}});
    // A negative current inside the analysed range makes the fit refuse the record.
    r.Current[50] = -1e-14;
    ASSERT_TRUE(r.WriteDIS0());
    // An older output at the target path, which a failed fit must leave untouched.
    writeBytes(fit, "older fit");
    const Outcome bad = kestBatch({"fit", in, "--spectrum", spectrum, "-o", fit}, dir);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "kest-batch: " + in + ": trap fit: point 50 has the current -1E-14 A; every current of "
                                             "positive reliability in the analysed range must be a positive number\n");
    EXPECT_EQ(bad.out, "");
    // The failure leaves the existing file as it was, and no spectrum file is created either.
    EXPECT_EQ(readBytes(fit), "older fit");
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"bad.DIS0", "bad.Fit"}));

    // Too few points for the traps asked for.
    r.Current[50] = 1e-12;
    r.IndexOfBeginning = 10;
    // Points 10 to 15 inclusive are 15 - 10 + 1 = 6, fewer than the 8 the message asks for three
    // traps.
    r.IndexOfEnding = 15;
    ASSERT_TRUE(r.WriteDIS0());
    const Outcome few = kestBatch({"fit", in, "--traps", "3", "-o", dir.file("few.Fit")}, dir);
    EXPECT_EQ(few.status, 1);
    EXPECT_EQ(few.err, "kest-batch: " + in + ": trap fit: the analysed range (points 10 to 15) holds 6 points of positive reliability; at least 8 are needed\n");

    // An output that cannot be written is found before the fit.
    const std::filesystem::path locked = dir.path() / "locked";
    std::filesystem::create_directory(locked);
    // Owner read and execute without write, so no file can be created inside.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const Outcome unwritable = kestBatch({"fit", in, "--traps", "3", "-o", (locked / "x.Fit").string()}, dir);
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_EQ(unwritable.err, "kest-batch: " + (locked / "x.Fit").string() +
                                  ": cannot create the file: its folder is read-only\n");
    // The folder is empty and its parent is writable, so it can be removed despite its own
    // permissions.
    std::filesystem::remove(locked);

    const Outcome missing = kestBatch({"fit", dir.file("missing.DIS0"), "-o", dir.file("m.Fit")}, dir);
    EXPECT_EQ(missing.status, 1);
    // Only the prefix naming the missing file is checked, not the system's wording after it.
    EXPECT_EQ(missing.err.rfind("kest-batch: " + dir.file("missing.DIS0") + ": ", 0), 0u) << missing.err;
    // None of the refused runs left a file: few.Fit, x.Fit and m.Fit are absent.
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"bad.DIS0", "bad.Fit"}));
}

TEST(FitCommand, MisuseExitsTwo) {
    TempDir dir;
    const std::string in = dir.file("in.DIS0");
    writeMeasurement(in, {{5.0, 1e12}});
    // Each line is misuse, exiting 2 with the usage text: no output, trap counts 0 and 7, levels
    // at 0, at 1 or given as a percentage, a spectrum path equal to the output, a misspelt option,
    // two inputs, unknown model or power-law words, a negative or non-numeric leakage, and a fit
    // model option given to run without --fit.
    const std::vector<std::vector<std::string>> misuse = {
        {"fit", in},
        {"fit", in, "-o", "x.Fit", "--traps", "0"},
        {"fit", in, "-o", "x.Fit", "--traps", "7"},
        {"fit", in, "-o", "x.Fit", "--traps", "two"},
        {"fit", in, "-o", "x.Fit", "--level", "0"},
        {"fit", in, "-o", "x.Fit", "--level", "1"},
        {"fit", in, "-o", "x.Fit", "--level", "95"},
        {"fit", in, "-o", "x.Fit", "--level", "high"},
        {"fit", in, "-o", "x.Fit", "--spectrum", "x.Fit"},
        {"fit", in, "-o", "x.Fit", "--trap", "1"},
        {"fit", in, in, "-o", "x.Fit"},
        {"fit", in, "-o", "x.Fit", "--model", "mixed"},
        {"fit", in, "-o", "x.Fit", "--power-law", "yes"},
        {"fit", in, "-o", "x.Fit", "--leakage", "-1e-13"},
        {"fit", in, "-o", "x.Fit", "--leakage", "fixed"},
        {"run", in, "--model", "discrete", "--out-dir", "out"},
    };
    for (const auto &args : misuse) {
        const Outcome r = kestBatch(args, dir);
        // The last argument in the failure message tells which case failed.
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_NE(r.err.find("usage: kest-batch"), std::string::npos) << args.back();
    }
    // Writing over the input is a refusal with status 1, not misuse with status 2.
    const Outcome self = kestBatch({"fit", in, "-o", in}, dir);
    EXPECT_EQ(self.status, 1);
    EXPECT_EQ(self.err, "kest-batch: " + in + ": refusing to overwrite the input file\n");
    // Only the input is left: none of the misuse cases created x.Fit.
    EXPECT_EQ(dir.entries(), 1u);
}

TEST(RunCommand, WritesTheFitOnlyWhenAsked) {
    TempDir dir;
    const std::string in = dir.file("two.DIS0");
    writeMeasurement(in, {{5.0, 1e12}, {0.2, 3e11}});
    const std::filesystem::path plain = dir.path() / "plain", fitted = dir.path() / "fitted";
    // Without --fit, run writes no Fit file at all.
    ASSERT_EQ(kestBatch({"run", in, "--no-sweeps", "--out-dir", plain.string()}, dir).status, 0);
    EXPECT_EQ(filesIn(plain), (std::set<std::string>{"two.DIS0", "two.DIS1", "two.KEST0"}));

    // --range sets the analysed range that the fit then uses, 10 to 170 here instead of 2 to 178.
    const Outcome r = kestBatch({"run", in, "--no-sweeps", "--range", "10:170", "--fit", "--out-dir", fitted.string()}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(filesIn(fitted), (std::set<std::string>{"two.DIS0", "two.DIS1", "two.KEST0", "two.Fit"}));
    const std::string base = (fitted / "two").string();
    // The Fit header names the copy of the record in the output folder, not the input it came
    // from.
    EXPECT_EQ(headerValue(base + ".Fit", "% DIS0 file: "), base + ".DIS0");
    EXPECT_EQ(headerValue(base + ".Fit", "% Fit file: "), base + ".Fit");
    EXPECT_EQ(headerValue(base + ".Fit", "% Index of beginning data: "), "10");
    EXPECT_EQ(headerValue(base + ".Fit", "% Number of traps: "), "2");
    EXPECT_NE(r.out.find("trap fit of points 10 to 170: 2 traps"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  trap 2: e_t "), std::string::npos) << r.out;
    // The leakage line comes before the closing line naming the files.
    EXPECT_LT(r.out.find("  leakage "), r.out.find("results in "));

    // A fit that fails leaves no file of the run: three weighted points smooth, but are too
    // few to fit.
    Analysis sparse = writeMeasurement(in, {{5.0, 1e12}, {0.2, 3e11}});
    for (std::size_t j = 0; j < sparse.Reliability.size(); ++j)
        sparse.Reliability[j] = j == 20 || j == 90 || j == 160 ? 1.0 : 0.0;
    ASSERT_TRUE(sparse.WriteDIS0());
    const std::filesystem::path failed = dir.path() / "failed";
    const Outcome bad = kestBatch({"run", in, "--no-sweeps", "--fit", "--out-dir", failed.string()}, dir);
    EXPECT_EQ(bad.status, 1) << bad.err;
    EXPECT_EQ(bad.err.rfind("kest-batch: " + in + ": trap fit: ", 0), 0u) << bad.err;
    // A failed fit leaves not even the output folder, so run writes nothing until the fit has
    // succeeded.
    EXPECT_FALSE(std::filesystem::exists(failed));
}

// Records at the edges of the numbers, through fit and run --fit: a fit or a refusal that says
// why, never a crash, and nothing of the solver's on stderr.
TEST(FitCommand, RecordsAtTheEdgesOfTheNumbersFitOrAreRefused) {
    TempDir dir;
    const std::string in = dir.file("edge.DIS0");
    // Each case starts from a copy of this one-trap record and changes one thing in it.
    Analysis base = writeMeasurement(in, {{5.0, 1e12}});
    struct Case {
        const char *name;
        void (*change)(Analysis &);
        int status;
        const char *said;  // on stdout for a fit, on stderr for a refusal
    };
    const Case cases[] = {
        {"tiny currents", [](Analysis &r) { for (int i = 0; i < r.NumberOfData; ++i) r.Current[i] *= 1e-289; }, 0,
         "trap fit of points 2 to 178: 1 trap"},
        {"200 decades",
         [](Analysis &r) {
             for (int i = 0; i < r.NumberOfData; ++i)
                 r.Time[i] = std::pow(10.0, -100.0 + 200.0 * i / (r.NumberOfData - 1));
         },
         1, "the fit takes times from 1E-30 s to 1E30 s"},
        {"leakage alone",
         [](Analysis &r) {
             NormalGenerator gauss(3);
             for (int i = 0; i < r.NumberOfData; ++i)
                 r.Current[i] = 1e-13 * (1.0 + 0.01 * gauss.next());
         },
         0, "trap fit of points 2 to 178: no trap found"},
    };
    for (const Case &c : cases) {
        Analysis r = base;
        c.change(r);
        ASSERT_TRUE(r.WriteDIS0()) << c.name;
        // The fit file is named after the case, so the leakage case's file can be read after the
        // loop.
        const std::string fit = dir.file(std::string(c.name) + ".Fit");
        const Outcome f = kestBatch({"fit", in, "-o", fit}, dir);
        EXPECT_EQ(f.status, c.status) << c.name << ": " << f.err;
        EXPECT_NE((c.status == 0 ? f.out : f.err).find(c.said), std::string::npos) << c.name << ": " << f.out << f.err;
        // The solver's own logging must never reach the tool's stderr.
        EXPECT_EQ(f.err.find("Logging"), std::string::npos) << f.err;
        EXPECT_EQ(std::filesystem::exists(fit), c.status == 0) << c.name;
        const std::filesystem::path out = dir.path() / (std::string(c.name) + "-run");
        const Outcome run = kestBatch({"run", in, "--no-sweeps", "--fit", "--out-dir", out.string()}, dir);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        // run --fit succeeds or fails as fit does, and a failed run leaves no output folder.
        EXPECT_EQ(std::filesystem::exists(out), c.status == 0) << c.name;
    }
    // No trap: a success whose file says so and has no rows.
    const std::vector<std::string> none = lines(readBytes(dir.file("leakage alone.Fit")));
    EXPECT_EQ(headerValue(dir.file("leakage alone.Fit"), "% Number of traps: "), "0");
    EXPECT_NE(std::find_if(none.begin(), none.end(),
                           [](const std::string &l) { return l.rfind("% No trap found: ", 0) == 0; }),
              none.end());
    // The last line is the column heading, so no data row follows it.
    EXPECT_EQ(none.back().rfind("% e_t [s^-1]", 0), 0u);
}

// Ctrl+C during a fit: the tool stops, exits 130 and writes nothing.
TEST(FitCommand, AnInterruptStopsTheFitAndWritesNothing) {
    TempDir dir;
    const std::string in = dir.file("long.DIS0"), fit = dir.file("long.Fit");
    SyntheticTransient shape;
    shape.traps = {{5.0, 1e12}, {0.2, 3e11}};
    // 100000 points a decade make a fit that lasts long enough to be interrupted while it runs.
    shape.pointsPerDecade = 100000;
    Analysis r = measurementOf(makeSyntheticTransient(shape));
    r.FilenameDIS0 = in;
    ASSERT_TRUE(r.WriteDIS0());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child sends the tool's output to /dev/null so nothing it prints mixes with the
        // test's output.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execl(KEST_BATCH, KEST_BATCH, "fit", in.c_str(), "-o", fit.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    // Once the tool catches the signal (its mask in /proc says so), interrupt it.
    const std::string status = "/proc/" + std::to_string(child) + "/status";
    bool caught = false;
    // Polls up to 500 times, 10 ms apart, about 5 s in all.
    for (int k = 0; k < 500 && !caught; ++k) {
        std::ifstream file(status);
        for (std::string line; std::getline(file, line);)
            if (line.rfind("SigCgt:", 0) == 0)
                caught = (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1)) & 1u;
        if (!caught)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Sending SIGINT before the handler is installed would kill the tool by the default action,
    // and WIFEXITED below would fail.
    ASSERT_TRUE(caught);
    ::kill(child, SIGINT);
    int raw = 0;
    ASSERT_EQ(::waitpid(child, &raw, 0), child);
    ASSERT_TRUE(WIFEXITED(raw));
    // 130 is 128 plus SIGINT's number 2, the usual status for a process stopped by an interrupt.
    EXPECT_EQ(WEXITSTATUS(raw), 130);
    EXPECT_FALSE(std::filesystem::exists(fit));
}

}  // namespace
