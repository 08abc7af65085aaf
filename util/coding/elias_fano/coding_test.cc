/*
 * Tests of the Elias-Fano encoders and decoders, centred on ExpectMatchesNaive. That function
 * checks every Get, Select, LowerBound and forward read of a decoded string against NaiveModel,
 * which rebuilds the high bit stream from the values and the decoded width. Strings come from
 * Encoder2 at version 3, or from the plain Encoder when a test must force a width or an index
 * choice. OldVersion rewrites a version-3 string as version 1 or 2, and PlacedBytes sets its
 * alignment. The remaining tests cut, corrupt or misplace strings and expect Decoder::Make to
 * refuse them with one logged error, or expect queries to stay in bounds.
 */
#include "util/coding/elias_fano/coding.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "absl/types/span.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/podvault/status_matchers.h"
#include "testing/scoped_log_collector.h"
#include "util/coding/varint.h"

namespace elias_fano {
namespace {

using ::podvault_testing::StatusIs;
using ::testing::HasSubstr;
using ::testing::Not;

// A refused string is logged once, as the status on one ERROR line without a stack trace.
void ExpectLoggedOnce(const testing_util::ScopedLogCollector& log, const absl::Status& status) {
  // ASSERT rather than EXPECT, so lines[0] below is only read when exactly one line was collected.
  const std::vector<testing_util::ScopedLogCollector::Line> lines = log.lines();
  ASSERT_EQ(lines.size(), 1u) << status;
  EXPECT_EQ(lines[0].severity, absl::LogSeverity::kError);
  EXPECT_THAT(lines[0].text, HasSubstr(std::string(status.message())));
  // Any newline in the logged text counts as a stack trace after the status.
  EXPECT_THAT(lines[0].text, Not(HasSubstr("\n"))) << "a stack trace follows the status";
}

// A view with no copy: it is valid only while `bytes` lives and is unchanged.
absl::Span<const char> SpanOf(const std::string& bytes) {
  return absl::MakeConstSpan(bytes.data(), bytes.size());
}

// A failed Append, meaning a decrease, is reported as a test failure, but the string is still
// finalized and returned.
std::string EncodeWith(Options::Index index, const std::vector<uint64_t>& values) {
  Encoder2 encoder(index, Options::VERSION3);
  EXPECT_TRUE(encoder.Append(values));
  // The span may refer to the encoder's own buffer, which dies with `encoder`, so it is copied
  // into the returned string.
  const absl::Span<const char> bytes = encoder.Finalize();
  return std::string(bytes.data(), bytes.size());
}

// Writes `values` with the plain encoder, optionally with a width of the caller's.
std::string EncodeRaw(const std::vector<uint64_t>& values, std::optional<uint32_t> width,
                      Options::Index index = Options::ALL) {
  // The options carry the count and the last value, with 0 as the maximum of an empty list. A
  // width override of 0 puts each whole value into the high part, since the high part is value >>
  // width.
  Options opts(values.size(), values.empty() ? 0 : values.back());
  if (width.has_value()) opts.override_width(*width);
  opts.indexes(index);
  // The buffer is sized for the longest possible string and then cut to the length Finalize
  // reports. If Finalize fails, the result is empty.
  std::string bytes(Encoder::MaxEncodingBytes(opts), '\0');
  Encoder encoder(opts, absl::MakeSpan(bytes));
  for (uint64_t v : values) encoder.Append(v);
  const absl::StatusOr<size_t> length = encoder.Finalize();
  EXPECT_TRUE(length.ok()) << length.status();
  bytes.resize(length.value_or(0));
  return bytes;
}

// What a string of `values` must answer, computed bit by bit from the definition.
class NaiveModel {
 public:
  // The one of value k sits at (value >> width) + k, and the terminator is one more bit at
  // num_ones + num_zeros. Example: {0, 5, 10} at width 1 has high parts 0, 2, 5, so ones at 0, 3,
  // 7, zeros at 1, 2, 4, 5, 6 and the terminator at 8.
  NaiveModel(const std::vector<uint64_t>& values, const Options& opts) : values_(values) {
    terminator_ = uint64_t{opts.num_ones()} + opts.num_zeros();
    std::vector<bool> high(terminator_ + 1, false);
    for (size_t k = 0; k < values.size(); ++k) high[(values[k] >> opts.width()) + k] = true;
    high[terminator_] = true;
    // The scan runs upward, so ones_[r] and zeros_[r] are the positions of rank r. The terminator
    // is left out here and appended after.
    for (uint64_t pos = 0; pos < terminator_; ++pos) (high[pos] ? ones_ : zeros_).push_back(pos);
    ones_.push_back(terminator_);  // the terminator is the one of rank num_ones
  }
  // at() makes a rank past the end throw instead of reading beyond the vector. One(size) is the
  // terminator.
  uint64_t One(uint64_t rank) const { return ones_.at(rank); }
  uint64_t Zero(uint64_t rank) const { return zeros_.at(rank); }
  size_t num_zeros() const { return zeros_.size(); }
  // The index of the first value not below x, or the number of values when every value is smaller.
  uint32_t LowerBound(uint64_t x) const {
    return std::lower_bound(values_.begin(), values_.end(), x) - values_.begin();
  }

 private:
  std::vector<uint64_t> values_;
  uint64_t terminator_;
  std::vector<uint64_t> ones_;
  std::vector<uint64_t> zeros_;
};

// Keys around every value and around every high part that is a multiple of 256.
std::vector<uint64_t> ProbeKeys(const std::vector<uint64_t>& values, const Options& opts) {
  // Edge keys: the largest value, one past it and the largest 64-bit key, which lies beyond every
  // value.
  std::vector<uint64_t> keys = {0, 1, opts.max_value(), opts.max_value() + 1, ~uint64_t{0}};
  // The step of 1 + n / 5000 keeps samples to about 5000 values. For 170900 values the step is 35.
  for (size_t k = 0; k < values.size(); k += 1 + values.size() / 5000) {
    keys.push_back(values[k]);
    keys.push_back(values[k] + 1);
    // Skipped at 0, where subtracting one would wrap to the largest key.
    if (values[k] > 0) keys.push_back(values[k] - 1);
  }
  // h counts zeros before a one, that is, a high part. Keys are placed at every 256th high part,
  // up to past the largest, along with their neighbours.
  for (uint64_t h = 0; h <= opts.num_zeros() + 256; h += 256) {
    const uint64_t key = h << opts.width();
    keys.push_back(key);
    keys.push_back(key + 1);
    if (key > 0) keys.push_back(key - 1);
  }
  return keys;
}

// Checks every query of a decoder of `bytes` against the naive model of `values`.
void ExpectMatchesNaive(absl::Span<const char> bytes, const std::vector<uint64_t>& values) {
  // The model is built from the decoder's options, so it uses whatever width the encoder chose.
  const absl::StatusOr<Decoder> decoder = Decoder::Make(bytes);
  ASSERT_TRUE(decoder.ok()) << decoder.status();
  const Options& opts = decoder->options();
  SCOPED_TRACE(opts.DebugString());
  ASSERT_EQ(decoder->size(), values.size());
  const NaiveModel naive(values, opts);
  for (uint32_t k = 0; k < values.size(); ++k) {
    ASSERT_EQ(decoder->Get(Index(k)), values[k]) << "Get(" << k << ")";
    // With true as the last argument, the pair also holds the position of the following one. For
    // the last value that is the terminator, which is why NaiveModel appends it.
    const auto found = decoder->Select(1, Index(k), true);
    ASSERT_EQ(found.first.value(), naive.One(k)) << "select one " << k;
    ASSERT_EQ(found.second.value(), naive.One(k + 1)) << "next one after " << k;
  }
  for (uint32_t r = 0; r < naive.num_zeros(); ++r) {
    // The following zero is asked for only when one exists, because zero ranks have no terminator.
    const auto found = decoder->Select(0, Index(r), r + 1 < naive.num_zeros());
    ASSERT_EQ(found.first.value(), naive.Zero(r)) << "select zero " << r;
    if (r + 1 < naive.num_zeros()) {
      ASSERT_EQ(found.second.value(), naive.Zero(r + 1)) << "next zero after " << r;
    }
  }
  for (uint64_t key : ProbeKeys(values, opts)) {
    ASSERT_EQ(decoder->LowerBound(key), naive.LowerBound(key)) << "LowerBound(" << key << ")";
  }
  // The forward reader must give the same values in order and be done after exactly size() steps.
  // Both readers must also agree on the encoded length.
  absl::StatusOr<ForwardDecoder> reader = ForwardDecoder::Make(bytes);
  ASSERT_TRUE(reader.ok()) << reader.status();
  for (uint32_t k = 0; k < values.size(); ++k, reader->Next()) {
    ASSERT_FALSE(reader->done());
    ASSERT_EQ(reader->value(), values[k]) << "forward value " << k;
  }
  EXPECT_TRUE(reader->done());
  EXPECT_EQ(reader->RawBytes().size(), decoder->RawBytes().size());
}

// Rewrites a version-3 string in an older version: version 2 keeps the layout and stores
// absolute sparse positions; version 1 moves the indexes to the front, 4-byte aligned.
std::string OldVersion(const std::string& v3, int version) {
  // Versions 3 and 2 share one layout (MakeL2), so `from` describes the input string. Version 1
  // gets its own layout (MakeL1) with the same number of sparse slots.
  size_t meta_bytes = 0;
  const Options opts = Options::Decode(SpanOf(v3), &meta_bytes).value();
  const Info info = GetInfo(SpanOf(v3)).value();
  const internal::Layout from = internal::MakeL2(opts, meta_bytes);
  const internal::Layout to =
      version == 1 ? internal::MakeL1(opts, meta_bytes) : internal::MakeL2(opts, meta_bytes);
  // sparse_bytes counts 4-byte slots, so dividing by 4 gives the slot count.
  const uint64_t sparse_size = info.sparse_bytes / 4;
  std::string out(to.Length(sparse_size), '\0');
  // The metadata is copied unchanged except for its first byte, which holds the version.
  std::memcpy(&out[0], v3.data(), meta_bytes);
  out[0] = static_cast<char>(version);
  const auto move = [&](uint64_t from_offset, uint64_t to_offset, uint64_t n) {
    if (n > 0) std::memcpy(&out[to_offset], v3.data() + from_offset, n);
  };
  // The high and low streams are contiguous from `high` to `low_end` and move as one piece.
  // Everything from dense_ones up to sparse also moves as one piece.
  move(from.high, to.high, from.low_end - from.high);
  move(from.dense_ones, to.dense_ones, from.sparse - from.dense_ones);
  move(from.sparse, to.sparse, 4 * sparse_size);
  // Sparse entries of version 3 hold position - rank.
  for (const bool ones : {true, false}) {
    // A string without this index has no entries to rewrite.
    if ((opts.indexes() & (ones ? Options::ONES : Options::ZEROS)) == 0) continue;
    // One 20-byte entry per block of 256 ranks, rounded up. For example, 300 ones give 2 entries.
    const uint64_t count = ((ones ? opts.num_ones() : opts.num_zeros()) + 255) / 256;
    for (uint64_t j = 0; j < count; ++j) {
      const char* entry = out.data() + (ones ? to.dense_ones : to.dense_zeros) + 20 * j;
      uint16_t first_offset;
      std::memcpy(&first_offset, entry + 4, 2);
      // A first_offset of zero marks a dense block, which has no sparse slots to convert.
      if (first_offset == 0) continue;
      uint32_t base;
      // The entry's first four bytes give the block's first slot in the sparse array, counted in
      // 4-byte slots.
      std::memcpy(&base, entry, 4);
      for (uint32_t i = 0; i < 256; ++i) {
        char* stored = &out[to.sparse + 4 * (base + i)];
        uint32_t v;
        std::memcpy(&v, stored, 4);
        // Adding the rank 256 * j + i turns version 3's position - rank into the absolute position
        // of versions 1 and 2. The sum is taken in 32-bit unsigned arithmetic.
        v += static_cast<uint32_t>(256 * j + i);
        std::memcpy(stored, &v, 4);
      }
    }
  }
  return out;
}

// A copy of `bytes` at an 8-byte aligned address, or one byte past it.
class PlacedBytes {
 public:
  // A vector of uint64_t starts 8-byte aligned. size / 8 + 2 words leave room for the copy after
  // an offset of up to 8 bytes; for example, 15 bytes get 3 words (24 bytes), and offset 1 plus 15
  // bytes fits.
  PlacedBytes(const std::string& bytes, size_t offset) : storage_(bytes.size() / 8 + 2) {
    data_ = reinterpret_cast<char*>(storage_.data()) + offset;
    std::memcpy(data_, bytes.data(), bytes.size());
    size_ = bytes.size();
  }
  absl::Span<const char> span() const { return absl::MakeConstSpan(data_, size_); }

 private:
  std::vector<uint64_t> storage_;
  char* data_;
  size_t size_;
};

std::vector<uint64_t> RandomSortedValues(std::mt19937_64& rng, size_t n, uint64_t max_gap,
                                         double repeat_share) {
  std::vector<uint64_t> values;
  // The first value is drawn from [0, max_gap]. Each later one either repeats the previous value,
  // with probability repeat_share, or adds a gap from the same range, so the list never decreases.
  // A max_gap of 0 always adds 0.
  uint64_t v = rng() % (max_gap + 1);
  std::bernoulli_distribution repeat(repeat_share);
  for (size_t k = 0; k < n; ++k) {
    if (k > 0 && !repeat(rng)) v += rng() % (max_gap + 1);
    values.push_back(v);
  }
  return values;
}

// 100000 dense values, then 300 values 10^6 apart: their high parts lie far apart, so the ones
// index gets sparse blocks. Then 70000 repeats of one value: the zeros around them span more
// than 65535 bits, so the zeros index gets a sparse block too.
std::vector<uint64_t> ValuesWithSparseBlocks() {
  std::vector<uint64_t> values;
  for (uint64_t v = 0; v < 100000; ++v) values.push_back(v);
  for (int k = 0; k < 300; ++k) values.push_back(values.back() + 1000000);
  values.insert(values.end(), 70000, values.back() + 5);
  for (int k = 0; k < 600; ++k) values.push_back(values.back() + 3);
  return values;
}

TEST(EliasFanoTest, EmptySequence) {
  // The expected 13 bytes are the full encoding of no values, so any change to the format of an
  // empty string shows up here. With no values, LowerBound is 0 for every key.
  const std::string bytes = EncodeWith(Options::ALL, {});
  EXPECT_EQ(bytes, std::string("\x03\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00", 13));
  const absl::StatusOr<Decoder> decoder = Decoder::Make(SpanOf(bytes));
  ASSERT_TRUE(decoder.ok()) << decoder.status();
  EXPECT_EQ(decoder->size(), 0u);
  EXPECT_EQ(decoder->LowerBound(0), 0u);
  EXPECT_EQ(decoder->LowerBound(5), 0u);
  EXPECT_EQ(decoder->RawBytes().size(), 13u);
  const absl::StatusOr<ForwardDecoder> reader = ForwardDecoder::Make(SpanOf(bytes));
  ASSERT_TRUE(reader.ok()) << reader.status();
  EXPECT_TRUE(reader->done());
}

TEST(EliasFanoTest, ThreeValues) {
  const std::string bytes = EncodeWith(Options::ALL, {0, 5, 10});
  // The byte string pins the exact format for three values. The next checks show that LowerBound
  // returns 3 (the size) for a key above every value.
  EXPECT_EQ(bytes, std::string("\x03\x00\x03\x0A\x01\x89\x01\x02\x00\x00\x00\x00\x00\x00\x00", 15));
  ExpectMatchesNaive(SpanOf(bytes), {0, 5, 10});
  const Decoder decoder = Decoder::Make(SpanOf(bytes)).value();
  EXPECT_EQ(decoder.LowerBound(6), 2u);
  EXPECT_EQ(decoder.LowerBound(11), 3u);
  // At width 1 the high parts are 0, 2 and 5. Each pair is the half-open range of indexes whose
  // high part equals the argument, empty at the insertion point where none does: 3 gives (2, 2)
  // and 6 gives (3, 3).
  EXPECT_EQ(decoder.HighUpperBoundRange(2), std::make_pair(1u, 2u));
  EXPECT_EQ(decoder.HighUpperBoundRange(3), std::make_pair(2u, 2u));
  EXPECT_EQ(decoder.HighUpperBoundRange(5), std::make_pair(2u, 3u));
  EXPECT_EQ(decoder.HighUpperBoundRange(6), std::make_pair(3u, 3u));
}

TEST(EliasFanoTest, IndexesOnlyAboveSixtyFourBits) {
  std::vector<uint64_t> values;
  for (uint64_t v = 0; v <= 30; ++v) values.push_back(v);
  // 32 values up to 32 make exactly 64 bits. The encoder then drops the requested indexes and
  // writes no dense entries.
  values.push_back(32);  // 32 ones and 32 zeros
  Info info = GetInfo(SpanOf(EncodeWith(Options::ALL, values))).value();
  EXPECT_EQ(info.opts.num_ones() + info.opts.num_zeros(), 64u);
  EXPECT_EQ(info.opts.indexes(), Options::NONE);
  EXPECT_EQ(info.dense_bytes, 0u);

  values.back() = 31;
  values.push_back(32);  // 33 ones and 32 zeros
  // With 65 bits both indexes are kept: one 20-byte dense entry each, so 40 bytes, or 20 bytes
  // with the ones index alone.
  info = GetInfo(SpanOf(EncodeWith(Options::ALL, values))).value();
  EXPECT_EQ(info.opts.indexes(), Options::ALL);
  EXPECT_EQ(info.dense_bytes, 40u);
  info = GetInfo(SpanOf(EncodeWith(Options::ONES, values))).value();
  EXPECT_EQ(info.dense_bytes, 20u);
  ExpectMatchesNaive(SpanOf(EncodeWith(Options::ALL, values)), values);
}

// A block of 256 target bits is dense while its last bit lies at most 65535 positions after its
// first.
TEST(EliasFanoTest, DenseAndSparseBlocksOfOnes) {
  for (const uint64_t span : {65535u, 65536u}) {
    // Ones of ranks 0 to 254 at positions 0 to 254, rank 255 at `span`.
    std::vector<uint64_t> values(255, 0);
    // At width 0, the 255 zeros put ones at positions 0 to 254, and span - 255 at index 255 puts
    // rank 255 at position span. At 65536 the block becomes sparse: 256 slots of 4 bytes, 1024
    // bytes.
    values.push_back(span - 255);
    const std::string bytes = EncodeRaw(values, 0);
    const Info info = GetInfo(SpanOf(bytes)).value();
    EXPECT_EQ(info.sparse_bytes, span > 65535 ? 1024u : 0u) << "span " << span;
    ExpectMatchesNaive(SpanOf(bytes), values);
  }
}

TEST(EliasFanoTest, DenseAndSparseBlocksOfZeros) {
  for (const uint64_t span : {65535u, 65536u}) {
    // Zeros of ranks 0 to 254 at positions 0 to 254, then span - 255 ones, then zero 255.
    std::vector<uint64_t> values(span - 255, 255);
    // The encoder must choose width 0 here, as checked below. The final 256 then lands at position
    // span + 1, leaving zero 255 at position span, so zero ranks 0 to 255 span exactly `span`
    // positions.
    values.push_back(256);
    const std::string bytes = EncodeRaw(values, std::nullopt);
    const Info info = GetInfo(SpanOf(bytes)).value();
    EXPECT_EQ(info.opts.width(), 0);
    EXPECT_EQ(info.sparse_bytes, span > 65535 ? 1024u : 0u) << "span " << span;
    ExpectMatchesNaive(SpanOf(bytes), values);
  }
}

TEST(EliasFanoTest, MatchesNaiveScanOnRandomSequences) {
  std::mt19937_64 rng(20261214);
  struct Shape {
    size_t n;
    uint64_t max_gap;
    double repeat_share;
  };
  // The shapes cover single values, many repeats, small gaps and gaps up to 2^40, which widen the
  // low parts. Each shape is encoded with all four index choices.
  for (const Shape& shape : std::vector<Shape>{{1, 0, 0},
                                               {1, 1000, 0},
                                               {40, 3, 0.5},
                                               {300, 1, 0.2},
                                               {1000, 1000, 0.1},
                                               {5000, 70, 0.3},
                                               {20000, 1 << 20, 0.0},
                                               {3000, uint64_t{1} << 40, 0.2}}) {
    const std::vector<uint64_t> values =
        RandomSortedValues(rng, shape.n, shape.max_gap, shape.repeat_share);
    for (const Options::Index index :
         {Options::NONE, Options::ONES, Options::ZEROS, Options::ALL}) {
      SCOPED_TRACE(testing::Message() << "n " << shape.n << " gap " << shape.max_gap << " index "
                                      << static_cast<int>(index));
      ExpectMatchesNaive(SpanOf(EncodeWith(index, values)), values);
    }
  }
}

TEST(EliasFanoTest, SparseBlocksInBothIndexes) {
  const std::vector<uint64_t> values = ValuesWithSparseBlocks();
  for (const Options::Index index : {Options::ONES, Options::ZEROS, Options::ALL}) {
    const std::string bytes = EncodeWith(index, values);
    const Info info = GetInfo(SpanOf(bytes)).value();
    // Each index choice must produce sparse slots. The ones index gets them from the values 10^6
    // apart, and the zeros index from the zeros around the 70000 repeats.
    EXPECT_GT(info.sparse_bytes, 0u) << info.DebugString();
    // Without the index over ones every `Get` scans from the start: the naive check of so many
    // values is left to the strings that have it.
    if (index != Options::ZEROS) ExpectMatchesNaive(SpanOf(bytes), values);
  }
}

TEST(EliasFanoTest, ReadsOlderVersions) {
  const std::vector<uint64_t> values = ValuesWithSparseBlocks();
  const std::string v3 = EncodeWith(Options::ALL, values);
  for (const int version : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "version " << version);
    // Offset 0 gives the 8-byte alignment that version 1 requires.
    const PlacedBytes old(OldVersion(v3, version), 0);
    ExpectMatchesNaive(old.span(), values);
    EXPECT_EQ(Decoder::Make(old.span())->options().version(), version);
    // Three values make too few bits for indexes, so this string tests the conversion when there
    // are no index entries.
    const std::vector<uint64_t> few = {0, 5, 10};
    ExpectMatchesNaive(PlacedBytes(OldVersion(EncodeWith(Options::ALL, few), version), 0).span(),
                       few);
  }
}

TEST(EliasFanoTest, VersionOneNeedsAlignment) {
  const std::string v1 = OldVersion(EncodeWith(Options::ALL, {0, 5, 10}), 1);
  EXPECT_TRUE(Decoder::Make(PlacedBytes(v1, 0).span()).ok());
  // The same version-1 bytes one byte past alignment must be refused by both decoders. The
  // version-3 string at that offset must still be accepted.
  const PlacedBytes misaligned(v1, 1);
  EXPECT_THAT(Decoder::Make(misaligned.span()).status(),
              StatusIs(absl::StatusCode::kInvalidArgument, "span is not properly aligned"));
  EXPECT_THAT(ForwardDecoder::Make(misaligned.span()).status(),
              StatusIs(absl::StatusCode::kInvalidArgument, "span is not properly aligned"));
  // Version 3 needs no alignment.
  const PlacedBytes v3(EncodeWith(Options::ALL, {0, 5, 10}), 1);
  EXPECT_TRUE(Decoder::Make(v3.span()).ok());
}

TEST(EliasFanoTest, RawBytesIgnoresTrailingBytes) {
  const std::vector<uint64_t> values = ValuesWithSparseBlocks();
  const std::string bytes = EncodeWith(Options::ALL, values);
  // Only the encoded prefix counts: RawBytes and EncodedSize both stop at the end of `bytes`.
  const std::string longer = bytes + "trailing";
  const Decoder decoder = Decoder::Make(SpanOf(longer)).value();
  EXPECT_EQ(std::string(decoder.RawBytes().data(), decoder.RawBytes().size()), bytes);
  EXPECT_EQ(EncodedSize(SpanOf(longer)), bytes.size());
}

TEST(EliasFanoTest, InfoOfThreeValues) {
  const std::string bytes = EncodeWith(Options::ALL, {0, 5, 10});
  const Info info = GetInfo(SpanOf(bytes)).value();
  // Each percentage is a share of the 15-byte total, for example meta 5 / 15 = 33.3%.
  EXPECT_EQ(info.DebugString(),
            "V=3 N=3 M=10 #ones=3 #zeros=5 width=1 indexes=0 [bytes:15 (meta:5(33.3%) "
            "dense:0(0.0%) sparse:0(0.0%) high:2(13.3%) low:1(6.7%) max:15(100.0%))]");
}

TEST(EliasFanoTest, RefusesTruncatedStrings) {
  // Width 0 is forced, so the third value's one lands at 65281 + 2. Every shorter prefix must be
  // refused, and EncodedSize must return 0 for it.
  const std::string bytes = EncodeRaw(std::vector<uint64_t>{0, 0, 65281}, 0);
  for (size_t n = 0; n < bytes.size(); ++n) {
    const std::vector<char> cut(bytes.begin(), bytes.begin() + n);  // exactly n bytes on the heap
    EXPECT_FALSE(Decoder::Make(absl::MakeConstSpan(cut)).ok()) << "cut to " << n;
    EXPECT_EQ(EncodedSize(absl::MakeConstSpan(cut)), 0u);
  }
  const std::vector<uint64_t> values = ValuesWithSparseBlocks();
  const std::string big = EncodeWith(Options::ALL, values);
  // Cuts in the last 1024 bytes, every 97 bytes, must fail with kInternal and log the status
  // exactly once.
  for (size_t n = big.size() - 4 * 256; n < big.size(); n += 97) {
    const std::vector<char> cut(big.begin(), big.begin() + n);
    const testing_util::ScopedLogCollector log;
    const absl::Status status = Decoder::Make(absl::MakeConstSpan(cut)).status();
    EXPECT_THAT(status, StatusIs(absl::StatusCode::kInternal, HasSubstr("in a span of")))
        << "cut to " << n;
    ExpectLoggedOnce(log, status);
  }
}

// The number of the first entry of an index that is sparse (or dense), or -1.
int FirstEntry(const std::string& bytes, uint64_t entries, uint64_t count, bool sparse) {
  for (uint64_t j = 0; j < count; ++j) {
    uint16_t first_offset;
    std::memcpy(&first_offset, &bytes[entries + 20 * j + 4], 2);
    if ((first_offset != 0) == sparse) return static_cast<int>(j);
  }
  return -1;
}

TEST(EliasFanoTest, RefusesIndexEntriesOutsideTheHighStream) {
  const std::vector<uint64_t> values = ValuesWithSparseBlocks();
  const std::string bytes = EncodeWith(Options::ALL, values);
  size_t meta_bytes = 0;
  const Options opts = Options::Decode(SpanOf(bytes), &meta_bytes).value();
  const internal::Layout layout = internal::MakeL2(opts, meta_bytes);
  const uint64_t sparse_size = GetInfo(SpanOf(bytes))->sparse_bytes / 4;
  const uint64_t ones_entries = (opts.num_ones() + 255) / 256;
  const uint64_t zeros_entries = (opts.num_zeros() + 255) / 256;
  // ValuesWithSparseBlocks is expected to give each index a dense entry and the ones index a
  // sparse entry. The ASSERTs stop the test if it does not.
  const int dense_one = FirstEntry(bytes, layout.dense_ones, ones_entries, false);
  const int dense_zero = FirstEntry(bytes, layout.dense_zeros, zeros_entries, false);
  const int sparse_one = FirstEntry(bytes, layout.dense_ones, ones_entries, true);
  ASSERT_GE(dense_one, 0);
  ASSERT_GE(dense_zero, 0);
  ASSERT_GE(sparse_one, 0);
  struct Case {
    uint64_t offset;
    uint32_t value;
    std::string want;
  };
  // Each case overwrites one 4-byte field: the first word of a dense entry of ones or of zeros,
  // the last sparse slot, or the slot base of a sparse entry set to sparse_size, the first slot
  // past the region.
  for (const Case& c : std::vector<Case>{
           {layout.dense_ones + 20 * dense_one, 0xFFFFFF00u,
            absl::StrCat("dense entry ", dense_one, " points outside the high-bit stream")},
           {layout.dense_zeros + 20 * dense_zero, 0xFFFFFF00u,
            absl::StrCat("dense entry ", dense_zero, " points outside the high-bit stream")},
           {layout.sparse + 4 * (sparse_size - 1), 0xFFFFFF00u,
            "points outside the high-bit stream"},
           // A sparse block beyond the sparse region that the last blocks announce.
           {layout.dense_ones + 20 * sparse_one, static_cast<uint32_t>(sparse_size),
            absl::StrCat("sparse entry ", sparse_one, " points outside the sparse region")},
       }) {
    // A fresh copy for each case, so only one field is ever corrupt.
    std::string corrupt = bytes;
    std::memcpy(&corrupt[c.offset], &c.value, 4);
    const testing_util::ScopedLogCollector log;
    const absl::Status status = Decoder::Make(SpanOf(corrupt)).status();
    EXPECT_THAT(status, StatusIs(absl::StatusCode::kInternal, HasSubstr(c.want)));
    ExpectLoggedOnce(log, status);
  }
}

// A high stream that lacks its bits gives wrong answers, but every query stays inside the string
// (the exact-size heap copy lets AddressSanitizer see a stray read).
TEST(EliasFanoTest, CorruptHighStreamStaysInside) {
  // The contents of the high stream, from `high` to `low`, are replaced by all zeros or all ones.
  // Answers are then only checked to lie within the terminator or the size.
  for (const Options::Index index : {Options::NONE, Options::ALL}) {
    const std::vector<uint64_t> values = ValuesWithSparseBlocks();
    std::string bytes = EncodeWith(index, values);
    size_t meta_bytes = 0;
    const Options opts = Options::Decode(SpanOf(bytes), &meta_bytes).value();
    const internal::Layout layout = internal::MakeL2(opts, meta_bytes);
    for (const char fill : {'\0', '\xFF'}) {
      std::fill(bytes.begin() + layout.high, bytes.begin() + layout.low, fill);
      const std::vector<char> heap(bytes.begin(), bytes.end());
      const Decoder decoder = Decoder::Make(absl::MakeConstSpan(heap)).value();
      const uint64_t terminator = uint64_t{opts.num_ones()} + opts.num_zeros();
      for (uint32_t k = 0; k < opts.size(); k += 101) {
        // The result is discarded, since no value can be expected. The call only has to stay
        // inside the string.
        decoder.Get(Index(k));
        EXPECT_LE(decoder.Select(1, Index(k), true).first.value(), terminator);
      }
      for (uint32_t r = 0; r < opts.num_zeros(); r += 101) {
        EXPECT_LE(decoder.Select(0, Index(r), true).first.value(), terminator);
      }
      const std::vector<uint64_t> keys = ProbeKeys(values, opts);
      for (size_t i = 0; i < keys.size(); i += 7) {
        EXPECT_LE(decoder.LowerBound(keys[i]), opts.size());
      }
      absl::StatusOr<ForwardDecoder> reader = ForwardDecoder::Make(absl::MakeConstSpan(heap));
      ASSERT_TRUE(reader.ok());
      // The forward reader must finish within the corrupt string.
      for (; !reader->done(); reader->Next()) reader->value();
    }
  }
}

TEST(EncoderTest, FinalizeOnce) {
  const Options opts(3, 10);
  std::string bytes(Encoder::MaxEncodingBytes(opts), '\0');
  // For 3 values up to 10, the shortest string is the one Finalize writes.
  EXPECT_EQ(Encoder::MinEncodingBytes(opts), 15u);
  Encoder encoder(opts, absl::MakeSpan(bytes));
  for (uint64_t v : {0, 5, 10}) encoder.Append(v);
  // A second Finalize must fail rather than write again.
  EXPECT_EQ(encoder.Finalize().value_or(0), 15u);
  EXPECT_THAT(encoder.Finalize().status(),
              StatusIs(absl::StatusCode::kInternal, HasSubstr("Finalize() called more than once")));
}

TEST(EncoderTest, FinalizeRefusesValuesThatDisagree) {
  const Options opts(3, 10);
  std::string bytes(Encoder::MaxEncodingBytes(opts), '\0');
  // Finalize compares the values appended against the options: too few values, or a last value
  // below the stated maximum, must fail with kInternal.
  Encoder too_few(opts, absl::MakeSpan(bytes));
  too_few.Append(0);
  too_few.Append(10);
  EXPECT_THAT(too_few.Finalize().status(),
              StatusIs(absl::StatusCode::kInternal, HasSubstr("size_ == opts_.size()")));
  Encoder wrong_last(opts, absl::MakeSpan(bytes));
  for (uint64_t v : {0, 5, 9}) wrong_last.Append(v);
  EXPECT_THAT(wrong_last.Finalize().status(),
              StatusIs(absl::StatusCode::kInternal, HasSubstr("last_value_ == opts_.max_value()")));
}

TEST(EncoderTest, BitsAndLowBits) {
  const Options opts(3, 10);
  std::string bytes(Encoder::MaxEncodingBytes(opts), '\0');
  Encoder encoder(opts, absl::MakeSpan(bytes));
  for (uint64_t v : {0, 5, 10}) encoder.Append(v);
  // Width 1 puts the ones of {0, 5, 10} at 0, 3 and 7, so position 3 is set and position 4 is not.
  EXPECT_TRUE(encoder.GetBit(BitPos(3)));
  EXPECT_FALSE(encoder.GetBit(BitPos(4)));
  encoder.UnsetBit(BitPos(3));
  encoder.SetBit(BitPos(2));  // value 1 becomes high part 1
  encoder.Encode56(1, 0);
  ASSERT_TRUE(encoder.Finalize().ok());
  // The one of index 1 now sits at position 2, so its high part is 2 - 1 = 1. After Encode56(1,
  // 0), Get(1) gives (1 << 1) + 0 = 2.
  EXPECT_EQ(Decoder::Make(SpanOf(bytes))->Get(Index(1)), 2u);
}

TEST(EncoderDeathTest, SpanMustHoldTheLongestString) {
  const Options opts(3, 10);
  // One byte short of MaxEncodingBytes makes the Encoder constructor abort.
  std::string bytes(Encoder::MaxEncodingBytes(opts) - 1, '\0');
  EXPECT_DEATH(Encoder(opts, absl::MakeSpan(bytes)),
               "span must be at least MaxEncodingLength\\(opts\\) long");
}

TEST(Encoder2Test, AppendStopsAtADecrease) {
  Encoder2 encoder(Options::ALL, Options::VERSION3);
  // Appending nothing succeeds.
  EXPECT_TRUE(encoder.Append({}));
  const std::vector<uint64_t> values = {3, 7, 5};
  // 5 < 7 stops the append: 3 and 7 are kept, as the DebugString shows.
  EXPECT_FALSE(encoder.Append(values));
  EXPECT_EQ(encoder.DebugString(), "V=3 N=2 M=7 #ones=2 #zeros=3 width=1 indexes=0");
  const std::vector<uint64_t> more = {7, 9};
  // Equal values are allowed, so 7 may follow 7.
  EXPECT_TRUE(encoder.Append(more));
  ExpectMatchesNaive(encoder.Finalize(), {3, 7, 7, 9});
  // After Reset the encoder writes the 13-byte string of no values, as in EmptySequence.
  encoder.Reset();
  EXPECT_EQ(encoder.Finalize().size(), 13u);
}

TEST(Encoder2Test, MaxEncodingBytes) {
  const Options opts(1000, 100'000'000);
  EXPECT_EQ(Encoder2::MaxEncodingBytes(1000, 100'000'000, Options::ALL, Options::VERSION3),
            Encoder::MaxEncodingBytes(opts));
  // Without indexes the bound is smaller, since no index entries need room.
  EXPECT_LT(Encoder2::MaxEncodingBytes(1000, 100'000'000, Options::NONE, Options::VERSION3),
            Encoder::MaxEncodingBytes(opts));
}

TEST(Encoder2DeathTest, OnlyVersionThree) {
  // Encoder2 aborts for any version but 3.
  EXPECT_DEATH(Encoder2(Options::ALL, Options::VERSION2), "version == Options::VERSION3");
}

TEST(NthbitTest, MatchesABitScan) {
  std::mt19937_64 rng(7);
  for (int trial = 0; trial < 2000; ++trial) {
    // Some words are thinned with a second random word, and some are masked to one byte, giving
    // sparse and clustered bit patterns. Nthbit(word, rank) must return the bit index of the
    // rank-th set bit, counted from the low end.
    uint64_t word = rng();
    if (trial % 3 == 0) word &= rng();
    if (trial % 5 == 0) word &= uint64_t{0xFF} << (8 * (trial % 8));
    int rank = 0;
    for (int bit = 0; bit < 64; ++bit) {
      if (((word >> bit) & 1) == 0) continue;
      ASSERT_EQ(Nthbit(word, rank), bit) << std::hex << word << " rank " << std::dec << rank;
      ++rank;
    }
  }
}

}  // namespace
}  // namespace elias_fano
