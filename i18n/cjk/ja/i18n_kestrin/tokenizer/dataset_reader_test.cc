/*
 * Tests for the data set decoder: images are built from `DataSetContents` by `SerializeDataSet`,
 * copied into an aligned buffer and decoded, then checked for where each decoded table points, for
 * the padding and alignment rules, and for the exact chain of ERROR lines each truncation or bad
 * count produces. The reader tests at the end call the single-chunk readers directly on hand-made
 * byte strings, covering big-endian order, a NUL that lies outside the view, and vector reserves
 * that are capped by the bytes left.
 */
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/dataset_reader.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/kestrin/data_set_writer.h"
#include "testing/scoped_log_collector.h"

namespace i18n_kestrin {
namespace tokenizer {
namespace {

using ::kestrin_testing::AlignedImage;
using ::kestrin_testing::DataSetContents;
using ::kestrin_testing::SerializeDataSet;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Decodes `image`, which is copied to a buffer of exactly its size on a 4-byte boundary (plus
// `misalignment`).
struct Decoded {
  // Members are built in declaration order, so `image` is copied and `allocated` and `data_set`
  // are empty before the body decodes into them; `ok` keeps the decoder's result for the test to
  // check.
  explicit Decoded(const std::string& bytes, size_t misalignment = 0) : image(bytes, misalignment) {
    ok = DeserializeEmbeddedDataSet(image.view(), &allocated, &data_set);
  }
  AlignedImage image;
  AllocatedDataSet allocated;
  EmbeddedDataSet data_set;
  bool ok = false;
};

// Puts something in every chunk, with edge values: an empty POS string, an empty range list, and
// rule id 0xFFFE, one below the end mark that the decoder appends.
DataSetContents FullContents() {
  DataSetContents contents;
  contents.dictionary = "dict!";
  contents.connection = std::string("\x01\x02\x03\x04", 4);
  contents.pos_strings = {"名詞", "", "助詞"};
  contents.rule_ids = {7, 0, 0xFFFE};
  contents.range_lists = {{{1, 3}, {10, 12}}, {}, {{5, 5}}};
  contents.counter_suffixes = {{"本", "a"}, {"円", "b"}};
  kestrin_testing::AddKanjiNumberModel(&contents);
  return contents;
}

// Takes the map by value and copies each key into a `std::string`, so the result does not depend
// on the lifetime of the decoded image.
std::vector<std::string> Keys(EmbeddedMap<absl::string_view, uint16_t> map) {
  std::vector<std::string> keys;
  for (const auto& entry : map) keys.emplace_back(entry.key);
  return keys;
}

TEST(DeserializeEmbeddedDataSetTest, DecodesEveryChunk) {
  const DataSetContents contents = FullContents();
  Decoded decoded(SerializeDataSet(contents));
  ASSERT_TRUE(decoded.ok);
  const EmbeddedDataSet& data = decoded.data_set;
  const char* image = decoded.image.data();

  // The dictionary bytes start right after their 32-bit size, 4 bytes into the aligned image, with
  // no copy.
  EXPECT_EQ(data.dictionary_data.data(), image + 4);
  EXPECT_EQ(absl::string_view(data.dictionary_data.data(), data.dictionary_data.size()), "dict!");
  EXPECT_EQ(absl::string_view(data.connection_data.data(), data.connection_data.size()),
            contents.connection);
  ASSERT_EQ(data.pos_strings.size(), 3u);
  EXPECT_STREQ(data.pos_strings[0], "名詞");
  EXPECT_STREQ(data.pos_strings[1], "");
  EXPECT_STREQ(data.pos_strings[2], "助詞");
  // Strings stay in the image.
  EXPECT_TRUE(data.pos_strings[0] > image && data.pos_strings[2] < image + decoded.image.size());

  // Reads one entry past the three stored ids to see the 0xFFFF end mark that the decoder adds.
  EXPECT_THAT(std::vector<uint16_t>(data.rule_id_table, data.rule_id_table + 4),
              ElementsAre(7, 0, 0xFFFE, 0xFFFF));

  const POSMatcher::Range* const* lists = data.range_table;
  ASSERT_NE(lists[0], nullptr);
  EXPECT_EQ(lists[0][0].lower, 1);
  EXPECT_EQ(lists[0][1].upper, 12);
  EXPECT_EQ(lists[0][2].lower, 0xFFFF);
  // An empty list still gets its own pointer, so rule indexes line up; a null pointer appears only
  // after the last list.
  EXPECT_EQ(lists[1][0].lower, 0xFFFF);  // the empty list points at its end range
  EXPECT_EQ(lists[1][0].upper, 0xFFFF);
  EXPECT_EQ(lists[2][0].lower, 5);
  EXPECT_EQ(lists[2][1].upper, 0xFFFF);
  EXPECT_EQ(lists[3], nullptr);

  ASSERT_EQ(data.counter_suffix_map.size(), 2u);
  EXPECT_EQ(data.counter_suffix_map.find("円")->value, "b");
  EXPECT_EQ(data.kanji_number_pronunciations.size(), contents.pronunciations.size());
  EXPECT_STREQ(data.kanji_number_pronunciations[3], "さん");
  ASSERT_EQ(data.kanji_number_small_units.size(), 3u);
  EXPECT_EQ(data.kanji_number_small_units[1].key, "百");
  EXPECT_EQ(data.kanji_number_large_units[3].key, "京");
  EXPECT_EQ(data.kanji_number_euphonic_rules.size(), 3u);
  EXPECT_EQ(Keys(data.kanji_number_digits).size(), 10u);
  EXPECT_EQ(data.kanji_number_suffixes.find("本")->value,
            kestrin_testing::KanjiNumberPronunciationId(contents, "ほん"));
}

TEST(DeserializeEmbeddedDataSetTest, PadsTheDictionaryChunkToAMultipleOf4) {
  struct Case {
    size_t dictionary_size, padding;
  };
  // Each case is (dictionary size, padding that rounds it up to a multiple of 4). The connection
  // bytes then start at 4 + size + padding + 4; for size 5 that is 4 + 5 + 3 + 4 = 16, and for
  // size 0 it is 8.
  for (const Case& c : std::vector<Case>{{5, 3}, {6, 2}, {7, 1}, {8, 0}, {0, 0}}) {
    DataSetContents contents;
    contents.dictionary = std::string(c.dictionary_size, 'd');
    contents.connection = "conn";
    Decoded decoded(SerializeDataSet(contents));
    ASSERT_TRUE(decoded.ok) << "dictionary of " << c.dictionary_size;
    EXPECT_EQ(decoded.data_set.connection_data.data() - decoded.image.data(),
              static_cast<ptrdiff_t>(4 + c.dictionary_size + c.padding + 4))
        << "dictionary of " << c.dictionary_size;
  }
}

TEST(DeserializeEmbeddedDataSetTest, EmptyTablesGiveNullSlices) {
  Decoded decoded(SerializeDataSet(DataSetContents()));
  ASSERT_TRUE(decoded.ok);
  const EmbeddedDataSet& data = decoded.data_set;
  EXPECT_EQ(data.pos_strings.data(), nullptr);
  EXPECT_EQ(data.pos_strings.size(), 0u);
  EXPECT_EQ(data.kanji_number_pronunciations.data(), nullptr);
  EXPECT_EQ(data.kanji_number_pronunciations.size(), 0u);
  EXPECT_EQ(data.kanji_number_large_units.data(), nullptr);
  EXPECT_EQ(data.kanji_number_small_units.data(), nullptr);
  EXPECT_TRUE(data.kanji_number_digits.empty());
  EXPECT_EQ(data.rule_id_table[0], 0xFFFF);
  EXPECT_EQ(data.range_table[0], nullptr);  // only the null end mark
}

TEST(DeserializeEmbeddedDataSetTest, RejectsTrailingBytes) {
  testing_util::ScopedLogCollector log;
  // One byte past the last chunk is enough to make the whole image fail.
  Decoded decoded(SerializeDataSet(FullContents()) + "x");
  EXPECT_FALSE(decoded.ok);
  EXPECT_THAT(log.texts(absl::LogSeverity::kError), Contains("Unknown data chunk is present"));
}

TEST(DeserializeEmbeddedDataSetTest, RejectsAnImageOffA4ByteBoundary) {
  const std::string bytes = SerializeDataSet(FullContents());
  // The first check that trips is the dictionary array's alignment, so each offset gives exactly
  // two lines: the reader's line and the chunk's line.
  for (size_t misalignment : {1, 2, 3}) {
    testing_util::ScopedLogCollector log;
    Decoded decoded(bytes, misalignment);
    EXPECT_FALSE(decoded.ok);
    EXPECT_THAT(log.texts(absl::LogSeverity::kError),
                ElementsAre("Array is not aligned at 4 byte boundary",
                            "Failed to read the dictionary chunk"));
  }
}

// Each cut lands inside a different field, and the expected list is the whole chain of ERROR
// lines: the innermost reader's line, then one line from each enclosing reader, ending with the
// chunk name.
TEST(DeserializeEmbeddedDataSetTest, NamesTheChunkThatIsCut) {
  DataSetContents contents;
  contents.dictionary = "dict!";  // 3 padding bytes
  contents.connection = "conn";
  contents.pos_strings = {"p"};
  contents.rule_ids = {1, 2, 3};
  contents.range_lists = {{{1, 2}, {3, 4}}};
  contents.counter_suffixes = {{"k", "v"}};
  const std::string image = SerializeDataSet(contents);
  // Offsets: dictionary 0, padding 9, connection 12, POS strings 20, rule ids 26, ranges 36.
  struct Case {
    size_t length;
    std::vector<std::string> errors;
  };
  // For example, cut 34 leaves 0 bytes for the third rule id at offset 34; cut 47 leaves 1 byte of
  // list 0's first upper bound, which sits at 46; cut image.size() - 1 leaves 3 of the 4 bytes of
  // the last kanji table's count.
  const std::vector<Case> cases = {
      {2,
       {"4 bytes are expected for uint32. Actual = 2 bytes", "Failed to read the size of an array",
        "Failed to read array of char", "Failed to read the dictionary chunk"}},
      {10,
       {"Cannot read 3 bytes from source of length 1", "Failed to skip padding: padding size = 3"}},
      {18,
       {"Cannot read 4 bytes from source of length 2", "Failed to read an array of char of size 4",
        "Failed to read array of char", "Failed to read the connection data chunk"}},
      {25,
       {"No NUL terminator in the 1 bytes left for absl::string_view",
        "Failed to read 0-th C-string of an array of C-strings",
        "Failed to read the POS string array chunk"}},
      {28,
       {"4 bytes are expected for uint32. Actual = 2 bytes", "Failed to read rule ID table size"}},
      {34, {"2 bytes are expected for uint16. Actual = 0 bytes", "Failed to read rule ID (2/3)"}},
      {38,
       {"4 bytes are expected for uint32. Actual = 2 bytes",
        "Failed to read POSMatcher::Range table size"}},
      {42,
       {"4 bytes are expected for uint32. Actual = 2 bytes",
        "Failed to read POSMatcher::Range table (0/1)"}},
      {47,
       {"2 bytes are expected for uint16. Actual = 1 bytes", "Failed to read upper bound (0/2)"}},
      {49,
       {"2 bytes are expected for uint16. Actual = 1 bytes", "Failed to read lower bound (1/2)"}},
      {image.size() - 1,
       {"4 bytes are expected for uint32. Actual = 3 bytes", "Failed to read the size of an array",
        "Failed to read Kanji number model chunk"}},
  };
  for (const Case& c : cases) {
    testing_util::ScopedLogCollector log;
    Decoded decoded(image.substr(0, c.length));
    EXPECT_FALSE(decoded.ok) << "cut at " << c.length;
    EXPECT_EQ(log.texts(absl::LogSeverity::kError), c.errors) << "cut at " << c.length;
  }
}

TEST(DeserializeEmbeddedDataSetTest, FailsOnEveryCutImage) {
  const std::string image = SerializeDataSet(FullContents());
  // Every strict prefix, including the empty image, must fail, because the decoder requires all
  // seven chunks.
  for (size_t length = 0; length < image.size(); ++length) {
    Decoded decoded(image.substr(0, length));
    EXPECT_FALSE(decoded.ok) << "cut at " << length;
  }
}

TEST(DeserializeEmbeddedDataSetTest, DoesNotTrustAnnouncedCounts) {
  DataSetContents contents;
  contents.pos_strings = {"a", "b"};
  std::string image = SerializeDataSet(contents);
  // The POS string count sits behind two empty chunks; announce 2^32 - 1 strings.
  image.replace(8, 4, "\xFF\xFF\xFF\xFF");
  testing_util::ScopedLogCollector log;
  Decoded decoded(image);
  EXPECT_FALSE(decoded.ok);
  // The reserve must be bounded by the bytes actually present, not by the announced 2^32 - 1, or
  // the allocation itself would fail.
  EXPECT_LE(decoded.allocated.pos_strings.capacity(), image.size());
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              Contains("Failed to read the POS string array chunk"));
}

TEST(DatasetReadersTest, ReportWhatIsMissing) {
  testing_util::ScopedLogCollector log;
  uint16_t u16 = 0;
  uint32_t u32 = 0;
  absl::string_view string;
  const char* bytes = nullptr;
  ArraySlice<char> array;

  absl::string_view view("\x01", 1);
  EXPECT_FALSE(ReadUint16(&view, &u16));
  // A failed reader leaves `view` unchanged, so callers can log or inspect the bytes at the point
  // of failure.
  EXPECT_EQ(view.size(), 1u);  // left where the failure happened
  view = absl::string_view("\x01\x02\x03", 3);
  EXPECT_FALSE(ReadUint32(&view, &u32));
  view = absl::string_view();
  EXPECT_FALSE(ReadStringPiece(&view, &string));
  view = absl::string_view("ab", 2);
  EXPECT_FALSE(ReadBytes(&view, 5, &bytes));
  // A count of 4 with only "xy" behind it: `ReadCharArray` fails inside `ReadBytes` and then adds
  // its own line.
  view = absl::string_view("\x00\x00\x00\x04xy", 6);
  EXPECT_FALSE(ReadCharArray(&view, &array));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("2 bytes are expected for uint16. Actual = 1 bytes",
                          "4 bytes are expected for uint32. Actual = 3 bytes",
                          "At least 1 byte is expected for absl::string_view. Actual = empty",
                          "Cannot read 5 bytes from source of length 2",
                          "Cannot read 4 bytes from source of length 2",
                          "Failed to read an array of char of size 4"));
}

TEST(DatasetReadersTest, ReadBigEndianNumbersAndStrings) {
  // 2 bytes of uint16, 4 bytes of uint32, "key" with its NUL, then "rest": 14 bytes, read most
  // significant byte first.
  absl::string_view view("\x12\x34\x89\xAB\xCD\xEFkey\0rest", 14);
  uint16_t u16 = 0;
  uint32_t u32 = 0;
  absl::string_view string;
  ASSERT_TRUE(ReadUint16(&view, &u16));
  ASSERT_TRUE(ReadUint32(&view, &u32));
  ASSERT_TRUE(ReadStringPiece(&view, &string));
  EXPECT_EQ(u16, 0x1234);
  EXPECT_EQ(u32, 0x89ABCDEFu);
  EXPECT_EQ(string, "key");
  EXPECT_EQ(view, "rest");
}

TEST(DatasetReadersTest, AStringNeedsItsNulInsideTheView) {
  testing_util::ScopedLogCollector log;
  // The byte behind the view is a NUL; the reader must not find it.
  const std::string bytes("abc\0", 4);
  absl::string_view view(bytes.data(), 3);
  absl::string_view string;
  EXPECT_FALSE(ReadStringPiece(&view, &string));
  EXPECT_EQ(view.size(), 3u);
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("No NUL terminator in the 3 bytes left for absl::string_view"));
}

TEST(DatasetReadersTest, VectorReadersReserveNoMoreThanTheBytesLeft) {
  testing_util::ScopedLogCollector log;
  // A count of 2^32 - 1, then one pair (1, 2), then nothing. With 8 bytes left and 8 bytes per
  // pair, at most 1 pair can be reserved; the pair read before the failure stays in the vector.
  absl::string_view view("\xFF\xFF\xFF\xFF\x00\x00\x00\x01\x00\x00\x00\x02", 12);
  std::vector<KeyAndValue<uint32_t, uint32_t>> pairs;
  EXPECT_FALSE(ReadMapFromUint32ToUint32(&view, &pairs));
  EXPECT_LE(pairs.capacity(), 1u);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].value, 2u);
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("4 bytes are expected for uint32. Actual = 0 bytes",
                          "Failed to read the 1-th key"));

  // The second key "k2" has no value after it, so only the first pair is kept.
  view = absl::string_view("\x00\x00\x00\x02k\0v\0k2\0", 11);
  std::vector<KeyAndValue<absl::string_view, absl::string_view>> strings;
  EXPECT_FALSE(ReadMapFromStringPieceToStringPiece(&view, &strings));
  ASSERT_EQ(strings.size(), 1u);
  EXPECT_EQ(strings[0].value, "v");
}

}  // namespace
}  // namespace tokenizer
}  // namespace i18n_kestrin
