// Small helpers shared by the two static dictionary builders: the check of their input, persisting
// a built table into a chunk, the value payload width, the key-value tables, reading the one-byte
// key-value payload, and refusing input outside a builder's contract.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_STATIC_DICTIONARY_BUILDER_UTILS_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_STATIC_DICTIONARY_BUILDER_UTILS_H_

#include <cstddef>
#include <string>
#include <vector>

#include "absl/log/log.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_builder_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace static_dictionary_builder_utils {

// Whether the entries and options can be built by a static builder; logs the first reason they
// cannot.
bool PreCheck(const DictionaryBuilderInterface::Options& options,
              const std::vector<DictionaryBuilderInterface::Entry>* entries);

// The largest value payload length without trailing zero bytes.
size_t DetectValuePayloadSize(const std::vector<DictionaryBuilderInterface::Entry>& entries);

// Sizes the key-value node table (four bytes per entry) and payload table (one byte per entry)
// for `n` entries; logs and returns false when either cannot be allocated.
bool ResizeKeyValueTables(size_t n, MemoryChunk* nodes, MemoryChunk* payloads);

// Replaces `*chunk` with the bytes `model.Persist` writes; false when it fails.
template <typename Model>
bool ImageOf(const Model& model, MemoryChunk* chunk) {
  MemoryChunkStoragePersister persister(chunk);
  return model.Persist(&persister);
}

// The one payload byte of a key-value pair: 0 for an empty payload. False for any other size.
inline bool KeyValuePayloadByte(const MemoryChunk& payload, char* byte) {
  if (payload.GetSize() > 1) return false;
  *byte = payload.GetSize() == 0 ? 0 : payload.GetConstBasePointer()[0];
  return true;
}

// Entries a builder must not be given are refused, not fatal: they may come from data. Logs the
// condition that failed and what broke it.
inline void LogBrokenContract(absl::string_view condition, const std::string& message) {
  LOG(ERROR) << "Check failed: " << condition << " " << message;
}

}  // namespace static_dictionary_builder_utils
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_STATIC_DICTIONARY_BUILDER_UTILS_H_
