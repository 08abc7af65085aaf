// MutableDictionaryInterface: a word dictionary that is edited in place and stored as user data,
// whose image layout depends on the format version of the data (DataVersionHeader).
//
//   std::unique_ptr<MutableDictionaryInterface> dictionary = ...;
//   if (dictionary->Load(chunk, header) == 0) ...   // the image is outside data: may fail
//   std::unique_ptr<DictionaryInterface::Editor, DictionaryObjectDeleter> editor(
//       dictionary->Edit());
//   editor->Add("ni", "you", key_value_payload, value_payload);
//
// Errors and thread-safety as DictionaryInterface: nothing throws; an edit must not overlap any
// read, and no load may happen while an editor or iterator exists.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MUTABLE_DICTIONARY_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MUTABLE_DICTIONARY_INTERFACE_H_

#include <cstddef>
#include <cstdint>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/data_version_header.h"
#include "i18n/input/engine/hmm/internal/storage/payload_encoder_interface.h"
#include "i18n/input/engine/hmm/public/dictionary_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class MutableDictionaryInterface : public DictionaryInterface {
 public:
  // Loads the image written in `header`'s format version; the bytes read, 0 on failure.
  virtual size_t Load(const MemoryChunk& chunk, const DataVersionHeader& header) = 0;
  // The size of every key-value payload.
  virtual int32_t GetBytesPerKeyValuePayload() const = 0;
  // How many entries share the entry's key (key-side id) or value (value-side id).
  virtual int GetCorrespondingSize(uint64_t entry_id) const = 0;
  // The key-value payload of the pair given by its strings.
  virtual bool GetKeyValuePayloadByString(absl::string_view key, absl::string_view value,
                                          MemoryChunk* payload) const = 0;
  // Gives the dictionary the user dictionary's payload encoder (not owned). This version
  // ignores it.
  virtual void SetPayloadEncoder(const PayloadEncoderInterface* /*encoder*/) {}
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MUTABLE_DICTIONARY_INTERFACE_H_
