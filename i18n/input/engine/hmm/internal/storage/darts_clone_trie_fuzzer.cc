// Loads arbitrary bytes as a read-only double-array trie image and, when they load, runs the
// key lookups, both key iterators and lattice searches with and without a wildcard byte, and
// persists the trie. Nothing may crash, hang or read outside the input (the bytes sit in a heap
// block of exactly their size); what loads persists to its own bytes.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "i18n/input/engine/hmm/internal/storage/darts_clone_trie.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace {

using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::MemoryChunkStoragePersister;
using ::i18n_input::engine::hmm::BFSIteratorInput;
using ::i18n_input::engine::hmm::DartsCloneTrie;
using ::i18n_input::engine::hmm::TrieInterface;
using ::i18n_input::engine::hmm::TrieObjectDeleter;

void Require(bool condition) {
  if (!condition) std::abort();
}

void Search(const DartsCloneTrie& trie, int wildcard, const std::string& text) {
  TrieInterface::BFSIteratorOptions options;
  options.wildcard_char = wildcard;
  // A crafted unit array may give every unit 256 children that lead back into the array, so the
  // nodes of a wildcard search multiply per wildcard byte; a narrow label range keeps them few.
  options.wildcard_low_byte = 'a';
  options.wildcard_high_byte = 'd';
  std::unique_ptr<TrieInterface::BFSIterator, TrieObjectDeleter> it(trie.GetBFSIterator(options));
  Require(it != nullptr);
  for (size_t i = 0; i < text.size() && i < 6; ++i) {
    BFSIteratorInput edge;
    edge.start = static_cast<int32_t>(i);
    edge.end = static_cast<int32_t>(i + 1);
    edge.text = absl::string_view(text).substr(i, 1 + i % 2);
    edge.can_start = true;
    edge.can_continue = true;
    edge.continuable = true;
    it->Add(edge);
    std::string key;
    MemoryChunk value;
    for (it->PrepareEntries(static_cast<int>(i + 1)); !it->Done(); it->Next()) {
      it->GetKey(&key);
      it->GetValue(&value);
    }
  }
}

void Query(const DartsCloneTrie& trie, const std::string& text) {
  MemoryChunk value;
  for (size_t n = 0; n <= text.size(); ++n) {
    uint32_t id = 0;
    if (trie.GetNodeId(absl::string_view(text).substr(0, n), &id)) {
      Require(trie.ContainsKey(absl::string_view(text).substr(0, n)));
      Require(id < trie.Size());
      Require(trie.GetValue(id, 0, &value));
    }
  }
  std::unique_ptr<TrieInterface::Iterator, TrieObjectDeleter> it(
      trie.GetKeyIterator(TrieInterface::EXACT_MATCH));
  Require(it != nullptr);
  for (size_t i = 0; i < text.size(); ++i) {
    if (it->Push(absl::string_view(text).substr(i, 1)) && !it->Done()) it->GetValue(&value);
  }
  TrieInterface::IteratorOptions options;
  options.lookup_type = TrieInterface::WILDCARD_MATCH;
  options.wildcard = "*";
  for (size_t i = 0; i < text.size(); ++i) options.wildcard_expansions.push_back(text.substr(i, 2));
  std::unique_ptr<TrieInterface::Iterator, TrieObjectDeleter> wild(
      trie.GetKeyIteratorWithOptions(options));
  Require(wild != nullptr);
  for (int round = 0; round < 3 && wild->Push("*"); ++round) {
    std::string key;
    for (int n = 0; n < 64 && !wild->Done(); ++n, wild->Next()) {
      wild->GetKey(&key);
      wild->GetValue(&value);
    }
  }
  Search(trie, -1, text);
  Search(trie, text.empty() ? '?' : static_cast<uint8_t>(text[0]), text);

  MemoryChunk written;
  MemoryChunkStoragePersister persister(&written);
  Require(trie.Persist(&persister));
  Require(written.GetSize() == trie.GetSerializedSizeInBytes());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryChunk chunk;
  if (!::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(data, size, 0, &chunk)) return 0;
  DartsCloneTrie trie;
  const size_t consumed = trie.Load(chunk);
  if (consumed == 0) return 0;
  Require(consumed <= size + 7);
  // The lookups use the input's last bytes as key text (value records, in most valid inputs).
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  Query(trie, bytes.substr(size > 6 ? size - 6 : 0));
  return 0;
}
