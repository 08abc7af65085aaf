// Loads arbitrary bytes as a Korean token dictionary image and, when they load, runs a depth-first
// push, prepares a breadth-first vertex, resolves a few token ids and splits the input's tail as
// an encoded string. Nothing may crash or read outside the input (the bytes sit in a heap block of
// exactly their size); what loads persists to its own size and loads again to the same bytes.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/internal/storage/korean_token_dictionary.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace {

using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::MemoryChunkStoragePersister;
using ::i18n_input::engine::hmm::KoreanTokenDictionary;
using ::i18n_input::engine::hmm::TokenDictionaryBFSIterator;
using ::i18n_input::engine::hmm::TokenDictionaryIterator;
using ::i18n_input::engine::hmm::TokenDictionaryIteratorDeleter;
using ::i18n_input::engine::hmm::TokenValue;

void Require(bool condition) {
  if (!condition) std::abort();
}

std::string Persisted(const KoreanTokenDictionary& dictionary) {
  MemoryChunk written;
  MemoryChunkStoragePersister persister(&written);
  Require(dictionary.Persist(&persister));
  Require(written.GetSize() == dictionary.GetSerializedSizeInBytes());
  return std::string(written.GetConstBasePointer(), written.GetSize());
}

void Exercise(const KoreanTokenDictionary& dictionary, const std::string& tail) {
  const std::string query = tail.substr(0, 6);
  std::unique_ptr<TokenDictionaryIterator, TokenDictionaryIteratorDeleter> it(
      dictionary.GetIterator());
  Require(it != nullptr);
  TokenValue token;
  if (it->PushSource(-1, 26, query)) {
    for (int n = 0; n < 4 && !it->Done(); ++n, it->Next()) {
      if (it->GetTokenValue(&token)) {
        std::string text;
        dictionary.GetToken(token, &text);
        dictionary.UpdateEncodedString(&token);
      }
    }
  }
  it->Reset();
  if (it->PushTarget(-1, 26, query)) Require(it->Done() || it->GetTokenValue(&token));

  std::unique_ptr<TokenDictionaryBFSIterator, TokenDictionaryIteratorDeleter> bfs(
      dictionary.GetBFSIterator());
  Require(bfs != nullptr);
  TokenDictionaryBFSIterator::TokenDictBFSIteratorInput input;
  input.start = 0;
  input.end = 1;
  input.text = query;
  input.can_start = input.can_continue = input.continuable = true;
  bfs->Add(input);
  input.type = ::i18n_input::engine::hmm::TARGET_TOKEN_INPUT;
  bfs->Add(input);
  for (bfs->PrepareEntries(1); !bfs->Done(); bfs->Next()) {
    uint64_t id = 0;
    std::vector<::i18n_input::engine::lib::lattice::EdgeStub> path;
    if (bfs->GetStatusId(&id)) bfs->GetReversedLatticeEdgePath(id, &path);
    bfs->GetTokenValue(&token);
  }

  std::string text;
  for (uint64_t index = 0; index < 32; ++index) {
    token.id = index | (uint64_t{1} << 23);
    dictionary.GetToken(token, &text);
    dictionary.UpdateEncodedString(&token);
  }

  int position = 0;
  std::vector<std::string> texts;
  std::vector<int> languages;
  Require(dictionary.GetTokenStringsFromEncodedString(0, tail, &position, &texts, &languages));
  Require(static_cast<size_t>(position) == tail.size() && texts.size() == languages.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryChunk chunk;
  if (!::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(data, size, 0, &chunk)) return 0;
  KoreanTokenDictionary dictionary;
  absl::StatusOr<size_t> consumed = dictionary.LoadFromMemoryChunk(chunk, "");
  if (!consumed.ok()) {
    Require(dictionary.GetCategory() == -2 && dictionary.GetIterator() == nullptr);
    return 0;
  }
  Require(*consumed <= size);
  Exercise(dictionary, std::string(reinterpret_cast<const char*>(data) + *consumed,
                                   size - *consumed));

  const std::string image = Persisted(dictionary);
  MemoryChunk image_chunk;
  Require(::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(image.data(), image.size(), 0,
                                                                  &image_chunk));
  KoreanTokenDictionary reloaded;
  Require(reloaded.LoadFromMemoryChunk(image_chunk, "").ok());
  Require(Persisted(reloaded) == image);
  return 0;
}
