/*
 * Tests `EliasFanoArray` queries against `std::lower_bound`, the dropping of decreasing values and
 * the extra size of the fast index. It also checks the exact byte layout of an empty array and
 * padding that follows the stream position. Round trips run through string streams and through a
 * file, with and without mapping, including map-mode reads whose `source` is not the stream's
 * file. Further cases cover the refusal of damaged or truncated blocks, with the lines they log,
 * and the sharing of copies and emptying of moved-from arrays. `Written` and `ReadBack` place a
 * block at a chosen offset.
 */
#include "speech/portable/fst/compact/elias_fano_array.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "absl/base/log_severity.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_collector.h"

namespace speech {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const std::string kMagicBytes("\x99\x36\xEE\x02\xF5\x57\xD5\x16", 8);

std::string Written(const EliasFanoArray& array, size_t position) {
  std::stringstream stream;
  // The filler makes the block start at `position`, so the padding depends on it.
  stream << std::string(position, 'x');
  EXPECT_TRUE(array.Write(stream));
  return stream.str();
}

// Reads without mapping from a string stream, starting at `position`.
std::optional<EliasFanoArray> ReadBack(const std::string& bytes, size_t position) {
  std::istringstream stream(bytes);
  stream.seekg(position);
  return EliasFanoArray::Read(stream, false, "test");
}

void ExpectValues(const EliasFanoArray& array, const std::vector<uint64_t>& values) {
  ASSERT_EQ(array.Size(), values.size());
  for (uint32_t i = 0; i < values.size(); ++i) ASSERT_EQ(array.Get(i), values[i]) << i;
  // The step of 1 + n/300 samples about 300 positions; 3000 values give a step of 11. Each sample
  // checks the value itself and the value plus one, which lands in a gap or on the next value.
  for (size_t i = 0; i < values.size(); i += 1 + values.size() / 300) {
    for (const uint64_t key : {values[i], values[i] + 1}) {
      const auto want = std::lower_bound(values.begin(), values.end(), key) - values.begin();
      ASSERT_EQ(array.LowerBound(key), want) << "LowerBound(" << key << ")";
    }
  }
}

TEST(EliasFanoArrayTest, Queries) {
  const std::vector<uint64_t> three = {0, 5, 10};
  const EliasFanoArray array(three, false);
  EXPECT_EQ(array.Get(1), 5u);
  // 10 is the first value >= 6, at index 2; every value is below 11, so that call gives `Size()`,
  // 3.
  EXPECT_EQ(array.LowerBound(6), 2u);
  EXPECT_EQ(array.LowerBound(11), 3u);
  EXPECT_EQ(array.LowerBound(0), 0u);

  const std::vector<uint64_t> repeats = {4, 4, 4, 9};
  const EliasFanoArray with_repeats(repeats, false);
  // The first of the three 4s is found; 5 skips all of them to the 9 at index 3.
  EXPECT_EQ(with_repeats.LowerBound(4), 0u);
  EXPECT_EQ(with_repeats.LowerBound(5), 3u);
}

TEST(EliasFanoArrayTest, LeavesOutValuesBelowTheirPredecessor) {
  const std::vector<uint64_t> values = {1, 5, 3, 7, 6, 7};
  // 3 is below 5 and 6 is below 7, so both are dropped; the second 7 equals its predecessor and
  // stays.
  ExpectValues(EliasFanoArray(values, true), {1, 5, 7, 7});
}

TEST(EliasFanoArrayTest, FastLowerBoundOnlyAddsAnIndex) {
  std::mt19937_64 rng(5);
  std::vector<uint64_t> values;
  uint64_t v = 0;
  // Gaps of 0 to 49 keep the values non-decreasing, with repeats possible.
  for (int i = 0; i < 3000; ++i) values.push_back(v += rng() % 50);
  const EliasFanoArray plain(values, false);
  const EliasFanoArray fast(values, true);
  ExpectValues(plain, values);
  ExpectValues(fast, values);
  // Both arrays answer alike, so the index shows only as extra bytes.
  EXPECT_GT(fast.StorageBytes(), plain.StorageBytes());
}

TEST(EliasFanoArrayTest, DefaultArray) {
  const EliasFanoArray array;
  EXPECT_EQ(array.Size(), 0u);
  EXPECT_EQ(array.StorageBytes(), 13u);
  EXPECT_EQ(array.LowerBound(0), 0u);
  const std::string bytes = Written(array, 0);
  // 17 header bytes, 15 padding bytes up to 32, then the 13-byte empty string.
  ASSERT_EQ(bytes.size(), 17u + 15u + 13u);
  EXPECT_EQ(bytes.substr(0, 17), kMagicBytes + std::string("\x01\x0D\0\0\0\0\0\0\0", 9));
  EXPECT_EQ(bytes.substr(17, 15), std::string(15, '\0'));
  EXPECT_EQ(bytes.substr(32), std::string("\x03\0\0\0\0\x01\0\0\0\0\0\0\0", 13));
  const std::optional<EliasFanoArray> read = ReadBack(bytes, 0);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->Size(), 0u);
}

// Padding fills up to the next multiple of 16 counted from the start of the stream.
TEST(EliasFanoArrayTest, PaddingFollowsTheStreamPosition) {
  struct Case {
    size_t position;
    size_t padding;
  };
  // Header ends are 17, 25, 32 and 33, padded to 32, 32, 32 and 48 respectively.
  for (const Case& c : std::vector<Case>{{0, 15}, {8, 7}, {15, 0}, {16, 15}}) {
    const std::string bytes = Written(EliasFanoArray(), c.position);
    EXPECT_EQ(bytes.size(), c.position + 17 + c.padding + 13) << "at " << c.position;
    const std::optional<EliasFanoArray> read = ReadBack(bytes, c.position);
    ASSERT_TRUE(read.has_value()) << "at " << c.position;
    EXPECT_EQ(read->StorageBytes(), 13u);
  }
}

TEST(EliasFanoArrayTest, WriteThenRead) {
  std::vector<uint64_t> values;
  // `v * v / 7` repeats at the start: v = 0, 1 and 2 all give 0, and v = 3 gives 1.
  for (uint64_t v = 0; v < 5000; ++v) values.push_back(v * v / 7);
  for (const bool fast : {false, true}) {
    const EliasFanoArray array(values, fast);
    // Written at 3, the header ends at 20 and the padding fills 12 bytes up to 32.
    const std::string bytes = Written(array, 3);
    const std::optional<EliasFanoArray> read = ReadBack(bytes, 3);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->StorageBytes(), array.StorageBytes());
    ExpectValues(*read, values);
  }
}

TEST(EliasFanoArrayTest, ReadsMappedFromAFile) {
  std::vector<uint64_t> values;
  // Every fifth value gets an extra 1, which keeps the values strictly increasing with uneven
  // gaps.
  for (uint64_t v = 0; v < 20000; ++v) values.push_back(3 * v + (v % 5 == 0));
  const std::string path = ::testing::TempDir() + "/elias_fano_array_test.bin";
  {
    // The scope closes and flushes the file before it is opened for reading.
    std::ofstream out(path, std::ios::binary);
    // The six bytes of "prefix" put the first block at position 6.
    out << "prefix";
    ASSERT_TRUE(EliasFanoArray(values, false).Write(out));
    // A second, empty block right after the first shows where `Read` leaves the stream.
    ASSERT_TRUE(EliasFanoArray().Write(out));
  }
  std::ifstream in(path, std::ios::binary);
  in.seekg(6);
  for (const bool memorymap : {true, false}) {
    // Each mode rereads the first block from its start.
    in.seekg(6);
    const std::optional<EliasFanoArray> read = EliasFanoArray::Read(in, memorymap, path);
    ASSERT_TRUE(read.has_value()) << "memorymap " << memorymap;
    ExpectValues(*read, values);
    const std::optional<EliasFanoArray> next = EliasFanoArray::Read(in, memorymap, path);
    ASSERT_TRUE(next.has_value()) << "the stream is left after the first block";
    EXPECT_EQ(next->Size(), 0u);
  }
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

// A map-mode read maps only the file its stream reads. A string stream, or a stream of another
// file, whose `source` names a file with other bytes, a file too short for the string or no file
// at all reads the stream's own bytes.
TEST(EliasFanoArrayTest, MapModeReadsTheStreamWhenSourceIsNotItsFile) {
  std::vector<uint64_t> values;
  for (uint64_t v = 0; v < 3000; ++v) values.push_back(5 * v + v % 3);
  std::vector<uint64_t> other_values;
  for (uint64_t v = 0; v < 3000; ++v) other_values.push_back(7 * v);
  const std::string bytes = Written(EliasFanoArray(values, false), 5);
  const std::string dir =
      ::testing::TempDir() + "/elias_fano_map_mode_" + std::to_string(getpid()) + "_";
  const std::string stream_file = dir + "stream.bin";
  const std::string other_file = dir + "other.bin";
  const std::string short_file = dir + "short.bin";
  WriteFile(stream_file, bytes);
  WriteFile(other_file, Written(EliasFanoArray(other_values, false), 5));
  // 40 bytes reach past the padding at 32 but hold only 8 bytes of the string.
  WriteFile(short_file, bytes.substr(0, 40));
  // None of these sources passes `MayMapRegion` for either stream, so every read below must fall
  // back to reading the stream.
  for (const std::string& source : {other_file, short_file, dir + "missing.bin"}) {
    std::istringstream string_stream(bytes);
    std::ifstream file_stream(stream_file, std::ios::binary);
    for (std::istream* stream : {static_cast<std::istream*>(&string_stream),
                                 static_cast<std::istream*>(&file_stream)}) {
      SCOPED_TRACE(std::string(stream == &string_stream ? "string" : "file") + " stream, source " +
                   source);
      stream->seekg(5);
      const std::optional<EliasFanoArray> read = EliasFanoArray::Read(*stream, true, source);
      ASSERT_TRUE(read.has_value());
      ExpectValues(*read, values);
      // Whichever way the string was obtained, the stream ends up right after the block.
      EXPECT_EQ(stream->tellg(), static_cast<std::streamoff>(bytes.size()));
    }
  }
  for (const std::string& path : {stream_file, other_file, short_file}) std::remove(path.c_str());
}

TEST(EliasFanoArrayTest, RefusesBadBlocks) {
  const std::vector<uint64_t> three = {0, 5, 10};
  const std::string good = Written(EliasFanoArray(three, false), 0);
  ASSERT_TRUE(ReadBack(good, 0).has_value());
  // A refused block logs nothing; a refused string logs what the decoder refused, on one line.
  struct Case {
    const char* name;
    size_t offset;
    std::string bytes;
    std::string logged;
  };
  // Offset 0 is the magic, 8 the block version, 9 the length and 32 the string's first byte after
  // 15 bytes of padding. Only the last two cases reach the decoder.
  for (const Case& c : std::vector<Case>{
           {"magic", 0, "\x98", ""},
           {"block version 2", 8, "\x02", ""},
           {"length beyond the stream", 9, std::string("\0\0\0\0\0\0\0\x10", 8), ""},
           {"length one past the stream", 9, std::string("\x10", 1), ""},
           {"string version", 32, "\x07", "Unsupported version: 7"},
           {"string longer than the length", 9, std::string("\x0E", 1), "in a span of 14"},
       }) {
    std::string bad = good;
    bad.replace(c.offset, c.bytes.size(), c.bytes);
    // A collector per case captures only that case's log lines.
    const testing_util::ScopedLogCollector log;
    EXPECT_FALSE(ReadBack(bad, 0).has_value()) << c.name;
    const std::vector<testing_util::ScopedLogCollector::Line> lines = log.lines();
    if (c.logged.empty()) {
      EXPECT_TRUE(lines.empty()) << c.name << " logged " << lines.front().text;
      continue;
    }
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0].severity, absl::LogSeverity::kError) << c.name;
    EXPECT_THAT(lines[0].text, StartsWith("INTERNAL: RET_CHECK failure (")) << c.name;
    EXPECT_THAT(lines[0].text, HasSubstr(c.logged)) << c.name;
    EXPECT_THAT(lines[0].text, Not(HasSubstr("\n"))) << c.name << ": a stack trace follows";
  }
  // Every cut of the good block, from 0 bytes to one byte short, must be refused, and anything
  // logged must stay on one line.
  for (size_t n = 0; n < good.size(); ++n) {
    const testing_util::ScopedLogCollector log;
    EXPECT_FALSE(ReadBack(good.substr(0, n), 0).has_value()) << "cut to " << n;
    for (const std::string& text : log.texts()) {
      EXPECT_THAT(text, Not(HasSubstr("\n"))) << "cut to " << n;
    }
  }
}

TEST(EliasFanoArrayTest, CopiesShareAndMovesEmpty) {
  const std::vector<uint64_t> three = {0, 5, 10};
  std::optional<EliasFanoArray> original(EliasFanoArray(three, false));
  const EliasFanoArray copy = *original;
  // Moving leaves `original` with a null `impl_`, which reads as empty.
  EliasFanoArray moved = std::move(*original);
  EXPECT_EQ(original->Size(), 0u);
  EXPECT_EQ(original->StorageBytes(), 0u);
  // Destroying the moved-from array leaves `copy` and `moved`, which still hold the bytes,
  // working.
  original.reset();
  EXPECT_EQ(copy.Get(2), 10u);
  EXPECT_EQ(moved.LowerBound(6), 2u);
}

}  // namespace
}  // namespace speech
