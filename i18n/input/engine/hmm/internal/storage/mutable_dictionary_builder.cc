/*
 * Builds the two mutable dictionary layouts from freshly made empty parts and registers each
 * builder with the builder factory under its own name and the dictionary type it produces.
 * MutableDictionaryBuilder creates separate key and value tries, two range tables and two fixed
 * phrase tables. SingleTrieMutableDictionaryBuilder creates one trie, one range table and one
 * record table. Both builders make every part first and release ownership only when all parts
 * exist. Then AddEntries sorts the entries and adds them through a single editor, and returns null
 * if any add is refused.
 */
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_builder.h"

#include <algorithm>
#include <memory>
#include <string>

#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_builder_factory.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/single_trie_mutable_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/trie_builder_factory.h"
#include "i18n/input/engine/hmm/internal/storage/trie_builder_interface.h"
#include "i18n/input/engine/lib/internal/fixed_phrase_table.h"
#include "i18n/input/engine/lib/internal/range_table.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// A trie of `type` with no keys, built with the key set's alphabet and wildcard and the given
// fixed value size; null when the type has no builder or the build fails.
std::unique_ptr<TrieInterface> BuildEmptyTrie(const DictionaryBuilderInterface::KeySetOptions& set,
                                              int32_t value_size) {
  // The key set's trie type picks the builder; an unknown name gives null and so no trie.
  std::unique_ptr<TrieBuilderInterface> builder(
      TrieBuilderFactory::CreateBuilderByTrieName(set.trie_type));
  if (builder == nullptr) return nullptr;
  TrieBuilderInterface::Options options;
  options.alphabet = set.alphabet;
  options.wildcard_char = set.wildcard;
  options.key_trie_type_name = set.inner_trie_type;
  options.value_length = value_size;
  std::vector<TrieBuilderInterface::Entry> no_entries;
  // An empty entry list still yields a working trie, which takes its keys later through the
  // dictionary's editor.
  return std::unique_ptr<TrieInterface>(builder->Build(options, &no_entries));
}

std::unique_ptr<RangeTable> NewRangeTable() {
  auto table = std::make_unique<RangeTable>();
  // A table whose Initialize fails is freed here and reported as null.
  if (!table->Initialize()) return nullptr;
  return table;
}

std::unique_ptr<FixedPhraseTable> NewPhraseTable(int32_t record_size) {
  // A negative record size is refused before it is cast to size_t, where it would wrap to a huge
  // value.
  if (record_size < 0) return nullptr;
  auto table = std::make_unique<FixedPhraseTable>(static_cast<size_t>(record_size));
  if (!table->Initialize()) return nullptr;
  return table;
}

proto::MutableDictionaryMetaData MetaDataOf(const DictionaryBuilderInterface::Options& options) {
  proto::MutableDictionaryMetaData meta;
  meta.set_key_value_payload_size(options.key_value_payload_size);
  meta.set_value_payload_size(options.value_payload_size);
  // Key fingerprints are always recorded as off, whatever the options say; only the value side
  // follows enable_value_fingerprint.
  meta.set_key_has_fingerprint(false);
  meta.set_value_has_fingerprint(options.enable_value_fingerprint);
  meta.set_supported_token_category(static_cast<int32_t>(options.token_category));
  return meta;
}

// Sorts the entries and adds them through one editor; on any refusal the dictionary is dropped.
MutableDictionaryInterface* AddEntries(std::unique_ptr<MutableDictionaryInterface> dictionary,
                                       std::vector<DictionaryBuilderInterface::Entry>* entries) {
  std::unique_ptr<DictionaryInterface::Editor, DictionaryObjectDeleter> editor(
      dictionary->Edit());
  // Returning here frees the dictionary through its unique_ptr.
  if (editor == nullptr) return nullptr;
  if (entries != nullptr) {
    // The caller's vector is sorted in place, so its order changes even when the build fails.
    std::sort(entries->begin(), entries->end(),
              DictionaryBuilderInterface::DefaultEntryCompareFunc);
    for (const DictionaryBuilderInterface::Entry& entry : *entries) {
      // A refused add returns null; the editor's deleter runs before the dictionary's unique_ptr
      // frees it.
      if (!editor->Add(entry.key, entry.value, entry.key_value_payload, entry.value_payload)) {
        return nullptr;
      }
    }
  }
  // The editor is closed before ownership passes to the caller, so the returned dictionary has no
  // open editor.
  editor.reset();
  return dictionary.release();
}

}  // namespace

MutableDictionaryInterface* MutableDictionaryBuilder::Build(const Options& options,
                                                            std::vector<Entry>* entries) {
  // The value trie's fixed value size grows by 2 with value fingerprints; a payload of 8 gives 14
  // with fingerprints and 12 without.
  const int32_t value_size =
      options.value_payload_size + (options.enable_value_fingerprint ? 6 : 4);
  std::unique_ptr<TrieInterface> key_trie = BuildEmptyTrie(options.key_set, 4);
  std::unique_ptr<TrieInterface> value_trie = BuildEmptyTrie(options.value_set, value_size);
  std::unique_ptr<RangeTable> key_value_ranges = NewRangeTable();
  std::unique_ptr<RangeTable> value_key_ranges = NewRangeTable();
  std::unique_ptr<FixedPhraseTable> key_value_phrases =
      NewPhraseTable(options.key_value_payload_size + 4);
  std::unique_ptr<FixedPhraseTable> value_key_phrases = NewPhraseTable(4);
  // If any part is missing, the parts already made are freed by their unique_ptrs, because none
  // has been released yet.
  if (key_trie == nullptr || value_trie == nullptr || key_value_ranges == nullptr ||
      value_key_ranges == nullptr || key_value_phrases == nullptr || value_key_phrases == nullptr) {
    return nullptr;
  }
  // Ownership of all six parts passes to the dictionary only after every part exists.
  auto dictionary = std::make_unique<MutableDictionary>(
      MetaDataOf(options), key_trie.release(), value_trie.release(), key_value_ranges.release(),
      value_key_ranges.release(), key_value_phrases.release(), value_key_phrases.release());
  return AddEntries(std::move(dictionary), entries);
}

MutableDictionaryInterface* SingleTrieMutableDictionaryBuilder::Build(
    const Options& options, std::vector<Entry>* entries) {
  std::unique_ptr<TrieInterface> trie =
      BuildEmptyTrie(options.key_set, options.enable_value_fingerprint ? 6 : 4);
  std::unique_ptr<RangeTable> ranges = NewRangeTable();
  // Each record holds the key-value payload plus 8 bytes; a payload of 4 gives 12-byte records.
  std::unique_ptr<FixedPhraseTable> records = NewPhraseTable(options.key_value_payload_size + 8);
  if (trie == nullptr || ranges == nullptr || records == nullptr) return nullptr;
  auto dictionary = std::make_unique<SingleTrieMutableDictionary>(
      MetaDataOf(options), trie.release(), ranges.release(), records.release());
  return AddEntries(std::move(dictionary), entries);
}

// The defining file is named by its path in the source tree, which does not depend on where the
// build runs.
static const ::util_registration::internal::StaticRegistrationToken
    kMutableDictionaryBuilderRegistration =
        ::i18n_input::engine::hmm::internal::RegisterDictionaryBuilder<MutableDictionaryBuilder>(
            "MutableDictionaryBuilder", "MutableDictionary",
            "i18n/input/engine/hmm/internal/storage/mutable_dictionary_builder.cc");
// Registered the same way as the builder above, under its own builder name and the dictionary type
// name it produces.
static const ::util_registration::internal::StaticRegistrationToken
    kSingleTrieMutableDictionaryBuilderRegistration =
        ::i18n_input::engine::hmm::internal::RegisterDictionaryBuilder<
            SingleTrieMutableDictionaryBuilder>(
            "SingleTrieMutableDictionaryBuilder", "SingleTrieMutableDictionary",
            "i18n/input/engine/hmm/internal/storage/mutable_dictionary_builder.cc");

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
