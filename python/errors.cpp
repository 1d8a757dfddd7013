/*
 * Sets up kest.Error and kest.FileError by running Python source in a private namespace when the
 * module is bound, and keeps both classes in two globals. It also turns engine statuses into those
 * exceptions. bindErrors has to run before raise, which reads the globals. __str__ calls back into
 * describe, so the printed text is whatever Status::describe gives for the path and the message.
 */
#include "python/errors.h"

#include "python/bindings.h"

#include "engine/base/message_text.h"

#include <pybind11/eval.h>

namespace py = pybind11;

namespace kestpy {

namespace {

// Both classes keep the message and the path apart, print them as kest-batch does and
// survive pickling (a failure on a Dask worker reaches the client whole).
constexpr const char *kClasses = R"(
class Error(ValueError):
    """A failure of the engine: a file that cannot be read, a value out of range, a fit that
    cannot be made. str(error) is "PATH: MESSAGE", the text kest-batch prints after its name
    (the message alone when no file is concerned).

    Attributes:
        message: what went wrong, without the path.
        path: the file concerned, as it was given; empty when none is.
    """

    def __init__(self, message, path=""):
        ValueError.__init__(self, message, path)
        self.message = message
        self.path = path

    def __str__(self):
        return _describe(self.path, self.message)

    def __reduce__(self):
        return (type(self), (self.message, self.path))


class FileError(Error, OSError):
    """A file that could not be opened, read or written: a kest.Error and an OSError, whose
    filename is the path."""

    def __init__(self, message, path=""):
        Error.__init__(self, message, path)
        self.filename = path
)";

// Null until bindErrors has run.
PyObject *errorClass = nullptr;
PyObject *fileErrorClass = nullptr;

std::string describe(const std::string &path, const std::string &message) {
    return kest::Status::failure(message, path).describe();
}

}  // namespace

void bindErrors(py::module_ &m) {
    py::dict scope;
    // The class statements in exec'd source need the builtins, which an empty dict would lack.
    scope["__builtins__"] = py::module_::import("builtins");
    // Sets the classes' __module__ to "kest", so they print and pickle as kest.Error and
    // kest.FileError.
    scope["__name__"] = "kest";
    scope["_describe"] = py::cpp_function(&describe);
    py::exec(kClasses, scope);
    m.attr("Error") = scope["Error"];
    m.attr("FileError") = scope["FileError"];
    // Held for the life of the process, as the module's own types are.
    errorClass = scope["Error"].ptr();
    fileErrorClass = scope["FileError"].ptr();
    // scope is dropped on return; these extra references keep both classes alive for the raw
    // pointers above.
    Py_INCREF(errorClass);
    Py_INCREF(fileErrorClass);
}

void raise(const kest::Status &status, Failure kind, std::string_view prefix, std::string_view path) {
    if (status.cancelled) {
        // A cancelled status drops its message and path and becomes KeyboardInterrupt, as Ctrl-C
        // would.
        PyErr_SetNone(PyExc_KeyboardInterrupt);
        throw py::error_already_set();
    }
    py::handle type = kind == Failure::File ? fileErrorClass : errorClass;
    // A path the status carries takes precedence over the one the caller passes.
    const std::string shownPath = status.path.empty() ? std::string(path) : status.path;
    py::object error = type(std::string(prefix) + status.message, shownPath);
    // Setting the Python error and throwing error_already_set lets pybind11 hand this instance,
    // with its attributes, to the interpreter.
    PyErr_SetObject(type.ptr(), error.ptr());
    throw py::error_already_set();
}

void raiseArgument(const std::string &message) { raise(kest::Status::failure(message)); }

}  // namespace kestpy
