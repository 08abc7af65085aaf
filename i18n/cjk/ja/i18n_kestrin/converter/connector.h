// `Connector`: the cost of placing a word whose right part-of-speech id is `rid` directly before a
// word whose left part-of-speech id is `lid`, read in place from a connection-cost matrix image.
//
//   std::unique_ptr<Connector> connector = Connector::Create(data, size, 1024);
//   if (connector == nullptr) return false;  // logged at ERROR
//   int cost = connector->GetTransitionCost(rid, lid);
//
// The image (little-endian 16-bit words) is a header (magic 0xCDAB, resolution, row count, column
// count), the default cost of each row, a filler word when the size is odd, and one record per
// row. The matrix is square and sparse: a row stores only the entries that differ from its
// default, behind two levels of bit vectors (which 8-column chunks hold entries, then which
// columns of those chunks). Stored values are bytes multiplied by the resolution (a byte 255
// standing for 30000 before the multiplication), or 16-bit words when the resolution is 1; a
// default cost is never multiplied.
//
// Errors: `Create` returns null after one ERROR line for an image with another magic number, a
// matrix that is not square, a row whose bit or value sizes are no multiples of 4, or rows that run
// past the image's size. Ids at or above the matrix size cost `kOutOfRangeCost`.
//
// Thread-safety: the matrix is read-only. `GetTransitionCost` answers from a direct-mapped cache
// shared by all callers under its own mutex, so any number of threads may call it and
// `LookupCost` at once; `ClearCache` must not run while lookups are under way. The image is not
// copied and must outlive the connector.
#ifndef I18N_CJK_JA_I18N_KESTRIN_CONVERTER_CONNECTOR_H_
#define I18N_CJK_JA_I18N_KESTRIN_CONVERTER_CONNECTOR_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/synchronization/mutex.h"
#include "i18n/cjk/ja/i18n_kestrin/storage/louds/simple_succinct_bit_vector_index.h"

namespace i18n_kestrin {

class Connector {
 public:
  static constexpr uint16_t kConnectorMagicNumber = 0xCDAB;
  // The cost of a pair with an id at or above the matrix size: the highest default cost a row can
  // hold, so that a broken id does not make a cheap path.
  static constexpr int32_t kOutOfRangeCost = 0xFFFF;

  // One row's stored entries.
  class Row {
   public:
    Row();
    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;

    // Indexes the `chunk_bits_size` chunk bits and `compact_bits_size` compact bits at `bits`,
    // followed by `values_size` bytes of values.
    bool Init(const uint8_t* bits, int chunk_bits_size, int compact_bits_size, int values_size,
              bool one_byte_values);

    // The stored value of column `column` (a byte 255 read as 30000), unscaled; false when the
    // column has no stored entry.
    bool GetValue(uint16_t column, uint16_t* value) const;

   private:
    storage::louds::SimpleSuccinctBitVectorIndex chunk_bits_index_;
    storage::louds::SimpleSuccinctBitVectorIndex compact_bits_index_;
    const uint8_t* values_ = nullptr;
    int values_size_ = 0;
    bool one_byte_values_ = false;
  };

  // A connector over the `size` bytes at `data` with a cache of `cache_size` entries (a power of
  // two; other positive sizes leave some slots unused). Null when the image is broken.
  static std::unique_ptr<Connector> Create(const char* data, size_t size, int cache_size);

  Connector(const Connector&) = delete;
  Connector& operator=(const Connector&) = delete;

  // The cost of `rid` before `lid`, through the cache.
  int32_t GetTransitionCost(uint16_t rid, uint16_t lid) const;
  // The same cost without the cache and its lock.
  int32_t LookupCost(uint16_t rid, uint16_t lid) const;
  int32_t GetResolution() const { return resolution_; }
  // Empties the cache; not while lookups run.
  void ClearCache();

 private:
  explicit Connector(int cache_size);
  bool Init(const uint8_t* data, size_t size);

  std::vector<std::unique_ptr<Row>> rows_;
  // Little-endian 16-bit default costs, one per row, in the image.
  const uint8_t* default_costs_ = nullptr;
  int32_t resolution_ = 0;
  const int32_t cache_capacity_;
  const int32_t cache_mask_;
  // Slot keys (rid << 16 | lid, -1 when empty) and their costs.
  const std::unique_ptr<int32_t[]> cache_keys_ ABSL_PT_GUARDED_BY(cache_lock_);
  const std::unique_ptr<int32_t[]> cache_costs_ ABSL_PT_GUARDED_BY(cache_lock_);
  mutable absl::Mutex cache_lock_;
};

}  // namespace i18n_kestrin

#endif  // I18N_CJK_JA_I18N_KESTRIN_CONVERTER_CONNECTOR_H_
