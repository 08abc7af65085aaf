/*
 * Checks the container readers against images built by the test writer. It covers the file code,
 * parameter frames and their padding, broken frames, parameter validation and the list parser. It
 * also checks table sets, placed by index, and the ways a set is refused. Failure cases collect
 * log output and look for the exact warning or error text of the step that failed.
 */
#include "nlp/approx_map/internal/approx_container.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/approx_map/internal/approx_params.pb.h"
#include "nlp/approx_map/public/mem_reader.h"
#include "testing/approx_map/approx_map_writer.h"
#include "testing/scoped_log_collector.h"

namespace nlp {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing_approx_map::ImageWriter;
using ::testing_approx_map::TableSpec;

// Builds a one-pair table of the test type that answers `key` with `code`.
TableSpec TestTable(uint64_t key, uint64_t code) {
  TableSpec spec;
  spec.type = ApproxParams::TestTable;
  spec.subtype = 0;
  spec.pairs = {{key, code}};
  spec.num_keys = 1;
  spec.max_code = code;
  return spec;
}

TEST(ApproxContainerTest, FileCodeIsConsumedWhetherOrNotItMatches) {
  for (int p : {1, 8}) {
    ImageWriter out(p);
    out.PutU64(ApproxContainer::kApproxFileCode);
    out.Pad(8);
    std::string bytes = out.bytes();
    EXPECT_EQ(bytes.substr(0, 8), "APPROX00");
    approx_map::MemReader good(bytes.data(), bytes.size());
    EXPECT_TRUE(ApproxContainer::IsApproxContainerFile(&good, p));
    // Only the 8 code bytes are consumed; with p = 8 they are already a whole padding unit.
    EXPECT_EQ(good.GetNumLoadedBytes(), 8u);
    // Changing the last byte breaks the code but must not change how much is consumed.
    bytes[7] = '1';
    approx_map::MemReader bad(bytes.data(), bytes.size());
    EXPECT_FALSE(ApproxContainer::IsApproxContainerFile(&bad, p));
    EXPECT_EQ(bad.GetNumLoadedBytes(), 8u);
  }
  testing_util::ScopedLogCollector log;
  // Six bytes cannot hold the 8-byte code, which is reported at ERROR, not WARNING.
  approx_map::MemReader short_reader("APPROX", 6);
  EXPECT_FALSE(ApproxContainer::IsApproxContainerFile(&short_reader, 8));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError), Contains("Can't read file code."));
}

TEST(ApproxContainerTest, ParameterMessagesArePaddedOverTheirFrame) {
  ApproxParams twelve;
  twelve.set_max_approximation_factor(2.0);
  twelve.set_false_positive_rate(200);
  ApproxParams thirteen;
  thirteen.set_max_approximation_factor(2.0);
  thirteen.set_false_positive_rate(3);
  thirteen.set_false_negative_rate(1);
  // The sizes are pinned because the case depends on them: a frame of 4 + 12 = 16 bytes is already
  // aligned, while 4 + 13 = 17 needs padding to 24.
  ASSERT_EQ(twelve.ByteSizeLong(), 12u);
  ASSERT_EQ(thirteen.ByteSizeLong(), 13u);
  struct Case {
    const ApproxParams* params;
    uint64_t consumed;
  };
  // Each case pairs a message with the total bytes its frame should take with p = 8.
  for (const Case& c : {Case{&twelve, 16}, Case{&thirteen, 24}}) {
    ImageWriter out(8);
    WriteParams(c.params->SerializeAsString(), &out);
    ASSERT_EQ(out.bytes().size(), c.consumed);
    approx_map::MemReader reader(out.bytes().data(), out.bytes().size());
    ApproxParams read;
    ASSERT_TRUE(ApproxContainer::LoadApproxParams(&reader, 8, &read));
    EXPECT_EQ(reader.GetNumLoadedBytes(), c.consumed);
    EXPECT_EQ(read.false_positive_rate(), c.params->false_positive_rate());
  }
}

TEST(ApproxContainerTest, BrokenFramesAreRefusedWithTheirWarning) {
  struct Case {
    std::string bytes;
    const char* warning;
  };
  // Each input breaks the frame at a different step, and its warning names that step.
  const Case cases[] = {
      {std::string("\x01\x00", 2), "Unable to read string size"},
      {std::string("\x09\x00\x00\x00\x08", 5), "Unable to read the parameter string"},
      {std::string("\xFF\xFF\xFF\xFF", 4), "Unable to read the parameter string"},
      {std::string("\x02\x00\x00\x00\x10\x05", 6), "Unable to parse proto from string"},
  };
  for (const Case& c : cases) {
    testing_util::ScopedLogCollector log;
    approx_map::MemReader reader(c.bytes.data(), c.bytes.size());
    StructuredParams params;
    EXPECT_FALSE(ApproxContainer::LoadStructuredParams(&reader, 1, &params)) << c.warning;
    EXPECT_THAT(log.texts(absl::LogSeverity::kWarning), Contains(c.warning));
  }
}

TEST(ApproxContainerTest, ValidatesApproxParams) {
  struct Case {
    int fp, fn, mis;
    double factor;
    bool valid;
  };
  // Each negative rate is refused on its own, as is a factor below 1.0; 1.0 itself is allowed.
  for (const Case& c : std::vector<Case>{{8, 0, 0, 1.0, true},
                                         {-1, 0, 0, 1.0, false},
                                         {0, -1, 0, 1.0, false},
                                         {0, 0, -1, 1.0, false},
                                         {0, 0, 0, 0.5, false},
                                         {0, 0, 0, 1.5, true}}) {
    ApproxParams params;
    params.set_false_positive_rate(c.fp);
    params.set_false_negative_rate(c.fn);
    params.set_misassignment_rate(c.mis);
    params.set_max_approximation_factor(c.factor);
    EXPECT_EQ(ApproxContainer::ValidateApproxParams(params), c.valid)
        << c.fp << " " << c.fn << " " << c.mis << " " << c.factor;
  }
  // A default message passes, so its default rates and factor meet both rules.
  EXPECT_TRUE(ApproxContainer::ValidateApproxParams(ApproxParams()));
}

TEST(ApproxContainerTest, StructuredParamsReportEveryProblem) {
  // Four entries for a key length of 3 is one too many, and entry 1 has a negative rate. Both
  // problems must be logged, in order, with the second reported as length 2.
  StructuredParams params;
  params.set_max_key_length(3);
  for (int i = 0; i < 4; ++i) params.add_approx_params();
  params.mutable_approx_params(1)->set_misassignment_rate(-2);
  testing_util::ScopedLogCollector log;
  EXPECT_FALSE(ApproxContainer::ValidateStructuredParams(params));
  EXPECT_THAT(log.texts(absl::LogSeverity::kWarning),
              ElementsAre("Invalid number of ApproxParams specified.",
                          "Invalid error rate (must be non-negative).",
                          "Invalid ApproxParams for length: 2"));

  StructuredParams too_long;
  // 33 is one past kMaxKeyLen.
  too_long.set_max_key_length(33);
  too_long.add_approx_params();
  EXPECT_FALSE(ApproxContainer::ValidateStructuredParams(too_long));
  StructuredParams none;
  none.set_max_key_length(2);
  // No ApproxParams at all is refused even though the key length is valid.
  EXPECT_FALSE(ApproxContainer::ValidateStructuredParams(none));
  StructuredParams good;
  good.set_max_key_length(2);
  good.add_approx_params();
  EXPECT_TRUE(ApproxContainer::ValidateStructuredParams(good));
}

TEST(ApproxContainerTest, StructuredParamsNeedTheirKeyLength) {
  StructuredParams params;
  // A message without max_key_length does not parse, while one that sets it does.
  EXPECT_FALSE(params.ParseFromString(std::string("\x10\x01", 2)));
  EXPECT_TRUE(params.ParseFromString(std::string("\x08\x03", 2)));
  EXPECT_EQ(params.max_key_length(), 3);
  EXPECT_TRUE(StructuredParams_Constraint_IsValid(2));
  EXPECT_FALSE(StructuredParams_Direction_IsValid(2));
  EXPECT_EQ(ApproxParams_Implementation_Name(ApproxParams::UnaryBloomFilter), "UnaryBloomFilter");
}

TEST(ApproxContainerTest, ParseToIntsReadsEachPieceLikeStrtol) {
  // Results are appended, so the 9 already present stays first.
  std::vector<int> out = {9};
  // The empty piece between the commas is skipped, the leading space is skipped the way strtol
  // skips it, and parsing stops at the first non-digit, giving 7.
  EXPECT_TRUE(ApproxContainer::ParseToInts("3,,-2, 7ab", &out));
  EXPECT_THAT(out, ElementsAre(9, 3, -2, 7));
  out.clear();
  EXPECT_TRUE(ApproxContainer::ParseToInts("x,99999999999,-99999999999", &out));
  EXPECT_THAT(out, ElementsAre(0, 2147483647, -2147483648));
}

std::vector<std::unique_ptr<ApproxTable>> LoadSet(const std::string& bytes, int p,
                                                  uint32_t* mask) {
  approx_map::MemReader reader(bytes.data(), bytes.size());
  return ApproxBuilderUtilLoader::LoadTables(&reader, p, mask);
}

// Entries are written in index order 1 then 0, and each table must land in its own index slot.
TEST(ApproxContainerTest, TableSetPlacesTablesByTheirIndex) {
  for (int p : {1, 8}) {
    ImageWriter out(p);
    WriteTableSet(2, {{1, TestTable(10, 1)}, {0, TestTable(20, 2)}}, &out);
    // 99 is a sentinel showing that the loader actually writes the mask: two tables give 1.
    uint32_t mask = 99;
    auto tables = LoadSet(out.bytes(), p, &mask);
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(mask, 1u);
    uint64_t code = 0;
    EXPECT_TRUE(tables[1]->Query(10, &code));
    EXPECT_EQ(code, 1u);
    EXPECT_TRUE(tables[0]->Query(20, &code));
    EXPECT_EQ(code, 2u);
  }
}

TEST(ApproxContainerTest, BrokenTableSetsAreRefused) {
  struct Case {
    uint32_t num_tables;
    std::vector<std::pair<uint32_t, TableSpec>> entries;
    const char* warning;
  };
  TableSpec bad_type = TestTable(1, 1);
  bad_type.type = 9;
  // The cases are a duplicate index, an index past the count, a zero count, a count larger than
  // the entries written, a count too large for the bytes left, and a table record with an unknown
  // type.
  const Case cases[] = {
      {2, {{0, TestTable(1, 1)}, {0, TestTable(2, 2)}}, "Error with ApproxTable index."},
      {2, {{2, TestTable(1, 1)}, {0, TestTable(2, 2)}}, "Error with ApproxTable index."},
      {0, {}, "No ApproxTables in ApproxMap."},
      {2, {{0, TestTable(1, 1)}}, "Failed to read ApproxTable index."},
      {0xFFFFFFFF, {{0, TestTable(1, 1)}}, "Could not read num_tables."},
      {1, {{0, bad_type}}, "Failed to initialize ApproxTable 0"},
  };
  for (const Case& c : cases) {
    ImageWriter out(8);
    WriteTableSet(c.num_tables, c.entries, &out);
    testing_util::ScopedLogCollector log;
    uint32_t mask = 99;
    EXPECT_THAT(LoadSet(out.bytes(), 8, &mask), IsEmpty()) << c.warning;
    // A failed load must leave the caller's mask untouched.
    EXPECT_EQ(mask, 99u);
    EXPECT_THAT(log.texts(absl::LogSeverity::kWarning), Contains(c.warning));
  }
}

}  // namespace
}  // namespace nlp
