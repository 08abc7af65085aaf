/*
 * Tests the preprocessor and the WordPieceModel it wraps. The models are built in code with
 * ModelBuilder and serialized, so every case sets ids, merges and exceptions exactly. Load tests
 * check which models are refused and which error lines a ScopedLogCollector catches. Encode tests
 * cover the word-start marker, merge order, exceptions and the restoring of unknown characters.
 * Model tests fix merge priority, max_symbols and basic-unit cutting. Tables cover JoinUnkChars,
 * ContainsUnkChar, UndoSegmentation and UnicodeCharToUTF8.
 */
#include "nlp/lexiscop/nmt_decoder/wordpiece_preprocessor.h"

#include <cstdint>
#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/lexiscop/nmt_decoder/wordpiece_model.h"
#include "nlp/lexiscop/nmt_decoder/wordpiece_model.pb.h"
#include "testing/scoped_log_collector.h"

namespace nlp {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

const std::string kBow = "\xE2\x96\x81";  // U+2581
const std::string kUnk = "\xE2\x96\x85";  // U+2585

// Builds word-piece models in code. Ids are handed out in order of first mention.
class ModelBuilder {
 public:
  // Setting the model number and empty delimiters here lets even a bare ModelBuilder load, so the
  // "no symbols" case fails only at the symbol check.
  ModelBuilder() { model_.set_model_number(3); model_.set_basic_delimiters(""); }

  // A basic unit that is also a symbol.
  ModelBuilder& Unit(const std::string& text, int32_t id) {
    (*model_.mutable_string2symbol())[text] = id;
    return Symbol(text, id);
  }
  // The stored number is id * 10, which is why GetSymbolVec reports 220 for "bc" with id 22.
  ModelBuilder& Symbol(const std::string& text, int32_t id) {
    WordPieceModelPB::StrI64Pair& value = (*model_.mutable_symbolset())[id];
    value.set_str(text);
    value.set_i64(id * 10);
    return *this;
  }
  // Each call adds a new entry, so using a pair twice gives the repeated pair that loading
  // refuses.
  ModelBuilder& Merge(int32_t left, int32_t right, int32_t merged) {
    WordPieceModelPB::I32I32Pair2I32* e = model_.add_symbolpairset();
    e->mutable_i32i32_pair()->set_i32_1(left);
    e->mutable_i32i32_pair()->set_i32_2(right);
    e->set_i32(merged);
    return *this;
  }
  ModelBuilder& Exception(const std::string& word) {
    model_.add_exceptions(word);
    return *this;
  }
  ModelBuilder& RegexException(const std::string& pattern) {
    model_.add_regex_exceptions(pattern);
    return *this;
  }
  ModelBuilder& Delimiters(const std::string& delimiters) {
    model_.set_basic_delimiters(delimiters);
    return *this;
  }
  // Both markers as units.
  ModelBuilder& Markers() { return Unit(kBow, 1).Unit(kUnk, 2); }

  std::string Bytes() const { return model_.SerializeAsString(); }
  // Lets tests break fields directly; such messages are written with SerializePartialAsString,
  // which serializes even when required fields are missing.
  WordPieceModelPB& proto() { return model_; }

 private:
  WordPieceModelPB model_;
};

// Markers, the letters a b c with ids 3 4 5, and the merges
// (▁, a) → "▁a" 20, (a, b) → "ab" 21, (b, c) → "bc" 22.
ModelBuilder SmallModel() {
  // 8 symbols in all. The lowest merged id applies first, so the marked "abc" merges BOWCHAR+a
  // (20) and then b+c (22), giving kBow+"a" and "bc".
  ModelBuilder b;
  b.Markers().Unit("a", 3).Unit("b", 4).Unit("c", 5);
  b.Symbol(kBow + "a", 20).Symbol("ab", 21).Symbol("bc", 22);
  b.Merge(1, 3, 20).Merge(3, 4, 21).Merge(4, 5, 22);
  return b;
}

// The ERROR-severity lines collected since `log` was created.
std::vector<std::string> ErrorLines(const testing_util::ScopedLogCollector& log) {
  return log.texts(absl::LogSeverity::kError);
}

// Each case expects exactly the listed error lines, in order, so a second error line would also
// fail the case.
TEST(WordPiecePreprocessorLoadTest, MarkerCountsAreChecked) {
  struct Case {
    const char* name;
    ModelBuilder model;
    std::vector<std::string> want_errors;
  };
  std::vector<Case> cases;
  {
    ModelBuilder m;
    // The bare UNKCHAR at id 2 and the symbol at id 9 both count, giving 2.
    m.Markers().Unit("a", 3).Symbol(kUnk, 9);
    cases.push_back({"two UNKCHAR", m, {"Model contains 2 UNKCHAR, expected 1."}});
  }
  {
    ModelBuilder m;
    // BOWCHAR appears only inside kBow+"a"; the UNKCHAR check passes first and the BOWCHAR count
    // is 0.
    m.Unit(kUnk, 2).Unit("a", 3).Symbol(kBow + "a", 4);
    cases.push_back({"no bare BOWCHAR", m, {"Model contains 0 BOWCHAR; expected 1."}});
  }
  {
    ModelBuilder m;
    // Both markers are missing, but only the UNKCHAR error appears because that check comes first.
    m.Unit("a", 3);
    cases.push_back({"no markers", m, {"Model contains 0 UNKCHAR, expected 1."}});
  }
  cases.push_back({"no symbols", ModelBuilder(), {"Empty model."}});
  // A fresh collector and preprocessor for each case keep the error lines of different cases
  // apart.
  for (const Case& c : cases) {
    testing_util::ScopedLogCollector log;
    WordPiecePreprocessor wpm;
    EXPECT_FALSE(wpm.LoadFromPbStr(c.model.Bytes())) << c.name;
    EXPECT_EQ(ErrorLines(log), c.want_errors) << c.name;
  }
}

TEST(WordPiecePreprocessorLoadTest, GoodModelLoads) {
  testing_util::ScopedLogCollector log;
  WordPiecePreprocessor wpm;
  EXPECT_TRUE(wpm.LoadFromPbStr(SmallModel().Bytes()));
  EXPECT_THAT(ErrorLines(log), IsEmpty());
  // 8 symbols; 4 characters, since UNKCHAR is left out of the set.
  EXPECT_THAT(log.texts(absl::LogSeverity::kInfo), Contains("Symbols=8 chars=4"));
}

// Each broken input must return false and log at least one error without ending the process.
TEST(WordPiecePreprocessorLoadTest, BrokenModelsAreRefusedWithoutStopping) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"UNKCHAR inside a symbol", SmallModel().Symbol("a" + kUnk, 30).Bytes()});
  cases.push_back({"not a message", "\xFF\xFF\xFF garbage"});
  // The pair (3, 4) already merges to 21 in SmallModel.
  cases.push_back({"repeated merge pair", SmallModel().Merge(3, 4, 22).Bytes()});
  cases.push_back({"repeated exception", SmallModel().Exception("x").Exception("x").Bytes()});
  // No symbol text exists for the merged id 99.
  cases.push_back({"merged id without text", SmallModel().Merge(3, 5, 99).Bytes()});
  {
    ModelBuilder m = SmallModel();
    m.proto().clear_model_number();
    cases.push_back({"missing required field", m.proto().SerializePartialAsString()});
  }
  {
    ModelBuilder m = SmallModel();
    (*m.proto().mutable_symbolset())[40];  // a value without its required fields
    cases.push_back({"incomplete symbol", m.proto().SerializePartialAsString()});
  }
  for (const Case& c : cases) {
    testing_util::ScopedLogCollector log;
    WordPiecePreprocessor wpm;
    EXPECT_FALSE(wpm.LoadFromPbStr(c.bytes)) << c.name;
    EXPECT_THAT(ErrorLines(log), Not(IsEmpty())) << c.name;
  }
}

TEST(WordPiecePreprocessorLoadTest, RefusedModelKeepsThePreviousTables) {
  WordPieceModel model;
  // Loads into the model directly, without the preprocessor's symbol check.
  ASSERT_TRUE(model.LoadFromPbStr(SmallModel().Bytes()));
  EXPECT_FALSE(model.LoadFromPbStr(SmallModel().Merge(3, 4, 22).Bytes()));
  std::vector<int32_t> ids;
  ASSERT_TRUE(model.EncodeSingle("ab", &ids, 0));
  // The earlier merge (3, 4) → 21 still works after the refused load.
  EXPECT_THAT(ids, ElementsAre(21));
}

class WordPieceEncodeTest : public ::testing::Test {
 protected:
  // ASSERT in a helper stops only this helper; the test goes on with an unloaded preprocessor.
  void Load(const ModelBuilder& model) { ASSERT_TRUE(wpm_.LoadFromPbStr(model.Bytes())); }
  std::vector<std::string> Encode(const std::string& word) {
    std::vector<std::string> pieces;
    EXPECT_TRUE(wpm_.Encode(word, &pieces)) << word;
    return pieces;
  }

  WordPiecePreprocessor wpm_;
};

TEST_F(WordPieceEncodeTest, WordsGetTheBeginMarkerAndMerge) {
  Load(SmallModel());
  EXPECT_THAT(Encode("abc"), ElementsAre(kBow + "a", "bc"));
  // No merge takes BOWCHAR with b, so the marker stays a piece of its own.
  EXPECT_THAT(Encode("b"), ElementsAre(kBow, "b"));
}

TEST_F(WordPieceEncodeTest, ExceptionsComeBackUnmarked) {
  // "(bad" is not a valid pattern, yet the model loads and the other exceptions still apply.
  Load(SmallModel().Exception("abba").RegexException("[0-9]+").RegexException("(bad"));
  EXPECT_THAT(Encode("abba"), ElementsAre("abba"));
  EXPECT_THAT(Encode("2024"), ElementsAre("2024"));
  // A pattern must match the whole word.
  EXPECT_THAT(Encode("a1"), ElementsAre(kBow + "a", "1"));
}

TEST_F(WordPieceEncodeTest, UnknownCharactersComeBackAsThemselves) {
  Load(SmallModel());
  // é and z are outside {BOWCHAR, a, b, c}, so each returns as its own piece in input order while
  // a merges with the marker.
  EXPECT_THAT(Encode("a\xC3\xA9z" "b"), ElementsAre(kBow + "a", "\xC3\xA9", "z", "b"));
}

TEST_F(WordPieceEncodeTest, ListStopsAtTheFirstFailureKeepingEarlierPieces) {
  // "x" occurs in a symbol text but is no basic unit, so a word holding it cannot be encoded.
  Load(SmallModel().Symbol("xa", 40));
  std::vector<std::string> pieces;
  EXPECT_TRUE(wpm_.Encode(std::vector<std::string>{}, &pieces));
  EXPECT_THAT(pieces, IsEmpty());

  testing_util::ScopedLogCollector log;
  const std::vector<std::string> words = {"ab", "x", "c"};
  // "ab" succeeds, "x" fails, and "c" is never tried.
  EXPECT_FALSE(wpm_.Encode(words, &pieces));
  EXPECT_THAT(pieces, ElementsAre(kBow + "a", "b"));
  const std::vector<std::string> errors = ErrorLines(log);
  // Two lines come from the model and one from Encode.
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0], "letter (unit) 'x' U+0078 from input '" + kBow + "x' not in symbolset");
  EXPECT_EQ(errors[1],
            "cannot encode a basic input symbol from input '" + kBow + "x', see previous errors");
  EXPECT_EQ(errors[2], "EncodeSingle failed w=x w1=" + kBow + "x");
}

TEST_F(WordPieceEncodeTest, MoreUnknownPartsThanReplacedCharacters) {
  // The unit a has UNKCHAR's symbol id, so its part comes back as a bare UNKCHAR although no
  // character was replaced.
  ModelBuilder m;
  // The unit "a" is given id 2, the symbol whose text is kUnk; "ab" only makes a and b known
  // characters.
  m.Markers().Symbol("ab", 30);
  (*m.proto().mutable_string2symbol())["a"] = 2;
  Load(m);
  testing_util::ScopedLogCollector log;
  std::vector<std::string> pieces;
  EXPECT_FALSE(wpm_.Encode("a", &pieces));
  // The marker piece was pushed before the UNKCHAR part failed.
  EXPECT_THAT(pieces, ElementsAre(kBow));
  ASSERT_EQ(ErrorLines(log).size(), 1u);
  EXPECT_THAT(ErrorLines(log)[0], ::testing::StartsWith("UNKCHAR substitution failed w=a"));
}

TEST(WordPieceModelTest, LowestMergedIdMergesFirst) {
  ModelBuilder m;
  m.Markers().Unit("a", 3).Unit("b", 4).Unit("c", 5).Symbol("ab", 7).Symbol("bc", 6);
  // Pair (b, c) has merged id 6 and (a, b) has 7; the lower id wins even though it lies further
  // right.
  m.Merge(3, 4, 7).Merge(4, 5, 6);
  WordPieceModel model;
  ASSERT_TRUE(model.LoadFromPbStr(m.Bytes()));
  std::vector<std::string> pieces;
  // Called on the model directly, so no marker is added.
  ASSERT_TRUE(model.EncodeSingle("abc", &pieces, 0));
  EXPECT_THAT(pieces, ElementsAre("a", "bc"));
}

TEST(WordPieceModelTest, EqualMergedIdsMergeLeftmost) {
  ModelBuilder m;
  m.Markers().Unit("a", 3).Unit("b", 4).Unit("c", 5).Symbol("ab|bc", 9);
  m.Merge(3, 4, 9).Merge(4, 5, 9);
  WordPieceModel model;
  ASSERT_TRUE(model.LoadFromPbStr(m.Bytes()));
  std::vector<int32_t> ids;
  ASSERT_TRUE(model.EncodeSingle("abc", &ids, 0));
  // (a, b) merges first as the leftmost pair; the result 9 then has no merge with c (5).
  EXPECT_THAT(ids, ElementsAre(9, 5));
}

TEST(WordPieceModelTest, MaxSymbolsBlocksHigherMergedIds) {
  ModelBuilder m;
  m.Markers().Unit("a", 10).Unit("b", 11).Unit("c", 12).Symbol("ab", 5).Symbol("bc", 4);
  m.Merge(10, 11, 5).Merge(11, 12, 4);
  WordPieceModel model;
  ASSERT_TRUE(model.LoadFromPbStr(m.Bytes()));
  std::vector<int32_t> ids;
  // With max_symbols 5, the merge to id 5 is blocked; the merge to id 4 below is allowed.
  ASSERT_TRUE(model.EncodeSingle("ab", &ids, 5));
  EXPECT_THAT(ids, ElementsAre(10, 11));
  ASSERT_TRUE(model.EncodeSingle("ab", &ids, 0));
  EXPECT_THAT(ids, ElementsAre(5));
  ASSERT_TRUE(model.EncodeSingle("bc", &ids, 5));
  EXPECT_THAT(ids, ElementsAre(4));
}

TEST(WordPieceModelTest, ReplaceSymbolPairsMergesLeftToRight) {
  ModelBuilder m;
  m.Markers().Unit("a", 3).Symbol("A", 10).Merge(3, 3, 10);
  WordPieceModel model;
  ASSERT_TRUE(model.LoadFromPbStr(m.Bytes()));
  std::vector<int32_t> ids = {3, 3, 3};
  // Merging goes left to right without overlap: {3, 3, 3} merges only its first pair.
  EXPECT_TRUE(model.ReplaceSymbolPairs(&ids, {{3, 3}}));
  EXPECT_THAT(ids, ElementsAre(10, 3));
  std::vector<int32_t> unchanged = {3, 1, 3};
  // Returns false and leaves the input unchanged when no adjacent pair matches, or when there is
  // only one id.
  EXPECT_FALSE(model.ReplaceSymbolPair(&unchanged, {3, 3}));
  EXPECT_THAT(unchanged, ElementsAre(3, 1, 3));
  std::vector<int32_t> single = {3};
  EXPECT_FALSE(model.ReplaceSymbolPair(&single, {3, 3}));
}

TEST(WordPieceModelTest, DelimitersCutBasicUnits) {
  WordPieceModel model;
  ASSERT_TRUE(model.LoadFromPbStr(SmallModel().Delimiters("|-").Bytes()));
  std::vector<std::string> units;
  model.GetBasicStrings("ab|c||d-", &units);
  // Each delimiter cuts; empty parts and the trailing cut produce no unit.
  EXPECT_THAT(units, ElementsAre("ab", "c", "d"));

  WordPieceModel by_character;
  ASSERT_TRUE(by_character.LoadFromPbStr(SmallModel().Bytes()));
  by_character.GetBasicStrings("a\xC3\xA9" "\xE2\x96", &units);  // ends in a cut character
  EXPECT_THAT(units, ElementsAre("a", "\xC3\xA9", "\xE2\x96"));
}

TEST(WordPieceModelTest, SymbolVecListsEverySymbol) {
  WordPieceModel model;
  std::vector<std::string> symbols;
  // False before any model is loaded.
  EXPECT_FALSE(model.GetSymbolVec(&symbols));
  ASSERT_TRUE(model.LoadFromPbStr(SmallModel().Bytes()));
  std::vector<std::pair<std::string, int64_t>> with_numbers;
  ASSERT_TRUE(model.GetSymbolVec(&with_numbers));
  EXPECT_EQ(with_numbers.size(), 8u);
  EXPECT_THAT(with_numbers, Contains(std::make_pair(std::string("bc"), int64_t{220})));
}

TEST(WordPieceModelDeathTest, ProgrammingErrorsStop) {
  WordPieceModel model;
  std::vector<int32_t> ids;
  // A negative max_symbols, a null output or a null tokens_after is treated as a programming error
  // and stops the process.
  EXPECT_DEATH(model.EncodeSingle("a", &ids, -1), "max_symbols >= 0 necessary");
  EXPECT_DEATH(model.EncodeSingleBasic("a", nullptr), "output != nullptr");
  EXPECT_DEATH(WordPiecePreprocessor::UndoSegmentation({}, nullptr, nullptr), "tokens_after");
}

class JoinUnkCharsTest : public ::testing::Test {
 protected:
  // X and Y are outside the model's characters.
  void SetUp() override { ASSERT_TRUE(wpm_.LoadFromPbStr(SmallModel().Bytes())); }
  WordPiecePreprocessor wpm_;
};

TEST_F(JoinUnkCharsTest, Table) {
  struct Case {
    std::vector<std::string> in, want;
    bool merged;
  };
  // The row {kUnk, "aX"} merges because UNKCHAR is never a known character; the row {kBow+"a",
  // "X", "b", "Y"} does not, because "b" ends each run after a single piece.
  const std::vector<Case> cases = {
      {{kBow, "X", "Y"}, {kBow, "XY"}, true},
      {{kBow + "a", "X", "b", "Y"}, {kBow + "a", "X", "b", "Y"}, false},
      {{kBow, "X", kBow, "Y", kBow + "c"}, {kBow, "XY", kBow + "c"}, true},
      {{"X", kBow, "b"}, {"X", kBow, "b"}, false},
      {{"X", "Y", kBow}, {"XY", kBow}, true},
      {{kUnk, "aX"}, {kUnk + "aX"}, true},
      {{}, {}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> pieces = c.in;
    EXPECT_EQ(wpm_.JoinUnkChars(&pieces), c.merged) << ::testing::PrintToString(c.in);
    EXPECT_EQ(pieces, c.want) << ::testing::PrintToString(c.in);
  }
}

TEST_F(JoinUnkCharsTest, ContainsUnkChar) {
  EXPECT_FALSE(wpm_.ContainsUnkChar(kBow));
  // BOWCHAR, a and b are all known characters of SmallModel.
  EXPECT_FALSE(wpm_.ContainsUnkChar(kBow + "ab"));
  EXPECT_TRUE(wpm_.ContainsUnkChar(kUnk));
  EXPECT_TRUE(wpm_.ContainsUnkChar("aX"));
}

TEST(UndoSegmentationTest, Table) {
  struct Case {
    std::vector<std::string> pieces, words;
    std::vector<int32_t> starts;
  };
  const std::vector<Case> cases = {
      {{kBow + "he", "llo", kBow + "world"}, {"hello", "world"}, {0, 2}},
      {{"ab", kBow + "c"}, {"ab", "c"}, {0, 1}},
      {{kBow, "X"}, {"X"}, {0}},
      {{}, {}, {}},
  };
  for (const Case& c : cases) {
    // The stale entries check that both outputs are replaced rather than appended to.
    std::vector<std::string> words = {"stale"};
    std::vector<int32_t> starts = {7};
    WordPiecePreprocessor::UndoSegmentation(c.pieces, &words, &starts);
    EXPECT_EQ(words, c.words) << ::testing::PrintToString(c.pieces);
    EXPECT_EQ(starts, c.starts) << ::testing::PrintToString(c.pieces);
  }
  EXPECT_EQ(WordPiecePreprocessor::UndoSegmentation(std::vector<std::string>{
                kBow + "he", "llo", kBow + "world"}),
            "hello world");
  // The empty part between the two spaces adds nothing, so "a" and "b" form one word.
  EXPECT_EQ(WordPiecePreprocessor::UndoSegmentation(absl::string_view(kBow + "a  b")), "ab");
}

TEST(UndoSegmentationTest, RoundTripOfEncodedWords) {
  WordPiecePreprocessor wpm;
  ASSERT_TRUE(wpm.LoadFromPbStr(SmallModel().Bytes()));
  std::vector<std::string> pieces;
  // "zz" has no known characters and encodes to kBow, "z", "z"; "cab" encodes to kBow, "c", "ab".
  ASSERT_TRUE(wpm.Encode(std::vector<std::string>{"abc", "cab", "zz"}, &pieces));
  // This merges the two z pieces; the words that come back are the same either way.
  wpm.JoinUnkChars(&pieces);
  EXPECT_EQ(WordPiecePreprocessor::UndoSegmentation(pieces), "abc cab zz");
}

TEST(UnicodeCharToUTF8Test, EncodesOrSubstitutesASpace) {
  EXPECT_EQ(UnicodeCharToUTF8(0x2581), kBow);
  EXPECT_EQ(UnicodeCharToUTF8('a'), "a");
  // A lone surrogate is not a valid character and yields a space.
  EXPECT_EQ(UnicodeCharToUTF8(0xD800), " ");
}

}  // namespace
}  // namespace nlp
