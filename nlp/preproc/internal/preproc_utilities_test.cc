/*
 * Tests PreprocUtilities on segments built by hand with the token and label helpers and on
 * segments made by ConvertTextToSegment. ErrorLogs captures ERROR log lines, so a test can show
 * that bad input is logged and read as empty rather than failing. The expectations pin down
 * several behaviours the header states only briefly: separators, trimming, padding in characters,
 * byte offsets after sanitising, and the language tables.
 */
#include "nlp/preproc/internal/preproc_utilities.h"

#include <set>
#include <string>
#include <vector>

#include "absl/log/log_sink.h"
#include "absl/log/log_sink_registry.h"
#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace nlp {
namespace {

using ::i18n::languages::Language;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using U = PreprocUtilities;

// Collects the messages of ERROR log lines written while it lives.
class ErrorLogs : public absl::LogSink {
 public:
  // Registering in the constructor and unregistering in the destructor limits capture to the
  // object's lifetime, which is why the tests declare it just before the calls whose messages they
  // check.
  ErrorLogs() { absl::AddLogSink(this); }
  ~ErrorLogs() override { absl::RemoveLogSink(this); }
  void Send(const absl::LogEntry& entry) override {
    if (entry.log_severity() == absl::LogSeverity::kError) {
      // Only the message text is kept, without the log prefix, so tests can compare whole messages
      // exactly.
      messages.emplace_back(entry.text_message());
    }
  }
  std::vector<std::string> messages;
};

Token* AddToken(Segment* segment, const std::string& raw, const std::string& surface = "") {
  Token* token = segment->add_token();
  token->set_raw(raw);
  // An empty `surface` argument means "same as raw", so no token made here has an empty surface;
  // the meta token below sets its surface directly.
  token->set_surface(surface.empty() ? raw : surface);
  return token;
}

void AddLabels(Token* token, TokenAnnotation::AnnotationTypes type,
               const std::vector<std::string>& texts) {
  TokenAnnotation* annotation = token->add_annotation();
  annotation->set_type(type);
  // One annotation of `type` gets one label per text, in the given order; GetRearrangedSurface
  // depends on that order.
  for (const std::string& text : texts) annotation->add_label()->set_text(text);
}

TEST(PreprocUtilitiesTest, TokenizedTextSkipsEmptyRawTexts) {
  Segment segment;
  AddToken(&segment, "a");
  AddToken(&segment, "", "x");
  AddToken(&segment, "b");
  // The empty raw text adds nothing, not even a separator, so the result is "a b" and not "a  b".
  EXPECT_EQ(U::GetTokenizedText(segment), "a b");

  Segment second;
  AddToken(&second, "b");
  AddToken(&second, "c ");
  // The trailing space of "c " does not reach the result, and the two segments are joined by a
  // tab.
  EXPECT_EQ(U::GetTokenizedText(std::vector<Segment>{segment, second}), "a b\tb c");
}

TEST(PreprocUtilitiesTest, CleanUps) {
  EXPECT_EQ(U::RemoveExtraTokenSeparators("  a   b "), "a b");
  // A one-byte text is returned as it is, so a lone space is neither collapsed nor trimmed.
  EXPECT_EQ(U::RemoveExtraTokenSeparators(" "), " ");
  EXPECT_EQ(U::RemoveExtraTokenSeparators(""), "");
  // Only one space on each side of the tab goes: two spaces on each side leave one.
  EXPECT_EQ(U::RemoveTokenSegmentSeparator("a  \t  b"), "a \t b");
}

TEST(PreprocUtilitiesTest, SurfaceVectorFallsBackOnBadReordering) {
  Segment segment;
  AddToken(&segment, "a");
  Token* b = AddToken(&segment, "b", "x y");
  TokenAnnotation* reordering = b->add_annotation();
  reordering->set_type(TokenAnnotation::REORDERING);
  // Only b gets a REORDERING position; a and c have none.
  reordering->add_label()->set_int_value(0);
  AddToken(&segment, "c");
  // Without reordering, words follow token order and the two-word surface "x y" gives two entries.
  EXPECT_THAT(U::GetSurfaceVector(segment, false), ElementsAre("a", "x", "y", "c"));
  // b takes slot 0 and replaces a there.
  EXPECT_THAT(U::GetSurfaceVector(segment, true), ElementsAre("x", "y", "c"));

  // Position 3 does not exist among three tokens, so the annotation is invalid.
  reordering->mutable_label(0)->set_int_value(3);
  ErrorLogs logs;
  // GetSurfaceText applies REORDERING itself; with the invalid position it logs one error and
  // keeps token order.
  EXPECT_EQ(U::GetSurfaceText(segment), "a x y c");
  EXPECT_THAT(logs.messages,
              ElementsAre(HasSubstr("Invalid REORDERING annotation found, skipping reordering")));
}

TEST(PreprocUtilitiesTest, RearrangedSurface) {
  Segment segment;
  Token* token = AddToken(&segment, "abc", "zzz");
  AddLabels(token, TokenAnnotation::SURFACE_REPLACEMENT, {"x", "y"});
  AddLabels(token, TokenAnnotation::SURFACE_ANNOTATION, {"n"});
  AddLabels(token, TokenAnnotation::SURFACE_INSERTION_LEFT, {"l1", "l2"});
  AddLabels(token, TokenAnnotation::SURFACE_INSERTION_RIGHT, {"r"});
  // The raw "abc" is not used; of the replacements x and y the last, y, is taken; the annotation
  // is attached as "~~n"; the left insertions come out reversed, "l2 l1", and the right one
  // follows.
  EXPECT_EQ(U::GetRearrangedSurface(*token), "l2 l1 y~~n r");

  Token meta;
  meta.set_raw("ignored");
  meta.set_surface("");
  meta.add_annotation()->set_type(TokenAnnotation::META_TOKEN);
  AddLabels(&meta, TokenAnnotation::SURFACE_ANNOTATION, {"n"});
  AddLabels(&meta, TokenAnnotation::SURFACE_INSERTION_LEFT, {"p"});
  // A meta token starts from its surface, which is empty here; the result carries the left
  // insertion but no "~~n".
  EXPECT_EQ(U::GetRearrangedSurface(meta), "p");
}

TEST(PreprocUtilitiesTest, BracketView) {
  Segment segment;
  AddToken(&segment, "ab", "abc");
  AddToken(&segment, "\u00E9t\u00E9", "e");
  const auto view = U::GetBracketView(segment);
  // Padding counts characters, not bytes: "été" is five bytes but three characters, so "ab" and
  // "e" are padded to the three characters of "abc" and "été".
  EXPECT_EQ(view.first, "[ab ] [\u00E9t\u00E9]");
  EXPECT_EQ(view.second, "[abc] [e  ]");
}

TEST(PreprocUtilitiesTest, SanitizingShortensTextAndRanges) {
  const Segment segment =
      U::ConvertTextToSegment("a\u00ADb\r c\u1361\u1361", false, true, U::kTokenSplitChars);
  ASSERT_EQ(segment.token_size(), 2);
  EXPECT_EQ(segment.token(0).raw(), "ab");
  EXPECT_EQ(segment.token(1).raw(), "c\u1362");
  EXPECT_EQ(U::GetRawText(segment), "ab c\u1362");
  // The offsets refer to the sanitised text: "c" starts at byte 3 after "ab " and the three-byte
  // U+1362 ends the range at 7, an exclusive end.
  EXPECT_EQ(U::GetByteOffsets(segment.token(1)), std::make_pair(3, 7));
  EXPECT_TRUE(U::IsUserInputConsistent(segment));
  // The two-argument GetRawText cuts the token's byte range out of whatever text it is given.
  EXPECT_EQ(U::GetRawText(U::GetRawText(segment), segment.token(1)), "c\u1362");

  // Tabs and line feeds survive sanitising and then delimit tokens.
  EXPECT_EQ(U::ConvertTextToSegment("a\tb\nc", false, true, U::kTokenSplitChars).token_size(), 3);
  // Invalid UTF-8 becomes a space.
  EXPECT_EQ(U::Sanitize("a\xFF" "b"), "a b");

  // With tokenized_input the text is only split at the delimiters; no USER_INPUT annotation is
  // recorded.
  const Segment tokenized = U::ConvertTextToSegment("x y", true, false, " ");
  EXPECT_EQ(tokenized.token_size(), 2);
  EXPECT_FALSE(U::HasAnnotation(tokenized, SegmentAnnotation::USER_INPUT));
  // Empty text gives a segment with no field set at all: no tokens and no annotation.
  EXPECT_EQ(U::ConvertTextToSegment("", false, false, " ").ByteSizeLong(), 0u);
}

TEST(PreprocUtilitiesTest, EmptySegmentBetweenTwoDelimiters) {
  const std::vector<Segment> segments =
      U::ConvertTextToSegments("a\t\tb", false, false, " ", "\t");
  // Two adjacent delimiters give an empty segment between them instead of being merged into one.
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_EQ(U::GetRawText(segments[0]), "a");
  EXPECT_EQ(segments[1].annotation_size(), 0);
  EXPECT_EQ(segments[1].token_size(), 0);
  EXPECT_EQ(U::GetRawText(segments[2]), "b");
  // Raw texts of several segments are concatenated without a tab, unlike tokenised texts, and the
  // empty segment adds nothing.
  EXPECT_EQ(U::GetRawText(segments), "ab");
  EXPECT_TRUE(U::IsEmpty(segments[1]));
  // One non-empty member makes the vector non-empty.
  EXPECT_FALSE(U::IsEmpty(segments));
}

TEST(PreprocUtilitiesTest, TrimmedTextsLeaveOutSkippedTokens) {
  Segment segment = U::ConvertTextToSegment("a bb c", false, false, " ");
  segment.mutable_token(1)->add_annotation()->set_type(TokenAnnotation::SKIP);
  // The SKIP token's bytes are cut out of the raw text but the spaces around them stay, hence two
  // spaces; the trimmed surface text rejoins the remaining tokens with single spaces.
  EXPECT_EQ(U::GetTrimmedRawText(segment), "a  c");
  EXPECT_EQ(U::GetTrimmedSurfaceText(segment), "a c");
  // `last` is exclusive, and token ranges include SKIP tokens: 1 to 3 gives "bb c".
  EXPECT_EQ(U::GetRawTextForTokenRange(segment, 1, 3), "bb c");
  EXPECT_EQ(U::GetSurfaceTextForTokenRange(segment, 0, 2), "a bb");
}

TEST(PreprocUtilitiesTest, MalformedAnnotationsAreLoggedAndReadAsEmpty) {
  Segment segment = U::ConvertTextToSegment("ab", false, false, " ");
  // A second label makes the USER_INPUT annotation malformed; the next line does the same to the
  // token's first annotation, its byte range.
  segment.mutable_annotation(0)->add_label();
  segment.mutable_token(0)->mutable_annotation(0)->add_label();
  ErrorLogs logs;
  EXPECT_EQ(U::GetRawText(segment), "");
  EXPECT_EQ(U::GetByteOffsets(segment.token(0)), std::make_pair(0, 0));
  EXPECT_EQ(U::GetRawText("", segment.token(0)), "");  // (0, 0) at the end is not valid here
  // The byte range is reported twice because GetRawText(text, token) reads it again; that call
  // then rejects (0, 0) against the empty text.
  EXPECT_THAT(logs.messages, ElementsAre("Malformed USER_INPUT annotation",
                                         HasSubstr("malformed BEGIN_AND_END_BYTES"),
                                         HasSubstr("malformed BEGIN_AND_END_BYTES"),
                                         "Invalid byte span: (0, 0)"));
}

TEST(PreprocUtilitiesTest, MergeShiftsByteRanges) {
  std::vector<Segment> segments = {U::ConvertTextToSegment("ab", false, false, " "),
                                   U::ConvertTextToSegment("cd", false, false, " ")};
  // Annotations of other types come through the merge, whichever segment they were on.
  SegmentAnnotation* ids = segments[0].add_annotation();
  ids->set_type(SegmentAnnotation::PIECE_IDS);
  ids->add_int_value(7);
  segments[1].add_annotation()->set_type(SegmentAnnotation::HAS_PERIOD_TRICK);
  const absl::StatusOr<Segment> merged = U::MergeSegments(segments);
  ASSERT_TRUE(merged.ok());
  EXPECT_EQ(U::GetRawText(*merged), "abcd");
  // The second segment's token, (0, 2) in "cd", is shifted by the two bytes of "ab".
  EXPECT_EQ(U::GetByteOffsets(merged->token(1)), std::make_pair(2, 4));
  EXPECT_TRUE(U::IsUserInputConsistent(*merged));
  EXPECT_THAT(U::GetSegmentAnnotation(*merged, SegmentAnnotation::PIECE_IDS)->int_value(),
              ElementsAre(7));
  EXPECT_TRUE(U::HasAnnotation(*merged, SegmentAnnotation::HAS_PERIOD_TRICK));
}

TEST(PreprocUtilitiesTest, UserInputConsistency) {
  Segment segment = U::ConvertTextToSegment("ab cd", false, false, " ");
  EXPECT_TRUE(U::IsUserInputConsistent(segment));
  segment.mutable_token(1)->mutable_annotation(0)->mutable_label(0)->set_int_value(1);
  // Changing the second token's range so that it overlaps the first is enough to make the segment
  // inconsistent.
  EXPECT_FALSE(U::IsUserInputConsistent(segment));  // overlaps the first token
  Segment no_input;
  AddToken(&no_input, "a");
  // A segment without USER_INPUT is not consistent, even with a token.
  EXPECT_FALSE(U::IsUserInputConsistent(no_input));
}

TEST(PreprocUtilitiesTest, LanguagesFromString) {
  std::set<Language> languages;
  // Spaces around items are trimmed and the empty item between the two commas is skipped.
  EXPECT_TRUE(U::GetLanguagesFromString(" en ,, fr", &languages).ok());
  EXPECT_EQ(languages, (std::set<Language>{i18n::languages::ENGLISH, i18n::languages::FRENCH}));
  languages.clear();
  const absl::Status status = U::GetLanguagesFromString("en,xx", &languages);
  EXPECT_EQ(status, absl::InvalidArgumentError("Unknown language 'xx'"));
  // Languages added before the failing item stay in the set.
  EXPECT_EQ(languages, std::set<Language>{i18n::languages::ENGLISH});
  // The decoder library's table: ISO 639-2 codes and names in any case resolve, further codes
  // such as "he" and "zh-CN" do not.
  languages.clear();
  EXPECT_TRUE(U::GetLanguagesFromString("IW,heb,ChineseT,zh-tw", &languages).ok());
  // "IW" and "heb" both give HEBREW, which the set holds once.
  EXPECT_EQ(languages,
            (std::set<Language>{i18n::languages::HEBREW, i18n::languages::CHINESE_T}));
  for (const char* text : {"he", "zh-CN", "zh_CN", "nb"}) {
    EXPECT_EQ(U::GetLanguagesFromString(text, &languages),
              absl::InvalidArgumentError(absl::StrCat("Unknown language '", text, "'")));
  }
}

TEST(PreprocUtilitiesTest, LanguageScriptTables) {
  // A script with no language gives an empty set rather than an error.
  EXPECT_TRUE(U::GetLanguagesFromScript(UScript_Ogham).empty());
  EXPECT_EQ(U::GetScriptsFromLanguage(i18n::languages::JAPANESE),
            (std::set<UnicodeScript>{UScript_Hiragana, UScript_Katakana, UScript_Han}));
  EXPECT_EQ(U::GetLanguagesFromScript(UScript_Hebrew),
            (std::set<Language>{i18n::languages::HEBREW, i18n::languages::YIDDISH}));
  int pairs = 0;
  for (int s = 0; s < 50; ++s) pairs += U::GetLanguagesFromScript(static_cast<UnicodeScript>(s)).size();
  // Summing the set sizes over script values 0 to 49 fixes the size of the table, so any change to
  // its entries shows up here.
  EXPECT_EQ(pairs, 177);
}

TEST(ProblematicCharactersTest, Members) {
  const ProblematicCharacters property;
  for (int c : {0x00, 0x0D, 0x1F, 0x7F, 0xAD, 0x2028, 0x2029, 0x202F}) {
    EXPECT_TRUE(property.HoldsFor(c)) << c;
  }
  // Tab and line feed are excluded, unlike carriage return, and a negative value is answered
  // false.
  for (int c : {0x09, 0x0A, 0x20, 0x80, 0xA0, -1}) EXPECT_FALSE(property.HoldsFor(c)) << c;
}

}  // namespace
}  // namespace nlp
