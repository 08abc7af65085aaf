// Static dictionaries for tests, fuzz seeds and benchmarks, built from a list of (key, value,
// payload byte) entries with the building constructor, in the basic or the compact layout.
//
//   std::unique_ptr<StaticDictionary> dictionary = static_dictionary_testing::Build(
//       {{"ni", "你", 1}, {"ni", "尼", 2}, {"hao", "好", 3}}, {});
//   std::string image = static_dictionary_testing::ImageOf(*dictionary);
//
// Both tries are succinct tries ("MarisaTrie"). A value's payload is two bytes: its length and
// its first byte; its fingerprint is its length times 257. Entries of one key must be adjacent.
#ifndef TESTING_STATIC_DICTIONARY_FIXTURES_H_
#define TESTING_STATIC_DICTIONARY_FIXTURES_H_

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/marisa_trie_builder.h"
#include "i18n/input/engine/hmm/internal/storage/static_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/trie_builder_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace static_dictionary_testing {

using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::hmm::FlatVector;
using ::i18n_input::engine::hmm::StaticDictionary;
using ::i18n_input::engine::hmm::TrieBuilderInterface;
using ::i18n_input::engine::hmm::TrieInterface;

// Each entry's value is stored once in the value trie, and `payload` becomes this entry's byte in
// the payload column.
struct Entry {
  std::string key;
  std::string value;
  uint8_t payload;
};

// Has the same switches as the single-trie layout, plus token_category, which is copied into the
// meta data unchanged.
struct Layout {
  bool compact = false;
  bool values_only = false;
  bool fingerprints = false;
  uint32_t token_category = 0;
};

// A succinct trie of `keys` (distinct) with the given equal-length values; writes each key's node.
inline std::unique_ptr<TrieInterface> BuildTrie(const std::vector<std::string>& keys,
                                                const std::vector<std::string>& values,
                                                std::vector<uint32_t>* node_ids) {
  // Makes one builder entry per key, each holding a single value chunk made from `values[i]`.
  std::vector<TrieBuilderInterface::Entry> entries(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    entries[i].key = keys[i];
    MemoryChunk value;
    ::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(values[i].data(), values[i].size(), 0,
                                                            &value);
    entries[i].values.push_back(value);
  }
  ::i18n_input::engine::hmm::MarisaTrieBuilder builder;
  std::unique_ptr<TrieInterface> trie(builder.Build(TrieBuilderInterface::Options(), &entries));
  // node_ids is cleared first, then filled from each built entry's node_id in the order of
  // `entries`.
  node_ids->clear();
  for (const auto& entry : entries) node_ids->push_back(entry.node_id);
  return trie;
}

// Returns a chunk holding `bytes` at offset 0; together with BytesOf it turns vectors into raw
// columns.
inline MemoryChunk ChunkOf(const std::string& bytes) {
  MemoryChunk chunk;
  ::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(bytes.data(), bytes.size(), 0, &chunk);
  return chunk;
}

// Returns the raw host-order bytes of the elements: two uint32s give 8 bytes.
template <typename T>
std::string BytesOf(const std::vector<T>& values) {
  return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

inline std::unique_ptr<StaticDictionary> Build(const std::vector<Entry>& entries,
                                               const Layout& layout) {
  // The value trie.
  std::vector<std::string> values;
  // Collects the distinct values in first-appearance order; their index matches value_nodes.
  for (const Entry& e : entries) {
    if (std::find(values.begin(), values.end(), e.value) == values.end()) values.push_back(e.value);
  }
  std::vector<std::string> value_payloads;
  for (const std::string& v : values) {
    value_payloads.push_back(std::string{static_cast<char>(v.size()), v.empty() ? '\0' : v[0]});
  }
  std::vector<uint32_t> value_nodes;
  std::unique_ptr<TrieInterface> value_trie = BuildTrie(values, value_payloads, &value_nodes);
  std::map<std::string, uint32_t> value_node_of;
  for (size_t i = 0; i < values.size(); ++i) value_node_of[values[i]] = value_nodes[i];
  // Indexed by value node id and sized by the trie, so each value's fingerprint sits at its node,
  // and nodes with no value keep 0; "ab" gives 514.
  std::vector<uint16_t> fingerprints(value_trie->Size(), 0);
  for (size_t i = 0; i < values.size(); ++i) {
    fingerprints[value_nodes[i]] = static_cast<uint16_t>(values[i].size() * 257);
  }

  StaticDictionary::MetaData meta;
  meta.value_trie_type = "MarisaTrie";
  meta.token_category = layout.token_category;
  meta.has_fingerprints = layout.fingerprints;
  meta.values_only = layout.values_only;
  // Values-only wins over compact, so the two are never both set.
  meta.is_compact = layout.compact && !layout.values_only;
  const MemoryChunk fingerprint_chunk =
      layout.fingerprints ? ChunkOf(BytesOf(fingerprints)) : MemoryChunk();
  // A values-only dictionary has no key trie, empty node and payload columns, and no index;
  // fingerprints still follow the layout.
  if (layout.values_only) {
    return std::make_unique<StaticDictionary>(meta, nullptr, value_trie.release(), MemoryChunk(),
                                              MemoryChunk(), fingerprint_chunk, nullptr);
  }
  meta.key_trie_type = "MarisaTrie";
  // Counts every entry, including each entry of a repeated key.
  meta.num_entries = static_cast<uint32_t>(entries.size());

  // Keys with their runs of entries, in the order given.
  std::vector<std::string> keys;
  std::vector<std::vector<const Entry*>> runs;
  for (const Entry& e : entries) {
    if (keys.empty() || keys.back() != e.key) {
      keys.push_back(e.key);
      runs.emplace_back();
    }
    runs.back().push_back(&e);
  }
  std::vector<uint32_t> key_nodes;
  std::string column;
  std::string payloads;
  if (!layout.compact) {
    std::vector<std::string> words;
    uint32_t start = 0;
    for (const auto& run : runs) {
      // Each key's trie value is its run start above 9 bits of count, with starts accumulating in
      // the given key order. Runs of 2 and 1 give words 2 and 1 << 9 | 1 = 513.
      const uint32_t word = start << 9 | static_cast<uint32_t>(run.size());
      words.push_back(std::string(reinterpret_cast<const char*>(&word), 4));
      start += static_cast<uint32_t>(run.size());
    }
    std::unique_ptr<TrieInterface> key_trie = BuildTrie(keys, words, &key_nodes);
    std::vector<uint32_t> nodes;
    // The node and payload columns list each run in the given key order, matching the starts
    // packed above.
    for (const auto& run : runs) {
      for (const Entry* e : run) {
        nodes.push_back(value_node_of[e->value]);
        payloads.push_back(static_cast<char>(e->payload));
      }
    }
    return std::make_unique<StaticDictionary>(meta, key_trie.release(), value_trie.release(),
                                              ChunkOf(BytesOf(nodes)), ChunkOf(payloads),
                                              fingerprint_chunk, nullptr);
  }
  // Compact: the table follows the key trie's node ids.
  std::unique_ptr<TrieInterface> key_trie =
      BuildTrie(keys, std::vector<std::string>(keys.size(), std::string(1, '\0')), &key_nodes);
  std::vector<size_t> order(keys.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Compact key trie values are a single NUL byte; instead, the table follows ascending key node
  // ids.
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return key_nodes[a] < key_nodes[b]; });
  std::vector<uint32_t> nodes;
  std::vector<uint32_t> listed_keys;
  std::vector<uint32_t> listed_starts;
  for (size_t k : order) {
    // Only keys with two or more entries get a (node, start) pair. For key nodes 0, 1 and 2 with
    // runs of 1, 3 and 1, node 1 is listed with start 1.
    if (runs[k].size() >= 2) {
      listed_keys.push_back(key_nodes[k]);
      listed_starts.push_back(static_cast<uint32_t>(nodes.size()));
    }
    for (const Entry* e : runs[k]) {
      nodes.push_back(value_node_of[e->value]);
      payloads.push_back(static_cast<char>(e->payload));
    }
  }
  // Closing pair: the key count and the total entry count. In the example above, listed_keys ends
  // as [1, 3] and listed_starts as [1, 5].
  listed_keys.push_back(static_cast<uint32_t>(keys.size()));
  listed_starts.push_back(static_cast<uint32_t>(nodes.size()));
  // The compact node column is a persisted FlatVector<32> image rather than raw uint32s.
  FlatVector<32> node_vector(nodes);
  MemoryChunk node_chunk;
  ::i18n_input::engine::MemoryChunkStoragePersister persister(&node_chunk);
  node_vector.Persist(&persister);
  // The dictionary receives both tries and the index, with its two FlatVectors, as raw pointers.
  return std::make_unique<StaticDictionary>(
      meta, key_trie.release(), value_trie.release(), node_chunk, ChunkOf(payloads),
      fingerprint_chunk,
      new StaticDictionary::KeyValueTableIndex(new FlatVector<32>(listed_keys),
                                               new FlatVector<32>(listed_starts)));
}

// The stored image (empty when Persist fails).
inline std::string ImageOf(const StaticDictionary& dictionary) {
  // Persists into a fresh chunk and copies its bytes out whole.
  MemoryChunk chunk;
  ::i18n_input::engine::MemoryChunkStoragePersister persister(&chunk);
  if (!dictionary.Persist(&persister)) return std::string();
  return std::string(chunk.GetConstBasePointer(), chunk.GetSize());
}

}  // namespace static_dictionary_testing

#endif  // TESTING_STATIC_DICTIONARY_FIXTURES_H_
