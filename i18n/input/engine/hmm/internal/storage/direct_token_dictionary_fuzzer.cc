// Loads arbitrary bytes as a direct token dictionary image and, when they load, runs a depth-first
// push, prepares a breadth-first vertex and decodes the tail as an encoded string. Nothing may
// crash or read outside the input; what loads persists to its own size and loads again to the
// same bytes.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/internal/storage/direct_token_dictionary.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace {

using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::MemoryChunkStoragePersister;
using ::i18n_input::engine::hmm::DirectTokenDictionary;
using ::i18n_input::engine::hmm::TokenDictionaryBFSIterator;
using ::i18n_input::engine::hmm::TokenDictionaryIterator;
using ::i18n_input::engine::hmm::TokenDictionaryIteratorDeleter;
using ::i18n_input::engine::hmm::TokenValue;

void Require(bool condition) {
  if (!condition) std::abort();
}

std::string Persisted(const DirectTokenDictionary& dictionary) {
  MemoryChunk written;
  MemoryChunkStoragePersister persister(&written);
  Require(dictionary.Persist(&persister));
  Require(written.GetSize() == dictionary.GetSerializedSizeInBytes());
  return std::string(written.GetConstBasePointer(), written.GetSize());
}

void Exercise(const DirectTokenDictionary& dictionary, const std::string& tail) {
  std::unique_ptr<TokenDictionaryIterator, TokenDictionaryIteratorDeleter> it(
      dictionary.GetIterator());
  Require(it != nullptr);
  // The BFS input below holds a view of its text, so the text must outlive it.
  const std::string head = tail.substr(0, 4);
  it->PushSource(-1, 26, head);
  TokenValue token;
  if (it->GetTokenValue(&token)) {
    std::string text;
    dictionary.GetToken(token, &text);
    dictionary.UpdateEncodedString(&token);
  }

  std::unique_ptr<TokenDictionaryBFSIterator, TokenDictionaryIteratorDeleter> bfs(
      dictionary.GetBFSIterator());
  Require(bfs != nullptr);
  TokenDictionaryBFSIterator::TokenDictBFSIteratorInput input;
  input.start = 0;
  input.end = 1;
  input.text = head;
  bfs->Add(input);
  input.start = 1;
  input.end = 2;
  input.text = "";
  bfs->Add(input);
  for (bfs->PrepareEntries(2); !bfs->Done(); bfs->Next()) {
    uint64_t id = 0;
    std::vector<::i18n_input::engine::lib::lattice::EdgeStub> path;
    if (bfs->GetStatusId(&id)) bfs->GetReversedLatticeEdgePath(id, &path);
    bfs->GetTokenValue(&token);
  }

  int position = 0;
  std::vector<std::string> texts;
  std::vector<int> languages;
  dictionary.GetTokenStringsFromEncodedString(0, tail, &position, &texts, &languages);
  Require(position >= 0 && static_cast<size_t>(position) <= tail.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryChunk chunk;
  ::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(data, size, 0, &chunk);
  DirectTokenDictionary dictionary;
  absl::StatusOr<size_t> consumed = dictionary.LoadFromMemoryChunk(chunk, "");
  if (!consumed.ok()) return 0;
  Require(*consumed <= size);
  // Padding is written as zeros whatever the input held there, so the persisted image has the
  // input's size and loads back into a dictionary that persists to the same bytes.
  const std::string image = Persisted(dictionary);
  Require(image.size() == *consumed);
  MemoryChunk reread;
  ::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(image.data(), image.size(), 0, &reread);
  DirectTokenDictionary reloaded;
  absl::StatusOr<size_t> reconsumed = reloaded.LoadFromMemoryChunk(reread, "");
  Require(reconsumed.ok() && *reconsumed == image.size());
  Require(Persisted(reloaded) == image);
  Exercise(dictionary, std::string(reinterpret_cast<const char*>(data) + *consumed,
                                   size - *consumed));
  return 0;
}
