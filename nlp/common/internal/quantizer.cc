/*
 * Implements four quantizers on a shared base whose init checks max and nbits and records them.
 * The equal-size-bin kinds either fill a table of 2^nbits evenly spaced values or keep a single
 * step and round. Both of them AND each decoded code with the quantizer_decode_mask flag, which is
 * read on every Decode, while LogCountQuantizer refuses at init any mask that clears one of its
 * code bits. TableQuantizer has no values of its own: CheckOrSetCodebookSize fixes the code count,
 * and InitEncodingTable and InitDecodingTable must both match it before Encode and Decode are
 * usable.
 */
#include "nlp/common/internal/quantizer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "absl/flags/flag.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "util/math/mathutil.h"

ABSL_FLAG(int32_t, quantizer_decode_mask, -1,
          "Bits of a quantised code kept when the equal-size-bin quantizers decode it");

namespace {

// The default of -1 converts to all ones, so every bit is kept.
uint32_t DecodeMask() { return static_cast<uint32_t>(absl::GetFlag(FLAGS_quantizer_decode_mask)); }

}  // namespace

void Quantizer::init(float max, int nbits) {
  // NaN also fails this comparison, so a NaN max is fatal.
  CHECK(max >= 0.0) << "max >= 0.0";
  CHECK(nbits > 0) << "nbits > 0";
  CHECK(nbits <= 32) << "nbits <= 32";
  max_ = max;
  nbits_ = nbits;
}

void UpTo8BitEqualSizeBinQuantizer::init(float max, int nbits) {
  CHECK(nbits <= 8) << "nbits <= 8";
  Quantizer::init(max, nbits);
  num_ = 1 << nbits;
  table_ = std::make_unique<float[]>(num_);
  const float step = max / static_cast<float>(num_ - 1);
  // Example: max 3 and nbits 2 give num_ 4, step 1 and the table 0, 1, 2, 3.
  for (int i = 0; i < num_; ++i) table_[i] = step * static_cast<float>(i);
}

uint32_t UpTo8BitEqualSizeBinQuantizer::Encode(float x) const {
  if (std::isnan(x)) return 0;
  if (x >= table_[num_ - 1]) return num_ - 1;
  // nbits >= 1 makes num_ >= 2, so table_[1] exists, and x is below the last entry, so the scan
  // stops inside the table. With the table 0, 1, 2, 3 and x = 1.5, the scan stops at i = 2, and
  // the equal distances of 0.5 give the lower code 1.
  int i = 1;
  while (table_[i] < x) ++i;
  return (x - table_[i - 1]) > (table_[i] - x) ? i : i - 1;
}

float UpTo8BitEqualSizeBinQuantizer::Decode(uint32_t code) const {
  CHECK(static_cast<uint32_t>(num_) > code) << "num_ > i";
  // The range check sees the raw code; the mask applies only to the table index.
  return table_[code & DecodeMask()];
}

void EqualSizeBinQuantizer::init(float max, int nbits) {
  Quantizer::init(max, nbits);
  // Shifting a 32-bit value by 32 is undefined, so 32 bits take all ones directly; 8 bits give
  // 255.
  max_encoded_ = nbits == 32 ? ~uint32_t{0} : (uint32_t{1} << nbits) - 1;
  step_ = max / static_cast<float>(max_encoded_);
}

uint32_t EqualSizeBinQuantizer::Encode(float x) const {
  if (std::isnan(x) || x <= 0) return 0;
  if (x >= max_) return max_encoded_;
  const float q = x / step_;
  // Rounds half up in double precision: with step 1, 0.5 gives 1 and 254.49 gives 254.
  const double rounded = std::floor(static_cast<double>(q) + 0.5);
  // Single-precision rounding near 2^32 may step past the largest code.
  if (rounded >= static_cast<double>(max_encoded_)) return max_encoded_;
  return static_cast<uint32_t>(rounded);
}

float EqualSizeBinQuantizer::Decode(uint32_t code) const {
  CHECK(max_encoded_ >= code) << "max_encoded_ >= i";
  // With mask 0xFE and step 1, code 3 decodes as code 2, which gives 2.0.
  return step_ * static_cast<float>(code & DecodeMask());
}

TableQuantizer::TableQuantizer(float max, int nbits) {
  Quantizer::init(max, nbits);
  // 16 bits give exactly 65536 codes and pass, while 17 bits are fatal. The base init has already
  // limited nbits to 32, so the 64-bit shift is defined.
  CHECK(uint64_t{1} << nbits <= kMaxNumCodes) << "uint64_t{1} << nbits <= kMaxNumCodes";
}

bool TableQuantizer::CheckOrSetCodebookSize(int num_codes) {
  int bits = 0;
  while (bits < 31 && (int64_t{1} << bits) < num_codes) ++bits;
  if (nbits_ != 0) {
    // When nbits is already set, the count must fit in it and match any count recorded earlier:
    // after 5 codes, 6 fails because num_ is 5.
    if (nbits_ >= bits && num_codes >= 1 &&
        (num_ == 0 || num_ == static_cast<uint32_t>(num_codes))) {
      num_ = num_codes;
      return true;
    }
    LOG(ERROR) << "Wrong number of codes: " << num_codes;
    return false;
  }
  // A first call with 1 code records 0 bits, so nbits_ stays 0 and the next call takes this branch
  // again.
  if (num_codes >= 1 && static_cast<uint64_t>(num_codes) <= kMaxNumCodes) {
    nbits_ = bits;
    num_ = num_codes;
    return true;
  }
  LOG(INFO) << "Invalid codebook size: " << num_codes;
  return false;
}

void TableQuantizer::InitDecodingTable(const float* values, int num_codes) {
  CHECK(!table_) << "!table_";
  // Both tables pass through the same size check, so their sizes agree. values must hold num_
  // entries.
  CHECK(CheckOrSetCodebookSize(num_codes)) << "CheckOrSetCodebookSize(num_codes)";
  table_ = std::make_unique<float[]>(num_);
  for (uint32_t i = 0; i < num_; ++i) {
    table_[i] = values[i];
    if (i > 0) CHECK(table_[i] > table_[i - 1]) << "table_[i] > table_[i-1]";
  }
}

void TableQuantizer::InitEncodingTable(const float* values, int num_codes) {
  CHECK(!encoding_table_) << "!encoding_table_";
  CHECK(CheckOrSetCodebookSize(num_codes)) << "CheckOrSetCodebookSize(num_codes)";
  encoding_table_ = std::make_unique<float[]>(num_);
  for (uint32_t i = 0; i < num_; ++i) {
    encoding_table_[i] = values[i];
    if (i > 0) {
      CHECK(encoding_table_[i] > encoding_table_[i - 1])
          << "encoding_table_[i] > encoding_table_[i-1]";
    }
  }
}

uint32_t TableQuantizer::Encode(float x) const {
  CHECK(encoding_table_) << "encoding_table_";
  const float* begin = encoding_table_.get();
  // upper_bound counts the boundaries at or below x, and the bin index is one less. With
  // boundaries 0, 1, 5, 9: x = 4.9 gives 2 - 1 = 1, x = 5 gives 2, and x = -1 gives 0 - 1, which
  // wraps and fails the check below. A NaN compares false with every boundary and lands in the
  // last bin.
  const uint32_t at_or_below =
      static_cast<uint32_t>(std::upper_bound(begin, begin + num_, x) - begin);
  const uint32_t code = at_or_below - 1;  // wraps for x below the first boundary
  CHECK(code < num_) << "code < num_";
  return code;
}

float TableQuantizer::Decode(uint32_t code) const {
  CHECK(code < num_) << "i < num_";
  return table_[code];
}

void LogCountQuantizer::init(float max, int nbits) {
  CHECK(!is_initialized()) << "!is_initialized() Already initialized.";
  CHECK(nbits >= kMinNBits) << "nbits >= kMinNBits Need at least " << kMinNBits
                            << " bits for LogCountQuantizer";
  CHECK(nbits <= kMaxNBits) << "nbits <= kMaxNBits LogCountQuantizer can't use  more than "
                            << kMaxNBits;
  Quantizer::init(max, nbits);
  // Below 1 the entries would not increase and Encode could not search them.
  CHECK(max >= 1.0f) << "max >= 1.0";
  for (int i = 0; i < nbits; ++i) {
    // This Decode applies no mask, yet every bit below nbits must be set in the flag; 0xFE with 4
    // bits is fatal.
    CHECK(static_cast<uint64_t>(absl::GetFlag(FLAGS_quantizer_decode_mask)) & (1ull << i))
        << "absl::GetFlag(FLAGS_quantizer_decode_mask) & (1ull << i) Can't change "
           "LogCountQuantizer quantization level.";
  }
  num_ = 1 << nbits;
  // Making base = max^(1/(num_-2)) sets the last entry, base^(num_-2), equal to max. Example: max
  // 1000 and nbits 4 give 16 entries and a base of 1000^(1/14), about 1.64.
  base_ = std::exp(std::log(static_cast<double>(max)) / (num_ - 2));
  table_ = std::make_unique<float[]>(num_);
  table_[0] = 0;
  for (int j = 0; j <= num_ - 2; ++j) {
    const float p = static_cast<float>(MathUtil::IPow(base_, j));
    const double q = MathUtil::IPow(base_, j + 1);
    // Entry j+1 is base^j, so entry 1 is 1. Where the gap to the next power is below 1, the entry
    // is rounded to a whole count.
    table_[j + 1] = q - static_cast<double>(p) < 1.0 ? std::round(p) : p;
  }
}

uint32_t LogCountQuantizer::Encode(float x) const {
  CHECK(x >= 0.0f) << "f >= 0.0f LogCountQuantizer is for +ve values only.";
  const float* begin = table_.get();
  // Entry 0 is 0 and x >= 0, so k >= 1, and k == num_ means x is at or above the last entry.
  // Otherwise the strict < sends ties to k: x = 0.5, between 0 and 1, gives code 1. A NaN x
  // already fails the check above.
  const int k = static_cast<int>(std::upper_bound(begin, begin + num_, x) - begin);
  if (k == num_) return num_ - 1;
  return std::fabs(table_[k - 1] - x) < std::fabs(table_[k] - x) ? k - 1 : k;
}

float LogCountQuantizer::Decode(uint32_t code) const {
  CHECK(static_cast<uint32_t>(num_) > code) << "num_ > i";
  return table_[code];
}

float LogCountQuantizer::RelativeErrorBound() const {
  CHECK(is_initialized()) << "is_initialized() LogCountQuantizer not initialized.";
  // A value halfway between p and p·base lies (p·base − p)/2 from either end. Relative to the
  // midpoint (p + p·base)/2, that distance is (base − 1)/(base + 1).
  return static_cast<float>((base_ - 1) / (base_ + 1));
}

int LogCountQuantizer::GetNBitsForErrorRateAndMaxCount(float error_rate, float max_count) {
  CHECK(max_count > 0) << "max > 0 Max count must be positive.";
  const float growth = 1 + error_rate;
  // Without growth no power ever reaches a count above 1.
  CHECK(growth > 1.0f || max_count <= 1.0f)
      << "error_rate > 0 An error rate must be positive for counts above 1.";
  int bits = 0;
  while (MathUtil::IPow(growth, (1 << bits) - 1) < max_count) ++bits;
  return std::max(bits, kMinNBits);
}
