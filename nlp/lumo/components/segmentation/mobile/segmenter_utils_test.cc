#include "nlp/lumo/components/segmentation/mobile/segmenter_utils.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "absl/strings/escaping.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace nlp_lumo {
namespace mobile {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

std::vector<std::string> Chars(const std::string& text) {
  std::vector<absl::string_view> views;
  SegmenterUtils::GetUTF8Chars(text, &views);
  return std::vector<std::string>(views.begin(), views.end());
}

TEST(SegmenterUtilsTest, GetUTF8CharsCutsByLeadByte) {
  EXPECT_THAT(Chars("\xE4\xB8\xAD" "a"), ElementsAre("\xE4\xB8\xAD", "a"));
  EXPECT_THAT(Chars("\x80"), ElementsAre("\x80"));  // a stray continuation byte
  EXPECT_THAT(Chars("\xF0\x9F\x98\x80!"), ElementsAre("\xF0\x9F\x98\x80", "!"));
  EXPECT_THAT(Chars(""), IsEmpty());
}

TEST(SegmenterUtilsTest, InvalidUtf8EmptiesTheList) {
  std::vector<absl::string_view> chars = {"kept before"};
  SegmenterUtils::GetUTF8Chars("secret\xE4\xB8", &chars);
  EXPECT_THAT(chars, IsEmpty());
  chars = {"kept before"};
  SegmenterUtils::GetUTF8Chars(std::string("a\0b", 3), &chars);
  EXPECT_THAT(chars, IsEmpty());
}

// In a fresh process (the rate limit is process-wide): one line a minute, with the length of
// the text and not the text. The second text (6 bytes) is not logged, so the 8-byte line ends
// the output.
void LogInvalidTextsAndExit() {
  std::vector<absl::string_view> chars;
  SegmenterUtils::GetUTF8Chars("secret\xE4\xB8", &chars);
  SegmenterUtils::GetUTF8Chars("other\xE4", &chars);
  std::exit(0);
}

TEST(SegmenterUtilsDeathTest, InvalidUtf8LogsTheLengthOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(LogInvalidTextsAndExit(), ::testing::ExitedWithCode(0),
              "\\[ERROR\\] lumom : segmenter_utils.cc:[0-9]+: Input text not valid utf8: 8 bytes\n$");
}

TEST(SegmenterUtilsTest, BreakCharacters) {
  struct Case {
    const char* text;
    bool is_break;
    Token::BreakLevel level;
  };
  for (const Case& c : std::vector<Case>{
           {" ", true, Token::SPACE_BREAK},
           {"\u00A0", true, Token::SPACE_BREAK},
           {"\u3000", true, Token::SPACE_BREAK},
           {"\u2009", true, Token::SPACE_BREAK},
           {"\uE5E5", true, Token::SPACE_BREAK},
           {"\t", true, Token::SPACE_BREAK},
           {"\tabc", true, Token::SPACE_BREAK},  // tab and newline: the first byte decides
           {"\n", true, Token::LINE_BREAK},
           {"\u2028", true, Token::LINE_BREAK},
           {"\u2029", true, Token::SENTENCE_BREAK},
           {"\r", false, Token::NO_BREAK},
           {"\u200B", false, Token::NO_BREAK},
           {"a", false, Token::NO_BREAK},
           {"  ", false, Token::NO_BREAK},  // two blanks are not one break character
           {"", false, Token::NO_BREAK},
       }) {
    EXPECT_EQ(SegmenterUtils::IsBreakChar(c.text), c.is_break) << absl::CEscape(c.text);
    EXPECT_EQ(SegmenterUtils::BreakLevel(c.text), c.level) << absl::CEscape(c.text);
  }
  EXPECT_EQ(SegmenterUtils::GetBreakCharSet().size(), 21u);
}

TEST(SegmenterUtilsTest, AddCharEncodesEveryLength) {
  SegmenterUtils::CharSet chars;
  for (int cp : {0x41, 0xE9, 0x4E2D, 0x1F600}) SegmenterUtils::AddChar(cp, &chars);
  EXPECT_EQ(chars, (SegmenterUtils::CharSet{"A", "\u00E9", "\u4E2D", "\U0001F600"}));
}

TEST(SegmenterUtilsTest, SegmentPropertiesHoldSeventeenThaiMarks) {
  const auto& properties = SegmenterUtils::GetSegmentProperties();
  EXPECT_EQ(properties.size(), 17u);
  EXPECT_EQ(properties.at("\u0E31"), THAI_NON_INITIAL);
  EXPECT_EQ(properties.count("\u0E01"), 0u);
}

TEST(SegmenterUtilsTest, SetCharsAsTokensGivesByteSpans) {
  const std::string text = "\xE4\xB8\xAD" "a";
  std::vector<absl::string_view> chars;
  SegmenterUtils::GetUTF8Chars(text, &chars);
  chars.push_back("elsewhere");
  Sentence sentence;
  sentence.add_token()->set_word("old");
  SegmenterUtils::SetCharsAsTokens(text, chars, &sentence);
  EXPECT_EQ(sentence.text(), text);
  ASSERT_EQ(sentence.token_size(), 3);
  EXPECT_EQ(sentence.token(0).start(), 0);
  EXPECT_EQ(sentence.token(0).end(), 2);
  EXPECT_EQ(sentence.token(1).start(), 3);
  EXPECT_EQ(sentence.token(1).end(), 3);
  // A view that does not point into the text.
  EXPECT_EQ(sentence.token(2).word(), "elsewhere");
  EXPECT_EQ(sentence.token(2).start(), 0);
  EXPECT_EQ(sentence.token(2).end(), 0);
}

TEST(SegmenterUtilsTest, IsValidSegment) {
  Sentence sentence;
  sentence.set_text("a\xE4\xB8\xAD" "b");  // a 中 b: bytes 0, 1-3, 4
  struct Case {
    const char* word;
    int start, end;
    bool valid;
  };
  for (const Case& c : std::vector<Case>{
           {"a", 0, 0, true},
           {"b", 4, 4, true},           // end at the last byte
           {"a\xE4", 0, 1, false},      // end on a lead byte: a continuation byte follows
           {"\xB8", 2, 2, false},       // starts on a continuation byte
           {"b", 4, 5, false},          // past the text
           {"", 0, 0, false},           // no word
           {"a", -1, 0, false},
           {"a", 1, 0, false},
       }) {
    Token token;
    token.set_word(c.word);
    token.set_start(c.start);
    token.set_end(c.end);
    EXPECT_EQ(SegmenterUtils::IsValidSegment(sentence, token), c.valid)
        << c.start << "/" << c.end;
  }
}

TEST(SegmenterUtilsTest, SafeEndOfUtf8String) {
  const char text[] = "a\xE4\xB8";
  EXPECT_EQ(utils::GetSafeEndOfUtf8String(text, 3), text + 1);
  const char whole[] = "a\xE4\xB8\xAD" "b";
  EXPECT_EQ(utils::GetSafeEndOfUtf8String(whole, 5), whole + 5);
  const char zero[] = "ab\0cd";
  EXPECT_EQ(utils::GetSafeEndOfUtf8String(zero, 5), zero + 2);
}

TEST(SegmenterUtilsTest, Hash32IsMurmurHash2) {
  // Values of an independent transcription of the algorithm: whole blocks, a 3-byte tail and
  // a character of three bytes.
  EXPECT_EQ(utils::Hash32("", 0, 0), 0u);
  EXPECT_EQ(utils::Hash32("abcd", 4, 0), 0x26873021u);
  EXPECT_EQ(utils::Hash32("hello world", 11, 0xBEEF), 0xBAA20AD2u);
  EXPECT_EQ(utils::Hash32("\u4E2D", 3, 0xBEEF), 0x493BA628u);
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_lumo
