/*
 * Computes, checks and serializes the parameters of an Elias-Fano string. The public constructor
 * picks the width, and the private one fills in the derived counts and the default indexes. Decode
 * builds options the same way, then replaces the width, indexes and version with the stored ones.
 * CheckInvariants guards both paths: the constructor stops the process on failure, while Decode
 * returns the error so that damaged bytes are refused.
 */
#include "util/coding/elias_fano/options.h"

#include <algorithm>
#include <limits>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/numeric/bits.h"
#include "absl/strings/str_format.h"
#include "util/coding/coder.h"
#include "util/coding/elias_fano/data_check.h"
#include "util/task/status_macros.h"

namespace elias_fano {
namespace {

// A sparse block's 256 target bits span at least 65536 bit positions, so at least 65281 bits of
// the other kind lie among them.
constexpr uint64_t kOtherBitsPerSparseBlock = 255 * 256;

}  // namespace

// Only size 0 with a max_value of at least 2^32 fails here. Every other size gets a width that
// leaves fewer than 2^32 zeros (see ChooseWidth).
Options::Options(uint32_t size, uint64_t max_value)
    : Options(size, max_value, ChooseWidth(size, max_value)) {
  CHECK_OK(CheckInvariants(width(), this->max_value()));
}

// num_zeros_ is cut to 32 bits here. Both callers then run CheckInvariants on the full max_value
// and the width.
Options::Options(uint32_t size, uint64_t max_value, uint32_t width)
    : max_value_(max_value),
      size_(size),
      version_(VERSION3),
      width_(static_cast<uint8_t>(width)),
      indexes_(NONE),
      num_ones_(size),
      num_zeros_(static_cast<uint32_t>(max_value >> width)) {
  if (HighStreamNeedsIndex()) indexes_ = ALL;
}

uint32_t Options::ChooseWidth(uint32_t size, uint64_t max_value) {
  // Both early cases take width 0. When size is above max_value, the zeros number fewer than size.
  // Size 0 with a large max_value is left for CheckInvariants to refuse.
  if (size == 0 || size > max_value) return 0;
  // This is floor(log2(max_value / size)); for example, size 3 and max_value 10 give 10 / 3 = 3
  // and width 1.
  uint32_t width = static_cast<uint32_t>(63 - absl::countl_zero(max_value / size));
  // One step is enough: max_value / size < 2^(width+1) puts max_value >> (width + 1) below size,
  // which fits in 32 bits.
  if ((max_value >> width) > std::numeric_limits<uint32_t>::max()) ++width;
  return std::min(width, kMaxWidth);
}

absl::Status Options::CheckInvariants(uint32_t width, uint64_t max_value) {
  ELIAS_FANO_DATA_CHECK(width <= kMaxWidth);
  ELIAS_FANO_DATA_CHECK(max_value >> width <= std::numeric_limits<uint32_t>::max());
  return absl::OkStatus();
}

void Options::override_width(uint32_t width) {
  width_ = static_cast<uint8_t>(width);
  num_zeros_ = static_cast<uint32_t>(max_value_ >> width);
  if (!HighStreamNeedsIndex()) indexes_ = NONE;
}

void Options::indexes(Index indexes) {
  if (HighStreamNeedsIndex()) indexes_ = indexes;
}

void Options::version(uint32_t version) {
  CHECK(version >= 3);
  CHECK(version <= 3);
  version_ = static_cast<uint8_t>(version);
}

uint32_t Options::max_sparse_size() const {
  const uint64_t all_bits = uint64_t{num_ones_} + num_zeros_;
  // For example, 1000 ones, 100000000 zeros and both indexes give min(1531, 1531 + 0) = 1531
  // blocks of 256 entries. An index kind that is absent adds no blocks.
  const uint64_t ones_blocks = (indexes_ & ONES) != 0 ? num_zeros_ / kOtherBitsPerSparseBlock : 0;
  const uint64_t zeros_blocks = (indexes_ & ZEROS) != 0 ? num_ones_ / kOtherBitsPerSparseBlock : 0;
  return static_cast<uint32_t>(
      std::min(all_bits / kOtherBitsPerSparseBlock, ones_blocks + zeros_blocks) * 256);
}

std::string Options::DebugString() const {
  return absl::StrFormat("V=%u N=%u M=%u #ones=%u #zeros=%u width=%u indexes=%x", version_, size_,
                         max_value_, num_ones_, num_zeros_, width_, indexes_);
}

size_t Options::EncodingLength(const Options& opts) {
  return Encoder::varint32_length(opts.version()) + Encoder::varint32_length(opts.indexes()) +
         Encoder::varint32_length(opts.size()) + Encoder::varint64_length(opts.max_value()) +
         Encoder::varint32_length(opts.width());
}

absl::Span<char> Options::Encode(const Options& opts, absl::Span<char> span) {
  CHECK(span.size() >= EncodingLength(opts));
  Encoder enc(span.data(), span.size());
  enc.put_varint32(opts.version());
  enc.put_varint32(opts.indexes());
  enc.put_varint32(opts.size());
  enc.put_varint64(opts.max_value());
  enc.put_varint32(opts.width());
  return span.subspan(0, enc.length());
}

absl::StatusOr<Options> Options::Decode(absl::Span<const char> span, size_t* header_bytes) {
  Decoder dec(span.data(), span.size());
  uint32_t version = 0;
  ELIAS_FANO_DATA_CHECK(dec.get_varint32(&version));
  ELIAS_FANO_DATA_CHECK(version >= 1 && version <= 3) << "Unsupported version: " << version;
  uint32_t indexes = 0;
  uint32_t size = 0;
  uint64_t max_value = 0;
  uint32_t width = 0;
  ELIAS_FANO_DATA_CHECK(dec.get_varint32(&indexes));
  ELIAS_FANO_DATA_CHECK(dec.get_varint32(&size));
  ELIAS_FANO_DATA_CHECK(dec.get_varint64(&max_value));
  ELIAS_FANO_DATA_CHECK(dec.get_varint32(&width));
  // This is checked before override_width shifts max_value by the width, since a shift by 64 or
  // more bits is undefined.
  ELIAS_FANO_DATA_CHECK(width <= kMaxWidth);

  // A header the writer could not have produced for these values is refused, as the writer's own
  // constructor would have refused it.
  RETURN_IF_ERROR(CheckInvariants(ChooseWidth(size, max_value), max_value));
  Options opts(size, max_value, ChooseWidth(size, max_value));
  // For example, size 300 and max_value 100000 stored with width 4 give 6250 zeros in place of the
  // chosen width 8's 390.
  opts.override_width(width);
  // Only the low eight bits of the stored indexes are kept, and none at all when the high stream
  // is at most 64 bits.
  opts.indexes_ = opts.HighStreamNeedsIndex() ? static_cast<uint8_t>(indexes & 0xFF) : uint8_t{NONE};
  // The version is set directly because the version() setter accepts only 3, while versions 1 and
  // 2 are read.
  opts.version_ = static_cast<uint8_t>(version);
  RETURN_IF_ERROR(CheckInvariants(width, max_value));
  VLOG(1) << opts.DebugString();
  if (header_bytes != nullptr) *header_bytes = dec.pos();
  return opts;
}

}  // namespace elias_fano
