/*
 * Define the static builders' input check, the measurement of the value payload width, and the
 * sizing of the two key-value tables. Each helper only logs on failure and returns false or a
 * size; the builder decides whether to stop.
 */
#include "i18n/input/engine/hmm/internal/storage/static_dictionary_builder_utils.h"

#include <algorithm>

#include "i18n/input/engine/hmm/internal/storage/trie_factory.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace static_dictionary_builder_utils {

bool PreCheck(const DictionaryBuilderInterface::Options& options,
              const std::vector<DictionaryBuilderInterface::Entry>* entries) {
  // A null vector and an empty one are treated alike, and this case alone is only a warning.
  if (entries == nullptr || entries->empty()) {
    LOG(WARNING) << "There is no input entries.";
    return false;
  }
  if (!TrieFactory::IsValidTypeName(options.key_set.trie_type)) {
    LOG(ERROR) << "Invalid underlying trie type for keys: " << options.key_set.trie_type;
    return false;
  }
  if (!TrieFactory::IsValidTypeName(options.value_set.trie_type)) {
    LOG(ERROR) << "Invalid underlying trie type for values: " << options.value_set.trie_type;
    return false;
  }
  // The compact layout accepts only these two key trie kinds. A type that is otherwise valid, such
  // as DATrie, is refused here.
  if (options.compact && options.key_set.trie_type != "MarisaTrie" &&
      options.key_set.trie_type != "DartsCloneTrie") {
    LOG(ERROR) << "Invalid underlying trie type for compacted dictionary.";
    return false;
  }
  return true;
}

size_t DetectValuePayloadSize(const std::vector<DictionaryBuilderInterface::Entry>& entries) {
  size_t width = 0;
  for (const DictionaryBuilderInterface::Entry& entry : entries) {
    const char* bytes = entry.value_payload.GetConstBasePointer();
    size_t size = entry.value_payload.GetSize();
    while (size > 0 && bytes[size - 1] == 0) --size;
    width = std::max(width, size);
  }
  return width;
}

// The node table takes 4 bytes per entry and the payload table 1 byte, so 3 entries need 12 and 3
// bytes.
bool ResizeKeyValueTables(size_t n, MemoryChunk* nodes, MemoryChunk* payloads) {
  if (!nodes->Resize(n * sizeof(uint32_t))) {
    LOG(ERROR) << "Failed to allocate space for key-value node table.";
    LOG(ERROR) << "Failed to build the key value table.";
    return false;
  }
  // Each failure logs its own cause and then the shared message about the key value table.
  if (!payloads->Resize(n)) {
    LOG(ERROR) << "Failed to allocate space for key-value payload table.";
    LOG(ERROR) << "Failed to build the key value table.";
    return false;
  }
  return true;
}

}  // namespace static_dictionary_builder_utils
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
