/*
 * Tests of KoreanSMTokenDictionary and its BFS iterator, all on a ROMAJA dictionary of category 3
 * and language 5 built from four jamo rules. They persist the dictionary and load the image back
 * through the data-model factory, then check that each failed load leaves the dictionary
 * unchanged. Other tests map token ids to display texts and encoded strings and split encoded
 * strings by bytes. The rest drive the iterator through syllable composition, raw target
 * characters, input filters and ResetFrom, reading status ids, paths, ranges and weights.
 */
#include "i18n/input/engine/hmm/internal/storage/korean_sm_token_dictionary.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "testing/scoped_log_collector.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Input = TokenDictionaryBFSIterator::TokenDictBFSIteratorInput;
using Mode = proto::KoreanSMTokenDictionaryMetaData;
using BFSIteratorPtr = std::unique_ptr<TokenDictionaryBFSIterator, TokenDictionaryIteratorDeleter>;

// Bit 32 of a status id marks a target character; a status id without it names a composition
// state.
constexpr uint64_t kTargetStatus = uint64_t{1} << 32;
// The fixture's category 3 as it shows up in token ids, starting at bit 29; every expected token
// id below carries it.
constexpr uint64_t kCategory3 = uint64_t{3} << 29;

std::string Cp(int32_t cp) { return KoreanDataUtils::CodePointToString(cp); }

// Conjoining jamo, one rule per combiner kind except vowels, which get two; each combiner keeps
// only the rules of its own kind.
KoreanJamoCombiner::Rules Rules() {
  return {{{Cp(0x1100), Cp(0x1100)}, Cp(0x1101)},   // ㄱ ㄱ -> ㄲ
          {{Cp(0x1169), Cp(0x1161)}, Cp(0x116A)},   // ㅗ ㅏ -> ㅘ
          {{Cp(0x116E), Cp(0x1165)}, Cp(0x116F)},   // ㅜ ㅓ -> ㅝ
          {{Cp(0x11A8), Cp(0x11BA)}, Cp(0x11AA)}};  // ㄱ ㅅ -> ㄳ
}

// EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value; a
// failed write is reported and the test goes on with whatever reached the chunk.
MemoryChunk Persisted(const KoreanSMTokenDictionary& dictionary) {
  MemoryChunk chunk;
  MemoryChunkStoragePersister persister(&chunk);
  EXPECT_TRUE(dictionary.Persist(&persister));
  return chunk;
}

class KoreanSMTokenDictionaryTest : public ::testing::Test {
 protected:
  // These three values come back as GetCategory 3, a value language of 5, the kCategory3 bits in
  // token ids and the silent lead of ROMAJA mode.
  KoreanSMTokenDictionaryTest() : dictionary_(3, 5, Mode::ROMAJA, Rules()) {}

  // An edge from `start` to `end` whose text stays alive for the test.
  Input Edge(int32_t start, int32_t end, const std::string& text, int32_t type = NORMAL_INPUT,
             int32_t edge_index = 0) {
    // A deque never moves its existing elements on push_back, so texts stored by earlier Edge
    // calls stay where they are while later ones are added.
    texts_.push_back(text);
    Input input;
    input.start = start;
    input.end = end;
    input.text = texts_.back();
    input.type = type;
    input.edge_index = edge_index;
    input.weight = -0.5f;
    return input;
  }

  BFSIteratorPtr Iterator() const { return BFSIteratorPtr(dictionary_.GetBFSIterator()); }

  KoreanSMTokenDictionary dictionary_;
  std::deque<std::string> texts_;
};

TEST_F(KoreanSMTokenDictionaryTest, PersistsAndLoadsBack) {
  const MemoryChunk chunk = Persisted(dictionary_);
  // Combiners of one, two and one entries (8, 16, 8 bytes), then the padded meta data.
  EXPECT_EQ(chunk.GetSize(), dictionary_.GetSerializedSizeInBytes());
  EXPECT_EQ(chunk.GetSize() % 8, 0u);

  // Creating the dictionary by type name proves the "KoreanSMTokenDictionary" registration, and
  // the cast proves the factory made the concrete class.
  std::unique_ptr<DataModelInterface> model(
      DataModelFactory::CreateByTypeName("KoreanSMTokenDictionary"));
  auto* loaded = dynamic_cast<KoreanSMTokenDictionary*>(model.get());
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(DataModelInterfaceAliasRegisterer::Contains("KoreanSMTokenDictionary"));
  absl::StatusOr<size_t> consumed = loaded->LoadFromMemoryChunk(chunk, "");
  ASSERT_TRUE(consumed.ok()) << consumed.status();
  EXPECT_EQ(*consumed, chunk.GetSize());
  EXPECT_EQ(loaded->GetClassName(), "KoreanSMTokenDictionary");
  EXPECT_EQ(loaded->GetCategory(), 3);
  EXPECT_EQ(loaded->GetLanguage(), 5);
  const proto::TokenDictionaryMetaData* meta = loaded->GetTokenDictionaryMetaData();
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(meta->dictionary_type(), proto::TokenDictionaryMetaData::KOREAN_SM_TOKEN_DICTIONARY);
  EXPECT_EQ(meta->korean_sm_meta_data().input_mode(), Mode::ROMAJA);
  uint16_t result = 0;
  // The loaded combiners work on 1-based jamo numbers: lead ㄱ ㄱ → ㄲ is 1, 1 → 2; vowel ㅜ ㅓ → ㅝ is
  // 14, 5 → 15; tail ㄱ ㅅ → ㄳ is 1, 19 → 3.
  EXPECT_TRUE(loaded->lead_combiner().CombineTwoJamos(1, 1, &result));
  EXPECT_EQ(result, 2);
  EXPECT_TRUE(loaded->vowel_combiner().CombineTwoJamos(14, 5, &result));
  EXPECT_EQ(result, 15);
  EXPECT_TRUE(loaded->tail_combiner().CombineTwoJamos(1, 19, &result));
  EXPECT_EQ(result, 3);
  // No vowel rule joins 1 with 1, so the combiner refuses the pair.
  EXPECT_FALSE(loaded->vowel_combiner().CombineTwoJamos(1, 1, &result));
  EXPECT_EQ(loaded->GetIterator(), nullptr);
  EXPECT_FALSE(loaded->IsTokenStringReversed());
}

TEST_F(KoreanSMTokenDictionaryTest, BadMetaDataFailsAndKeepsTheDictionary) {
  MemoryChunk chunk;
  MemoryChunkStoragePersister persister(&chunk);
  // Three empty lead-kind combiners stand in for the lead, vowel and tail blocks, so only the meta
  // data part is bad.
  KoreanJamoCombiner empty(KoreanDataUtils::kLead);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(empty.Persist(&persister));
  ASSERT_TRUE(buffer_utils::PersistStringAligned("\xff\xff", 8, &persister));  // not a message
  const std::string want = "[KoreanSMTokenDictionary] Failed to load the meta data.";
  absl::StatusOr<size_t> consumed = dictionary_.LoadFromMemoryChunk(chunk, "");
  EXPECT_EQ(consumed.status(), absl::InternalError(want));
  // The meta data missing altogether, and a length beyond the chunk.
  EXPECT_EQ(dictionary_.LoadFromMemoryChunk(chunk.GetSubChunk(0, 24), "").status(),
            absl::InternalError(want));
  EXPECT_EQ(dictionary_.LoadFromMemoryChunk(chunk.GetSubChunk(0, 28), "").status(),
            absl::InternalError(want));
  EXPECT_EQ(dictionary_.LoadFromMemoryChunk(MemoryChunk(), "").status(),
            absl::InternalError(want));
  // An image whose padding after the meta data is cut off.
  const MemoryChunk image = Persisted(dictionary_);
  // Padding is part of the image: one byte short of the persisted size fails even though the
  // message itself is whole.
  EXPECT_EQ(dictionary_.LoadFromMemoryChunk(image.GetSubChunk(0, image.GetSize() - 1), "").status(),
            absl::InternalError(want));
  // After six failed loads the category and lead rule from the constructor are still in place.
  EXPECT_EQ(dictionary_.GetCategory(), 3);
  uint16_t result = 0;
  EXPECT_TRUE(dictionary_.lead_combiner().CombineTwoJamos(1, 1, &result));
}

TEST_F(KoreanSMTokenDictionaryTest, TokenIdsAndTexts) {
  // The syllable of this state is 가 (U+AC00), and its encoded form is a space followed by the
  // conjoining jamo ᄀ ᅡ.
  const uint64_t syllable = KoreanTokenData(3, 1, 1, 0, 0, 0).GetTokenID(0);
  TokenValue value;
  value.id = syllable;
  std::string text;
  ASSERT_TRUE(dictionary_.GetToken(value, &text));
  EXPECT_EQ(text, Cp(0xAC00));
  // A null output pointer is refused, not ignored.
  EXPECT_FALSE(dictionary_.GetToken(value, nullptr));
  ASSERT_TRUE(dictionary_.UpdateEncodedString(&value));
  EXPECT_EQ(value.encoded_string, " " + Cp(0x1100) + Cp(0x1161));

  // A raw character id encodes as the bare character, with no leading space.
  value.id = 0x61 | (uint64_t{1} << 24) | kCategory3;
  ASSERT_TRUE(dictionary_.GetToken(value, &text));
  EXPECT_EQ(text, "a");
  ASSERT_TRUE(dictionary_.UpdateEncodedString(&value));
  EXPECT_EQ(value.encoded_string, "a");
  value.id = 0xAC00 | (uint64_t{1} << 28);  // an unknown token shows its character
  ASSERT_TRUE(dictionary_.GetToken(value, &text));
  EXPECT_EQ(text, Cp(0xAC00));
}

// Positions count bytes, as the manager's merge compares them with byte lengths: a multi-byte
// key decodes to its end.
TEST_F(KoreanSMTokenDictionaryTest, TokenStringsFromEncodedStringCountBytes) {
  // One byte for the space plus three for U+1100, so decoding from 0 stops at byte 4, giving two
  // texts that each carry the dictionary language 5.
  const std::string encoded = " " + Cp(0x1100);
  int position = 0;
  std::vector<std::string> texts;
  std::vector<int> languages;
  EXPECT_TRUE(
      dictionary_.GetTokenStringsFromEncodedString(0, encoded, &position, &texts, &languages));
  EXPECT_EQ(position, 4);
  EXPECT_THAT(texts, ElementsAre(" ", Cp(0x1100)));
  EXPECT_THAT(languages, ElementsAre(5, 5));

  // Starting at byte 1 skips the space and yields only the jamo.
  position = 1;
  texts.clear();
  EXPECT_TRUE(
      dictionary_.GetTokenStringsFromEncodedString(0, encoded, &position, &texts, &languages));
  EXPECT_THAT(texts, ElementsAre(Cp(0x1100)));
  // A position past the end reads nothing and is not at the end.
  position = 9;
  EXPECT_FALSE(
      dictionary_.GetTokenStringsFromEncodedString(0, encoded, &position, &texts, &languages));
  position = -1;
  EXPECT_FALSE(
      dictionary_.GetTokenStringsFromEncodedString(0, encoded, &position, &texts, &languages));
  EXPECT_FALSE(
      dictionary_.GetTokenStringsFromEncodedString(0, encoded, nullptr, &texts, &languages));
  // A cut-off character is one text of its remaining bytes.
  position = 0;
  texts.clear();
  // "a" plus the first two of U+1100's three bytes: the truncated character still becomes one text
  // instead of failing.
  const std::string cut = "a" + Cp(0x1100).substr(0, 2);
  EXPECT_TRUE(dictionary_.GetTokenStringsFromEncodedString(0, cut, &position, &texts, &languages));
  EXPECT_THAT(texts, ElementsAre("a", Cp(0x1100).substr(0, 2)));
}

TEST_F(KoreanSMTokenDictionaryTest, SourceInputsComposeASyllable) {
  BFSIteratorPtr it = Iterator();
  // Compatibility letters as typed (ㄱ, then ㅏ with edge index 1) compose to 가, which is offered at
  // vertex 2.
  it->Add(Edge(0, 1, Cp(0x3131)));
  it->Add(Edge(1, 2, Cp(0x314F), NORMAL_INPUT, 1));
  it->PrepareEntries(2);
  ASSERT_FALSE(it->Done());
  TokenValue value;
  ASSERT_TRUE(it->GetTokenValue(&value));
  EXPECT_EQ(value.encoded_string, " " + Cp(0x1100) + Cp(0x1161));
  EXPECT_EQ(value.id, (1u << 11) | (1u << 6) | (1u << 23) | kCategory3);
  EXPECT_EQ(value.language, 5);
  uint64_t id = 0;
  ASSERT_TRUE(it->GetStatusId(&id));
  // Vertex 2, entry 0 (the syllable), no target bit.
  EXPECT_EQ(id, 2u);
  lib::lattice::Range range;
  ASSERT_TRUE(it->GetPathRange(id, &range));
  EXPECT_EQ(range.start, 0);
  EXPECT_EQ(range.end, 2);
  std::vector<lib::lattice::EdgeStub> path;
  // Reversed path: the last edge comes first, at its end vertex 2 with edge index 1, then the edge
  // ending at vertex 1.
  ASSERT_TRUE(it->GetReversedLatticeEdgePath(id, &path));
  ASSERT_EQ(path.size(), 2u);
  EXPECT_EQ(path[0].vertex, 2);
  EXPECT_EQ(path[0].index, 1);
  EXPECT_EQ(path[1].vertex, 1);
  float weight = 0.0f;
  ASSERT_TRUE(it->GetPathWeight(id, &weight));
  // The two covered edges of -0.5 each are added to the initial 0.
  EXPECT_FLOAT_EQ(weight, -1.0f);
  EXPECT_EQ(it->GetScore(), 0.0f);
  it->Next();
  EXPECT_TRUE(it->Done());
  EXPECT_FALSE(it->GetTokenValue(&value));
  EXPECT_FALSE(it->GetStatusId(&id));
  // Vertex 1 holds the lone lead.
  it->PrepareEntries(1);
  ASSERT_TRUE(it->GetTokenValue(&value));
  EXPECT_EQ(value.encoded_string, " " + Cp(0x1100));
}

TEST_F(KoreanSMTokenDictionaryTest, TargetCharactersComeBeforeTheSource) {
  BFSIteratorPtr it = Iterator();
  // The target is added before the source at the same vertex, yet iteration order puts targets
  // first no matter the Add order.
  it->Add(Edge(0, 1, "a", TARGET_TOKEN_INPUT, 3));
  it->Add(Edge(0, 1, Cp(0x3131)));
  it->PrepareEntries(1);
  TokenValue value;
  uint64_t id = 0;
  ASSERT_TRUE(it->GetTokenValue(&value));
  EXPECT_EQ(value.id, 0x61 | (uint64_t{1} << 24) | kCategory3);
  EXPECT_EQ(value.encoded_string, "a");
  ASSERT_TRUE(it->GetStatusId(&id));
  // Vertex 1, entry 0 among that vertex's targets, with the target bit set.
  EXPECT_EQ(id, 1 | kTargetStatus);
  std::vector<lib::lattice::EdgeStub> path;
  ASSERT_TRUE(it->GetReversedLatticeEdgePath(id, &path));
  ASSERT_EQ(path.size(), 1u);
  EXPECT_EQ(path[0].vertex, 1);
  // A target's path is its single edge, with the edge index it was added with.
  EXPECT_EQ(path[0].index, 3);
  float weight = 7.0f;  // assigned, not added
  ASSERT_TRUE(it->GetPathWeight(id, &weight));
  EXPECT_FLOAT_EQ(weight, -0.5f);

  it->Next();
  ASSERT_FALSE(it->Done());
  ASSERT_TRUE(it->GetStatusId(&id));
  // The source state at vertex 1 follows the target, with no target bit.
  EXPECT_EQ(id, 1u);
  ASSERT_TRUE(it->GetTokenValue(&value));
  EXPECT_EQ(value.encoded_string, " " + Cp(0x1100));
  it->Next();
  EXPECT_TRUE(it->Done());

  // Ids naming nothing answer false.
  lib::lattice::Range range;
  // Only one target ends at vertex 1, so entry 1 names nothing; no target ends at vertex 5, no
  // state exists at vertex 9, and entry 2 is beyond a state's tokens 0 and 1.
  EXPECT_FALSE(it->GetPathRange(1 | (uint64_t{1} << 16) | kTargetStatus, &range));
  EXPECT_FALSE(it->GetPathRange(5 | kTargetStatus, &range));
  EXPECT_FALSE(it->GetPathRange(9, &range));
  EXPECT_FALSE(it->GetPathWeight(1 | (uint64_t{2} << 16), &weight));
  EXPECT_FALSE(it->GetReversedLatticeEdgePath(1 | kTargetStatus, nullptr));
}

TEST_F(KoreanSMTokenDictionaryTest, LongTargetTextIsRefusedWithAnError) {
  BFSIteratorPtr it = Iterator();
  it->Add(Edge(0, 1, "ab", TARGET_TOKEN_INPUT));
  it->PrepareEntries(1);
  // The collector starts after PrepareEntries, so the error is logged when the value is read, and
  // that read then fails.
  testing_util::ScopedLogCollector log;
  TokenValue value;
  EXPECT_FALSE(it->GetTokenValue(&value));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Only support target token of 1 character"));
}

TEST_F(KoreanSMTokenDictionaryTest, FiltersAndUnsupportedTypes) {
  BFSIteratorPtr it = Iterator();
  // Language 7 differs from the dictionary's 5 and is dropped; category 2 differs from 3 and is
  // dropped too.
  Input foreign = Edge(0, 1, "a", TARGET_TOKEN_INPUT);
  foreign.language = 7;
  it->Add(foreign);
  Input other_category = Edge(0, 1, "b", TARGET_TOKEN_INPUT);
  other_category.category = 2;
  it->Add(other_category);
  // Category -1 together with language 26 is accepted; this edge is the only one that survives.
  Input any = Edge(0, 1, "c", TARGET_TOKEN_INPUT);
  any.category = -1;
  any.language = 26;
  it->Add(any);
  // A negative end vertex is skipped quietly, with no log.
  Input negative = Edge(0, -1, "d", TARGET_TOKEN_INPUT);
  it->Add(negative);
  {
    testing_util::ScopedLogCollector log;
    // NORMALIZED_INPUT (type 3) is neither source nor target, so it is logged and dropped.
    it->Add(Edge(0, 1, Cp(0x3131), NORMALIZED_INPUT));
    EXPECT_THAT(log.texts(absl::LogSeverity::kError),
                ElementsAre("3 is not supported in BFS iterator by now."));
  }
  it->PrepareEntries(1);
  TokenValue value;
  ASSERT_TRUE(it->GetTokenValue(&value));
  EXPECT_EQ(value.encoded_string, "c");
  it->Next();
  EXPECT_TRUE(it->Done());  // no source input reached vertex 1
}

TEST_F(KoreanSMTokenDictionaryTest, ResetFromKeepsTheEmptyState) {
  BFSIteratorPtr it = Iterator();
  it->Add(Edge(0, 1, Cp(0x3131)));
  it->Add(Edge(0, 1, "a", TARGET_TOKEN_INPUT));
  it->Add(Edge(1, 2, Cp(0x314F)));
  it->PrepareEntries(2);
  // ResetFrom(0) keeps max(0, 1) = 1 state, the empty one at vertex 0, and drops every target,
  // since none ends before vertex 0.
  it->ResetFrom(0);
  EXPECT_TRUE(it->Done());
  it->PrepareEntries(1);
  EXPECT_TRUE(it->Done());
  it->PrepareEntries(0);
  TokenValue value;
  ASSERT_TRUE(it->GetTokenValue(&value));
  // The empty state's token is just the leading space, under status id 0.
  EXPECT_EQ(value.encoded_string, " ");
  uint64_t id = 1;
  ASSERT_TRUE(it->GetStatusId(&id));
  EXPECT_EQ(id, 0u);
  it->Next();
  EXPECT_TRUE(it->Done());

  // Composition goes on from the kept state.
  it->Add(Edge(0, 1, Cp(0x314F)));
  it->PrepareEntries(1);
  ASSERT_TRUE(it->GetTokenValue(&value));
  // ROMAJA: a vowel alone gets the silent lead.
  EXPECT_EQ(value.encoded_string, " " + Cp(0x110B) + Cp(0x1161));
}

TEST_F(KoreanSMTokenDictionaryTest, IteratorTakesTheInputModeOfTheMetaData) {
  // Same rules with language 26 and GENERAL mode; only the input mode matters for this check.
  KoreanSMTokenDictionary general(3, 26, Mode::GENERAL, Rules());
  BFSIteratorPtr it(general.GetBFSIterator());
  it->Add(Edge(0, 1, Cp(0x314F)));
  it->PrepareEntries(1);
  TokenValue value;
  ASSERT_TRUE(it->GetTokenValue(&value));
  EXPECT_EQ(value.encoded_string, " " + Cp(0x1161));  // no lead in GENERAL mode
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
