/*
 * Checks the FakeTokenDictionary test double built from three tokens, all in category 2 and
 * language 16. The depth-first iterator is driven by pushing and popping source or target segments
 * and reading the token value, score and segment count at each step. Encoded strings made from
 * token ids are decoded back to texts and languages. The breadth-first iterator is fed lattice
 * edges, prepared at an end vertex, and asked for each match's reversed edge path, range, weight
 * and property bits.
 */
#include "testing/fake_token_dictionary.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/lib/lattice/edge_stub.h"

namespace token_dictionary_testing {
namespace {

using ::i18n_input::engine::hmm::TokenDictionaryBFSIterator;
using ::i18n_input::engine::hmm::TokenDictionaryIterator;
using ::i18n_input::engine::hmm::TokenDictionaryIteratorDeleter;
using ::i18n_input::engine::hmm::TokenValue;
using ::testing::ElementsAre;

// Each entry gives the text, the token id and the score: "ka" is id 1 with score -0.5, "k" is id
// 2, and "kai" is id 64.
FakeTokenDictionary Dictionary() {
  return FakeTokenDictionary({{"ka", 1, -0.5f}, {"k", 2, -2.0f}, {"kai", 64, -1.0f}},
                             /*category=*/2, /*language=*/16);
}

// A source push with category 3 is refused while -1 is accepted. After "k", the value is token 2;
// after "a", the query holds two segments and yields "ka" with its score. Stepping on leaves the
// iterator done, "kax" cannot be pushed, and two pops return to the empty query.
TEST(FakeTokenDictionaryTest, DepthFirstIteratorMatchesPushedSegments) {
  const FakeTokenDictionary dictionary = Dictionary();
  std::unique_ptr<TokenDictionaryIterator, TokenDictionaryIteratorDeleter> it(
      dictionary.GetIterator());
  EXPECT_FALSE(it->PushSource(3, 26, "k"));  // another category
  ASSERT_TRUE(it->PushSource(-1, 26, "k"));
  TokenValue value;
  ASSERT_TRUE(it->GetTokenValue(&value));
  EXPECT_EQ(value.id, 2u);
  EXPECT_EQ(value.language, 16);
  ASSERT_TRUE(it->PushSource(2, 16, "a"));
  EXPECT_EQ(it->GetNumQuerySegments(), 2);
  ASSERT_TRUE(it->GetTokenValue(&value));
  EXPECT_EQ(value.id, 1u);
  EXPECT_EQ(it->GetScore(), -0.5f);
  it->Next();
  EXPECT_TRUE(it->Done());
  EXPECT_FALSE(it->PushSource(-1, 26, "x"));
  // Both pops succeed, one for each pushed segment.
  ASSERT_TRUE(it->Pop());
  ASSERT_TRUE(it->Pop());
  // Target pushes take one character: the two-character "ab" is refused, and the single character
  // is refused under language 9 and accepted under 16.
  EXPECT_FALSE(it->PushTarget(-1, 26, "ab"));
  EXPECT_FALSE(it->PushTarget(-1, 9, "\xC3\xA9"));  // another language
  ASSERT_TRUE(it->PushTarget(-1, 16, "\xC3\xA9"));
  ASSERT_TRUE(it->GetTokenValue(&value));
  // The target id is built from the character's code point 0xE9, with the category 2 shifted to
  // bit 29 and a bit set at 24.
  EXPECT_EQ(value.id, 0xE9u | (uint64_t{2} << 29) | (uint64_t{1} << 24));
  EXPECT_EQ(value.language, 16);
}

// The encodings of ids 64 and 1 are concatenated, then decoded in one call from position 0 into
// the texts and languages of both tokens in that order.
TEST(FakeTokenDictionaryTest, EncodedStringsRoundTrip) {
  const FakeTokenDictionary dictionary = Dictionary();
  TokenValue value;
  value.id = 64;
  ASSERT_TRUE(dictionary.UpdateEncodedString(&value));
  EXPECT_EQ(value.encoded_string, std::string("\x80\x01", 2));
  std::string encoded = value.encoded_string;
  value.id = 1;
  dictionary.UpdateEncodedString(&value);
  encoded += value.encoded_string;
  int position = 0;
  std::vector<std::string> texts;
  std::vector<int> languages;
  EXPECT_TRUE(
      dictionary.GetTokenStringsFromEncodedString(2, encoded, &position, &texts, &languages));
  EXPECT_THAT(texts, ElementsAre("kai", "ka"));
  EXPECT_THAT(languages, ElementsAre(16, 16));
}

// Edges k(0-1), a(1-2, edge index 0) and o(1-2, edge index 1) are added. Preparing entries at
// vertex 2 yields only "ka", because "ko" is no token.
TEST(FakeTokenDictionaryTest, BreadthFirstIteratorMatchesPathsOfInputs) {
  const FakeTokenDictionary dictionary = Dictionary();
  std::unique_ptr<TokenDictionaryBFSIterator, TokenDictionaryIteratorDeleter> it(
      dictionary.GetBFSIterator());
  auto input = [](int start, int end, const char* text, int edge_index) {
    TokenDictionaryBFSIterator::TokenDictBFSIteratorInput in;
    in.start = start;
    in.end = end;
    in.text = text;
    in.weight = -0.25f;
    in.edge_index = edge_index;
    return in;
  };
  it->Add(input(0, 1, "k", 0));
  it->Add(input(1, 2, "a", 0));
  it->Add(input(1, 2, "o", 1));
  it->PrepareEntries(2);
  std::vector<uint64_t> ids;
  std::vector<uint64_t> tokens;
  for (; !it->Done(); it->Next()) {
    uint64_t id;
    ASSERT_TRUE(it->GetStatusId(&id));
    TokenValue value;
    ASSERT_TRUE(it->GetTokenValue(&value));
    ids.push_back(id);
    tokens.push_back(value.id);
  }
  // The match's path is reversed: it starts with the edge into vertex 2 and ends with the edge
  // into vertex 1. Its range is 0 to 2, and its weight is the sum of the two input weights, -0.25
  // + -0.25 = -0.5.
  ASSERT_THAT(tokens, ElementsAre(1u));
  std::vector<::i18n_input::engine::lib::lattice::EdgeStub> path;
  ASSERT_TRUE(it->GetReversedLatticeEdgePath(ids[0], &path));
  ASSERT_EQ(path.size(), 2u);
  EXPECT_EQ(path[0].vertex, 2);
  EXPECT_EQ(path[1].vertex, 1);
  ::i18n_input::engine::lib::lattice::Range range;
  ASSERT_TRUE(it->GetPathRange(ids[0], &range));
  EXPECT_EQ(range.start, 0);
  EXPECT_EQ(range.end, 2);
  float weight = 0;
  ASSERT_TRUE(it->GetPathWeight(ids[0], &weight));
  EXPECT_EQ(weight, -0.5f);
  EXPECT_EQ(it->GetBitwiseProperty(ids[0]), 0u);

  // ResetFrom(2) drops the inputs ending at vertex 2, so preparing vertex 2 again yields nothing.
  it->ResetFrom(2);
  it->PrepareEntries(2);
  EXPECT_TRUE(it->Done());
  // An input of type 2 is looked up as a target character, and its id is built as in the
  // depth-first test, here from the code point of 'x'.
  TokenDictionaryBFSIterator::TokenDictBFSIteratorInput target = input(1, 2, "x", 0);
  target.type = 2;
  it->Add(target);
  it->PrepareEntries(2);
  TokenValue value;
  ASSERT_TRUE(it->GetTokenValue(&value));
  EXPECT_EQ(value.id, 'x' | (uint64_t{2} << 29) | (uint64_t{1} << 24));
}

}  // namespace
}  // namespace token_dictionary_testing
