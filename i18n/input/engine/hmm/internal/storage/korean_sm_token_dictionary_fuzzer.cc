// Loads arbitrary bytes as a Korean SM token dictionary image and, when they load, composes the
// rest of the input as source and target edges, reads every entry and decodes the rest as an
// encoded string. Nothing may crash or read outside the input (the bytes sit in a heap block of
// exactly their size); what loads persists to its own size and loads again to an image that
// persists to the same bytes.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/internal/storage/korean_sm_token_dictionary.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/internal/string_utils.h"

namespace {

using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::MemoryChunkStoragePersister;
using ::i18n_input::engine::hmm::KoreanSMTokenDictionary;
using ::i18n_input::engine::hmm::TokenDictionaryBFSIterator;
using ::i18n_input::engine::hmm::TokenDictionaryIteratorDeleter;
using ::i18n_input::engine::hmm::TokenValue;

void Require(bool condition) {
  if (!condition) std::abort();
}

std::string PersistedBytes(const KoreanSMTokenDictionary& dictionary) {
  MemoryChunk written;
  MemoryChunkStoragePersister persister(&written);
  Require(dictionary.Persist(&persister));
  Require(written.GetSize() == dictionary.GetSerializedSizeInBytes());
  return std::string(written.GetConstBasePointer(), written.GetSize());
}

void CheckRoundTrip(const KoreanSMTokenDictionary& dictionary) {
  const std::string bytes = PersistedBytes(dictionary);
  MemoryChunk chunk;
  Require(::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(bytes.data(), bytes.size(), 0,
                                                                  &chunk));
  KoreanSMTokenDictionary reloaded;
  absl::StatusOr<size_t> consumed = reloaded.LoadFromMemoryChunk(chunk, "");
  Require(consumed.ok() && *consumed == bytes.size());
  Require(PersistedBytes(reloaded) == bytes);
}

// Offers each character of `tail` as an edge to the next vertex, alternately source and target
// input, and reads every entry of every vertex.
void Exercise(const KoreanSMTokenDictionary& dictionary, const std::string& tail) {
  std::unique_ptr<TokenDictionaryBFSIterator, TokenDictionaryIteratorDeleter> it(
      dictionary.GetBFSIterator());
  Require(it != nullptr);
  std::vector<std::string> characters;
  ::i18n_input::engine::string_utils::SplitToUTF8Chars(tail, &characters);
  if (characters.size() > 64) characters.resize(64);
  std::deque<std::string> texts;
  for (size_t i = 0; i < characters.size(); ++i) {
    texts.push_back(characters[i]);
    TokenDictionaryBFSIterator::TokenDictBFSIteratorInput input;
    input.start = static_cast<int32_t>(i);
    input.end = static_cast<int32_t>(i + 1);
    input.text = texts.back();
    input.type = (static_cast<unsigned char>(characters[i][0]) % 3 == 0)
                     ? ::i18n_input::engine::hmm::TARGET_TOKEN_INPUT
                     : ::i18n_input::engine::hmm::NORMAL_INPUT;
    it->Add(input);
    for (it->PrepareEntries(input.end); !it->Done(); it->Next()) {
      TokenValue value;
      std::string text;
      uint64_t id = 0;
      std::vector<::i18n_input::engine::lib::lattice::EdgeStub> path;
      ::i18n_input::engine::lib::lattice::Range range;
      float weight = 0;
      if (it->GetTokenValue(&value)) {
        Require(dictionary.GetToken(value, &text));
        Require(dictionary.UpdateEncodedString(&value));
      }
      if (it->GetStatusId(&id)) {
        it->GetReversedLatticeEdgePath(id, &path);
        it->GetPathRange(id, &range);
        it->GetPathWeight(id, &weight);
      }
    }
    if (i % 7 == 6) it->ResetFrom(static_cast<int>(i / 2));
  }
  int position = 0;
  std::vector<std::string> decoded;
  std::vector<int> languages;
  const bool complete =
      dictionary.GetTokenStringsFromEncodedString(0, tail, &position, &decoded, &languages);
  Require(complete && static_cast<size_t>(position) == tail.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryChunk chunk;
  if (!::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(data, size, 0, &chunk)) return 0;
  KoreanSMTokenDictionary dictionary;
  absl::StatusOr<size_t> consumed = dictionary.LoadFromMemoryChunk(chunk, "");
  if (!consumed.ok()) return 0;
  Require(*consumed <= size && *consumed % 8 == 0);
  CheckRoundTrip(dictionary);
  Exercise(dictionary, std::string(reinterpret_cast<const char*>(data) + *consumed,
                                   size - *consumed));
  return 0;
}
