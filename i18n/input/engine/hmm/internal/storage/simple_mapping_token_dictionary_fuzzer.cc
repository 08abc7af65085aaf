// Loads arbitrary bytes as a simple mapping token dictionary image and, when they load, runs a
// depth-first push, prepares a breadth-first vertex and decodes the tail as an encoded string.
// Nothing may crash or read outside the input; what loads and initialises persists to its own
// size and loads again to the same bytes.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/simple_mapping_token_dictionary.h"
#include "testing/token_dictionary_fuzz_helpers.h"

namespace token_dictionary_fuzzing {
namespace {

using ::i18n_input::engine::hmm::SimpleMappingTokenDictionary;

void Exercise(const SimpleMappingTokenDictionary& dictionary, const std::string& tail) {
  IteratorPtr it(dictionary.GetIterator());
  if (it == nullptr) return;  // loaded but not initialised
  Persisted(dictionary);

  TokenValue token;
  std::string text;
  // The BFS input below holds a view of its text, so the text must outlive it.
  const std::string head = tail.substr(0, 4);
  it->PushSource(-1, 26, head);
  if (it->GetTokenValue(&token)) dictionary.GetToken(token, &text);

  BFSIteratorPtr bfs(dictionary.GetBFSIterator());
  Require(bfs != nullptr);
  TokenDictionaryBFSIterator::TokenDictBFSIteratorInput input;
  input.start = 0;
  input.end = 1;
  input.text = head;
  bfs->Add(input);
  WalkBFS(
      *bfs, 1, &token, [&](const TokenValue& read) { dictionary.GetToken(read, &text); });

  int position = 0;
  std::vector<std::string> texts;
  std::vector<int> languages;
  dictionary.GetTokenStringsFromEncodedString(0, tail, &position, &texts, &languages);
  Require(position >= 0 && static_cast<size_t>(position) <= tail.size());
  token.id = tail.empty() ? 0 : static_cast<unsigned char>(tail[0]);
  token.encoded_string = tail;
  dictionary.UpdateEncodedString(&token);
  dictionary.GetTokenStringFromEncodedString(tail, &text);
}

int TestOneInput(const uint8_t* data, size_t size) {
  MemoryChunk chunk;
  SimpleMappingTokenDictionary dictionary;
  absl::StatusOr<size_t> consumed = CopyAndLoad(data, size, &chunk, &dictionary);
  if (!consumed.ok()) return 0;
  Require(*consumed <= size);
  Exercise(dictionary, Tail(data, size, *consumed));
  return 0;
}

}  // namespace
}  // namespace token_dictionary_fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ::token_dictionary_fuzzing::TestOneInput(data, size);
}
