/*
 * Supplies the out-of-range exception's message and DynArray's two out-of-line members: resize,
 * which treats a negative length as empty, and the index check behind both subscript operators.
 */
#include "engine/base/dyn_array.h"

namespace kest {

DynArrayOutOfRange::DynArrayOutOfRange(long long index, long long length)
    : std::out_of_range("Range check error: index " + std::to_string(index) +
                        " is outside an array of length " + std::to_string(length)),
      index_(index), length_(length) {}

void DynArray::resize(int newLength) {
    values_.resize(newLength < 0 ? 0 : static_cast<std::size_t>(newLength), 0.0);
}

// For length 3, indexes 0 to 2 pass, while 3 or -1 throws with the index and the length in the
// message.
std::size_t DynArray::checked(long long index) const {
    if (index < 0 || index >= static_cast<long long>(values_.size()))
        throw DynArrayOutOfRange(index, static_cast<long long>(values_.size()));
    return static_cast<std::size_t>(index);
}

}  // namespace kest
