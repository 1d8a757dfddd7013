// The release is one: what the program says of itself (engine/base/version.h) is what the
// manual pages and the package's changelogs name.
#include "engine/base/version.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

using namespace kest;

namespace {

// Reads a file of the source tree under KEST_SOURCE_DIR as raw bytes. A file that cannot be opened
// yields an empty string, so the expectations on it fail.
std::string sourceFile(const std::string &path) {
    std::ifstream in(std::string(KEST_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(Version, ReleaseAndBuildDateMakeTheVersionLine) {
    // The release is three dot-separated numbers, and the build date is a year-month-day date in
    // this century.
    EXPECT_TRUE(std::regex_match(std::string(releaseVersion()), std::regex(R"(\d+\.\d+\.\d+)"))) << releaseVersion();
    EXPECT_TRUE(std::regex_match(std::string(buildDate()), std::regex(R"(20\d\d-[01]\d-[0-3]\d)"))) << buildDate();
    EXPECT_EQ(versionLine("kest"), "kest " + std::string(releaseVersion()) + " (built " + std::string(buildDate()) + ")");
}

TEST(Version, ManualPagesAndChangelogsNameTheRelease) {
    const std::string release(releaseVersion());
    for (const char *page : {"docs/man/kest.1", "docs/man/kest-batch.1"})
        EXPECT_NE(sourceFile(page).find("\"kest " + release + "\""), std::string::npos) << page;
    // rfind at position 0 tests for a prefix: the Debian changelog must begin with this release's
    // entry followed by its package revision.
    EXPECT_EQ(sourceFile("packaging/changelog.Debian").rfind("kest (" + release + "-", 0), 0u);
    EXPECT_NE(sourceFile("packaging/changelog").find("\n" + release + " ("), std::string::npos);
}
