// Loads arbitrary bytes as a Korean token dictionary image and, when they load, runs a depth-first
// push, prepares a breadth-first vertex, resolves a few token ids and splits the input's tail as
// an encoded string. Nothing may crash or read outside the input (the bytes sit in a heap block of
// exactly their size); what loads persists to its own size and loads again to the same bytes.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/korean_token_dictionary.h"
#include "testing/token_dictionary_fuzz_helpers.h"

namespace token_dictionary_fuzzing {
namespace {

using ::i18n_input::engine::hmm::KoreanTokenDictionary;

void Exercise(const KoreanTokenDictionary& dictionary, const std::string& tail) {
  const std::string query = tail.substr(0, 6);
  IteratorPtr it(dictionary.GetIterator());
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

  BFSIteratorPtr bfs(dictionary.GetBFSIterator());
  Require(bfs != nullptr);
  TokenDictionaryBFSIterator::TokenDictBFSIteratorInput input;
  input.start = 0;
  input.end = 1;
  input.text = query;
  input.can_start = input.can_continue = input.continuable = true;
  bfs->Add(input);
  input.type = ::i18n_input::engine::hmm::TARGET_TOKEN_INPUT;
  bfs->Add(input);
  WalkBFS(*bfs, 1, &token, IgnoreToken);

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

int TestOneInput(const uint8_t* data, size_t size) {
  MemoryChunk chunk;
  KoreanTokenDictionary dictionary;
  absl::StatusOr<size_t> consumed = CopyAndLoad(data, size, &chunk, &dictionary);
  if (!consumed.ok()) {
    Require(dictionary.GetCategory() == -2 && dictionary.GetIterator() == nullptr);
    return 0;
  }
  Require(*consumed <= size);
  Exercise(dictionary, Tail(data, size, *consumed));

  const std::string image = Persisted(dictionary);
  MemoryChunk image_chunk;
  KoreanTokenDictionary reloaded;
  Require(CopyAndLoad(image.data(), image.size(), &image_chunk, &reloaded).ok());
  Require(Persisted(reloaded) == image);
  return 0;
}

}  // namespace
}  // namespace token_dictionary_fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ::token_dictionary_fuzzing::TestOneInput(data, size);
}
