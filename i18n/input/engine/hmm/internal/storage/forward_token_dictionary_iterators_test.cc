// The query side of ForwardTokenDictionary: its depth-first and breadth-first iterators and its
// lexicon view.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/internal/storage/forward_token_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/marisa_trie_builder.h"
#include "i18n/input/engine/hmm/internal/storage/unicode_block_encoding.h"
#include "testing/forward_token_dictionary_fixtures.h"
#include "testing/scoped_log_collector.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::forward_token_dictionary_testing::BuildForwardParts;
using ::forward_token_dictionary_testing::BuildForwardTokenDictionary;
using ::forward_token_dictionary_testing::ChunkOf;
using ::forward_token_dictionary_testing::ForwardMeta;
using ::forward_token_dictionary_testing::ForwardParts;
using ::forward_token_dictionary_testing::ForwardRows;
using ::forward_token_dictionary_testing::ForwardToken;
using ::forward_token_dictionary_testing::RawForwardImage;
using ::keyboard::decoder::LexiconInterface;
using ::keyboard::decoder::LexiconNode;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing_util::ScopedLogCollector;
using BFSInput = TokenDictionaryBFSIterator::TokenDictBFSIteratorInput;
using DFSIteratorPtr = std::unique_ptr<TokenDictionaryIterator, TokenDictionaryIteratorDeleter>;
using BFSIteratorPtr = std::unique_ptr<TokenDictionaryBFSIterator, TokenDictionaryIteratorDeleter>;

constexpr uint64_t kCharacterBit = uint64_t{1} << 24;
// Category 2 in bits 29 and up, matching the default category of Meta.
constexpr uint64_t kCategory2 = uint64_t{2} << 29;

ForwardMeta Meta(int category = 2, int language = 35) {
  ForwardMeta meta;
  meta.set_category(category);
  meta.set_language(language);
  return meta;
}

// The ids (low 21 bits) an iterator yields from where it stands.
template <typename Iterator>
std::vector<uint64_t> Codes(Iterator* it) {
  std::vector<uint64_t> codes;
  for (; !it->Done(); it->Next()) {
    TokenValue token;
    // Only the low 21 bits are kept. Entries whose token value fails are skipped, so there can be
    // fewer codes than steps.
    if (it->GetTokenValue(&token)) codes.push_back(token.id & 0x1FFFFF);
  }
  return codes;
}

BFSInput Edge(int start, int end, absl::string_view text, int type = SOURCE_TOKEN_INPUT) {
  BFSInput input;
  input.start = start;
  input.end = end;
  // The weight falls by 0.5 per end vertex. Edge index 3 is what the target path tests expect
  // back.
  input.weight = -0.5f * end;
  input.text = text;
  input.edge_index = 3;
  input.can_start = true;
  input.can_continue = true;
  input.continuable = true;
  input.type = type;
  return input;
}

// ---------------------------------------------------------------------------------------------
// A trie that records what its key iterators are asked to push and pop.

class RecordingTrie : public TrieInterface {
 public:
  // Takes ownership of the wrapped trie.
  explicit RecordingTrie(TrieInterface* trie) : trie_(trie) {}

  class RecordingIterator : public Iterator {
   public:
    RecordingIterator(Iterator* iterator, std::vector<std::string>* log)
        : iterator_(iterator), log_(log) {}
    bool Push(absl::string_view segment) override {
      log_->push_back(absl::StrCat("push ", segment));
      return iterator_->Push(segment);
    }
    bool Pop() override {
      log_->push_back("pop");
      return iterator_->Pop();
    }
    int GetNumQuerySegments() const override { return iterator_->GetNumQuerySegments(); }
    bool GetKey(std::string* key) const override { return iterator_->GetKey(key); }
    bool GetValue(MemoryChunk* value) const override { return iterator_->GetValue(value); }
    bool GetValueIndex(size_t* index) const override { return iterator_->GetValueIndex(index); }
    bool GetNodeId(uint32_t* node_id) const override { return iterator_->GetNodeId(node_id); }
    bool Done() const override { return iterator_->Done(); }
    void Next() override { iterator_->Next(); }
    void Reset() override { iterator_->Reset(); }
    void Destroy() override { delete this; }

   private:
    std::unique_ptr<Iterator, TrieObjectDeleter> iterator_;
    std::vector<std::string>* log_;
  };

  std::string GetClassName() const override { return trie_->GetClassName(); }
  size_t Load(const MemoryChunk& chunk) override { return trie_->Load(chunk); }
  bool Persist(StoragePersisterInterface* persister) const override {
    return trie_->Persist(persister);
  }
  size_t GetSerializedSizeInBytes() const override { return trie_->GetSerializedSizeInBytes(); }
  size_t Size() const override { return trie_->Size(); }
  Iterator* GetKeyIterator(LookupType type) const override {
    // Each key iterator is wrapped so its pushes and pops go to the log; BFS iterators are not
    // wrapped.
    return new RecordingIterator(trie_->GetKeyIterator(type), &log_);
  }
  BFSIterator* GetBFSIterator(const BFSIteratorOptions& options) const override {
    return trie_->GetBFSIterator(options);
  }
  bool GetKey(uint32_t node_id, std::string* key) const override {
    return trie_->GetKey(node_id, key);
  }
  bool GetValue(uint32_t node_id, size_t index, MemoryChunk* value) const override {
    return trie_->GetValue(node_id, index, value);
  }
  bool GetNodeId(absl::string_view key, uint32_t* node_id) const override {
    return trie_->GetNodeId(key, node_id);
  }
  bool IsValidKey(absl::string_view key) const override { return trie_->IsValidKey(key); }
  bool IsValidWildCardKey(absl::string_view key) const override {
    return trie_->IsValidWildCardKey(key);
  }
  Editor* Edit() const override { return nullptr; }

  // What the iterators were asked since the last call.
  std::vector<std::string> TakeLog() const {
    std::vector<std::string> log;
    // Swapping leaves the log empty for the next check.
    log.swap(log_);
    return log;
  }

 private:
  std::unique_ptr<TrieInterface> trie_;
  // mutable because the const GetKeyIterator and TakeLog write to it.
  mutable std::vector<std::string> log_;
};

TEST(ForwardTokenDictionaryDFSTest, SegmentsPushedLastFirstAreSearchedInReadingOrder) {
  ForwardParts parts = BuildForwardParts({{"ab", {{kCategory2 | 1}}},
                                          {"cb", {{kCategory2 | 2}}},
                                          {"a", {{kCategory2 | 3}}},
                                          {"c", {{kCategory2 | 4}}}});
  // The raw pointer is kept so the log can be read while the dictionary searches.
  auto* trie = new RecordingTrie(parts.trie.release());
  ForwardTokenDictionary dictionary(
      Meta(), trie, new FlatVector<64>(parts.ids), new FlatVector<32>(parts.scores),
      new FlatVector<32>(parts.source_lengths), new FlatVector<32>(parts.codes),
      new FlatVector<32>(parts.node_ids), MemoryChunk(), nullptr);
  DFSIteratorPtr it(dictionary.GetIterator());
  ASSERT_NE(it, nullptr);

  // Pushed last first: "b" then "a" makes the query "ab".
  ASSERT_TRUE(it->PushSource(2, 35, "b"));
  ASSERT_TRUE(it->PushSource(2, 35, "a"));
  EXPECT_TRUE(it->Done()) << "nothing is searched before the separator";
  ASSERT_TRUE(it->PushSeparator());
  // The trie sees the segments in reading order.
  EXPECT_THAT(trie->TakeLog(), ElementsAre("push a", "push b"));
  EXPECT_THAT(Codes(it.get()), ElementsAre(1));
  // No source may follow the separator until Pop.
  EXPECT_FALSE(it->PushSource(2, 35, "x")) << "no segment after the separator";

  // Pop drops "a". Pushing "c" makes "cb", which shares no leading segment with the trie's [a, b],
  // so both are popped.
  ASSERT_TRUE(it->Pop());
  EXPECT_EQ(it->GetNumQuerySegments(), 1);
  ASSERT_TRUE(it->PushSource(2, 35, "c"));
  ASSERT_TRUE(it->PushSeparator());
  EXPECT_THAT(trie->TakeLog(), ElementsAre("pop", "pop", "push c", "push b"));
  EXPECT_THAT(Codes(it.get()), ElementsAre(2));

  // The same query again fully matches [c, b], so only "b" is popped and pushed to restart the
  // search.
  ASSERT_TRUE(it->Pop());
  ASSERT_TRUE(it->PushSource(2, 35, "c"));
  ASSERT_TRUE(it->PushSeparator());
  EXPECT_THAT(trie->TakeLog(), ElementsAre("pop", "push b"));
  EXPECT_THAT(Codes(it.get()), ElementsAre(2));

  ASSERT_TRUE(it->Pop());
  ASSERT_TRUE(it->Pop());
  // Both segments are gone, so a third Pop fails.
  EXPECT_FALSE(it->Pop());
  // Query "c" alone against trie [c, b]: kept is 1, equal to the query size, so it drops to 0 and
  // both are popped.
  ASSERT_TRUE(it->PushSource(2, 35, "c"));
  ASSERT_TRUE(it->PushSeparator());
  EXPECT_THAT(trie->TakeLog(), ElementsAre("pop", "pop", "push c"));
  EXPECT_THAT(Codes(it.get()), ElementsAre(4));
}

// 300 positions under one key: 100 full matches and 200 prefix matches of falling score.
ForwardRows ManyTokenRows(size_t count) {
  std::vector<ForwardToken> tokens;
  for (size_t i = 0; i < count; ++i) {
    ForwardToken token;
    token.id = kCategory2 | (i + 1);
    token.score_level = static_cast<uint32_t>((i * 37) % 200);
    // Source length 1 makes the token a full match for the one-letter key. That holds for i = 0,
    // 3, ..., 297, which is 100 tokens.
    token.source_length = i % 3 == 0 ? 1 : 2;
    tokens.push_back(token);
  }
  return {{"k", tokens}};
}

TEST(ForwardTokenDictionaryDFSTest, YieldsTheBestMaxNumTokensFullMatchesFirst) {
  ForwardMeta meta = Meta();
  meta.set_has_token_scores(true);
  meta.set_score_prefix_matches(true);
  std::unique_ptr<ForwardTokenDictionary> dictionary =
      BuildForwardTokenDictionary(ManyTokenRows(300), meta);
  ASSERT_NE(dictionary, nullptr);
  DFSIteratorPtr it(dictionary->GetIterator());
  ASSERT_TRUE(it->PushSource(-1, 26, "k"));
  ASSERT_TRUE(it->PushSeparator());
  std::vector<uint64_t> codes;
  std::vector<float> scores;
  float last_prefix_score = 0;
  for (; !it->Done(); it->Next()) {
    TokenValue token;
    ASSERT_TRUE(it->GetTokenValue(&token));
    const size_t index = (token.id & 0x1FFFFF) - 1;
    codes.push_back(index);
    // The first 100 yielded are all full matches: score 0 outranks every prefix score, and ties go
    // by position.
    if (codes.size() <= 100) {
      EXPECT_EQ(index % 3, 0u) << "full matches come first";
      EXPECT_FALSE(token.prefix_matched);
      EXPECT_EQ(it->GetScore(), ForwardTokenDictionary::kFullMatchGenerationLogProb);
      if (codes.size() > 1) {
        EXPECT_LT(codes[codes.size() - 2], index) << "in position order";
      }
    } else {
      EXPECT_NE(index % 3, 0u);
      EXPECT_TRUE(token.prefix_matched);
      EXPECT_EQ(it->GetScore(), ForwardTokenDictionary::kPrefixMatchGenerationLogProb);
      // The expected prefix score from the token's level; successive values must not rise.
      const float score = -(20.0f / 255 * ((index * 37) % 200));
      if (codes.size() > 101) {
        EXPECT_LE(score, last_prefix_score) << "by falling score";
      }
      last_prefix_score = score;
    }
  }
  // Output stops at the token cap: 100 full matches and then the 28 best prefix matches.
  EXPECT_EQ(codes.size(), 128u);
  EXPECT_EQ(it->GetScore(), 0.0f) << "a finished iterator scores 0";

  // With a cap of 5, the five best are the full matches at positions 0, 3, 6, 9 and 12, which are
  // ids 1, 4, 7, 10 and 13.
  dictionary->SetMaxNumTokens(5);
  DFSIteratorPtr few(dictionary->GetIterator());
  ASSERT_TRUE(few->PushSource(-1, 26, "k"));
  ASSERT_TRUE(few->PushSeparator());
  EXPECT_THAT(Codes(few.get()), ElementsAre(1, 4, 7, 10, 13));
}

TEST(ForwardTokenDictionaryDFSTest, FewMatchesKeepPositionOrderWhateverTheirScores) {
  ForwardMeta meta = Meta();
  meta.set_has_token_scores(true);
  // Three prefix matches (source length 2) with levels 200, 0 and 100. They are fewer than the
  // cap, so they are never sorted.
  std::unique_ptr<ForwardTokenDictionary> dictionary = BuildForwardTokenDictionary(
      {{"k", {{kCategory2 | 1, 200, 2}, {kCategory2 | 2, 0, 2}, {kCategory2 | 3, 100, 2}}}},
      meta);
  DFSIteratorPtr it(dictionary->GetIterator());
  ASSERT_TRUE(it->PushSource(-1, 26, "k"));
  ASSERT_TRUE(it->PushSeparator());
  EXPECT_THAT(Codes(it.get()), ElementsAre(1, 2, 3));
}

TEST(ForwardTokenDictionaryDFSTest, PushesFollowTheCompatibilityRule) {
  std::unique_ptr<ForwardTokenDictionary> dictionary =
      BuildForwardTokenDictionary({{"a", {{kCategory2 | 1}}}}, Meta(2, 35));
  struct Case {
    int category, language;
    bool want;
  };
  // Against a dictionary of category 2 and language 35, category -1 and language 26 are accepted,
  // and other values are refused.
  for (const Case& c : std::vector<Case>{
           {2, 35, true}, {-1, 35, true}, {2, 26, true}, {-1, 26, true}, {3, 35, false},
           {2, 36, false}}) {
    DFSIteratorPtr it(dictionary->GetIterator());
    EXPECT_EQ(it->PushSource(c.category, c.language, "a"), c.want)
        << c.category << " " << c.language;
    // Refused after a source push, and refused anyway when the source push was incompatible.
    EXPECT_FALSE(it->PushTarget(c.category, c.language, "\u3042"))
        << "a target after a source is refused";
    it->Reset();
    EXPECT_EQ(it->PushTarget(c.category, c.language, "\u3042"), c.want);
  }
  // A dictionary of any category and language takes every query.
  std::unique_ptr<ForwardTokenDictionary> any =
      BuildForwardTokenDictionary({{"a", {{1}}}}, Meta(-1, 26));
  DFSIteratorPtr it(any->GetIterator());
  EXPECT_TRUE(it->PushSource(5, 7, "a"));
}

TEST(ForwardTokenDictionaryDFSTest, TargetPushYieldsOneCharacterToken) {
  std::unique_ptr<ForwardTokenDictionary> dictionary =
      BuildForwardTokenDictionary({{"a", {{kCategory2 | 1}}}}, Meta());
  DFSIteratorPtr it(dictionary->GetIterator());
  ASSERT_TRUE(it->PushTarget(-1, 26, "\u3042"));
  // In target mode the separator does nothing and reports success.
  EXPECT_TRUE(it->PushSeparator());
  EXPECT_FALSE(it->PushSource(-1, 26, "a"));
  ASSERT_FALSE(it->Done());
  TokenValue token;
  ASSERT_TRUE(it->GetTokenValue(&token));
  // The code point, the character bit and the dictionary's category; the language comes from the
  // push.
  EXPECT_EQ(token.id, 0x3042 | kCharacterBit | kCategory2);
  EXPECT_EQ(token.language, 26);
  EXPECT_EQ(it->GetScore(), 0.0f);
  it->Next();
  EXPECT_TRUE(it->Done());
  EXPECT_FALSE(it->GetTokenValue(&token));

  // Pop leaves target mode. A two-character target is then accepted but yields no token and logs
  // an error.
  ASSERT_TRUE(it->Pop());
  ASSERT_TRUE(it->PushTarget(-1, 26, "ab"));
  ScopedLogCollector log;
  EXPECT_FALSE(it->GetTokenValue(&token));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              Contains("Only support target token of 1 character"));
}

TEST(ForwardTokenDictionaryDFSTest, CaseAndTargetAsSourceShapeTheQuery) {
  const ForwardRows rows = {{"ab", {{kCategory2 | 1}}}};
  ForwardMeta meta = Meta();
  meta.set_case_sensitive(false);
  meta.set_targets_as_sources(true);
  std::unique_ptr<ForwardTokenDictionary> folding = BuildForwardTokenDictionary(rows, meta);
  DFSIteratorPtr it(folding->GetIterator());
  // With targets_as_sources, "B" becomes the source "b", and the reading order is "ab".
  ASSERT_TRUE(it->PushTarget(-1, 26, "B"));
  ASSERT_TRUE(it->PushSource(-1, 26, "A"));
  ASSERT_TRUE(it->PushSeparator());
  EXPECT_THAT(Codes(it.get()), ElementsAre(1));

  std::unique_ptr<ForwardTokenDictionary> exact = BuildForwardTokenDictionary(rows, Meta());
  DFSIteratorPtr exact_it(exact->GetIterator());
  ASSERT_TRUE(exact_it->PushSource(-1, 26, "B"));
  ASSERT_TRUE(exact_it->PushSource(-1, 26, "A"));
  // Without folding, "A" is not in the trie, so the push fails and the iterator is done.
  EXPECT_FALSE(exact_it->PushSeparator());
  EXPECT_TRUE(exact_it->Done());
}

TEST(ForwardTokenDictionaryDFSTest, SingleTokenKeysUseTheirNodeIdAsPosition) {
  const ForwardRows rows = {{"a", {{kCategory2 | 5}}}, {"bc", {{kCategory2 | 6}}},
                            {"b", {{kCategory2 | 7}}}};
  std::unique_ptr<ForwardTokenDictionary> dictionary =
      BuildForwardTokenDictionary(rows, Meta(), "", nullptr, /*single_token_values=*/true);
  ASSERT_NE(dictionary, nullptr);
  for (const auto& [key, code] : std::vector<std::pair<std::string, uint64_t>>{
           {"a", 5}, {"bc", 6}, {"b", 7}}) {
    DFSIteratorPtr it(dictionary->GetIterator());
    ASSERT_TRUE(it->PushSource(-1, 26, key));
    ASSERT_TRUE(it->PushSeparator());
    EXPECT_THAT(Codes(it.get()), ElementsAre(code)) << key;
  }
}

TEST(ForwardTokenDictionaryDFSTest, TrieValuesNamingNoPositionAreSkipped) {
  // Keys "a" (positions 0-2), "b" (5-9, past the tables) and "c" (2-1, empty).
  std::vector<TrieBuilderInterface::Entry> entries(3);
  const std::vector<std::pair<std::string, uint32_t>> values = {
      {"a", 0 | (2 << 16)}, {"b", 5 | (9 << 16)}, {"c", 2 | (1 << 16)}};
  for (size_t i = 0; i < values.size(); ++i) {
    entries[i].key = values[i].first;
    entries[i].values.push_back(memory_chunk_utils::ToMemoryChunk(values[i].second));
  }
  MarisaTrieBuilder builder;
  std::unique_ptr<TrieInterface> trie(builder.Build(TrieBuilderInterface::Options(), &entries));
  ASSERT_NE(trie, nullptr);
  // Code 2 names node 999, which the trie does not have.
  const std::string image = RawForwardImage(*trie, Meta(), {kCategory2 | 1, kCategory2 | 2},
                                            {0, 0}, {1, 1}, {1, 2}, {0, 999}, "", nullptr, "");
  ForwardTokenDictionary dictionary;
  ASSERT_TRUE(dictionary.LoadFromMemoryChunk(ChunkOf(image), "").ok());
  // "a" yields its two tokens; "b" lies past the tables and "c" has an empty range, so both yield
  // nothing.
  for (const auto& [key, want] : std::vector<std::pair<std::string, std::vector<uint64_t>>>{
           {"a", {1, 2}}, {"b", {}}, {"c", {}}}) {
    DFSIteratorPtr it(dictionary.GetIterator());
    ASSERT_TRUE(it->PushSource(-1, 26, key));
    ASSERT_TRUE(it->PushSeparator());
    EXPECT_EQ(Codes(it.get()), want) << key;
  }
  TokenValue token;
  std::string text;
  token.id = kCategory2 | 1;
  EXPECT_TRUE(dictionary.GetToken(token, &text));
  token.id = kCategory2 | 2;
  // Code 2 names a node the trie lacks, so no text is found.
  EXPECT_FALSE(dictionary.GetToken(token, &text));

  // The lexicon view finds no term where the value names no position.
  std::unique_ptr<LexiconInterface> lexicon(dictionary.GetTraversableLexiconInterface(nullptr));
  ASSERT_NE(lexicon, nullptr);
  std::vector<LexiconNode> children;
  lexicon->GetChildren(lexicon->GetRootNode(), &children);
  ASSERT_EQ(children.size(), 3u);
  std::map<uint32_t, bool> terms;
  for (const LexiconNode& child : children) terms[child.code] = lexicon->IsEndOfTerm(child);
  // Only 'a' has a value that names a position.
  EXPECT_THAT(terms, ElementsAre(Pair('a', true), Pair('b', false), Pair('c', false)));
}

// ---------------------------------------------------------------------------------------------
// Breadth-first iterator.

TEST(ForwardTokenDictionaryBFSTest, FindsKeysAlongTheLatticeWithTheirPaths) {
  std::unique_ptr<ForwardTokenDictionary> dictionary = BuildForwardTokenDictionary(
      {{"ab", {{kCategory2 | 1}}}, {"b", {{kCategory2 | 2}, {kCategory2 | 3, 0, 2}}}}, Meta());
  BFSIteratorPtr it(dictionary->GetBFSIterator());
  ASSERT_NE(it, nullptr);
  it->Add(Edge(0, 1, "a"));
  it->PrepareEntries(1);
  // No key is "a" alone, so nothing ends at vertex 1.
  EXPECT_TRUE(it->Done());
  it->Add(Edge(1, 2, "b"));
  // At vertex 2, "ab" over 0 to 2 and "b" over 1 to 2 both end.
  it->PrepareEntries(2);
  std::vector<uint64_t> codes;
  for (; !it->Done(); it->Next()) {
    TokenValue token;
    ASSERT_TRUE(it->GetTokenValue(&token));
    codes.push_back(token.id & 0x1FFFFF);
    uint64_t status = 0;
    ASSERT_TRUE(it->GetStatusId(&status));
    // A trie status, so bit 32 is clear.
    EXPECT_EQ(status >> 32, 0u);
    lib::lattice::Range range;
    ASSERT_TRUE(it->GetPathRange(status, &range));
    std::vector<lib::lattice::EdgeStub> path;
    ASSERT_TRUE(it->GetReversedLatticeEdgePath(status, &path));
    if (token.id == (kCategory2 | 1)) {
      EXPECT_EQ(range.start, 0);
      EXPECT_EQ(path.size(), 2u);
    } else {
      EXPECT_EQ(range.start, 1);
      EXPECT_EQ(path.size(), 1u);
    }
  }
  // Three matches are fewer than the cap, so they are not sorted and their order is left to the
  // trie.
  EXPECT_THAT(codes, ::testing::UnorderedElementsAre(1, 2, 3));
}

TEST(ForwardTokenDictionaryBFSTest, TargetInputsComeFirstWithStatusBit32) {
  std::unique_ptr<ForwardTokenDictionary> dictionary =
      BuildForwardTokenDictionary({{"a", {{kCategory2 | 1}}}}, Meta(2, 26));
  BFSIteratorPtr it(dictionary->GetBFSIterator());
  it->Add(Edge(0, 1, "a"));
  BFSInput target = Edge(0, 1, "\u3042", TARGET_TOKEN_INPUT);
  target.language = 16;
  it->Add(target);
  // A two-character target is stored; it gets a status id but makes no token.
  it->Add(Edge(0, 1, "xy", TARGET_TOKEN_INPUT));
  {
    // The caller's text need not outlive Add.
    std::string text = "\u3044";
    it->Add(Edge(0, 1, text, TARGET_TOKEN_INPUT));
    // Overwriting the text after Add must not change the token, since Add copied it.
    text = "zz";
  }
  it->PrepareEntries(1);

  ScopedLogCollector log;
  TokenValue token;
  uint64_t status = 0;
  ASSERT_FALSE(it->Done());
  ASSERT_TRUE(it->GetTokenValue(&token));
  EXPECT_EQ(token.id, 0x3042 | kCharacterBit | kCategory2);
  EXPECT_EQ(token.language, 16);
  EXPECT_EQ(it->GetScore(), 0.0f);
  ASSERT_TRUE(it->GetStatusId(&status));
  // Vertex 1, index 0, with bit 32.
  EXPECT_EQ(status, (uint64_t{1} << 32) | 1);
  lib::lattice::Range range;
  ASSERT_TRUE(it->GetPathRange(status, &range));
  EXPECT_EQ(range.start, 0);
  EXPECT_EQ(range.end, 1);
  float weight = 0;
  ASSERT_TRUE(it->GetPathWeight(status, &weight));
  // Weight -0.5 per end vertex, and vertex 1 gives -0.5.
  EXPECT_EQ(weight, -0.5f);
  std::vector<lib::lattice::EdgeStub> path;
  ASSERT_TRUE(it->GetReversedLatticeEdgePath(status, &path));
  ASSERT_EQ(path.size(), 1u);
  EXPECT_EQ(path[0].vertex, 1);
  EXPECT_EQ(path[0].index, 3);

  it->Next();
  ASSERT_FALSE(it->Done());
  EXPECT_FALSE(it->GetTokenValue(&token)) << "two characters make no token";
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              Contains("Only support target token of 1 character"));
  ASSERT_TRUE(it->GetStatusId(&status));
  EXPECT_EQ(status, (uint64_t{1} << 32) | (1 << 16) | 1);

  it->Next();
  ASSERT_TRUE(it->GetTokenValue(&token));
  EXPECT_EQ(token.id & 0x1FFFFF, 0x3044u);
  it->Next();
  // After the three target inputs comes the source entry.
  EXPECT_THAT(Codes(it.get()), ElementsAre(1));
  // Index 9 is past the three target inputs, so no range.
  EXPECT_FALSE(it->GetPathRange((uint64_t{1} << 32) | (9 << 16) | 1, &range));
}

TEST(ForwardTokenDictionaryBFSTest, ResetFromThePreparedVertexEndsTheEntries) {
  std::unique_ptr<ForwardTokenDictionary> dictionary =
      BuildForwardTokenDictionary({{"a", {{kCategory2 | 1}}}, {"ab", {{kCategory2 | 2}}}},
                                  Meta());
  for (int reset_vertex : {0, 1}) {
    BFSIteratorPtr it(dictionary->GetBFSIterator());
    it->Add(Edge(0, 1, "a"));
    it->Add(Edge(0, 1, "\u3042", TARGET_TOKEN_INPUT));
    it->PrepareEntries(1);
    ASSERT_FALSE(it->Done());
    // Both vertices are at or before prepared vertex 1, so the entries end and the target input
    // ending at 1 is dropped.
    it->ResetFrom(reset_vertex);
    EXPECT_TRUE(it->Done()) << reset_vertex;
    uint64_t status = 0;
    EXPECT_FALSE(it->GetStatusId(&status));
    it->Add(Edge(0, 1, "a"));
    it->PrepareEntries(1);
    EXPECT_THAT(Codes(it.get()), ElementsAre(1)) << "the target input went with the reset";
  }
  // A reset after the prepared vertex keeps its entries.
  BFSIteratorPtr it(dictionary->GetBFSIterator());
  it->Add(Edge(0, 1, "a"));
  it->PrepareEntries(1);
  // Vertex 2 lies after the prepared vertex, so the entries stay.
  it->ResetFrom(2);
  EXPECT_THAT(Codes(it.get()), ElementsAre(1));
}

TEST(ForwardTokenDictionaryBFSTest, ExpandableInputBecomesOneInputPerExpandedKey) {
  ForwardMeta meta = Meta();
  meta.set_expandable_key("?");
  meta.add_key_expansions("a");
  meta.add_key_expansions("b");
  std::unique_ptr<ForwardTokenDictionary> dictionary = BuildForwardTokenDictionary(
      {{"a", {{kCategory2 | 1}}}, {"b", {{kCategory2 | 2}}}, {"?", {{kCategory2 | 3}}}}, meta);
  BFSIteratorPtr it(dictionary->GetBFSIterator());
  // "?" is searched as "a" and "b" only, so key "?" itself, code 3, is not found.
  it->Add(Edge(0, 1, "?"));
  it->PrepareEntries(1);
  EXPECT_THAT(Codes(it.get()), ::testing::UnorderedElementsAre(1, 2));

  meta.clear_key_expansions();
  std::unique_ptr<ForwardTokenDictionary> none = BuildForwardTokenDictionary(
      {{"a", {{kCategory2 | 1}}}, {"?", {{kCategory2 | 3}}}}, meta);
  BFSIteratorPtr none_it(none->GetBFSIterator());
  none_it->Add(Edge(0, 1, "?"));
  none_it->PrepareEntries(1);
  // With no expansions the "?" input is dropped.
  EXPECT_THAT(Codes(none_it.get()), IsEmpty());
}

TEST(ForwardTokenDictionaryBFSTest, CaseCategoryAndTargetAsSourceShapeTheInputs) {
  const ForwardRows rows = {{"ab", {{kCategory2 | 1}}}};
  ForwardMeta meta = Meta();
  meta.set_case_sensitive(false);
  meta.set_targets_as_sources(true);
  std::unique_ptr<ForwardTokenDictionary> folding = BuildForwardTokenDictionary(rows, meta);
  BFSIteratorPtr it(folding->GetBFSIterator());
  it->Add(Edge(0, 1, "A"));
  // The target "B" becomes the folded source "b", and the category-3 edge is dropped, so only one
  // path reaches "ab".
  it->Add(Edge(1, 2, "B", TARGET_TOKEN_INPUT));
  BFSInput other_category = Edge(1, 2, "b");
  other_category.category = 3;
  it->Add(other_category);
  it->PrepareEntries(2);
  EXPECT_THAT(Codes(it.get()), ElementsAre(1));

  std::unique_ptr<ForwardTokenDictionary> exact = BuildForwardTokenDictionary(rows, Meta());
  BFSIteratorPtr exact_it(exact->GetBFSIterator());
  exact_it->Add(Edge(0, 1, "A"));
  exact_it->Add(Edge(1, 2, "b"));
  exact_it->PrepareEntries(2);
  // Without folding, "A" starts no key.
  EXPECT_THAT(Codes(exact_it.get()), IsEmpty());
}

// ---------------------------------------------------------------------------------------------
// Encoded token tries and the lexicon view.

TEST(ForwardTokenDictionaryLexiconTest, EncodedTokenTrieServesOnlyTheLexicon) {
  ForwardMeta meta = Meta(2, proto::HINDI);
  meta.set_encoded_token_trie(true);
  meta.set_has_token_scores(true);
  // Keys in the Devanagari window's bytes: "\x95\x96" and "\x97".
  std::unique_ptr<ForwardTokenDictionary> dictionary = BuildForwardTokenDictionary(
      {{"\x95\x96", {{kCategory2 | 1, 51}}}, {"\x97", {{kCategory2 | 2 | (uint64_t{1} << 21)}}}},
      meta, std::string(8, '\x33'));
  ASSERT_NE(dictionary, nullptr);
  {
    ScopedLogCollector log;
    // Each refusal logs once.
    EXPECT_EQ(dictionary->GetIterator(), nullptr);
    EXPECT_EQ(dictionary->GetBFSIterator(), nullptr);
    EXPECT_THAT(log.texts(absl::LogSeverity::kError),
                ElementsAre("Only traverse operation is allowed on token dictionary with "
                            "encoded token trie",
                            "Only traverse operation is allowed on token dictionary with "
                            "encoded token trie"));
  }
  std::unique_ptr<LexiconInterface> lexicon(dictionary->GetTraversableLexiconInterface(nullptr));
  ASSERT_NE(lexicon, nullptr);
  EXPECT_TRUE(lexicon->EncodesCodepoints());
  EXPECT_TRUE(lexicon->HasPrefixProbabilities());

  const LexiconNode root = lexicon->GetRootNode();
  EXPECT_EQ(lexicon->GetKey(root), "");
  std::vector<LexiconNode> children;
  lexicon->GetChildren(root, &children);
  ASSERT_EQ(children.size(), 2u);
  // The test does not rely on the order of the children.
  const LexiconNode ka = children[0].code == 0x915 ? children[0] : children[1];
  const LexiconNode ga = children[0].code == 0x915 ? children[1] : children[0];
  EXPECT_EQ(ka.code, 0x915u);
  EXPECT_EQ(ga.code, 0x917u);

  // "\x95\x96" is one label: its first byte is a node with one child and no term.
  float log_prob = 1;
  EXPECT_FALSE(lexicon->TermLogProb(ka, &log_prob));
  EXPECT_FALSE(lexicon->IsEndOfTerm(ka));
  EXPECT_EQ(lexicon->GetKey(ka), "\u0915");
  lexicon->GetChildren(ka, &children);
  ASSERT_EQ(children.size(), 1u);
  const LexiconNode kha = children[0];
  EXPECT_EQ(kha.code, 0x916u);
  EXPECT_EQ(lexicon->GetKey(kha), "\u0915\u0916");
  ASSERT_TRUE(lexicon->TermLogProb(kha, &log_prob));
  // Level 51 gives -(20 / 255 × 51) = -4.
  EXPECT_FLOAT_EQ(log_prob, -4.0f);
  lexicon->GetChildren(kha, &children);
  EXPECT_THAT(children, IsEmpty());

  // A token marked initial (bit 21) is no term.
  EXPECT_FALSE(lexicon->TermLogProb(ga, &log_prob));

  ASSERT_TRUE(lexicon->PrefixLogProb(kha, &log_prob));
  EXPECT_FLOAT_EQ(log_prob, -4.0f);
}

TEST(ForwardTokenDictionaryLexiconTest, PrefixScoresPastTheTableGiveNoProbability) {
  std::unique_ptr<ForwardTokenDictionary> dictionary = BuildForwardTokenDictionary(
      {{"abc", {{kCategory2 | 1}}}, {"abd", {{kCategory2 | 2}}}}, Meta(), "\x0A");
  std::unique_ptr<LexiconInterface> lexicon(dictionary->GetTraversableLexiconInterface(nullptr));
  ASSERT_NE(lexicon, nullptr);
  float log_prob = 1;
  ASSERT_TRUE(lexicon->PrefixLogProb(lexicon->GetRootNode(), &log_prob));
  EXPECT_FLOAT_EQ(log_prob, -20.0f / 255 * 10);
  std::vector<LexiconNode> children;
  lexicon->GetChildren(lexicon->GetRootNode(), &children);
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0].code, static_cast<uint32_t>('a'));
  EXPECT_FALSE(lexicon->PrefixLogProb(children[0], &log_prob));
  // A missing probability also sets the output to 0.
  EXPECT_EQ(log_prob, 0.0f);

  std::unique_ptr<ForwardTokenDictionary> unscored =
      BuildForwardTokenDictionary({{"a", {{kCategory2 | 1}}}}, Meta());
  std::unique_ptr<LexiconInterface> plain(unscored->GetTraversableLexiconInterface(nullptr));
  // Without token scores there are no prefix probabilities, and term probabilities are 0.
  EXPECT_FALSE(plain->HasPrefixProbabilities());
  EXPECT_FALSE(plain->PrefixLogProb(plain->GetRootNode(), &log_prob));
  plain->GetChildren(plain->GetRootNode(), &children);
  ASSERT_EQ(children.size(), 1u);
  ASSERT_TRUE(plain->TermLogProb(children[0], &log_prob));
  EXPECT_EQ(log_prob, 0.0f) << "no token scores";
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
