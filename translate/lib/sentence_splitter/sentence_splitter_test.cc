/*
 * Tests SentenceSplitter through its public entry points: each splitting strategy, full range
 * lists that include what lies between sentences, flag-driven behaviour, invalid UTF-8, the
 * message form and concurrent first use. Two helpers turn output into comparable strings: Ranges
 * prefixes each view with its kind, and Sentences returns copies of the sentences only. Tests that
 * set flags hold an absl::FlagSaver, so every flag returns to its default at scope end and later
 * tests are unaffected. A differential test hashes every range of generated multi-script text per
 * language and option and compares the result with stored digests.
 */
#include "translate/lib/sentence_splitter/sentence_splitter.h"

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "absl/strings/str_cat.h"
#include "gtest/gtest.h"
#include "testing/multi_script_text.h"

namespace translate {
namespace sentence_splitter {
namespace {

using i18n::languages::Language;

// Every range as "S:" or "B:" and its text, from the word-strategy options of `code`.
std::vector<std::string> Ranges(absl::string_view text, const std::string& code,
                                bool preserve_newlines = false) {
  // SplitWithTypes returns views into `text`, so each one is copied into a prefixed string; empty
  // text still yields a single "B:" range.
  SentenceSplitterOptions options;
  options.language_code = code;
  options.preserve_newlines = preserve_newlines;
  std::vector<std::string> result;
  for (const auto& [view, type] : SentenceSplitter::SplitWithTypes(options, text)) {
    result.push_back(absl::StrCat(type == SentenceSplitter::kSentence ? "S:" : "B:", view));
  }
  return result;
}

// Copies of the sentences only: separators are dropped, unlike Ranges.
std::vector<std::string> Sentences(absl::string_view text, Language language) {
  std::vector<std::string> out;
  SentenceSplitter::BreakText(text, language, &out);
  return out;
}

using Strings = std::vector<std::string>;

// Runs first in this binary, so the threads race to build the tables.
TEST(SentenceSplitterTest, ConcurrentFirstCallsAgree) {
  // The English split gives three sentences, with "Dr." kept inside the first one, so a thread
  // that read incomplete tables would produce a different list.
  const std::string text = "Dr. Smith arrived. He sat. \u5B57\u3002";
  std::vector<std::vector<std::string>> results(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // Each thread writes only its own slot, so `results` needs no lock; `i` is captured by value
    // so each lambda keeps its own index while the loop advances.
    threads.emplace_back([&, i] { results[i] = Sentences(text, i18n::languages::ENGLISH); });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, results[0]);
  EXPECT_EQ(results[0].size(), 3u);
}

TEST(SentenceSplitterTest, WordStrategy) {
  struct Case {
    std::string text;
    Language language;
    Strings want;
  };
  using namespace i18n::languages;  // NOLINT
  // Worked cases: "Dr." and the initials "J. R." do not end sentences; German "3." before a month
  // is an ordinal; "..." before a lowercase word holds; "?!" ends once; closing quotes and
  // guillemets stay with their sentence; a citation after "Dr." ends it; the unknown language
  // still knows "U.S."; with default flags a semicolon ends; Korean breaks after an ellipsis
  // inside a word; Armenian ends at ":" and Amharic at "::" but not ":"; Thai-language text
  // without Thai script falls back to the word strategy.
  for (const Case& c : std::vector<Case>{
           {"Dr. Smith arrived. He sat.", ENGLISH, {"Dr. Smith arrived.", "He sat."}},
           {"J. R. Doe wrote.", ENGLISH, {"J. R. Doe wrote."}},
           {"Am 3. Mai kam er.", GERMAN, {"Am 3. Mai kam er."}},
           {"He said (see fig. 2.) nothing.", ENGLISH, {"He said (see fig. 2.) nothing."}},
           {"Wait... more", ENGLISH, {"Wait... more"}},
           {"What?! Yes", ENGLISH, {"What?!", "Yes"}},
           {"Shout \"Go.\" Now", ENGLISH, {"Shout \"Go.\"", "Now"}},
           {"Il dit non.\u00BB Puis", FRENCH, {"Il dit non.\u00BB", "Puis"}},
           {"Cited Dr.[12] Next", ENGLISH, {"Cited Dr.[12]", "Next"}},
           {"Dr. Who", ENGLISH, {"Dr. Who"}},
           {"See U.S. Army", UNKNOWN_LANGUAGE, {"See U.S. Army"}},
           {"a; b", ENGLISH, {"a;", "b"}},
           {"\uAC00\u2026\uAC01 \uAC02", KOREAN, {"\uAC00\u2026", "\uAC01 \uAC02"}},
           {"\u0531\u0532: \u0533", ARMENIAN, {"\u0531\u0532:", "\u0533"}},
           {"\u1200:: \u1201: \u1202", AMHARIC, {"\u1200::", "\u1201: \u1202"}},
           {"Hello there. Bye", THAI, {"Hello there.", "Bye"}},
       }) {
    EXPECT_EQ(Sentences(c.text, c.language), c.want) << c.text;
  }
}

TEST(SentenceSplitterTest, RangesKeepSeparatorsBetweenSentences) {
  // The ranges cover the text with no gaps: leading and trailing separators, the ideographic space
  // and the tab all come back as "B:" ranges.
  EXPECT_EQ(Ranges("Dr. Smith arrived. He sat.", "en"),
            (Strings{"S:Dr. Smith arrived.", "B: ", "S:He sat."}));
  EXPECT_EQ(Ranges("  Hi.\u3000\tYo.\n", "en"), (Strings{"B:  ", "S:Hi.", "B:\u3000\t", "S:Yo.",
                                                          "B:\n"}));
  EXPECT_EQ(Ranges("", "en"), (Strings{"B:"}));
  EXPECT_EQ(Ranges("   ", "en"), (Strings{"B:   "}));
  // Under the Japanese strategy, whitespace-only text is one "S:" range, whereas English gives
  // "B:".
  EXPECT_EQ(Ranges("   ", "ja"), (Strings{"S:   "}));
  // The line feed is a word of its own and starts the next sentence.
  EXPECT_EQ(Ranges("Hi.\nYo.", "en", true), (Strings{"S:Hi.", "S:\nYo."}));
  // With no end mark before it, the line feed in "a\nb." stays inside the sentence, while the
  // space after "b." is still a "B:" range.
  EXPECT_EQ(Ranges("a\nb. c", "en", true), (Strings{"S:a\nb.", "B: ", "S:c"}));
}

TEST(SentenceSplitterTest, OrdinalsWhenBreakingAfterThemIsAllowed) {
  // Restores the flag at scope end, so the following tests see its default again.
  absl::FlagSaver saver;
  absl::SetFlag(&FLAGS_avoid_break_after_ordinals, false);
  // With the flag off, the period after a year ends the sentence, yet "3." at the very start and
  // the German ordinal before "Mai" still hold.
  EXPECT_EQ(Sentences("It was 2019. Then", i18n::languages::ENGLISH),
            (Strings{"It was 2019.", "Then"}));
  EXPECT_EQ(Sentences("3. Then", i18n::languages::ENGLISH), (Strings{"3. Then"}));
  EXPECT_EQ(Sentences("Am 3. Mai", i18n::languages::GERMAN), (Strings{"Am 3. Mai"}));
}

TEST(SentenceSplitterTest, LongSentencesNoLongerHeldOpen) {
  // After an open parenthesis, a 1000-byte run lets the period end the sentence, while the
  // two-letter run keeps the bracket open unless the inside-quotes flag is set.
  const std::string open = "(" + std::string(1000, 'x') + " end. Next";
  EXPECT_EQ(Sentences(open, i18n::languages::ENGLISH).size(), 2u);
  const std::string short_open = "(xx end. Next";
  EXPECT_EQ(Sentences(short_open, i18n::languages::ENGLISH).size(), 1u);
  {
    absl::FlagSaver saver;
    absl::SetFlag(&FLAGS_break_sentence_inside_quotes_and_parentheses, true);
    EXPECT_EQ(Sentences(short_open, i18n::languages::ENGLISH).size(), 2u);
  }
}

TEST(SentenceSplitterTest, CharacterStrategy) {
  // 「 a i 。 」 u e o 。 kanji 。
  const std::string text =
      "\u300C\u3042\u3044\u3002\u300D\u3046\u3048\u304A\u3002\u5B57\u3002";
  // The end mark inside the corner brackets does not break before the closing bracket, so the
  // first sentence runs to the next end mark; a full-width period between digits is not an end,
  // Latin periods never split Chinese, and full-width parentheses hold their end mark the same
  // way.
  EXPECT_EQ(Sentences(text, i18n::languages::JAPANESE),
            (Strings{"\u300C\u3042\u3044\u3002\u300D\u3046\u3048\u304A\u3002", "\u5B57\u3002"}));
  EXPECT_EQ(Sentences("3\uFF0E5", i18n::languages::CHINESE), (Strings{"3\uFF0E5"}));
  EXPECT_EQ(Sentences("a. b. c", i18n::languages::CHINESE_T), (Strings{"a. b. c"}));
  EXPECT_EQ(Sentences("\uFF08\u5B57\u3002\uFF09\u5B57\uFF01", i18n::languages::CHINESE),
            (Strings{"\uFF08\u5B57\u3002\uFF09\u5B57\uFF01"}));
  // Chinese separators become "B:" ranges; with preserve_newlines, the line feed opens the next
  // sentence, as in the word strategy.
  EXPECT_EQ(Ranges("\u5B57\u3002 \t\u5B57", "zh"), (Strings{"S:\u5B57\u3002", "B: \t", "S:\u5B57"}));
  EXPECT_EQ(Ranges("\u5B57\u3002\n\u5B57", "ja", true), (Strings{"S:\u5B57\u3002", "S:\n\u5B57"}));
}

// `n` Thai letters.
std::string Thai(int n, const std::string& tail = "") {
  std::string s;
  // U+0E01 is three UTF-8 bytes, so Thai(20) is 60 bytes.
  for (int i = 0; i < n; ++i) s += "\u0E01";
  return s + tail;
}

TEST(SentenceSplitterTest, ThaiWordPairStrategy) {
  // Two Thai chunks separated by spaces become two sentences here, with the spaces and the
  // trailing line feed as "B:" ranges.
  EXPECT_EQ(Ranges(Thai(20) + "  " + Thai(20) + "\n", "th"),
            (Strings{"S:" + Thai(20), "B:  ", "S:" + Thai(20), "B:\n"}));
  // An English sentence inside Thai text is not cut at its period.
  EXPECT_EQ(Sentences(Thai(3) + " Hello there. Bye " + Thai(3), i18n::languages::THAI),
            (Strings{Thai(3) + " Hello there. Bye " + Thai(3)}));
  // With preserve_newlines, the line feed between the chunks stays inside one sentence.
  EXPECT_EQ(Ranges(Thai(20) + "\n" + Thai(20), "th", true),
            (Strings{"S:" + Thai(20) + "\n" + Thai(20)}));
}

TEST(SentenceSplitterTest, InvalidBytesReadAsQuestionMarks) {
  // A lone \xFF and a \xC3 followed by a space are not valid UTF-8; each is read as "?", so
  // "it\xFF" ends like "it?", while the views keep the raw bytes at their original positions.
  const std::string text = "Is it\xFF Yes.\xC3 No";
  std::vector<absl::string_view> views;
  SentenceSplitter::BreakTextWithStringPiece(text, i18n::languages::ENGLISH, &views);
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(views[0], "Is it\xFF");
  EXPECT_EQ(views[0].data(), text.data());
  EXPECT_EQ(views[1], "Yes.\xC3");
  EXPECT_EQ(views[2], "No");
  std::vector<std::pair<int, bool>> with_bytes, with_questions;
  SentenceSplitter::BreakText(text, i18n::languages::ENGLISH, &with_bytes);
  // The lengths and kinds equal those of the text with "?" in place of each bad byte, which shows
  // that the substitution changes no length.
  SentenceSplitter::BreakText("Is it? Yes.? No", i18n::languages::ENGLISH, &with_questions);
  EXPECT_EQ(with_bytes, with_questions);
}

TEST(SentenceSplitterTest, ForcedCutting) {
  absl::FlagSaver saver;
  absl::SetFlag(&FLAGS_force_breaking_long_sentences, true);
  absl::SetFlag(&FLAGS_long_sentence_limit, 3);
  EXPECT_EQ(Ranges("\u00E9bcdefg. hi", "en"),
            (Strings{"S:\u00E9bc", "S:def", "S:g.", "B: ", "S:hi"}));
  // A limit of zero or below disables cutting even with the flag on.
  for (int limit : {0, -5}) {
    absl::SetFlag(&FLAGS_long_sentence_limit, limit);
    EXPECT_EQ(Ranges("abcdefg. hi", "en"), (Strings{"S:abcdefg.", "B: ", "S:hi"})) << limit;
  }
}

TEST(SentenceSplitterTest, MessageForm) {
  translating::util::SentenceSplitterInput input;
  input.set_text("Hi. Yo");
  // A code with a region is accepted (status 0).
  input.set_language_code("en-US");
  translating::util::SentenceSplitterOutput output = SentenceSplitter::BreakTextPassedByProto(input);
  EXPECT_EQ(output.status().code(), 0);
  ASSERT_EQ(output.range_size(), 3);
  // "Hi." is three bytes; the three ranges are that sentence, the space and "Yo".
  EXPECT_EQ(output.range(0).length(), 3);
  EXPECT_EQ(output.range(0).type(), translating::util::SentenceSplitterOutput::SENTENCE_TEXT);
  EXPECT_EQ(output.range(1).type(), translating::util::SentenceSplitterOutput::BETWEEN_SENTENCES);

  input.set_language_code("qqq-bad!");
  output = SentenceSplitter::BreakTextPassedByProto(input);
  // An unresolvable code gives no ranges, and the message quotes the code exactly as given.
  EXPECT_EQ(output.range_size(), 0);
  EXPECT_EQ(output.status().code(), 3);  // INVALID_ARGUMENT
  EXPECT_EQ(output.status().message(), "Unknown language code: qqq-bad!");
}

TEST(SentenceSplitterTest, RangeSerialisation) {
  translating::util::SentenceSplitterOutput output;
  auto* range = output.add_range();
  range->set_length(5);
  range->set_type(translating::util::SentenceSplitterOutput::SENTENCE_TEXT);
  // Pins the wire form of one range, so any change to the message's field numbers or types fails
  // here.
  EXPECT_EQ(output.SerializeAsString(), std::string("\x12\x04\x08\x05\x10\x02", 6));
  EXPECT_EQ(translating::util::SentenceSplitterOutput::RangeType_Name(
                static_cast<translating::util::SentenceSplitterOutput::RangeType>(7)),
            "");
}

TEST(SentenceSplitterTest, Helpers) {
  // Makes sure the tables exist before the helpers below read them.
  SentenceSplitter::InitOnce();
  EXPECT_TRUE(SentenceSplitter::IsAbbreviation(i18n::languages::ENGLISH, "Dr."));
  // Lookups are case-sensitive and per language: "dr." is not found, and Japanese has no "Dr.".
  EXPECT_FALSE(SentenceSplitter::IsAbbreviation(i18n::languages::ENGLISH, "dr."));
  EXPECT_TRUE(SentenceSplitter::IsAbbreviation(i18n::languages::SPANISH, "Avda."));
  EXPECT_TRUE(SentenceSplitter::IsAbbreviation(i18n::languages::GERMAN, "Abschn."));
  EXPECT_TRUE(SentenceSplitter::IsAbbreviation(i18n::languages::UNKNOWN_LANGUAGE, ".NET"));
  EXPECT_FALSE(SentenceSplitter::IsAbbreviation(i18n::languages::JAPANESE, "Dr."));
  EXPECT_TRUE(SentenceSplitter::HasCitation("Dr.[12][3]"));
  // A citation needs a word before its bracketed numbers, so a bare "[12]" has none.
  EXPECT_FALSE(SentenceSplitter::HasCitation("[12]"));
  // U+1780 is a Khmer letter, one of the scripts that select the Thai strategy.
  EXPECT_TRUE(SentenceSplitter::ContainsSEAText("x\u1780"));
  EXPECT_FALSE(SentenceSplitter::ContainsSEAText("xyz"));
  EXPECT_FALSE(SentenceSplitter::LanguageHasOrdinalPeriod(i18n::languages::FRENCH));
  EXPECT_TRUE(SentenceSplitter::LanguageHasOrdinalPeriod(i18n::languages::GERMAN));
  // A Korean word is cut after each ellipsis, which stays on the left piece; a word without one
  // passes through unchanged.
  const std::vector<absl::string_view> words = {"\uAC00\u2026\uAC01\u2026", "ab"};
  EXPECT_EQ(SentenceSplitter::SplitKoreanWordsOnNonSpaceDelimiters(words),
            (std::vector<absl::string_view>{"\uAC00\u2026", "\uAC01\u2026", "ab"}));
}

// Paragraphs of generated multi-script text (1 to 40 lines each), now and then with a byte
// that is not valid UTF-8.
std::vector<std::string> GeneratedParagraphs() {
  std::vector<std::string> paragraphs;
  std::string paragraph;
  // A fixed seed makes the paragraphs, and so the digests, identical on every run.
  uint32_t state = 161;
  for (std::string& line : testing_util::MultiScriptLines(161, 300000)) {
    // A linear congruential step; separate bit slices of the state decide whether a bad byte goes
    // in (about one line in 50), which bad byte it is, and where a paragraph ends (about one line
    // in 20).
    state = state * 1103515245u + 12345u;
    // The byte goes into the middle of the line by byte count, so it may land inside a multi-byte
    // character and break that character as well.
    if ((state >> 16) % 50 == 0) line.insert(line.size() / 2, (state >> 8) % 2 ? "\xFF" : "\xC3");
    paragraph += line;
    if ((state >> 20) % 20 == 0) {
      paragraphs.push_back(paragraph);
      paragraph.clear();
    }
  }
  // The remaining lines form the last paragraph, which may be empty.
  paragraphs.push_back(paragraph);
  return paragraphs;
}

// The ranges of about 300 KB of generated text per language and option, against digests of
// the range lengths and kinds recorded from the splitter before it was tuned for speed (a
// differential test: any change of any range changes the digest).
TEST(SentenceSplitterTest, SameRangesAsRecordedOverGeneratedMultiScriptText) {
  struct Case {
    const char* code;
    bool preserve_newlines;
    bool break_inside_quotes;
    bool force_breaking;
    uint64_t want;
  };
  // Each digest pins one combination of language and options; de and fr share a digest, so these
  // settings split them identically.
  const std::vector<Case> cases = {
      {"en", false, false, false, 0xa02c77574772bc2a},
      {"en", true, false, false, 0x4303725d2a19981f},
      {"en", false, true, true, 0x05875f5bc85737e0},
      {"de", false, false, false, 0x901c628684f7f3f6},
      {"fr", false, false, false, 0x901c628684f7f3f6},
      {"ko", false, false, false, 0x2e8c44775584dd6e},
      {"hy", false, false, false, 0xd8efc1fb05758ea3},
      {"am", false, false, false, 0xe3224d6719306398},
      {"ja", false, false, false, 0x0e28808a4ab01dd9},
      {"zh-TW", true, false, false, 0xb8679b961ad8b02c},
      {"zh", false, true, true, 0x9ce1065a809401ae},
      {"th", false, false, false, 0x507485301b9ba439},
      {"th", true, false, true, 0x7dd119af5233ebfc},
      {"xx-unknown", false, false, false, 0xf7fd1903d5ef9048},
  };
  const std::vector<std::string> paragraphs = GeneratedParagraphs();
  std::string all_digests;
  bool all_equal = true;
  for (const Case& c : cases) {
    // A fresh saver per case restores the flags before the next case sets its own.
    absl::FlagSaver saver;
    absl::SetFlag(&FLAGS_break_sentence_inside_quotes_and_parentheses, c.break_inside_quotes);
    absl::SetFlag(&FLAGS_force_breaking_long_sentences, c.force_breaking);
    absl::SetFlag(&FLAGS_long_sentence_limit, c.force_breaking ? 40 : 1000);
    SentenceSplitterOptions options;
    options.language_code = c.code;
    options.preserve_newlines = c.preserve_newlines;
    // Each range adds its length and then its kind, four little-endian bytes each; every byte is
    // XORed into the digest, which is then multiplied, and a closing byte after each paragraph
    // keeps ranges from moving between paragraphs unnoticed.
    uint64_t digest = 0xCBF29CE484222325ull;
    for (const std::string& paragraph : paragraphs) {
      SentenceSplitter::Ranges ranges;
      SentenceSplitter::BreakTextWithType(options, paragraph, &ranges);
      for (const auto& [length, type] : ranges) {
        for (const uint32_t value : {static_cast<uint32_t>(length), static_cast<uint32_t>(type)}) {
          for (int byte = 0; byte < 4; ++byte) {
            digest ^= (value >> (8 * byte)) & 0xFF;
            digest *= 0x100000001B3ull;
          }
        }
      }
      digest ^= 0xFF;
      digest *= 0x100000001B3ull;
    }
    // Every case runs before the single check, so one failure lists all the digests and marks
    // those that differ.
    all_equal &= digest == c.want;
    absl::StrAppend(&all_digests, c.code, c.preserve_newlines ? " preserve" : "",
                    c.break_inside_quotes ? " inside" : "", c.force_breaking ? " force" : "",
                    ": 0x", absl::Hex(digest), digest == c.want ? "" : " (differs)", "\n");
  }
  EXPECT_TRUE(all_equal) << all_digests;
}

TEST(SentenceSplitterDeathTest, NullOutput) {
  // A null output pointer is fatal, and the death message must contain "output".
  EXPECT_DEATH(SentenceSplitter::BreakTextWithStringPiece("a", i18n::languages::ENGLISH, nullptr),
               "output");
}

}  // namespace
}  // namespace sentence_splitter
}  // namespace translate
