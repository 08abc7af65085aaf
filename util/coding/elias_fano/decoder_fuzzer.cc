// Fuzz target: Elias-Fano strings from any bytes. A string that opens answers every query within
// its claimed sizes with positions inside its high-bit stream and element numbers within its
// size, and never reads outside the bytes. The same bytes, read as value deltas, are encoded and
// must decode to exactly those values.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "absl/log/check.h"
#include "absl/status/statusor.h"
#include "absl/types/span.h"
#include "util/coding/elias_fano/coding.h"

namespace {

using elias_fano::Decoder;
using elias_fano::ForwardDecoder;
using elias_fano::Index;
using elias_fano::Options;

// At most this many ranks or keys of each kind are queried, evenly spread.
constexpr uint64_t kProbes = 64;
constexpr size_t kMaxEncodedValues = 1024;

void QueryDecodedString(absl::Span<const char> span) {
  const absl::StatusOr<Decoder> decoder = Decoder::Make(span);
  const absl::StatusOr<elias_fano::Info> info = elias_fano::GetInfo(span);
  if (!decoder.ok()) return;
  CHECK(info.ok()) << info.status();
  const absl::Span<const char> raw = decoder->RawBytes();
  CHECK(raw.data() == span.data() && raw.size() <= span.size());
  CHECK_EQ(raw.size(), info->bytes);

  const Options& opts = decoder->options();
  const uint64_t terminator = uint64_t{opts.num_ones()} + opts.num_zeros();
  const uint64_t ones_step = std::max<uint64_t>(1, opts.size() / kProbes);
  for (uint64_t k = 0; k < opts.size(); k += ones_step) {
    decoder->Get(Index(static_cast<uint32_t>(k)));
    const auto found = decoder->Select(1, Index(static_cast<uint32_t>(k)), true);
    CHECK_LE(found.first.value(), terminator);
    CHECK_LE(found.second.value(), terminator);
  }
  const uint64_t zeros_step = std::max<uint64_t>(1, opts.num_zeros() / kProbes);
  for (uint64_t r = 0; r < opts.num_zeros(); r += zeros_step) {
    CHECK_LE(decoder->Select(0, Index(static_cast<uint32_t>(r))).first.value(), terminator);
  }
  const uint64_t key_step = std::max<uint64_t>(1, opts.max_value() / kProbes);
  for (uint64_t key = 0; key <= opts.max_value(); key += key_step) {
    CHECK_LE(decoder->LowerBound(key), opts.size());
    if (key > opts.max_value() - key_step) break;
  }
  if (opts.max_value() < ~uint64_t{0}) {
    CHECK_EQ(decoder->LowerBound(opts.max_value() + 1), opts.size());
  }

  absl::StatusOr<ForwardDecoder> reader = ForwardDecoder::Make(span);
  CHECK(reader.ok()) << reader.status();
  for (uint64_t k = 0; !reader->done() && k < kProbes * 4; ++k, reader->Next()) reader->value();
}

// The bytes as 16-bit deltas of a non-decreasing sequence, encoded with the index that the first
// byte names, must read back exactly.
void EncodeDeltas(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const auto index = static_cast<Options::Index>(data[0] % 4);
  std::vector<uint64_t> values;
  uint64_t value = 0;
  // Without an index a query scans the high stream, so a long sequence would slow fuzzing down.
  for (size_t i = 1; i + 1 < size && values.size() < kMaxEncodedValues; i += 2) {
    const uint64_t delta = data[i] | uint64_t{data[i + 1]} << 8;
    // A delta's top bit makes a far jump, so that sparse blocks occur.
    value += (delta & 0x8000) != 0 ? (delta & 0x7FFF) << 16 : delta;
    values.push_back(value);
  }
  elias_fano::Encoder2 encoder(index, Options::VERSION3);
  CHECK(encoder.Append(values));
  const absl::Span<const char> bytes = encoder.Finalize();
  const absl::StatusOr<Decoder> decoder = Decoder::Make(bytes);
  CHECK(decoder.ok()) << decoder.status();
  CHECK_EQ(decoder->size(), values.size());
  CHECK(decoder->RawBytes().size() == bytes.size());
  for (uint32_t k = 0; k < values.size(); ++k) {
    CHECK_EQ(decoder->Get(Index(k)), values[k]) << "element " << k;
    const uint64_t first = std::lower_bound(values.begin(), values.end(), values[k]) -
                           values.begin();
    CHECK_EQ(decoder->LowerBound(values[k]), first) << "lower bound of element " << k;
    CHECK_EQ(decoder->LowerBound(values[k] + 1),
             static_cast<uint64_t>(std::upper_bound(values.begin(), values.end(), values[k]) -
                                   values.begin()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QueryDecodedString(absl::MakeConstSpan(reinterpret_cast<const char*>(data), size));
  EncodeDeltas(data, size);
  return 0;
}
