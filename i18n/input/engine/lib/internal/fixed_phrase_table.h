// FixedPhraseTable: the phrase table whose phrases all have one fixed size. A phrase's id is its
// byte offset: phrase k lives at k x phrase_size.
//
//   FixedPhraseTable table(4);
//   table.Initialize();
//   size_t id;
//   table.AddPhrase(record, 4, &id);          // ids 0, 4, 8, ...
//   const void* data;
//   table.GetPhrase(id, &data, nullptr);
//
// Stored form (alignment 8): u32 num_phrases, u32 phrase_size, then num_phrases x phrase_size
// bytes padded to 8. Load takes the phrase bytes as a window of the caller's chunk; the first
// write access copies them.
//
// Errors: nothing throws; false or 0. Load refuses a phrase size of 0 and a table whose byte size
// does not fit 32 bits; AddPhrase refuses a phrase that would take it past that.
// Thread-safety: as PhraseTableInterface.
#ifndef I18N_INPUT_ENGINE_LIB_INTERNAL_FIXED_PHRASE_TABLE_H_
#define I18N_INPUT_ENGINE_LIB_INTERNAL_FIXED_PHRASE_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/phrase_table.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {

class FixedPhraseTable : public PhraseTableInterface {
 public:
  struct MetaData {
    uint32_t num_phrases;
    uint32_t phrase_size;
  };
  static_assert(sizeof(MetaData) == 8, "the stored meta data is 8 bytes");

  // Neither is valid until Initialize or Load.
  FixedPhraseTable() : FixedPhraseTable(0) {}
  explicit FixedPhraseTable(size_t phrase_size);

  std::string GetClassName() const override { return "FixedPhraseTable"; }
  // False when the phrase size is 0 (or does not fit 32 bits); the chunk keeps its capacity.
  bool Initialize() override;
  size_t Load(const MemoryChunk& chunk) override;
  bool Persist(StoragePersisterInterface* persister) const override;
  // 8 + the used bytes rounded up to 8; 0 when not valid.
  size_t GetSerializedSizeInBytes() const override;
  size_t Size() const override { return valid_ ? meta_data_.num_phrases : 0; }
  bool IsValid() const override { return valid_; }
  // True when `id` is a multiple of the phrase size and the phrase lies within the used bytes.
  bool GetPhrase(size_t id, const void** data, size_t* length) const override;
  bool GetMutablePhrase(size_t id, void** data, size_t* length) override;
  // Appends `length` bytes (exactly the phrase size); the chunk grows by at least 25 %.
  bool AddPhrase(const void* data, size_t length, size_t* id) override;

 private:
  bool IsPhraseId(size_t id) const;

  bool valid_ = false;
  MetaData meta_data_;
  MemoryChunk phrases_;
  size_t used_bytes_ = 0;
};

}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_INTERNAL_FIXED_PHRASE_TABLE_H_
