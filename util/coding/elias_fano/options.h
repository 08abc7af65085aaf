// The parameters of an Elias-Fano string and their varint header.
//
// An Elias-Fano string (see coding.h) stores a non-decreasing sequence of `size()` unsigned 64-bit
// values whose largest is `max_value()`. Each value is cut into a high part (value >> width) and
// its low `width()` bits. The high parts go into a bit stream of `num_ones()` set bits, one per
// value, among `num_zeros()` = max_value >> width clear ones; the low bits are packed side by
// side. The string starts with these options, written as five varints:
//
//   version, indexes, size, max_value (64 bits), width
//
//   elias_fano::Options options(values.size(), values.back());
//   char header[32];
//   absl::Span<const char> written = elias_fano::Options::Encode(options, absl::MakeSpan(header));
//   absl::StatusOr<elias_fano::Options> read = elias_fano::Options::Decode(written);
//
// Options are plain values; copy them freely.

#ifndef UTIL_CODING_ELIAS_FANO_OPTIONS_H_
#define UTIL_CODING_ELIAS_FANO_OPTIONS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/types/span.h"

namespace elias_fano {

class Options {
 public:
  // Which select indexes a string carries; a bit set.
  enum Index : uint8_t { NONE = 0, ONES = 1, ZEROS = 2, ALL = 3 };
  // Format versions. Only version 3 is written; 1 and 2 are read.
  enum Version : uint8_t { VERSION1 = 1, VERSION2 = 2, VERSION3 = 3 };

  // The most low bits kept per value.
  static constexpr uint32_t kMaxWidth = 56;
  // A high-bit stream of at most this many bits (ones and zeros) carries no index: a select scans
  // its single word faster than it would read an index entry.
  static constexpr uint64_t kMaxBitsWithoutIndex = 64;

  // Options of version 3 for `size` values whose largest is `max_value`, with the width that
  // keeps the string shortest and both indexes when the high-bit stream is longer than 64 bits.
  // Stops the process when no width keeps max_value >> width within 32 bits.
  Options(uint32_t size, uint64_t max_value);

  // OK when `width` and `max_value` can describe a string: the width is at most kMaxWidth and the
  // zeros of the high-bit stream can be counted in 32 bits. Otherwise an internal error, logged
  // as one ERROR line (data_check.h).
  static absl::Status CheckInvariants(uint32_t width, uint64_t max_value);

  uint64_t max_value() const { return max_value_; }
  uint32_t size() const { return size_; }
  uint8_t version() const { return version_; }
  uint8_t width() const { return width_; }
  uint8_t indexes() const { return indexes_; }
  uint32_t num_ones() const { return num_ones_; }
  uint32_t num_zeros() const { return num_zeros_; }

  // Replaces the width; num_zeros follows it, and a high-bit stream of at most 64 bits drops its
  // indexes. The caller keeps the width within `CheckInvariants`.
  void override_width(uint32_t width);
  // Asks for `indexes`; ignored when the high-bit stream is at most 64 bits long.
  void indexes(Index indexes);
  // Sets the version; only VERSION3 is accepted, anything else stops the process.
  void version(uint32_t version);

  // The largest number of sparse-region entries a string with these options can need: a sparse
  // block of 256 target bits spans more than 65280 bits of the other kind, and every block spans
  // its own bits.
  uint32_t max_sparse_size() const;

  // "V=3 N=.. M=.. #ones=.. #zeros=.. width=.. indexes=..".
  std::string DebugString() const;

  // The length of the header of `opts`.
  static size_t EncodingLength(const Options& opts);
  // Writes the header of `opts` at the start of `span` and returns the written prefix. `span` must
  // hold at least EncodingLength(opts) bytes; a shorter one stops the process.
  static absl::Span<char> Encode(const Options& opts, absl::Span<char> span);
  // Reads the header at the start of `span`. A cut or overflowing varint, an unknown version, a
  // width above kMaxWidth or a width that leaves more than 2^32 - 1 zeros are internal errors
  // naming the failed condition, each logged as one ERROR line without a stack trace
  // (data_check.h). `header_bytes`, when given, receives the header's length.
  static absl::StatusOr<Options> Decode(absl::Span<const char> span,
                                        size_t* header_bytes = nullptr);

 private:
  // The width `Options(size, max_value)` chooses.
  static uint32_t ChooseWidth(uint32_t size, uint64_t max_value);
  // Options with the chosen width, not checked.
  Options(uint32_t size, uint64_t max_value, uint32_t width);
  bool HighStreamNeedsIndex() const {
    return uint64_t{num_ones_} + num_zeros_ > kMaxBitsWithoutIndex;
  }

  uint64_t max_value_;
  uint32_t size_;
  uint8_t version_;
  uint8_t width_;
  uint8_t indexes_;
  uint32_t num_ones_;
  uint32_t num_zeros_;
};

}  // namespace elias_fano

#endif  // UTIL_CODING_ELIAS_FANO_OPTIONS_H_
