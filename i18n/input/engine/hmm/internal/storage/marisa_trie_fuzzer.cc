// Loads arbitrary bytes as the stored form of the succinct-trie kind and, when they load, reads
// every key and value, walks the nodes, runs the key iterators and a lattice search with and
// without a wildcard, and persists the trie. Nothing may crash, hang or read outside the input
// (the bytes sit in a heap block of exactly their size); what loads persists to its own size.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/marisa_trie.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace {

using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::MemoryChunkStoragePersister;
using ::i18n_input::engine::hmm::BFSIteratorInput;
using ::i18n_input::engine::hmm::MarisaTrie;
using ::i18n_input::engine::hmm::TrieInterface;
using ::i18n_input::engine::hmm::TrieObjectDeleter;

void Require(bool condition) {
  if (!condition) std::abort();
}

void Search(const MarisaTrie& trie, int lookup_type, int wildcard, const std::string& text) {
  TrieInterface::BFSIteratorOptions options;
  options.lookup_type = lookup_type;
  options.wildcard_char = wildcard;
  std::unique_ptr<TrieInterface::BFSIterator, TrieObjectDeleter> it(trie.GetBFSIterator(options));
  Require(it != nullptr);
  for (size_t i = 0; i < text.size() && i < 8; ++i) {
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

void Query(const MarisaTrie& trie, const std::string& text) {
  std::string key;
  MemoryChunk value;
  std::vector<std::string> labels;
  std::vector<uint32_t> children;
  const uint32_t size = static_cast<uint32_t>(trie.Size());
  for (uint32_t id = 0; id < size + 4 && id < 2048; ++id) {
    if (trie.GetKey(id, &key)) {
      uint32_t found = 0;
      Require(trie.GetNodeId(key, &found) && found == id);
    }
    trie.GetValue(id, 0, &value);
    trie.GetChildrenByTraversableNodeId(id, &labels, &children);
    trie.GetKeyByTraversableNodeId(id, &key);
    trie.GetIncomeEdgeByTraversableNodeId(id, &key);
    trie.GetNodeIdByTraversableNodeId(id, nullptr);
  }
  for (auto type : {TrieInterface::EXACT_MATCH, TrieInterface::PREFIX_MATCH}) {
    std::unique_ptr<TrieInterface::Iterator, TrieObjectDeleter> it(trie.GetKeyIterator(type));
    Require(it != nullptr);
    for (size_t i = 0; i < text.size() && i < 8; ++i) {
      it->Push(absl::string_view(text).substr(i, 1));
      for (int n = 0; n < 64 && !it->Done(); ++n) it->Next();
    }
  }
  Search(trie, 0, -1, text);
  Search(trie, 1, -1, text);
  Search(trie, 0, text.empty() ? '?' : text[0], text);
  Search(trie, 1, text.empty() ? '?' : text[0], text);

  MemoryChunk written;
  MemoryChunkStoragePersister persister(&written);
  Require(trie.Persist(&persister));
  Require(written.GetSize() == trie.GetSerializedSizeInBytes());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryChunk chunk;
  if (!::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(data, size, 0, &chunk)) return 0;
  MarisaTrie trie;
  const size_t consumed = trie.Load(chunk);
  if (consumed == 0) return 0;
  Require(consumed <= size + 7);
  // The searches use the input's last bytes as lattice text (key text, in most valid inputs).
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  Query(trie, bytes.substr(size > 8 ? size - 8 : 0));
  return 0;
}
