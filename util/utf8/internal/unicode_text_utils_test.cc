/*
 * Tests the UnicodeText utilities and NormalizedText through small helpers that build a text from
 * UTF-8, read its bytes back and turn an iterator into a byte offset, so nearly every check
 * compares plain strings or offsets. Table cases loop over a vector of structs and stream the
 * input into failure messages. The death tests pin the fatal messages for an unknown normalisation
 * type and for a position outside the source.
 */
#include "util/utf8/internal/unicode_text_utils.h"

#include <string>
#include <utility>
#include <vector>

#include "absl/strings/string_view.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/utf8/internal/offset_map.h"
#include "util/utf8/internal/unicode_text.h"
#include "util/utf8/internal/unicodeprops.h"

namespace {

using ::testing::HasSubstr;
using UnicodeTextUtils::NormalizedText;

// Copies the bytes, so the returned text owns them and the literal need not outlive it; CopyUTF8
// takes an int length.
UnicodeText Text(absl::string_view utf8) {
  UnicodeText text;
  text.CopyUTF8(utf8.data(), static_cast<int>(utf8.size()));
  return text;
}

std::string Utf8(const UnicodeText& text) {
  return std::string(text.utf8_data(), static_cast<size_t>(text.utf8_length()));
}

std::string Repeat(absl::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out.append(piece.data(), piece.size());
  return out;
}

// Byte distance of `it` from the start of `text`; it means something only when `it` belongs to
// `text`, which is why each call passes the text the iterator came from.
int Offset(const UnicodeText& text, UnicodeText::const_iterator it) {
  return static_cast<int>(it.utf8_data() - text.utf8_data());
}

TEST(TrimWhitespaceTest, Table) {
  struct Case {
    absl::string_view in, want;
  };
  for (const Case& c : std::vector<Case>{{"  a b  ", "a b"},
                                         {"    ", ""},
                                         {"", ""},
                                         {"\t\xe3\x80\x80x\n", "x"},  // tab, ideographic space
                                         {"ab", "ab"}}) {
    EXPECT_EQ(Utf8(TrimWhitespace(Text(c.in))), c.want) << "in: " << c.in;
  }
}

TEST(RemoveExtraWhitespaceTest, CollapsesRunsAndRecordsEdits) {
  struct Case {
    absl::string_view in, want, map;
  };
  // Worked case: in " a  b \n" the leading space is removed (-1), "a" is kept (=1), the double
  // space becomes one (2->1), "b" is kept (=1) and the trailing space and newline go (-2); in "a
  // b" the single space joins the words into one unchanged run of 3.
  for (const Case& c : std::vector<Case>{
           {"a\tb", "a b", "{Offsetmap icu::Edits: =1 1->1 =1}"},
           {"a b", "a b", "{Offsetmap icu::Edits: =3}"},
           {"  ", "", "{Offsetmap icu::Edits: -2}"},
           {"", "", "{Offsetmap icu::Edits:}"},
           {" a  b \n", "a b", "{Offsetmap icu::Edits: -1 =1 2->1 =1 -2}"}}) {
    OffsetMap map;
    // A stale edit shows that the map is reset first.
    map.mutable_edit_log()->addUnchanged(9);
    EXPECT_EQ(Utf8(UnicodeTextUtils::RemoveExtraWhitespace(Text(c.in), &map)), c.want)
        << "in: " << c.in;
    EXPECT_EQ(map.DebugString(), c.map) << "in: " << c.in;
  }
  // A null map is allowed, and only the text is returned.
  EXPECT_EQ(Utf8(UnicodeTextUtils::RemoveExtraWhitespace(Text(" x "), nullptr)), "x");
}

TEST(CaseMappingTest, GrowingTextIsReturnedWhole) {
  // U+023A lower-cases and folds to U+2C65, U+0250 upper-cases to U+2C6F: one byte longer each.
  for (int count : {40, 300}) {
    // Each input character is 2 bytes and each output character 3, so 40 characters grow from 80
    // to 120 bytes and 300 from 600 to 900; the whole longer result must come back.
    const std::string capital = Repeat("\xc8\xba", count);
    const std::string small = Repeat("\xe2\xb1\xa5", count);
    EXPECT_EQ(Utf8(UnicodeTextUtils::ToLower(Text(capital))), small) << count;
    EXPECT_EQ(Utf8(UnicodeTextUtils::ToFolded(Text(capital))), small) << count;
    EXPECT_EQ(Utf8(UnicodeTextUtils::ToUpper(Text(Repeat("\xc9\x90", count)))),
              Repeat("\xe2\xb1\xaf", count))
        << count;
  }
}

TEST(CaseMappingTest, FreeFunctionsMapLikeTheLibrary) {
  EXPECT_EQ(Utf8(UnicodeToLower(Text("ÀB c"))), "àb c");
  EXPECT_EQ(Utf8(UnicodeToUpper(Text("àb c"))), "ÀB C");
  EXPECT_EQ(Utf8(UnicodeToFolded(Text("Straße"))), "strasse");
  EXPECT_EQ(Utf8(UnicodeToLower(Text(""))), "");
}

TEST(FindSubstringsTest, AppendsRunsAfterWhatTheListHeld) {
  const UnicodeText text = Text("a  b c");
  const UnicodeText other = Text("zz");
  std::vector<std::pair<UnicodeText::const_iterator, UnicodeText::const_iterator>> runs;
  // A run from another text sits first in the list and must stay untouched, since FindSubstrings
  // only appends.
  runs.emplace_back(other.begin(), other.end());
  UnicodeTextUtils::FindSubstrings(text, *UnicodeProps::Whitespace(), &runs);
  // In "a  b c" the white-space runs are bytes [1, 3) and [4, 5), giving two new entries after the
  // one already there.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].first, other.begin());
  EXPECT_EQ(Offset(text, runs[1].first), 1);
  EXPECT_EQ(Offset(text, runs[1].second), 3);
  EXPECT_EQ(Offset(text, runs[2].first), 4);
  EXPECT_EQ(Offset(text, runs[2].second), 5);
  // An empty text has no runs, so the list keeps its size.
  UnicodeTextUtils::FindSubstrings(UnicodeText(), *UnicodeProps::Whitespace(), &runs);
  EXPECT_EQ(runs.size(), 3u);
}

TEST(NormalizedTextTest, NoneMapsEveryPositionToItself) {
  const UnicodeText text = Text("aé\xe2\x80\x8d z");
  const NormalizedText normalized(text, NormalizedText::NONE, true, /*copy_source=*/true);
  EXPECT_EQ(Utf8(normalized.destination()), Utf8(text));
  // The loop checks the end position too and leaves only after it, so every offset from 0 to the
  // length is mapped both ways.
  for (auto it = normalized.source().begin();; ++it) {
    const int offset = Offset(normalized.source(), it);
    EXPECT_EQ(Offset(normalized.destination(), normalized.MapSourceIteratorToDestination(it)),
              offset);
    // A destination iterator at the same byte offset; with NONE both texts hold the same bytes, so
    // the offset lands on a character start.
    const auto in_destination = normalized.destination().MakeIterator(
        normalized.destination().utf8_data() + offset);
    EXPECT_EQ(Offset(normalized.source(),
                     normalized.MapDestinationIteratorToSource(in_destination)),
              offset);
    if (it == normalized.source().end()) break;
  }
}

TEST(NormalizedTextTest, MatchMapsAcrossARemovedJoiner) {
  const UnicodeText text = Text("a\xe2\x80\x8d" "b");
  const NormalizedText normalized(text, NormalizedText::MATCH, true, /*copy_source=*/false);
  EXPECT_EQ(Utf8(normalized.destination()), "ab");
  // The alias points at the caller's bytes.
  EXPECT_EQ(normalized.source().utf8_data(), text.utf8_data());
  // The joiner starts at byte 1 and spans 3 bytes, so "b" is at 4 and the source ends at 5; the
  // destination "ab" has 2 bytes.
  auto joiner = normalized.source().begin();
  ++joiner;
  // Offset 1 does not map to the destination and back to itself, so aligning moves on to "b" at 4,
  // which maps to destination offset 1.
  EXPECT_EQ(Offset(normalized.source(), normalized.AlignSourceIterator(joiner)), 4);
  EXPECT_EQ(Offset(normalized.destination(), normalized.MapSourceIteratorToDestination(joiner)),
            1);
  auto b = normalized.destination().begin();
  ++b;
  // Destination "b" at offset 1 maps back to source 4, and the destination end maps to the source
  // end, 5.
  EXPECT_EQ(Offset(normalized.source(), normalized.MapDestinationIteratorToSource(b)), 4);
  EXPECT_EQ(Offset(normalized.source(),
                   normalized.MapDestinationIteratorToSource(normalized.destination().end())),
            5);
}

TEST(NormalizedTextTest, DebugStringNamesTypeAndKind) {
  const UnicodeText text = Text("<b>x</b>");
  const NormalizedText html(text, NormalizedText::MATCH, /*plain_text=*/false, true);
  EXPECT_THAT(html.DebugString(), HasSubstr(" type=Match HTML map="));
  const NormalizedText plain(text, NormalizedText::VNFC, /*plain_text=*/true, true);
  EXPECT_THAT(plain.DebugString(), HasSubstr("{NormalizedText src="));
  EXPECT_THAT(plain.DebugString(), HasSubstr(" type=VNFC plainText map="));
}

TEST(NormalizedTextDeathTest, UnknownTypeIsFatal) {
  const UnicodeText text = Text("x");
  // 7 lies outside NONE to MATCH, so the constructor stops the process with this message.
  EXPECT_DEATH(NormalizedText(text, static_cast<NormalizedText::Type>(7), true, true),
               "Unknown Normalization type: 7");
}

TEST(NormalizedTextDeathTest, PositionOutsideTheTextIsFatal) {
  const UnicodeText text = Text("ab");
  const UnicodeText other = Text("cd");
  const NormalizedText normalized(text, NormalizedText::NONE, true, /*copy_source=*/true);
  // A copy lives elsewhere, so the caller's positions lie outside it.
  EXPECT_DEATH(normalized.AlignSourceIterator(other.end()), "it [<>]= src_");
}

TEST(LongestPrefixTest, Table) {
  struct Case {
    absl::string_view a, b, want;
  };
  // Matching goes by the normalised form but returns `a`'s own bytes: the joiner vanishes under
  // MATCH so all of `a` matches "ab", and "Abc" against "abd" keeps the capital in "Ab". The
  // result also stops where either text ends, as in "ab" against "abc" and the last case.
  for (const Case& c : std::vector<Case>{{"a\xe2\x80\x8d" "b", "ab", "a\xe2\x80\x8d" "b"},
                                         {"ab", "cb", ""},
                                         {"Abc", "abd", "Ab"},
                                         {"ab", "abc", "ab"},
                                         {"", "x", ""},
                                         {"a\xff" "b", "a", "a"}}) {
    EXPECT_EQ(UnicodeTextUtils::LongestPrefix(c.a, c.b), c.want) << "a: " << c.a << " b: " << c.b;
  }
}

}  // namespace
