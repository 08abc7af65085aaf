// Loads arbitrary bytes as a user-dictionary file, as the double-trie or (by the first byte) the
// single-trie kind, and, for what loads, runs the key, value, value-grouped, breadth-first and
// traversal iterators and the score and entry queries, then edits the loaded pairs and compacts
// the dictionary. Nothing may crash or read outside the input; what loads persists to its own
// size and loads again with the same pairs, before and after the edits.
#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/dictionary_fuzz_helpers.h"
#include "i18n/input/engine/hmm/internal/storage/user_dictionary.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace {

using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::MemoryChunkStoragePersister;
using ::i18n_input::engine::hmm::DictionaryInterface;
using ::i18n_input::engine::hmm::DictionaryObjectDeleter;
using ::i18n_input::engine::hmm::DoubleTrieUserDictionary;
using ::i18n_input::engine::hmm::SingleTrieUserDictionary;
using ::i18n_input::engine::hmm::UserDictionary;
using ::i18n_input::engine::hmm::fuzz_helpers::QueryEntryFields;
using ::i18n_input::engine::hmm::fuzz_helpers::ReadIteratorFields;
using ::i18n_input::engine::hmm::fuzz_helpers::Require;
using ::i18n_input::engine::hmm::fuzz_helpers::SearchTailOnce;
using ::i18n_input::engine::hmm::fuzz_helpers::WalkPrefixes;

using Pairs = std::vector<std::tuple<std::string, std::string, int, int>>;

Pairs Traversed(const UserDictionary& dictionary) {
  Pairs pairs;
  std::unique_ptr<UserDictionary::TraverseIterator, DictionaryObjectDeleter> it(
      dictionary.Traverse());
  for (int n = 0; it != nullptr && n < 4096 && !it->Done(); ++n, it->Next()) {
    UserDictionary::Entry entry;
    if (it->GetEntry(&entry)) pairs.emplace_back(entry.key, entry.value, entry.count,
                                                 entry.entry_type);
  }
  return pairs;
}

template <typename Iterator>
void ReadCurrent(const UserDictionary& dictionary, const Iterator& it) {
  uint64_t entry_id = 0;
  if (!ReadIteratorFields(it, &entry_id)) return;
  QueryEntryFields(dictionary, entry_id);
  MemoryChunk payload;
  dictionary.GetValuePayload(entry_id & 0xFFFFFFFFu, &payload);
}

void Walk(const UserDictionary& dictionary, DictionaryInterface::Iterator* raw,
          const std::string& tail) {
  WalkPrefixes(raw, tail, 0,
               [&](const DictionaryInterface::Iterator& it) { ReadCurrent(dictionary, it); });
}

void Search(const UserDictionary& dictionary, const std::string& tail) {
  SearchTailOnce(dictionary.GetBFSKeyIterator(DictionaryInterface::BFSIteratorOptions()), tail,
                 [&](const DictionaryInterface::BFSIterator& it) { ReadCurrent(dictionary, it); });
}

// Edits the first pairs as the input bytes choose, then compacts to a small limit.
void Edit(UserDictionary* dictionary, const uint8_t* data, size_t size) {
  const Pairs pairs = Traversed(*dictionary);
  const int64_t stored_count = dictionary->GetDictionaryCount();
  for (size_t i = 0; i < pairs.size() && i < 64; ++i) {
    const std::string& key = std::get<0>(pairs[i]);
    const std::string& value = std::get<1>(pairs[i]);
    const uint8_t choice = data[i % size];
    const int type = choice % 3;
    switch ((choice >> 2) % 6) {
      case 0: dictionary->AddCount(key, value, 1 + (choice >> 5), true, false, type); break;
      case 1: dictionary->DecreaseCount(key, value, 1 + (choice >> 5), true, false, type); break;
      case 2: dictionary->Remove(key, value); break;
      case 3: dictionary->MarkAsUnmodified(key, value); break;
      case 4: dictionary->InsertOrUpdate(key, value, choice >> 5, false, true, false, type); break;
      default: dictionary->InsertOrUpdate(key + "x", value, 1, true, false, true, type); break;
    }
    // The stored count may be anything; an edit that moves it leaves it in range.
    const int64_t count = dictionary->GetDictionaryCount();
    Require(count >= 0 || count == stored_count);
  }
  // Compaction removes pairs by looking them up and editing the tries; in a damaged file that
  // may fail for some pairs, so only a file that shrinks is required here (the size bound for
  // sound dictionaries is the unit tests' business).
  const size_t size_before = dictionary->Size();
  Require(dictionary->Compact(data[0] % 16));
  Require(dictionary->Size() <= size_before);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  MemoryChunk chunk;
  Require(::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(data + 1, size - 1, 0, &chunk));
  const std::string tail(reinterpret_cast<const char*>(data + 1), size - 1 < 8 ? size - 1 : 8);
  std::unique_ptr<UserDictionary> dictionary;
  std::unique_ptr<UserDictionary> reloaded;
  if ((data[0] & 1) != 0) {
    dictionary = std::make_unique<SingleTrieUserDictionary>();
    reloaded = std::make_unique<SingleTrieUserDictionary>();
  } else {
    dictionary = std::make_unique<DoubleTrieUserDictionary>();
    reloaded = std::make_unique<DoubleTrieUserDictionary>();
  }
  dictionary->set_base_count(data[0] >> 1);
  const absl::StatusOr<size_t> used = dictionary->LoadFromMemoryChunk(chunk, std::string());
  if (!used.ok()) {
    Require(chunk.GetSize() != 0 && dictionary->Size() == 0 && dictionary->Traverse() == nullptr);
    return 0;
  }
  Require(*used <= chunk.GetSize() || chunk.GetSize() == 0);

  MemoryChunk image;
  MemoryChunkStoragePersister persister(&image);
  Require(dictionary->Persist(&persister));
  Require(image.GetSize() == dictionary->GetSerializedSizeInBytes());
  const absl::StatusOr<size_t> reread = reloaded->TryLoadFromMemoryChunk(image);
  Require(reread.ok() && *reread == image.GetSize());
  Require(Traversed(*reloaded) == Traversed(*dictionary));

  Walk(*dictionary, dictionary->GetKeyIterator(DictionaryInterface::PREFIX_MATCH), tail);
  Walk(*dictionary, dictionary->GetValueIterator(DictionaryInterface::PREFIX_MATCH), tail);
  Walk(*dictionary, dictionary->GetTraverseByEntryValueIterator(DictionaryInterface::PREFIX_MATCH),
       tail);
  Search(*dictionary, tail);
  for (uint64_t entry_id : {uint64_t{1} << 47 | 2, uint64_t{2}, uint64_t{0x80010000000A}}) {
    QueryEntryFields(*dictionary, entry_id);
  }
  MemoryChunk property;
  Require(dictionary->GetPropertyPayload(&property));
  dictionary->GetVersion();

  Edit(dictionary.get(), data, size);
  MemoryChunk edited;
  MemoryChunkStoragePersister edited_persister(&edited);
  Require(dictionary->Persist(&edited_persister));
  const absl::StatusOr<size_t> reread_edited = reloaded->TryLoadFromMemoryChunk(edited);
  Require(reread_edited.ok() && Traversed(*reloaded) == Traversed(*dictionary));
  return 0;
}
