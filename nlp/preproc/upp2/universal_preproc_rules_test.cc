// The rule components as the preprocessor creates them: through the factory, from the specs of
// its component list, each token offered alone.
#include <cstring>
#include <list>
#include <random>
#include <string>
#include <vector>

#include "absl/strings/escaping.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/preproc/upp2/universal_preproc_component.h"
#include "nlp/preproc/upp2/universal_preproc_component_factory.h"
#include "nlp/preproc/upp2/universal_preproc_contractions.h"
#include "nlp/preproc/upp2/universal_preproc_final_punct.h"
#include "nlp/preproc/upp2/universal_preproc_left_openings.h"
#include "nlp/preproc/upp2/universal_preproc_punct_sequence.h"
#include "nlp/preproc/upp2/universal_preproc_right_closings.h"
#include "nlp/preproc/upp2/universal_preproc_symbol_separator.h"
#include "re2/re2.h"

namespace nlp {
namespace universal_preprocessor {
namespace {

using ::testing::HasSubstr;

// Each spec is "Class/short_name", optionally followed by ":key=value". Run and the tests look
// components up by the short name, so "long" (default limit) and "long3" (max_len=3) are two
// instances of one class.
constexpr const char* kSpecs[] = {
    "UniversalPreprocContractions/contractions",
    "UniversalPreprocContractions/contractions_light:skip_contraction_list=true",
    "UniversalPreprocAmpersand/ampersand",
    "UniversalPreprocSymbolSeparator/symboldquot:set=doublequotes",
    "UniversalPreprocSymbolSeparator/symbolbrack:set=brackets",
    "UniversalPreprocSymbolSeparator/symbolsep:set=separators",
    "UniversalPreprocSymbolSeparator/symbolmisc:set=misc",
    "UniversalPreprocSymbolSeparator/symbolcons:set=constrained",
    "UniversalPreprocEmoticons/emoticons",
    "UniversalPreprocFinalPunct/finalpunct",
    "UniversalPreprocIdentity/identity",
    "UniversalPreprocLongText/long",
    "UniversalPreprocPunctSequence/punctseq",
    "UniversalPreprocPlaceholder/placeholder",
    "UniversalPreprocLeftOpenings/left",
    "UniversalPreprocRightClosings/right",
    "UniversalPreprocNumbers/num",
    "UniversalPreprocDates/dates",
    "UniversalPreprocUnits/units",
    "UniversalPreprocTags/tags",
    "UniversalPreprocUPP1HyphenSplitter/upp1_hyphen_splitter",
    "UniversalPreprocLongText/long3:max_len=3",
};

class RulesTest : public testing::Test {
 protected:
  // One factory serves the whole suite: every spec is created once here and shared by all
  // RulesTest cases. The result of CreateComponent is not checked, so a spec that fails to build
  // only shows up when Run looks its short name up.
  static void SetUpTestSuite() {
    factory_ = new UniversalPreprocComponentFactory;
    for (const char* spec : kSpecs) factory_->CreateComponent(spec);
  }
  static void TearDownTestSuite() { delete factory_; }

  // The component's answer for `text`: the pieces separated by " | ", a fixed piece in [ ];
  // "-" when the token is left alone.
  static std::string Run(absl::string_view short_name, absl::string_view text,
                         i18n::languages::Language language = i18n::languages::ENGLISH) {
    // The token sits between two neighbours, as in a real token list, and current points at the
    // middle one.
    const std::list<Token> tokens = {Token("before"), Token(text), Token("after")};
    std::vector<Token> new_tokens;
    factory_->GetComponentOrDie(short_name)
        ->Tokenize(language, tokens, std::next(tokens.cbegin()), &new_tokens);
    // An empty answer and a single unfixed piece "-" print the same, so an expected "-" cannot
    // tell the two apart.
    if (new_tokens.empty()) return "-";
    return absl::StrJoin(new_tokens, " | ", [](std::string* out, const Token& token) {
      absl::StrAppend(out, token.is_fixed() ? "[" : "", token.text(), token.is_fixed() ? "]" : "");
    });
  }

  static UniversalPreprocComponentFactory* factory_;
};
UniversalPreprocComponentFactory* RulesTest::factory_ = nullptr;

// One expectation: the component's short name, the token, and Run's rendering of the answer.
struct RuleCase {
  const char* component;
  std::string text;
  const char* expected;
};

// Takes Run as a function pointer and always passes ENGLISH. A failure names the component and the
// token, and the loop carries on to the next case.
void ExpectCases(const std::vector<RuleCase>& cases,
                 std::string (*run)(absl::string_view, absl::string_view,
                                    i18n::languages::Language)) {
  for (const RuleCase& c : cases) {
    EXPECT_EQ(run(c.component, c.text, i18n::languages::ENGLISH), c.expected)
        << c.component << " on '" << c.text << "'";
  }
}

// symbolcons keeps a separator between digits ("1,000") or between two "l" letters ("l·l"), but
// splits it between other letters.
TEST_F(RulesTest, SymbolSeparators) {
  ExpectCases(
      {
          {"symbolbrack", "f(x)", "f | ( | x | )"},
          {"symbolbrack", "((", "-"},
          {"symbolbrack", "abc", "-"},
          {"symbolbrack", "a[[b", "a | [[ | b"},
          {"symbolsep", "a!?b", "a | ! | ? | b"},
          {"symbolmisc", "5€x", "5 | € | x"},
          {"symbolmisc", "a♮♮b", "a | ♮♮ | b"},
          {"symbolcons", "1,000", "-"},
          {"symbolcons", "l·l", "-"},
          {"symbolcons", "a,b", "a | , | b"},
          {"symbolcons", "a·b", "a | · | b"},
          {"symboldquot", "\xd7\x90\"\xd7\x91", "-"},  // a quote between two Hebrew letters
          {"symboldquot", "a\"b", "a | \" | b"},
          {"symboldquot", "\"ab\"", "\" | ab | \""},
      },
      &Run);
}

TEST_F(RulesTest, OpeningsAndClosings) {
  // These probe the run limits. 50 leading "(" reach the left limit and come off fixed, while 49
  // fall back to detaching one "(", leaving 48 of them and x. 48 trailing ")" after x reach the
  // right limit, while 47 only lose their last ")".
  const std::string run50(50, '(');
  const std::string run49(49, '(');
  const std::string close48(48, ')');
  const std::string close47(47, ')');
  ExpectCases(
      {
          {"left", "'99", "['99]"},
          {"left", "(abc", "( | abc"},
          {"left", "¿qué", "¿ | qué"},
          {"left", "abc", "-"},
          {"left", run50 + "x", ("[" + run50 + "] | x").c_str()},
          {"left", run49 + "x", ("( | " + std::string(48, '(') + "x").c_str()},
          {"right", "abc)", "abc | )"},
          {"right", "abc", "-"},
          {"right", "x" + close48, ("x | [" + close48 + "]").c_str()},
          {"right", "x" + close47, ("x" + std::string(46, ')') + " | )").c_str()},
      },
      &Run);
}

// For finalpunct, "etc.," has a point before "," so only "," comes off, "word?!" loses both marks,
// and "wow..." ends in three marks and is left alone.
TEST_F(RulesTest, PunctuationEmoticonsAndNames) {
  ExpectCases(
      {
          {"finalpunct", "end.", "end | ."},
          {"finalpunct", "etc.,", "etc. | ,"},
          {"finalpunct", "word?!", "word | ?!"},
          {"finalpunct", "wow...", "-"},
          {"finalpunct", "word", "-"},
          {"punctseq", "a://b", "-"},
          {"punctseq", "a!!!b", "a | !!! | b"},
          {"punctseq", "a!!b", "-"},
          {"punctseq", "!!!", "-"},
          {"emoticons", "great:-)", "great | [:-)]"},
          {"emoticons", ":)", "[:)]"},
          {"emoticons", "(^_^;)", "[(^_^;)]"},
          {"emoticons", "a:-x", "-"},
          {"ampersand", "AT&T", "[AT&T]"},
          {"ampersand", "ABC&D", "-"},
          {"ampersand", "at&t", "-"},
          {"long3", "abcd", "[abcd]"},
          {"long3", "abc", "-"},
          {"long", "abcd", "-"},
          {"identity", "anything", "-"},
          {"upp1_hyphen_splitter", "a-b-c", "a | - | b | - | c"},
          {"upp1_hyphen_splitter", "well--known", "well | -- | known"},
          {"upp1_hyphen_splitter", "---", "-"},
          {"upp1_hyphen_splitter", "-a", "-"},
          {"upp1_hyphen_splitter", "a-", "-"},
          {"upp1_hyphen_splitter", "1--2", "-"},
      },
      &Run);
}

// contractions fixes both halves and keeps the token's case ("Can't" gives [Ca] and [n't]).
// contractions_light, built with skip_contraction_list=true, leaves "don't" whole and splits only
// d', l' and 's.
TEST_F(RulesTest, Contractions) {
  ExpectCases(
      {
          {"contractions", "DON'T", "[DO] | [N'T]"},
          {"contractions", "Can't", "[Ca] | [n't]"},
          {"contractions", "cannot", "[can] | [not]"},
          {"contractions", "could've", "[could] | ['ve]"},
          {"contractions", "l'homme", "[l'] | homme"},
          {"contractions", "John's", "John | ['s]"},
          {"contractions", "l'homme's", "[l'] | homme | ['s]"},
          {"contractions", "d'", "-"},
          {"contractions", "'s", "-"},
          {"contractions", "rock'n'roll", "-"},
          {"contractions_light", "don't", "-"},
          {"contractions_light", "dont", "-"},
          {"contractions_light", "l'homme", "[l'] | homme"},
          {"contractions_light", "John's", "John | ['s]"},
      },
      &Run);
  // The English list applies in every language.
  EXPECT_EQ(Run("contractions", "dont", i18n::languages::GERMAN), "[do] | [nt]");
}

// num splits only against letters of the listed scripts, so "abc123" stays whole. "123" alone
// comes back as one unfixed piece rather than as no answer.
TEST_F(RulesTest, NumbersDatesAndTimes) {
  ExpectCases(
      {
          {"num", "abc123", "-"},
          {"num", "กข100", "กข | 100"},
          {"num", "ب12,5ب", "ب | 12,5 | ب"},
          {"num", "abc", "-"},
          {"num", "123", "123"},
          {"dates", "2020年", "2020 | 年"},
          {"dates", "2020年春", "2020 | 年春"},
          {"dates", "5-7日", "5-7 | 日"},
          {"dates", "年12月", "年 | 12 | 月"},
          {"dates", "12月", "-"},
          {"dates", "年", "-"},
          {"units", "10:30pm", "[10:30] | [pm]"},
          {"units", "9am", "[9] | [am]"},
          {"units", "7a.m.", "[7] | [a.m.]"},
          {"units", "123pm", "-"},
          {"units", "10:30", "-"},
      },
      &Run);
}

// A placeholder needs digits inside braces, optionally with a slash before or after them. "{x}"
// and unclosed or reversed braces are left alone.
TEST_F(RulesTest, PlaceholdersAndTags) {
  ExpectCases(
      {
          {"placeholder", "a{1}b{2}c", "a{1}b | [{2}] | c"},
          {"placeholder", "{12}", "[{12}]"},
          {"placeholder", "x{/3}", "x | [{/3}]"},
          {"placeholder", "{x}", "-"},
          {"placeholder", "a{1", "-"},
          {"placeholder", "}1{", "-"},
          {"tags", "x<b>y", "x | [<b>] | y"},
          {"tags", "a</p>", "a | [</p>]"},
          {"tags", "</i>", "[</i>]"},
          {"tags", "<br/>", "-"},
      },
      &Run);
}

// Each case loads into a fresh object and must fail with INVALID_ARGUMENT; messages are matched as
// substrings. The duplicate cases expect "en" to name the same language as "ENGLISH", and "DONT"
// to collide with "dont".
TEST(ContractionListTest, LoadErrorsNameTheLine) {
  struct Case {
    const char* list;
    const char* message;
  };
  const Case cases[] = {
      {"ENGLISH\tdon't\n", "Expected exactly 3 entries in 'ENGLISH\tdon't'"},
      {"ENGLISH\ta\tb\tc\n", "Expected exactly 3 entries in '"},
      {"NOLANG\tdon't\tdo n't\n", "Unable to parse language code: 'NOLANG'"},
      {"ENGLISH\tdon't\tdo nt\n",
       "The expanded contraction must be identical to the original aside from the added space: "
       "'don't' != 'dont'"},
      {"ENGLISH\tdont\td o nt\n", "The expanded contraction can only contain one space: 'd o nt'"},
      {"ENGLISH\tdont\tdont\n", "The expanded contraction can only contain one space: 'dont'"},
      {"ENGLISH\tdont\tdo nt\nen\tdont\tdo nt\n",
       "Duplicate entry found: 'en\tdont\tdo nt'"},
      {"ENGLISH\tdont\tdo nt\nENGLISH\tDONT\tDO NT\n", "Duplicate entry found: '"},
  };
  for (const Case& c : cases) {
    UniversalPreprocContractions contractions;
    const absl::Status status = contractions.LoadContractionList(c.list);
    EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument) << c.list;
    EXPECT_THAT(status.message(), HasSubstr(c.message)) << c.list;
  }
}

TEST(ContractionListTest, BuiltInListLoadsWhole) {
  UniversalPreprocContractions contractions;
  ASSERT_TRUE(contractions.LoadContractionList().ok());
  // 74 is the entry count of the built-in list, so changing that list means changing this number.
  EXPECT_EQ(contractions.contractions().size(), 74u);

  // Loading again replaces the earlier entries: the comment line and the blank line add nothing,
  // which leaves exactly one entry.
  ASSERT_TRUE(contractions.LoadContractionList("# comment\n\nen\tit's\tit 's\n").ok());
  EXPECT_EQ(contractions.contractions().size(), 1u);
  // A failing line keeps the entries before it.
  EXPECT_FALSE(contractions.LoadContractionList("en\tit's\tit 's\nbad\n").ok());
  EXPECT_EQ(contractions.contractions().size(), 1u);
}

// Tokens the preprocessor never produces (with spaces, NUL bytes, broken UTF-8) leave every
// component standing.
TEST_F(RulesTest, UnusualTokensAreHandled) {
  // There are no expectations here: the test passes as long as no component aborts on these
  // tokens. The empty string exercises the empty-token guards that come before text.back() and
  // text[0].
  const std::string samples[] = {"",       "a b.",     std::string("\0.", 2), "\xff\xfe)",
                                 "( ",     " )",       "\xc2",                "a .",
                                 "x{1 }y", "'s",       "d'",                  "<a >"};
  for (const char* spec : kSpecs) {
    // The short name is taken from the spec itself, so the loop covers every component in kSpecs.
    const std::string short_name = ComponentWorkerSpec(spec).GetShortName();
    for (const std::string& sample : samples) Run(short_name, sample);
  }
}

// The rules that are checked by hand where they can be, as the expressions alone decided them
// (the code the components had before): the pieces " | "-joined as Run gives them.
class ExpressionsAlone {
 public:
  // `runs` is the expression of one set (BuildRegexp).
  std::string SymbolRuns(const RE2& runs, const std::string& text) const {
    std::string replaced = text;
    // GlobalReplace pads every run of the set with blanks and returns how many runs it replaced;
    // zero means no answer.
    if (text.empty() || !RE2::GlobalReplace(&replaced, runs, " \\1 ")) return "-";
    return Pieces(replaced, /*fixed_first=*/false, /*one_is_none=*/true);
  }
  // Each component looks at its token only when the first (or last) byte is one of its symbols'
  // bytes or NUL.
  static bool Quick(const char* symbols, char byte) {
    // strlen plus one takes in the terminating NUL, as sizeof does in the components' quick
    // checks.
    const absl::string_view with_nul(symbols, std::strlen(symbols) + 1);
    return with_nul.find(byte) != absl::string_view::npos;
  }
  std::string Left(const std::string& text) const {
    if (!Quick(UniversalPreprocLeftOpenings::kOpeningSymbols, text[0])) return "-";
    std::string padded = absl::StrCat(" ", text, " ");
    // year_ is tried first and its first piece is fixed. opening_ is tried only when year_ did not
    // match, as in the component.
    if (RE2::Replace(&padded, year_, "\\1 \\2")) return Pieces(padded, true, false);
    if (RE2::Replace(&padded, opening_, "\\1 \\2")) return Pieces(padded, false, false);
    return "-";
  }
  std::string Right(const std::string& text) const {
    if (!Quick(UniversalPreprocRightClosings::kClosingSymbols, text.back())) return "-";
    // Only a trailing blank is added: closing_ needs a symbol followed by a blank, and the padding
    // supplies that blank at the end.
    std::string padded = absl::StrCat(text, " ");
    if (RE2::Replace(&padded, closing_, "\\1 \\2")) return Pieces(padded, false, false);
    return "-";
  }
  std::string FinalPunct(const std::string& text) const {
    if (!Quick(UniversalPreprocFinalPunct::kPuncts, text.back())) return "-";
    std::string replaced = text;
    if (!RE2::Replace(&replaced, abbreviation_punct_, "\\1 \\2") &&
        !RE2::Replace(&replaced, word_punct_, "\\1 \\2")) {
      return "-";
    }
    std::vector<Token> pieces;
    TextToTokens(replaced, &pieces);
    // The answer must be exactly two pieces or nothing, matching the component, which clears an
    // answer of any other size.
    return pieces.size() == 2 ? Pieces(replaced, false, false) : "-";
  }
  // contractions_light: the clitics "d'" and "l'" in front, "'s" at the end.
  std::string Clitics(const std::string& text) const {
    if (text.find('\'') == std::string::npos) return "-";
    std::vector<Token> pieces;
    // The leading blank lets \s in clitic_prefix_ match at the start of the token. The prefix
    // piece is then fixed.
    std::string with_prefix = absl::StrCat(" ", text);
    if (RE2::Replace(&with_prefix, clitic_prefix_, "\\1 \\2")) {
      TextToTokens(with_prefix, &pieces);
      if (!pieces.empty()) pieces.front().set_is_fixed(true);
    }
    // The suffix rule works on the last piece when the prefix split the token, else on the whole
    // token, with a trailing blank added for \s. For example, "l'homme's" gives [l'] and homme's,
    // then homme's becomes homme and ['s], so the answer is [l'] | homme | ['s].
    std::string with_suffix = absl::StrCat(pieces.empty() ? text : pieces.back().text(), " ");
    if (RE2::Replace(&with_suffix, clitic_suffix_, "\\1 \\2")) {
      // The piece that is split again is replaced by its own pieces.
      if (!pieces.empty()) pieces.pop_back();
      const size_t first_new = pieces.size();
      TextToTokens(with_suffix, &pieces);
      // Only the last new piece, the "'s" part, is fixed, and only when the suffix split produced
      // pieces.
      if (pieces.size() > first_new) pieces.back().set_is_fixed(true);
    }
    if (pieces.empty()) return "-";
    return absl::StrJoin(pieces, " | ", [](std::string* out, const Token& token) {
      absl::StrAppend(out, token.is_fixed() ? "[" : "", token.text(), token.is_fixed() ? "]" : "");
    });
  }
  std::string PunctSequence(const std::string& text) const {
    std::string replaced = text;
    // Replace rewrites only the leftmost run, as ReplaceFirst does in the component. A token that
    // is all punctuation gives one piece, which one_is_none turns into no answer (the "!!!" case).
    if (!RE2::Replace(&replaced, sequence_, " \\1 ")) return "-";
    return Pieces(replaced, false, true);
  }

 private:
  // Turns rewritten text into Run's rendering. fixed_first marks the first piece fixed;
  // one_is_none treats a single piece as no answer, as the punctseq component does when it clears
  // a one-piece result.
  static std::string Pieces(const std::string& text, bool fixed_first, bool one_is_none) {
    std::vector<Token> pieces;
    TextToTokens(text, &pieces);
    if (pieces.empty() || (one_is_none && pieces.size() == 1)) return "-";
    if (fixed_first) pieces.front().set_is_fixed(true);
    return absl::StrJoin(pieces, " | ", [](std::string* out, const Token& token) {
      absl::StrAppend(out, token.is_fixed() ? "[" : "", token.text(), token.is_fixed() ? "]" : "");
    });
  }


 public:
  // These are public so the test can hand each set's expression to SymbolRuns. They are built by
  // BuildRegexp from the class's kBrackets, kSeparators and kMiscSymbols.
  const RE2 brackets_{UniversalPreprocSymbolSeparator::BuildRegexp(
      UniversalPreprocSymbolSeparator::kBrackets)};
  const RE2 separators_{UniversalPreprocSymbolSeparator::BuildRegexp(
      UniversalPreprocSymbolSeparator::kSeparators)};
  const RE2 misc_{UniversalPreprocSymbolSeparator::BuildRegexp(
      UniversalPreprocSymbolSeparator::kMiscSymbols)};

 private:
  // These are the same patterns the components compile in Initialize. Where a component has a
  // public symbol array, the pattern is built from that array, so a change to the array reaches
  // both sides.
  const RE2 year_{" ('\\d{2})([^\\w'])"};
  const RE2 opening_{absl::StrCat(
      "( [", RE2::QuoteMeta(UniversalPreprocLeftOpenings::kOpeningSymbols), "])(.)")};
  const RE2 closing_{absl::StrCat(
      "(.)([", RE2::QuoteMeta(UniversalPreprocRightClosings::kClosingSymbols), "] )")};
  const RE2 word_punct_{absl::StrCat("([^", RE2::QuoteMeta(UniversalPreprocFinalPunct::kPuncts),
                                     "])([", RE2::QuoteMeta(UniversalPreprocFinalPunct::kPuncts),
                                     "]{1,2}$)")};
  const RE2 abbreviation_punct_{absl::StrCat(
      "([^", RE2::QuoteMeta(UniversalPreprocFinalPunct::kPuncts), "]\\.)([\\!\\?\\,])$")};
  // These are the clitic rules that contractions_light is compared against: "d'" or "l'" after a
  // blank in front of the rest, and "'s" before a blank at the end. Neither rule crosses a hyphen
  // or a blank.
  const RE2 clitic_prefix_{"\\s([dDlL]')([^- ]+)"};
  const RE2 clitic_suffix_{"([^- ]+)('[sS]\\s)"};
  // kPuncts is already escaped for a bracket expression, so it goes in without QuoteMeta, unlike
  // the other arrays.
  const RE2 sequence_{absl::StrCat("([", UniversalPreprocPunctSequence::kPuncts, "]{3,})")};
};

// Short random strings of the characters the rules look at (ASCII and not, NUL, blanks, line
// breaks and broken UTF-8 among them): each component answers as its expressions alone do.
TEST_F(RulesTest, HandCheckedRulesAnswerAsTheirExpressions) {
  // Lone lead bytes and continuation bytes can land next to each other or apart, so both whole and
  // broken UTF-8 turn up in the strings.
  static const std::vector<std::string> kAlphabet = {
      "(", ")", "[", "]", "{", "}", "<", ">", "\"", "'", "`", "\u00A1", "\u00BF", "!", "?",
      ":", ";", "|", "\\", ",", ".", "/", "@", "#", "-", "_", "\u20AC", "\u2022", "\u266E",
      "\u30FB", "\u00B7", "a", "Z", "s", "0", "9", "\u6771", "\u00E9", std::string(1, '\0'),
      "\n", " ", "\xC3", "\xA1", "\xC2", "\xE2\x82", "d", "L", "S", "'s", "l'", "\t", "\v"};
  const ExpressionsAlone expressions;
  // A fixed seed gives the same 30000 strings on every run, so a failure can be reproduced.
  std::mt19937 random(161);
  for (int i = 0; i < 30000; ++i) {
    std::string text;
    // Each string has between 1 and 7 alphabet entries and is never empty, which Right and
    // FinalPunct need for text.back().
    const int length = 1 + random() % 7;
    for (int k = 0; k < length; ++k) text += kAlphabet[random() % kAlphabet.size()];
    // The string is escaped so that NUL and broken bytes print readably in a failure message.
    const std::string shown = absl::CHexEscape(text);
    EXPECT_EQ(Run("symbolbrack", text), expressions.SymbolRuns(expressions.brackets_, text))
        << shown;
    EXPECT_EQ(Run("symbolsep", text), expressions.SymbolRuns(expressions.separators_, text))
        << shown;
    EXPECT_EQ(Run("symbolmisc", text), expressions.SymbolRuns(expressions.misc_, text)) << shown;
    EXPECT_EQ(Run("left", text), expressions.Left(text)) << shown;
    EXPECT_EQ(Run("right", text), expressions.Right(text)) << shown;
    EXPECT_EQ(Run("finalpunct", text), expressions.FinalPunct(text)) << shown;
    EXPECT_EQ(Run("contractions_light", text), expressions.Clitics(text)) << shown;
    // The punctseq component leaves any token containing "://" alone, so its expression is
    // compared only on the other strings.
    if (text.find("://") == std::string::npos) {
      EXPECT_EQ(Run("punctseq", text), expressions.PunctSequence(text)) << shown;
    }
    // The loop stops at the first failing string rather than reporting thousands of mismatches.
    if (HasFailure()) break;
  }
}

// Each spec gets a fresh factory and must fail with INVALID_ARGUMENT. "s2" has no set option and
// is rejected with an empty set name, and 99999999999 does not fit LongText's int32_t max_len.
TEST(RuleOptionsTest, InitializeRejectsBadOptions) {
  struct Case {
    const char* spec;
    const char* message;
  };
  const Case cases[] = {
      {"UniversalPreprocSymbolSeparator/s1:set=nothing", "unknown character set: nothing"},
      {"UniversalPreprocSymbolSeparator/s2", "unknown character set: "},
      {"UniversalPreprocSymbolSeparator/s3:sets=misc", "unknown argument: sets"},
      {"UniversalPreprocSymbolSeparator/s4:=misc", "Found empty key"},
      {"UniversalPreprocLongText/l1:max_len=ten", "Could not parse integer value 'ten'"},
      {"UniversalPreprocLongText/l2:max_len=99999999999", "Could not parse integer value '"},
      {"UniversalPreprocLongText/l3:min_len=1", "Unknown option: 'min_len'"},
      {"UniversalPreprocContractions/c1:skip_contraction_list=maybe", "Could not parse bool 'maybe'"},
      {"UniversalPreprocContractions/c2:skip=true", "unknown argument: 'skip'"},
  };
  for (const Case& c : cases) {
    UniversalPreprocComponentFactory factory;
    const auto created = factory.CreateComponentWithStatus<ComponentWorkerSpec>(c.spec, nullptr);
    EXPECT_EQ(created.status().code(), absl::StatusCode::kInvalidArgument) << c.spec;
    EXPECT_THAT(created.status().message(), HasSubstr(c.message)) << c.spec;
  }
}

}  // namespace
}  // namespace universal_preprocessor
}  // namespace nlp
