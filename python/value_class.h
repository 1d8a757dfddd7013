// Result classes from one list of fields per engine value: each field becomes a read-only
// property with its documentation, a part of the readable repr if chosen, and a part of the
// pickled state, so that a result crosses processes (a Dask cluster) whole. Vectors of numbers
// are read-only numpy arrays over the value's own memory; nested values and lists of them are
// returned as views that keep the whole result alive.
#pragma once

#include "engine/base/dyn_array.h"
#include "python/arrays.h"

#include <pybind11/pybind11.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace kestpy {

namespace py = pybind11;

enum class Show {
    Repr,      // a property, shown in the repr
    Property,  // a property
    Hidden,    // only pickled; the class shows it through a property of its own
};

template <class T, class M>
struct Field {
    const char *name;
    M T::*member;
    const char *doc;
    Show show;
};

template <class T, class M>
constexpr Field<T, M> field(const char *name, M T::*member, const char *doc, Show show = Show::Property) {
    return {name, member, doc, show};
}

// Specialised for every value: `static constexpr const char *name` (its Python class) and
// `static auto fields()` (a tuple of field(...)).
template <class T>
struct Schema;

template <class T, class = void>
struct HasSchema : std::false_type {};
template <class T>
struct HasSchema<T, std::void_t<decltype(Schema<T>::fields())>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

// The field as Python sees it; `owner` is the Python object that holds the value.
template <class M>
py::object toPython(const M &value, py::handle owner) {
    if constexpr (std::is_same_v<M, std::vector<double>>) {
        return readOnlyView(value, owner);
    } else if constexpr (std::is_same_v<M, kest::DynArray>) {
        return readOnlyView(value.values(), owner);
    } else if constexpr (std::is_same_v<M, py::object>) {
        return value;
    } else if constexpr (HasSchema<M>::value) {
        return py::cast(&value, py::return_value_policy::reference_internal, owner);
    } else if constexpr (IsVector<M>::value) {
        py::list items;
        for (const auto &item : value)
            items.append(toPython(item, owner));
        return items;
    } else {
        return py::cast(value);
    }
}

// The field's part of the pickled state: numbers as they are, arrays as their bytes.
template <class M>
py::object toState(const M &value);

template <class T>
py::tuple stateOf(const T &value) {
    py::list parts;
    std::apply([&](const auto &...f) { (parts.append(toState(value.*(f.member))), ...); }, Schema<T>::fields());
    return py::tuple(parts);
}

template <class M>
py::object toState(const M &value) {
    if constexpr (std::is_same_v<M, py::object>) {
        return value;
    } else if constexpr (std::is_same_v<M, std::vector<double>>) {
        return py::bytes(reinterpret_cast<const char *>(value.data()), value.size() * sizeof(double));
    } else if constexpr (std::is_same_v<M, kest::DynArray>) {
        return toState(std::vector<double>(value.values().begin(), value.values().end()));
    } else if constexpr (HasSchema<M>::value) {
        return stateOf(value);
    } else if constexpr (IsVector<M>::value) {
        py::list items;
        for (const auto &item : value)
            items.append(toState(item));
        return items;
    } else {
        return py::cast(value);
    }
}

template <class M>
void fromState(py::handle state, M &value);

template <class T>
void restore(py::handle state, T &value) {
    const auto parts = state.cast<py::tuple>();
    constexpr std::size_t count = std::tuple_size_v<decltype(Schema<T>::fields())>;
    if (parts.size() != count)
        throw py::value_error(std::string("a pickled ") + Schema<T>::name + " of another layout");
    std::size_t i = 0;
    std::apply([&](const auto &...f) { (fromState(parts[i++], value.*(f.member)), ...); }, Schema<T>::fields());
}

template <class M>
void fromState(py::handle state, M &value) {
    if constexpr (std::is_same_v<M, std::vector<double>>) {
        const std::string bytes = state.cast<std::string>();
        value.resize(bytes.size() / sizeof(double));
        std::memcpy(value.data(), bytes.data(), value.size() * sizeof(double));
    } else if constexpr (std::is_same_v<M, kest::DynArray>) {
        std::vector<double> values;
        fromState(state, values);
        value.resize(static_cast<int>(values.size()));
        std::copy(values.begin(), values.end(), value.values().begin());
    } else if constexpr (std::is_same_v<M, py::object>) {
        value = py::reinterpret_borrow<py::object>(state);
    } else if constexpr (HasSchema<M>::value) {
        restore(state, value);
    } else if constexpr (IsVector<M>::value) {
        value.clear();
        for (py::handle item : state.cast<py::list>()) {
            typename M::value_type element{};
            fromState(item, element);
            value.push_back(std::move(element));
        }
    } else {
        value = state.cast<M>();
    }
}

// A number as the repr shows it: six significant digits, as the files write them.
inline std::string reprNumber(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", x);
    return text;
}

template <class M>
std::string reprOf(const M &value) {
    if constexpr (std::is_same_v<M, bool>) {
        return value ? "True" : "False";
    } else if constexpr (std::is_floating_point_v<M>) {
        return reprNumber(value);
    } else if constexpr (std::is_same_v<M, std::vector<double>>) {
        return "<" + std::to_string(value.size()) + " values>";
    } else if constexpr (std::is_same_v<M, kest::DynArray>) {
        return "<" + std::to_string(value.length()) + " values>";
    } else if constexpr (HasSchema<M>::value) {
        std::string text = std::string(Schema<M>::name) + "(";
        const char *separator = "";
        const auto add = [&](const auto &f) {
            if (f.show != Show::Repr)
                return;
            text += separator + std::string(f.name) + "=" + reprOf(value.*(f.member));
            separator = ", ";
        };
        std::apply([&](const auto &...f) { (add(f), ...); }, Schema<M>::fields());
        return text + ")";
    } else if constexpr (IsVector<M>::value) {
        std::string text = "[";
        for (std::size_t i = 0; i < value.size(); ++i)
            text += (i > 0 ? ", " : "") + reprOf(value[i]);
        return text + "]";
    } else if constexpr (std::is_same_v<M, std::string>) {
        return std::string(py::repr(py::str(value)));
    } else if constexpr (std::is_same_v<M, py::object>) {
        return std::string(py::repr(value));
    } else {
        return std::to_string(value);
    }
}

// The class of T, with a property per field not hidden, the repr, and pickling.
template <class T, class... Options>
py::class_<T, Options...> bindValue(py::module_ &m, const char *doc) {
    py::class_<T, Options...> cls(m, Schema<T>::name, doc);
    const auto add = [&](const auto &f) {
        if (f.show == Show::Hidden)
            return;
        const auto member = f.member;
        cls.def_property_readonly(
            f.name, [member](py::object self) { return toPython(self.cast<const T &>().*member, self); }, f.doc);
    };
    std::apply([&](const auto &...f) { (add(f), ...); }, Schema<T>::fields());
    cls.def("__repr__", [](const T &value) { return reprOf(value); });
    cls.def(py::pickle([](const T &value) { return stateOf(value); },
                       [](py::tuple state) {
                           T value{};
                           restore(state, value);
                           return value;
                       }));
    return cls;
}

// Replaces the generic repr of bindValue with the class's own.
template <class Class, class Function>
void setRepr(Class &cls, Function &&repr) {
    py::delattr(cls, "__repr__");
    cls.def("__repr__", std::forward<Function>(repr));
}

}  // namespace kestpy
