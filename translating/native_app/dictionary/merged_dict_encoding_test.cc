/*
 * Exercises the merged-dictionary encoding helpers against hand-built encoding segments and
 * against a small dictionary that is written and loaded inside the test. OneByteEncoding and
 * TwoByteEncoding fill an EncodingSegment field by field, and the encoding tests call the
 * conversion functions on them directly. WordNumberTest builds a two-side file with
 * MergedDictWriter in SetUp and loads it through LoadedDictionary. Its tests ask the writer for
 * the numbers it gave each word, then check text lookup and the per-side segment selectors against
 * the loaded state.
 */
#include "translating/native_app/dictionary/merged_dict_encoding.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/mergeddict/loaded_dictionary.h"
#include "testing/mergeddict/merged_dict_writer.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using testing_mergeddict::EncodingDescription;
using testing_mergeddict::kSideA;
using testing_mergeddict::kSideB;
using testing_mergeddict::LoadedDictionary;
using testing_mergeddict::MergedDictWriter;

// A one-byte encoding listing é (code 0x80) and É (0x81), with their case mappings, plus a
// misleading entry for U+0041 that the ASCII rule must override.
EncodingSegment OneByteEncoding() {
  EncodingSegment enc;
  // Zeroing first makes every entry not set below read as 0, including from_unicode past
  // fromunicount and to_hash for all but 0x80.
  std::memset(&enc, 0, sizeof(enc));
  enc.segment = kSegEncoding;
  enc.charactersize = 1;
  for (int c = 0; c < 256; ++c) {
    enc.to_upper[c] = enc.to_lower[c] = enc.to_unaccented[c] = c;
    // Codes 0x80 and up map to U+0000 unless set later, so only the two listed characters
    // round-trip.
    enc.to_unicode[c] = c < 0x80 ? c : 0;
  }
  for (int c = 'a'; c <= 'z'; ++c) {
    // Lowercase ASCII maps to upper by subtracting 32, e.g. 'a' (0x61) to 'A' (0x41), and the
    // uppercase code gets the reverse mapping.
    enc.to_upper[c] = c - 32;
    enc.to_lower[c - 32] = c;
  }
  // from_unicode must stay ascending for the binary search (0x41 < 0xC9 < 0xE9), each entry paired
  // by index with from_unicode_code.
  enc.from_unicode[0] = 0x41;
  // Pairs U+0041 with 0x90 on purpose; OneByteCodes expects 0x41 back, so ASCII must bypass the
  // table.
  enc.from_unicode_code[0] = 0x90;
  enc.from_unicode[1] = 0xC9;
  enc.from_unicode_code[1] = 0x81;
  enc.from_unicode[2] = 0xE9;
  enc.from_unicode_code[2] = 0x80;
  enc.fromunicount = 3;
  enc.to_unicode[0x80] = 0xE9;
  enc.to_unicode[0x81] = 0xC9;
  enc.to_upper[0x80] = 0x81;
  enc.to_lower[0x81] = 0x80;
  enc.to_unaccented[0x80] = 'e';
  enc.to_unaccented[0x81] = 'E';
  // A negative hash class, which ToHashClamp must count as 0.
  enc.to_hash[0x80] = -3;
  return enc;
}

// A two-byte encoding of page 0 (high byte 1) and page 0x4E (high byte 2).
EncodingSegment TwoByteEncoding() {
  EncodingSegment enc;
  std::memset(&enc, 0, sizeof(enc));
  enc.segment = kSegEncoding;
  enc.charactersize = 2;
  // Entries are pages (the high byte of the code point) paired with a high byte of the internal
  // code: page 0x4E gets 2, so U+4E2D becomes 0x022D. The pages must stay ascending.
  enc.from_unicode[0] = 0x00;
  enc.from_unicode_code[0] = 1;
  enc.from_unicode[1] = 0x1E;
  enc.from_unicode_code[1] = 3;
  enc.from_unicode[2] = 0x4E;
  enc.from_unicode_code[2] = 2;
  enc.fromunicount = 3;
  // Indexed by the high byte, giving back the page; high byte 3 gives page 0x1E, which
  // CapitalSharpS relies on.
  enc.to_unicode[1] = 0x00;
  enc.to_unicode[2] = 0x4E;
  enc.to_unicode[3] = 0x1E;
  return enc;
}

TEST(EncodingTest, OneByteCodes) {
  const EncodingSegment enc = OneByteEncoding();
  EXPECT_EQ(ToInternal(&enc, 0x41), 0x41) << "ASCII is its own code whatever the tables say";
  EXPECT_EQ(ToInternal(&enc, 0xE9), 0x80);
  EXPECT_EQ(ToInternal(&enc, 0xE8), -1) << "è is not listed";
  EXPECT_EQ(ToInternal(&enc, 0x4E2D), -1);
  // The string overload converts only the first character; an empty string gives -1.
  EXPECT_EQ(ToInternal(&enc, absl::string_view("\xC3\xA9t\xC3\xA9")), 0x80);
  EXPECT_EQ(ToInternal(&enc, absl::string_view("")), -1);
  EXPECT_EQ(ToUnicode(&enc, 0x80), 0xE9);
  // Codes beyond the 256-entry table come back unchanged.
  EXPECT_EQ(ToUnicode(&enc, 300), 300);
  // Each character is converted on its own: é becomes 0x80 and 't' stays as it is.
  EXPECT_EQ(UTF8ToInternal(&enc, "\xC3\xA9t\xC3\xA9"), "\x80t\x80");
  EXPECT_EQ(InternalToUTF8(&enc, "\x80t\x80"), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(UTF8ToInternal(&enc, ""), "");
}

TEST(EncodingTest, OneUnrepresentableCharacterMakesTheWholeTextBogus) {
  const EncodingSegment enc = OneByteEncoding();
  // è has no code, so the whole result is replaced, not only that character.
  EXPECT_EQ(UTF8ToInternal(&enc, "caf\xC3\xA8 noir"), "-BOGUS-");
}

TEST(EncodingTest, InvalidCharacterSize) {
  EncodingSegment enc = OneByteEncoding();
  enc.charactersize = 3;
  EXPECT_EQ(UTF8ToInternal(&enc, "abc"), "-BOGUS_charactersize-");
  EXPECT_EQ(InternalToUTF8(&enc, "abc"), "-BOGUS_charactersize-");
  // A null encoding is reported the same way as a bad character size.
  EXPECT_EQ(UTF8ToInternal(nullptr, "abc"), "-BOGUS_charactersize-");
}

TEST(EncodingTest, TwoByteRoundTrip) {
  const EncodingSegment enc = TwoByteEncoding();
  EXPECT_EQ(ToInternal(&enc, 0x4E2D), 0x022D);
  EXPECT_EQ(ToInternal(&enc, 0x41), 0x0141);
  EXPECT_EQ(ToInternal(&enc, 0x6587), -1);
  const std::string internal = UTF8ToInternal(&enc, "\xE4\xB8\xAD" "A");
  // Two-byte codes are stored high byte first: 0x022D becomes bytes 0x02, 0x2D.
  EXPECT_EQ(internal, std::string("\x02\x2D\x01\x41", 4));
  EXPECT_EQ(InternalToUTF8(&enc, internal), "\xE4\xB8\xAD" "A");
  EXPECT_EQ(InternalToUTF8(&enc, std::string("\x02\x2D\x01", 3)), "\xE4\xB8\xAD")
      << "a trailing odd byte is dropped";
}

TEST(EncodingTest, PerCodeTables) {
  const EncodingSegment enc = OneByteEncoding();
  EXPECT_EQ(ToUpper(&enc, 0x80), 0x81);
  EXPECT_EQ(ToLower(&enc, 0x81), 0x80);
  // Past the table, case mapping returns the code itself, while the unaccented and hash lookups
  // return -1.
  EXPECT_EQ(ToUpper(&enc, 300), 300);
  EXPECT_EQ(ToUnaccented(&enc, 0x80), 'e');
  EXPECT_EQ(ToUnaccented(&enc, 300), -1);
  EXPECT_EQ(ToHash(&enc, 0x80), -3);
  EXPECT_EQ(ToHash(&enc, 300), -1);
  EXPECT_EQ(ToHashClamp(&enc, 0x80), 0) << "a negative class counts as 0";
  // Both a class past the 32-entry from_hash table and a negative one give 63.
  EXPECT_EQ(FromHash(&enc, 40), 63);
  EXPECT_EQ(FromHash(&enc, -1), 63);
  const uint16_t table[] = {3, 9, 200, 4000};
  // The table must be ascending; the result is the index of an exact match, e.g. 200 at index 2.
  EXPECT_EQ(BinarySearchFromUni(table, 4, 200), 2);
  EXPECT_EQ(BinarySearchFromUni(table, 4, 10), -1);
  EXPECT_EQ(BinarySearchFromUni(table, 2, 200), -1) << "only the counted entries are searched";
}

TEST(EncodingTest, CapsThroughTheEncoding) {
  const EncodingSegment enc = OneByteEncoding();
  // Listed lowercase characters go through to_upper: é (0x80) becomes 0x81, which to_unicode
  // writes as É.
  EXPECT_EQ(UTF8ToCapsUTF8(&enc, "\xC3\xA9t\xC3\xA9"), "\xC3\x89T\xC3\x89");
  EXPECT_EQ(UTF8ToCapsUTF8(&enc, "\xE4\xB8\xAD"), "\xE4\xB8\xAD") << "unlisted text is kept";
  const EncodingSegment two_byte = TwoByteEncoding();
  // With the two-byte encoding the text comes back as given, not uppercased.
  EXPECT_EQ(UTF8ToCapsUTF8(&two_byte, "abc"), "abc");
}

TEST(EncodingTest, CapitalSharpS) {
  std::string out;
  // AppendUTF8Char writes U+1E9E as the two letters "SS", while ToUTF8 gives its three-byte UTF-8
  // form.
  AppendUTF8Char(0x1E9E, &out);
  EXPECT_EQ(out, "SS");
  EXPECT_EQ(ToUTF8(0x1E9E), "\xE1\xBA\x9E");
  const EncodingSegment enc = TwoByteEncoding();
  // High byte 3 maps to page 0x1E, so the code 0x039E is U+1E9E and is written as "SS".
  EXPECT_EQ(InternalToUTF8(&enc, std::string("\x03\x9E", 2)), "SS");
  EXPECT_EQ(MakePhraseCharPerWord("Stra\xE1\xBA\x9E" "E"), "StraSSE");
}

TEST(EncodingTest, UTF8EncodingAndDecodingAgree) {
  // Code points at each UTF-8 length boundary, from one to four bytes, up to the highest,
  // U+10FFFF.
  for (int codepoint : {0x24, 0x7F, 0x80, 0xE9, 0x7FF, 0x800, 0x4E2D, 0xFFFF, 0x10000, 0x1F600,
                        0x10FFFF}) {
    const std::string utf8 = ToUTF8(codepoint);
    const char* p = utf8.data();
    EXPECT_EQ(GetUTF8Char(p, p + utf8.size()), codepoint);
    EXPECT_EQ(NextUTF8Char(&p, utf8.data() + utf8.size()), codepoint);
    // NextUTF8Char must advance exactly past the whole sequence.
    EXPECT_EQ(p, utf8.data() + utf8.size()) << "U+" << std::hex << codepoint;
  }
}

TEST(EncodingTest, TruncatedSequenceIsNotReadPastItsEnd) {
  // Exactly sized heap buffers, so that AddressSanitizer sees any read beyond them.
  for (const std::string& bytes : {std::string("\xE4\xB8"), std::string("\xF0"),
                                   std::string("\xC3")}) {
    // A buffer of the exact size has no terminating byte that a read past the end could hit
    // unnoticed.
    std::unique_ptr<char[]> buffer(new char[bytes.size()]);
    std::memcpy(buffer.get(), bytes.data(), bytes.size());
    const char* p = buffer.get();
    const char* end = p + bytes.size();
    // The result is not checked; the call must only stay inside [p, end).
    GetUTF8Char(p, end);
    NextUTF8Char(&p, end);
    // A truncated sequence is consumed up to end in one step and counts as a single character.
    EXPECT_EQ(p, end);
    EXPECT_EQ(NextUTF8Char(&p, end), 0) << "nothing left to read";
    EXPECT_EQ(p, end);
    EXPECT_EQ(UTF8CharCount(absl::string_view(buffer.get(), bytes.size())), 1);
  }
}

TEST(EncodingTest, SmallTextHelpers) {
  EXPECT_EQ(UTF8CharCount("a\xC3\xA9\xE4\xB8\xAD"), 3);
  // Bytes 1 to 26 stand for 'a' to 'z'.
  EXPECT_EQ(OcrWordToUTF8("\x01\x02\x1A"), "abz");
}

TEST(EncodingTest, MakePhraseCharPerWord) {
  struct Case {
    std::string in, want;
  };
  // Characters of unsegmented scripts get a space between one another and before following Latin
  // text; spaces already present are not doubled, and other text is kept.
  for (const Case& c : std::vector<Case>{
           {"\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", "\xE4\xB8\xAD \xE6\x96\x87 \xE5\xAD\x97"},
           {"\xE4\xB8\xAD \xE6\x96\x87", "\xE4\xB8\xAD \xE6\x96\x87"},
           {"\xE4\xB8\xAD" "abc", "\xE4\xB8\xAD abc"},
           {"Latin text, unchanged.", "Latin text, unchanged."},
           {"\xE0\xB8\x81\xE0\xB8\x82", "\xE0\xB8\x81 \xE0\xB8\x82"},
           {"", ""}}) {
    EXPECT_EQ(MakePhraseCharPerWord(c.in), c.want) << "in: " << c.in;
  }
  // U+0E00 and U+FFFF count but U+2FFF, which lies between them, does not, so the test is not a
  // single interval; code points above U+FFFF are excluded.
  EXPECT_TRUE(IsUnsegmentedLanguageChar(0x0E00));
  EXPECT_TRUE(IsUnsegmentedLanguageChar(0xFFFF));
  EXPECT_FALSE(IsUnsegmentedLanguageChar(0x2FFF));
  EXPECT_FALSE(IsUnsegmentedLanguageChar(0x10000));
}

TEST(EncodingTest, NmtDictTimestamp) {
  MergedDictState state;
  // With no timestamp in the decoder options a default is used; in both cases "_N" is appended.
  EXPECT_EQ(GetNmtDictTimestamp(state), "20171219-0730_N");
  state.nmt_decoder_options.set_timestamp("20230101-1200");
  EXPECT_EQ(GetNmtDictTimestamp(state), "20230101-1200_N");
}

class WordNumberTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writer_.StartFile(writer_.PackageFileName("_both.bin"));
    writer_.AddEncoding(kSideA, EncodingDescription());
    EncodingDescription spanish;
    // Listing ñ and Ñ for side B makes "niño" representable there; side A uses the default
    // description.
    spanish.characters = {U'ñ', U'Ñ'};
    writer_.AddEncoding(kSideB, spanish);
    writer_.AddWordList(kSegSharedWordsLangA, {"cat", "dog"});
    writer_.AddWordList(kSegSharedWordsLangB, {"gato", "ni\xC3\xB1o"});
    // A target-only list on side B, which GetSrcDefVecAB must leave out.
    writer_.AddWordList(kSegTargetOnlyWordsLangB, {"perros"});
    // An empty translates segment for side A, so GetTransAB has a segment to return for side-A
    // words.
    writer_.AddTranslates(kSideA, {});
    dict_ = LoadedDictionary::Load("en", "es", writer_.Finish());
    ASSERT_NE(dict_, nullptr);
  }

  // Kept as a member so tests can ask it for the numbers it gave words.
  MergedDictWriter writer_{"en", "es"};
  std::unique_ptr<LoadedDictionary> dict_;
};

TEST_F(WordNumberTest, ReservedAndUnknownNumbers) {
  const MergedDictState& state = dict_->state();
  // Numbers 0 and 1 are reserved, and a number beyond every segment gives "-bogus-".
  EXPECT_EQ(SrcNumToInternal(state, 0), "");
  EXPECT_EQ(SrcNumToInternal(state, 1), "-IDENTITY-");
  EXPECT_EQ(SrcNumToInternal(state, 100000), "-bogus-");
  // Reserved number 1 has no stored text, so it yields no pointer either.
  EXPECT_EQ(WordNumToPointer(state.src_words, 1), nullptr);
  EXPECT_EQ(WordNumToPointer(state.src_words, 100000), nullptr);
}

TEST_F(WordNumberTest, WordTexts) {
  const MergedDictState& state = dict_->state();
  const uint32_t cat = writer_.WordNumber(kSideA, "cat");
  EXPECT_EQ(SrcNumToUTF8(state, cat), "cat");
  uint32_t length = 0;
  // The length comes back through the out-parameter and is needed to build the string from the raw
  // bytes.
  const uint8_t* text = WordNumToPointer(state.src_words, cat, &length);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text), length), "cat");
  const uint32_t nino = writer_.WordNumber(kSideB, "ni\xC3\xB1o");
  EXPECT_EQ(TargNumToUTF8(state, nino), "ni\xC3\xB1o");
  // The third argument selects capitalization: 1 raises the first letter, 2 the whole word, going
  // through the side-B encoding for ñ.
  EXPECT_EQ(TargNumToUTF8(state, nino, 1), "Ni\xC3\xB1o");
  EXPECT_EQ(TargNumToUTF8(state, nino, 2), "NI\xC3\x91O");
  EXPECT_EQ(TargNumToUTF8(state, writer_.WordNumber(kSideB, "perros")), "perros");
  // Passing the encoding and segment list directly gives the same text as TargNumToUTF8.
  EXPECT_EQ(ABNumToUTF8(state.trg_encoding, state.trg_segments, nino), "ni\xC3\xB1o");
}

TEST_F(WordNumberTest, SegmentsBySide) {
  const MergedDictState& state = dict_->state();
  // Side A has one word segment (the shared list); side B has the shared list and the target-only
  // list.
  ASSERT_EQ(state.src_words.size(), 1u);
  ASSERT_EQ(state.trg_segments.size(), 2u);
  // GetEncAB picks the encoding of the segment's own side, GetEncBA that of the other side.
  EXPECT_EQ(GetEncAB(state, state.src_words[0]), state.src_encoding);
  EXPECT_EQ(GetEncBA(state, state.src_words[0]), state.trg_encoding);
  EXPECT_EQ(GetEncAB(state, state.trg_segments[0]), state.trg_encoding);
  EXPECT_EQ(GetSrcDefVecAB(state, kSideB), SegmentList{state.trg_segments[0]})
      << "target-only words are not source definitions";
  EXPECT_EQ(GetTargDefVecAB(state, kSideB), state.trg_segments);
  EXPECT_EQ(GetSrcDefVecAB(state, kSideA), state.src_words);
  ASSERT_EQ(state.translate_segments.size(), 1u);
  EXPECT_EQ(GetTransAB(state, state.src_words[0]), state.translate_segments[0]);
  EXPECT_EQ(GetTransAB(state, state.trg_segments[0]), nullptr);
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
