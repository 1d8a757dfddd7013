// Showing untrusted text (a value read from a file, a path) inside a message that goes to
// a terminal or a message box: short, and without bytes that a terminal would act on.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace kest {

// The value as it can be shown: control bytes (C0, DEL and the C1 range) and bytes that
// are not part of valid UTF-8 appear as escapes ("\n", "\r", "\t", "\x00", "\xE9"); valid
// UTF-8 and printable ASCII are kept as they are. At most maxBytes of the shown text are
// kept, never cutting an escape or a character; a value that was cut ends in "...".
// The quote marks around it, if any, are the caller's.
std::string quoteForMessage(std::string_view value, std::size_t maxBytes = 40);

// A path for a message: escaped like any value, but never shortened, so that the user
// can find the file.
inline std::string pathForMessage(std::string_view path) {
    return quoteForMessage(path, std::numeric_limits<std::size_t>::max());
}

}  // namespace kest
