// An immutable array of non-decreasing unsigned 64-bit integers stored as one Elias-Fano string
// (util/coding/elias_fano/coding.h), as compact FSTs keep their arc offsets and final states.
//
//   speech::EliasFanoArray offsets(first_arcs, /*fast_lower_bound=*/false);
//   uint64_t first_arc = offsets.Get(state);
//   offsets.Write(out);
//   std::optional<speech::EliasFanoArray> read =
//       speech::EliasFanoArray::Read(in, /*memorymap=*/true, "model.fst");
//
// In a file the array is one block (little-endian):
//
//   magic 0x16d557f502ee3699 (8 bytes), block version 1 (1 byte), string length L (8 bytes),
//   zero bytes up to the next stream position that is a multiple of 16, the string (L bytes)
//
// so that a mapped file can be queried in place. Queries work on the stored bytes directly;
// `Read` copies nothing it can map.
//
// Thread-safety: an array is immutable. Any number of threads may query it at once, and copies
// (which share the bytes) may be handed between threads.

#ifndef SPEECH_PORTABLE_FST_COMPACT_ELIAS_FANO_ARRAY_H_
#define SPEECH_PORTABLE_FST_COMPACT_ELIAS_FANO_ARRAY_H_

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "absl/types/span.h"

namespace speech {

class EliasFanoArray {
 public:
  // An array of no values.
  EliasFanoArray();
  // An array of `values`. A value below the one kept before it is left out. With
  // `fast_lower_bound` the string carries an index over its zeros as well, which makes
  // `LowerBound` faster and the string longer.
  EliasFanoArray(absl::Span<const uint64_t> values, bool fast_lower_bound);

  // The number of values; 0 for a moved-from array.
  uint32_t Size() const;
  // The length of the stored string in bytes; 0 for a moved-from array.
  size_t StorageBytes() const;
  // Value number `i`; `i` must be below `Size()`.
  uint64_t Get(uint32_t i) const;
  // The number of the first value >= `x`, or `Size()` when every value is below `x`.
  uint32_t LowerBound(uint64_t x) const;

  // Writes the array as one block at the stream's position. Returns false when the stream's
  // position cannot be found for the padding; a failure while writing shows in the stream's
  // state.
  bool Write(std::ostream& stream) const;
  // Reads a block written by `Write`. With `memorymap` the string is mapped from the file named
  // `source` when the stream reads that very file and the file holds the string; otherwise (a
  // string stream, another file) it is read into 16-byte aligned memory. Returns nothing when
  // the block is not one: a wrong magic or block version, a length beyond the end of the stream
  // or a position that cannot be aligned (logging nothing), or a string that does not decode
  // (the decoder logs one ERROR line naming the failed check).
  static std::optional<EliasFanoArray> Read(std::istream& stream, bool memorymap,
                                            const std::string& source);

 private:
  class Impl;
  explicit EliasFanoArray(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}

  std::shared_ptr<const Impl> impl_;
};

}  // namespace speech

#endif  // SPEECH_PORTABLE_FST_COMPACT_ELIAS_FANO_ARRAY_H_
