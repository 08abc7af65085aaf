// Loads arbitrary bytes as a direct token dictionary image and, when they load, runs a depth-first
// push, prepares a breadth-first vertex and decodes the tail as an encoded string. Nothing may
// crash or read outside the input; what loads persists to its own size and loads again to the
// same bytes.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/direct_token_dictionary.h"
#include "testing/token_dictionary_fuzz_helpers.h"

namespace token_dictionary_fuzzing {
namespace {

using ::i18n_input::engine::hmm::DirectTokenDictionary;

void Exercise(const DirectTokenDictionary& dictionary, const std::string& tail) {
  IteratorPtr it(dictionary.GetIterator());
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

  BFSIteratorPtr bfs(dictionary.GetBFSIterator());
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
  WalkBFS(*bfs, 2, &token, IgnoreToken);

  int position = 0;
  std::vector<std::string> texts;
  std::vector<int> languages;
  dictionary.GetTokenStringsFromEncodedString(0, tail, &position, &texts, &languages);
  Require(position >= 0 && static_cast<size_t>(position) <= tail.size());
}

int TestOneInput(const uint8_t* data, size_t size) {
  MemoryChunk chunk;
  DirectTokenDictionary dictionary;
  absl::StatusOr<size_t> consumed = CopyAndLoad(data, size, &chunk, &dictionary);
  if (!consumed.ok()) return 0;
  Require(*consumed <= size);
  // Padding is written as zeros whatever the input held there, so the persisted image has the
  // input's size and loads back into a dictionary that persists to the same bytes.
  const std::string image = Persisted(dictionary);
  Require(image.size() == *consumed);
  MemoryChunk reread;
  DirectTokenDictionary reloaded;
  absl::StatusOr<size_t> reconsumed = CopyAndLoad(image.data(), image.size(), &reread, &reloaded);
  Require(reconsumed.ok() && *reconsumed == image.size());
  Require(Persisted(reloaded) == image);
  Exercise(dictionary, Tail(data, size, *consumed));
  return 0;
}

}  // namespace
}  // namespace token_dictionary_fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ::token_dictionary_fuzzing::TestOneInput(data, size);
}
