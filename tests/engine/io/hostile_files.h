// Malformed and hostile measured-data and interpolated-data files, made from the golden
// fixtures, with a fragment of the message each must produce. Shared by the batch-tool and
// the window tests, so both refuse the same files.
#pragma once

#include "tests/engine/test_support.h"

#include <string>

namespace kest {

// One input the readers must refuse. name labels the case in the test output, and the reader's
// error message must contain expected.
struct Hostile {
    const char *name;
    // Builds the hostile file text. Most entries edit the golden fixture with replaceAll, so each
    // fault sits in an otherwise valid file. The empty and garbage cases ignore the fixture.
    std::string (*make)(const std::string &golden);
    const char *expected;  // a fragment of the message
};

// Makes 4096 bytes with no header text at all. Each byte depends only on i, so every run and every
// test that shares this table reads the same input.
inline std::string binaryGarbage(const std::string &) {
    std::string bytes;
    for (int i = 0; i < 4096; ++i)
        bytes += static_cast<char>((i * 7919) % 256);
    return bytes;
}

// Cases for the measured-data reader. Each search string has to match the golden fixture text
// exactly, CR LF included, for the fault to be planted. The NaN, inf and 1e400 cases show that a
// value that is not a finite double is refused in the header and in the data alike, and so is one
// beyond the double range.
inline const Hostile kDis0[] = {
    {"empty file", [](const std::string &) { return std::string(); }, "ends inside its header"},
    {"binary garbage", binaryGarbage, "ends inside its header"},
    {"a 10 MB line", [](const std::string &g) { return std::string(10'000'000, 'x') + "\r\n" + g; },
     "is not a valid floating point value"},
    {"count 2^31-1 with three data lines",
     [](const std::string &g) { return replaceAll(g, "% Number of data: 4", "% Number of data: 2147483647"); },
     "the file ends after 4 of its 2147483647 data points"},
    {"negative count", [](const std::string &g) { return replaceAll(g, "% Number of data: 4", "% Number of data: -1"); },
     "negative"},
    {"non-numeric count",
     [](const std::string &g) { return replaceAll(g, "% Number of data: 4", "% Number of data: many"); },
     "'many' is not a valid integer value"},
    {"NaN in the header", [](const std::string &g) { return replaceAll(g, "[mm^2]: 0.785", "[mm^2]: NaN"); },
     "'NaN' is not a valid floating point value"},
    {"inf in the header", [](const std::string &g) { return replaceAll(g, "[mm^2]: 0.785", "[mm^2]: inf"); },
     "'inf' is not a valid floating point value"},
    {"1e400 in the header", [](const std::string &g) { return replaceAll(g, "[mm^2]: 0.785", "[mm^2]: 1e400"); },
     "'1e400' is not a valid floating point value"},
    {"NaN in the data", [](const std::string &g) { return replaceAll(g, "2.5e-09", "nan"); },
     "'nan' is not a valid floating point value"},
    {"1e400 in the data", [](const std::string &g) { return replaceAll(g, "2.5e-09", "1e400"); },
     "'1e400' is not a valid floating point value"},
    {"times out of order", [](const std::string &g) { return replaceAll(g, "\r\n0.003 ", "\r\n0.0015 "); },
     "ascend"},
    {"zero current in the range", [](const std::string &g) { return replaceAll(g, "1.9e-09", "0"); }, "current"},
    {"negative current in the range", [](const std::string &g) { return replaceAll(g, "1.9e-09", "-1.9e-09"); },
     "current"},
    {"CR-only line ends", [](const std::string &g) { return replaceAll(g, "\r\n", "\r"); }, "ends inside its header"},
};

// Cases for the interpolated-data reader. Its count must be at least 1, so zero is a refused case
// here, which the measured-data table does not test.
inline const Hostile kDis1[] = {
    {"empty file", [](const std::string &) { return std::string(); }, "ends inside its header"},
    {"binary garbage", binaryGarbage, "ends inside its header"},
    {"count 2^31-1 with three data lines",
     [](const std::string &g) {
         // The expected message quotes both the points found and the declared count: 3 of
         // 2147483647.
         return replaceAll(g, "% Number of interpolated data: 3", "% Number of interpolated data: 2147483647");
     },
     "the file ends after 3 of its 2147483647 interpolated points"},
    {"negative count",
     [](const std::string &g) { return replaceAll(g, "% Number of interpolated data: 3", "% Number of interpolated data: -5"); },
     "-5"},
    {"zero count",
     [](const std::string &g) { return replaceAll(g, "% Number of interpolated data: 3", "% Number of interpolated data: 0"); },
     "at least 1"},
    {"non-numeric count",
     [](const std::string &g) { return replaceAll(g, "% Number of interpolated data: 3", "% Number of interpolated data: x"); },
     "'x' is not a valid integer value"},
    {"inf in the data", [](const std::string &g) { return replaceAll(g, "3.4e-09", "-inf"); },
     "'-inf' is not a valid floating point value"},
    {"CR-only line ends", [](const std::string &g) { return replaceAll(g, "\r\n", "\r"); }, "ends inside its header"},
};

}  // namespace kest
