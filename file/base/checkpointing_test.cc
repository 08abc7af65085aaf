/*
 * Tests for the checkpoint writer and readers, run against an in-memory file system registered
 * under "/ckpt/". Writer tests produce records and compare the raw file text with the documented
 * layout, then read the records back. Reader tests often build record text by hand with RecordText
 * so they can plant damaged, torn or odd records beside good ones. Each test uses its own path, so
 * every test shares the one map without clashing. Records owns the pointers the readers return,
 * and the death tests pin the messages that misuse produces.
 */
#include "file/base/checkpointing.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "absl/log/check.h"
#include "absl/strings/cord.h"
#include "absl/strings/escaping.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "file/base/file.h"
#include "file/base/file_factory.h"
#include "file/base/options.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/fingerprint_interleaved.h"
#include "testing/fake_file_system.h"
#include "testing/scoped_log_collector.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The in-memory files of this test process, under "/ckpt/".
std::map<std::string, std::string>& Files() {
  // The factory is created and registered only on the first call and is never freed. Tests call
  // Files() before making a writer so that "/ckpt/" paths resolve from the writer's constructor
  // onward.
  static file_testing::FakeFileFactory* const fs = [] {
    auto* factory = new file_testing::FakeFileFactory();
    CHECK(FileFactory::RegisterFactoryPrefix(factory, "/ckpt/"));
    return factory;
  }();
  return fs->files;
}

// One record as the writer lays it out; `fingerprint` -1 means the body's own.
std::string RecordText(absl::string_view body, int64_t fingerprint = -1) {
  // -1 picks the body's own fingerprint. Any other value is written as given, e.g. 0 makes a
  // reader skip the check and 12345 makes the check fail.
  const uint64_t value = fingerprint == -1 ? FingerprintInterleavedImplementation(body)
                                           : static_cast<uint64_t>(fingerprint);
  char header[100];
  // PRIx64 with %016 pads to 16 lowercase hex digits, matching what the reader parses; %zu is the
  // body length in bytes.
  std::snprintf(header, sizeof(header), "*** CHECKPOINT %zu %016" PRIx64 " ***\n", body.size(),
                value);
  return absl::StrCat(header, body);
}

// The lines of the body of the only record in `text`.
std::vector<std::string> BodyLines(const std::string& text) {
  // The body is taken to run to the end of the text, so this only works on a file holding a single
  // record.
  const size_t header_end = text.find('\n');
  std::vector<std::string> lines =
      absl::StrSplit(absl::string_view(text).substr(header_end + 1), '\n');
  // A body ending in LF splits into a trailing empty piece. It is dropped so that "a\nb\n" gives
  // two lines.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Keeps collection order, so tests can count one kind of message or match a sequence of them.
std::vector<std::string> LogsStartingWith(const testing_util::ScopedLogCollector& log,
                                          absl::string_view prefix) {
  std::vector<std::string> found;
  for (const std::string& text : log.texts()) {
    if (absl::StartsWith(text, prefix)) found.push_back(text);
  }
  return found;
}

// Owns the records a reader returns.
struct Records {
  // Readers hand ownership to the caller, so every pointer in the list is deleted when the holder
  // leaves scope, even after a failed ASSERT.
  ~Records() {
    for (CheckpointRecord* record : list) delete record;
  }
  std::vector<CheckpointRecord*> list;
};

TEST(CheckpointWriterTest, EmptyRecordHoldsTheThreeInternalEntries) {
  Files();
  const std::string path = "/ckpt/empty";
  CheckpointWriter writer(path);
  EXPECT_EQ(Files().count(path), 1u);
  // Taken before StartRecord, so the record's timestamp_secs must lie at or after it; the 5-second
  // slack allows for a slow run.
  const int64_t before = std::time(nullptr);
  writer.StartRecord();
  ASSERT_TRUE(writer.TryEndRecord());

  const std::string text = Files()[path];
  // The expected header is rebuilt from the body actually written, because hostname and timestamps
  // differ between runs.
  const size_t header_end = text.find('\n');
  const std::string body = text.substr(header_end + 1);
  char expected_header[100];
  std::snprintf(expected_header, sizeof(expected_header), "*** CHECKPOINT %zu %016" PRIx64 " ***",
                body.size(), FingerprintInterleavedImplementation(body));
  EXPECT_EQ(text.substr(0, header_end), expected_header);
  const std::vector<std::string> lines = BodyLines(text);
  // An empty record still holds exactly the three internal entries, in this order.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines[0], StartsWith("internal.hostname "));
  EXPECT_THAT(lines[1], StartsWith("internal.timestamp "));
  EXPECT_THAT(lines[2], StartsWith("internal.timestamp_secs "));

  std::unique_ptr<CheckpointRecord> record(CheckpointRecord::Read(path));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->length(), 3);
  EXPECT_GE(record->GetRecordTime(), before);
  EXPECT_LE(record->GetRecordTime(), before + 5);
}

TEST(CheckpointWriterTest, HeaderFormatsLengthAndFingerprint) {
  const std::string body(41, 'b');
  // A 41-byte body with fingerprint 0x1f must give "41 000000000000001f": decimal length,
  // zero-padded hex.
  EXPECT_THAT(RecordText(body, 0x1f), StartsWith("*** CHECKPOINT 41 000000000000001f ***\n"));
}

TEST(CheckpointWriterTest, TypedValuesReadBack) {
  Files();
  const std::string path = "/ckpt/typed";
  std::string binary;
  // i * 7 cut to a char covers NUL and non-printable bytes, so the value can only be stored
  // through base64.
  for (int i = 0; i < 10000; ++i) binary.push_back(static_cast<char>(i * 7));
  absl::Cord binary_cord;
  for (size_t i = 0; i < binary.size(); i += 1000) binary_cord.Append(binary.substr(i, 1000));
  {
    CheckpointWriter writer(path);
    writer.StartRecord();
    writer.AddInt("int", -7);
    writer.AddInt64("int64", std::numeric_limits<int64_t>::min());
    writer.AddUint64("uint64", std::numeric_limits<uint64_t>::max());
    writer.AddDouble("double", 0.1);
    writer.AddBinaryEntry("cord", binary_cord);
    // The explicit length keeps the leading NUL, which a C string would cut off.
    writer.AddBinaryEntry("bytes", absl::string_view("\0\xff", 2));
    writer.AddEntry("empty", "");
    writer.AddFilepos("/ckpt/output", 42);
    writer.AddFilepos("/dev/null", 10);
    ASSERT_TRUE(writer.TryEndRecord());
  }
  // An empty value is stored as the key, one space and LF.
  EXPECT_THAT(Files()[path], HasSubstr("\nempty \n"));
  EXPECT_THAT(Files()[path], HasSubstr(absl::StrCat("\ncord ", absl::Base64Escape(binary), "\n")));

  std::unique_ptr<CheckpointRecord> record(CheckpointRecord::Read(path));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->GetInt("int"), -7);
  EXPECT_EQ(record->GetInt64("int64"), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(record->GetUint64("uint64"), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(record->GetDouble("double"), 0.1);
  std::string decoded;
  ASSERT_TRUE(record->GetBinaryEntry("cord", &decoded));
  EXPECT_EQ(decoded, binary);
  ASSERT_TRUE(record->GetBinaryEntry("bytes", &decoded));
  EXPECT_EQ(decoded, std::string("\0\xff", 2));
  EXPECT_EQ(record->GetInt64("/ckpt/output"), 42);
  // The "/dev/null" position was never written, so the record has no such key.
  EXPECT_FALSE(record->Contains("/dev/null"));
  std::string value;
  record->GetEntry("empty", &value);
  EXPECT_EQ(value, "");
  char buffer[8];
  // The buffer form returns the value's length (2 for "-7") and NUL-terminates within the 8 bytes.
  EXPECT_EQ(record->GetEntry("int", buffer, sizeof(buffer)), 2);
  EXPECT_STREQ(buffer, "-7");
}

TEST(CheckpointWriterTest, NestedBlocksPrefixKeys) {
  Files();
  const std::string path = "/ckpt/nested";
  {
    CheckpointWriter writer(path);
    writer.StartRecord();
    // Nesting "b" inside "a" gives keys prefixed "a-b-". Reopening "b" after "a" closes gives
    // "b-", so the key "count" is used three times without counting as a duplicate.
    writer.StartNestedBlock("a");
    writer.AddInt("count", 1);
    writer.StartNestedBlock("b");
    writer.AddInt("count", 2);
    writer.EndNestedBlock("b");
    writer.EndNestedBlock("a");
    writer.StartNestedBlock("b");
    writer.AddInt("count", 3);
    writer.EndNestedBlock("b");
    ASSERT_TRUE(writer.TryEndRecord());
  }
  std::unique_ptr<CheckpointRecord> record(CheckpointRecord::Read(path));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->GetInt("a-count"), 1);
  EXPECT_EQ(record->GetInt("a-b-count"), 2);
  EXPECT_EQ(record->GetInt("b-count"), 3);
  EXPECT_NE(record->GetRecordTime(), 0);
  record->EnterNestedBlock("a");
  EXPECT_EQ(record->GetInt("count"), 1);
  // Inside a block the lookup is scoped, and no "a-internal.timestamp_secs" exists, so the time
  // reads as 0.
  EXPECT_EQ(record->GetRecordTime(), 0);
  record->EnterNestedBlock("b");
  EXPECT_EQ(record->GetInt("count"), 2);
  record->ExitNestedBlock("b");
  record->ExitNestedBlock("a");
  EXPECT_NE(record->GetRecordTime(), 0);
}

TEST(CheckpointWriterTest, BulkEntriesRecordTheirPlaces) {
  Files();
  const std::string path = "/ckpt/bulk";
  {
    CheckpointWriter writer(path);
    writer.StartRecord();
    // The test writes into the writer's bulk file directly. The first entry lands at 0+5, the
    // second at 5+7, and the file size is 12.
    File* bulk = writer.StartAddingBulkDataEntry("first");
    ASSERT_EQ(bulk->Write("12345", 5), 5);
    ASSERT_TRUE(writer.FinishAddingBulkDataEntry("first"));
    bulk = writer.StartAddingBulkDataEntry("second");
    ASSERT_EQ(bulk->Write("abcdefg", 7), 7);
    ASSERT_TRUE(writer.FinishAddingBulkDataEntry("second"));
    ASSERT_TRUE(writer.TryEndRecord());
  }
  const std::vector<std::string> lines = BodyLines(Files()[path]);
  // Three internal entries, two places, the size, then the path: seven lines.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[3], "internal.bulk_data_filefirst 0+5");
  EXPECT_EQ(lines[4], "internal.bulk_data_filesecond 5+7");
  EXPECT_EQ(lines[5], "internal.bulk_data_file.size 12");
  EXPECT_THAT(lines[6], StartsWith("internal.bulk_data_file /ckpt/bulk_bulk_"));

  std::unique_ptr<CheckpointRecord> record(CheckpointRecord::Read(path));
  ASSERT_NE(record, nullptr);
  std::string value;
  // Reading in reverse order shows that entries are found by their recorded offsets, not by
  // reading the file in order.
  record->GetBulkDataEntry("second", &value);
  EXPECT_EQ(value, "abcdefg");
  record->GetBulkDataEntry("first", &value);
  EXPECT_EQ(value, "12345");
  std::string name;
  record->GetBulkDataFileName(&name);
  EXPECT_EQ(Files()[name], "12345abcdefg");
}

TEST(CheckpointWriterTest, RecordsAreAppended) {
  Files();
  const std::string path = "/ckpt/appended";
  // Existing content is kept; records are appended after it and the reader skips the stray line.
  Files()[path] = "existing line\n";
  CheckpointWriter writer(path);
  for (int i = 0; i < 3; ++i) {
    writer.StartRecord();
    writer.AddInt("i", i);
    ASSERT_TRUE(writer.TryEndRecord());
  }
  EXPECT_THAT(Files()[path], StartsWith("existing line\n*** CHECKPOINT "));
  Records records;
  CheckpointRecord::ReadAll(path, &records.list);
  ASSERT_EQ(records.list.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(records.list[i]->GetInt("i"), i);
}

TEST(CheckpointWriterDeathTest, MisuseIsFatal) {
  Files();
  const std::string path = "/ckpt/misuse";
  CheckpointWriter writer(path);
  writer.StartRecord();
  // The expected messages are regexes, so the parentheses of the failed checks are escaped.
  EXPECT_DEATH(writer.AddEntry("a key", "v"), "legal_key_char\\(key\\[i\\]\\)");
  EXPECT_DEATH(writer.AddEntry("key", "a value"), "legal_value_char\\(piece\\[i\\]\\)");
  // An LF in a value fails with its own message naming the key.
  EXPECT_DEATH(writer.AddEntry("key", "line\n"), "Value contains invalid char in key key");
  writer.AddInt("count", 1);
  // The first "count" was accepted, so the second collides in the record's key set.
  EXPECT_DEATH(writer.AddInt("count", 2), "Key count is duplicated");
  EXPECT_DEATH(writer.StartRecord(), "Did not end previous record");
  writer.StartNestedBlock("b");
  writer.StartNestedBlock("a");
  // Blocks close innermost first; the scope "b-a-" lists the outer block first, and closing "b"
  // here is refused.
  EXPECT_DEATH(writer.EndNestedBlock("b"), "Name: b Scope: b-a-");
  // A record cannot end while a block is open.
  EXPECT_DEATH(writer.TryEndRecord(), "Need to call EndNestedBlock for b-a-");
}

// ----- Reading -----

class CheckpointReaderTest : public ::testing::Test {
 protected:
  // Writes a record holding "n <n>" with the writer.
  void WriteRecords(const std::string& path, int from, int to) {
    // One writer appends every record, opening and closing the file once per record.
    CheckpointWriter writer(path);
    for (int n = from; n < to; ++n) {
      writer.StartRecord();
      writer.AddInt("n", n);
      ASSERT_TRUE(writer.TryEndRecord());
    }
  }

  void SetUp() override { Files(); }
};

TEST_F(CheckpointReaderTest, TornLastRecordGivesTheOneBefore) {
  const std::string path = "/ckpt/torn";
  WriteRecords(path, 1, 3);
  // The header claims 11 body bytes, but dropping the last 4 leaves 7 ("n 3\nmor"). The record is
  // torn, so the reader logs it once and returns n 2.
  const std::string whole = RecordText("n 3\nmore 4\n");
  Files()[path] += whole.substr(0, whole.size() - 4);
  testing_util::ScopedLogCollector log;
  std::unique_ptr<CheckpointRecord> record(CheckpointRecord::Read(path));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->GetInt("n"), 2);
  EXPECT_EQ(LogsStartingWith(log, "Truncated checkpoint: ").size(), 1u);
}

TEST_F(CheckpointReaderTest, DamagedRecordsAreSkipped) {
  const std::string path = "/ckpt/damaged";
  std::string text;
  text += RecordText("n 1\n", 0);                              // fingerprint 0: not checked
  text += "some other line\n";                                 // ignored silently
  text += RecordText("n 2\n", 12345);                          // wrong fingerprint
  text += "*** CHECKPOINT 0 0000000000000000 ***\n";           // length 0
  text += "*** CHECKPOINT -1 0000000000000000 ***\n";          // negative
  text += "*** CHECKPOINT 4294967296 0000000000000000 ***\n";  // beyond 32 bits
  text += "*** CHECKPOINT 4 zz ***\n";                         // fingerprint not hexadecimal
  text += RecordText("n 3\n\nx 1\n");                          // empty line
  text += RecordText("n 4");                                   // no final LF: parses
  Files()[path] = text;

  testing_util::ScopedLogCollector log;
  Records records;
  CheckpointRecord::ReadAll(path, &records.list);
  // Only n 1 (fingerprint check skipped) and n 4 (no final LF) survive. n 2 fails its fingerprint,
  // the four bad headers are malformed, and the blank line makes n 3 unparsable.
  ASSERT_EQ(records.list.size(), 2u);
  EXPECT_EQ(records.list[0]->GetInt("n"), 1);
  EXPECT_EQ(records.list[1]->GetInt("n"), 4);
  EXPECT_THAT(LogsStartingWith(log, "Malformed checkpoint header "),
              ElementsAre(HasSubstr(" 0 "), HasSubstr(" -1 "), HasSubstr(" 4294967296 "),
                          HasSubstr(" zz ")));
  EXPECT_EQ(LogsStartingWith(log, "Checkpoint data corrupted: ").size(), 1u);
  EXPECT_EQ(LogsStartingWith(log, "Could not parse checkpoint data: ").size(), 1u);
}

TEST_F(CheckpointReaderTest, ParseRecordRules) {
  struct Case {
    std::string body;
    bool ok;
    size_t pairs;
  };
  // An empty body is valid with zero pairs, and a key may have no value. A blank line, an empty
  // key, a second space, '*' in a key and 0x7F in a value each reject the body.
  for (const Case& c :
       {Case{"", true, 0}, Case{"k v\n", true, 1}, Case{"k\n", true, 1}, Case{"k v", true, 1},
        Case{"k v\n\n", false, 0}, Case{" v\n", false, 0}, Case{"k v w\n", false, 0},
        Case{"k*\n", false, 0}, Case{"k \x7f\n", false, 0}}) {
    CheckpointRecord::Pairs pairs;
    EXPECT_EQ(CheckpointRecord::parse_record(c.body, &pairs), c.ok) << c.body;
    if (c.ok) {
      EXPECT_EQ(pairs.size(), c.pairs) << c.body;
    }
  }
}

TEST_F(CheckpointReaderTest, HeaderLengthBeyondTheFileIsATruncatedRecord) {
  const std::string path = "/ckpt/huge";
  // 2147483647 is a well-formed length, unlike the 32-bit overflow above, but far beyond the bytes
  // that follow. The record is treated as torn and n 1 is still returned.
  Files()[path] = RecordText("n 1\n") + "*** CHECKPOINT 2147483647 0000000000000000 ***\nn 2\n";
  testing_util::ScopedLogCollector log;
  std::unique_ptr<CheckpointRecord> record(CheckpointRecord::Read(path));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->GetInt("n"), 1);
  EXPECT_EQ(LogsStartingWith(log, "Truncated checkpoint: ").size(), 1u);
}

TEST_F(CheckpointReaderTest, BulkDataFileIsCheckedAndFoundBesideTheCheckpoint) {
  const std::string path = "/ckpt/dir/relocated";
  Files()["/ckpt/dir/side"] = "0123456789";
  std::string text;
  // "./side" does not resolve from the current directory; found beside the checkpoint file.
  text += RecordText(
      "n 1\ninternal.bulk_data_filex 2+3\ninternal.bulk_data_file.size 10\n"
      "internal.bulk_data_file ./side\n");
  // A bare name is not looked for elsewhere.
  text += RecordText("n 2\ninternal.bulk_data_file.size 10\ninternal.bulk_data_file side\n");
  // Wrong size.
  text +=
      RecordText("n 3\ninternal.bulk_data_file.size 11\ninternal.bulk_data_file /ckpt/dir/side\n");
  // No size.
  text += RecordText("n 4\ninternal.bulk_data_file /ckpt/dir/side\n");
  // A size that is not a number makes the record invalid.
  text +=
      RecordText("n 5\ninternal.bulk_data_file.size ten\ninternal.bulk_data_file /ckpt/dir/side\n");
  Files()[path] = text;

  testing_util::ScopedLogCollector log;
  Records records;
  CheckpointRecord::ReadAll(path, &records.list);
  // Only n 1 is valid; its entry x at 2+3 of "0123456789" reads "234". The bare name, wrong size,
  // missing size and non-numeric size each drop their record.
  ASSERT_EQ(records.list.size(), 1u);
  CheckpointRecord* record = records.list[0];
  EXPECT_EQ(record->GetInt("n"), 1);
  std::string name;
  record->GetBulkDataFileName(&name);
  EXPECT_EQ(name, "/ckpt/dir/side");
  std::string value;
  record->GetBulkDataEntry("x", &value);
  EXPECT_EQ(value, "234");
  // Of the four rejected records, only the wrong and missing sizes log at ERROR.
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Bulk data file has 10 bytes. Expected 11 bytes.",
                          "No size found for bulk data file /ckpt/dir/side"));
}

TEST_F(CheckpointReaderTest, ReadNGivesTheLastRecordsOldestFirst) {
  const std::string path = "/ckpt/readn";
  WriteRecords(path, 1, 6);
  // Restores the flag when the test ends, so the smaller suffix size does not leak into later
  // tests.
  absl::FlagSaver saver;
  // A small first suffix makes the reader widen its scan.
  absl::SetFlag(&FLAGS_checkpointing_hack_initial_suffix_bytes, 100);
  Records records;
  // Of records n 1 to n 5, the last three come back oldest first, and the returned pointer is the
  // vector's last element itself.
  CheckpointRecord* last = CheckpointRecord::ReadN(path, &records.list, 3, nullptr);
  ASSERT_EQ(records.list.size(), 3u);
  EXPECT_EQ(records.list[0]->GetInt("n"), 3);
  EXPECT_EQ(records.list[1]->GetInt("n"), 4);
  EXPECT_EQ(records.list[2]->GetInt("n"), 5);
  EXPECT_EQ(last, records.list[2]);

  std::unique_ptr<CheckpointRecord> only(CheckpointRecord::Read(path));
  ASSERT_NE(only, nullptr);
  EXPECT_EQ(only->GetInt("n"), 5);

  Records all;
  // Asking for more records than exist gives all five.
  CheckpointRecord::ReadN(path, &all.list, 10, nullptr);
  EXPECT_EQ(all.list.size(), 5u);
}

TEST_F(CheckpointReaderTest, FilterDropsRecords) {
  const std::string path = "/ckpt/filter";
  WriteRecords(path, 1, 6);
  class EvenOnly : public CheckpointRecord::Filter {
   public:
    // Declared repeatable because the reader runs the filter once per record.
    bool IsRepeatable() const override { return true; }
    bool Run(const CheckpointRecord* record) override { return record->GetInt("n") % 2 == 0; }
  } filter;
  Records records;
  // Starting at offset 0 with the filter keeps only the even n of 1 to 5: 2 and 4.
  CheckpointRecord::Read(path, 0, &records.list, &filter);
  ASSERT_EQ(records.list.size(), 2u);
  EXPECT_EQ(records.list[0]->GetInt("n"), 2);
  EXPECT_EQ(records.list[1]->GetInt("n"), 4);
}

TEST_F(CheckpointReaderTest, MissingFileGivesNull) {
  testing_util::ScopedLogCollector log;
  // A file that cannot be opened gives null from both overloads; the collector keeps any resulting
  // logs out of the test output.
  EXPECT_EQ(CheckpointRecord::Read("/ckpt/missing"), nullptr);
  Records records;
  EXPECT_EQ(CheckpointRecord::Read("/ckpt/missing", &records.list), nullptr);
}

TEST_F(CheckpointReaderTest, GetTruncatedFileCutsBackToTheRecordedPosition) {
  const std::string path = "/ckpt/trunc";
  {
    CheckpointWriter writer(path);
    writer.StartRecord();
    // Both outputs are recorded at 100. The 120-byte file is cut to 100, but the 80-byte file
    // cannot reach that position.
    writer.AddFilepos("/ckpt/out_long", 100);
    writer.AddFilepos("/ckpt/out_short", 100);
    ASSERT_TRUE(writer.TryEndRecord());
  }
  Files()["/ckpt/out_long"] = std::string(120, 'x');
  Files()["/ckpt/out_short"] = std::string(80, 'x');
  std::unique_ptr<CheckpointRecord> record(CheckpointRecord::Read(path));
  ASSERT_NE(record, nullptr);

  File* file = record->GetTruncatedFile("/ckpt/out_long");
  ASSERT_NE(file, nullptr);
  int64_t position = -1;
  // The returned file is positioned at the cut, ready for further writes; the size is checked only
  // after Close.
  ASSERT_TRUE(file->Tell(&position, file::Defaults()).ok());
  EXPECT_EQ(position, 100);
  ASSERT_TRUE(file->Close(file::Defaults()).ok());
  EXPECT_EQ(Files()["/ckpt/out_long"].size(), 100u);

  testing_util::ScopedLogCollector log;
  EXPECT_EQ(record->GetTruncatedFile("/ckpt/out_short"), nullptr);
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Failed to truncate '/ckpt/out_short' to 100 (based on checkpoint): "
                          "file-size is only 80"));
  // The refused truncation leaves the short file untouched.
  EXPECT_EQ(Files()["/ckpt/out_short"].size(), 80u);
  // A file with no recorded position gives null.
  EXPECT_EQ(record->GetTruncatedFile("/ckpt/unknown"), nullptr);
}

TEST_F(CheckpointReaderTest, MisuseOfARecordIsFatal) {
  const std::string path = "/ckpt/recordmisuse";
  WriteRecords(path, 1, 2);
  std::unique_ptr<CheckpointRecord> record(CheckpointRecord::Read(path));
  ASSERT_NE(record, nullptr);
  EXPECT_DEATH(record->GetInt("missing"), "Could not find key: missing");
  EXPECT_DEATH(record->GetInt("internal.hostname"), "Value is not an int");
  // The record holds four entries (three internal ones plus "n"), so index 4 is one past the end.
  EXPECT_DEATH(record->GetEntryValue(4), "idx < length_");
  EXPECT_DEATH(record->GetEntryValue(-1), "idx >= 0");
  std::string name;
  // Records without "internal.bulk_data_file" have no bulk data, and asking for its name is fatal.
  EXPECT_DEATH(record->GetBulkDataFileName(&name), "No bulk data in record");
}

}  // namespace
