/*
 * Turns a list of entries into a DATrie, and writes each entry's final leaf id back into it. Build
 * first checks the options (byte-order keys only), then initialises the trie with the alphabet and
 * wildcard, and inserts each entry's int32 value. A second pass then looks every key up again to
 * fill in node ids. The passes are separate because a later insertion can move cells that belong
 * to earlier keys. Any nonzero key order, a wildcard that fails to initialise, or an entry without
 * exactly one value aborts the build with null.
 */
#include "i18n/input/engine/hmm/internal/storage/da_trie_builder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "absl/log/log.h"
#include "i18n/input/engine/hmm/internal/storage/da_trie.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// The int32 in the first 4 bytes of `value` (host order); missing bytes read as zero.
int32_t ValueOf(const MemoryChunk& value) {
  int32_t result = 0;
  // At most 4 bytes are copied into the low-address end of result; a 2-byte chunk fills two bytes
  // and leaves the rest zero, and an empty chunk gives 0.
  const size_t n = std::min(sizeof(result), value.GetSize());
  if (n > 0) std::memcpy(&result, value.GetConstBasePointer(), n);
  return result;
}

}  // namespace

TrieInterface* DATrieBuilder::Build(const Options& options, std::vector<Entry>* entries) {
  if (entries == nullptr) return nullptr;
  if (options.key_order != 0) {
    LOG(ERROR) << "Da trie only supports output keys in alphabet order.";
    return nullptr;
  }
  const std::string alphabet(options.alphabet.begin(), options.alphabet.end());
  std::unique_ptr<DATrie> trie(new DATrie);
  // Only the low byte of wildcard_char is used, so a value such as 0x13F becomes '?'.
  if (!trie->Initialize(alphabet, static_cast<char>(options.wildcard_char & 0xFF))) {
    LOG(ERROR) << "Failed to initialize the da trie by: " << alphabet << ", "
               << options.wildcard_char;
    return nullptr;
  }
  for (const Entry& entry : *entries) {
    if (entry.values.size() != 1) {
      LOG(ERROR) << "Each key should contains only 1 value.";
      return nullptr;
    }
    // A refused insertion is logged but does not stop the build; that entry ends up with node_id 0
    // in the second pass.
    if (!trie->AddKeyValue(entry.key, ValueOf(entry.values[0]), nullptr, nullptr)) {
      LOG(ERROR) << "Failed to insert key: " << entry.key;
    }
  }
  // Ids are read after every insertion, since an insertion may move earlier keys.
  for (Entry& entry : *entries) {
    const int32_t value = ValueOf(entry.values[0]);
    int32_t stored = 0;
    const uint32_t node = trie->FindTrieNode(entry.key);
    // FindTrieNode answers 0 when the key's path is absent, and FindLeafNode is skipped in that
    // case, so a leaf of 0 marks an entry that is not in the trie.
    const uint32_t leaf = node == 0 ? 0 : trie->FindLeafNode(node, &stored);
    entry.node_id = leaf;
    if (leaf == 0) {
      LOG(ERROR) << "Failed to insert entry: " << entry.key << ", " << value;
    } else if (stored != value) {
      LOG(ERROR) << "Duplicated entry: " << entry.key << ", " << value;
    }
  }
  // The caller takes ownership of the returned trie.
  return trie.release();
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
