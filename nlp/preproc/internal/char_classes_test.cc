/*
 * Checks CharClasses against the counts and overlaps its header promises. A table pairs each
 * class's int and text tests with the number of code points expected in it. One test sweeps every
 * code point for those counts and checks that the quote, bracket and sentence classes sit inside
 * punctuation. Further tests pin the exactly-one-character rule for text, chosen overlaps and
 * non-members, the Latin range edges, and that a cut-off multi-byte character is rejected without
 * reading past the view.
 */
#include "nlp/preproc/internal/char_classes.h"

#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "gtest/gtest.h"

namespace {

using IntTest = bool (*)(int);
using TextTest = bool (*)(absl::string_view);

// Holds both overloads of one class so each loop can test the int and the text form from a single
// entry.
struct NamedClass {
  const char* name;
  IntTest by_code_point;
  TextTest by_text;
  int size;  // members over all code points; -1 for unbounded
};

// Built once on the heap and never freed, so no destructor runs at exit. Each two-argument entry
// picks the overload that matches its field's pointer type. The sizes fit the header's unions: 23
// open quotes + 36 open brackets = 59, plus the 2 start marks = 61. Likewise 20 + 36 = 56, and 56
// + 39 end marks = 95. Latin is 0x250 + 0x100 + 0x20 = 592 + 256 + 32 = 880.
const std::vector<NamedClass>& AllClasses() {
  static const auto* classes = new std::vector<NamedClass>{
      {"Punctuation", CharClasses::IsPunctuation, CharClasses::IsPunctuation, 242},
      {"Digit", CharClasses::IsDigit, CharClasses::IsDigit, 30},
      {"OpenQuote", CharClasses::IsOpenQuote, CharClasses::IsOpenQuote, 23},
      {"CloseQuote", CharClasses::IsCloseQuote, CharClasses::IsCloseQuote, 20},
      {"EndSentence", CharClasses::IsEndSentencePunctuation,
       CharClasses::IsEndSentencePunctuation, 39},
      {"OpenExpression", CharClasses::IsOpenExpressionPunctuation,
       CharClasses::IsOpenExpressionPunctuation, 36},
      {"CloseExpression", CharClasses::IsCloseExpressionPunctuation,
       CharClasses::IsCloseExpressionPunctuation, 36},
      {"OpenPunctuation", CharClasses::IsOpenPunctuation, CharClasses::IsOpenPunctuation, 59},
      {"ClosePunctuation", CharClasses::IsClosePunctuation, CharClasses::IsClosePunctuation, 56},
      {"Leading", CharClasses::IsLeadingSentencePunctuation,
       CharClasses::IsLeadingSentencePunctuation, 61},
      {"Trailing", CharClasses::IsTrailingSentencePunctuation,
       CharClasses::IsTrailingSentencePunctuation, 95},
      {"StartSentence", CharClasses::IsStartSentencePunctuation,
       CharClasses::IsStartSentencePunctuation, 2},
      {"Latin", CharClasses::IsLatin, CharClasses::IsLatin, 0x250 + 0x100 + 0x20},
  };
  return *classes;
}

// Each of the 13 classes is swept over all 0x110000 code points, so this test makes about 14
// million calls.
TEST(CharClassesTest, ClassSizesAndPunctuationSuperset) {
  for (const NamedClass& c : AllClasses()) {
    int members = 0;
    for (int cp = 0; cp <= 0x10FFFF; ++cp) {
      if (!c.by_code_point(cp)) continue;
      ++members;
      // Copied into a std::string so that != compares the text of the name rather than two
      // pointers.
      const std::string name = c.name;
      if (name != "Digit" && name != "Latin") {
        // Every class except Digit and Latin must lie inside Punctuation, checked one member at a
        // time.
        EXPECT_TRUE(CharClasses::IsPunctuation(cp)) << c.name << " U+" << std::hex << cp;
      }
    }
    EXPECT_EQ(members, c.size) << c.name;
    // Negative input must be outside every class.
    EXPECT_FALSE(c.by_code_point(-1)) << c.name;
  }
}

// "!" is in three classes as one character, but two of them, or none at all, must fail every
// class.
TEST(CharClassesTest, TextFormsNeedExactlyOneCharacter) {
  EXPECT_TRUE(CharClasses::IsEndSentencePunctuation("!"));
  EXPECT_TRUE(CharClasses::IsTrailingSentencePunctuation("!"));
  EXPECT_TRUE(CharClasses::IsPunctuation("!"));
  for (const NamedClass& c : AllClasses()) {
    EXPECT_FALSE(c.by_text("!!")) << c.name;
    EXPECT_FALSE(c.by_text("")) << c.name;
  }
}

// U+00AB counts as both an open and a close quote, so it is also both open and close punctuation.
// The inverted exclamation mark is leading punctuation only through the start-sentence class, not
// as opening punctuation.
TEST(CharClassesTest, OverlappingQuotesAndSentenceMarks) {
  const absl::string_view guillemet = "\u00AB";
  EXPECT_TRUE(CharClasses::IsOpenQuote(guillemet));
  EXPECT_TRUE(CharClasses::IsCloseQuote(guillemet));
  EXPECT_TRUE(CharClasses::IsOpenPunctuation(guillemet));
  EXPECT_TRUE(CharClasses::IsClosePunctuation(guillemet));

  const absl::string_view inverted_exclamation = "\u00A1";
  EXPECT_TRUE(CharClasses::IsStartSentencePunctuation(inverted_exclamation));
  EXPECT_TRUE(CharClasses::IsLeadingSentencePunctuation(inverted_exclamation));
  EXPECT_FALSE(CharClasses::IsOpenPunctuation(inverted_exclamation));

  // An Arabic-Indic digit is a digit, but a Devanagari one is not, since only the listed digit
  // sets count.
  EXPECT_TRUE(CharClasses::IsDigit("\u0661"));
  EXPECT_FALSE(CharClasses::IsDigit("\u0966"));
  // Symbols such as "$" and the minus sign U+2212 count as punctuation.
  EXPECT_TRUE(CharClasses::IsPunctuation("$"));
  EXPECT_TRUE(CharClasses::IsPunctuation("\u2212"));
  // U+2997 and U+2998 form a bracket pair that splits between the open and close classes.
  EXPECT_TRUE(CharClasses::IsOpenExpressionPunctuation(0x2997));
  EXPECT_FALSE(CharClasses::IsOpenExpressionPunctuation(0x2998));
  EXPECT_TRUE(CharClasses::IsCloseExpressionPunctuation(0x2998));
}

TEST(CharClassesTest, Latin) {
  // Tab and "$" are below U+0250, so they count as Latin though they are not letters. U+0250 is
  // the first code point past the low range, and U+2C7F is the last one of the top range.
  EXPECT_TRUE(CharClasses::IsLatin("\t"));
  EXPECT_TRUE(CharClasses::IsLatin("$"));
  EXPECT_FALSE(CharClasses::IsLatin("\u0250"));
  EXPECT_TRUE(CharClasses::IsLatin("\u1E9E"));
  EXPECT_TRUE(CharClasses::IsLatin("\u2C7F"));
}

// A view that held only the lead byte would be accepted if the test read past its end into the
// continuation byte.
TEST(CharClassesTest, MalformedByteIsInNoClassAndNothingPastItIsRead) {
  // The lead byte is followed in memory by a continuation byte that is not part of the text.
  const char bytes[] = {'\xC3', '\xA9', '\0'};
  const absl::string_view lone(bytes, 1);
  for (const NamedClass& c : AllClasses()) {
    EXPECT_FALSE(c.by_text(lone)) << c.name;
    // A lone continuation byte is malformed on its own.
    EXPECT_FALSE(c.by_text("\x80")) << c.name;
  }
  // The same memory taken as both bytes is one well-formed character below U+0250, so the
  // rejection above comes only from the cut.
  EXPECT_TRUE(CharClasses::IsLatin(absl::string_view(bytes, 2)));
}

}  // namespace
