#include "nlp/preproc/upp2/universal_preprocessor2.h"

#include <list>
#include <string>
#include <vector>

#include <random>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/multi_script_text.h"
#include "testing/scoped_log_collector.h"

namespace nlp {
namespace universal_preprocessor {
namespace {

using i18n::languages::ENGLISH;
using i18n::languages::UNKNOWN_LANGUAGE;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Answers every token of more than one character with option mode=single one unfixed copy of
// it, with mode=short its first character and its last (a splice shorter than the token).
class TestAnswer : public UniversalPreprocComponent {
 public:
  // Any options other than exactly "mode=single" select the short mode.
  absl::Status Initialize(absl::string_view options) override {
    single_ = options == "mode=single";
    return absl::OkStatus();
  }
  // Ignores the language and the list. In short mode the two pieces are the first and last bytes,
  // both fixed; for "a-b" they are "a" and "b", two bytes for a three-byte token.
  void Tokenize(i18n::languages::Language /*language*/, const std::list<Token>& /*tokens*/,
                const std::list<Token>::const_iterator& current,
                std::vector<Token>* new_tokens) const override {
    const std::string& text = current->text();
    if (single_) {
      new_tokens->emplace_back(text);
    } else {
      new_tokens->emplace_back(text.substr(0, 1), true);
      new_tokens->emplace_back(text.substr(text.size() - 1), true);
    }
  }

 private:
  bool single_ = false;
};
// Registers TestAnswer by name, so the option strings in SetUpTestSuite can create it.
REGISTER_NLP_COMPONENT(UniversalPreprocComponent, TestAnswer);

class UniversalPreprocessor2Test : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    upp_ = new UniversalPreprocessor2(UniversalPreprocessor2::UPP2Options(),
                                      {"TestAnswer/single_unfixed:mode=single",
                                       "TestAnswer/short_splice:mode=short"});
  }
  static void TearDownTestSuite() { delete upp_; }

  // "text@begin-end" per token, a fixed one marked with "!".
  static std::string Describe(const std::vector<Token>& tokens) {
    std::vector<std::string> parts;
    for (const Token& t : tokens) {
      parts.push_back(absl::StrCat(t.text(), "@", t.GetBegin(), "-", t.GetEnd(),
                                   t.is_fixed() ? "!" : ""));
    }
    return absl::StrJoin(parts, " ");
  }
  static std::string Describe(const std::list<Token>& tokens) {
    // Copies the list into a vector to reuse the vector form.
    return Describe(std::vector<Token>(tokens.begin(), tokens.end()));
  }

  static std::string Tokenize(absl::string_view todo, absl::string_view text) {
    std::vector<Token> tokens;
    upp_->Tokenize(ENGLISH, todo, text, &tokens);
    return Describe(tokens);
  }

  static UniversalPreprocessor2* upp_;
};

UniversalPreprocessor2* UniversalPreprocessor2Test::upp_ = nullptr;

// second maps each output byte offset to an input offset, plus one entry for the end. Three 3-byte
// characters become three ASCII bytes, giving 0, 3, 6 and 9. Where two input characters merge into
// one 3-byte output character, the byte inside it maps to -1.
TEST_F(UniversalPreprocessor2Test, NormalizeCharactersKeepsAnOffsetTable) {
  auto full_width = upp_->NormalizeCharacters(ENGLISH, "\uFF21\uFF11\uFF01");
  EXPECT_EQ(full_width.first, "A1!");
  EXPECT_EQ(full_width.second[0], 0);
  EXPECT_EQ(full_width.second[1], 3);
  EXPECT_EQ(full_width.second[2], 6);
  EXPECT_EQ(full_width.second[3], 9);

  auto wordspaces = upp_->NormalizeCharacters(ENGLISH, "\u1361\u1361");
  EXPECT_EQ(wordspaces.first, ".");
  EXPECT_EQ(wordspaces.second[1], 6);
  // A single such character is left as it is, while a pair of them becomes one period.
  EXPECT_EQ(upp_->NormalizeCharacters(ENGLISH, "\u1361").first, "\u1361");

  auto kana = upp_->NormalizeCharacters(ENGLISH, "\uFF76\uFF9E");
  EXPECT_EQ(kana.first, "\u30AC");
  EXPECT_EQ(kana.second[0], 0);
  EXPECT_EQ(kana.second[1], -1);
  EXPECT_EQ(kana.second[3], 6);
}

TEST_F(UniversalPreprocessor2Test, NormalizeCharactersTable) {
  struct Case {
    const char* in;
    const char* want;
  };
  // Each case's input is printed on failure, so the failing row can be identified.
  for (const Case& c : std::vector<Case>{
           {"\u0663\u06F4\u0967\u0E55\u17E9", "34159"},       // digits of other scripts
           {"\u201Ca\u201D \u2018b\u2019", "\"a\" 'b'"},      // quotes
           {"a\u3001b\u3002", "a,b."},                        // CJK punctuation
           {"x\u200By\uFEFFz\u00A0w", "x y z w"},             // invisible and other spaces
           {"\u0561`", "\u0561,"},                            // grave after Armenian
           {"a`", "a`"},
           {"\uFF3C\uFF5E\uFFE6", "\uFF3C~\u20A9"},           // no entry for U+FF3C
           {"\uFF71\uFF9E", "\u30A2\u309B"},                   // mark that does not combine
           {"\xff" "a", "\uFFFD" "a"},
       }) {
    EXPECT_EQ(upp_->NormalizeCharacters(ENGLISH, c.in).first, c.want) << c.in;
  }
  // A mark that does not combine is normalised on its own round.
  EXPECT_EQ(upp_->NormalizeCharacters(ENGLISH, "\uFF9E").first, "\u309B");
}

TEST_F(UniversalPreprocessor2Test, UnNormalizeCharactersRejectsOffsetsInsideACharacter) {
  const auto kana = upp_->NormalizeCharacters(ENGLISH, "\uFF76\uFF9E");
  testing_util::ScopedLogCollector log;
  const std::list<Token> out =
      upp_->UnNormalizeCharacters("\uFF76\uFF9E", kana.second, 10, {Token("x", false, 1, 3)});
  EXPECT_EQ(Describe(out), "x@-1-6");
  EXPECT_THAT(log.texts(absl::LogSeverity::kError), Contains(HasSubstr("Bad token: begin=-1")));
}

TEST_F(UniversalPreprocessor2Test, OutputTextsAreSpansOfTheInput) {
  // The output holds the original bytes, not the normalised ones, over their original ranges; the
  // invisible 3-byte character at 2-5 only separates "ab" from "cd".
  EXPECT_EQ(Tokenize("", "\uFF21\uFF22\uFF23"), "\uFF21\uFF22\uFF23@0-9!");
  EXPECT_EQ(Tokenize("", "\u1361\u1361"), "\u1361\u1361@0-6!");
  EXPECT_EQ(Tokenize("", "\uFF76\uFF9E"), "\uFF76\uFF9E@0-6!");
  EXPECT_EQ(Tokenize("", "ab\u200Bcd"), "ab@0-2! cd@5-7!");
}

TEST_F(UniversalPreprocessor2Test, ListFormShiftsByTheInputOffsets) {
  std::vector<Token> tokens;
  // Each input token's offsets carry through: "ab cd" at 10-15 gives ab@10-12 and cd@13-15, and
  // the empty token at 15-15 yields nothing.
  upp_->Tokenize(ENGLISH, "", {Token("ab cd", false, 10, 15), Token("", false, 15, 15),
                               Token("\uFF21", false, 20, 23)},
                 &tokens);
  EXPECT_EQ(Describe(tokens), "ab@10-12! cd@13-15! \uFF21@20-23!");
  // The vector already holds tokens here, so an empty result shows that Tokenize clears its
  // output.
  upp_->Tokenize(ENGLISH, "", std::list<Token>{}, &tokens);
  EXPECT_TRUE(tokens.empty());
  upp_->Tokenize(ENGLISH, "", {Token("", false, 0, 0)}, &tokens);
  EXPECT_TRUE(tokens.empty());
}

TEST_F(UniversalPreprocessor2Test, TagSeparation) {
  std::list<Token> tokens = {Token("x<br>y")};
  upp_->GetTagSeparatedTokens(&tokens);
  EXPECT_EQ(Describe(tokens), "x@0-1 <br>@1-5! y@5-6");

  tokens = {Token("x <b> y")};
  upp_->GetTagSeparatedTokens(&tokens);
  // "<b>" is not a tag name, so the token stays whole until the blank split makes "<b>" an unfixed
  // token of its own.
  EXPECT_EQ(Describe(tokens), "x <b> y@0-7");
  upp_->GetWhitespaceSeparatedTokens(&tokens);
  EXPECT_EQ(Describe(tokens), "x@0-1 <b>@2-5 y@6-7");

  // The second token starts at offset 0. Its trailing blank is dropped, and both of its tags are
  // found over two rounds of the loop.
  tokens = {Token("a<b"), Token("<a href=x>t</a> ")};
  upp_->GetTagSeparatedTokens(&tokens);
  EXPECT_EQ(Describe(tokens), "a<b@0-3 <a href=x>@0-10! t@10-11 </a>@11-15!");

  EXPECT_TRUE(upp_->IsTag("<br/>"));
  EXPECT_TRUE(upp_->IsTag("<BR>"));
  EXPECT_FALSE(upp_->IsTag("<b>"));
  EXPECT_FALSE(upp_->IsTag("<div>"));
  EXPECT_FALSE(upp_->IsTag(""));
}

TEST_F(UniversalPreprocessor2Test, ScriptSeparation) {
  struct Case {
    const char* text;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{
           {"abc東京", "abc@0-3 東京@3-9"},
           {"東京.", "東京@0-6 .@6-7"},
           {"2020年", "2020年@0-7"},
           {"ภาษา.", "ภาษา.@0-13"},
           {"ab-cd", "ab-cd@0-5"},
           {"Москваabc", "Москваabc@0-15"},  // Cyrillic and Latin share a group
           {"ひらがな漢字", "ひらがな漢字@0-18"},
           {"한국abc", "한국@0-6 abc@6-9"},
       }) {
    std::list<Token> tokens = {Token(c.text)};
    upp_->GetScriptSeparatedTokens(&tokens);
    EXPECT_EQ(Describe(tokens), c.want) << c.text;
  }
}

TEST_F(UniversalPreprocessor2Test, FixedTokenRules) {
  struct Case {
    const char* text;
    bool last;
    bool want;
  };
  // When last is false, a "next" token follows, which matters only for the cardinal rule ("12.").
  for (const Case& c : std::vector<Case>{
           {"12.", false, true},  {"12.", true, false},  {"3.14", true, true},
           {"-5", true, true},    {"1/2", true, true},   {"12:30:05", true, true},
           {"(555)123-4567", true, true},                {"12.5%", true, false},
           {"Mr.", true, true},   {"mr.", true, false},  {"MR.", true, false},
           {"e.g.", true, true},  {"U.S.", true, true},  {"#tag_x", true, true},
           {"@user", true, true}, {"#tag2", true, false},
           {"example.com", true, true},                  {"example.com)", true, false},
           {"example.com.", true, false},                {"abc_1", true, true},
           {"user@example.com", true, true},             {"a@b.com,", true, false},
           {"x.de", true, true},                         {"x.xx", true, false},
           {"東", true, true},    {"東京", true, false}, {"a-b", true, false},
       }) {
    std::list<Token> tokens = {Token(c.text)};
    if (!c.last) tokens.emplace_back("next");
    // Only the first token is examined; the appended "next" is never annotated.
    upp_->GetFixedTokenAnnotation(&tokens, tokens.begin());
    EXPECT_EQ(tokens.front().is_fixed(), c.want) << c.text << (c.last ? " (last)" : "");
  }
  EXPECT_TRUE(upp_->IsGenericAbbreviation("e.g."));
  EXPECT_FALSE(upp_->IsGenericAbbreviation("eg"));
  EXPECT_TRUE(upp_->EndsWithTrailingSymbol("a)"));
  EXPECT_FALSE(upp_->EndsWithTrailingSymbol("a"));
  EXPECT_FALSE(upp_->EndsWithTrailingSymbol(""));
}

TEST_F(UniversalPreprocessor2Test, DetectTextLanguage) {
  // Per these cases, kana gives Japanese and the bopomofo letters give Chinese. When both occur,
  // the earlier one decides, and Han or Hangul alone gives UNKNOWN_LANGUAGE.
  EXPECT_EQ(upp_->DetectTextLanguage("東京ですか"), i18n::languages::JAPANESE);
  EXPECT_EQ(upp_->DetectTextLanguage("ㄅㄆ東京"), i18n::languages::CHINESE);
  EXPECT_EQ(upp_->DetectTextLanguage("ㄅか"), i18n::languages::CHINESE);  // first one wins
  EXPECT_EQ(upp_->DetectTextLanguage("東京"), UNKNOWN_LANGUAGE);
  EXPECT_EQ(upp_->DetectTextLanguage("한국어"), UNKNOWN_LANGUAGE);
  EXPECT_EQ(upp_->DetectTextLanguage(""), UNKNOWN_LANGUAGE);
}

TEST_F(UniversalPreprocessor2Test, GetOperations) {
  const auto with_colon = upp_->GetOperations("num:left:");
  const auto without = upp_->GetOperations("num:left");
  // A trailing colon adds no empty operation.
  ASSERT_EQ(with_colon.size(), 2u);
  EXPECT_EQ(with_colon, without);
  EXPECT_EQ(with_colon[0]->GetShortName(), "num");
  EXPECT_TRUE(upp_->GetOperations("").empty());
  // The class-qualified name returns the same component object as the short name.
  EXPECT_EQ(upp_->GetOperations("UniversalPreprocNumbers/num")[0], with_colon[0]);

  testing_util::ScopedLogCollector log;
  // An error naming 'segment' is logged and that name is skipped, leaving only the num operation.
  const auto skipped = upp_->GetOperations("segment:num");
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_THAT(log.texts(absl::LogSeverity::kError), Contains(HasSubstr("'segment'")));
}

TEST_F(UniversalPreprocessor2Test, OperationsAreThoseOfTheInstance) {
  UniversalPreprocessor2 other;
  // Each instance owns its components, and a default-constructed one does not have the TestAnswer
  // ones.
  EXPECT_NE(other.GetOperations("num")[0], upp_->GetOperations("num")[0]);
  EXPECT_TRUE(other.GetOperations("single_unfixed").empty());
}

TEST_F(UniversalPreprocessor2Test, SingleUnfixedAnswerIsAnError) {
  testing_util::ScopedLogCollector log;
  // The token comes out unchanged and unfixed, and the error names the component and the token.
  EXPECT_EQ(Tokenize("single_unfixed:short_splice", "a-b"), "a-b@0-3");
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              Contains(HasSubstr("single_unfixed tokenized a-b into a single token with "
                                 "is_fixed == false. ")));
}

TEST_F(UniversalPreprocessor2Test, ShortSpliceIsLoggedAndKept) {
  testing_util::ScopedLogCollector log;
  std::list<Token> tokens = {Token("a-b", false, 4, 7), Token("z")};
  // Blanks around " a " are gone in the output, and the pieces, shorter than the three-byte token,
  // are kept with an error. With skip_new false, the returned position is the first new piece.
  auto next = upp_->SplitToken({Token(" a "), Token("b", true)}, &tokens, tokens.begin(), false);
  EXPECT_EQ(Describe(tokens), "a@4-5 b@5-6! z@0-1");
  EXPECT_EQ(next->text(), "a");
  EXPECT_THAT(log.texts(absl::LogSeverity::kError), Contains(HasSubstr("invalid token splice")));
  tokens = {Token("abc"), Token("z")};
  // With skip_new true, the returned position is the token after the pieces.
  next = upp_->SplitToken({Token("ab"), Token("c")}, &tokens, tokens.begin(), true);
  EXPECT_EQ(next->text(), "z");
}

TEST_F(UniversalPreprocessor2Test, ComponentsSplitAndTheirPiecesGoAround) {
  // "Mr." stays fixed as one token, while the comma is cut from "Smith" at 9-10.
  EXPECT_EQ(Tokenize("num:symbolcons", "Mr. Smith, 3.14 x"),
            "Mr.@0-3! Smith@4-9! ,@9-10! 3.14@11-15! x@16-17!");
}

TEST_F(UniversalPreprocessor2Test, DefaultTodoRunsAndOutputsSpans) {
  // Every token of the default chain must lie inside the input and equal the input bytes at its
  // range, even for normalised, multi-script and empty text.
  for (const char* text : {"Hello, world! It's 3.14 (approx.) at 12:30.", "東京大学へ行きます。",
                           "\uFF21\uFF22\uFF23\u3001\uFF11\uFF12", "ภาษาไทย ดี", "“Quoted” text…",
                           "x<br>y <a href=\"u\">link</a>", ""}) {
    std::vector<Token> tokens;
    upp_->Tokenize(UNKNOWN_LANGUAGE, text, &tokens);
    const std::string input(text);
    for (const Token& t : tokens) {
      ASSERT_GE(t.GetBegin(), 0) << text;
      ASSERT_LE(t.GetEnd(), static_cast<int>(input.size())) << text;
      EXPECT_EQ(t.text(), input.substr(t.GetBegin(), t.GetEnd() - t.GetBegin())) << text;
    }
  }
  EXPECT_EQ(UniversalPreprocessor2::GetDefaultTodo(),
            "long:left:finalpunct:emoticons:right:punctseq:symboldquot:symbolbrack:units:num:"
            "symbolsep:symbolmisc:symbolcons:contractions:dates:segment:");
}

TEST_F(UniversalPreprocessor2Test, SegmentComponentInTheChain) {
  // The segmenter in the chain cuts the Han run into two fixed words on 6-byte boundaries.
  EXPECT_EQ(Tokenize("lumo_segment", "東京大学"), "東京@0-6! 大学@6-12!");
}

// Generated multi-script lines with the things the tokeniser's rules look for put in at random
// character boundaries: web and mail addresses, contractions and clitics, numbers, times, dates,
// markup, emoticons, hashtags, runs of punctuation and symbols, full-width, half-width and other
// forms the normalisation maps, invisible characters and bytes that are not UTF-8.
std::vector<std::string> TokeniserLines(uint32_t seed, size_t total_bytes) {
  static const std::vector<std::string> kPieces = {
      "http://www.example.com/a?b=1", "john.doe@example.org", "x.de", "didn't", "Can't",
      "cannot", "L'homme", "John's", "d'Arc", "'99 ", "3:30pm", "12:45", "4 P.M.", "2020年5月3日",
      "5月", "12-15日", "1999年の夏", "$3.50", "+1.5", "-.5", "1,000,000", "3/4", "(555)123-4567",
      "12.", "<a href=\"x\">", "</a>", "<br/>", "<BR>", "<b>", ":-)", "(^_^)", ";-P", "#hashtag",
      "@user_1", "!!!", "?!?", "...", "----", "\"quoted\"", "[x]", "{y}", "a/b", "A&B", "100%",
      "5°C", "€20", "•", "…", "※", "·", "l·l", "1,5", "Hello,", "world!", "Mr.", "U.S.A.",
      "Ph.D.", "e.g.", "Zanzo!", "Co.", "\uFF76\uFF9E\uFF77", "\uFF21\uFF22\uFF23\uFF11\uFF12",
      "\u0663\u0664\u0665", "\u1361\u1361", "\u1361", "\u0561`", "\u200B", "\uFEFF",
      "\u00AD", "\u201Cq\u201D", "\u3008\u3009", "\xC3", "\xFF", "ภาษา.", "東京.", "々",
      std::string(55, '('), std::string(50, ')'), "a.b.c.", "ab\u0301c", "\u0D28\u0D4D\u200D",
      "１２：３０", "x\u3001y", "\U0001F600", "\u0E50\u0E51"};
  // A fixed seed gives the same lines on every run, which the stored digests depend on.
  std::mt19937 random(seed);
  std::vector<std::string> lines = testing_util::MultiScriptLines(seed, total_bytes);
  for (std::string& line : lines) {
    // Zero to four pieces per line.
    const uint32_t insertions = random() % 5;
    for (uint32_t i = 0; i < insertions; ++i) {
      size_t at = random() % (line.size() + 1);
      while (at < line.size() && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80) ++at;
      line.insert(at, kPieces[random() % kPieces.size()]);
    }
  }
  return lines;
}

// Tokens of about 300 KB of generated text per todo, against digests recorded from the tokeniser
// before it was tuned for speed (a differential test: any change of any token's text, range or
// fixed flag changes the digest).
TEST(UniversalPreprocessor2DifferentialTest, SameTokensAsRecordedOverGeneratedMultiScriptText) {
  struct Case {
    i18n::languages::Language language;
    const char* todo;
    uint64_t want;
  };
  const std::vector<Case> cases = {
      {ENGLISH,
       "left:finalpunct:emoticons:right:punctseq:symboldquot:symbolbrack:units:num:symbolsep:"
       "symbolmisc:symbolcons:contractions_light:dates:lumo_segment:",
       0x5e383634173eb044},
      {UNKNOWN_LANGUAGE, nullptr, 0x54d35741820a0f88},
      {i18n::languages::CHINESE,
       "long:ampersand:tags:placeholder:upp1_hyphen_splitter:identity:contractions:dates:num",
       0x96eaf28014d13873},
  };
  const std::vector<std::string> lines = TokeniserLines(161, 300000);
  const UniversalPreprocessor2* upp = UniversalPreprocessor2::GetSingleton();
  std::string all_digests;
  bool all_equal = true;
  for (const Case& c : cases) {
    const std::string todo = c.todo == nullptr ? UniversalPreprocessor2::GetDefaultTodo() : c.todo;
    // Each byte is folded in by xor, then a multiply, so both the bytes and their order change the
    // result.
    uint64_t digest = 0xCBF29CE484222325ull;
    auto add = [&digest](absl::string_view bytes) {
      for (char b : bytes) {
        digest ^= static_cast<unsigned char>(b);
        digest *= 0x100000001B3ull;
      }
    };
    size_t token_count = 0;
    std::vector<Token> tokens;
    for (const std::string& line : lines) {
      upp->Tokenize(c.language, todo, line, &tokens);
      token_count += tokens.size();
      for (const Token& token : tokens) {
        // Tabs separate the text and offsets, and "!" marks a fixed token, so a change in any
        // field changes the stream.
        add(absl::StrCat(token.text(), "\t", token.GetBegin(), "\t", token.GetEnd(),
                         token.is_fixed() ? "!\n" : "\n"));
      }
      // A newline after each line keeps tokens from different lines from running together in the
      // stream.
      add("\n");
    }
    all_equal &= digest == c.want;
    absl::StrAppend(&all_digests, todo, ": 0x", absl::Hex(digest), " (", token_count, " tokens)",
                    digest == c.want ? "" : " differs", "\n");
  }
  EXPECT_TRUE(all_equal) << all_digests;
}

TEST(UniversalPreprocessor2StaticTest, GetTextAndGetTokenizedText) {
  EXPECT_EQ(UniversalPreprocessor2::GetText({}), "");
  // GetText joins token texts with one blank, and GetTokenizedText collapses the double blank.
  EXPECT_EQ(UniversalPreprocessor2::GetText({Token("a"), Token("bc")}), "a bc");
  EXPECT_EQ(UniversalPreprocessor2::GetTokenizedText("ab  cd"), "ab cd");
}

TEST(UniversalPreprocessor2NormalizeTest, MalayalamChilluWithOffsetMap) {
  std::string text = "\u0D28\u0D4D\u200D\u0D15";
  OffsetMap map;
  // Three code points (9 bytes) become one (3 bytes), so output offset 3 maps back to 9 and 6 maps
  // back to 12.
  UniversalPreprocessor2::Normalize(i18n::languages::MALAYALAM, &text, &map, false);
  EXPECT_EQ(text, "\u0D7B\u0D15");
  EXPECT_EQ(map.MapBack(3), 9);
  EXPECT_EQ(map.MapBack(6), 12);

  std::string forced = "\u0D28\u0D4D\u200D";
  // The last argument applies the same change for a language other than Malayalam; left false, the
  // text is kept.
  UniversalPreprocessor2::Normalize(ENGLISH, &forced, nullptr, true);
  EXPECT_EQ(forced, "\u0D7B");
  std::string kept = "\u0D28\u0D4D\u200D";
  UniversalPreprocessor2::Normalize(ENGLISH, &kept, nullptr, false);
  EXPECT_EQ(kept, "\u0D28\u0D4D\u200D");
}

TEST(UniversalPreprocessor2NormalizeTest, InvalidBytesBecomeBlanksAndTextIsComposed) {
  std::string text = "a\xff" "e\u0301";
  // The invalid byte becomes a blank, and the letter with its combining mark is composed into one
  // code point.
  UniversalPreprocessor2::Normalize(&text);
  EXPECT_EQ(text, "a \u00E9");
}

TEST(UniversalPreprocessor2NormalizeDeathTest, BurmeseAndHawaiianStop) {
  std::string text = "abc";
  // For these two languages, Normalize stops the process with a message naming the language.
  EXPECT_DEATH(UniversalPreprocessor2::Normalize(i18n::languages::BURMESE, &text, nullptr, false),
               "Normalize not implemented for BURMESE on mobile");
  EXPECT_DEATH(
      UniversalPreprocessor2::Normalize(i18n::languages::HAWAIIAN, &text, nullptr, false),
      "Normalize not implemented for HAWAIIAN on mobile");
}

}  // namespace
}  // namespace universal_preprocessor
}  // namespace nlp
