// How the engine's failures reach Python: kest.Error (a ValueError) with the path and the
// message kest-batch would print, and kest.FileError (also an OSError) when a file could not
// be read or written at all.
#pragma once

#include "engine/base/status.h"

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

namespace kestpy {

enum class Failure {
    Value,  // the data, an argument or the analysis
    File,   // opening, reading or writing a file
};

// Raises the failure as kest.Error (or kest.FileError), the message after `prefix` ("trap
// fit: "), the path the status names or else `path`. A cancelled status raises
// KeyboardInterrupt.
[[noreturn]] void raise(const kest::Status &status, Failure kind = Failure::Value, std::string_view prefix = {},
                        std::string_view path = {});

// Raises a failure of the arguments: kest.Error with this message.
[[noreturn]] void raiseArgument(const std::string &message);

// Does nothing on success, raises otherwise.
inline void check(const kest::Status &status, Failure kind = Failure::Value, std::string_view prefix = {},
                  std::string_view path = {}) {
    if (!status)
        raise(status, kind, prefix, path);
}

}  // namespace kestpy
