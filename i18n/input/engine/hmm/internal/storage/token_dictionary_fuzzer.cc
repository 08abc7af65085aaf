// Loads arbitrary bytes as a trie token dictionary image and, when they load, resolves and
// encodes token ids, looks up source and target texts and decodes the input's tail as a run of
// encoded tokens. Nothing may crash or read outside the input (the bytes sit in a heap block of
// exactly their size); what loads persists to its own size and loads again to the same bytes.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace {

using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::MemoryChunkStoragePersister;
using ::i18n_input::engine::hmm::TokenDictionary;
using ::i18n_input::engine::hmm::TokenDictionaryIterator;
using ::i18n_input::engine::hmm::TokenDictionaryIteratorDeleter;
using ::i18n_input::engine::hmm::TokenValue;

void Require(bool condition) {
  if (!condition) std::abort();
}

std::string Persisted(const TokenDictionary& dictionary) {
  MemoryChunk written;
  MemoryChunkStoragePersister persister(&written);
  Require(dictionary.Persist(&persister));
  Require(written.GetSize() == dictionary.GetSerializedSizeInBytes());
  return std::string(written.GetConstBasePointer(), written.GetSize());
}

void Query(const TokenDictionary& dictionary, const std::string& tail) {
  std::string text;
  for (uint64_t index = 0; index < 64; ++index) {
    for (uint64_t flags : {uint64_t{0}, uint64_t{1} << 24, uint64_t{1} << 28}) {
      TokenValue token;
      token.id = index | flags;
      dictionary.GetToken(token, &text);
      Require(dictionary.UpdateEncodedString(&token));
      Require(token.encoded_string.size() <= 5);
    }
  }
  std::unique_ptr<TokenDictionaryIterator, TokenDictionaryIteratorDeleter> it(
      dictionary.GetIterator());
  Require(it != nullptr);
  for (size_t length = 1; length <= tail.size() && length <= 4; ++length) {
    it->Reset();
    it->PushSource(-1, 26, tail.substr(0, length));
    TokenValue token;
    for (int n = 0; n < 8 && !it->Done(); ++n, it->Next()) it->GetTokenValue(&token);
    it->Reset();
    if (it->PushTarget(-1, 26, tail.substr(0, length))) {
      Require(it->GetTokenValue(&token) || token.id == 0);
    }
  }
  std::vector<std::string> texts;
  std::vector<int> languages;
  int pos = 0;
  dictionary.GetTokenStringsFromEncodedString(0, tail, &pos, &texts, &languages);
  Require(pos >= 0 && static_cast<size_t>(pos) <= tail.size());
  Require(texts.size() == languages.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryChunk chunk;
  if (!::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(data, size, 0, &chunk)) return 0;
  TokenDictionary dictionary;
  const auto consumed = dictionary.LoadFromMemoryChunk(chunk, "");
  if (!consumed.ok()) {
    Require(dictionary.GetCategory() == -2 && dictionary.GetIterator() == nullptr);
    return 0;
  }
  Require(*consumed <= size);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  Query(dictionary, bytes.substr(size > 8 ? size - 8 : 0));

  const std::string image = Persisted(dictionary);
  MemoryChunk image_chunk;
  Require(::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(image.data(), image.size(), 0,
                                                                  &image_chunk));
  TokenDictionary reloaded;
  Require(reloaded.LoadFromMemoryChunk(image_chunk, "").ok());
  Require(Persisted(reloaded) == image);
  return 0;
}
