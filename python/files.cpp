/*
 * Wraps the engine's file reading and whole-or-nothing writing for Python. The disk work and the
 * formatting run with the GIL released. Their statuses are turned into exceptions only after the
 * block ends and the GIL is held again, because raising needs it.
 */
#include "python/files.h"

#include "engine/io/file_write.h"
#include "engine/io/text_file.h"
#include "python/errors.h"

#include <pybind11/pybind11.h>

#include <filesystem>

namespace py = pybind11;
namespace fs = std::filesystem;

namespace kestpy {

std::string readText(const std::string &path) {
    std::string text;
    kest::Status read;
    {
        py::gil_scoped_release release;
        read = kest::readTextFile(path, text);
    }
    // Checked outside the block above, because raising a Python exception needs the GIL.
    check(read, Failure::File, {}, path);
    return text;
}

void writeText(const std::string &path, const std::function<kest::Status(std::string &)> &format) {
    kest::Status formatted, written;
    {
        py::gil_scoped_release release;
        std::string text;
        formatted = format(text);
        // The file is written only when formatting succeeded, so a failed format leaves any
        // existing file as it was.
        if (formatted)
            written = kest::writeFileAtomically(path, text);
    }
    check(formatted, Failure::Value, {}, path);
    check(written, Failure::File, {}, path);
}

std::string absolutePath(const std::string &path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(fs::path(path), ec);
    // If the absolute path cannot be worked out, the path is returned unchanged rather than
    // raising.
    return ec ? path : absolute.lexically_normal().string();
}

}  // namespace kestpy
