/*
 * Moves numbers between numpy and the engine. realArray refuses None, objects that are not arrays,
 * dtypes that are not real and arrays that are not one-dimensional, each time with a kest.Error
 * naming the argument. It then has pybind11 force-cast the input to a C-contiguous float64 array,
 * and realValues copies that into a vector. readOnlyView wraps memory kept alive by its owner
 * without copying it. ownedArray passes a vector to a capsule that deletes it when numpy frees the
 * array.
 */
#include "python/arrays.h"

#include "python/errors.h"

#include <memory>

namespace py = pybind11;

namespace kestpy {

namespace {

std::string shapeText(const py::array &array) {
    std::string text = "(";
    for (py::ssize_t d = 0; d < array.ndim(); ++d)
        text += (d > 0 ? ", " : "") + std::to_string(array.shape(d));
    // Mirrors Python's tuple text: a one-dimensional shape prints as "(5,)", a two-dimensional one
    // as "(2, 3)".
    return text + (array.ndim() == 1 ? ",)" : ")");
}

}  // namespace

py::array_t<double> realArray(py::handle values, const std::string &name) {
    if (values.is_none())
        raiseArgument(name + ": expected an array of real numbers, got None");
    // ensure gives an empty object instead of throwing when the value cannot become an array, so
    // the check below can name the Python type.
    py::array array = py::array::ensure(values);
    if (!array)
        raiseArgument(name + ": expected an array of real numbers, got " +
                      std::string(py::str(py::type::handle_of(values).attr("__name__"))));
    const char kind = array.dtype().kind();
    // Float, signed and unsigned integer kinds pass; bool, complex, string and object arrays are
    // refused.
    if (kind != 'f' && kind != 'i' && kind != 'u')
        raiseArgument(name + ": expected real numbers, got an array of " + std::string(py::str(array.dtype())));
    if (array.ndim() != 1)
        raiseArgument(name + ": expected a one-dimensional array, got one of shape " + shapeText(array));
    return py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(array);
}

std::vector<double> realValues(py::handle values, const std::string &name) {
    const py::array_t<double> array = realArray(values, name);
    const double *data = array.data();
    return std::vector<double>(data, data + array.size());
}

py::array readOnlyView(std::span<const double> values, py::handle owner) {
    py::array_t<double> view(static_cast<py::ssize_t>(values.size()), values.data(), owner);
    // Clearing numpy's writeable flag makes numpy refuse assignments into memory the owner
    // promises never changes.
    py::detail::array_proxy(view.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return view;
}

py::array_t<double> ownedArray(std::vector<double> values) {
    auto held = std::make_unique<std::vector<double>>(std::move(values));
    const auto size = static_cast<py::ssize_t>(held->size());
    const double *data = held->data();
    py::capsule owner(held.get(), [](void *p) { delete static_cast<std::vector<double> *>(p); });
    // Released only after the capsule exists: if building the capsule throws, the unique_ptr still
    // frees the vector, and afterwards the capsule's deleter is its only owner.
    held.release();
    return py::array_t<double>(size, data, owner);
}

}  // namespace kestpy
