// Records are plain values: two measurements analysed at once on two threads must give
// exactly what they give one after the other, or a fit or a temperature series that works
// on many records in parallel could not be trusted.
#include "engine/session/analysis.h"
#include "engine/model/physics.h"
#include "tests/engine/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

using namespace kest;

namespace {

// A measured transient of one trap on a leakage current, 20 points per decade from 1 ms.
Analysis measurement(double rate, double density) {
    Analysis r;
    r.Clear();
    r.FilenameOriginal = "/lab/raw/trap-" + std::to_string(rate) + ".txt";
    for (int k = 0; k <= 100; ++k) {
        const double t = std::pow(10.0, -3.0 + k / 20.0);
        r.Time.push_back(t);
        r.Current.push_back(kElementaryCharge_C * kAreaFactor_cm2PerMm2 * density * rate * std::exp(-rate * t) + 1e-14);
        r.Reliability.push_back(1.0);
    }
    r.NumberOfData = static_cast<int>(r.Time.size());
    r.IndexOfEnding = r.NumberOfData - 1;
    return r;
}

// Smoothing, both signals and the three sweeps, then every result file's bytes.
std::string analyse(Analysis r, const TempDir &dir, const std::string &name) {
    EXPECT_TRUE(r.CalculateSmoothing());
    r.Eref = {0.0, 0.05};
    for (int a = 0; a < 2; ++a)
        EXPECT_TRUE(r.CalculateKestSignal(a));
    for (int m = 0; m < 3; ++m)
        EXPECT_TRUE(r.AnalyzeEref(m));
    r.FilenameDIS1 = dir.file(name + ".DIS1");
    r.FilenameKEST0 = dir.file(name + ".KEST0");
    r.FilenameKEST1 = dir.file(name + ".KEST1");
    r.FilenameErefP = dir.file(name + ".ErefP");
    r.FilenameErefN = dir.file(name + ".ErefN");
    r.FilenameEref = dir.file(name + ".Eref");
    std::string bytes;
    using Writer = Status (Analysis::*)() const;
    for (Writer writer : std::initializer_list<Writer>{&Analysis::WriteDIS1, &Analysis::WriteKEST0, &Analysis::WriteKEST1, &Analysis::WriteErefP,
                          &Analysis::WriteErefN, &Analysis::WriteEref})
        EXPECT_TRUE((r.*writer)());
    for (const char *ext : {".DIS1", ".KEST0", ".KEST1", ".ErefP", ".ErefN", ".Eref"})
        bytes += replaceAll(readBytes(dir.file(name + ext)), dir.path().string(), "DIR");
    return bytes;
}

TEST(RecordsInParallel, TwoThreadsGiveTheBytesOfOneAfterTheOther) {
    const Analysis first = measurement(2.0, 1e12), second = measurement(0.05, 3e12);
    TempDir serialDir, parallelDir;
    const std::string serial[2] = {analyse(first, serialDir, "a"), analyse(second, serialDir, "b")};

    std::string parallel[2];
    std::thread one([&] { parallel[0] = analyse(first, parallelDir, "a"); });
    std::thread two([&] { parallel[1] = analyse(second, parallelDir, "b"); });
    one.join();
    two.join();

    EXPECT_NE(serial[0], serial[1]);
    EXPECT_EQ(parallel[0], serial[0]);
    EXPECT_EQ(parallel[1], serial[1]);
}

}  // namespace
