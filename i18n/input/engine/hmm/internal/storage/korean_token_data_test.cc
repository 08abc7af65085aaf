/*
 * Tests KoreanTokenData with combiners that each know a single pair, feeding compatibility and
 * conjoining jamo as lattice edges and checking the resulting indices, token ids, encoded strings
 * and edge paths. The fixture's Push helper gives each text an edge from vertex i to i + 1 with
 * weight -1 and numbers vertices across calls, so a later push extends the same lattice.
 */
#include "i18n/input/engine/hmm/internal/storage/korean_token_data.h"

#include <deque>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using U = KoreanDataUtils;
using Mode = proto::KoreanSMTokenDictionaryMetaData;

std::string Cp(int32_t cp) { return U::CodePointToString(cp); }

class KoreanTokenDataTest : public ::testing::Test {
 protected:
  // Each combiner maps only one pair: two U+1100 leads, U+1169 then U+1161 as vowels, and U+11A8
  // then U+11BA as tails; any other pair fails to combine.
  KoreanTokenDataTest() : leads_(U::kLead), vowels_(U::kVowel), tails_(U::kExtendedTail) {
    leads_.Init({{{Cp(0x1100), Cp(0x1100)}, Cp(0x1101)}});
    vowels_.Init({{{Cp(0x1169), Cp(0x1161)}, Cp(0x116A)}});
    tails_.Init({{{Cp(0x11A8), Cp(0x11BA)}, Cp(0x11AA)}});
  }

  // Category 2 sets bit 30 in every token id these objects build.
  KoreanTokenData Make(Mode::KoreanInputMode mode = Mode::GENERAL) {
    return KoreanTokenData(&leads_, &vowels_, &tails_, /*category=*/2, mode);
  }

  // Pushes each text as an edge from vertex i to i + 1.
  void Push(KoreanTokenData* data, const std::vector<std::string>& texts) {
    // Vertex numbers continue from earlier calls, so a second Push starts its first edge where the
    // last one ended.
    const size_t first = texts_.size();
    for (const std::string& text : texts) texts_.push_back(text);
    for (size_t i = first; i < texts_.size(); ++i) {
      KoreanTokenData::Input input;
      input.start = static_cast<int32_t>(i);
      input.end = static_cast<int32_t>(i + 1);
      input.edge_index = 0;
      input.weight = -1.0f;
      input.text = texts_[i];
      data->PushInput(input);
    }
  }

  KoreanJamoCombiner leads_, vowels_, tails_;
  std::deque<std::string> texts_;  // the pushed edges' texts; elements never move
};

// The third consonant completes the tail and is also noted as token 1, so token 0 covers vertices
// 0 to 3 and token 1 only the last edge, from vertex 2.
TEST_F(KoreanTokenDataTest, ComposesAndMovesSecondLead) {
  KoreanTokenData data = Make();
  Push(&data, {Cp(0x3131), Cp(0x314F), Cp(0x3134)});
  EXPECT_EQ(data.lead_index(), 1);
  EXPECT_EQ(data.vowel_index(), 1);
  EXPECT_EQ(data.tail_index(), 4);
  EXPECT_EQ(data.second_lead_index(), 3);
  std::string hangul;
  ASSERT_TRUE(data.GetHangulString(0, &hangul));
  EXPECT_EQ(hangul, Cp(0xAC04));
  EXPECT_EQ(data.GetEncodedString(1), " " + Cp(0x1102));
  lib::lattice::Range range;
  ASSERT_TRUE(data.GetPathRange(0, &range));
  EXPECT_EQ(range.start, 0);
  EXPECT_EQ(range.end, 3);
  ASSERT_TRUE(data.GetPathRange(1, &range));
  EXPECT_EQ(range.start, 2);

  // The vowel moves the noted lead into a new token 0 with no tail; that token keeps the
  // consonant's edge and adds the vowel's, so its path runs back from vertex 4 and the weight
  // becomes 0.5 plus two edges of -1.
  Push(&data, {Cp(0x314F)});
  EXPECT_EQ(data.lead_index(), 3);
  EXPECT_EQ(data.vowel_index(), 1);
  EXPECT_EQ(data.tail_index(), 0);
  EXPECT_EQ(data.second_lead_index(), 0);
  std::vector<lib::lattice::EdgeStub> path;
  ASSERT_TRUE(data.GetReversedLatticeEdgePath(0, &path));
  ASSERT_EQ(path.size(), 2u);
  EXPECT_EQ(path[0].vertex, 4);
  EXPECT_EQ(path[1].vertex, 3);
  float weight = 0.5f;
  ASSERT_TRUE(data.GetPathWeight(0, &weight));
  EXPECT_FLOAT_EQ(weight, -1.5f);
  EXPECT_FALSE(data.GetPathRange(1, &range));
  EXPECT_FALSE(data.GetPathWeight(2, &weight));
}

TEST_F(KoreanTokenDataTest, CombinesLeadsVowelsAndTails) {
  KoreanTokenData data = Make();
  // Two U+3131 combine into lead 2, U+3157 then U+314F into vowel 10, and U+3131 then U+3145 into
  // tail 3; each combining step needs the previous jamo to be of the same kind.
  Push(&data, {Cp(0x3131), Cp(0x3131), Cp(0x3157), Cp(0x314F), Cp(0x3131), Cp(0x3145)});
  EXPECT_EQ(data.lead_index(), 2);   // ㄲ
  EXPECT_EQ(data.vowel_index(), 10);  // ㅘ
  EXPECT_EQ(data.tail_index(), 3);   // ㄳ
  // A cluster tail notes its second letter as the next lead.
  EXPECT_EQ(data.second_lead_index(), 10);
  // A second vowel that does not combine restarts the syllable.
  KoreanTokenData other = Make();
  // The vowel table has no pair of two U+1161, so the second push restarts the token, and inputs_
  // holds only its edge.
  Push(&other, {Cp(0x314F), Cp(0x314F)});
  EXPECT_EQ(other.lead_index(), 0);
  EXPECT_EQ(other.vowel_index(), 1);
  ASSERT_EQ(other.inputs().size(), 1u);
}

TEST_F(KoreanTokenDataTest, RomajaGivesSpecialLead) {
  KoreanTokenData romaja = Make(Mode::ROMAJA);
  // The lone vowel gets lead 12 in ROMAJA mode and stays leadless in GENERAL mode.
  romaja.PushInputString(Cp(0x314F));
  EXPECT_EQ(romaja.lead_index(), 12);
  EXPECT_EQ(romaja.vowel_index(), 1);
  KoreanTokenData general = Make();
  general.PushInputString(Cp(0x314F));
  EXPECT_EQ(general.lead_index(), 0);
}

TEST_F(KoreanTokenDataTest, SyllableAndSingleInputs) {
  KoreanTokenData data = Make();
  // The precomposed U+AC01 yields lead, vowel and tail 1, plus the syllable bit.
  EXPECT_TRUE(data.PushInputString(Cp(0xAC01)));
  EXPECT_EQ(data.GetTokenID(0), (1u << 11) | (1u << 6) | (1u << 1) | 0x800000 | (2ULL << 29));
  // A conjoining jamo of the single kind replaces the syllable; its index is the code point minus
  // 0x10FF.
  EXPECT_TRUE(data.PushInputString(Cp(0x1113)));
  EXPECT_EQ(data.single_index(), 0x14);
  EXPECT_EQ(data.GetEncodedString(0), " " + Cp(0x1113));
  EXPECT_EQ(data.GetTokenID(0), (0x14u << 1) | 1 | 0x200000 | (2ULL << 29));
  // Plain ASCII and a two-jamo string are both rejected.
  EXPECT_FALSE(data.PushInputString("a"));
  EXPECT_FALSE(data.PushInputString(Cp(0x1100) + Cp(0x1161)));
}

TEST_F(KoreanTokenDataTest, LoneLeadAndSpecialVowel) {
  KoreanTokenData data(/*category=*/3, 1, 0, 0, 0, 0);
  const uint64_t category = 3ULL << 29;
  // A lone lead has no vowel, so its id carries the plain bit 0x200000 rather than the syllable
  // bit.
  EXPECT_EQ(data.GetTokenID(0), 0x800 | 0x200000 | category);
  EXPECT_EQ(data.GetEncodedString(0), " " + Cp(0x1100));

  TokenValue original;
  original.id = data.GetTokenID(0);
  original.encoded_string = data.GetEncodedString(0);
  TokenValue value = original;
  // Adding the special vowel turns the lone lead into a syllable id; deleting it restores the
  // original id and string exactly, and a second delete finds no vowel.
  EXPECT_TRUE(KoreanTokenData::AddSpecialVowel(&value));
  EXPECT_EQ(value.id, 0x800 | (19u << 6) | 0x800000 | category);
  EXPECT_EQ(value.encoded_string, " " + Cp(0x1100) + Cp(0x1173));

  TokenEdge edge;
  edge.value = value;
  edge.original_value = original;
  EXPECT_TRUE(KoreanTokenData::HasSpecialVowel(edge));
  EXPECT_TRUE(KoreanTokenData::DeleteSpecialVowel(&edge));
  EXPECT_EQ(edge.value.id, original.id);
  EXPECT_EQ(edge.value.encoded_string, original.encoded_string);
  EXPECT_FALSE(KoreanTokenData::DeleteSpecialVowel(&edge));

  // A lead with a tail and no vowel keeps the tail around the special vowel.
  TokenValue lead_tail;
  lead_tail.id = KoreanTokenData(0, 1, 0, 4, 0, 0).GetTokenID(0);
  KoreanTokenData::AddSpecialVowel(&lead_tail);
  // With a tail, the special vowel lands between lead and tail instead of at the end.
  EXPECT_EQ(lead_tail.encoded_string, " " + Cp(0x1100) + Cp(0x1173) + Cp(0x11AB));
}

TEST_F(KoreanTokenDataTest, TokenStringFromTokenID) {
  auto id = [](uint16_t lead, uint16_t vowel, uint16_t tail) {
    return KoreanTokenData(0, lead, vowel, tail, 0, 0).GetTokenID(0);
  };
  // A lone lead shows as a compatibility jamo, a full syllable as a precomposed one, and a lead
  // with a tail as conjoining jamo around the vowel filler.
  EXPECT_EQ(KoreanTokenData::GetTokenStringFromTokenID(id(1, 0, 0)), Cp(0x3131));
  EXPECT_EQ(KoreanTokenData::GetTokenStringFromTokenID(id(1, 1, 0)), Cp(0xAC00));
  EXPECT_EQ(KoreanTokenData::GetTokenStringFromTokenID(id(1, 0, 4)),
            Cp(0x1100) + Cp(0x1160) + Cp(0x11AB));
  EXPECT_EQ(KoreanTokenData::GetTokenStringFromTokenID((27 << 1) | 1), Cp(0x3140));
  EXPECT_EQ(KoreanTokenData::GetEncodedStringFromTokenID(id(2, 10, 3)),
            " " + Cp(0x1100) + Cp(0x1100) + Cp(0x1169) + Cp(0x1161) + Cp(0x11A8) + Cp(0x11BA));
  // Out-of-table indices decode to nothing rather than reading past the tables.
  EXPECT_EQ(KoreanTokenData::GetEncodedStringFromTokenID((31 << 11) | (31 << 6) | (31 << 1)), " ");
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
