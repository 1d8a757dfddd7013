// The fits of a series' files on many threads: each file read into a record of its own with
// its temperature, range and reliabilities; failures kept to their file; the results in the
// order given, the same on one thread as on many; progress and cancel.
#include "engine/session/record_fit.h"
#include "engine/session/series_files.h"
#include "engine/session/analysis.h"
#include "engine/synthetic/synthetic_transient.h"
#include "tests/engine/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace kest;

namespace {

// One trap of 0.74 eV and 1e-15 cm^2 at temperature T, 10 points per decade from 1 ms to
// 1000 s, 1 % noise.
Analysis measurementAt(double temperature, std::uint64_t seed) {
    SyntheticTransient shape;
    shape.traps = {{emissionRate(temperature, 0.74, 1e-15), 1e12}};
    shape.pointsPerDecade = 10;
    shape.seed = seed;
    const TransientPoints points = makeSyntheticTransient(shape);
    Analysis r = measurementOf(points);
    r.Temperature = temperature;
    return r;
}

std::string written(Analysis r, const std::string &path) {
    r.FilenameDIS0 = path;
    EXPECT_TRUE(r.WriteDIS0());
    return path;
}

TEST(SeriesFiles, FitsEveryFileInTheOrderGivenOnAnyNumberOfThreads) {
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 5; ++i)
        paths.push_back(written(measurementAt(340.0 - 10.0 * i, 10 + static_cast<std::uint64_t>(i)),
                                dir.file("T" + std::to_string(i) + ".DIS0")));
    std::vector<SeriesFileResult> one, many;
    Progress progress;
    ASSERT_TRUE(fitSeriesFiles(paths, {}, one, nullptr, 1));
    ASSERT_TRUE(fitSeriesFiles(paths, {}, many, &progress, 4));
    EXPECT_EQ(progress.done, 5);
    EXPECT_EQ(progress.total, 5);
    ASSERT_EQ(many.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        ASSERT_TRUE(many[i].status) << many[i].status.message;
        EXPECT_EQ(many[i].file, paths[i]);
        EXPECT_EQ(many[i].temperature_K, 340.0 - 10.0 * static_cast<double>(i));
        ASSERT_EQ(many[i].fit.traps.size(), 1u);
        const double truth = emissionRate(many[i].temperature_K, 0.74, 1e-15);
        EXPECT_NEAR(many[i].fit.traps[0].rate, truth, 0.03 * truth);
        EXPECT_EQ(many[i].fit.traps[0].rate, one[i].fit.traps[0].rate) << "one thread or four, the same result";
        EXPECT_EQ(many[i].fit.traps[0].rateHigh, one[i].fit.traps[0].rateHigh);
    }
}

TEST(SeriesFiles, ReportsEachFailedFileAndGoesOn) {
    TempDir dir;
    Analysis noTemperature = measurementAt(300.0, 1);
    noTemperature.Temperature = 0.0;
    Analysis hot = measurementAt(300.0, 1);
    hot.Temperature = 1e300;
    Analysis fewPoints = measurementAt(300.0, 2);
    fewPoints.IndexOfEnding = 2;
    writeBytes(dir.file("garbage.DIS0"), "not a measurement\r\n");
    const std::vector<std::string> paths = {
        written(measurementAt(300.0, 3), dir.file("good-300.DIS0")),
        dir.file("missing.DIS0"),
        written(noTemperature, dir.file("no-temperature.DIS0")),
        dir.file("garbage.DIS0"),
        written(fewPoints, dir.file("three-points.DIS0")),
        written(measurementAt(320.0, 4), dir.file("good-320.DIS0")),
        written(hot, dir.file("1e300-kelvin.DIS0")),
    };
    std::vector<SeriesFileResult> results;
    ASSERT_TRUE(fitSeriesFiles(paths, {}, results));
    ASSERT_EQ(results.size(), paths.size());
    const char *reasons[] = {nullptr, "", "1 to 2000 K", "", "points", nullptr, "(1E300 K) lies outside"};
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(results[i].file, paths[i]);
        if (reasons[i] == nullptr) {
            EXPECT_TRUE(results[i].status) << paths[i] << ": " << results[i].status.message;
            continue;
        }
        EXPECT_FALSE(results[i].status) << paths[i];
        EXPECT_FALSE(results[i].status.message.empty()) << paths[i];
        EXPECT_NE(results[i].status.message.find(reasons[i]), std::string::npos) << results[i].status.message;
        EXPECT_TRUE(results[i].fit.traps.empty()) << paths[i];
    }
}

TEST(SeriesFiles, FitsTheAnalysedRangeWithItsReliabilities) {
    TempDir dir;
    const Analysis clean = measurementAt(310.0, 5);
    // The same points inside a longer record: wild points outside the range and one of
    // reliability 0 inside it must not count.
    Analysis padded = clean;
    padded.Time.insert(padded.Time.begin(), {1e-5, 1e-4});
    padded.Current.insert(padded.Current.begin(), {1.0, 1.0});
    padded.Reliability.insert(padded.Reliability.begin(), {1.0, 1.0});
    padded.Time.push_back(5000.0);
    padded.Current.push_back(1.0);
    padded.Reliability.push_back(1.0);
    padded.NumberOfData = static_cast<int>(padded.Time.size());
    padded.IndexOfBeginning = 2;
    padded.IndexOfEnding = padded.NumberOfData - 2;
    Analysis zeroWeight = padded;
    zeroWeight.Current[30] *= 3.0;
    zeroWeight.Reliability[30] = 0.0;

    std::vector<SeriesFileResult> results;
    ASSERT_TRUE(fitSeriesFiles(
        std::vector<std::string>{written(clean, dir.file("clean.DIS0")), written(padded, dir.file("padded.DIS0")),
                                 written(zeroWeight, dir.file("zero.DIS0"))},
        {}, results));
    for (const SeriesFileResult &r : results)
        ASSERT_TRUE(r.status) << r.file << ": " << r.status.message;
    const FittedTrap &reference = results[0].fit.traps.at(0);
    EXPECT_NEAR(results[1].fit.traps.at(0).rate, reference.rate, 1e-9 * reference.rate) << "outside the range";
    const FittedTrap &withoutPoint = results[2].fit.traps.at(0);
    EXPECT_NEAR(withoutPoint.rate, reference.rate, 0.01 * reference.rate) << "weight 0";
    EXPECT_EQ(results[2].fit.degreesOfFreedom, results[0].fit.degreesOfFreedom - 1);
}

// The files in flight hold at most the budget together, or one file alone when it is larger
// than the budget: whatever the sizes, the threads and the order in which they come.
TEST(SeriesFiles, BytesInFlightStayWithinTheBudget) {
    constexpr std::uint64_t kLimit = 1000;
    BytesInFlight budget(kLimit);
    std::atomic<std::uint64_t> held{0};
    std::atomic<int> overdrawn{0}, taken{0};
    const auto never = [] { return false; };
    {
        std::vector<std::jthread> workers;
        for (std::uint64_t w = 0; w < 6; ++w)
            workers.emplace_back([&, w] {
                for (std::uint64_t i = 0; i < 300; ++i) {
                    const std::uint64_t bytes = (i * 7919 + w * 104729) % 1500;  // some beyond the budget
                    ASSERT_TRUE(budget.take(bytes, never));
                    const std::uint64_t now = held.fetch_add(bytes) + bytes;
                    if (now > kLimit && now != bytes)
                        ++overdrawn;
                    ++taken;
                    held.fetch_sub(bytes);
                    budget.give(bytes);
                }
            });
    }
    EXPECT_EQ(taken, 6 * 300);
    EXPECT_EQ(overdrawn, 0);
    EXPECT_LE(budget.peak(), 1499u);

    // A worker asked to stop while it waits gives up without taking.
    ASSERT_TRUE(budget.take(800, never));
    EXPECT_FALSE(budget.take(800, [] { return true; }));
    EXPECT_TRUE(budget.take(200, never));
    budget.give(1000);
    EXPECT_TRUE(budget.take(1000, never));
}

// A budget smaller than any file fits them one at a time, with the same results; the
// results keep what the series uses, not a copy of every record's fitted current.
TEST(SeriesFiles, FitsEveryFileWithinAnyBudget) {
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i)
        paths.push_back(written(measurementAt(300.0 + 10.0 * i, 20 + static_cast<std::uint64_t>(i)),
                                dir.file("T" + std::to_string(i) + ".DIS0")));
    std::vector<SeriesFileResult> unlimited, tight;
    ASSERT_TRUE(fitSeriesFiles(paths, {}, unlimited, nullptr, 4));
    ASSERT_TRUE(fitSeriesFiles(paths, {}, tight, nullptr, 4, 1));
    ASSERT_EQ(tight.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(tight[i].status) << tight[i].status.message;
        ASSERT_EQ(tight[i].fit.traps.size(), unlimited[i].fit.traps.size());
        EXPECT_EQ(tight[i].fit.traps[0].rate, unlimited[i].fit.traps[0].rate);
        EXPECT_TRUE(tight[i].fit.model.empty());
        EXPECT_TRUE(tight[i].fit.residuals.empty());
        EXPECT_FALSE(tight[i].fit.spectrum.rate.empty());
    }
}

std::vector<SeriesTransient> transients(int count) {
    std::vector<SeriesTransient> out;
    for (int i = 0; i < count; ++i) {
        const Analysis r = measurementAt(300.0 + i, static_cast<std::uint64_t>(i));
        out.push_back({"T" + std::to_string(i), r.Temperature, {r.Time, r.Current, r.Reliability, r.Area}});
    }
    return out;
}

TEST(SeriesFiles, StopsWhenCancelled) {
    const std::vector<SeriesTransient> before = transients(4);
    Progress progress;
    progress.cancelRequested = true;
    std::vector<SeriesFileResult> results;
    const Status status = fitSeriesTransients(before, {}, results, &progress, 2);
    EXPECT_TRUE(status.cancelled);
    ASSERT_EQ(results.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(results[i].status.cancelled);
        EXPECT_EQ(results[i].file, before[i].name);
    }
    EXPECT_EQ(progress.done, 0);

    // Cancelled once the first file is done: the fits under way stop, the rest never start.
    const std::vector<SeriesTransient> many = transients(40);
    Progress running;
    std::jthread canceller([&] {
        while (running.done < 1)
            std::this_thread::yield();
        running.cancelRequested = true;
    });
    EXPECT_TRUE(fitSeriesTransients(many, {}, results, &running, 2).cancelled);
    canceller.join();
    EXPECT_LT(running.done, 40);
    EXPECT_TRUE(results.front().status || results.front().status.cancelled);
    EXPECT_TRUE(results.back().status.cancelled);
}

}  // namespace
