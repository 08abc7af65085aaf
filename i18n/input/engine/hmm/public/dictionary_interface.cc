/*
 * Default bodies of the optional DictionaryInterface methods: each ignores its arguments and
 * answers a fixed neutral result, so a dictionary overrides only what it supports.
 */
#include "i18n/input/engine/hmm/public/dictionary_interface.h"

#include "absl/log/log.h"

namespace i18n_input {
namespace engine {
namespace hmm {

size_t DictionaryInterface::GetSerializedSizeInBytes(const DataVersionHeader& /*version*/) const {
  // Every call logs an error, so a caller sees a log line besides the 0.
  LOG(ERROR) << "Get size by version is not supported by the dictionary.";
  return 0;
}

bool DictionaryInterface::ValuesAreFullWords() const { return true; }

DictionaryInterface::BFSIterator* DictionaryInterface::GetBFSValueIterator(
    const BFSIteratorOptions& /*options*/) const {
  return nullptr;
}

// The payload argument is left untouched on this false answer.
bool DictionaryInterface::GetPropertyPayload(MemoryChunk* /*payload*/) const { return false; }

keyboard::decoder::LexiconInterface* DictionaryInterface::GetTraversableLexiconInterface(
    const std::string* /*config*/) const {
  return nullptr;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
