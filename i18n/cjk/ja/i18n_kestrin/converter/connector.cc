/*
 * Answers transition costs from a connection-cost matrix image read in place, without copying it.
 * `Create` allocates the cache, and `Init` walks the header, the default-cost words and one record
 * per row, wrapping each record in a `Row` that indexes its two bit vectors. A query goes through
 * `GetTransitionCost`, which checks the shared direct-mapped cache under its mutex and on a miss
 * calls `LookupCost`. That asks the row for a stored value and otherwise falls back to the row's
 * unscaled default. `ClearCache` has to run once after `Init`, because the key array starts
 * uninitialized.
 */
#include "i18n/cjk/ja/i18n_kestrin/converter/connector.h"

#include <algorithm>
#include <utility>

#include "absl/log/check.h"
#include "absl/log/log.h"

namespace i18n_kestrin {
namespace {

// Bit vectors of a row are counted in 4-byte chunks.
constexpr int kRowChunkSize = 4;
// A stored byte 255 stands for this value.
constexpr uint16_t kInfinityValue = 30000;
// Four words: magic number, resolution, row count and column count.
constexpr size_t kHeaderSize = 8;
// Two words before each row's bit vectors: the compact-bit byte count, then the value byte count.
constexpr size_t kRowHeaderSize = 4;

// Little-endian: the bytes 0x34 0x12 read as 0x1234. Two bytes must be readable at `p`.
uint16_t ReadWord(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

Connector::Row::Row() : chunk_bits_index_(kRowChunkSize), compact_bits_index_(kRowChunkSize) {}

bool Connector::Row::Init(const uint8_t* bits, int chunk_bits_size, int compact_bits_size,
                          int values_size, bool one_byte_values) {
  if (!chunk_bits_index_.Init(bits, chunk_bits_size, 0, 0) ||
      !compact_bits_index_.Init(bits + chunk_bits_size, compact_bits_size, 0, 0)) {
    return false;
  }
  values_ = bits + chunk_bits_size + compact_bits_size;
  values_size_ = values_size;
  one_byte_values_ = one_byte_values;
  return true;
}

// Two-level lookup. For column 19, the chunk is 2. If chunk bit 2 is set and chunks 0 and 1 hold
// one set bit (Rank1(2) = 1), the column's compact bit sits at 8 * 1 + 3 = 11. Rank1(11) then
// counts the stored entries before it, which is the column's index into the values.
bool Connector::Row::GetValue(uint16_t column, uint16_t* value) const {
  const int chunk = column / 8;
  if (!chunk_bits_index_.Get(chunk)) return false;
  const int position = 8 * chunk_bits_index_.Rank1(chunk) + column % 8;
  if (!compact_bits_index_.Get(position)) return false;
  const int index = compact_bits_index_.Rank1(position);
  // More compact bits than values: the column reads as not stored.
  if (one_byte_values_) {
    if (index >= values_size_) return false;
    *value = values_[index] == 255 ? kInfinityValue : values_[index];
  } else {
    // Two bytes per value: with values_size 4, index 1 reads bytes 2 and 3, and index 2 is
    // refused.
    if (2 * index + 2 > values_size_) return false;
    *value = ReadWord(values_ + 2 * index);
  }
  return true;
}

// Keys are left unset here; `Create` fills them with -1 before any lookup. The mask `cache_size -
// 1` keeps every slot below the size.
Connector::Connector(int cache_size)
    : cache_capacity_(cache_size),
      cache_mask_(cache_size - 1),
      cache_keys_(new int32_t[cache_size]),
      cache_costs_(new int32_t[cache_size]()) {}

std::unique_ptr<Connector> Connector::Create(const char* data, size_t size, int cache_size) {
  // With size 0 there would be no slot to write into.
  CHECK_GE(cache_size, 1);
  std::unique_ptr<Connector> connector(new Connector(cache_size));
  if (!connector->Init(reinterpret_cast<const uint8_t*>(data), size)) return nullptr;
  connector->ClearCache();
  return connector;
}

bool Connector::Init(const uint8_t* data, size_t size) {
  if (size < kHeaderSize) {
    LOG(ERROR) << "The connection data of " << size << " bytes is shorter than its header";
    return false;
  }
  if (ReadWord(data) != kConnectorMagicNumber) {
    LOG(ERROR) << "kConnectorMagicNumber == ptr[0] failed: the magic number is " << ReadWord(data);
    return false;
  }
  resolution_ = ReadWord(data + 2);
  const uint16_t rsize = ReadWord(data + 4);
  const uint16_t lsize = ReadWord(data + 6);
  if (rsize != lsize) {
    LOG(ERROR) << "rsize == lsize failed: The connector matrix should be square.";
    return false;
  }
  const size_t n = rsize;
  // Rows start on a 4-byte boundary: an odd row count leaves a 16-bit filler.
  size_t offset = kHeaderSize + 2 * (n + (n & 1));
  if (offset > size) {
    LOG(ERROR) << "The default costs of " << n << " rows run past the connection data of " << size
               << " bytes";
    return false;
  }
  default_costs_ = data + kHeaderSize;

  // One chunk bit per 8 columns, rounded up to whole 32-bit words. For n = 300: 38 chunks give 2
  // words, which is 8 bytes.
  const int chunk_bits_size = 4 * static_cast<int>(((n + 7) / 8 + 31) / 32);
  const bool one_byte_values = resolution_ != 1;
  rows_.reserve(n);
  for (size_t row = 0; row < n; ++row) {
    // `offset` stays at most `size` through the loop, so `size - offset` cannot wrap.
    if (size - offset < kRowHeaderSize) {
      LOG(ERROR) << "Row " << row << " runs past the connection data of " << size << " bytes";
      return false;
    }
    const uint16_t compact_bits_size = ReadWord(data + offset);
    const uint16_t values_size = ReadWord(data + offset + 2);
    if (compact_bits_size % 4 != 0) {
      LOG(ERROR) << "compact_bits_size % 4 == 0 failed: " << compact_bits_size;
      return false;
    }
    if (values_size % 4 != 0) {
      LOG(ERROR) << "values_size % 4 == 0 failed: " << values_size;
      return false;
    }
    const size_t record_size = kRowHeaderSize + chunk_bits_size + compact_bits_size + values_size;
    if (size - offset < record_size) {
      LOG(ERROR) << "Row " << row << " runs past the connection data of " << size << " bytes";
      return false;
    }
    auto row_index = std::make_unique<Row>();
    if (!row_index->Init(data + offset + kRowHeaderSize, chunk_bits_size, compact_bits_size,
                         values_size, one_byte_values)) {
      LOG(ERROR) << "Row " << row << " has unreadable bit vectors";
      return false;
    }
    rows_.push_back(std::move(row_index));
    offset += record_size;
  }
  return true;
}

int32_t Connector::GetTransitionCost(uint16_t rid, uint16_t lid) const {
  // Out-of-range pairs stay out of the cache: their key could equal the empty mark -1.
  if (rid >= rows_.size() || lid >= rows_.size()) return kOutOfRangeCost;
  // A cheap mix of both ids. (0, 3) and (1, 0) both land in slot 3 and replace each other.
  const int32_t slot = (3 * rid + lid) & cache_mask_;
  // rid goes in the high half and lid in the low half. Ids below the row count (at most 0xFFFF)
  // give distinct keys, and none of them is -1.
  const int32_t key = static_cast<int32_t>(static_cast<uint32_t>(rid) << 16 | lid);
  absl::MutexLock lock(&cache_lock_);
  if (cache_keys_[slot] == key) return cache_costs_[slot];
  // The lookup runs under the lock, so a slot's key and cost are always written together.
  const int32_t cost = LookupCost(rid, lid);
  cache_keys_[slot] = key;
  cache_costs_[slot] = cost;
  return cost;
}

int32_t Connector::LookupCost(uint16_t rid, uint16_t lid) const {
  if (rid >= rows_.size() || lid >= rows_.size()) return kOutOfRangeCost;
  uint16_t value = 0;
  // A stored value is scaled by the resolution: resolution 64 and byte 10 give 640. The default
  // word is returned as it is.
  if (rows_[rid]->GetValue(lid, &value)) return resolution_ * value;
  return ReadWord(default_costs_ + 2 * rid);
}

void Connector::ClearCache() {
  absl::MutexLock lock(&cache_lock_);
  // Only the keys are reset. Stale costs are never read, because no in-range key equals -1.
  std::fill(cache_keys_.get(), cache_keys_.get() + cache_capacity_, -1);
}

}  // namespace i18n_kestrin
