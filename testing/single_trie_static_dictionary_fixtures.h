// Single-trie static dictionaries for tests, fuzz seeds and benchmarks, and the image of a
// SparseVector (which the library only reads).
//
//   std::unique_ptr<SingleTrieStaticDictionary> dictionary =
//       single_trie_testing::Build({{"ab", "x", 1}}, /*self_valued=*/{"cd"}, {});
//
// The data trie is a succinct trie holding every key and value. A value's payload is two bytes
// (its length and its first byte) and its fingerprint its length times 257; a self-valued key is
// a value too. Entries of one key must be adjacent.
#ifndef TESTING_SINGLE_TRIE_STATIC_DICTIONARY_FIXTURES_H_
#define TESTING_SINGLE_TRIE_STATIC_DICTIONARY_FIXTURES_H_

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/single_trie_static_dictionary.h"
#include "i18n/input/engine/lib/internal/bit_vector.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "testing/static_dictionary_fixtures.h"

namespace single_trie_testing {

using ::i18n_input::engine::BitVector;
using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::MemoryChunkStoragePersister;
using ::i18n_input::engine::hmm::FlatVector;
using ::i18n_input::engine::hmm::SingleTrieStaticDictionary;
using ::i18n_input::engine::hmm::TrieInterface;
using ::static_dictionary_testing::BytesOf;
using ::static_dictionary_testing::ChunkOf;
using ::static_dictionary_testing::Entry;

// Chooses how Build lays out the tables. compact orders the entry table by key node and indexes it
// with select bits instead of packing runs into trie values. values_only leaves out the node and
// payload columns and counts no entries. fingerprints adds the fingerprint sparse vector.
struct Layout {
  bool compact = false;
  bool values_only = false;
  bool fingerprints = false;
};

// The image of a SparseVector, written independently of SparseVector::Persist: ids with an
// element are the keys of `elements`, each element `element_size` bytes; the presence bits carry
// a rank index only.
inline MemoryChunk SparseVectorImage(size_t id_count, const std::map<size_t, std::string>& elements,
                                     uint32_t element_size) {
  // Holds one presence bit per id from 0 to id_count - 1, with the elements appended in id order.
  // For example, id_count 3 with {1: "ab"} gives bits 0 1 0 and values "ab". Ids in `elements` at
  // or past id_count are left out.
  BitVector presence;
  std::string values;
  for (size_t id = 0; id < id_count; ++id) {
    const auto found = elements.find(id);
    presence.push_back(found != elements.end());
    if (found != elements.end()) values += found->second;
  }
  presence.build(/*enables_select0=*/false, /*enables_select1=*/false);
  MemoryChunk image;
  MemoryChunkStoragePersister persister(&image);
  ::i18n_input::engine::storage_utils::PersistModelAligned(presence, 8, &persister);
  ::i18n_input::engine::buffer_utils::PersistMemoryChunkWith8BytesLengthHeaderAligned(
      ChunkOf(values), 8, &persister);
  // The element size ends the image as 4 raw bytes. It follows the bit vector and the
  // length-prefixed values, each of which is aligned to 8.
  persister.Append(&element_size, 4);
  return image;
}

// Returns the image that FlatVector<N>::Persist writes for `values`; Build uses it for the flags
// and compact node columns.
template <int N, typename T>
MemoryChunk FlatVectorImage(const std::vector<T>& values) {
  FlatVector<N> vector(values);
  MemoryChunk image;
  MemoryChunkStoragePersister persister(&image);
  vector.Persist(&persister);
  return image;
}

inline std::unique_ptr<SingleTrieStaticDictionary> Build(
    const std::vector<Entry>& entries, const std::vector<std::string>& self_valued,
    const Layout& layout) {
  std::vector<std::string> keys;
  std::vector<std::vector<const Entry*>> runs;
  for (const Entry& e : entries) {
    // A new run starts whenever the key differs from the previous entry's key. So entries {ab,x},
    // {ab,y}, {cd,z} give keys ab and cd, with runs of 2 and 1.
    if (keys.empty() || keys.back() != e.key) {
      keys.push_back(e.key);
      runs.emplace_back();
    }
    runs.back().push_back(&e);
  }
  // Self-valued keys add no entries, so their run_count stays 0.
  for (const std::string& key : self_valued) {
    keys.push_back(key);
    runs.emplace_back();
  }
  std::set<std::string> value_set(self_valued.begin(), self_valued.end());
  for (const Entry& e : entries) value_set.insert(e.value);
  // Keys come first in their given order, then each value in sorted order unless it is already
  // listed. A string that is both a key and a value therefore gets one node.
  std::vector<std::string> strings(keys);
  for (const std::string& v : value_set) {
    if (std::find(strings.begin(), strings.end(), v) == strings.end()) strings.push_back(v);
  }
  // Node ids first (the trie's values do not change them), then the real values.
  std::vector<uint32_t> nodes;
  ::static_dictionary_testing::BuildTrie(strings, std::vector<std::string>(strings.size(), "...."),
                                         &nodes);
  // Node ids come from the placeholder build. Each placeholder is 4 bytes, the same length as the
  // real words written below.
  std::map<std::string, uint32_t> node_of;
  for (size_t i = 0; i < strings.size(); ++i) node_of[strings[i]] = nodes[i];
  // The tables indexed by node id are sized by the string count, so node ids must be below it.
  const size_t node_count = strings.size();

  // Table order: keys by node id in the compact layout, as given in the basic one.
  std::vector<size_t> order(keys.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorting puts the runs of the entry table in node order. The bit index below is built walking
  // nodes 0 upward, so it only matches this order.
  if (layout.compact) {
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return node_of[keys[a]] < node_of[keys[b]]; });
  }
  std::vector<uint32_t> value_nodes;
  std::string payloads;
  std::vector<uint32_t> run_start(node_count, 0);
  std::vector<uint32_t> run_count(node_count, 0);
  for (size_t k : order) {
    // Records where this key's run begins in the entry table. In the basic layout, with runs ab:2
    // then cd:1, ab gets start 0 and count 2, and cd gets start 2 and count 1.
    run_start[node_of[keys[k]]] = static_cast<uint32_t>(value_nodes.size());
    run_count[node_of[keys[k]]] = static_cast<uint32_t>(runs[k].size());
    for (const Entry* e : runs[k]) {
      value_nodes.push_back(node_of[e->value]);
      payloads.push_back(static_cast<char>(e->payload));
    }
  }
  std::vector<std::string> trie_values;
  for (const std::string& s : strings) {
    const uint32_t node = node_of[s];
    // The basic layout packs start above 9 bits of count: start 2 and count 1 give 2 << 9 | 1 =
    // 1025, so a run must stay below 512 entries. Nodes without a run, and every node in the
    // compact layout, get 0.
    const uint32_t word = layout.compact ? 0 : (run_start[node] << 9 | run_count[node]);
    trie_values.push_back(std::string(reinterpret_cast<const char*>(&word), 4));
  }
  // The second build uses the real 4-byte host-order words. `nodes` is overwritten, while node_of
  // keeps the ids from the first build.
  std::unique_ptr<TrieInterface> trie =
      ::static_dictionary_testing::BuildTrie(strings, trie_values, &nodes);

  std::vector<uint32_t> flags(node_count, 0);
  std::map<size_t, std::string> value_payloads;
  std::map<size_t, std::string> fingerprints;
  for (const std::string& v : value_set) {
    const uint32_t node = node_of[v];
    flags[node] = 1;
    // The payload is the length cast to char plus the first byte, or NUL for an empty value; "ab"
    // gives bytes 2 and 'a'.
    value_payloads[node] = std::string{static_cast<char>(v.size()), v.empty() ? '\0' : v[0]};
    // The value's length times 257, truncated to 16 bits: "ab" gives 514, stored as 2 host-order
    // bytes.
    const uint16_t fingerprint = static_cast<uint16_t>(v.size() * 257);
    fingerprints[node] = std::string(reinterpret_cast<const char*>(&fingerprint), 2);
  }

  SingleTrieStaticDictionary::MetaData meta;
  meta.data_trie_type = "MarisaTrie";
  // Values-only dictionaries count no entries and are never marked compact.
  meta.num_entries = layout.values_only ? 0 : static_cast<uint32_t>(value_nodes.size());
  meta.has_fingerprints = layout.fingerprints;
  meta.is_compact = layout.compact && !layout.values_only;
  meta.values_only = layout.values_only;
  SingleTrieStaticDictionary::KeyValueTableIndex* index = nullptr;
  MemoryChunk node_column;
  if (!layout.values_only) {
    // Each node gets one 1 followed by a 0 per entry of its run, then a closing 1: run counts 2,
    // 0, 1 give 1 0 0 1 1 0 1. The zeros before node k's 1 count the entries of earlier nodes,
    // which is node k's run start; select1 is enabled to find those 1s.
    if (layout.compact) {
      auto* bits = new BitVector;
      for (size_t node = 0; node < node_count; ++node) {
        bits->push_back(true);
        for (uint32_t i = 0; i < run_count[node]; ++i) bits->push_back(false);
      }
      bits->push_back(true);
      bits->build(/*enables_select0=*/false, /*enables_select1=*/true);
      index = new SingleTrieStaticDictionary::KeyValueTableIndex(bits);
      // The compact layout stores the value-node column as a FlatVector image, while the basic
      // layout stores raw host-order uint32s.
      node_column = FlatVectorImage<32>(value_nodes);
    } else {
      node_column = ChunkOf(BytesOf(value_nodes));
    }
  }
  // The dictionary receives the trie and the index as raw pointers. The value payload sparse
  // vector is always passed, with 2-byte elements; the fingerprint one is passed only when the
  // layout asks for it.
  return std::make_unique<SingleTrieStaticDictionary>(
      meta, trie.release(), FlatVectorImage<32>(flags),
      layout.values_only ? MemoryChunk() : node_column,
      layout.values_only ? MemoryChunk() : ChunkOf(payloads),
      layout.fingerprints ? SparseVectorImage(node_count, fingerprints, 2) : MemoryChunk(),
      SparseVectorImage(node_count, value_payloads, 2), index);
}

// Works for any type with a const Persist taking a persister, and returns an empty string when
// Persist fails.
template <typename Dictionary>
std::string ImageOf(const Dictionary& dictionary) {
  MemoryChunk chunk;
  MemoryChunkStoragePersister persister(&chunk);
  if (!dictionary.Persist(&persister)) return std::string();
  return std::string(chunk.GetConstBasePointer(), chunk.GetSize());
}

}  // namespace single_trie_testing

#endif  // TESTING_SINGLE_TRIE_STATIC_DICTIONARY_FIXTURES_H_
