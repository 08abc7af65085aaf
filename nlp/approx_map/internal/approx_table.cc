/*
 * Reads one table record into the right table kind. LoadApproxTable reads the type and subtype,
 * builds an empty table of that kind and hands the reader to its Load, which fills the protected
 * fields of ApproxTable through the shared LoadHeader, LoadApproxArray and LoadHashFuncs helpers.
 * Each step logs a WARNING and returns false on a short or inconsistent record, and the factory
 * then returns null. TestTable is an exact key-to-code map read from (key, code) pairs.
 */
#include "nlp/approx_map/internal/approx_table.h"

#include <memory>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "nlp/approx_map/internal/approx_params.pb.h"
#include "nlp/approx_map/internal/bloomier_filter.h"

namespace nlp {
namespace {

using approx_map::ReadOrWarn;

// Three int32 rates (12 bytes) plus the uint64 num_keys and max_code (16 bytes); with padding
// factor 8 the header is padded to 32.
constexpr uint64_t kTableHeaderBytes = 28;
// One (key, code) pair of two uint64s; it both bounds num_keys against the bytes left and sizes
// the padding after the pairs.
constexpr uint64_t kTestPairBytes = 16;

}  // namespace

// Default for kinds that cannot trade accuracy for speed; BloomierFilter overrides it.
bool ApproxTable::IncreaseFalsePositiveRate(int) { return false; }

bool ApproxTable::LoadHeader(approx_map::InputReader* reader, int padding_factor) {
  // The && chain stops at the first failed read, so the warning names that field, and padding is
  // skipped only after all five fields are read.
  return ReadOrWarn(reader, &false_positive_rate_, "Failed to read false_positive_rate.") &&
         ReadOrWarn(reader, &false_negative_rate_, "Failed to read false_negative_rate.") &&
         ReadOrWarn(reader, &misassignment_rate_, "Failed to read misassignment_rate.") &&
         ReadOrWarn(reader, &num_keys_, "Failed to read num_keys.") &&
         ReadOrWarn(reader, &max_code_, "Failed to read max_code.") &&
         approx_map::SkipPadding(reader, kTableHeaderBytes, padding_factor);
}

bool ApproxTable::LoadApproxArray(approx_map::InputReader* reader, int padding_factor) {
  // The loader returns an owned pointer or null; array_ takes ownership and drops any earlier
  // array.
  array_.reset(ApproxArray::LoadApproxArray(reader, padding_factor));
  if (array_ == nullptr) {
    LOG(WARNING) << "Failed to load ApproxArray..";
    return false;
  }
  return true;
}

bool ApproxTable::LoadHashFuncs(approx_map::InputReader* reader, int padding_factor) {
  uint32_t count = 0;
  // The uint32 count is its own padding group: with factor 8, 4 bytes are skipped after it.
  if (!ReadOrWarn(reader, &count, "Failed to read num_hash_functions.") ||
      !approx_map::SkipPadding(reader, sizeof(count), padding_factor)) {
    return false;
  }
  // Each function takes at least its 24 bytes: a larger count cannot be real.
  if (count > reader->GetNumAvailableBytes() / UniversalHash<unsigned long long>::kRecordBytes) {
    LOG(WARNING) << "num_hash_functions " << count << " exceeds the "
                 << reader->GetNumAvailableBytes() << " bytes left";
    return false;
  }
  // Sized only after the check above, e.g. 100 bytes left allows at most 100 / 24 = 4 functions.
  hashes_.assign(count, UniversalHash<unsigned long long>());
  for (uint32_t i = 0; i < count; ++i) {
    if (!hashes_[i].Load(reader, padding_factor)) {
      LOG(WARNING) << "Failed to initialzied hashes[" << i << "]";
      return false;
    }
  }
  return true;
}

ApproxTable* ApproxTable::LoadApproxTable(approx_map::InputReader* reader, int padding_factor) {
  // A null reader is a caller error, so this aborts instead of returning null.
  CHECK(reader != nullptr) << "reader != nullptr";
  int32_t type = 0;
  int32_t subtype = 0;
  // Type and subtype form an 8-byte group padded before the body that Load reads.
  if (!ReadOrWarn(reader, &type, "Failed to read table_type.") ||
      !ReadOrWarn(reader, &subtype, "Failed to read subtype.") ||
      !approx_map::SkipPadding(reader, 8, padding_factor)) {
    return nullptr;
  }
  // The unique_ptr frees the table on every early return; release hands it to the caller only
  // after a successful Load.
  std::unique_ptr<ApproxTable> table;
  switch (type) {
    case ApproxParams::TestTable:
      table = std::make_unique<TestTable>();
      break;
    case ApproxParams::UnaryBloomFilter:
      table = std::make_unique<UnaryBloomFilter>();
      break;
    case ApproxParams::BloomierFilter:
      // GetBloomierFilter logs its own warning for a subtype outside 1 to 4, so that case logs two
      // warnings.
      table.reset(BloomierFilter::GetBloomierFilter(subtype));
      if (table == nullptr) {
        LOG(WARNING) << "Failed to initialize ApproxTable.";
        return nullptr;
      }
      break;
    default:
      LOG(WARNING) << "Unknown ApproxTable implementation: " << type;
      return nullptr;
  }
  if (!table->Load(reader, padding_factor)) {
    LOG(WARNING) << "Failed to load data into ApproxTable.";
    return nullptr;
  }
  return table.release();
}

// Runs before Load reads the header, so it sees the member's initial value.
OneSidedTable::OneSidedTable() { CHECK(false_negative_rate_ == 0) << "false_negative_rate_ == 0"; }

bool BoundedTable::BoundedQuery(const uint64_t& key, const uint64_t& bound,
                                uint64_t* code) const {
  // Query writes the code before the bound is compared, so a code over the bound is still left in
  // `code`.
  return Query(key, code) && *code <= bound;
}

bool TestTable::Query(const uint64_t& key, uint64_t* code) const {
  const auto it = codes_.find(key);
  if (it == codes_.end()) return false;
  *code = it->second;
  return true;
}

bool TestTable::Load(approx_map::InputReader* reader, int padding_factor) {
  // Cleared so a repeated Load keeps no pairs from an earlier record.
  codes_.clear();
  if (!LoadHeader(reader, padding_factor)) {
    LOG(WARNING) << "Failed to load header.";
    return false;
  }
  // E.g. num_keys 2^60 with 48 bytes left: 48 / 16 = 3, so the record is refused before any pair
  // is read.
  if (num_keys_ > reader->GetNumAvailableBytes() / kTestPairBytes) {
    LOG(WARNING) << "num_keys " << num_keys_ << " exceeds the " << reader->GetNumAvailableBytes()
                 << " bytes left";
    return false;
  }
  for (uint64_t i = 0; i < num_keys_; ++i) {
    uint64_t key = 0;
    uint64_t code = 0;
    if (!ReadOrWarn(reader, &key, "Failed to read key.") ||
        !ReadOrWarn(reader, &code, "Failed to read code.")) {
      return false;
    }
    codes_[key] = code;  // a repeated key keeps its last code
  }
  // All pairs are padded as one group: 3 pairs are 48 bytes, already a multiple of 8.
  return approx_map::SkipPadding(reader, kTestPairBytes * num_keys_, padding_factor);
}

}  // namespace nlp
