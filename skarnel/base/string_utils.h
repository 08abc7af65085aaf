// Growing a string in amortised constant time.
#ifndef SKARNEL_BASE_STRING_UTILS_H_
#define SKARNEL_BASE_STRING_UTILS_H_

#include <cstddef>
#include <string>

namespace skarnel {

// Sets the size of `dest` to `new_size`. When that exceeds the capacity, a long string reserves
// at least one and a half times its capacity (capped at its maximum size), so repeated growth
// costs amortised constant time; a string still in its short inline form reserves exactly
// `new_size`. Bytes added are meant to be overwritten by the caller.
void ResizeStringAmortized(std::string& dest, size_t new_size);

namespace string_internal {

// The capacity that `ResizeStringAmortized` reserves for `dest` growing to `new_size`, or 0
// when the capacity suffices.
size_t AmortizedStringCapacity(const std::string& dest, size_t new_size);

}  // namespace string_internal
}  // namespace skarnel

#endif  // SKARNEL_BASE_STRING_UTILS_H_
