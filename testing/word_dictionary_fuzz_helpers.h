// Helpers shared by the word dictionaries' fuzz targets (the three static and the two mutable
// dictionaries): the depth-first walks and breadth-first searches over the fuzz input's tail,
// the lexicon view walked from its root, the made-up entry ids, a loaded image persisted and
// loaded again, and the mutable dictionaries' whole run (load in the current or the legacy form,
// round trip, exercise with one add and one remove).
//
//   ExerciseStaticDictionary(dictionary, tail, StaticExerciseOptions{});
//   CheckPersistsAndReloads(dictionary);
//
// Every check stops the run with abort(), which the fuzzer reports as a crash.
#ifndef TESTING_WORD_DICTIONARY_FUZZ_HELPERS_H_
#define TESTING_WORD_DICTIONARY_FUZZ_HELPERS_H_

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/data_version_header.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_fuzz_helpers.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/payload_encoder_interface.h"
#include "i18n/input/engine/hmm/internal/storage/static_dictionary.h"
#include "i18n/input/engine/hmm/public/dictionary_interface.h"
#include "i18n/input/engine/hmm/public/lexicon_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace word_dictionary_fuzzing {

// Reads every field of an entry id; a mutable dictionary also answers the size of the run.
inline void QueryEntry(const DictionaryInterface& dictionary, uint64_t entry_id) {
  fuzz_helpers::QueryEntryFields(dictionary, entry_id);
}
inline void QueryEntry(const MutableDictionaryInterface& dictionary, uint64_t entry_id) {
  fuzz_helpers::QueryEntryFields(dictionary, entry_id);
  dictionary.GetCorrespondingSize(entry_id);
}

// Takes `raw` and walks it over the prefixes of `tail` from `min_length` bytes, reading every
// position and querying the entry ids it reports.
template <typename Dictionary>
void WalkTail(const Dictionary& dictionary, DictionaryInterface::Iterator* raw,
              const std::string& tail, size_t min_length) {
  fuzz_helpers::WalkPrefixes(raw, tail, min_length,
                             [&](const DictionaryInterface::Iterator& it) {
                               uint64_t entry_id = 0;
                               if (fuzz_helpers::ReadIteratorFields(it, &entry_id)) {
                                 QueryEntry(dictionary, entry_id);
                               }
                             });
}

// Takes `raw` and feeds it up to six edges over `tail` (one or two bytes each, from position i
// to i + 1, weight -i; with `mark_capped_edges` the odd edges carry property bit 1), reading up
// to 64 results after each preparation.
inline void SearchTail(const DictionaryInterface& dictionary,
                       DictionaryInterface::BFSIterator* raw, const std::string& tail,
                       bool mark_capped_edges) {
  std::unique_ptr<DictionaryInterface::BFSIterator, DictionaryObjectDeleter> it(raw);
  if (it == nullptr) return;
  for (size_t i = 0; i < tail.size() && i < 6; ++i) {
    BFSIteratorInput edge;
    edge.start = static_cast<int32_t>(i);
    edge.end = static_cast<int32_t>(i + 1);
    edge.text = absl::string_view(tail).substr(i, 1 + i % 2);
    edge.weight = -static_cast<float>(i);
    if (mark_capped_edges) edge.property_bits = static_cast<uint8_t>(i % 2);
    edge.can_start = true;
    edge.can_continue = true;
    edge.continuable = true;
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
      it->GetRankingScore();
      if (it->GetEntryId(&entry_id)) QueryEntry(dictionary, entry_id);
    }
  }
}

// Walks the lexicon view (when the dictionary has one) depth first from its root, up to
// `max_nodes` nodes, reading each node's key and term probability.
inline void WalkLexicon(const DictionaryInterface& dictionary, int max_nodes) {
  std::unique_ptr<keyboard::decoder::LexiconInterface> lexicon(
      dictionary.GetTraversableLexiconInterface(nullptr));
  if (lexicon == nullptr) return;
  std::vector<keyboard::decoder::LexiconNode> frontier = {lexicon->GetRootNode()};
  for (int visited = 0; visited < max_nodes && !frontier.empty(); ++visited) {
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

// How a static dictionary's fuzz target exercises what loads.
struct StaticExerciseOptions {
  // The depth-first walks push the prefixes of the tail from this many bytes.
  size_t min_prefix_length = 0;
  // The searches' odd edges carry property bit 1, and the cap of capped results is this.
  bool mark_capped_edges = false;
  int32_t max_capped_results = 0;
  // Lexicon nodes visited; 0 leaves the lexicon view alone.
  int lexicon_nodes = 0;
};

// Runs the depth-first key and value walks and the breadth-first key and value searches over
// the tail with both lookup types, the lexicon view, and entry-id queries for made-up ids (key
// nodes 0-15 at positions 0, 1 and 511, value nodes 0-15 and ids near 2^32).
inline void ExerciseStaticDictionary(const DictionaryInterface& dictionary,
                                     const std::string& tail,
                                     const StaticExerciseOptions& options) {
  for (auto type : {DictionaryInterface::EXACT_MATCH, DictionaryInterface::PREFIX_MATCH}) {
    WalkTail(dictionary, dictionary.GetKeyIterator(type), tail, options.min_prefix_length);
    WalkTail(dictionary, dictionary.GetValueIterator(type), tail, options.min_prefix_length);
    DictionaryInterface::BFSIteratorOptions search;
    search.lookup_type = type;
    search.max_capped_results = options.max_capped_results;
    SearchTail(dictionary, dictionary.GetBFSKeyIterator(search), tail,
               options.mark_capped_edges);
    SearchTail(dictionary, dictionary.GetBFSValueIterator(search), tail,
               options.mark_capped_edges);
  }
  if (options.lexicon_nodes > 0) WalkLexicon(dictionary, options.lexicon_nodes);
  for (uint32_t node = 0; node < 16; ++node) {
    for (uint32_t position : {0u, 1u, 511u}) {
      QueryEntry(dictionary, MakeKeyValueEntryId(node, position));
    }
    QueryEntry(dictionary, node);
    QueryEntry(dictionary, 0xFFFFFFF0u + node);
  }
}

// The dictionary's image, checked to be the size it announces.
template <typename Dictionary>
std::string Persisted(const Dictionary& dictionary) {
  MemoryChunk written;
  MemoryChunkStoragePersister persister(&written);
  fuzz_helpers::Require(dictionary.Persist(&persister));
  fuzz_helpers::Require(written.GetSize() == dictionary.GetSerializedSizeInBytes());
  return std::string(written.GetConstBasePointer(), written.GetSize());
}

// Persists a loaded dictionary and checks that the image loads again to the same bytes.
template <typename Dictionary>
void CheckPersistsAndReloads(const Dictionary& dictionary) {
  const std::string image = Persisted(dictionary);
  MemoryChunk chunk;
  fuzz_helpers::Require(
      memory_chunk_utils::ResizeAndCopy(image.data(), image.size(), 0, &chunk));
  Dictionary reloaded;
  fuzz_helpers::Require(reloaded.LoadFromMemoryChunk(chunk, "").ok());
  fuzz_helpers::Require(Persisted(reloaded) == image);
}

// Takes `raw` and runs one breadth-first search over the tail's first two bytes (one edge, from
// 0 to 1), reading up to 64 results.
inline void SearchTailOnce(const MutableDictionaryInterface& dictionary,
                           DictionaryInterface::BFSIterator* raw, const std::string& tail) {
  fuzz_helpers::SearchTailOnce(raw, tail, [&](const DictionaryInterface::BFSIterator& it) {
    uint64_t entry_id = 0;
    if (fuzz_helpers::ReadIteratorFields(it, &entry_id)) QueryEntry(dictionary, entry_id);
  });
}

// How a mutable dictionary's fuzz target exercises what loads.
struct MutableExerciseOptions {
  // The breadth-first key searches, one per set of options.
  std::vector<DictionaryInterface::BFSIteratorOptions> searches = {{}};
  // Lexicon nodes visited; 0 leaves the lexicon view alone.
  int lexicon_nodes = 0;
  // Set on the dictionary before its editor is made, when given.
  const PayloadEncoderInterface* encoder = nullptr;
};

// Runs the key and value walks, the searches, the lexicon view, entry-id queries for made-up
// ids and a payload lookup by strings, then adds one pair and removes one through an editor and
// walks the keys again.
inline void ExerciseMutableDictionary(MutableDictionaryInterface* dictionary,
                                      const std::string& tail,
                                      const MutableExerciseOptions& options) {
  WalkTail(*dictionary, dictionary->GetKeyIterator(DictionaryInterface::PREFIX_MATCH), tail, 1);
  WalkTail(*dictionary, dictionary->GetValueIterator(DictionaryInterface::PREFIX_MATCH), tail, 1);
  for (const DictionaryInterface::BFSIteratorOptions& search : options.searches) {
    SearchTailOnce(*dictionary, dictionary->GetBFSKeyIterator(search), tail);
  }
  if (options.lexicon_nodes > 0) WalkLexicon(*dictionary, options.lexicon_nodes);
  for (uint64_t entry_id : {uint64_t{1} << 47 | 2, uint64_t{2}, uint64_t{0x80010000000A}}) {
    QueryEntry(*dictionary, entry_id);
  }
  MemoryChunk payload;
  dictionary->GetKeyValuePayloadByString(tail.substr(0, 1), tail.substr(0, 2), &payload);
  if (options.encoder != nullptr) dictionary->SetPayloadEncoder(options.encoder);

  std::unique_ptr<DictionaryInterface::Editor, DictionaryObjectDeleter> editor(
      dictionary->Edit());
  if (editor == nullptr) return;
  MemoryChunk key_value_payload;
  MemoryChunk value_payload;
  const int size = dictionary->GetBytesPerKeyValuePayload();
  if (size >= 0 && size <= 64) key_value_payload.Resize(static_cast<size_t>(size));
  editor->Add(tail.substr(0, 2), tail.substr(0, 3), key_value_payload, value_payload);
  editor->Remove(tail.substr(0, 1), tail.substr(0, 2));
  WalkTail(*dictionary, dictionary->GetKeyIterator(DictionaryInterface::PREFIX_MATCH), tail, 1);
}

// A mutable dictionary's whole fuzz run: the bytes after the first load as an image in the
// current form, or (odd first byte) the legacy one; what loads must report its own size,
// persist to the size it announces and load again, and is then exercised.
template <typename Dictionary>
int RunMutableDictionaryInput(const uint8_t* data, size_t size,
                              const MutableExerciseOptions& options) {
  if (size == 0) return 0;
  MemoryChunk chunk;
  fuzz_helpers::Require(memory_chunk_utils::ResizeAndCopy(data + 1, size - 1, 0, &chunk));
  const std::string tail(reinterpret_cast<const char*>(data), size < 8 ? size : 8);
  DataVersionHeader header;
  header.major = (data[0] & 1) != 0 ? 2 : 3;
  Dictionary dictionary;
  const size_t consumed = dictionary.Load(chunk, header);
  if (consumed == 0) return 0;
  fuzz_helpers::Require(consumed <= chunk.GetSize());
  fuzz_helpers::Require(dictionary.GetSerializedSizeInBytes(header) == consumed);

  MemoryChunk image;
  MemoryChunkStoragePersister persister(&image);
  fuzz_helpers::Require(dictionary.Persist(&persister));
  fuzz_helpers::Require(image.GetSize() == dictionary.GetSerializedSizeInBytes());
  Dictionary reloaded;
  fuzz_helpers::Require(reloaded.Load(image, DataVersionHeader{0, 3, 0}) == image.GetSize());

  ExerciseMutableDictionary(&dictionary, tail, options);
  return 0;
}

}  // namespace word_dictionary_fuzzing
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // TESTING_WORD_DICTIONARY_FUZZ_HELPERS_H_
