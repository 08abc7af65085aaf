/*
 * Tests for the dump functions, in four groups: the number helpers, hex dump line folding, the
 * messages for an empty state, and text for whole dictionaries. Capture sends a print call into an
 * in-memory stream and returns the text, so each test compares exact strings. SegmentBytes and
 * AsSegment build bare segments in a vector without the loader, for the hex and bounds tests.
 * DumpListingTest writes one English–Spanish dictionary with MergedDictWriter, loads it through
 * LoadedDictionary, and finds each segment by kind. Word and phrase numbers come from the writer
 * and are not hard-coded, apart from the two numbers asserted in the bounds test.
 */
#include "translating/native_app/dictionary/merged_dict_dump.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_format.h"
#include "absl/strings/str_split.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/mergeddict/loaded_dictionary.h"
#include "testing/mergeddict/merged_dict_writer.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing_mergeddict::EncodingDescription;
using ::testing_mergeddict::kSideA;
using ::testing_mergeddict::kSideB;
using ::testing_mergeddict::LoadedDictionary;
using ::testing_mergeddict::MergedDictWriter;
using ::testing_mergeddict::NgramNode;
using ::testing_mergeddict::PhraseDescription;
using ::testing_mergeddict::RawSegment;
using ::testing_mergeddict::SegmentRef;
using ::testing_mergeddict::TargetCode;

// What `print` writes to a stream.
std::string Capture(const std::function<void(FILE*)>& print) {
  char* buffer = nullptr;
  size_t size = 0;
  // The stream owns a growing malloc'd buffer; `buffer` and `size` are only settled once the
  // stream is flushed or closed.
  FILE* stream = open_memstream(&buffer, &size);
  EXPECT_NE(stream, nullptr);
  print(stream);
  std::fclose(stream);
  // The string is built after fclose so that it sees the final buffer and size; the size
  // constructor also keeps any zero bytes the dump writes.
  std::string text(buffer, size);
  // The memstream buffer belongs to the caller and must be freed here, after the copy.
  std::free(buffer);
  return text;
}

// A segment of `length` bytes, u32-aligned: a header of kind `kind`, then `body` bytes.
std::vector<uint32_t> SegmentBytes(uint16_t kind, uint32_t length, const std::string& body) {
  // `length` must be a multiple of 4, at least 12 and at least `body.size()`, or the copies below
  // write past the vector; the rounding down to whole words makes the byte count exact only for
  // such lengths.
  std::vector<uint32_t> words(length / 4, 0);
  auto* bytes = reinterpret_cast<uint8_t*>(words.data());
  // The kind goes into bytes 0–1 in host order and byte 2 is set to 1. The rest of the header
  // stays zero, so firstnum, nextnum, data offset and checksum are 0 unless a test writes them.
  std::memcpy(bytes, &kind, 2);
  bytes[2] = 1;
  std::memcpy(bytes + 8, &length, 4);
  // The body sits at the very end of the segment, not right after the header: with length 160 and
  // body "\x01\x02" it fills bytes 158–159, which is why the last hex line in
  // RepeatedLinesAreCountedBeforeTheNextDifferentLine ends in 00000102.
  std::memcpy(bytes + length - body.size(), body.data(), body.size());
  return words;
}

// The pointer aliases the vector's storage, so it is only usable while that vector lives and is
// not resized.
const SegmentHeaderFull* AsSegment(const std::vector<uint32_t>& words) {
  return reinterpret_cast<const SegmentHeaderFull*>(words.data());
}

// The writer's lines of a dictionary of English and Spanish: shared, source-only and
// target-only words on both sides and translations in the directions asked for. The source word
// "quoxbrindelvan" translates to the build date-time "20240101-1200"; Spanish has a language
// model of 400,000 bytes.
std::map<std::string, std::string> SummaryDictionary(bool both_directions) {
  MergedDictWriter writer("en", "es");
  writer.StartFile(writer.PackageFileName("_both.bin"));
  writer.AddEncoding(kSideA, EncodingDescription());
  EncodingDescription spanish;
  spanish.characters = {U'ñ'};
  writer.AddEncoding(kSideB, spanish);
  writer.AddWordList(kSegSharedWordsLangA, {"cat", "dog"});
  writer.AddWordList(kSegSourceOnlyWordsLangA, {"quoxbrindelvan"});
  writer.AddWordList(kSegTargetOnlyWordsLangA, {"kitty"});
  writer.AddWordList(kSegSharedWordsLangB, {"gato", "perro"});
  writer.AddWordList(kSegTargetOnlyWordsLangB, {"20240101-1200"});
  auto a = [&](const char* word) { return writer.WordNumber(kSideA, word); };
  auto b = [&](const char* word) { return writer.WordNumber(kSideB, word); };
  // The second argument of TargetCode shows up after the dot in listings, as in es_t….16;
  // TargetCode with one argument is listed with .0.
  writer.AddTranslates(kSideA, {{a("cat"), TargetCode(b("gato"), 16)},
                                {a("dog"), TargetCode(b("perro"))},
                                {a("quoxbrindelvan"), TargetCode(b("20240101-1200"))}});
  // Without this block, es => en has no translations and the summary reports one direction, with
  // "only".
  if (both_directions) {
    writer.AddTranslates(
        kSideB, {{b("gato"), TargetCode(a("cat"))}, {b("perro"), TargetCode(a("dog"), 8)}});
  }
  writer.AddLanguageModel(kSideB, std::string(400000, 'x'));
  return writer.Finish();
}

// 1001 checks that inner groups keep their leading zeros ("1,001", not "1,1"), and 4294967295 is
// the largest 32-bit unsigned value, so it checks that a full uint32 range formats correctly.
TEST(DumpNumbersTest, ThousandsSeparators) {
  struct Case {
    int64_t n;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{{0, "0"},
                                         {999, "999"},
                                         {1000, "1,000"},
                                         {1001, "1,001"},
                                         {999999, "999,999"},
                                         {1000000, "1,000,000"},
                                         {1234567, "1,234,567"},
                                         {1000000000, "1,000,000,000"},
                                         {4294967295, "4,294,967,295"}}) {
    EXPECT_EQ(DT(c.n), c.want) << c.n;
  }
}

// Trace with unit 200,000: 0→150,000 gives 0/… − 0 = 0 letters; 150,000→250,000 gives 1 − 0 = 1
// 'p'; 250,000→700,000 gives 3 − 1 = 2 'L'; the zero unit adds no letter, but the total still
// grows, to 150,000+100,000+450,000+999,999 = 1,699,999.
TEST(DumpNumbersTest, SummaryAppendGrowsByWholeUnitsOfTheRunningTotal) {
  std::string bar;
  uint64_t total = 0;
  SummaryAppend('W', 150000, 200000, &bar, &total);
  EXPECT_EQ(bar, "");
  SummaryAppend('p', 100000, 200000, &bar, &total);
  EXPECT_EQ(bar, "p") << "the running total crossed one unit";
  SummaryAppend('L', 450000, 200000, &bar, &total);
  EXPECT_EQ(bar, "pLL") << "250,000 to 700,000 crosses two units";
  SummaryAppend('T', 999999, 0, &bar, &total);
  EXPECT_EQ(bar, "pLL") << "a unit of 0 appends nothing";
  EXPECT_EQ(total, 1699999u);
}

// In the second segment, 160 bytes make five 32-byte lines. The lines at 0x40 and 0x60 repeat the
// zero line at 0x20 and are folded; their count is printed only because the line at 0x80 differs.
// Offsets are six hex digits.
TEST(DumpHexTest, RepeatedLinesAreCountedBeforeTheNextDifferentLine) {
  // A header line, then 96 zero bytes: only the first zero line is printed, and the two repeats
  // that run to the end of the segment are not reported.
  const std::vector<uint32_t> zeros = SegmentBytes(kSegC2CLangA, 128, "");
  // Each 4-byte group is shown in memory order, so the length 128 that SegmentBytes stores at
  // offset 8 appears as 80000000.
  const std::string header_line =
      "000000 1a000100 00000000 80000000 00000000 00000000 00000000 00000000 00000000 \n";
  const std::string zero_line =
      "000020 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 \n";
  EXPECT_EQ(Capture([&](FILE* f) { DumpHex(f, AsSegment(zeros)); }),
            header_line + zero_line + "\n");

  std::vector<uint32_t> four_lines = SegmentBytes(kSegC2CLangA, 160, "\x01\x02");
  const std::string tail = Capture([&](FILE* f) { DumpHex(f, AsSegment(four_lines)); });
  EXPECT_EQ(tail,
            "000000 1a000100 00000000 a0000000 00000000 00000000 00000000 00000000 "
            "00000000 \n" +
                zero_line +
                "  (repeats 2 times)\n"
                "000080 00000000 00000000 00000000 00000000 00000000 00000000 00000000 "
                "00000102 \n\n");
}

// A 16-byte segment fills half a line, and the dump ends with that line's newline; the full-line
// segments above also get an extra empty line.
TEST(DumpHexTest, ShortLastLineEndsWithTheFinalNewline) {
  const std::vector<uint32_t> segment = SegmentBytes(kSegEnd, 16, "");
  EXPECT_EQ(Capture([&](FILE* f) { DumpHex(f, AsSegment(segment)); }),
            "000000 02000100 00000000 10000000 00000000 \n");
}

TEST(DumpHexTest, ZeroAndRepeatLines) {
  std::vector<uint8_t> bytes(96, 0);
  EXPECT_TRUE(ZeroLine(bytes.data(), 0));
  EXPECT_FALSE(RepeatLine(bytes.data(), 0)) << "the first line repeats nothing";
  EXPECT_TRUE(RepeatLine(bytes.data(), 32));
  bytes[63] = 1;
  EXPECT_FALSE(ZeroLine(bytes.data(), 32));
  EXPECT_FALSE(RepeatLine(bytes.data(), 32));
  EXPECT_FALSE(RepeatLine(bytes.data(), 64));
  EXPECT_TRUE(ZeroLine(bytes.data(), 64));
}

// Every flag set, including 0, gives the same single line, because the check for loaded files
// comes before any flag is looked at.
TEST(DumpDictionaryTest, EmptyStateHasNoValidDictionary) {
  MergedDictState state;
  for (int flags : {0, 1, 15}) {
    EXPECT_EQ(Capture([&](FILE* f) { DumpDictionary(f, state, flags); }),
              "DumpDictionary no valid dictionary loaded\n");
  }
  EXPECT_EQ(Capture([&](FILE* f) { PrintDictionarySummary(f, state, {}, {}); }),
            "PrintDictionarySummary\n No files loaded\n\n");
  // PrintSegmentSummary prints nothing, with or without segments.
  EXPECT_EQ(Capture([&](FILE* f) { PrintSegmentSummary(f, state.segments); }), "");
}

// 0.4 MB for the file comes mostly from the 400,000-byte Spanish model, which is listed only under
// en => es, where Spanish is the target language.
TEST(DumpDictionaryTest, SummaryOfBothDirections) {
  std::unique_ptr<LoadedDictionary> dict =
      LoadedDictionary::Load("en", "es", SummaryDictionary(true));
  ASSERT_NE(dict, nullptr);
  EXPECT_EQ(Capture([&](FILE* f) { DumpDictionary(f, dict->state(), kDumpSummary); }),
            "\n"
            "PrintDictionarySummary\n"
            "This dictionary translates between languages en and es,  en => es  and  es => en\n"
            "  It consists of 1 files totalling 0.4 MB\n"
            "  Build date-time: 20240101-1200\n"
            "Translating en => es, there are 3 source words and 3 target words (0.0 MB)\n"
            "  In addition, there are 0 source phrases and 0 target phrases (0.0 MB)\n"
            "  There is a target language model of ~199,680 entries (0.4 MB)\n"
            "Translating es => en, there are 2 source words and 3 target words (0.0 MB)\n"
            "  In addition, there are 0 source phrases and 0 target phrases (0.0 MB)\n"
            "en_es_0MB_LL\n"
            "\n"
            "\n");
}

// With translations in one direction only, the header ends in "only", the es => en block is left
// out, and the size bar stays the same because the bytes are the same.
TEST(DumpDictionaryTest, SummaryOfOneDirection) {
  std::unique_ptr<LoadedDictionary> dict =
      LoadedDictionary::Load("en", "es", SummaryDictionary(false));
  ASSERT_NE(dict, nullptr);
  const std::string text =
      Capture([&](FILE* f) { DumpDictionary(f, dict->state(), kDumpSummary); });
  EXPECT_THAT(text, HasSubstr("This dictionary translates between languages en and es,  "
                              "en => es  only\n"));
  EXPECT_THAT(text, Not(HasSubstr("Translating es => en")));
  EXPECT_THAT(text, HasSubstr("\nen_es_0MB_LL\n\n"));
}

// A dictionary with a segment of every kind the listings read, and the numbers they print.
class DumpListingTest : public ::testing::Test {
 protected:
  // The writer assigns word numbers as lists are added, so the fixture reads them back into
  // members for the expected strings.
  void SetUp() override {
    MergedDictWriter writer("en", "es");
    writer.StartFile(writer.PackageFileName("_both.bin"));
    writer.AddEncoding(kSideA, EncodingDescription());
    EncodingDescription spanish;
    spanish.characters = {U'ñ'};
    writer.AddEncoding(kSideB, spanish);
    writer.AddWordList(kSegSharedWordsLangA, {"cat", "dog"});
    writer.AddWordList(kSegSourceOnlyWordsLangA, {"house"});
    writer.AddWordList(kSegSharedWordsLangB, {"gato", "perro"});
    writer.AddWordList(kSegTargetOnlyWordsLangB, {"niño"});
    cat_ = writer.WordNumber(kSideA, "cat");
    dog_ = writer.WordNumber(kSideA, "dog");
    gato_ = writer.WordNumber(kSideB, "gato");
    perro_ = writer.WordNumber(kSideB, "perro");
    nino_ = writer.WordNumber(kSideB, "niño");

    // Taken before AddPhrases, this is the first phrase's number; the second phrase is listed as
    // first_phrase_ + 1.
    first_phrase_ = writer.NextNumber(kSideB);
    PhraseDescription variable;
    // Each alternative is a code and its word numbers, listed as "c<code> #w<count> words…"; the
    // optimized phrase is listed as "OPT #p<alternatives>" instead of "Non-opt".
    variable.alternatives = {{0, {gato_, perro_}}, {8, {nino_}}};
    PhraseDescription fixed;
    fixed.optimized = true;
    fixed.alternatives = {{0, {gato_}}, {4, {perro_, gato_}}};
    writer.AddPhrases(kSideB, {variable, fixed});

    // In NgramNodesWithTheirContinuations the leaf is numbered first_node_ + 2, after the node
    // with one continuation.
    first_node_ = writer.NextNumber(kSideB);
    NgramNode node;
    node.default_code = TargetCode(first_phrase_, 8);
    node.continuations = {{dog_, TargetCode(perro_, 24)}};
    NgramNode leaf;
    leaf.default_code = TargetCode(nino_);
    writer.AddNgrams(kSideB, {node, leaf});

    writer.AddTranslates(kSideA, {{cat_, TargetCode(gato_, 16)}, {dog_, TargetCode(perro_)}});
    writer.AddPrebuiltModel(kSegSrcWPMModelLangA, "model");
    // firstnum and nextnum give the number range the update listing prints as "2..6";
    // TranslatesUpdatesAndModels expects numbers 3 and 5 to be listed as updated.
    RawSegment update;
    update.kind = kSegUpdateLangA;
    update.firstnum = 2;
    update.nextnum = 6;
    update.words = {0, 48, 0, 0};
    const uint32_t data[] = {128, 0, 5, 0, 7};
    update.body.assign(reinterpret_cast<const char*>(data), sizeof(data));
    writer.AddRawSegment(update);
    // Two header-only segments: SegmentKindsChooseTheirListing expects the A kind to be printed by
    // the prebuilt-model listing and the B kind to print "Not done yet...".
    for (uint16_t kind : {kSegC2CLangA, kSegC2CLangB}) {
      RawSegment c2c;
      c2c.kind = kind;
      c2c.words = {0, 0, 0, 0};
      writer.AddRawSegment(c2c);
    }
    dict_ = LoadedDictionary::Load("en", "es", writer.Finish());
    ASSERT_NE(dict_, nullptr);
  }

  // Returns the first segment of `kind` in load order. ADD_FAILURE does not stop the test, so the
  // null result lets Listing return "" and the caller's expectation fail with this message instead
  // of crashing.
  const SegmentHeaderFull* Segment(uint16_t kind) {
    for (const SegmentArea& area : dict_->state().segments) {
      if (area.segment->segment == kind) return area.segment;
    }
    ADD_FAILURE() << "no segment of kind " << kind;
    return nullptr;
  }

  std::string Listing(void (*print)(FILE*, const MergedDictState&, const SegmentHeaderFull*),
                      uint16_t kind) {
    const SegmentHeaderFull* segment = Segment(kind);
    if (segment == nullptr) return "";
    return Capture([&](FILE* f) { print(f, dict_->state(), segment); });
  }

  std::unique_ptr<LoadedDictionary> dict_;
  uint32_t cat_, dog_, gato_, perro_, nino_, first_phrase_, first_node_;
};

// Before each word comes its side table entry: number, offset, width and ex. perro starts at
// offset 4, right after gato's 4 bytes. niño has width 4 although its UTF-8 is 5 bytes, because it
// is stored in the Spanish encoding that holds ñ as one character and is shown through that
// encoding.
TEST_F(DumpListingTest, WordsWithTheirSideTableRuns) {
  EXPECT_EQ(Listing(PrintWordSegmentDetail, kSegSharedWordsLangB),
            absl::StrFormat("PrintWordSegmentDetail SharedWordsLangB (es)\n"
                            "STE num,off,wid,ex %d 0 4 0\n"
                            "  [es_x%d] gato\n"
                            "STE num,off,wid,ex %d 4 5 0\n"
                            "  [es_x%d] perro\n\n",
                            gato_, gato_, perro_, perro_));
  EXPECT_EQ(Listing(PrintWordSegmentDetail, kSegTargetOnlyWordsLangB),
            absl::StrFormat("PrintWordSegmentDetail TargetOnlyWordsLangB (es)\n"
                            "STE num,off,wid,ex %d 0 4 0\n"
                            "  [es_t%d] niño\n\n",
                            nino_, nino_));
  // The prefix letter after the language follows the list kind: x for shared, t for target-only, s
  // for source-only.
  EXPECT_THAT(Listing(PrintWordSegmentDetail, kSegSourceOnlyWordsLangA), HasSubstr("] house\n"));
  EXPECT_THAT(Listing(PrintWordSegmentDetail, kSegSourceOnlyWordsLangA), HasSubstr("  [en_s"));
}

TEST_F(DumpListingTest, PhrasesInBothFormats) {
  EXPECT_EQ(Listing(PrintPhraseSegmentDetail, kSegPhrasesLangB),
            absl::StrFormat("PrintPhraseSegmentDetail PhrasesLangB (es)\n"
                            "  [es_t%d] Non-opt  c0 #w2 gato perro  c8 #w1 niño \n"
                            "  [es_t%d] OPT #p2  c0 #w1 gato  c4 #w2 perro gato \n\n",
                            first_phrase_, first_phrase_ + 1));
}

// The node's default code points at a phrase number, so codes are printed as numbers with no word
// lookup; the continuation is keyed by an English source word, hence the en=>es direction in the
// title.
TEST_F(DumpListingTest, NgramNodesWithTheirContinuations) {
  EXPECT_EQ(Listing(PrintNgramSegmentDetail, kSegNgramsLangB),
            absl::StrFormat("PrintNgramSegmentDetail NgramsLangB (en=>es)\n"
                            "  [es_t%d] size 1\n"
                            "    (default) => es_t%d.8\n"
                            "    [en_s%d] dog => es_t%d.24\n"
                            "  [es_t%d] size 0\n"
                            "    (default) => es_t%d.0\n\n",
                            first_node_, first_phrase_, dog_, perro_, first_node_ + 2, nino_));
}

TEST_F(DumpListingTest, TranslatesUpdatesAndModels) {
  // Only substrings are checked here, so the order of the two translation lines is not fixed.
  const std::string translates = Listing(PrintTranslateSegmentDetail, kSegTranslatesLangA);
  EXPECT_THAT(translates, StartsWith("PrintTranslateSegmentDetail TranslatesLangA (en=>es)\n"));
  EXPECT_THAT(translates,
              HasSubstr(absl::StrFormat("trans[en_s%d] cat => es_t%d.16\n", cat_, gato_)));
  EXPECT_THAT(translates,
              HasSubstr(absl::StrFormat("trans[en_s%d] dog => es_t%d.0\n", dog_, perro_)));

  EXPECT_EQ(Listing(PrintUpdateSegmentDetail, kSegUpdateLangA),
            "PrintUpdateSegmentDetail eSegUpdateLangA (en)\n"
            "  2..6\n"
            "  [en_s3] updated\n"
            "  [en_s5] updated\n\n");
  // Prebuilt models and the end segment print only their title and a blank line, with no contents.
  EXPECT_EQ(Listing(PrintPrebuiltModelSegmentDetail, kSegSrcWPMModelLangA),
            "PrintPrebuiltModelSegmentDetail eSegSrcWPMModelLangA (en)\n\n");
  EXPECT_EQ(Listing(PrintEndSegmentDetail, kSegEnd), "PrintEndSegmentDetail End\n\n");
}

TEST_F(DumpListingTest, EncodingTable) {
  const std::string text = Listing(PrintEncodingSegmentDetail, kSegEncoding);
  const std::vector<std::string> lines = absl::StrSplit(text, '\n');
  // The lines are the title, the info line, two table headings, 64 rows of four codes (256 codes),
  // the empty line after the table, and the empty piece StrSplit leaves after the final newline.
  ASSERT_EQ(lines.size(), 1 + 1 + 2 + 64 + 2u) << text;
  EXPECT_EQ(lines[0], "PrintEncodingSegmentDetail Encoding");
  EXPECT_EQ(lines[1], "charactersize 1, fromunicount 0, dictFlags 00000000, builddate 20240101");
  EXPECT_THAT(lines[2], StartsWith(" i up lo un ha >uni <uni cp    i up"));
  EXPECT_THAT(lines[3], StartsWith("== == == == == ==== ==== ==   =="));
  // Code 0x41 ('A') is its own code point and upper-cases to itself; four entries per line.
  EXPECT_THAT(lines[4 + 0x41 / 4], HasSubstr("41 41 61 "));
  EXPECT_THAT(lines[4 + 0x41 / 4], HasSubstr(" 0041 "));
  EXPECT_EQ(lines[68], "");
}

TEST_F(DumpListingTest, SegmentKindsChooseTheirListing) {
  const std::string text =
      Capture([&](FILE* f) { DumpDictionary(f, dict_->state(), kDumpHeaders | kDumpDetails); });
  // The expected signature text is kept verbatim.
  EXPECT_THAT(text, StartsWith("File[0] signature=a159e9e8f121 "));
  EXPECT_THAT(text, HasSubstr("PrintPrebuiltModelSegmentDetail eSegC2CLangA (en)\n\n"));
  const size_t c2c_b = text.find("eSegC2CLangB ");
  ASSERT_NE(c2c_b, std::string::npos);
  EXPECT_THAT(text.substr(c2c_b),
              StartsWith("eSegC2CLangB         version=01.00 length=48      rawchecksum="));
  EXPECT_THAT(text.substr(c2c_b), HasSubstr("firstnum=0, nextnum=0 (0)\nNot done yet...\n\n["))
      << "kind 27";
  EXPECT_THAT(text, HasSubstr("PrintEndSegmentDetail End\n"));
  // kDumpDetails alone prints listings but no hex dump; the next capture turns this around, with
  // headers and hex but no listings.
  EXPECT_THAT(text, Not(HasSubstr("000000 "))) << "no hex dump without its flag";

  const std::string headers =
      Capture([&](FILE* f) { DumpDictionary(f, dict_->state(), kDumpHeaders | kDumpHex); });
  EXPECT_THAT(headers, Not(HasSubstr("Print"))) << "headers only: no listings";
  EXPECT_THAT(headers, HasSubstr("000000 "));

  // Flag 1 is kDumpSummary alone, so no file or segment header is printed.
  const std::string summary = Capture([&](FILE* f) { DumpDictionary(f, dict_->state(), 1); });
  EXPECT_THAT(summary, HasSubstr("There is also a Chinese-to-Chinese table of ~8 entries"));
  EXPECT_THAT(summary, HasSubstr("There is an update segment of 3 entries"));
  EXPECT_THAT(summary, Not(HasSubstr("File[0]")));
}

// Listings stay inside their segment whatever its records claim.
TEST_F(DumpListingTest, ListingsStopAtTheEndOfTheirData) {
  // The hand-made translates segment below starts at number 2, and the listing names numbers 2 and
  // 3 from the loaded state's words, so these values must hold for the expected "cat" and "dog".
  ASSERT_EQ(cat_, 2u);
  ASSERT_EQ(dog_, 3u);
  // A translates segment claiming far more numbers than its bit array holds.
  std::vector<uint32_t> translates = SegmentBytes(kSegTranslatesLangA, 64, "");
  auto* header = reinterpret_cast<SegmentHeaderFull*>(translates.data());
  header->firstnum = 2;
  header->nextnum = 0x7fffffff;
  header->data_offset = 48;
  header->bit_widths = PackBitWidths(0, 16, 0, 0, 0, 0);
  translates[12] = 32;  // bit count: two codes
  translates[13] = 0x00050004;
  EXPECT_EQ(Capture([&](FILE* f) { PrintTranslateSegmentDetail(f, dict_->state(), header); }),
            "PrintTranslateSegmentDetail TranslatesLangA (en=>es)\n"
            "trans[en_s2] cat => es_t4.0\n"
            "trans[en_s3] dog => es_t5.0\n\n");

  // 56 bytes give only two words past the data offset of 48. The listing prints one entry and
  // stops at the end of the segment instead of walking toward nextnum, which is printed signed as
  // -1.
  std::vector<uint32_t> update = SegmentBytes(kSegUpdateLangB, 56, "");
  auto* update_header = reinterpret_cast<SegmentHeaderFull*>(update.data());
  update_header->firstnum = 10;
  update_header->nextnum = 0xffffffff;
  update_header->data_offset = 48;
  update[13] = 9;
  EXPECT_EQ(Capture([&](FILE* f) { PrintUpdateSegmentDetail(f, dict_->state(), update_header); }),
            "PrintUpdateSegmentDetail eSegUpdateLangB (es)\n"
            "  10..-1\n"
            "  [es_s10] updated\n\n");
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
