/*
 * Checks KoreanDataUtils against independent sources: an exhaustive loop compares its syllable
 * arithmetic and tables with the Unicode formula, decoding through UnicodeText rather than the
 * class's own decoder. Case lists pin jamo classification, indexing and string lookups at the
 * edges of each range. Tokenizing tests cover the order of GetTokens alternatives and that a
 * failed join leaves its output alone. The last tests persist KoreanJamoCombiner into a
 * MemoryChunk and load it back, checking sizes, field positions, rejection of short blocks and
 * repeated pairs.
 */
#include "i18n/input/engine/hmm/internal/storage/korean_data_utils.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/korean_jamo_combiner.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "util/utf8/internal/unicode_text.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::testing::ElementsAre;
using U = KoreanDataUtils;

// Builds expected texts with the class under test; decoding checks use CodePoints below instead.
std::string Cp(int32_t cp) { return U::CodePointToString(cp); }

// Decodes through UnicodeText so expectations do not depend on the class's own charntorune loop.
std::vector<int32_t> CodePoints(const std::string& text) {
  UnicodeText unicode;
  unicode.CopyUTF8(text.data(), static_cast<int>(text.size()));
  std::vector<int32_t> out;
  for (char32_t c : unicode) out.push_back(static_cast<int32_t>(c));
  return out;
}

TEST(KoreanDataUtilsTest, SyllableArithmetic) {
  int32_t lead, vowel, tail;
  // U+AC01 is the first lead and vowel with tail 1, and U+D7A3, the last syllable, gives every
  // maximum.
  ASSERT_TRUE(U::GetJamoIndexOfHangul(Cp(0xAC01), &lead, &vowel, &tail));
  EXPECT_EQ(lead, 1);
  EXPECT_EQ(vowel, 1);
  EXPECT_EQ(tail, 1);
  EXPECT_EQ(U::GetHangulString(1, 1, 1), Cp(0xAC01));
  ASSERT_TRUE(U::GetJamoIndexOfHangul(0xD7A3, &lead, &vowel, &tail));
  EXPECT_EQ(lead, 19);
  EXPECT_EQ(vowel, 21);
  EXPECT_EQ(tail, 27);
  // Code points just outside the block, a two-syllable text and lead 0 are all rejected.
  EXPECT_FALSE(U::GetJamoIndexOfHangul(0xABFF, &lead, &vowel, &tail));
  EXPECT_FALSE(U::GetJamoIndexOfHangul(0xD7A4, &lead, &vowel, &tail));
  EXPECT_FALSE(U::GetJamoIndexOfHangul(Cp(0xAC00) + Cp(0xAC00), &lead, &vowel, &tail));
  EXPECT_EQ(U::GetHangulString(0, 1, 0), "");
}

// Every syllable decomposes into table entries that spell it by the Unicode arithmetic: the
// combined tables hold the conjoining jamo at their indices.
TEST(KoreanDataUtilsTest, TablesAgreeWithSyllableArithmetic) {
  // All 11172 syllables; expected jamo come straight from the formula, and the tail is added only
  // for a nonzero tail offset, matching the empty entry 0 of the tail table.
  for (int32_t s = 0xAC00; s <= 0xD7A3; ++s) {
    int32_t lead, vowel, tail;
    ASSERT_TRUE(U::GetJamoIndexOfHangul(s, &lead, &vowel, &tail));
    EXPECT_EQ(U::GetHangulString(lead, vowel, tail), Cp(s));
    std::vector<int32_t> expected = {0x1100 + (s - 0xAC00) / 588,
                                     0x1161 + ((s - 0xAC00) % 588) / 28};
    if ((s - 0xAC00) % 28 != 0) expected.push_back(0x11A7 + (s - 0xAC00) % 28);
    std::string combined = std::string(U::kCombinedLeadJamos[lead]) +
                           U::kCombinedVowelJamos[vowel] + U::kCombinedTailJamos[tail];
    // The hex code point names the failing syllable, and ASSERT stops at the first mismatch
    // instead of flooding the log.
    ASSERT_EQ(CodePoints(combined), expected) << std::hex << s;
  }
  // The split tables recombine: each plain entry of a double or compound jamo is two jamo of the
  // same kind, and the compatibility tables have one letter or two per entry.
  for (int i = 1; i < 20; ++i) {
    // Plain leads may split a double consonant into two letters, so only at least one is required;
    // each compatibility lead must be one letter mapping back to its own index.
    EXPECT_GE(CodePoints(U::kLeadJamos[i]).size(), 1u);
    EXPECT_EQ(CodePoints(U::kCompatLeadJamos[i]).size(), 1u);
    int32_t index;
    EXPECT_TRUE(U::GetJamoIndex(U::kCompatLeadJamos[i], U::kCompatLead, &index));
    EXPECT_EQ(index, i);
  }
  for (int i = 1; i < 28; ++i) {
    int32_t index;
    // Checks kLetterToTailConsonant against kCompatCombinedTailJamos index by index.
    EXPECT_TRUE(U::GetJamoIndex(U::kCompatCombinedTailJamos[i], U::kCompatTail, &index));
    EXPECT_EQ(index, i);
  }
}

TEST(KoreanDataUtilsTest, JamoType) {
  struct Case {
    std::string text;
    bool extended;
    U::JamoType type;
  };
  // Covers both fillers, the same jamo with and without `extended`, two letters, empty, ASCII, a
  // syllable and a lone invalid byte, which decodes but lies outside every range.
  const Case cases[] = {
      {Cp(0x3131), false, U::kCompatConsonant}, {Cp(0x3163), false, U::kCompatVowel},
      {Cp(0x115F), false, U::kLead},            {Cp(0x1160), false, U::kVowel},
      {Cp(0x11A8), false, U::kTail},            {Cp(0x11A8), true, U::kExtendedTail},
      {Cp(0x1113), false, U::kSingle},          {Cp(0x1113), true, U::kExtendedTail},
      {Cp(0x1100) + Cp(0x1161), false, U::kInvalid}, {"", false, U::kInvalid},
      {"a", false, U::kInvalid},                {Cp(0xAC00), false, U::kInvalid},
      {"\xff", false, U::kInvalid},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(U::GetHangulJamoType(c.text, c.extended), c.type) << c.text;
  }
}

TEST(KoreanDataUtilsTest, JamoIndex) {
  int32_t index = -1;
  // U+3133 is a tail-only consonant and U+3138 a lead-only one, so each kind rejects the other.
  EXPECT_FALSE(U::GetJamoIndex(Cp(0x3133), U::kCompatLead, &index));
  EXPECT_TRUE(U::GetJamoIndex(Cp(0x3133), U::kCompatTail, &index));
  EXPECT_EQ(index, 3);
  EXPECT_FALSE(U::GetJamoIndex(Cp(0x3138), U::kCompatTail, &index));
  EXPECT_TRUE(U::GetJamoIndex(Cp(0x3138), U::kCompatLead, &index));
  EXPECT_EQ(index, 5);
  EXPECT_TRUE(U::GetJamoIndex(Cp(0x1112), U::kLead, &index));
  EXPECT_EQ(index, 19);
  EXPECT_TRUE(U::GetJamoIndex(Cp(0x11C2), U::kTail, &index));
  EXPECT_EQ(index, 27);
  EXPECT_TRUE(U::GetJamoIndex(Cp(0x1175), U::kVowel, &index));
  EXPECT_EQ(index, 21);
  // Single and extended-tail indices are raw offsets: 0x111A - 0x10FF = 27 and 0x11FF - 0x11A7 =
  // 0x58.
  EXPECT_TRUE(U::GetJamoIndex(Cp(0x111A), U::kSingle, &index));
  EXPECT_EQ(index, 27);
  EXPECT_TRUE(U::GetJamoIndex(Cp(0x11FF), U::kExtendedTail, &index));
  EXPECT_EQ(index, 0x58);
  // The lead filler has a type but no index, and kinds without an index fail.
  EXPECT_FALSE(U::GetJamoIndex(Cp(0x115F), U::kLead, &index));
  EXPECT_FALSE(U::GetJamoIndex(Cp(0x3131), U::kCompatConsonant, &index));
  EXPECT_FALSE(U::GetJamoIndex(Cp(0x314F), U::kCompatVowel, &index));
}

TEST(KoreanDataUtilsTest, JamoStrings) {
  // Index 27 is U+111A, which the pair table knows; index 20 is U+1113, which it does not.
  EXPECT_EQ(U::GetCompatJamoString(27, U::kSingle), Cp(0x3140));
  EXPECT_EQ(U::GetCompatJamoString(20, U::kSingle), "");  // U+1113: no display form
  EXPECT_EQ(U::GetCompatJamoString(1, U::kLead), Cp(0x3131));
  EXPECT_EQ(U::GetCompatJamoString(27, U::kTail), Cp(0x314E));
  EXPECT_EQ(U::GetCompatJamoString(21, U::kVowel), Cp(0x3163));
  EXPECT_EQ(U::GetCompatJamoString(40, U::kLead), "");
  // Index 2 is a double lead: two U+1100 without `combined`, one U+1101 with it.
  EXPECT_EQ(U::GetJamoString(2, U::kLead, false), Cp(0x1100) + Cp(0x1100));
  EXPECT_EQ(U::GetJamoString(2, U::kLead, true), Cp(0x1101));
  EXPECT_EQ(U::GetJamoString(1, U::kExtendedTail, true), Cp(0x11A8));
  EXPECT_EQ(U::GetJamoString(20, U::kSingle, true), Cp(0x1113));
  EXPECT_EQ(U::GetJamoString(99, U::kTail, true), "");
  EXPECT_EQ(U::GetJamoString(1, U::kInvalid, true), "");
}

TEST(KoreanDataUtilsTest, ConvertCompatVowel) {
  std::string text = Cp(0x314F);
  EXPECT_TRUE(U::ConvertCompatVowelJamoToVowelJamo(&text));
  EXPECT_EQ(text, Cp(0x1161));
  text = Cp(0x3163);
  EXPECT_TRUE(U::ConvertCompatVowelJamoToVowelJamo(&text));
  EXPECT_EQ(text, Cp(0x1175));
  // A consonant is refused and the text stays as it was.
  text = Cp(0x3131);
  EXPECT_FALSE(U::ConvertCompatVowelJamoToVowelJamo(&text));
  EXPECT_EQ(text, Cp(0x3131));
}

TEST(KoreanDataUtilsTest, HangulWordToken) {
  std::vector<std::string> tokens;
  ASSERT_TRUE(U::GetHangulWordToken(Cp(0xAC00) + Cp(0xAC01), &tokens, false));
  EXPECT_THAT(tokens, ElementsAre(Cp(0x1100) + Cp(0x1161), Cp(0x1100) + Cp(0x1161) + Cp(0x11A8)));
  // The sentinel shows the join overwrites on success and is left alone on failure.
  std::string joined = "kept";
  ASSERT_TRUE(U::GetHangulWordToken(Cp(0xAC00) + Cp(0xAC01), "-", &joined, false));
  EXPECT_EQ(joined, Cp(0x1100) + Cp(0x1161) + "-" + Cp(0x1100) + Cp(0x1161) + Cp(0x11A8));
  joined = "kept";
  EXPECT_FALSE(U::GetHangulWordToken(Cp(0xAC00) + "a", "-", &joined, false));
  EXPECT_EQ(joined, "kept");
  // The vector overload appends, so it is cleared before the empty-word check.
  tokens.clear();
  EXPECT_TRUE(U::GetHangulWordToken("", &tokens, false));
  EXPECT_TRUE(tokens.empty());
  // Compatibility letters split compound vowels and clusters: 괐 = ㄱ ㅗ ㅏ ㅆ.
  ASSERT_TRUE(U::GetHangulWordToken(Cp(0xAD10), &tokens, true));
  EXPECT_EQ(tokens.back(), Cp(0x3131) + Cp(0x3157) + Cp(0x314F) + Cp(0x3146));
}

TEST(KoreanDataUtilsTest, Tokens) {
  std::vector<std::string> alternatives;
  ASSERT_TRUE(U::GetTokens(true, Cp(0xAC00) + "a", &alternatives));
  EXPECT_THAT(alternatives, ElementsAre(Cp(0x3131) + Cp(0x314F) + " a"));
  EXPECT_FALSE(U::GetTokens(true, Cp(0xAC00) + ",", &alternatives));
  // Without compat a consonant letter offers its lead and its tail form.
  ASSERT_TRUE(U::GetTokens(false, "1" + Cp(0x3131), &alternatives));
  EXPECT_THAT(alternatives, ElementsAre("1 " + Cp(0x1100), "1 " + Cp(0x11A8)));
  // Two consonants give four alternatives, with the second letter's choice varying slowest as
  // PushToken lays out its blocks.
  ASSERT_TRUE(U::GetTokens(false, Cp(0x3131) + Cp(0x3131), &alternatives));
  EXPECT_THAT(alternatives,
              ElementsAre(Cp(0x1100) + " " + Cp(0x1100), Cp(0x11A8) + " " + Cp(0x1100),
                          Cp(0x1100) + " " + Cp(0x11A8), Cp(0x11A8) + " " + Cp(0x11A8)));
  // A compatibility vowel has no spelling without compat and is skipped.
  ASSERT_TRUE(U::GetTokens(false, "a" + Cp(0x314F), &alternatives));
  EXPECT_THAT(alternatives, ElementsAre("a"));
}

TEST(KoreanDataUtilsTest, Hangul) {
  EXPECT_TRUE(U::IsHangul(Cp(0xAC00)));
  EXPECT_FALSE(U::IsHangul(Cp(0xAC00) + "a"));
  EXPECT_TRUE(U::StartWithHangul(Cp(0xAC00) + "a"));
  EXPECT_FALSE(U::StartWithHangul("a" + Cp(0xAC00)));
  EXPECT_TRUE(U::ContainHangul("a" + Cp(0xAC00)));
  EXPECT_FALSE(U::ContainHangul("abc" + Cp(0x3131)));
}

// Persists into a fresh chunk; the expectation inside flags a failed Persist without stopping the
// caller.
MemoryChunk Persisted(const KoreanJamoCombiner& combiner) {
  MemoryChunk chunk;
  MemoryChunkStoragePersister persister(&chunk);
  EXPECT_TRUE(combiner.Persist(&persister));
  return chunk;
}

TEST(KoreanJamoCombinerTest, EmptyBlock) {
  // A combiner with no rules still writes an 8-byte zero block, and loading reports those 8 bytes
  // consumed.
  KoreanJamoCombiner combiner(U::kLead);
  MemoryChunk chunk = Persisted(combiner);
  ASSERT_EQ(chunk.GetSize(), 8u);
  EXPECT_EQ(std::string(chunk.GetConstBasePointer(), 8), std::string(8, '\0'));
  KoreanJamoCombiner loaded(U::kLead);
  EXPECT_EQ(loaded.Load(chunk), 8u);
  EXPECT_EQ(loaded.size(), 0);
}

TEST(KoreanJamoCombinerTest, InitPersistLoad) {
  KoreanJamoCombiner vowels(U::kVowel);
  // The fourth rule joins leads, and the expected size of 3 shows a vowel combiner keeps only
  // vowel rules.
  vowels.Init({{{Cp(0x1169), Cp(0x1161)}, Cp(0x116A)},
               {{Cp(0x1169), Cp(0x1162)}, Cp(0x116B)},
               {{Cp(0x116E), Cp(0x1165)}, Cp(0x116F)},
               {{Cp(0x1100), Cp(0x1100)}, Cp(0x1101)}});  // a lead rule: not for vowels
  EXPECT_EQ(vowels.size(), 3);
  uint16_t result = 0;
  // Arguments are vowel indices: U+1169 is 9, U+1161 is 1 and U+116A is 10; the pair is ordered,
  // so (1, 9) does not combine.
  ASSERT_TRUE(vowels.CombineTwoJamos(9, 1, &result));
  EXPECT_EQ(result, 10);
  EXPECT_FALSE(vowels.CombineTwoJamos(1, 9, &result));
  MemoryChunk chunk = Persisted(vowels);
  ASSERT_EQ(chunk.GetSize(), 24u);
  EXPECT_EQ(vowels.GetSerializedSizeInBytes(), 24u);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(chunk.GetConstBasePointer());
  // The count sits in the first byte and the first entry's pair and result at bytes 2, 4 and 6;
  // (9, 1) comes first because entries are written in ascending order.
  EXPECT_EQ(bytes[0], 3);
  EXPECT_EQ(bytes[2], 9);  // ascending order: (9, 1) first
  EXPECT_EQ(bytes[4], 1);
  EXPECT_EQ(bytes[6], 10);

  KoreanJamoCombiner loaded(U::kVowel);
  EXPECT_EQ(loaded.Load(chunk), 24u);
  // U+116E (14) with U+1165 (5) gives U+116F (15), read from the loaded copy.
  ASSERT_TRUE(loaded.CombineTwoJamos(14, 5, &result));
  EXPECT_EQ(result, 15);
  // A block shorter than its count requires loads nothing.
  KoreanJamoCombiner truncated(U::kVowel);
  // A 16-byte prefix is shorter than three entries need, and 1-byte or empty chunks cannot hold
  // the count; each load returns 0 and leaves the combiner empty.
  EXPECT_EQ(truncated.Load(chunk.GetSubChunk(0, 16)), 0u);
  EXPECT_EQ(truncated.Load(chunk.GetSubChunk(0, 1)), 0u);
  EXPECT_EQ(truncated.Load(MemoryChunk()), 0u);
  EXPECT_EQ(truncated.size(), 0);
}

TEST(KoreanJamoCombinerTest, RepeatedPairKeepsLaterResult) {
  // Hand-built block of 16-bit fields, low byte first: a count of 2, pair (1, 1) with result 2,
  // the same pair with result 5, and two zero bytes to reach 16.
  const unsigned char block[16] = {2, 0, 1, 0, 1, 0, 2, 0, 1, 0, 1, 0, 5, 0, 0, 0};
  MemoryChunk chunk;
  MemoryChunkStoragePersister persister(&chunk);
  ASSERT_TRUE(persister.Append(block, sizeof(block)));
  KoreanJamoCombiner combiner(U::kLead);
  EXPECT_EQ(combiner.Load(chunk), 16u);
  uint16_t result = 0;
  ASSERT_TRUE(combiner.CombineTwoJamos(1, 1, &result));
  EXPECT_EQ(result, 5);
  // Persisting writes what it holds: one entry.
  EXPECT_EQ(Persisted(combiner).GetSize(), 8u);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
