// Reading and writing from Python through the engine's io: without the GIL, with the
// failures kest-batch reports (kest.FileError for the disk, kest.Error for the content), and
// paths made absolute as kest-batch puts them into headers.
#pragma once

#include "engine/base/status.h"

#include <functional>
#include <string>

namespace kestpy {

// The whole file as bytes; raises kest.FileError naming the path.
std::string readText(const std::string &path);

// Formats the text and writes it as every file of the program is written (whole or not at
// all). A formatting failure raises kest.Error, a write failure kest.FileError.
void writeText(const std::string &path, const std::function<kest::Status(std::string &)> &format);

// The path as kest-batch puts it into a header: absolute and lexically normal.
std::string absolutePath(const std::string &path);

}  // namespace kestpy
