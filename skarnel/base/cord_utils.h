// Helpers that put bytes into `absl::Cord` values compactly, and copy them out.
//
// Copies go into flat blocks of at most 64 KiB; appending first fills the spare room of the
// cord's last block (or its inline bytes), so that a cord built by many small appends stays a
// few well-filled blocks.
#ifndef SKARNEL_BASE_CORD_UTILS_H_
#define SKARNEL_BASE_CORD_UTILS_H_

#include <cstddef>
#include <string>

#include "absl/strings/cord.h"
#include "absl/strings/string_view.h"

namespace skarnel {
namespace cord_internal {

// The largest block a copy makes.
inline constexpr size_t kMaxBlockyCordBlockSize = size_t{64} << 10;

// A cord holding a copy of `src`.
absl::Cord MakeBlockyCord(absl::string_view src);
// Appends a copy of `src` to `dest`, filling the spare room at the end of `dest` first.
void AppendToBlockyCord(absl::string_view src, absl::Cord& dest);
// Prepends a copy of `src` to `dest` (the spare room at the front of `dest` is not used).
void PrependToBlockyCord(absl::string_view src, absl::Cord& dest);

// Copies every byte of `src` to `dest`, which has room for `src.size()` bytes.
void CopyCordToArray(const absl::Cord& src, char* dest);
// Appends every byte of `src` to `dest` (this Abseil has no `absl::AppendCordToString`).
void AppendCordToString(const absl::Cord& src, std::string& dest);

}  // namespace cord_internal
}  // namespace skarnel

#endif  // SKARNEL_BASE_CORD_UTILS_H_
