// Loads arbitrary bytes as a forward token dictionary image and, when they load, runs a
// depth-first push, prepares a breadth-first vertex, walks the lexicon view and encodes and decodes
// token strings. Nothing may crash or read outside the input (the bytes sit in a heap block of
// exactly their size); what loads persists to its own size and loads again to the same bytes.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/internal/storage/forward_token_dictionary.h"
#include "i18n/input/engine/hmm/public/lexicon_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace {

using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::MemoryChunkStoragePersister;
using ::i18n_input::engine::hmm::ForwardTokenDictionary;
using ::i18n_input::engine::hmm::TokenDictionaryBFSIterator;
using ::i18n_input::engine::hmm::TokenDictionaryIterator;
using ::i18n_input::engine::hmm::TokenDictionaryIteratorDeleter;
using ::i18n_input::engine::hmm::TokenValue;
using ::keyboard::decoder::LexiconInterface;
using ::keyboard::decoder::LexiconNode;

// Aborts instead of asserting, so a broken check crashes even where assertions are compiled out.
void Require(bool condition) {
  if (!condition) std::abort();
}

std::string Persisted(const ForwardTokenDictionary& dictionary) {
  MemoryChunk written;
  MemoryChunkStoragePersister persister(&written);
  Require(dictionary.Persist(&persister));
  // The persisted image must be exactly as long as the dictionary reports.
  Require(written.GetSize() == dictionary.GetSerializedSizeInBytes());
  return std::string(written.GetConstBasePointer(), written.GetSize());
}

void ReadTokens(TokenDictionaryIterator* it) {
  // At most 16 tokens are read, which bounds the work for each input.
  for (int n = 0; n < 16 && !it->Done(); ++n, it->Next()) {
    TokenValue token;
    it->GetTokenValue(&token);
    // The score is read only to run the code; its value is not checked.
    it->GetScore();
  }
}

void SearchDepthFirst(const ForwardTokenDictionary& dictionary, const std::string& tail) {
  std::unique_ptr<TokenDictionaryIterator, TokenDictionaryIteratorDeleter> it(
      dictionary.GetIterator());
  if (it == nullptr) return;
  // Segments are pushed last first, so the second half goes in first and the search reads the
  // first half and then the second.
  const size_t half = tail.size() / 2;
  it->PushSource(-1, 26, tail.substr(half));
  it->PushSource(-1, 26, tail.substr(0, half));
  it->PushSeparator();
  ReadTokens(it.get());
  // Pop drops the first half, which was pushed last, and clears the separator. The single first
  // byte pushed next makes a new query: that byte, then the second half.
  it->Pop();
  it->PushSource(-1, 26, tail.substr(0, 1));
  it->PushSeparator();
  ReadTokens(it.get());
  it->Reset();
  // A target push of up to three bytes. Texts of more than one character yield no token.
  it->PushTarget(-1, 26, tail.substr(0, 3));
  ReadTokens(it.get());
}

void SearchBreadthFirst(const ForwardTokenDictionary& dictionary, const std::string& tail) {
  std::unique_ptr<TokenDictionaryBFSIterator, TokenDictionaryIteratorDeleter> it(
      dictionary.GetBFSIterator());
  if (it == nullptr) return;
  for (size_t i = 0; i < tail.size(); ++i) {
    TokenDictionaryBFSIterator::TokenDictBFSIteratorInput input;
    input.start = static_cast<int32_t>(i);
    input.end = static_cast<int32_t>(i + 1);
    input.text = absl::string_view(tail).substr(i, 1);
    input.can_start = true;
    input.can_continue = true;
    input.continuable = true;
    // Every fourth edge is a target input, so both the trie path and the target path are
    // exercised.
    input.type = i % 4 == 3 ? ::i18n_input::engine::hmm::TARGET_TOKEN_INPUT
                            : ::i18n_input::engine::hmm::SOURCE_TOKEN_INPUT;
    it->Add(input);
  }
  it->PrepareEntries(static_cast<int>(tail.size()));
  for (int n = 0; n < 32 && !it->Done(); ++n, it->Next()) {
    TokenValue token;
    it->GetTokenValue(&token);
    uint64_t status = 0;
    // While the iterator is not done it must always give a status id.
    Require(it->GetStatusId(&status));
    std::vector<::i18n_input::engine::lib::lattice::EdgeStub> path;
    it->GetReversedLatticeEdgePath(status, &path);
    ::i18n_input::engine::lib::lattice::Range range;
    it->GetPathRange(status, &range);
    float weight = 0;
    it->GetPathWeight(status, &weight);
  }
  // The prepared vertex is tail.size(). When the tail is not empty that vertex is 1 or more, so
  // ResetFrom(1) clears the entries and ends the target phase. An empty tail prepared vertex 0,
  // which lies before 1, so its entries remain.
  it->ResetFrom(1);
  Require(tail.empty() || it->Done());
}

// Walks the first levels of the lexicon view, at most a few hundred nodes.
void WalkLexicon(const ForwardTokenDictionary& dictionary) {
  std::unique_ptr<LexiconInterface> lexicon(dictionary.GetTraversableLexiconInterface(nullptr));
  if (lexicon == nullptr) return;
  lexicon->HasPrefixProbabilities();
  std::vector<LexiconNode> frontier = {lexicon->GetRootNode()};
  // A stack walk (taking from the back), stopped after 300 nodes whatever the lexicon's size.
  for (int visited = 0; visited < 300 && !frontier.empty(); ++visited) {
    const LexiconNode node = frontier.back();
    frontier.pop_back();
    float log_prob = 0;
    lexicon->TermLogProb(node, &log_prob);
    lexicon->PrefixLogProb(node, &log_prob);
    lexicon->GetKey(node);
    std::vector<LexiconNode> children;
    lexicon->GetChildren(node, &children);
    for (const LexiconNode& child : children) frontier.push_back(child);
  }
}

void Code(const ForwardTokenDictionary& dictionary, const std::string& tail) {
  std::string text;
  for (uint64_t code = 0; code < 48; ++code) {
    // Each code 0 to 47 is tried three ways: with no flag, with bit 24 (the character bit the
    // tests use) and with bit 28.
    for (uint64_t flags : {uint64_t{0}, uint64_t{1} << 24, uint64_t{1} << 28}) {
      TokenValue token;
      token.id = code | flags;
      dictionary.GetToken(token, &text);
      dictionary.UpdateEncodedString(&token);
    }
  }
  std::vector<std::string> texts;
  std::vector<int> languages;
  int pos = 0;
  // Decoding starts at offset 0. The position must end inside the tail, and texts and languages
  // must stay paired.
  dictionary.GetTokenStringsFromEncodedString(0, tail, &pos, &texts, &languages);
  Require(pos >= 0 && static_cast<size_t>(pos) <= tail.size());
  Require(texts.size() == languages.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryChunk chunk;
  // Inputs that cannot be copied into a chunk are skipped.
  if (!::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(data, size, 0, &chunk)) return 0;
  ForwardTokenDictionary dictionary;
  const auto consumed = dictionary.LoadFromMemoryChunk(chunk, "");
  if (!consumed.ok()) {
    // A failed load must leave the dictionary unloaded, with category -2 and no iterator.
    Require(dictionary.GetCategory() == -2 && dictionary.GetIterator() == nullptr);
    return 0;
  }
  // The load may report at most 7 bytes more than the input holds.
  Require(*consumed <= size + 7);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // The last six bytes, or the whole input when it has six or fewer, serve as query text.
  const std::string tail = bytes.substr(size > 6 ? size - 6 : 0);
  SearchDepthFirst(dictionary, tail);
  SearchBreadthFirst(dictionary, tail);
  WalkLexicon(dictionary);
  Code(dictionary, tail);

  // Round trip: the image must load again and persist to the same bytes.
  const std::string image = Persisted(dictionary);
  MemoryChunk image_chunk;
  Require(::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(image.data(), image.size(), 0,
                                                                  &image_chunk));
  ForwardTokenDictionary reloaded;
  Require(reloaded.LoadFromMemoryChunk(image_chunk, "").ok());
  Require(Persisted(reloaded) == image);
  return 0;
}
