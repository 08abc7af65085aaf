// BloomFilterBlacklist: the engine's blacklist of words it must not offer. It stores no words,
// only four Bloom filters (ExistenceFilter) over the words' Fingerprint2011 values, and answers
// which sensitivity flags a word carries. Like every Bloom filter it may flag a word that was
// never added, but never misses an added one.
//
//   // Registered as the data model "BloomFilterBlacklist", alias "PostprocesseTable":
//   std::unique_ptr<DataModelInterface> model(
//       DataModelFactory::CreateByTypeName("PostprocesseTable"));
//   auto* blacklist = static_cast<BloomFilterBlacklist*>(model.get());
//   absl::StatusOr<size_t> used = blacklist->LoadFromMemoryChunk(image, "");
//   int flags = blacklist->GetSensitiveFlag(word);   // 0, 1, 2, 4, 5 or 6
//
// Flags: 0 unless the gate filter holds the word; then 2 when the second-level filter holds it,
// else 1 when the first-level filter does, else 0; plus 4 when the extra filter holds it. The
// engine's sensitive-word filter decides what each bit means.
//
// Image (little-endian): magic 0xA9E26A4A as u32 plus 4 zero bytes, file version 1 as u32 plus
// 4 zero bytes, then the gate, first-level, second-level and extra filters (existence-filter
// images), each padded to a multiple of 8.
//
// Errors: loads fail with InvalidArgument statuses and keep the filters loaded before. Thread-
// safety: a loaded blacklist is read-only and may be asked from several threads.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_BLOOM_FILTER_BLACKLIST_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_BLOOM_FILTER_BLACKLIST_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/existence_filter.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class BloomFilterBlacklist : public DataModelInterface {
 public:
  static constexpr uint32_t kMagicNumber = 0xA9E26A4A;
  static constexpr uint32_t kFileVersion = 1;

  // Four empty filters: every word carries flags 2 | 4 until a load or InitializeWithFilters.
  BloomFilterBlacklist();
  ~BloomFilterBlacklist() override;

  // `options` is not used. Returns the bytes the blacklist occupies.
  absl::StatusOr<size_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                             const std::string& options) override;

  // The flags of `word` (see the file comment).
  int GetSensitiveFlag(absl::string_view word) const;

  // Takes the four filters (none may be null), replacing the current ones.
  void InitializeWithFilters(std::unique_ptr<ExistenceFilter> gate,
                             std::unique_ptr<ExistenceFilter> first_level,
                             std::unique_ptr<ExistenceFilter> second_level,
                             std::unique_ptr<ExistenceFilter> extra);

  // Appends the image; false at the first failed write.
  bool Persist(StoragePersisterInterface* persister) const;
  // The size of the image Persist writes.
  size_t GetSerializedSizeInBytes() const;

 private:
  std::unique_ptr<ExistenceFilter> gate_filter_;
  std::unique_ptr<ExistenceFilter> first_level_filter_;
  std::unique_ptr<ExistenceFilter> second_level_filter_;
  std::unique_ptr<ExistenceFilter> extra_filter_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_BLOOM_FILTER_BLACKLIST_H_
