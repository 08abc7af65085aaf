/*
 * Tests the dictionary lookup readers against small dictionaries that MergedDictWriter builds in
 * memory and LoadedDictionary loads. The LookupTest fixture builds an English-to-Spanish file with
 * word lists, phrases, one n-gram node, translations and a transliteration, and keeps the numbers
 * the writer gave to the phrases and the node. Its tests check nearby lookup with case fix-ups and
 * match costs, sentence expansion into flat groups, phrase tables, single-term answers, and
 * readers that return zero on out-of-range or malformed data. PhraseEntry patches the loaded copy
 * in place to reach shapes the writer never produces. Stand-alone tests cover a two-byte encoding,
 * DumpCmp output, BinarySearchNgram, CompareTandC ordering and segment kinds.
 */
#include "translating/native_app/dictionary/merged_dict_lookups.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/mergeddict/loaded_dictionary.h"
#include "testing/mergeddict/merged_dict_writer.h"
#include "translating/native_app/dictionary/bit_string.h"
#include "translating/native_app/dictionary/merged_dict_encoding.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using testing_mergeddict::EncodingDescription;
using testing_mergeddict::kSideA;
using testing_mergeddict::kSideB;
using testing_mergeddict::LoadedDictionary;
using testing_mergeddict::MergedDictWriter;
using testing_mergeddict::NgramNode;
using testing_mergeddict::PhraseDescription;
using testing_mergeddict::TargetCode;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Cost code of alternatives offered only when the phrase spans the whole input; in a phrase table
// it shows as cost -999999.
constexpr uint32_t kWhole = kWholeInputCostCode;

// Packs the start into the high 16 bits and the length into the low 16. For example, Span(1, 1) is
// 0x10001, the first value of each expansion group.
uint32_t Span(uint32_t start, uint32_t length) { return start << 16 | length; }

// Formats each candidate as "target@cost" in the table's own order; an absent key gives an empty
// vector.
std::vector<std::string> Candidates(const PhraseTable& table, const std::string& key) {
  std::vector<std::string> result;
  auto it = table.find(key);
  if (it == table.end()) return result;
  for (const DecoderTargetAndCost& candidate : it->second) {
    result.push_back(candidate.target + "@" + std::to_string(static_cast<int>(candidate.cost)));
  }
  return result;
}

// An English-to-Spanish dictionary with phrases of both formats, an n-gram node and a
// transliteration. Phrase costs use the writer's identity cost map: a code is its own cost.
class LookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MergedDictWriter& w = writer_;
    w.StartFile(w.PackageFileName("_both.bin"));
    EncodingDescription english;
    english.characters = {U'é', U'É'};
    w.AddEncoding(kSideA, english);
    EncodingDescription spanish;
    spanish.characters = {U'ñ'};
    w.AddEncoding(kSideB, spanish);
    w.AddWordList(kSegSharedWordsLangA, {"colour", "resume", "r\xC3\xA9sum\xC3\xA9", "a", "the",
                                         "big", "cat", "dog", "hot", "tiny"});
    w.AddWordList(kSegSharedWordsLangB,
                  {"el", "gato", "grande", "perro", "caliente", "perrito", "casa"});
    // The five phrases take consecutive numbers from here in AddPhrases order, which the
    // assignments to big_ through fixed_ rely on.
    const uint32_t first_phrase = w.NextNumber(kSideB);
    auto es = [&](const char* word) { return w.WordNumber(kSideB, word); };
    auto alt = [](int delta, std::vector<uint32_t> words) {
      PhraseDescription::Alternative a;
      a.delta = delta;
      a.words = std::move(words);
      return a;
    };
    // Deltas add up along the alternatives, so expansion shows costs 0, 8, 16 and 24. Word number
    // 1 stands for the source word itself: the table shows it as "big".
    PhraseDescription big{{alt(0, {1}), alt(8, {es("grande")}), alt(8, {1, es("grande")}),
                           alt(8, {es("grande"), 1})}};
    // The second alternative carries the whole-input cost code rather than a delta.
    PhraseDescription dog{{alt(0, {es("perro")}), alt(kWhole, {es("perro"), es("caliente")})}};
    PhraseDescription hot_dog{
        {alt(0, {es("perro"), es("caliente")}), alt(kWhole, {es("perrito"), es("caliente")})}};
    // Zeros end the alternative early, so it expands to one word.
    PhraseDescription tiny{{alt(0, {es("grande"), 0, 0})}};
    // The trailing true marks the fixed-shape phrase format, whose side-table value
    // FixedShapePhrases checks and then overwrites.
    PhraseDescription fixed{{alt(0, {es("casa")}), alt(16, {es("el"), es("casa")})}, true};
    w.AddPhrases(kSideB, {big, dog, hot_dog, tiny, fixed});
    big_ = first_phrase;
    dog_phrase_ = first_phrase + 1;
    hot_dog_ = first_phrase + 2;
    tiny_ = first_phrase + 3;
    fixed_ = first_phrase + 4;
    // The node takes the first number after the five phrases.
    hot_node_ = w.NextNumber(kSideB);
    NgramNode hot;
    // With no matching continuation, "hot" gives caliente at cost 8. When "dog" follows, it gives
    // the hot_dog phrase.
    hot.default_code = TargetCode(es("caliente"), 8);
    hot.continuations = {{en("dog"), TargetCode(hot_dog_)}};
    w.AddNgrams(kSideB, {hot});
    // Only these seven source words have translations; "colour" and both "resume" spellings stay
    // untranslated.
    w.AddTranslates(kSideA, {{en("the"), TargetCode(es("el"))},
                             {en("cat"), TargetCode(es("gato"), 16)},
                             {en("big"), TargetCode(big_)},
                             {en("dog"), TargetCode(dog_phrase_)},
                             {en("hot"), TargetCode(hot_node_)},
                             {en("tiny"), TargetCode(tiny_)},
                             {en("a"), TargetCode(fixed_)}});
    w.AddTransliteration(kSideB, {{es("gato"), "gato-tr"}});
    // Loads the en-to-es direction of the files returned by Finish.
    dict_ = LoadedDictionary::Load("en", "es", w.Finish());
    ASSERT_NE(dict_, nullptr);
  }

  // Numbers come from the writer rather than the loaded dictionary, so expectations do not depend
  // on the readers under test.
  uint32_t en(const std::string& word) const { return writer_.WordNumber(kSideA, word); }
  uint32_t es(const std::string& word) const { return writer_.WordNumber(kSideB, word); }
  const MergedDictState& state() const { return dict_->state(); }

  // Output groups are: span, cost, word count, then that many target word numbers.
  std::vector<uint32_t> Expand(const std::vector<uint32_t>& numbers) const {
    std::vector<uint32_t> out;
    DoTranslateSrcnumVec(state(), numbers, &out);
    return out;
  }

  PhraseTable Table(const std::vector<uint32_t>& numbers) const {
    PhraseTable table;
    TextTranslatePiece(state(), numbers, &table);
    return table;
  }

  // The side table entry of a target phrase, patched in the loaded copy of the file.
  SideTableEntry* PhraseEntry(uint32_t phrase) {
    // SetUp rebuilds dict_ for every test, so a patch made through this pointer affects only the
    // current test.
    const SegmentHeaderFull* segment = FindContainingSegment(state().trg_segments, phrase);
    const SideTableEntry* entry = SeekToNum(GenericSegToAnchor(segment), phrase);
    return const_cast<SideTableEntry*>(entry);
  }

  MergedDictWriter writer_{"en", "es"};
  std::unique_ptr<LoadedDictionary> dict_;
  uint32_t big_ = 0, dog_phrase_ = 0, hot_dog_ = 0, tiny_ = 0, fixed_ = 0, hot_node_ = 0;
};

TEST_F(LookupTest, NearbyLookupFixesUpCase) {
  struct Case {
    std::string input;
    std::string stored;
    uint8_t fixup;
  };
  // Mixed case still finds "colour", but with no fix-up. A single capital letter counts as title
  // case, because AllCaps is false for one letter.
  for (const Case& c : std::vector<Case>{{"colour", "colour", kFixupNone},
                                         {"Colour", "colour", kFixupTitleCase},
                                         {"COLOUR", "colour", kFixupAllCaps},
                                         {"CoLour", "colour", kFixupNone},
                                         {"A", "a", kFixupTitleCase}}) {
    // The 99 sentinel shows that the lookup writes the fix-up in every case, including kFixupNone.
    uint8_t fixup = 99;
    const std::string internal = UTF8ToInternal(state().src_encoding, c.input);
    EXPECT_EQ(LookupEncodedNearby(state(), internal, state().src_words[0], state().src_encoding,
                                  &fixup),
              en(c.stored))
        << c.input;
    EXPECT_EQ(fixup, c.fixup) << c.input;
  }
}

TEST_F(LookupTest, NearbyLookupPicksTheCheapestCandidate) {
  const uint32_t resume = en("resume");
  const uint32_t resume_accented = en("r\xC3\xA9sum\xC3\xA9");
  // The equal-cost case below depends on the unaccented spelling having the lower number.
  ASSERT_LT(resume, resume_accented);
  auto lookup = [&](const std::string& utf8) {
    return LookupSrc(state(), UTF8ToInternal(state().src_encoding, utf8));
  };
  EXPECT_EQ(lookup("R\xC3\xA9sum\xC3\xA9"), resume_accented) << "case (2) beats case and accents (6)";
  EXPECT_EQ(lookup("r\xC3\xA9sum\xC3\xA9"), resume_accented) << "an exact match";
  // The input differs from each stored spelling by one accented letter, costing 4 either way, so
  // the tie goes to the lower number.
  EXPECT_EQ(lookup("resum\xC3\xA9"), resume) << "equal costs (4): the lower number";
  EXPECT_EQ(lookup("Resume"), resume);
}

TEST_F(LookupTest, NearbyLookupMisses) {
  auto lookup = [&](const std::string& utf8) {
    return LookupSrc(state(), UTF8ToInternal(state().src_encoding, utf8));
  };
  // Zero means no word was found.
  EXPECT_EQ(lookup("colours"), 0u) << "longer than every stored word";
  EXPECT_EQ(lookup("colout"), 0u);
  EXPECT_EQ(lookup("x"), 0u);
  EXPECT_EQ(LookupSrc(state(), ""), 0u);
  // Target lookup also folds case, but it does not accept an extra letter.
  EXPECT_EQ(LookupTargUTF8(state(), "Gato"), es("gato"));
  EXPECT_EQ(LookupTargUTF8(state(), "gatos"), 0u);
}

// The target side uses two-byte characters. Lookup matches whole stored words only: neither a case
// variant nor a one-character prefix of a stored word is found.
TEST(TwoByteLookupTest, FindsExactBytesOnly) {
  MergedDictWriter writer("en", "zh");
  writer.StartFile(writer.PackageFileName("_both.bin"));
  writer.AddEncoding(kSideA, EncodingDescription());
  EncodingDescription chinese;
  chinese.character_size = 2;
  chinese.characters = {U'中', U'文'};
  writer.AddEncoding(kSideB, chinese);
  writer.AddWordList(kSegSharedWordsLangA, {"chinese"});
  writer.AddWordList(kSegSharedWordsLangB, {"\xE4\xB8\xAD\xE6\x96\x87", "ab", "cd"});
  std::unique_ptr<LoadedDictionary> dict = LoadedDictionary::Load("en", "zh", writer.Finish());
  ASSERT_NE(dict, nullptr);
  EXPECT_EQ(LookupTargUTF8(dict->state(), "\xE4\xB8\xAD\xE6\x96\x87"),
            writer.WordNumber(kSideB, "\xE4\xB8\xAD\xE6\x96\x87"));
  EXPECT_EQ(LookupTargUTF8(dict->state(), "cd"), writer.WordNumber(kSideB, "cd"));
  EXPECT_EQ(LookupTargUTF8(dict->state(), "AB"), 0u);
  EXPECT_EQ(LookupTargUTF8(dict->state(), "\xE4\xB8\xAD"), 0u);
}

TEST_F(LookupTest, ConvertSourceToInternal) {
  std::vector<std::string> display = {"stale"};
  std::vector<uint32_t> numbers = {7};
  // Both outputs are replaced, not appended to. Unknown words keep their input text with number 0,
  // and a found word displays as stored.
  ConvertSourceToInternal(state(), {"Colour", "xyz", "caf\xC3\xA8"}, &display, &numbers);
  EXPECT_THAT(numbers, ElementsAre(en("colour"), 0u, 0u));
  EXPECT_THAT(display, ElementsAre("colour", "xyz", "caf\xC3\xA8"));
}

TEST_F(LookupTest, ConvertSourceToInternalNeedsBothOutputs) {
  std::vector<std::string> display;
  std::vector<uint32_t> numbers;
  // Each output pointer is required. The death message names the missing one.
  EXPECT_DEATH(ConvertSourceToInternal(state(), {"a"}, nullptr, &numbers), "display");
  EXPECT_DEATH(ConvertSourceToInternal(state(), {"a"}, &display, nullptr), "numbers");
}

TEST_F(LookupTest, TranslationAndTransliterationLookups) {
  EXPECT_EQ(GetTransTarget(state(), en("cat")), TargetCode(es("gato"), 16));
  EXPECT_EQ(GetTransTarget(state(), en("colour")), 0u);
  // Number 0 and a number past every segment both give 0 rather than a read.
  EXPECT_EQ(GetTransTarget(state(), 0), 0u);
  EXPECT_EQ(GetTransTarget(state(), 100000), 0u);
  const uint32_t k = LookupTranslit(state(), es("gato"));
  ASSERT_NE(k, 0u);
  EXPECT_EQ(TranslitToUTF8(state(), k), "gato-tr");
  EXPECT_EQ(LookupTranslit(state(), es("el")), 0u);
  EXPECT_EQ(LookupTranslit(state(), 0x7FFFFF), 0u) << "past the number array";
  // A default-constructed state has no transliteration data and gives 0.
  MergedDictState empty;
  EXPECT_EQ(LookupTranslit(empty, 2), 0u);
}

TEST_F(LookupTest, UnknownWordGivesOneEmptyGroup) {
  // An unknown word, or a known word without a translation, still yields one group with cost 0 and
  // the single word 0.
  EXPECT_THAT(Expand({0}), ElementsAre(Span(0, 1), 0u, 1u, 0u));
  EXPECT_THAT(Expand({en("colour")}), ElementsAre(Span(0, 1), 0u, 1u, 0u))
      << "a known word without translation";
  EXPECT_THAT(Expand({}), IsEmpty());
}

TEST_F(LookupTest, WholeInputAlternativeOnlyForTheWholeSentence) {
  // In a one-word sentence the whole-input alternative appears. With a word before "dog" it is
  // dropped.
  EXPECT_THAT(Expand({en("dog")}),
              ElementsAre(Span(0, 1), 0u, 1u, es("perro"), Span(0, 1), kWhole, 2u, es("perro"),
                          es("caliente")));
  EXPECT_THAT(Expand({en("the"), en("dog")}),
              ElementsAre(Span(0, 1), 0u, 1u, es("el"), Span(1, 1), 0u, 1u, es("perro")));
  EXPECT_THAT(Candidates(Table({en("dog")}), "dog"),
              ElementsAre("perro@0", "perro caliente@-999999"));
}

TEST_F(LookupTest, ZeroWordsEndAnAlternative) {
  // Expansion stops at the first zero word, giving a count of 1.
  EXPECT_THAT(Expand({en("tiny")}), ElementsAre(Span(0, 1), 0u, 1u, es("grande")));
}

TEST_F(LookupTest, IdentityFirstGroupsStayOutOfThePhraseTable) {
  // The costs 0, 8, 16 and 24 are the running sums of the deltas 0, 8, 8 and 8.
  EXPECT_THAT(Expand({en("big")}),
              ElementsAre(Span(0, 1), 0u, 1u, 1u, Span(0, 1), 8u, 1u, es("grande"), Span(0, 1),
                          16u, 2u, 1u, es("grande"), Span(0, 1), 24u, 2u, es("grande"), 1u));
  // The alternative made only of the identity word is absent from the table, and word 1 prints as
  // the source word.
  EXPECT_THAT(Candidates(Table({en("big")}), "big"), ElementsAre("grande@8", "grande big@24"));
}

TEST_F(LookupTest, NgramFollowsTheNextWords) {
  // The continuation is never looked up past the sentence end, so only the node's default appears.
  EXPECT_THAT(Expand({en("hot")}), ElementsAre(Span(0, 1), 8u, 1u, es("caliente")))
      << "the default only; nothing is looked up past the sentence end";
  // With "dog" following, the hot_dog phrase adds spans covering both words; its whole-input
  // alternative qualifies because the span is the whole sentence. "dog" keeps its own group at
  // Span(1, 1).
  EXPECT_THAT(Expand({en("hot"), en("dog")}),
              ElementsAre(Span(0, 1), 8u, 1u, es("caliente"),                       //
                          Span(0, 2), 0u, 2u, es("perro"), es("caliente"),          //
                          Span(0, 2), kWhole, 2u, es("perrito"), es("caliente"),    //
                          Span(1, 1), 0u, 1u, es("perro")));
  // A following word that is not a continuation leaves only the default.
  EXPECT_THAT(Expand({en("hot"), en("cat")}),
              ElementsAre(Span(0, 1), 8u, 1u, es("caliente"), Span(1, 1), 16u, 1u, es("gato")));
  const PhraseTable table = Table({en("the"), en("hot"), en("dog")});
  // In a three-word sentence, "hot dog" is not the whole input, so only its cost-0 alternative
  // reaches the table.
  EXPECT_THAT(Candidates(table, "hot dog"), ElementsAre("perro caliente@0"));
  EXPECT_THAT(Candidates(table, "the"), ElementsAre("el@0"));
}

TEST_F(LookupTest, FixedShapePhrases) {
  EXPECT_THAT(Expand({en("a")}), ElementsAre(Span(0, 1), 0u, 1u, es("casa"), Span(0, 1), 16u, 2u,
                                             es("el"), es("casa")));
  SideTableEntry* entry = PhraseEntry(fixed_);
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(entry->ex, 0x204u);
  // An undefined shape empties the whole expansion, not just this phrase's groups.
  for (uint32_t ex : {0x500u, 0xFFFFFFFFu, 0xFFu}) {
    entry->ex = ex;
    EXPECT_THAT(Expand({en("a")}), IsEmpty()) << "a shape the format does not define: " << ex;
  }
}

TEST_F(LookupTest, UnreadableTargetsAbandonTheCode) {
  std::vector<uint32_t> out = {42};
  // These calls append to existing contents; on an unreadable code they return 0 and leave out
  // untouched, so 42 stays alone.
  EXPECT_EQ(AppendTerminalTarg(state(), {0}, 0, 1, 0x7FFFF0, &out), 0);
  EXPECT_EQ(AppendTerminalTarg(state(), {0}, 0, 1, hot_node_, &out), 0) << "an n-gram node";
  EXPECT_EQ(AppendNextTrans(state(), {0}, 0, 0, 1, 0x7FFFF0, &out), 0);
  EXPECT_THAT(out, ElementsAre(42u));
  // With position 5 past the one-word input, AppendAllTrans returns 1.
  EXPECT_EQ(AppendAllTrans(state(), {0}, 5, &out), 1) << "past the end";
}

TEST_F(LookupTest, SingleTermTranslation) {
  struct Case {
    std::string text;
    bool found;
    std::string translation;
  };
  // Single-term translation ignores surrounding whitespace and case, and answers with the
  // whole-input alternative. "hot" has none, and word sequences that are not one phrase fail,
  // leaving the output untouched.
  for (const Case& c : std::vector<Case>{{"hot dog", true, "perrito caliente"},
                                         {" HOT\tDog ", true, "perrito caliente"},
                                         {"dog", true, "perro caliente"},
                                         {"hot", false, ""},
                                         {"the dog", false, ""},
                                         {"dog hot", false, ""},
                                         {"", false, ""}}) {
    std::string translation = "unchanged";
    EXPECT_EQ(GetSTT(state(), c.text, &translation), c.found) << c.text;
    EXPECT_EQ(translation, c.found ? c.translation : "unchanged") << c.text;
  }
}

TEST_F(LookupTest, MatchCosts) {
  const EncodingSegment* enc = state().src_encoding;
  auto cost = [&](const std::string& a, const std::string& b) {
    const std::string x = UTF8ToInternal(enc, a);
    const std::string y = UTF8ToInternal(enc, b);
    return MatchCost(enc, reinterpret_cast<const uint8_t*>(x.data()),
                     reinterpret_cast<const uint8_t*>(y.data()), static_cast<int>(x.size()));
  };
  // Worked costs: a case change costs 1, or 2 on the first letter; an accent costs 4; a different
  // letter costs 8. So "aBc" against "Abd" is 2 + 1 + 8 = 11.
  EXPECT_EQ(cost("abc", "abc"), 0);
  EXPECT_EQ(cost("abc", "abC"), 1);
  EXPECT_EQ(cost("abc", "Abc"), 2);
  EXPECT_EQ(cost("\xC3\xA9", "e"), 4);
  EXPECT_EQ(cost("\xC3\x89", "e"), 4);
  EXPECT_EQ(cost("abc", "abd"), 8);
  EXPECT_EQ(cost("aBc", "Abd"), 11);
  const uint8_t upper[] = {'A', 'B'};
  const uint8_t title[] = {'A', 'b'};
  EXPECT_TRUE(AllCaps(enc, upper, 2));
  EXPECT_FALSE(AllCaps(enc, upper, 1)) << "one letter is never all capitals";
  EXPECT_TRUE(TitleCase(enc, upper, 1));
  EXPECT_TRUE(TitleCase(enc, title, 2));
  EXPECT_FALSE(TitleCase(enc, upper, 2));
  const uint8_t lower[] = {'a', 'c'};
  // The comparison ignores case and returns -1, 0 or 1 by letter class.
  EXPECT_EQ(MemCmpWithHashNearby(enc, title, upper, 2), 0) << "case does not change the class";
  EXPECT_EQ(MemCmpWithHashNearby(enc, title, lower, 2), -1);
  EXPECT_EQ(MemCmpWithHashNearby(enc, lower, title, 2), 1);
}

TEST(DumpCmpTest, Format) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const uint8_t a[] = {0x61, 0x62};
  const uint8_t b[] = {0x61, 0xE9};
  // Arguments are index, both byte arrays, length and cost. Each call prints one line: two spaces,
  // the bracketed index, a's bytes in hex, a colon, b's bytes, then "= cost".
  DumpCmp(file, 3, a, b, 2, 4);
  DumpCmp(file, 0, a, b, 0, 0);
  std::rewind(file);
  char buffer[128] = {};
  const size_t read = std::fread(buffer, 1, sizeof(buffer) - 1, file);
  std::fclose(file);
  EXPECT_EQ(std::string(buffer, read), "  [3] 61 62  : 61 e9  = 4\n  [0]  :  = 0\n");
}

TEST(BinarySearchNgramTest, FindsKeysAmongContinuations) {
  BitString bits;
  // The layout is a 3-bit prefix, then entries of a 5-bit key and a 32-bit value with ascending
  // keys.
  bits.append(0x7, 3);  // a prefix before the entries
  for (const auto& [key, value] : std::vector<std::pair<uint32_t, uint32_t>>{
           {3, 0x1234}, {5, 0x7FFFFF}, {9, 42}}) {
    bits.append(key, 5);
    bits.append(value, 32);
  }
  const uint32_t* words = bits.words().data();
  // Arguments are words, start bit, entry count, key bits, value bits and key. A count of 0 or a
  // start far past the array gives 0.
  EXPECT_EQ(BinarySearchNgram(words, 3, 3, 5, 32, 5), 0x7FFFFFu);
  EXPECT_EQ(BinarySearchNgram(words, 3, 3, 5, 32, 9), 42u);
  EXPECT_EQ(BinarySearchNgram(words, 3, 3, 5, 32, 4), 0u);
  EXPECT_EQ(BinarySearchNgram(words, 3, 0, 5, 32, 3), 0u);
  EXPECT_EQ(BinarySearchNgram(words, uint64_t{1} << 40, 3, 5, 32, 3), 0u) << "past the array";
}

TEST(CompareTandCTest, OrdersByBytesThenCost) {
  // The duplicate {"a", 1} collapses. Bytes compare unsigned, so the multi-byte entry sorts after
  // every ASCII target.
  std::set<DecoderTargetAndCost, CompareTandC> set = {
      {"b", 1}, {"ab", 2}, {"a", 5}, {"a", 1}, {"\xC3\xA9", 0}, {"a", 1}};
  std::vector<std::string> order;
  for (const auto& candidate : set) {
    order.push_back(candidate.target + "@" + std::to_string(static_cast<int>(candidate.cost)));
  }
  EXPECT_THAT(order, ElementsAre("a@1", "a@5", "ab@2", "b@1", "\xC3\xA9@0"));
}

TEST_F(LookupTest, SegmentKindTests) {
  // The first target segment is the word list, and big_ lies in the phrase segment.
  const GenericSegmentAnchor words = GenericSegToAnchor(state().trg_segments[0]);
  const GenericSegmentAnchor phrases =
      GenericSegToAnchor(FindContainingSegment(state().trg_segments, big_));
  EXPECT_TRUE(IsWordSegment(&words));
  EXPECT_FALSE(IsPhraseSegment(&words));
  EXPECT_TRUE(IsPhraseSegment(&phrases));
  EXPECT_FALSE(IsWordSegment(&phrases));
  // A null anchor is neither kind.
  EXPECT_FALSE(IsWordSegment(static_cast<const GenericSegmentAnchor*>(nullptr)));
  EXPECT_FALSE(IsPhraseSegment(nullptr));
  EXPECT_TRUE(IsWordSegment(state().src_words[0]));
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
