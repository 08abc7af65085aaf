/*
 * Tests ShrunkDataAndReader. It packs values at complexities 1 to 3 and reads them back with both
 * Get and SharedGet, and checks the exact bytes and 16-byte padding of written blocks. It also
 * covers mapped and unmapped file reads, a map mode that falls back to the stream, the older form
 * without magic, and the refusal of bad versions, sizes and truncations with one ERROR line each,
 * as well as copy and move behaviour. The helpers build sample values, write blocks at chosen
 * offsets and compare every element of a column.
 */
#include "speech/portable/fst/compact/shrunk_data_and_reader.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "absl/base/internal/endian.h"
#include "absl/base/log_severity.h"
#include "absl/log/scoped_mock_log.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace nlp_fst {
namespace {

using ::testing::_;
using ::testing::HasSubstr;

std::vector<uint64_t> SampleValues() {
  std::vector<uint64_t> values;
  // 700 values mixing a repeated large constant, the growing index and a small constant, then the
  // all-ones 64-bit value to exercise the full width.
  for (int i = 0; i < 700; ++i) values.push_back(i % 3 == 0 ? 5000 : i % 3 == 1 ? i : 17);
  values.push_back(~uint64_t{0});
  return values;
}

void ExpectColumnHolds(const ShrunkDataAndReader& column, const std::vector<uint64_t>& values) {
  ASSERT_NE(column.reader(), nullptr);
  // Checks CanRead first, as is required before reading any element of a column read from a
  // stream.
  ASSERT_TRUE(column.CanRead(values.size()));
  for (size_t i = 0; i < values.size(); ++i) {
    ASSERT_EQ(column.reader()->Get(i), values[i]) << "Get at " << i;
    ASSERT_EQ(column.reader()->SharedGet(i), values[i]) << "SharedGet at " << i;
  }
}

std::string Written(const ShrunkDataAndReader& column, size_t offset = 0) {
  std::ostringstream out;
  // Filler bytes move the block's start, which changes how much padding Write adds.
  out << std::string(offset, 'x');
  EXPECT_TRUE(column.Write(out));
  return out.str();
}

std::string Bytes64(uint64_t value) {
  char bytes[8];
  absl::little_endian::Store64(bytes, value);
  return std::string(bytes, 8);
}

TEST(ShrunkDataAndReaderTest, EmptyListWritesABareBlockAndHasNoReader) {
  const ShrunkDataAndReader column({}, 3);
  EXPECT_EQ(column.reader(), nullptr);
  EXPECT_TRUE(column.CanRead(0));
  EXPECT_FALSE(column.CanRead(1));
  const std::string bytes = Written(column);
  // The magic and version 1 in little-endian order, then a zero size and two zero header words. 32
  // bytes is already a multiple of 16, so no padding follows.
  EXPECT_EQ(bytes, std::string("\x9D\x92\xAF\x7E\x01\x00\x00\x00", 8) + std::string(24, '\0'));

  std::istringstream in(bytes);
  std::optional<ShrunkDataAndReader> read = ShrunkDataAndReader::Read(in, false, "empty", true);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->num_words(), 0u);
  EXPECT_EQ(read->header()[0], 0u);
  EXPECT_EQ(read->header()[1], 0u);
}

TEST(ShrunkDataAndReaderTest, RoundTripsThroughAStreamAtEveryComplexity) {
  const std::vector<uint64_t> values = SampleValues();
  for (int complexity = 1; complexity <= 3; ++complexity) {
    SCOPED_TRACE(complexity);
    const ShrunkDataAndReader column(values, complexity);
    ExpectColumnHolds(column, values);
    std::istringstream in(Written(column));
    std::optional<ShrunkDataAndReader> read = ShrunkDataAndReader::Read(in, false, "mem", true);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->header()[0], column.header()[0]);
    EXPECT_EQ(read->header()[1], column.header()[1]);
    ExpectColumnHolds(*read, values);
  }
}

TEST(ShrunkDataAndReaderTest, PaddingAlignsTheDataToSixteenBytesOfTheStream) {
  const std::vector<uint64_t> values = {5, 5, 5};
  const ShrunkDataAndReader column(values, 1);
  // The 32-byte fixed part needs no padding, and the three values pack into one 8-byte word.
  EXPECT_EQ(Written(column, 0).size(), 32u + 8);
  const std::string at4 = Written(column, 4);
  // Starting at 4, the fixed part ends at 36 and is padded to 48 with 12 zero bytes, then comes
  // the single word.
  ASSERT_EQ(at4.size(), 4u + 32 + 12 + 8);
  EXPECT_EQ(at4.substr(36, 12), std::string(12, '\0'));
  EXPECT_EQ(at4.substr(48), Bytes64(0x16D));

  std::istringstream in(at4);
  // Read must start at the block, so the filler is skipped first.
  in.ignore(4);
  std::optional<ShrunkDataAndReader> read = ShrunkDataAndReader::Read(in, false, "at4", true);
  ASSERT_TRUE(read.has_value());
  ExpectColumnHolds(*read, values);
}

TEST(ShrunkDataAndReaderTest, MapsAFileInPlace) {
  const std::vector<uint64_t> values = SampleValues();
  const ShrunkDataAndReader column(values, 3);
  const char* tmp = std::getenv("TEST_TMPDIR");
  // TEST_TMPDIR is the test runner's scratch directory; the process id keeps the file name unique.
  const std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/shrunk_column_" +
                           std::to_string(getpid());
  {
    std::ofstream out(path, std::ios::binary);
    // The block starts at offset 20, so its data words sit at 64 after padding, not at the file's
    // start.
    out << std::string(20, 'x');
    ASSERT_TRUE(column.Write(out));
  }
  // Mapped and unmapped reads must give the same values.
  for (bool memorymap : {true, false}) {
    std::ifstream in(path, std::ios::binary);
    in.ignore(20);
    std::optional<ShrunkDataAndReader> read = ShrunkDataAndReader::Read(in, memorymap, path, true);
    ASSERT_TRUE(read.has_value());
    ExpectColumnHolds(*read, values);
  }
  std::remove(path.c_str());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

// A map-mode read maps only the file its stream reads. A string stream, or a stream of another
// file, whose `source` names a file with other bytes, a file too short for the words or no file
// at all reads the stream's own words.
TEST(ShrunkDataAndReaderTest, MapModeReadsTheStreamWhenSourceIsNotItsFile) {
  const std::vector<uint64_t> values = SampleValues();
  std::vector<uint64_t> other_values = values;
  // XOR changes every value, so reading other_file's words instead of the stream's would fail
  // ExpectColumnHolds.
  for (uint64_t& value : other_values) value ^= 0x55;
  const std::string bytes = Written(ShrunkDataAndReader(values, 3), 20);
  const std::string other_bytes = Written(ShrunkDataAndReader(other_values, 3), 20);
  ASSERT_NE(bytes, other_bytes);
  const char* tmp = std::getenv("TEST_TMPDIR");
  const std::string dir = std::string(tmp != nullptr ? tmp : "/tmp") + "/shrunk_map_mode_" +
                          std::to_string(getpid()) + "_";
  const std::string stream_file = dir + "stream";
  const std::string other_file = dir + "other";
  const std::string short_file = dir + "short";
  WriteFile(stream_file, bytes);
  WriteFile(other_file, other_bytes);
  // 60 bytes end before the data words at 64, so this file is too short to map them.
  WriteFile(short_file, bytes.substr(0, 60));
  // Each of the three sources is tried with a string stream and with a stream of another file.
  for (const std::string& source : {other_file, short_file, dir + "missing"}) {
    std::istringstream string_stream(bytes);
    std::ifstream file_stream(stream_file, std::ios::binary);
    for (std::istream* stream : {static_cast<std::istream*>(&string_stream),
                                 static_cast<std::istream*>(&file_stream)}) {
      SCOPED_TRACE(std::string(stream == &string_stream ? "string" : "file") + " stream, source " +
                   source);
      stream->ignore(20);
      std::optional<ShrunkDataAndReader> read =
          ShrunkDataAndReader::Read(*stream, true, source, true);
      ASSERT_TRUE(read.has_value());
      ExpectColumnHolds(*read, values);
    }
  }
  for (const std::string& path : {stream_file, other_file, short_file}) std::remove(path.c_str());
}

TEST(ShrunkDataAndReaderTest, WrongVersionIsRefusedWithOneErrorLine) {
  const ShrunkDataAndReader column({1, 2, 3}, 2);
  std::string bytes = Written(column);
  // Byte 4 is the low byte of the version field, just after the 4-byte magic.
  bytes[4] = 2;
  // kDisallowUnexpected fails the test on any other log line, so exactly one ERROR line is
  // allowed.
  absl::ScopedMockLog log(absl::MockLogDefault::kDisallowUnexpected);
  EXPECT_CALL(log, Log(absl::LogSeverity::kError, _,
                       "ShrunkDataAndReader::Read: Incorrect file version: model.fst"));
  log.StartCapturingLogs();
  std::istringstream in(bytes);
  EXPECT_FALSE(ShrunkDataAndReader::Read(in, false, "model.fst", true).has_value());
}

// The older form: size, header words and data, each aligned to 16 bytes when `aligned`.
std::string OlderForm(const ShrunkDataAndReader& column, bool aligned) {
  // The size is stored in bytes; with alignment it is padded to 16 bytes before the header words.
  std::string bytes = Bytes64(8 * column.num_words());
  if (aligned) bytes.resize(16, '\0');
  bytes += Bytes64(column.header()[0]) + Bytes64(column.header()[1]);
  // The data words as a block written at position 0 holds them.
  return bytes + Written(column).substr(32);
}

TEST(ShrunkDataAndReaderTest, ReadsTheOlderFormWithoutMagic) {
  const std::vector<uint64_t> values = SampleValues();
  const ShrunkDataAndReader column(values, 3);
  for (bool aligned : {true, false}) {
    SCOPED_TRACE(aligned);
    std::istringstream in(OlderForm(column, aligned));
    std::optional<ShrunkDataAndReader> read = ShrunkDataAndReader::Read(in, false, "old", aligned);
    ASSERT_TRUE(read.has_value());
    ExpectColumnHolds(*read, values);
  }
}

TEST(ShrunkDataAndReaderTest, RefusesSizesTheStreamCannotHold) {
  const ShrunkDataAndReader column({7, 8, 9, 10}, 1);
  const std::string good = Written(column);
  struct Case {
    std::string name;
    uint64_t size;
  };
  // A size far beyond the stream would fail to allocate if it were not refused first.
  for (const Case& c : std::vector<Case>{{"beyond the stream", 16},
                                         {"far beyond", uint64_t{1} << 62},
                                         {"not whole words", 4}}) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    // Bytes 8 to 15 hold the size, right after the magic and version.
    bytes.replace(8, 8, Bytes64(c.size));
    absl::ScopedMockLog log(absl::MockLogDefault::kDisallowUnexpected);
    EXPECT_CALL(log, Log(absl::LogSeverity::kError, _,
                         "ShrunkDataAndReader::Read: Invalid size of region: src"));
    log.StartCapturingLogs();
    std::istringstream in(bytes);
    EXPECT_FALSE(ShrunkDataAndReader::Read(in, false, "src", true).has_value());
  }
}

TEST(ShrunkDataAndReaderTest, TruncatedBlocksFail) {
  const ShrunkDataAndReader column(SampleValues(), 3);
  const std::string good = Written(column);
  // Each length cuts the block inside its 32-byte fixed part: in the magic, the version or size,
  // or the header words.
  for (size_t length : {size_t{0}, size_t{3}, size_t{12}, size_t{20}, size_t{31}}) {
    SCOPED_TRACE(length);
    absl::ScopedMockLog log(absl::MockLogDefault::kDisallowUnexpected);
    EXPECT_CALL(log, Log(absl::LogSeverity::kError, _, HasSubstr("ShrunkDataAndReader::Read: ")));
    log.StartCapturingLogs();
    std::istringstream in(good.substr(0, length));
    EXPECT_FALSE(ShrunkDataAndReader::Read(in, false, "cut", true).has_value());
  }
}

TEST(ShrunkDataAndReaderTest, CanReadChecksTheExpectedCount) {
  const std::vector<uint64_t> values = SampleValues();
  std::istringstream in(Written(ShrunkDataAndReader(values, 3)));
  std::optional<ShrunkDataAndReader> read = ShrunkDataAndReader::Read(in, false, "n", true);
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(read->CanRead(values.size()));
  // 64 elements per word is a count far beyond what the stored words hold.
  EXPECT_FALSE(read->CanRead(64 * read->num_words()));
}

TEST(ShrunkDataAndReaderTest, CopiesShareTheWordsAndOutliveTheOriginal) {
  const std::vector<uint64_t> values = SampleValues();
  auto original = std::make_unique<ShrunkDataAndReader>(values, 3);
  ShrunkDataAndReader copy(*original);
  // Built from one value first, so that assignment must replace an existing region and reader.
  ShrunkDataAndReader assigned({1}, 1);
  assigned = *original;
  EXPECT_NE(copy.reader(), original->reader());
  // Destroying the original leaves the copies' shared region alive.
  original.reset();
  // The region lives on in the copies.
  ExpectColumnHolds(copy, values);
  ExpectColumnHolds(assigned, values);

  const ShrunkDataAndReader empty({}, 1);
  const ShrunkDataAndReader empty_copy(empty);
  // Copying an empty column binds a reader, unlike the original, and it still accepts a count of
  // 0.
  ASSERT_NE(empty_copy.reader(), nullptr);
  EXPECT_TRUE(empty_copy.CanRead(0));
}

TEST(ShrunkDataAndReaderTest, MovingTakesTheReaderAndRegion) {
  const std::vector<uint64_t> values = SampleValues();
  ShrunkDataAndReader source(values, 2);
  const uint64_t header0 = source.header()[0];
  ShrunkDataAndReader moved(std::move(source));
  // The defaulted move empties the source's reader, but the header array is copied, not cleared.
  EXPECT_EQ(source.reader(), nullptr);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(source.header()[0], header0);
  ExpectColumnHolds(moved, values);
}

TEST(ShrunkDataAndReaderTest, WriteReportsAFailedStream) {
  const ShrunkDataAndReader column({1, 2, 3}, 1);
  std::ostringstream out;
  // With the stream failed beforehand, the alignment check is the first to notice, so its message
  // is the one logged.
  out.setstate(std::ios::badbit);
  absl::ScopedMockLog log(absl::MockLogDefault::kDisallowUnexpected);
  EXPECT_CALL(log, Log(absl::LogSeverity::kError, _,
                       "ShrunkDataAndReader::Write: Alignment failed."));
  log.StartCapturingLogs();
  EXPECT_FALSE(column.Write(out));
}

TEST(ShrunkDataAndReaderTest, TypeIsShrunk) { EXPECT_EQ(ShrunkDataAndReader::Type(), "shrunk"); }

}  // namespace
}  // namespace nlp_fst
