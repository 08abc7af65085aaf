/*
 * Builds a read-only SingleTrieStaticDictionary from caller entries. BuilderBase::Build copies the
 * entries, adds a (V, V) value entry for each value that lacks one, sorts, groups equal keys into
 * trie entries, builds the trie, maps each trie entry to its node id and writes entry ids back to
 * the caller's entries. The layout subclass then makes the key-value tables, and the base adds
 * node flags, optional fingerprints and value payloads, all keyed by node id. Every step reads
 * fields of a shared Work filled by the steps before it, so the order in Build must be kept.
 */
#include "i18n/input/engine/hmm/internal/storage/single_trie_static_dictionary_builder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/log/log.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_builder_factory.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/static_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/static_dictionary_builder_utils.h"
#include "i18n/input/engine/hmm/internal/storage/trie_builder_factory.h"
#include "i18n/input/engine/hmm/internal/storage/trie_builder_interface.h"
#include "i18n/input/engine/lib/internal/bit_vector.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/sparse_vector.h"

namespace i18n_input {
namespace engine {
namespace hmm {

using static_dictionary_builder_utils::DetectValuePayloadSize;
using static_dictionary_builder_utils::ImageOf;
using static_dictionary_builder_utils::KeyValuePayloadByte;
using static_dictionary_builder_utils::LogBrokenContract;
using static_dictionary_builder_utils::ResizeKeyValueTables;

// The steps both layouts share: the working list with its value entries, sorting, the data
// trie, entry ids, node flags, fingerprints and value payloads. A layout supplies the trie
// values and the key-value tables.
class SingleTrieStaticDictionaryBuilder::BuilderBase : public DictionaryBuilderInterface {
 public:
  // Filled by GenerateTrieEntries for every working entry; KeyNode and FillEntryId read it by
  // working index.
  struct EntryMetaInfo {
    uint64_t key_index = 0;  // the trie entry of the entry's key; trie size for an empty key
    uint64_t entry_index = 0;  // the entry's index in the working list
    uint64_t rank = 0;  // the entry's position among the entries of its key
  };

  // Sorts the caller's entries in place and fills their ids; returns an owned dictionary, or null
  // after logging a reason.
  SingleTrieStaticDictionary* Build(const Options& options, std::vector<Entry>* entries) override;

  // Holds for caller entries that already have key == value, which is how AppendValueEntries
  // avoids adding a second (V, V).
  static bool IsValueEntry(const Entry& entry) { return entry.key == entry.value; }

 protected:
  // What one build makes, step by step.
  struct Work {
    std::vector<Entry> entries;  // the working list
    std::vector<EntryMetaInfo> meta_infos;  // one per working entry
    std::vector<TrieBuilderInterface::Entry> trie_entries;  // one per distinct non-empty key
    // The first index of each key's entries and their number, per trie entry.
    std::vector<std::pair<uint64_t, uint64_t>> key_runs;
    // Value string to the sorted working index of its value entry; built after sorting, so indices
    // are final positions.
    absl::flat_hash_map<absl::string_view, uint64_t> value_to_index;
    std::unique_ptr<TrieInterface> trie;
    // node_of_trie_entry[i] is the node id read from trie_entries[i], so it shares its index with
    // key_runs.
    std::vector<uint32_t> node_of_trie_entry;
    uint32_t node_count = 0;  // the largest node id + 1
  };
  // The key-value tables of a layout.
  struct Tables {
    uint32_t num_entries = 0;
    MemoryChunk key_value_nodes;
    MemoryChunk key_value_payloads;
    SingleTrieStaticDictionary::KeyValueTableIndex* index = nullptr;  // owned until handed over
  };

  // The value each key's trie entry carries, and its size.
  virtual bool MakeTrieValue(uint64_t first, uint64_t count, MemoryChunk* value) const = 0;
  virtual int32_t TrieValueSize() const = 0;
  // Runs after GenerateTrieEntries, because it needs key_runs, and before any trie is built.
  virtual bool CheckLimits(const Work& work) const = 0;
  // Runs after FillEntryId; only the compact layout sets tables->index.
  virtual bool BuildTables(const Work& work, Tables* tables) const = 0;
  // Copied into meta.is_compact.
  virtual bool compact() const = 0;

  // The node id of the working entry's key; false for an empty key.
  static bool KeyNode(const Work& work, size_t entry_index, uint32_t* node);
  // The node id of a value string, through its value entry.
  static bool ValueNode(const Work& work, absl::string_view value, uint32_t* node);

 private:
  static bool AppendValueEntries(const std::vector<Entry>& input, std::vector<Entry>* working);
  static void SortEntries(const Options& options, std::vector<Entry>* entries);
  bool GenerateTrieEntries(Work* work) const;
  bool BuildTrie(const Options& options, Work* work) const;
  static bool FillEntryId(Work* work, std::vector<Entry>* entries);
  static bool BuildNodeFlagChunk(const Work& work, MemoryChunk* chunk);
  static bool BuildFingerprintChunk(const Work& work, MemoryChunk* chunk);
  static bool BuildValuePayloadChunk(const Work& work, MemoryChunk* chunk);
};

// Packs each key's first working index and entry count into its trie value; the tables hold one
// value node and one payload byte per working entry, at the entry's working index.
class SingleTrieStaticDictionaryBuilder::BasicBuilder
    : public SingleTrieStaticDictionaryBuilder::BuilderBase {
 protected:
  bool MakeTrieValue(uint64_t first, uint64_t count, MemoryChunk* value) const override;
  int32_t TrieValueSize() const override { return sizeof(TrieValueType); }
  bool CheckLimits(const Work& work) const override;
  bool BuildTables(const Work& work, Tables* tables) const override;
  bool compact() const override { return false; }
};

// The trie carries no values; BuildTables instead makes a bit-vector index over node ids to find
// each key's entries.
class SingleTrieStaticDictionaryBuilder::CompactBuilder
    : public SingleTrieStaticDictionaryBuilder::BuilderBase {
 protected:
  bool MakeTrieValue(uint64_t /*first*/, uint64_t /*count*/, MemoryChunk* value) const override {
    // An empty value, which matches the zero value length this layout gives the trie builder.
    value->Free();
    return true;
  }
  int32_t TrieValueSize() const override { return 0; }
  bool CheckLimits(const Work& /*work*/) const override { return true; }
  bool BuildTables(const Work& work, Tables* tables) const override;
  bool compact() const override { return true; }
};

// ---------------------------------------------------------------------------------------------
// The shared steps.

SingleTrieStaticDictionary* SingleTrieStaticDictionaryBuilder::BuilderBase::Build(
    const Options& options, std::vector<Entry>* entries) {
  Work work;
  // Fails on a repeated (key, value) pair or on a value that is a key without its own (V, V)
  // entry.
  if (!AppendValueEntries(*entries, &work.entries)) return nullptr;
  // Both lists are sorted the same way; FillEntryId later matches them by pair, not by position.
  SortEntries(options, entries);
  SortEntries(options, &work.entries);
  for (size_t i = 0; i < work.entries.size(); ++i) {
    if (IsValueEntry(work.entries[i])) work.value_to_index.emplace(work.entries[i].value, i);
  }
  // CheckLimits needs key_runs, so trie entries come first.
  if (!GenerateTrieEntries(&work) || !CheckLimits(work)) return nullptr;
  LOG(INFO) << "totally " << work.trie_entries.size() << " keys with " << work.entries.size()
            << " key-value pairs.";
  if (!BuildTrie(options, &work)) {
    LOG(ERROR) << "Failed to build data trie.";
    return nullptr;
  }
  if (!FillEntryId(&work, entries)) return nullptr;

  Tables tables;
  if (!BuildTables(work, &tables)) return nullptr;
  // Taking the raw index here frees it on every later failure return; it stays null in the basic
  // layout.
  std::unique_ptr<SingleTrieStaticDictionary::KeyValueTableIndex> index(tables.index);
  MemoryChunk node_flags;
  MemoryChunk fingerprints;
  MemoryChunk value_payloads;
  // Without enable_value_fingerprint the fingerprint chunk stays empty and meta.has_fingerprints
  // is false.
  if (!BuildNodeFlagChunk(work, &node_flags) ||
      (options.enable_value_fingerprint && !BuildFingerprintChunk(work, &fingerprints)) ||
      !BuildValuePayloadChunk(work, &value_payloads)) {
    return nullptr;
  }
  SingleTrieStaticDictionary::MetaData meta;
  meta.data_trie_type = options.key_set.trie_type;
  meta.num_entries = tables.num_entries;
  meta.token_category = options.token_category;
  meta.has_fingerprints = options.enable_value_fingerprint;
  meta.is_compact = compact();
  meta.values_only = options.values_only;
  meta.builder_flag = options.spare_flag;
  meta.values_are_full_words = options.values_are_full_words;
  auto dictionary = std::make_unique<SingleTrieStaticDictionary>(
      meta, work.trie.release(), node_flags, tables.key_value_nodes, tables.key_value_payloads,
      fingerprints, value_payloads, index.release());
  // A last consistency check: if the dictionary's entry count differs from the table count or it
  // serializes to zero bytes, it is destroyed and null is returned.
  if (dictionary->Size() != meta.num_entries || dictionary->GetSerializedSizeInBytes() == 0) {
    LOG(ERROR) << "The built tables do not form a dictionary.";
    return nullptr;
  }
  return dictionary.release();
}

// The first pass copies the input and rejects a repeated pair; the second adds (V, V) once per
// value. For input (a, x), (b, x) it adds (x, x) once, skipping it the second time. For (a, b),
// (b, c) it fails, since b is a key with no (b, b). An added entry takes the value_payload of the
// first input entry with that value.
bool SingleTrieStaticDictionaryBuilder::BuilderBase::AppendValueEntries(
    const std::vector<Entry>& input, std::vector<Entry>* working) {
  // At most one value entry is added per input entry, so twice the input size is enough.
  working->reserve(input.size() * 2);
  absl::flat_hash_set<std::pair<absl::string_view, absl::string_view>> key_value_set;
  absl::flat_hash_set<absl::string_view> key_set;
  for (const Entry& entry : input) {
    if (!key_value_set.emplace(entry.key, entry.value).second) {
      LogBrokenContract("!ContainsKeyValue(key_value_set, entry.key, entry.value)",
                        "Duplicated entry detected: <" + std::string(entry.key) + ", " +
                            std::string(entry.value) + ">.");
      return false;
    }
    key_set.insert(entry.key);
    working->push_back(entry);
  }
  for (const Entry& entry : input) {
    if (key_value_set.contains(std::make_pair(entry.value, entry.value))) continue;
    if (key_set.contains(entry.value)) {
      const std::string value(entry.value);
      LogBrokenContract("!key_value_set.contains(entry.value)",
                        "<V, V> entry \"" + value + ", " + value +
                            "\" is conflict with existing entries.");
      return false;
    }
    key_value_set.emplace(entry.value, entry.value);
    working->emplace_back(entry.value, entry.value, MemoryChunk(), entry.value_payload);
  }
  return true;
}

// The second stable sort only moves empty keys behind non-empty ones and keeps the comparator's
// order within each group. For a first order "", "a", "b", the result is "a", "b", "".
void SingleTrieStaticDictionaryBuilder::BuilderBase::SortEntries(const Options& options,
                                                                 std::vector<Entry>* entries) {
  std::stable_sort(entries->begin(), entries->end(), options.entry_compare_func);
  std::stable_sort(entries->begin(), entries->end(), [](const Entry& a, const Entry& b) {
    return !a.key.empty() && b.key.empty();
  });
}

// Walks runs of equal adjacent keys; non-empty keys must be strictly increasing as strings, so the
// comparator must order by key first. For keys a, a, b, "" it makes trie entries a with run (0, 2)
// and b with run (2, 1), and meta infos (0,0,0), (0,1,1), (1,2,0), (2,3,0).
bool SingleTrieStaticDictionaryBuilder::BuilderBase::GenerateTrieEntries(Work* work) const {
  const std::vector<Entry>& entries = work->entries;
  work->meta_infos.resize(entries.size());
  size_t first = 0;
  while (first < entries.size()) {
    const absl::string_view key = entries[first].key;
    size_t end = first + 1;
    while (end < entries.size() && entries[end].key == key) ++end;
    // Empty keys get no trie entry or key run.
    if (!key.empty()) {
      if (!work->trie_entries.empty() && key <= work->trie_entries.back().key) {
        LOG(ERROR) << "The input entries should be sorted by using key string "
                   << "as the primary key. Error is " << key << " after "
                   << work->trie_entries.back().key;
        return false;
      }
      TrieBuilderInterface::Entry trie_entry;
      trie_entry.key = key;
      trie_entry.values.emplace_back();
      if (!MakeTrieValue(first, end - first, &trie_entry.values.back())) return false;
      work->trie_entries.push_back(std::move(trie_entry));
      work->key_runs.emplace_back(first, end - first);
    }
    for (size_t i = first; i < end; ++i) {
      // For a non-empty key this is the trie entry just pushed. For the empty-key run it is the
      // trie size, because empty keys sort last.
      const size_t key_index = work->trie_entries.size() - (key.empty() ? 0 : 1);
      work->meta_infos[i] = {key_index, i, i - first};
    }
    first = end;
  }
  return true;
}

bool SingleTrieStaticDictionaryBuilder::BuilderBase::BuildTrie(const Options& options,
                                                               Work* work) const {
  // The trie type comes from options by name; an unknown name gives null and a failed build.
  std::unique_ptr<TrieBuilderInterface> builder(
      TrieBuilderFactory::CreateBuilderByTrieName(options.key_set.trie_type));
  if (builder == nullptr) return false;
  TrieBuilderInterface::Options trie_options;
  trie_options.alphabet = options.key_set.alphabet;
  trie_options.wildcard_char = options.key_set.wildcard;
  // The layout decides the value width: the packed word for basic, zero for compact.
  trie_options.value_length = TrieValueSize();
  work->trie.reset(builder->Build(trie_options, &work->trie_entries));
  if (work->trie == nullptr) return false;
  work->node_of_trie_entry.clear();
  work->node_count = 0;
  for (const TrieBuilderInterface::Entry& entry : work->trie_entries) {
    // The builder writes each entry's node_id during Build; UINT32_MAX marks an entry left without
    // a node.
    work->node_of_trie_entry.push_back(entry.node_id);
    if (entry.node_id == UINT32_MAX) return false;
    // node_count sizes every node-indexed array that is built later.
    work->node_count = std::max(work->node_count, entry.node_id + 1);
  }
  return true;
}

bool SingleTrieStaticDictionaryBuilder::BuilderBase::KeyNode(const Work& work, size_t entry_index,
                                                            uint32_t* node) {
  const uint64_t key_index = work.meta_infos[entry_index].key_index;
  // An empty key's key_index equals the trie size, so the range check also rejects it.
  if (work.entries[entry_index].key.empty() || key_index >= work.node_of_trie_entry.size()) {
    return false;
  }
  *node = work.node_of_trie_entry[key_index];
  return true;
}

// A value entry's key equals its value, so its key node is the trie node of the value string
// itself.
bool SingleTrieStaticDictionaryBuilder::BuilderBase::ValueNode(const Work& work,
                                                              absl::string_view value,
                                                              uint32_t* node) {
  const auto found = work.value_to_index.find(value);
  if (found == work.value_to_index.end() || !KeyNode(work, found->second, node)) {
    LogBrokenContract("value_to_index.contains(value)",
                      "No value entry for \"" + std::string(value) + "\".");
    return false;
  }
  return true;
}

bool SingleTrieStaticDictionaryBuilder::BuilderBase::FillEntryId(Work* work,
                                                                std::vector<Entry>* entries) {
  // Maps each working pair to its index, so the caller's entries can be found in any order.
  absl::flat_hash_map<std::pair<absl::string_view, absl::string_view>, size_t> index_of_pair;
  for (size_t i = 0; i < work->entries.size(); ++i) {
    Entry& entry = work->entries[i];
    uint32_t key_node = 0;
    if (KeyNode(*work, i, &key_node)) {
      // The rank is masked by kEntryPositionMask; entries with an empty key keep whatever
      // key_value_entry_id they had.
      entry.key_value_entry_id = MakeKeyValueEntryId(
          key_node, static_cast<uint32_t>(work->meta_infos[i].rank & kEntryPositionMask));
    }
    uint32_t value_node = 0;
    if (!ValueNode(*work, entry.value, &value_node)) return false;
    entry.value_entry_id = value_node;
    index_of_pair.emplace(std::make_pair(entry.key, entry.value), i);
  }
  // Every caller pair is in the working list, so at() finds it; added value entries get ids only
  // in the working list.
  for (Entry& entry : *entries) {
    const Entry& built = work->entries[index_of_pair.at(std::make_pair(entry.key, entry.value))];
    entry.key_value_entry_id = built.key_value_entry_id;
    entry.value_entry_id = built.value_entry_id;
  }
  return true;
}

bool SingleTrieStaticDictionaryBuilder::BuilderBase::BuildNodeFlagChunk(const Work& work,
                                                                       MemoryChunk* chunk) {
  // One 32-bit slot per node, set to 1 for nodes that are value strings.
  std::vector<uint32_t> flags(work.node_count, 0);
  for (const auto& [value, index] : work.value_to_index) {
    uint32_t node = 0;
    if (!KeyNode(work, index, &node)) continue;
    flags[node] = 1;
  }
  FlatVector<32> vector;
  return vector.Build(flags) && ImageOf(vector, chunk);
}

bool SingleTrieStaticDictionaryBuilder::BuilderBase::BuildFingerprintChunk(const Work& work,
                                                                          MemoryChunk* chunk) {
  // Sparse by node: only value-string nodes get a fingerprint.
  std::vector<SparseVector<uint16_t>::Pair> pairs;
  for (const auto& [value, index] : work.value_to_index) {
    uint32_t node = 0;
    if (!KeyNode(work, index, &node)) continue;
    pairs.emplace_back(node, MutableDictionaryFingerprint(value));
  }
  std::unique_ptr<SparseVector<uint16_t>> vector = SparseVector<uint16_t>::Build(pairs);
  return vector != nullptr && ImageOf(*vector, chunk);
}

bool SingleTrieStaticDictionaryBuilder::BuilderBase::BuildValuePayloadChunk(const Work& work,
                                                                           MemoryChunk* chunk) {
  // A payload shorter than the detected width is stored empty; a longer one keeps only its first
  // width bytes.
  const size_t width = DetectValuePayloadSize(work.entries);
  std::vector<SparseVector<MemoryChunk>::Pair> pairs;
  for (const auto& [value, index] : work.value_to_index) {
    uint32_t node = 0;
    if (!KeyNode(work, index, &node)) continue;
    const MemoryChunk& payload = work.entries[index].value_payload;
    pairs.emplace_back(node, width == 0 || payload.GetSize() < width
                                 ? MemoryChunk()
                                 : payload.GetSubChunk(0, width));
  }
  std::unique_ptr<SparseVector<MemoryChunk>> vector = SparseVector<MemoryChunk>::Build(pairs);
  return vector != nullptr && ImageOf(*vector, chunk);
}

// ---------------------------------------------------------------------------------------------
// The basic layout.

bool SingleTrieStaticDictionaryBuilder::BasicBuilder::MakeTrieValue(uint64_t first, uint64_t count,
                                                                   MemoryChunk* value) const {
  // The count takes the low kNumValuesPerKeyBits bits and first takes the bits above them; for k
  // such bits, first = 5 and count = 3 give (5 << k) | 3. CheckLimits keeps both parts inside
  // their fields.
  const TrieValueType word =
      static_cast<TrieValueType>(first << dictionary_utils::kNumValuesPerKeyBits | count);
  if (!value->Resize(sizeof(word))) return false;
  // Copied as raw bytes in native byte order.
  std::memcpy(value->GetBasePointer(), &word, sizeof(word));
  return true;
}

bool SingleTrieStaticDictionaryBuilder::BasicBuilder::CheckLimits(const Work& work) const {
  // The bits of TrieValueType left above the count field.
  constexpr uint64_t kMaxEntries = uint64_t{1}
                                   << (sizeof(TrieValueType) * 8 -
                                       dictionary_utils::kNumValuesPerKeyBits);
  // With B bits left above the count field, the working list may hold at most 2^B - 1 entries.
  if (work.entries.size() + 1 > kMaxEntries) {
    LogBrokenContract(
        "Bits::Log2Ceiling(entries.size() + 1) <= sizeof(TrieValueType) * 8 - "
        "dictionary_utils::kNumValuesPerKeyBits",
        "Too many entries: " + std::to_string(work.entries.size()));
    return false;
  }
  for (const auto& [first, count] : work.key_runs) {
    // A key may have at most 2^k - 1 entries for k count bits, so its count never reaches the
    // first-index bits.
    if (count + 1 > (uint64_t{1} << dictionary_utils::kNumValuesPerKeyBits)) {
      LogBrokenContract("Bits::Log2Ceiling(kv_size + 1) <= dictionary_utils::kNumValuesPerKeyBits",
                        "Too many entries for the key \"" + std::string(work.entries[first].key) +
                            "\": " + std::to_string(count));
      return false;
    }
  }
  return true;
}

bool SingleTrieStaticDictionaryBuilder::BasicBuilder::BuildTables(const Work& work,
                                                                 Tables* tables) const {
  const size_t n = work.entries.size();
  if (!ResizeKeyValueTables(n, &tables->key_value_nodes, &tables->key_value_payloads)) {
    return false;
  }
  // Empty tables are never dereferenced; the loop below does not run when n is 0.
  char* nodes = n == 0 ? nullptr : tables->key_value_nodes.GetBasePointer();
  char* payloads = n == 0 ? nullptr : tables->key_value_payloads.GetBasePointer();
  // Table slot i is working entry i, so a key's slots are its key run [first, first + count).
  for (size_t i = 0; i < n; ++i) {
    uint32_t value_node = 0;
    char payload = 0;
    if (!ValueNode(work, work.entries[i].value, &value_node) ||
        !KeyValuePayloadByte(work.entries[i].key_value_payload, &payload)) {
      LOG(ERROR) << "Failed to build the key value table.";
      return false;
    }
    // Each value node takes four raw bytes in native byte order.
    std::memcpy(nodes + i * sizeof(uint32_t), &value_node, sizeof(value_node));
    payloads[i] = payload;
  }
  tables->num_entries = static_cast<uint32_t>(n);
  return true;
}

// ---------------------------------------------------------------------------------------------
// The compact layout.

bool SingleTrieStaticDictionaryBuilder::CompactBuilder::BuildTables(const Work& work,
                                                                   Tables* tables) const {
  // Node id to trie entry index; -1 marks a node with no key.
  std::vector<int64_t> trie_entry_of_node(work.node_count, -1);
  for (size_t i = 0; i < work.node_of_trie_entry.size(); ++i) {
    trie_entry_of_node[work.node_of_trie_entry[i]] = static_cast<int64_t>(i);
  }
  MemoryChunk payloads;
  // Sized for the worst case of one byte per working entry plus one; shrunk once the real count is
  // known.
  if (!payloads.Resize(work.entries.size() + 1)) {
    LOG(ERROR) << "Failed to allocate space for key-value payload table.";
    LOG(ERROR) << "Failed to build the key value table and index.";
    return false;
  }
  char* payload_bytes = payloads.GetBasePointer();
  auto bits = std::make_unique<BitVector>();
  std::vector<uint32_t> value_nodes;
  bool ok = true;
  // The index writes a 1 for each node, followed by one 0 per table entry of that node. For nodes
  // 0 (no key), 1 (two entries) and 2 (self-valued), then the closing 1, the bits are 1 1 0 0 1 1.
  // Select1 finds where each node's entries start.
  for (uint32_t node = 0; ok && node < work.node_count; ++node) {
    ok = bits->push_back(true);
    if (trie_entry_of_node[node] < 0) continue;
    const auto [first, count] = work.key_runs[trie_entry_of_node[node]];
    // A key whose only entry is its own value entry with no payload byte is self-valued and
    // takes no table entry.
    char payload = 0;
    // If KeyValuePayloadByte fails here, the key is not skipped and fails again in the loop below.
    if (count == 1 && IsValueEntry(work.entries[first]) &&
        KeyValuePayloadByte(work.entries[first].key_value_payload, &payload) && payload == 0) {
      continue;
    }
    for (uint64_t i = first; ok && i < first + count; ++i) {
      uint32_t value_node = 0;
      ok = ValueNode(work, work.entries[i].value, &value_node) &&
           KeyValuePayloadByte(work.entries[i].key_value_payload, &payload) &&
           bits->push_back(false);
      // Payload bytes and value nodes grow together, so the byte at slot j belongs to
      // value_nodes[j].
      payload_bytes[value_nodes.size()] = payload;
      value_nodes.push_back(value_node);
    }
  }
  FlatVector<32> node_vector;
  // The closing 1 bounds the last node's run; only select1 is enabled, which is what locating a
  // node's run needs.
  if (!ok || !bits->push_back(true) || !bits->build(/*enables_select0=*/false,
                                                    /*enables_select1=*/true) ||
      !payloads.Resize(value_nodes.size() + 1) || !node_vector.Build(value_nodes) ||
      !ImageOf(node_vector, &tables->key_value_nodes)) {
    LOG(ERROR) << "Failed to build the key value table and index.";
    return false;
  }
  tables->key_value_payloads = payloads;
  // Smaller than the working list when self-valued keys are skipped.
  tables->num_entries = static_cast<uint32_t>(value_nodes.size());
  tables->index = new SingleTrieStaticDictionary::KeyValueTableIndex(bits.release());
  return true;
}

// ---------------------------------------------------------------------------------------------

SingleTrieStaticDictionary* SingleTrieStaticDictionaryBuilder::Build(const Options& options,
                                                                     std::vector<Entry>* entries) {
  // PreCheck runs before either layout. The layout builders are temporaries holding no state; all
  // per-build state lives in Work.
  if (!PreCheck(options, entries)) return nullptr;
  if (options.compact) return CompactBuilder().Build(options, entries);
  return BasicBuilder().Build(options, entries);
}

bool SingleTrieStaticDictionaryBuilder::PreCheck(const Options& options,
                                                 const std::vector<Entry>* entries) {
  return static_dictionary_builder_utils::PreCheck(options, entries);
}

// Registers this builder with the dictionary builder factory by name, together with the dictionary
// type it makes.
REGISTER_DICTIONARY_BUILDER("SingleTrieStaticDictionaryBuilder", SingleTrieStaticDictionaryBuilder,
                            "SingleTrieStaticDictionary");

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
