// Loads arbitrary bytes as a single-trie static dictionary image and as an encoded one and, for
// what loads, runs the depth-first and breadth-first key and value iterators and the lexicon
// view over the input's tail, answers entry-id queries and persists the dictionary. Nothing may
// crash or read outside the input (the bytes sit in a heap block of exactly their size); what
// loads persists to its own size and loads again to the same bytes.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/dictionary_fuzz_helpers.h"
#include "i18n/input/engine/hmm/internal/storage/encoded_single_trie_static_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/single_trie_static_dictionary.h"
#include "i18n/input/engine/hmm/public/lexicon_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace {

using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::MemoryChunkStoragePersister;
using ::i18n_input::engine::hmm::BFSIteratorInput;
using ::i18n_input::engine::hmm::DictionaryInterface;
using ::i18n_input::engine::hmm::DictionaryObjectDeleter;
using ::i18n_input::engine::hmm::fuzz_helpers::QueryEntryFields;
using ::i18n_input::engine::hmm::fuzz_helpers::ReadIteratorFields;
using ::i18n_input::engine::hmm::fuzz_helpers::Require;
using ::i18n_input::engine::hmm::fuzz_helpers::WalkPrefixes;
using ::i18n_input::engine::hmm::EncodedSingleTrieStaticDictionary;
using ::i18n_input::engine::hmm::MakeKeyValueEntryId;
using ::i18n_input::engine::hmm::SingleTrieStaticDictionary;

void QueryEntry(const DictionaryInterface& dictionary, uint64_t entry_id) {
  QueryEntryFields(dictionary, entry_id);
}

void Walk(const DictionaryInterface& dictionary, DictionaryInterface::Iterator* raw,
          const std::string& tail) {
  WalkPrefixes(raw, tail, 1, [&](const DictionaryInterface::Iterator& it) {
    uint64_t entry_id = 0;
    if (ReadIteratorFields(it, &entry_id)) QueryEntry(dictionary, entry_id);
  });
}

void Search(const DictionaryInterface& dictionary, DictionaryInterface::BFSIterator* raw,
            const std::string& tail) {
  std::unique_ptr<DictionaryInterface::BFSIterator, DictionaryObjectDeleter> it(raw);
  if (it == nullptr) return;
  for (size_t i = 0; i < tail.size() && i < 6; ++i) {
    BFSIteratorInput edge;
    edge.start = static_cast<int32_t>(i);
    edge.end = static_cast<int32_t>(i + 1);
    edge.text = absl::string_view(tail).substr(i, 1 + i % 2);
    edge.weight = -static_cast<float>(i);
    edge.can_start = true;
    edge.can_continue = true;
    edge.continuable = true;
    edge.property_bits = static_cast<uint8_t>(i % 2);
    it->Add(edge);
    it->PrepareEntries(static_cast<int>(i + 1));
    for (int n = 0; n < 64 && !it->Done(); ++n, it->Next()) {
      std::string text;
      MemoryChunk payload;
      uint64_t entry_id = 0;
      it->GetKey(&text);
      it->GetValue(&text);
      it->GetKeyValuePayload(&payload);
      it->GetValuePayload(&payload);
      if (it->GetEntryId(&entry_id)) QueryEntry(dictionary, entry_id);
    }
  }
}

void WalkLexicon(const DictionaryInterface& dictionary) {
  std::unique_ptr<keyboard::decoder::LexiconInterface> lexicon(
      dictionary.GetTraversableLexiconInterface(nullptr));
  if (lexicon == nullptr) return;
  std::vector<keyboard::decoder::LexiconNode> frontier = {lexicon->GetRootNode()};
  for (int visited = 0; !frontier.empty() && visited < 256; ++visited) {
    const keyboard::decoder::LexiconNode node = frontier.back();
    frontier.pop_back();
    lexicon->GetKey(node);
    float log_prob = 0;
    lexicon->TermLogProb(node, &log_prob);
    std::vector<keyboard::decoder::LexiconNode> children;
    lexicon->GetChildren(node, &children);
    frontier.insert(frontier.end(), children.begin(), children.end());
  }
}

void Exercise(const DictionaryInterface& dictionary, const std::string& tail) {
  for (auto type : {DictionaryInterface::EXACT_MATCH, DictionaryInterface::PREFIX_MATCH}) {
    Walk(dictionary, dictionary.GetKeyIterator(type), tail);
    Walk(dictionary, dictionary.GetValueIterator(type), tail);
    DictionaryInterface::BFSIteratorOptions options;
    options.lookup_type = type;
    options.max_capped_results = 1;
    Search(dictionary, dictionary.GetBFSKeyIterator(options), tail);
    Search(dictionary, dictionary.GetBFSValueIterator(options), tail);
  }
  WalkLexicon(dictionary);
  for (uint32_t node = 0; node < 16; ++node) {
    for (uint32_t position : {0u, 1u, 511u}) {
      QueryEntry(dictionary, MakeKeyValueEntryId(node, position));
    }
    QueryEntry(dictionary, node);
    QueryEntry(dictionary, 0xFFFFFFF0u + node);
  }
}

template <typename Dictionary>
std::string Persisted(const Dictionary& dictionary) {
  MemoryChunk written;
  MemoryChunkStoragePersister persister(&written);
  Require(dictionary.Persist(&persister));
  Require(written.GetSize() == dictionary.GetSerializedSizeInBytes());
  return std::string(written.GetConstBasePointer(), written.GetSize());
}

template <typename Dictionary>
void CheckPersisted(const Dictionary& dictionary) {
  const std::string image = Persisted(dictionary);
  MemoryChunk chunk;
  Require(::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(image.data(), image.size(), 0,
                                                                  &chunk));
  Dictionary reloaded;
  Require(reloaded.LoadFromMemoryChunk(chunk, "").ok());
  Require(Persisted(reloaded) == image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryChunk chunk;
  if (!::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(data, size, 0, &chunk)) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string tail = bytes.substr(size > 6 ? size - 6 : 0);
  SingleTrieStaticDictionary dictionary;
  if (dictionary.LoadFromMemoryChunk(chunk, "").ok()) {
    Exercise(dictionary, tail);
    CheckPersisted(dictionary);
  }
  EncodedSingleTrieStaticDictionary encoded;
  if (encoded.LoadFromMemoryChunk(chunk, "").ok()) {
    Exercise(encoded, tail);
    CheckPersisted(encoded);
  }
  return 0;
}
