// Loads arbitrary bytes as a mutable dictionary image, in the current form and (by the first
// byte) in the legacy form, and, for what loads, runs the key, value and breadth-first
// iterators, entry-id and string queries, the lexicon view and one add and one remove. Nothing
// may crash or read outside the input; what loads persists to its own size and loads again.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/dictionary_fuzz_helpers.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary.h"
#include "i18n/input/engine/hmm/public/lexicon_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace {

using ::i18n_input::engine::DataVersionHeader;
using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::MemoryChunkStoragePersister;
using ::i18n_input::engine::hmm::BFSIteratorInput;
using ::i18n_input::engine::hmm::DictionaryInterface;
using ::i18n_input::engine::hmm::DictionaryObjectDeleter;
using ::i18n_input::engine::hmm::fuzz_helpers::QueryEntryFields;
using ::i18n_input::engine::hmm::fuzz_helpers::ReadIteratorFields;
using ::i18n_input::engine::hmm::fuzz_helpers::Require;
using ::i18n_input::engine::hmm::fuzz_helpers::WalkPrefixes;
using ::i18n_input::engine::hmm::MutableDictionary;

void QueryEntry(const MutableDictionary& dictionary, uint64_t entry_id) {
  QueryEntryFields(dictionary, entry_id);
  dictionary.GetCorrespondingSize(entry_id);
}

template <typename Iterator>
void ReadCurrent(const MutableDictionary& dictionary, const Iterator& it) {
  uint64_t entry_id = 0;
  if (ReadIteratorFields(it, &entry_id)) QueryEntry(dictionary, entry_id);
}

void Walk(const MutableDictionary& dictionary, DictionaryInterface::Iterator* raw,
          const std::string& tail) {
  WalkPrefixes(raw, tail, 1,
               [&](const DictionaryInterface::Iterator& it) { ReadCurrent(dictionary, it); });
}

void Search(const MutableDictionary& dictionary, const std::string& tail) {
  std::unique_ptr<DictionaryInterface::BFSIterator, DictionaryObjectDeleter> it(
      dictionary.GetBFSKeyIterator(DictionaryInterface::BFSIteratorOptions()));
  if (it == nullptr || tail.empty()) return;
  // The input holds a view: the text it points into must outlive the search.
  const std::string text = tail.substr(0, 2);
  BFSIteratorInput edge;
  edge.start = 0;
  edge.end = 1;
  edge.text = text;
  edge.can_start = edge.can_continue = edge.continuable = true;
  it->Add(edge);
  it->PrepareEntries(1);
  for (int n = 0; n < 64 && !it->Done(); ++n, it->Next()) ReadCurrent(dictionary, *it);
}

void WalkLexicon(const MutableDictionary& dictionary) {
  std::unique_ptr<keyboard::decoder::LexiconInterface> lexicon(
      dictionary.GetTraversableLexiconInterface(nullptr));
  std::vector<keyboard::decoder::LexiconNode> frontier = {lexicon->GetRootNode()};
  for (int visited = 0; visited < 64 && !frontier.empty(); ++visited) {
    const keyboard::decoder::LexiconNode node = frontier.back();
    frontier.pop_back();
    float log_prob = 0;
    lexicon->TermLogProb(node, &log_prob);
    lexicon->GetKey(node);
    std::vector<keyboard::decoder::LexiconNode> children;
    lexicon->GetChildren(node, &children);
    frontier.insert(frontier.end(), children.begin(), children.end());
  }
}

void Exercise(MutableDictionary* dictionary, const std::string& tail) {
  Walk(*dictionary, dictionary->GetKeyIterator(DictionaryInterface::PREFIX_MATCH), tail);
  Walk(*dictionary, dictionary->GetValueIterator(DictionaryInterface::PREFIX_MATCH), tail);
  Search(*dictionary, tail);
  WalkLexicon(*dictionary);
  for (uint64_t entry_id : {uint64_t{1} << 47 | 2, uint64_t{2}, uint64_t{0x80010000000A}}) {
    QueryEntry(*dictionary, entry_id);
  }
  MemoryChunk payload;
  dictionary->GetKeyValuePayloadByString(tail.substr(0, 1), tail.substr(0, 2), &payload);

  std::unique_ptr<DictionaryInterface::Editor, DictionaryObjectDeleter> editor(
      dictionary->Edit());
  if (editor == nullptr) return;
  MemoryChunk key_value_payload;
  MemoryChunk value_payload;
  const int size = dictionary->GetBytesPerKeyValuePayload();
  if (size >= 0 && size <= 64) key_value_payload.Resize(static_cast<size_t>(size));
  editor->Add(tail.substr(0, 2), tail.substr(0, 3), key_value_payload, value_payload);
  editor->Remove(tail.substr(0, 1), tail.substr(0, 2));
  Walk(*dictionary, dictionary->GetKeyIterator(DictionaryInterface::PREFIX_MATCH), tail);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  MemoryChunk chunk;
  Require(::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(data + 1, size - 1, 0, &chunk));
  const std::string tail(reinterpret_cast<const char*>(data), size < 8 ? size : 8);
  DataVersionHeader header;
  header.major = (data[0] & 1) != 0 ? 2 : 3;
  MutableDictionary dictionary;
  const size_t consumed = dictionary.Load(chunk, header);
  if (consumed == 0) return 0;
  Require(consumed <= chunk.GetSize());
  Require(dictionary.GetSerializedSizeInBytes(header) == consumed);

  MemoryChunk image;
  MemoryChunkStoragePersister persister(&image);
  Require(dictionary.Persist(&persister));
  Require(image.GetSize() == dictionary.GetSerializedSizeInBytes());
  MutableDictionary reloaded;
  Require(reloaded.Load(image, DataVersionHeader{0, 3, 0}) == image.GetSize());

  Exercise(&dictionary, tail);
  return 0;
}
