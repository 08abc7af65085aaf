// InMemoryTokenExpander: a token expander held as a map from whole 64-bit source token ids to
// their run of targets, built from entries in memory or loaded from its stored form. Registered
// as the data model "InMemoryTokenExpander".
//
//   std::vector<TokenExpanderBuilderInterface::Entry> entries = {{source, {a, b}, {-1.0f, -2.0f}}};
//   InMemoryTokenExpander expander(proto::FUZZY, /*language=*/26, /*category=*/-1,
//                                  /*keep_unmatched_token=*/false, entries);
//
// Results carry the target id, the expander's language and an empty encoded string (the token's
// dictionary writes it again); scores are the entries' conditional scores as given.
//
// Image (little-endian):
//   u32 L, L bytes of TokenExpanderMetaData, zeros to a multiple of 8
//   u32 number of source ids, 4 zero bytes
//   source ids FlatVector<64> (ascending), target counts FlatVector<32> (one per source id),
//   targets FlatVector<64> (grouped by source id in ascending order)
//   one f32 score per target, no padding
//
// Errors: construction skips, with a warning, an entry whose target and score counts differ and
// an entry whose source id an earlier entry already has. A failed load answers an internal error
// and leaves the expander as it was; the image is outside data, so the tables' sizes and the
// target runs the counts describe are checked against each other, and a source table with more
// ids than its bit width can tell apart (which costs no bytes at width 0) is refused. Thread-safety: once built or
// loaded, any number of threads may read, each with its own iterators.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_IN_MEMORY_TOKEN_EXPANDER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_IN_MEMORY_TOKEN_EXPANDER_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/statusor.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/token_expander_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class InMemoryTokenExpander : public TokenExpanderInterface {
 public:
  class Iterator;

  // An empty expander of type UNDEFINED that knows no token.
  InMemoryTokenExpander();
  InMemoryTokenExpander(proto::TokenExpansionType type, int32_t language, int32_t category,
                        bool keep_unmatched_token,
                        const std::vector<TokenExpanderBuilderInterface::Entry>& entries);
  ~InMemoryTokenExpander() override;
  InMemoryTokenExpander(const InMemoryTokenExpander&) = delete;
  InMemoryTokenExpander& operator=(const InMemoryTokenExpander&) = delete;

  // Reads the image at offset 0 of `chunk` (`options` is not used). Returns the bytes it occupies.
  absl::StatusOr<size_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                             const std::string& options) override;
  std::string GetClassName() const override { return "InMemoryTokenExpander"; }
  bool Persist(StoragePersisterInterface* persister) const override;
  size_t GetSerializedSizeInBytes() const override;
  proto::TokenExpansionType GetExpansionType() const override;
  // Never null.
  TokenExpanderInterface::Iterator* GetIterator() const override;

 private:
  // First and last target position of a source id, both inclusive (last < first: no targets).
  using TargetRange = std::pair<int32_t, int32_t>;
  struct StoredTables;

  // The tables Persist writes, made from the map in key order.
  StoredTables CollectStoredTables() const;

  proto::TokenExpanderMetaData meta_data_;
  std::map<uint64_t, TargetRange> ranges_;
  std::unique_ptr<FlatVector<64>> target_table_;
  std::vector<float> scores_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_IN_MEMORY_TOKEN_EXPANDER_H_
