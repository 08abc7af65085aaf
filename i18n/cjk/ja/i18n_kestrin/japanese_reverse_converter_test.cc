/*
 * Tests the Japanese reverse converter, which turns text into kana readings, over the tiny test
 * model. It covers string results appended after earlier entries, n-best lists with non-decreasing
 * costs, segment paths whose surfaces rejoin the input, and the alphanumeric no-boundary
 * constraints. Input limits are checked against logged WARNING and ERROR lines. Converters built
 * over damaged or misaligned images, from a file, and from a decoded data set are covered too.
 */
#include "i18n/cjk/ja/i18n_kestrin/japanese_reverse_converter.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/strings/str_join.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/dataset_reader.h"
#include "testing/kestrin/data_set_writer.h"
#include "testing/kestrin/tokenizer_fixture.h"
#include "testing/scoped_log_collector.h"

namespace i18n_kestrin {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tokenizer::SegmentationConstraint;

class JapaneseReverseConverterTest : public ::testing::Test {
 protected:
  JapaneseReverseConverterTest()
      : image_(kestrin_testing::TinyModelData()), converter_(image_.data(), image_.size()) {}

  // ReverseConvert appends to whatever the vector holds, so back() is the entry this call added;
  // an empty string stands for a call that appended nothing.
  std::string Best(absl::string_view text) {
    std::vector<std::string> results;
    EXPECT_TRUE(converter_.ReverseConvert(text, &results)) << text;
    return results.empty() ? "" : results.back();
  }

  // The surfaces of the best segmentation, joined by "/".
  std::string Words(absl::string_view text) {
    // results[0] is the best path; any later entries would be further n-best paths.
    std::vector<std::vector<ResultSegment>> results;
    EXPECT_TRUE(converter_.ReverseConvertToSegments(text, &results)) << text;
    std::vector<std::string> words;
    if (!results.empty()) {
      for (const ResultSegment& s : results[0]) words.push_back(s.surface);
    }
    return absl::StrJoin(words, "/");
  }

  // image_ is declared before converter_, so it is built first and the converter is handed live
  // bytes; swapping the two fields would pass it an unbuilt image.
  kestrin_testing::AlignedImage image_;
  JapaneseReverseConverterImpl converter_;
};

TEST_F(JapaneseReverseConverterTest, ReadsTextAndAppendsBehindEarlierResults) {
  // The call adds one reading and leaves the earlier entry in front of it.
  std::vector<std::string> results = {"earlier"};
  ASSERT_TRUE(converter_.ReverseConvert("東京都", &results));
  EXPECT_THAT(results, ElementsAre("earlier", "とうきょうと"));
  EXPECT_EQ(Best("テスト"), "てすと");
  // A katakana word missing from the dictionary reads as its hiragana; other text as itself.
  EXPECT_EQ(Best("パンと東京"), "ぱんととうきょう");
  // A prolonged sound mark inside a run belongs to it.
  EXPECT_EQ(Best("パーティー"), "ぱーてぃー");
}

TEST_F(JapaneseReverseConverterTest, AlphanumericRunsStayWhole) {
  EXPECT_EQ(Words("2024"), "2024");
  EXPECT_EQ(Best("2024"), "2024");
  // The letters form one run, so the case change inside it cuts nothing here.
  EXPECT_EQ(Words("abcDef"), "abcDef");
  // Full-width runs behave like ASCII ones.
  EXPECT_EQ(Words("２０２４"), "２０２４");

  std::vector<std::vector<ResultSegment>> results;
  // Every end position on each of up to 10 paths must be 3 or 6, so no path cuts inside "abc" or
  // "123".
  ASSERT_TRUE(converter_.ReverseConvertToSegments("abc123", 10, &results));
  ASSERT_FALSE(results.empty());
  for (const auto& segments : results) {
    size_t pos = 0;
    for (const ResultSegment& s : segments) {
      pos += s.surface.size();
      // Boundaries may fall only at 0, 3 (between the runs) and 6.
      EXPECT_TRUE(pos == 3 || pos == 6) << s.surface;
    }
  }

  std::vector<SegmentationConstraint> constraints;
  // The runs here are "ab" and "1２": a half-width and a full-width digit share one run, a letter
  // and a digit do not, and 東 breaks any run, so the two constraints sit inside those runs, at 1
  // and 3.
  ASSERT_TRUE(CreateConstraintForConsecutiveAlphanumeric("ab1２東c", &constraints));
  ASSERT_EQ(constraints.size(), 2u);
  EXPECT_EQ(constraints[0].begin, 1u);
  EXPECT_EQ(constraints[1].begin, 3u);
  EXPECT_EQ(constraints[0].type, SegmentationConstraint::kNoBoundary);
  constraints.clear();
  // The bad byte makes the call fail, yet one constraint is still appended, so a false return does
  // not mean an untouched vector.
  EXPECT_FALSE(CreateConstraintForConsecutiveAlphanumeric("ab\xFF" "cd", &constraints));
  EXPECT_EQ(constraints.size(), 1u);
}

TEST_F(JapaneseReverseConverterTest, InputLimitsAndResultCounts) {
  testing_util::ScopedLogCollector logs;
  std::vector<std::string> results;
  // 2048 bytes is the longest input accepted; one byte more fails with a WARNING.
  EXPECT_TRUE(converter_.ReverseConvert(std::string(2048, 'a'), &results));
  EXPECT_FALSE(converter_.ReverseConvert(std::string(2049, 'a'), &results));
  EXPECT_THAT(logs.texts(absl::LogSeverity::kWarning), Contains("Input is too long"));
  EXPECT_FALSE(converter_.ReverseConvert("", &results));
  EXPECT_THAT(logs.texts(absl::LogSeverity::kError), Contains("Input is empty"));
  // Only the 2048-byte call appended; both failing calls left the vector alone.
  EXPECT_EQ(results.size(), 1u);

  // A limit of zero or below still succeeds but appends nothing.
  for (int limit : {0, -1}) {
    std::vector<std::string> unchanged = {"x"};
    EXPECT_TRUE(converter_.ReverseConvert("東京都", limit, &unchanged));
    EXPECT_THAT(unchanged, ElementsAre("x"));
  }
  results.clear();
  EXPECT_TRUE(converter_.ReverseConvert("東京都", 2, &results));
  EXPECT_EQ(results.size(), 2u);
  EXPECT_FALSE(converter_.ReverseConvert("", 2, &results));
}

TEST_F(JapaneseReverseConverterTest, NBestCostsAndSegments) {
  std::vector<std::pair<std::string, int>> scored;
  ASSERT_TRUE(converter_.ReverseConvert("東京都大学", 100, &scored));
  // Six is every path the tiny model gives for this text; a limit of 100 does not pad the list.
  ASSERT_EQ(scored.size(), 6u);
  EXPECT_EQ(scored[0].first, "とうきょうとだいがく");
  // Costs never drop along the list, so index 0 is the cheapest path.
  for (size_t i = 1; i < scored.size(); ++i) EXPECT_GE(scored[i].second, scored[i - 1].second);
  std::vector<std::string> plain;
  ASSERT_TRUE(converter_.ReverseConvert("東京都大学", 100, &plain));
  ASSERT_EQ(plain.size(), scored.size());
  for (size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(plain[i], scored[i].first);

  // Each path splits the same text, so its surfaces join back to it.
  std::vector<std::vector<ResultSegment>> all;
  ASSERT_TRUE(converter_.ReverseConvertToSegments("東京都大学", 100, &all));
  for (const auto& segments : all) {
    std::string surface;
    for (const ResultSegment& s : segments) surface += s.surface;
    EXPECT_EQ(surface, "東京都大学");
  }
  std::vector<std::vector<ResultSegment>> first;
  std::vector<std::vector<ResultSegment>> one;
  // The call without a limit gives the same single path as a limit of 1, field by field.
  ASSERT_TRUE(converter_.ReverseConvertToSegments("東京都大学", &first));
  ASSERT_TRUE(converter_.ReverseConvertToSegments("東京都大学", 1, &one));
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(one.size(), 1u);
  ASSERT_EQ(first[0].size(), one[0].size());
  for (size_t i = 0; i < one[0].size(); ++i) {
    EXPECT_EQ(first[0][i].surface, one[0][i].surface);
    EXPECT_EQ(first[0][i].reading, one[0][i].reading);
    EXPECT_EQ(first[0][i].left_pos, one[0][i].left_pos);
    EXPECT_EQ(first[0][i].lid, one[0][i].lid);
  }
  EXPECT_EQ(one[0][0].reading, "とうきょうと");
  EXPECT_EQ(one[0][0].right_pos, "品詞11");

  std::vector<std::vector<ResultSegment>> bad;
  // A truncated UTF-8 sequence fails the segment call and leaves the vector empty.
  EXPECT_FALSE(converter_.ReverseConvertToSegments("東\xE4", &bad));
  EXPECT_THAT(bad, IsEmpty());
  // The string operations still parse such text.
  std::vector<std::string> results;
  EXPECT_TRUE(converter_.ReverseConvert("東\xE4", &results));
}

// The three images are the good one with its last 7 bytes cut, 64 bytes of one repeated value, and
// the intact image placed 2 bytes off alignment. Each logs the init ERROR at construction, and
// every later call fails without appending.
TEST(JapaneseReverseConverterLoadTest, BrokenImagesFailEveryCall) {
  const std::string good = kestrin_testing::TinyModelData();
  const std::vector<std::pair<std::string, size_t>> images = {
      {good.substr(0, good.size() - 7), 0}, {std::string(64, '\x7F'), 0}, {good, 2}};
  for (const auto& [bytes, misalignment] : images) {
    testing_util::ScopedLogCollector logs;
    kestrin_testing::AlignedImage image(bytes, misalignment);
    JapaneseReverseConverterImpl converter(image.data(), image.size());
    EXPECT_THAT(logs.texts(absl::LogSeverity::kError),
                Contains("Failed to initialize tokenizer from binary image."));
    std::vector<std::string> results;
    EXPECT_FALSE(converter.ReverseConvert("東京都", &results));
    EXPECT_FALSE(converter.ReverseConvert("東京都", 3, &results));
    std::vector<std::vector<ResultSegment>> segments;
    EXPECT_FALSE(converter.ReverseConvertToSegments("東京都", &segments));
    EXPECT_THAT(results, IsEmpty());
  }
}

// results collects across both converters, so it ends with one reading from the file-built
// converter and one from the data-set one.
TEST(JapaneseReverseConverterLoadTest, FileAndDecodedDataSet) {
  const std::string good = kestrin_testing::TinyModelData();
  const std::string path = ::testing::TempDir() + "/kestrin_model.data";
  {
    std::ofstream out(path, std::ios::binary);
    out << good;
  }
  JapaneseReverseConverterImpl from_file(path);
  std::vector<std::string> results;
  EXPECT_TRUE(from_file.ReverseConvert("東京都", &results));
  std::remove(path.c_str());

  kestrin_testing::AlignedImage image(good);
  tokenizer::AllocatedDataSet allocated;
  tokenizer::EmbeddedDataSet dataset;
  ASSERT_TRUE(tokenizer::DeserializeEmbeddedDataSet(image.view(), &allocated, &dataset));
  JapaneseReverseConverterImpl from_dataset(dataset);
  EXPECT_TRUE(from_dataset.ReverseConvert("東京都", &results));
  EXPECT_THAT(results, ElementsAre("とうきょうと", "とうきょうと"));
}

}  // namespace
}  // namespace i18n_kestrin
