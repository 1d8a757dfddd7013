#include "engine/base/program_version.h"

namespace kest {

// KEST_PROGRAM_VERSION is set for this file alone by engine/CMakeLists.txt.
std::string_view programVersion() { return KEST_PROGRAM_VERSION; }

}  // namespace kest
