// The program's release and the date it was built, the same wherever they are shown: kest
// --version, kest-batch --version, the version dialog, the help pages and the reports. The
// release comes from project(kest VERSION ...) in CMakeLists.txt, its one source. The
// original dialog text, which the record's Version field keeps, is kVersionText
// (session/analysis.h).
#pragma once

#include <string>
#include <string_view>

namespace kest {

// "1.2.0".
std::string_view releaseVersion();
// The day of the build in UTC, "2026-12-13"; a package build takes SOURCE_DATE_EPOCH's.
std::string_view buildDate();
// "1.2.0 (built 2026-12-13)".
std::string releaseText();
// "<program> 1.2.0 (built 2026-12-13)", as --version prints it.
std::string versionLine(std::string_view program);

}  // namespace kest
