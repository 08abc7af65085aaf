/*
 * Turns a list of entries into a StaticDictionary. Build sorts the entries so that equal keys are
 * adjacent and keyless entries come last. GenerateTrieEntries then makes one key trie entry for
 * each distinct non-empty key and one value trie entry for each entry, recording where each entry
 * lives. After both tries are built, FillEntryId writes the node-based ids back into the caller's
 * entries. A layout subclass builds the key-value table: BasicBuilder stores each key's run in its
 * key trie value, and CompactBuilder reorders the table by key node id and builds a
 * KeyValueTableIndex. The fingerprint table and the parts are then handed to the dictionary.
 */
#include "i18n/input/engine/hmm/internal/storage/static_dictionary_builder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/log.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_builder_factory.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/static_dictionary_builder_utils.h"
#include "i18n/input/engine/hmm/internal/storage/trie_builder_factory.h"
#include "i18n/input/engine/hmm/internal/storage/trie_builder_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input {
namespace engine {
namespace hmm {

using static_dictionary_builder_utils::DetectValuePayloadSize;
using static_dictionary_builder_utils::ImageOf;
using static_dictionary_builder_utils::KeyValuePayloadByte;
using static_dictionary_builder_utils::LogBrokenContract;
using static_dictionary_builder_utils::ResizeKeyValueTables;

// The steps both layouts share; a layout supplies the key trie entries and the key-value table.
class StaticDictionaryBuilder::BuilderBase : public DictionaryBuilderInterface {
 public:
  // Per input entry, in sorted order, filled by GenerateTrieEntries and read after the tries exist
  // to find node ids.
  struct EntryMetaInfo {
    // UINT64_MAX for an empty key, so KeyNode fails the bounds check for it.
    uint64_t key_index = 0;  // the key trie entry of the entry's key; none for an empty key
    uint64_t value_index = 0;  // the entry's value trie entry
    uint64_t position = 0;  // the entry's position among the values of its key
  };

  StaticDictionary* Build(const Options& options, std::vector<Entry>* entries) override;

 protected:
  struct Work {
    std::vector<TrieBuilderInterface::Entry> key_entries;
    std::vector<TrieBuilderInterface::Entry> value_entries;
    std::vector<EntryMetaInfo> meta_infos;
    // Parallel to key_entries; first is an index into the sorted entries, and the run covers
    // [first, first + count).
    std::vector<std::pair<uint64_t, uint64_t>> key_runs;  // first entry and count, per key
    std::unique_ptr<TrieInterface> key_trie;
    std::unique_ptr<TrieInterface> value_trie;
  };
  struct Tables {
    uint32_t num_entries = 0;
    MemoryChunk key_value_nodes;
    MemoryChunk key_value_payloads;
    // Raw until Build wraps it in a unique_ptr; BuildTables sets it only for the compact layout.
    StaticDictionary::KeyValueTableIndex* index = nullptr;  // owned until handed over
  };

  virtual bool compact() const = 0;
  // The key trie's value for a key's run (none in the compact layout) and its size.
  virtual bool MakeKeyTrieValue(uint64_t first, uint64_t count, MemoryChunk* value) const = 0;
  // Passed as the key trie's value_length; 0 in the compact layout, where the key trie holds no
  // values.
  virtual int32_t KeyTrieValueSize() const = 0;
  virtual bool CheckLimits(const Options& options, size_t entry_count,
                           const Work& work) const = 0;
  virtual bool BuildTables(const std::vector<Entry>& entries, const Work& work,
                           Tables* tables) const = 0;

  // Reads the node id held in the key trie entry after BuildTrie has run. It fails for keyless
  // entries, which have no key entry.
  static bool KeyNode(const Work& work, size_t entry_index, uint32_t* node) {
    const uint64_t key_index = work.meta_infos[entry_index].key_index;
    if (key_index >= work.key_entries.size()) return false;
    *node = work.key_entries[key_index].node_id;
    return true;
  }
  // Needs no bounds check: value_index always names the value entry created for this same entry.
  static uint32_t ValueNode(const Work& work, size_t entry_index) {
    return work.value_entries[work.meta_infos[entry_index].value_index].node_id;
  }

 private:
  bool GenerateTrieEntries(const Options& options, const std::vector<Entry>& entries,
                           Work* work) const;
  static TrieInterface* BuildTrie(const KeySetOptions& set, int32_t value_length,
                                  std::vector<TrieBuilderInterface::Entry>* entries);
  static void FillEntryId(const Work& work, std::vector<Entry>* entries);
  static bool BuildFingerprintChunk(const Options& options, const Work& work, MemoryChunk* chunk);
};

class StaticDictionaryBuilder::BasicBuilder : public StaticDictionaryBuilder::BuilderBase {
 protected:
  bool compact() const override { return false; }
  bool MakeKeyTrieValue(uint64_t first, uint64_t count, MemoryChunk* value) const override;
  int32_t KeyTrieValueSize() const override { return sizeof(TrieValueType); }
  bool CheckLimits(const Options& options, size_t entry_count, const Work& work) const override;
  bool BuildTables(const std::vector<Entry>& entries, const Work& work,
                   Tables* tables) const override;
};

class StaticDictionaryBuilder::CompactBuilder : public StaticDictionaryBuilder::BuilderBase {
 protected:
  bool compact() const override { return true; }
  bool MakeKeyTrieValue(uint64_t /*first*/, uint64_t /*count*/, MemoryChunk* value) const override {
    value->Free();
    return true;
  }
  int32_t KeyTrieValueSize() const override { return 0; }
  bool CheckLimits(const Options& /*options*/, size_t /*entry_count*/,
                   const Work& /*work*/) const override {
    return true;
  }
  bool BuildTables(const std::vector<Entry>& entries, const Work& work,
                   Tables* tables) const override;
};

// ---------------------------------------------------------------------------------------------
// The shared steps.

StaticDictionary* StaticDictionaryBuilder::BuilderBase::Build(const Options& options,
                                                              std::vector<Entry>* entries) {
  // Orders by the caller's comparison first. The second, stable pass only moves empty-key entries
  // after all keyed ones and keeps every other order. Keyed runs therefore start at index 0, and
  // the keyless entries form one final group.
  std::stable_sort(entries->begin(), entries->end(), options.entry_compare_func);
  std::stable_sort(entries->begin(), entries->end(), [](const Entry& a, const Entry& b) {
    return !a.key.empty() && b.key.empty();
  });
  Work work;
  // Fills Work with trie entries, metadata and runs, and applies the layout's limits before any
  // trie is built.
  if (!GenerateTrieEntries(options, *entries, &work)) return nullptr;
  if (!options.values_only) {
    work.key_trie.reset(BuildTrie(options.key_set, KeyTrieValueSize(), &work.key_entries));
    if (work.key_trie == nullptr) {
      LOG(ERROR) << "Failed to build the trie for key set.";
      return nullptr;
    }
  }
  // Every value payload was sized to the same width in GenerateTrieEntries, so the first entry's
  // size is the value length of all of them; an empty input gives 0.
  const int32_t value_length =
      work.value_entries.empty() ? 0
                                 : static_cast<int32_t>(work.value_entries[0].values[0].GetSize());
  work.value_trie.reset(BuildTrie(options.value_set, value_length, &work.value_entries));
  if (work.value_trie == nullptr) {
    LOG(ERROR) << "Failed to build the trie for value set.";
    return nullptr;
  }
  // Runs only after both tries exist, because the ids are built from node ids.
  FillEntryId(work, entries);

  StaticDictionary::MetaData meta;
  meta.key_trie_type = options.key_set.trie_type;
  meta.value_trie_type = options.value_set.trie_type;
  meta.token_category = options.token_category;
  meta.is_compact = compact();
  meta.values_only = options.values_only;
  meta.builder_flag = options.spare_flag;
  meta.values_are_full_words = options.values_are_full_words;
  Tables tables;
  // The basic layout keeps this count. The compact layout lowers it to the number of keyed
  // entries, since keyless ones get no table row.
  tables.num_entries = static_cast<uint32_t>(entries->size());
  // A values-only dictionary gets no key-value table, and its chunks stay empty.
  if (!options.values_only && !BuildTables(*entries, work, &tables)) return nullptr;
  meta.num_entries = tables.num_entries;
  // Takes ownership before any later return, so the index is freed on every failure path below.
  std::unique_ptr<StaticDictionary::KeyValueTableIndex> index(tables.index);
  MemoryChunk fingerprints;
  // Fails unless the value trie is a MarisaTrie, so every dictionary built here has fingerprints.
  if (!BuildFingerprintChunk(options, work, &fingerprints)) {
    LOG(ERROR) << "Failed to build the fingerprint table.";
    return nullptr;
  }
  meta.has_fingerprints = true;
  // The dictionary takes both tries and the index and shares the three chunks.
  auto dictionary = std::make_unique<StaticDictionary>(
      meta, work.key_trie.release(), work.value_trie.release(), tables.key_value_nodes,
      tables.key_value_payloads, fingerprints, index.release());
  // A size of 0 is taken to mean that the parts do not fit together, so the build is rejected
  // instead of returning a dictionary that cannot be persisted.
  if (dictionary->GetSerializedSizeInBytes() == 0) {
    LOG(ERROR) << "The built tables do not form a dictionary.";
    return nullptr;
  }
  return dictionary.release();
}

bool StaticDictionaryBuilder::BuilderBase::GenerateTrieEntries(const Options& options,
                                                               const std::vector<Entry>& entries,
                                                               Work* work) const {
  // The common value payload width; each payload is cut or copied into a buffer of exactly this
  // size.
  const size_t width = DetectValuePayloadSize(entries);
  work->meta_infos.resize(entries.size());
  size_t first = 0;
  // Each pass handles one group of adjacent entries with equal keys, [first, end).
  while (first < entries.size()) {
    const absl::string_view key = entries[first].key;
    size_t end = first + 1;
    while (end < entries.size() && entries[end].key == key) ++end;
    if (!key.empty()) {
      // Keys must be strictly increasing. This rejects a comparison that is not key-first, and
      // also a key that reappears after a different key, which would otherwise become a second key
      // entry.
      if (!work->key_entries.empty() && key <= work->key_entries.back().key) {
        LOG(ERROR) << "The input entries should be sorted by using key string "
                   << "as the primary key. Error is " << key << " after "
                   << work->key_entries.back().key;
        return false;
      }
      TrieBuilderInterface::Entry key_entry;
      key_entry.key = key;
      key_entry.values.emplace_back();
      // The run is given by its index in the sorted entries and its length.
      if (!MakeKeyTrieValue(first, end - first, &key_entry.values.back())) return false;
      work->key_entries.push_back(std::move(key_entry));
      work->key_runs.emplace_back(first, end - first);
    }
    for (size_t i = first; i < end; ++i) {
      TrieBuilderInterface::Entry value_entry;
      value_entry.key = entries[i].value;
      MemoryChunk payload;
      // A payload longer than width is cut: with width 2, a 3-byte payload keeps its first 2
      // bytes. A shorter one fills only its own length.
      if (!payload.Resize(width)) return false;
      const size_t copied = std::min(width, entries[i].value_payload.GetSize());
      if (copied > 0) {
        std::memcpy(payload.GetBasePointer(), entries[i].value_payload.GetConstBasePointer(),
                    copied);
      }
      value_entry.values.push_back(payload);
      // The key index points at the key entry just pushed, and the position counts from 0 within
      // the key's run.
      work->meta_infos[i] = {key.empty() ? UINT64_MAX : work->key_entries.size() - 1,
                             work->value_entries.size(), i - first};
      work->value_entries.push_back(std::move(value_entry));
    }
    first = end;
  }
  // Runs once all runs are known, because the basic layout checks each run's length.
  if (!CheckLimits(options, entries.size(), *work)) return false;
  LOG(INFO) << "totally " << work->key_entries.size() << " keys with "
            << work->value_entries.size() << " key-value pairs.";
  return true;
}

TrieInterface* StaticDictionaryBuilder::BuilderBase::BuildTrie(
    const KeySetOptions& set, int32_t value_length,
    std::vector<TrieBuilderInterface::Entry>* entries) {
  // An unknown trie name gives no builder and a null trie, which Build reports.
  std::unique_ptr<TrieBuilderInterface> builder(
      TrieBuilderFactory::CreateBuilderByTrieName(set.trie_type));
  if (builder == nullptr) return nullptr;
  TrieBuilderInterface::Options options;
  options.alphabet = set.alphabet;
  options.wildcard_char = set.wildcard;
  options.value_length = value_length;
  return builder->Build(options, entries);
}

void StaticDictionaryBuilder::BuilderBase::FillEntryId(const Work& work,
                                                       std::vector<Entry>* entries) {
  for (size_t i = 0; i < entries->size(); ++i) {
    Entry& entry = (*entries)[i];
    uint32_t key_node = 0;
    // Only entries with a key, in a dictionary with a key trie, get a key-value id; other entries
    // keep the id they had. Key node 5 and position 2 give bit 47 | 2 << 32 | 5.
    if (work.key_trie != nullptr && KeyNode(work, i, &key_node)) {
      entry.key_value_entry_id = MakeKeyValueEntryId(
          key_node, static_cast<uint32_t>(work.meta_infos[i].position & kEntryPositionMask));
    }
    // The value entry id is the bare value node id.
    entry.value_entry_id = ValueNode(work, i);
  }
}

bool StaticDictionaryBuilder::BuilderBase::BuildFingerprintChunk(const Options& options,
                                                                 const Work& work,
                                                                 MemoryChunk* chunk) {
  // Only a MarisaTrie value set gets a table; any other type fails the build.
  if (options.value_set.trie_type != "MarisaTrie") return false;
  const size_t nodes = work.value_trie->Size();
  // Holds one uint16 per value trie node: 10 nodes take 20 bytes, and node 3 uses bytes 6 and 7.
  if (!chunk->Resize(nodes * sizeof(uint16_t))) {
    LOG(ERROR) << "Failed to allocate space for fingerprint table.";
    return false;
  }
  char* table = nodes == 0 ? nullptr : chunk->GetBasePointer();
  for (const TrieBuilderInterface::Entry& entry : work.value_entries) {
    // A node id outside the trie's size would write past the table, so it fails the build.
    if (entry.node_id >= nodes) return false;
    const uint16_t fingerprint = MutableDictionaryFingerprint(entry.key);
    // memcpy writes at a byte offset, so the chunk needs no uint16 alignment.
    std::memcpy(table + size_t{entry.node_id} * sizeof(fingerprint), &fingerprint,
                sizeof(fingerprint));
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// The basic layout.

bool StaticDictionaryBuilder::BasicBuilder::MakeKeyTrieValue(uint64_t first, uint64_t count,
                                                             MemoryChunk* value) const {
  // The start is shifted above the count field. The count is masked to 9 bits; counts that would
  // not fit are rejected earlier by CheckLimits.
  const TrieValueType word = static_cast<TrieValueType>(
      first << dictionary_utils::kNumValuesPerKeyBits | (count & kEntryPositionMask));
  if (!value->Resize(sizeof(word))) return false;
  std::memcpy(value->GetBasePointer(), &word, sizeof(word));
  return true;
}

bool StaticDictionaryBuilder::BasicBuilder::CheckLimits(const Options& options,
                                                        size_t entry_count,
                                                        const Work& work) const {
  if (options.values_only) return true;
  // The start field has the value type's bits minus the count bits, so entry_count + 1 must fit in
  // it.
  if (entry_count + 1 > (uint64_t{1} << (sizeof(TrieValueType) * 8 -
                                         dictionary_utils::kNumValuesPerKeyBits))) {
    LogBrokenContract(
        "options.build_value_only || Bits::Log2Ceiling(entries.size() +1) <= "
        "sizeof(TrieValueType) * 8 - dictionary_utils::kNumValuesPerKeyBits",
        "Too many entries: " + std::to_string(entry_count));
    return false;
  }
  for (const auto& [first, count] : work.key_runs) {
    // Each run's count + 1 must fit in the count bits.
    if (count + 1 > (uint64_t{1} << dictionary_utils::kNumValuesPerKeyBits)) {
      LogBrokenContract(
          "options.build_value_only || Bits::Log2Ceiling(kv_size + 1) <= "
          "dictionary_utils::kNumValuesPerKeyBits",
          "Too many values for a key: " + std::to_string(count));
      return false;
    }
  }
  return true;
}

bool StaticDictionaryBuilder::BasicBuilder::BuildTables(const std::vector<Entry>& entries,
                                                        const Work& work, Tables* tables) const {
  const size_t n = entries.size();
  // Table index i is entry index i, which matches the run starts stored in the key trie. Keyless
  // entries also get rows, at the end.
  if (!ResizeKeyValueTables(n, &tables->key_value_nodes, &tables->key_value_payloads)) {
    return false;
  }
  char* nodes = n == 0 ? nullptr : tables->key_value_nodes.GetBasePointer();
  char* payloads = n == 0 ? nullptr : tables->key_value_payloads.GetBasePointer();
  for (size_t i = 0; i < n; ++i) {
    const uint32_t value_node = ValueNode(work, i);
    // The node column is written byte-wise as uint32s, so the chunk needs no alignment.
    std::memcpy(nodes + i * sizeof(uint32_t), &value_node, sizeof(value_node));
    // Each entry must carry a key-value payload of exactly one byte.
    if (!KeyValuePayloadByte(entries[i].key_value_payload, &payloads[i]) ||
        entries[i].key_value_payload.GetSize() != 1) {
      LOG(ERROR) << "Failed to build the key value table.";
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// The compact layout.

bool StaticDictionaryBuilder::CompactBuilder::BuildTables(const std::vector<Entry>& entries,
                                                          const Work& work,
                                                          Tables* tables) const {
  const size_t keys = work.key_entries.size();
  // Maps each key node id to its key entry. Node ids must be exactly 0 to keys - 1: an id out of
  // range fails here, and a repeated id leaves a hole that fails below.
  std::vector<int64_t> order(keys, -1);
  for (size_t i = 0; i < keys; ++i) {
    if (work.key_entries[i].node_id >= keys) {
      LOG(ERROR) << "Failed to build the key value table and index.";
      return false;
    }
    order[work.key_entries[i].node_id] = static_cast<int64_t>(i);
  }
  MemoryChunk payloads;
  if (!payloads.Resize(entries.size())) {
    LOG(ERROR) << "Failed to allocate space for key-value payload table.";
    LOG(ERROR) << "Failed to build the key value table and index.";
    return false;
  }
  char* payload_bytes = entries.empty() ? nullptr : payloads.GetBasePointer();
  std::vector<uint32_t> value_nodes;
  std::vector<uint32_t> multi_value_keys;
  std::vector<uint32_t> offsets;
  // The table is laid out in key node id order, not entry order, so a key's run is found from its
  // node id alone.
  for (size_t node = 0; node < keys; ++node) {
    if (order[node] < 0) {
      LOG(ERROR) << "Failed to build the key value table and index.";
      return false;
    }
    const auto [first, count] = work.key_runs[order[node]];
    // Only keys with several values are listed, each with the table index of its first value. For
    // example, nodes 0, 1 and 2 with 1, 3 and 1 values give keys [1, 3] and offsets [1, 5],
    // including the sentinel.
    if (count > 1) {
      multi_value_keys.push_back(static_cast<uint32_t>(node));
      offsets.push_back(static_cast<uint32_t>(value_nodes.size()));
    }
    for (uint64_t i = first; i < first + count; ++i) {
      if (entries[i].key_value_payload.GetSize() != 1 ||
          !KeyValuePayloadByte(entries[i].key_value_payload,
                               &payload_bytes[value_nodes.size()])) {
        LOG(ERROR) << "Failed to build the key value table and index.";
        return false;
      }
      value_nodes.push_back(ValueNode(work, i));
    }
  }
  // The sentinel row (number of keys, table size) closes the last listed run.
  multi_value_keys.push_back(static_cast<uint32_t>(keys));
  offsets.push_back(static_cast<uint32_t>(value_nodes.size()));
  FlatVector<32> node_vector;
  auto key_vector = std::make_unique<FlatVector<32>>();
  auto offset_vector = std::make_unique<FlatVector<32>>();
  // The node column is kept only as its serialized image, while the two index vectors are passed
  // on as objects.
  if (!node_vector.Build(value_nodes) || !ImageOf(node_vector, &tables->key_value_nodes) ||
      !key_vector->Build(multi_value_keys) || !offset_vector->Build(offsets)) {
    LOG(ERROR) << "Failed to build the key value table and index.";
    return false;
  }
  tables->key_value_payloads = payloads;
  // Entries without a key have no place in this layout's table.
  tables->num_entries = static_cast<uint32_t>(value_nodes.size());
  // Ownership goes to Build through Tables::index.
  tables->index =
      new StaticDictionary::KeyValueTableIndex(key_vector.release(), offset_vector.release());
  return true;
}

// ---------------------------------------------------------------------------------------------

StaticDictionary* StaticDictionaryBuilder::Build(const Options& options,
                                                 std::vector<Entry>* entries) {
  // PreCheck runs on the raw entries before any sorting or allocation.
  if (!PreCheck(options, entries)) return nullptr;
  // A values-only build always uses the basic builder, which skips both the limits and the tables.
  if (options.compact && !options.values_only) return CompactBuilder().Build(options, entries);
  return BasicBuilder().Build(options, entries);
}

bool StaticDictionaryBuilder::PreCheck(const Options& options,
                                       const std::vector<Entry>* entries) {
  // Shared with the other builders through the builder utilities.
  return static_dictionary_builder_utils::PreCheck(options, entries);
}

// The defining file is named by its path in the source tree, which does not depend on where the
// build runs.
static const ::util_registration::internal::StaticRegistrationToken
    kStaticDictionaryBuilderRegistration =
        ::i18n_input::engine::hmm::internal::RegisterDictionaryBuilder<StaticDictionaryBuilder>(
            "StaticDictionaryBuilder", "StaticDictionary",
            "i18n/input/engine/hmm/internal/storage/static_dictionary_builder.cc");

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
