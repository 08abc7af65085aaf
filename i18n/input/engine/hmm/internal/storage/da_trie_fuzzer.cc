// Loads arbitrary bytes as a DATrie image and, when they load, walks the trie through every query
// kind and edits it. Nothing may crash, hang or read outside the input (the bytes sit in a heap
// block of exactly their size).
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/da_trie.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace {

using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::MemoryChunkStoragePersister;
using ::i18n_input::engine::hmm::BFSIteratorInput;
using ::i18n_input::engine::hmm::DATrie;
using ::i18n_input::engine::hmm::TrieInterface;
using ::i18n_input::engine::hmm::TrieObjectDeleter;

// Aborting turns a broken expectation into a crash that the fuzzer records.
void Require(bool condition) {
  if (!condition) std::abort();
}

// Every read-only query is run against the trie, and most results are thrown away; only the
// Require checks, crashes and hangs matter here.
void Query(const DATrie& trie, size_t cell_count) {
  std::string key;
  MemoryChunk value;
  std::vector<std::string> labels;
  std::vector<uint32_t> children;
  // Node ids around and past the cell count.
  for (uint32_t id = 0; id < cell_count + 4 && id < 4096; ++id) {
    if (trie.GetKey(id, &key)) trie.GetNodeId(key, nullptr);
    trie.GetValue(id, 0, &value);
    trie.GetChildrenByTraversableNodeId(id, &labels, &children);
    trie.GetKeyByTraversableNodeId(id, &key);
    trie.GetIncomeEdgeByTraversableNodeId(id, &key);
    uint32_t node = 0;
    trie.GetNodeIdByTraversableNodeId(id, &node);
  }
  // The largest id checks that an id far past any cell is refused without reading memory.
  trie.GetValue(0xFFFFFFFFu, 0, &value);
  trie.Size();

  std::unique_ptr<TrieInterface::Iterator, TrieObjectDeleter> prefix(
      trie.GetKeyIterator(TrieInterface::PREFIX_MATCH));
  Require(prefix != nullptr);
  for (const char* segment : {"", "a", "b", "ab"}) {
    prefix->Reset();
    if (!prefix->Push(segment)) continue;
    // The 200-step cap bounds the work even if an iterator yields many keys.
    for (int i = 0; i < 200 && !prefix->Done(); ++i, prefix->Next()) prefix->GetKey(&key);
  }

  // Ordered searches both ways; each step must land on a key.
  for (const char* text : {"", "a", "ab", "?", "a?", "??"}) {
    int32_t v = 0;
    int steps = 0;
    // Each ordered search is capped at 200 steps, and every id it returns must name a stored key.
    for (uint32_t id = trie.PrefixFindFirstValue(text, &v); id != 0 && steps < 200; ++steps) {
      Require(trie.GetKey(id, &key));
      id = trie.PrefixFindNextValue(text, id, &v);
    }
    steps = 0;
    for (uint32_t id = trie.PrefixFindLastValue(text, &v); id != 0 && steps < 200; ++steps) {
      Require(trie.GetKey(id, &key));
      id = trie.PrefixFindPrevValue(text, id, &v);
    }
    steps = 0;
    for (uint32_t id = trie.FindFirstValue(text, &v); id != 0 && steps < 200; ++steps) {
      Require(trie.GetKey(id, &key));
      id = trie.FindNextValue(text, id, &v);
    }
    steps = 0;
    for (uint32_t id = trie.FindLastValue(text, &v); id != 0 && steps < 200; ++steps) {
      Require(trie.GetKey(id, &key));
      id = trie.FindPrevValue(text, id, &v);
    }
  }

  // Both BFS lookup types are covered; '?' is used as the wildcard only when the trie accepts it
  // as a wildcard key, otherwise -1 turns wildcards off.
  for (int lookup_type : {0, 1}) {
    TrieInterface::BFSIteratorOptions options;
    options.lookup_type = lookup_type;
    options.prefix_match_min_units = 0;
    options.wildcard_char = trie.IsValidWildCardKey("?") ? '?' : -1;
    std::unique_ptr<TrieInterface::BFSIterator, TrieObjectDeleter> it(
        trie.GetBFSIterator(options));
    Require(it != nullptr);
    // The edges include an empty text, a two-letter text and the wildcard.
    const char* texts[] = {"a", "b", "?", "", "ab"};
    for (int end = 1; end <= 4; ++end) {
      for (const char* text : texts) {
        BFSIteratorInput edge;
        edge.start = end - 1;
        edge.end = end;
        edge.text = text;
        edge.can_start = edge.can_continue = edge.continuable = true;
        it->Add(edge);
      }
      int entries = 0;
      for (it->PrepareEntries(end); !it->Done() && entries < 200; it->Next(), ++entries) {
        it->GetKey(&key);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryChunk chunk;
  // An empty input leaves the chunk unsized instead of resizing it to zero bytes.
  if (size > 0) {
    Require(chunk.Resize(size));
    std::memcpy(chunk.GetBasePointer(), data, size);
  }
  DATrie trie;
  const size_t consumed = trie.Load(chunk);
  // A return of 0 means the image was refused, and there is nothing further to check.
  if (consumed == 0) return 0;
  Require(consumed <= size);
  Require(trie.IsValid());
  // The cell count is derived from the bytes Load consumed: (consumed - header size) / cell size.
  const size_t cell_count = (consumed - DATrie::kImageHeaderSize) / DATrie::kCellSize;
  Query(trie, cell_count);

  // Edits on a loaded image stay in bounds.
  for (const char* key : {"a", "ab", "ba", "abc", "b"}) trie.AddKeyValue(key, 3, nullptr, nullptr);
  trie.RemoveKey("ab");
  // After the edits the whole serialized size, header included, is divided by the cell size; this
  // gives a bound slightly above the cell count.
  Query(trie, trie.GetSerializedSizeInBytes() / DATrie::kCellSize);
  MemoryChunk image;
  MemoryChunkStoragePersister persister(&image);
  // The edited trie is round-tripped through an image, and only a crash during reload would count
  // as a failure.
  if (trie.Persist(&persister)) {
    DATrie reloaded;
    reloaded.Load(image);
  }
  return 0;
}
