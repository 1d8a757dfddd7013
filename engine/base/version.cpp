#include "engine/base/version.h"

#include "kest_version_config.h"

namespace kest {

std::string_view releaseVersion() { return KEST_RELEASE; }

std::string_view buildDate() { return KEST_BUILD_DATE; }

std::string releaseText() { return std::string(releaseVersion()) + " (built " + std::string(buildDate()) + ")"; }

std::string versionLine(std::string_view program) { return std::string(program) + " " + releaseText(); }

}  // namespace kest
