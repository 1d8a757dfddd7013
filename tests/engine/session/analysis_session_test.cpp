// A session saved and opened again gives back the record: every stage file written from it
// is the same to the byte, and so is the session saved once more.
#include "engine/session/analysis_session.h"

#include "engine/io/file_write.h"
#include "engine/methods/kest/peaks.h"
#include "engine/session/record_files.h"

#include "../test_support.h"

#include <gtest/gtest.h>

using namespace kest;

namespace {

// The example measurement taken through every step of the window: smoothed, both analyses
// with their two peaks evaluated, the three sweeps and the trap fit.
Analysis analysedExample() {
    Analysis r;
    r.Clear();
    r.FilenameDIS0 = KEST_SOURCE_DIR "/examples/two-trap.DIS0";
    EXPECT_TRUE(r.ReadDIS0());
    r.Reliability[3] = 0.25;
    r.IndexOfBeginning = 2;
    EXPECT_TRUE(r.CalculateSmoothing());
    for (int a = 0; a < 2; ++a) {
        r.Eref[a] = a == 0 ? 0.0 : 0.01;
        EXPECT_TRUE(r.CalculateKestSignal(a));
        const int first = indexOfSignalMaximum(r, a);
        int second = 0;
        EXPECT_TRUE(nextPeakIndex(r.Signal[a], r.NumberOfInterpolatedData, first, second));
        EXPECT_TRUE(markPeak(r, a, 0, first));
        EXPECT_TRUE(markPeak(r, a, 1, second));
        for (int p = 0; p < 2; ++p) {
            EXPECT_TRUE(r.AnalyzePeak(a, p));
            EXPECT_TRUE(r.CalculateTrapSignal(a, p));
        }
    }
    for (int mode = 0; mode < 3; ++mode)
        EXPECT_TRUE(r.AnalyzeEref(mode));
    TrapFitOptions options;
    options.level = 0.9;
    EXPECT_TRUE(r.FitTraps(options));
    return r;
}

// Every stage file of the record, written into `folder` under the record's own paths' names.
std::map<std::string, std::string> stageFiles(Analysis &r, const TempDir &folder, const std::string &prefix) {
    for (const RecordFileType &type : kRecordFileTypes)
        r.*type.path = folder.file(prefix + std::string(type.extension));
    std::map<std::string, std::string> texts;
    for (const RecordFileType &type : kRecordFileTypes) {
        FileSet files;
        EXPECT_TRUE((r.*type.write)(files)) << type.extension;
        EXPECT_TRUE(files.commit());
        texts[std::string(type.extension)] = readBytes(r.*type.path);
    }
    return texts;
}

TEST(AnalysisSession, ReopenedGivesByteIdenticalStageFilesAndSession) {
    const TempDir folder;
    Analysis original = analysedExample();
    ASSERT_TRUE(original.TrapFit.has_value());
    const SessionSettings window = {{"SignalShown", "2"}};
    const std::string first = folder.file("first.kest");
    ASSERT_TRUE(saveSession(original, window, first));

    Analysis reopened;
    reopened.Version = "kept";
    SessionSettings settings;
    const Status opened = openSession(first, reopened, settings);
    ASSERT_TRUE(opened) << opened.message;
    EXPECT_EQ(settings, window);
    EXPECT_EQ(reopened.Version, "kept");
    EXPECT_EQ(reopened.FitOptions.level, 0.9);

    const std::string second = folder.file("second.kest");
    ASSERT_TRUE(saveSession(reopened, settings, second));
    EXPECT_EQ(readBytes(second), readBytes(first));

    // The record's own paths name the session's files, so both sides write under the same names.
    Analysis copy = original;
    const auto expected = stageFiles(copy, folder, "a");
    const auto got = stageFiles(reopened, folder, "a");
    ASSERT_EQ(got.size(), kRecordFileTypes.size());
    for (const auto &[extension, text] : expected) {
        EXPECT_GT(text.size(), 100u) << extension;
        EXPECT_TRUE(got.at(extension) == text) << extension << " differs after the session was reopened";
    }
}

TEST(AnalysisSession, AFileThatCannotBeOpenedChangesNothing) {
    const TempDir folder;
    Analysis record = analysedExample();
    const std::string path = folder.file("newer.kest");
    ASSERT_TRUE(saveSession(record, {}, path));
    writeBytes(path, replaceAll(readBytes(path), "FormatVersion = 1", "FormatVersion = 7"));

    Analysis target;
    target.Clear();
    target.FilenameDIS0 = "/kept.DIS0";
    SessionSettings settings = {{"Kept", "1"}};
    const Status s = openSession(path, target, settings);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.path, path);
    EXPECT_NE(s.message.find("newer version"), std::string::npos);
    EXPECT_EQ(target.FilenameDIS0, "/kept.DIS0");
    EXPECT_EQ(target.NumberOfData, 0);
    EXPECT_EQ(settings.size(), 1u);

    EXPECT_FALSE(openSession(folder.file("missing.kest"), target, settings));
    EXPECT_EQ(target.FilenameDIS0, "/kept.DIS0");
}

}  // namespace
