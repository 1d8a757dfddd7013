// The release of the program, as the project's CMakeLists.txt names it: the one version that
// reports and session files carry.
#pragma once

#include <string_view>

namespace kest {

std::string_view programVersion();

}  // namespace kest
