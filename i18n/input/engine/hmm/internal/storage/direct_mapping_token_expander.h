// DirectMappingTokenExpander: a token expander stored as compact tables keyed by the low 21 bits
// of a token id (the token's code in its dictionary). Registered as the data model
// "DirectMappingTokenExpander".
//
// Keys are grouped in runs of consecutive codes. The key table holds the first key of each run in
// ascending order and the start table the slot of that key; the keys of a run occupy consecutive
// slots, bounded by the next run's start. Only the first key of the last run can be found, since
// nothing bounds that run. A slot is either one expansion (the target table and the score byte at
// the slot's own position) or, when its secondary-index flag is set, the head of a list: its
// target-table value is the list's first position and its score byte the list's length. At a
// target position the target table holds the target token id and the score byte its quantized
// score, read back as -(20 / 255) * byte (byte 255: -20).
//
//   DirectMappingTokenExpander expander;
//   if (!expander.LoadFromMemoryChunk(chunk, "").ok()) ...      // chunk must outlive it
//   std::unique_ptr<TokenExpanderInterface::Iterator, TokenExpanderIteratorDeleter> it(
//       expander.GetIterator());
//
// Image (little-endian; every piece 8-byte aligned except the last two):
//   u32 L, L bytes of TokenExpanderMetaData, zeros to a multiple of 8
//   key table FlatVector<64>, start table FlatVector<32>, target table FlatVector<64>
//   u64 M, M score bytes (one per target position), zeros to a multiple of 8
//   u32 N, N secondary-index flag bytes (1 for a list head), no padding
//
// Errors: a failed load answers an internal error naming the piece and leaves the expander not
// loaded. The image is outside data: every slot, list position and length, start and score byte
// a lookup reaches is checked against its table, and a lookup that leaves a table finds nothing.
// Thread-safety: a loaded expander may be read from any number of threads, each with its own
// iterators.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DIRECT_MAPPING_TOKEN_EXPANDER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DIRECT_MAPPING_TOKEN_EXPANDER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/quantizer.h"
#include "i18n/input/engine/hmm/internal/storage/token_expander_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class DirectMappingTokenExpander : public TokenExpanderInterface {
 public:
  class Iterator;

  // An expander that is not loaded.
  DirectMappingTokenExpander();
  // A loaded expander made of these parts; owns the three tables. `score_bytes` holds one byte per
  // target position and `is_secondary_index` one flag per slot.
  DirectMappingTokenExpander(proto::TokenExpansionType type, int32_t language, int32_t category,
                             bool keep_unmatched_token, FlatVector<64>* key_table,
                             FlatVector<32>* start_table, FlatVector<64>* target_table,
                             const MemoryChunk& score_bytes, std::vector<bool> is_secondary_index);
  ~DirectMappingTokenExpander() override;
  DirectMappingTokenExpander(const DirectMappingTokenExpander&) = delete;
  DirectMappingTokenExpander& operator=(const DirectMappingTokenExpander&) = delete;

  // Reads the image at offset 0 of `chunk` (`options` is not used) and keeps windows of it.
  // Returns the bytes up to the last flag byte.
  absl::StatusOr<size_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                             const std::string& options) override;
  std::string GetClassName() const override { return "DirectMappingTokenExpander"; }
  bool Persist(StoragePersisterInterface* persister) const override;
  size_t GetSerializedSizeInBytes() const override;
  proto::TokenExpansionType GetExpansionType() const override;
  TokenExpanderInterface::Iterator* GetIterator() const override;

  // The target id and raw score byte at a target position; false when not loaded or when the
  // position lies outside the target or score table.
  bool GetExpansionByPosition(size_t position, uint64_t* target, uint8_t* score_byte) const;

 private:
  // The target positions of a token: `count` positions from `first`, all inside the target and
  // score tables. False when the token has no slot or its slot leaves a table.
  bool FindByTokenId(uint64_t token_id, size_t* first, size_t* count) const;
  // The positions a slot stands for (itself, or the list it heads).
  bool UpdatePosition(size_t slot, size_t* first, size_t* count) const;
  // The score of the target at a valid position.
  float ScoreAt(size_t position) const;
  absl::StatusOr<size_t> InternalLoad(const MemoryChunk& chunk);

  bool loaded_ = false;
  proto::TokenExpanderMetaData meta_data_;
  std::unique_ptr<FlatVector<64>> key_table_;
  std::unique_ptr<FlatVector<32>> start_table_;
  std::unique_ptr<FlatVector<64>> target_table_;
  MemoryChunk score_bytes_;
  const uint8_t* scores_ = nullptr;  // the first byte of score_bytes_
  std::vector<bool> is_secondary_index_;
  Quantizer quantizer_;  // 256 levels from 0 to 20
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DIRECT_MAPPING_TOKEN_EXPANDER_H_
