// PhraseTableInterface: an append-only store of phrases (value records) addressed by id, and the
// factory that makes phrase tables by their stored type name. The mutable word dictionaries keep
// each key's value records in one.
//
//   std::unique_ptr<PhraseTableInterface> table(
//       PhraseTableFactory::CreateByTypeName("FixedPhraseTable"));
//
// Errors: nothing throws; operations answer false or 0. One thread at a time; a loaded table may
// be read from several threads while nobody adds phrases or takes write pointers.
#ifndef I18N_INPUT_ENGINE_LIB_INTERNAL_PHRASE_TABLE_H_
#define I18N_INPUT_ENGINE_LIB_INTERNAL_PHRASE_TABLE_H_

#include <cstddef>
#include <string>

#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {

class PhraseTableInterface {
 public:
  virtual ~PhraseTableInterface() = default;

  virtual std::string GetClassName() const = 0;
  // An empty, valid table; false when the table cannot hold phrases.
  virtual bool Initialize() = 0;
  // Reads the table from the start of `chunk`, keeping windows on it; the bytes consumed, 0 on
  // failure (the table is then unchanged).
  virtual size_t Load(const MemoryChunk& chunk) = 0;
  virtual bool Persist(StoragePersisterInterface* persister) const = 0;
  virtual size_t GetSerializedSizeInBytes() const = 0;
  // The number of phrases.
  virtual size_t Size() const = 0;
  virtual bool IsValid() const = 0;
  // The phrase with id `id`: a read pointer and its length (either output may be null).
  virtual bool GetPhrase(size_t id, const void** data, size_t* length) const = 0;
  // The same with a write pointer; shared or mapped bytes are copied to private memory first.
  virtual bool GetMutablePhrase(size_t id, void** data, size_t* length) = 0;
  // Appends a phrase and gives its id.
  virtual bool AddPhrase(const void* data, size_t length, size_t* id) = 0;
};

class PhraseTableFactory {
 public:
  // A new, empty table of the kind named `type_name` ("FixedPhraseTable"), or null.
  static PhraseTableInterface* CreateByTypeName(const std::string& type_name);
};

}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_INTERNAL_PHRASE_TABLE_H_
