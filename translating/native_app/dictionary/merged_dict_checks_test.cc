/*
 * Exercises the merged-dictionary checks in the loader's order: file checks, cross-file checks,
 * segment extraction, per-segment checks and cross-segment checks. Files are built with
 * MergedDictWriter or patched byte by byte. Files copies them into u32-aligned buffers and hands
 * them on as MemoryArea lists, and RunAllChecks runs all five stages on one list so a test can see
 * which stage rejects a fault. Helpers that edit a field recompute the segment and file checksums
 * afterwards, so the intended fault is the only one left for the checks to find. Log texts are
 * captured with ScopedLogCollector to pin down which files or segments get reported.
 */
#include "translating/native_app/dictionary/merged_dict_checks.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/mergeddict/merged_dict_writer.h"
#include "testing/mergeddict/sample_dictionary.h"
#include "testing/scoped_log_collector.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing_mergeddict::MergedDictWriter;
using ::testing_mergeddict::RawSegment;
using ::testing_mergeddict::SegmentRef;

// Loaded files: u32-aligned copies of file bytes, as a loader holds them.
class Files {
 public:
  // Allocates (size + 3) / 4 + 1 zeroed words, so the buffer is never empty and bytes past the
  // size read as zero; a 64-byte file takes 17 words, 68 bytes.
  void Add(const std::string& bytes) {
    buffers_.emplace_back((bytes.size() + 3) / 4 + 1, 0);
    std::memcpy(buffers_.back().data(), bytes.data(), bytes.size());
    sizes_.push_back(bytes.size());
  }
  // Names are dropped; files go in the map's key order, which fixes the file indices the checks
  // report.
  void AddAll(const std::map<std::string, std::string>& files) {
    for (const auto& [name, bytes] : files) Add(bytes);
  }
  // Each area points into this object's buffers, so the Files must outlive every use of the
  // returned list.
  std::vector<MemoryArea> areas() const {
    std::vector<MemoryArea> areas;
    for (size_t i = 0; i < buffers_.size(); ++i) {
      areas.push_back({reinterpret_cast<const uint8_t*>(buffers_[i].data()), sizes_[i]});
    }
    return areas;
  }

 private:
  // Each inner vector owns one file's copy; sizes_ keeps the true byte count, which the word
  // padding hides.
  std::vector<std::vector<uint32_t>> buffers_;
  std::vector<uint32_t> sizes_;
};

// Which of the five checks pass, in the loader's order.
struct Outcome {
  bool files, cross_files, extract, segments, cross_segments;
  bool all() const { return files && cross_files && extract && segments && cross_segments; }
};

// Every stage runs even after an earlier one fails, and the segment checks get whatever
// ExtractSegments left in the list, which may be partial.
Outcome RunAllChecks(const std::vector<MemoryArea>& areas) {
  std::vector<SegmentArea> list;
  Outcome outcome;
  outcome.files = SanityCheckFiles(areas);
  outcome.cross_files = SanityCrossCheckFiles(areas);
  outcome.extract = ExtractSegments(areas, &list);
  outcome.segments = SanityCheckSegments(list);
  outcome.cross_segments = SanityCrossCheckSegments(list);
  return outcome;
}

// Wraps one file in aligned storage; `file` need not be aligned itself.
Outcome RunAllChecks(const std::string& file) {
  Files files;
  files.Add(file);
  return RunAllChecks(files.areas());
}

// A file holding only its header and the End segment; the first test below pins its size at 64
// bytes.
std::string EmptyFile(const std::string& a = "en", const std::string& b = "es") {
  MergedDictWriter writer(a, b);
  writer.StartFile("f");
  return writer.Finish()["f"];
}

// Reads a u32 in host byte order at any offset; memcpy avoids an unaligned access. The caller
// keeps offset + 4 within the bytes.
uint32_t U32At(const std::string& bytes, size_t offset) {
  uint32_t value;
  std::memcpy(&value, &bytes[offset], 4);
  return value;
}

void SetU32(std::string* bytes, size_t offset, uint32_t value) {
  std::memcpy(&(*bytes)[offset], &value, 4);
}

// The file length sits at offset 8 and the checksum at offset 12; the checksum is taken over the
// stored length with its own field at zero, so the field is cleared first.
void FixFileChecksum(std::string* file) {
  SetU32(file, 12, 0);
  SetU32(file, 12, CreateChecksum(file->data(), U32At(*file, 8)));
}

// Lets `patch` change segment `index` of a file (its bytes from the segment's start), then
// completes the segment's and the file's checksums again.
void PatchSegment(std::string* file, int index, const std::function<void(std::string*)>& patch) {
  // Segments follow the header back to back, each with its length at offset 8; skipping `index`
  // lengths reaches the wanted start.
  size_t offset = kFileHeaderSize;
  for (int i = 0; i < index; ++i) offset += U32At(*file, offset + 8);
  std::string segment = file->substr(offset, U32At(*file, offset + 8));
  // The patch must keep the segment's size, since the replace below writes back exactly
  // segment.size() bytes at the same offset.
  patch(&segment);
  // The segment checksum at offset 12 is cleared and recomputed over the whole segment; the file
  // checksum is redone last because it covers the segment bytes.
  SetU32(&segment, 12, 0);
  SetU32(&segment, 12, CreateChecksum(segment.data(), segment.size()));
  file->replace(offset, segment.size(), segment);
  FixFileChecksum(file);
}

// ---- Files ----

TEST(SanityCheckFileTest, SmallestFiles) {
  const std::string file = EmptyFile();
  // One byte short of this size, or a null pointer, must fail the file check.
  ASSERT_EQ(file.size(), 64u);
  EXPECT_TRUE(RunAllChecks(file).all());
  EXPECT_FALSE(SanityCheckFile(reinterpret_cast<const uint8_t*>(file.data()), 63));
  EXPECT_FALSE(SanityCheckFile(nullptr, 64));
}

TEST(SanityCheckFileTest, BytesPastTheLengthAreIgnored) {
  std::string file = EmptyFile();
  // 40 bytes beyond the stored length: the checks go by the header's length, not the area size.
  file += std::string(40, '\xee');
  EXPECT_TRUE(RunAllChecks(file).all());
}

TEST(SanityCheckFileTest, EqualLanguagesPass) {
  // Both language fields may hold the same code.
  EXPECT_TRUE(RunAllChecks(EmptyFile("en", "en")).all());
}

TEST(SanityCheckFileTest, EachHeaderFault) {
  struct Case {
    const char* what;
    std::function<void(std::string*)> damage;
  };
  // The damage lambdas hit the signature byte 5, the major version at 6 and the length at 8.
  // Language A spans 16..31 and B spans 32..47, each needing a zero at its last byte. Swapping
  // bytes 17 and 33 turns en/es into es/en.
  const std::vector<Case> cases = {
      {"signature", [](std::string* f) { (*f)[5] = 0x22; }},
      {"major version 0", [](std::string* f) { (*f)[6] = 0; }},
      {"length beyond the size", [](std::string* f) { SetU32(f, 8, 68); }},
      {"length below 48", [](std::string* f) { SetU32(f, 8, 44); }},
      {"length not a multiple of 4", [](std::string* f) { SetU32(f, 8, 62); }},
      {"langA not terminated", [](std::string* f) { (*f)[31] = 'x'; }},
      {"langB not terminated", [](std::string* f) { (*f)[47] = 'x'; }},
      {"langA after langB", [](std::string* f) { std::swap((*f)[17], (*f)[33]); }},
  };
  for (const Case& c : cases) {
    std::string file = EmptyFile();
    c.damage(&file);
    // The checksum is refreshed only when the length still lets it be computed within the file, so
    // each case fails for its own field and not only for a stale checksum.
    if (U32At(file, 8) <= file.size() && U32At(file, 8) >= 48) FixFileChecksum(&file);
    EXPECT_FALSE(SanityCheckFile(reinterpret_cast<const uint8_t*>(file.data()), file.size()))
        << c.what;
  }
  std::string file = EmptyFile();
  file[60] ^= 1;  // inside the End segment: the file checksum no longer holds
  EXPECT_FALSE(SanityCheckFile(reinterpret_cast<const uint8_t*>(file.data()), file.size()));
}

TEST(SanityCheckFilesTest, EveryFileAfterAFailureIsReported) {
  std::string bad = EmptyFile();
  // Zeroing the first byte spoils file 1 of four.
  bad[0] = 0;
  Files files;
  files.Add(EmptyFile());
  files.Add(bad);
  files.Add(EmptyFile());
  files.Add("short");
  testing_util::ScopedLogCollector log;
  EXPECT_FALSE(SanityCheckFiles(files.areas()));
  // Every index from the first bad file on is logged, good file 2 included; the 5-byte file adds
  // its own length message.
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("File not OK: 1", "File not OK: 2", "File not OK: 3",
                          " File length too short: 5"));
}

TEST(SanityCrossCheckFilesTest, LanguagesAndMajorVersionMustAgree) {
  Files same;
  same.Add(EmptyFile());
  same.Add(EmptyFile());
  EXPECT_TRUE(SanityCrossCheckFiles(same.areas()));
  // An empty list has nothing to disagree and passes.
  EXPECT_TRUE(SanityCrossCheckFiles({}));

  std::string other_version = EmptyFile();
  // Byte 6 holds the major version; 2 differs from what the writer puts there.
  other_version[6] = 2;
  Files files;
  files.Add(EmptyFile());
  files.Add(EmptyFile("en", "fr"));
  files.Add(other_version);
  files.Add("tiny");
  testing_util::ScopedLogCollector log;
  EXPECT_FALSE(SanityCrossCheckFiles(files.areas()));
  // Each file after file 0 is reported, whatever its own difference is.
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("File not OK: 1", "File not OK: 2", "File not OK: 3"));
}

// ---- Extraction ----

std::string FileOfSegments(const std::vector<std::string>& segments) {
  std::string body;
  for (const std::string& s : segments) body += s;
  // Keeps EmptyFile's header, drops its End segment and puts `segments` after it; the length at
  // offset 8 is set to the new size before the checksum is redone.
  std::string file = EmptyFile().substr(0, kFileHeaderSize) + body;
  SetU32(&file, 8, file.size());
  FixFileChecksum(&file);
  return file;
}

// A zero-filled segment of `length` bytes with `kind` in its first two bytes and byte 2 set to 1.
// The length and checksum fields are written only when the segment reaches them, so 8- or 12-byte
// fragments can be made too.
std::string ShortSegment(uint16_t kind, uint32_t length) {
  std::string segment(length, '\0');
  std::memcpy(&segment[0], &kind, 2);
  segment[2] = 1;
  if (length >= 12) SetU32(&segment, 8, length);
  if (length >= 16) SetU32(&segment, 12, CreateChecksum(segment.data(), segment.size()));
  return segment;
}

// Returns ExtractSegments' result and, through `count`, how many segments it left in the list,
// even on failure.
bool Extracts(const std::vector<std::string>& file_bytes, size_t* count = nullptr) {
  Files files;
  for (const std::string& bytes : file_bytes) files.Add(bytes);
  std::vector<SegmentArea> list;
  const bool ok = ExtractSegments(files.areas(), &list);
  if (count != nullptr) *count = list.size();
  return ok;
}

TEST(ExtractSegmentsTest, Failures) {
  const std::string end = ShortSegment(kSegEnd, 16);
  const std::string unused = ShortSegment(kSegZeroUnusedA, 32);
  EXPECT_TRUE(Extracts({FileOfSegments({unused, end})}));
  // An End followed by another segment inside the file length fails.
  EXPECT_FALSE(Extracts({FileOfSegments({end, unused})})) << "End before the length";
  EXPECT_FALSE(Extracts({FileOfSegments({unused, unused})})) << "no End";
  EXPECT_FALSE(Extracts({FileOfSegments({unused, end, std::string(8, '\0')})}))
      << "fewer than 16 bytes after the End";

  std::string overrun = FileOfSegments({unused, end});
  // The first segment, right after the header, claims 100 bytes, more than the file has.
  SetU32(&overrun, kFileHeaderSize + 8, 100);
  FixFileChecksum(&overrun);
  EXPECT_FALSE(Extracts({overrun})) << "a segment overrunning the length";

  std::string zero_length = ShortSegment(kSegZeroUnusedA, 16);
  SetU32(&zero_length, 8, 0);
  size_t count = 0;
  // The walk does not move past a zero length, so the list reaches the cap of 100 segments before
  // extraction fails.
  EXPECT_FALSE(Extracts({FileOfSegments({zero_length, end})}, &count))
      << "a zero-length segment";
  EXPECT_EQ(count, 100u);

  // A file of header only, with no room for an End segment.
  EXPECT_FALSE(Extracts({EmptyFile().substr(0, 48)})) << "length 48";
}

TEST(ExtractSegmentsTest, AtMostOneHundredSegmentsOverAllFiles) {
  const std::string end = ShortSegment(kSegEnd, 16);
  const std::string unused = ShortSegment(kSegZeroUnusedA, 32);
  // Holds 49 segments and no End.
  const std::string fifty(FileOfSegments(std::vector<std::string>(49, unused)));
  std::string fifty_with_end = FileOfSegments([&] {
    std::vector<std::string> s(49, unused);
    s.push_back(end);
    return s;
  }());
  size_t count = 0;
  // 49 segments plus an End per file give exactly 100 over two files.
  EXPECT_TRUE(Extracts({fifty_with_end, fifty_with_end}, &count));
  EXPECT_EQ(count, 100u);
  // A third file's End would be the 101st segment.
  EXPECT_FALSE(Extracts({fifty_with_end, fifty_with_end, EmptyFile()}, &count));
  EXPECT_EQ(count, 100u);
  // Every file is walked, even after a failing one.
  EXPECT_FALSE(Extracts({fifty, EmptyFile()}, &count));
  // 49 from the first file plus the End of the second: a failed file's segments stay in the list.
  EXPECT_EQ(count, 50u);
}

// ---- Segments ----

TEST(SanityCheckSegmentsTest, EveryWriterFilePassesAllChecks) {
  Files files;
  // Every file the sample writer produces, in name order.
  files.AddAll(testing_mergeddict::WriteSampleDictionary());
  testing_util::ScopedLogCollector log;
  const Outcome outcome = RunAllChecks(files.areas());
  EXPECT_TRUE(outcome.files && outcome.cross_files && outcome.extract && outcome.segments &&
              outcome.cross_segments);
  // No error is logged when every stage passes.
  EXPECT_THAT(log.texts(absl::LogSeverity::kError), ElementsAre());
}

TEST(SanityCheckSegmentsTest, FuzzSeedsPassAllChecks) {
  // The seed directory is found under the test's runfiles root; the test stops if that variable is
  // unset.
  const char* root = std::getenv("TEST_SRCDIR");
  ASSERT_NE(root, nullptr);
  const std::filesystem::path seeds = std::filesystem::path(root) /
                                      "translating/native_app/dictionary/testdata/fuzz/"
                                      "merged_dict_checks_fuzzer";
  auto read = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  };
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
    const std::string name = entry.path().filename();
    ++count;
    if (name == "sample_en_es_update.bin") {
      // An update file depends on segments of its package's "_both" file.
      Files files;
      files.Add(read(seeds / "sample_en_es_both.bin"));
      files.Add(read(entry.path()));
      EXPECT_TRUE(RunAllChecks(files.areas()).all()) << name;
      continue;
    }
    EXPECT_TRUE(RunAllChecks(read(entry.path())).all()) << name;
  }
  // The directory must hold at least four seeds, so an empty one fails the test.
  EXPECT_GE(count, 4);
}

TEST(SanityCheckSegmentsTest, PayloadsOfLanguageModelsAndPrebuiltModelsAreEightByteAligned) {
  Files files;
  files.AddAll(testing_mergeddict::WriteSampleDictionary());
  std::vector<SegmentArea> list;
  ASSERT_TRUE(ExtractSegments(files.areas(), &list));
  int seen = 0;
  for (const SegmentArea& area : list) {
    const uint32_t kind = area.segment->segment;
    // Clearing bit 0 matches the kind with bit 0 set as well, covering both sides with one
    // comparison.
    if ((kind & ~1u) == kSegTargetLangModelLangA) {
      // The payload's position, area.offset plus the payload offset, must be a multiple of 8.
      EXPECT_EQ((area.offset + kLongPayloadOffset) % 8, 0u);
      ++seen;
    } else if ((kind & ~1u) == kSegReorderModelLangA) {
      EXPECT_EQ((area.offset + kPrebuiltPayloadOffset) % 8, 0u);
      ++seen;
    }
  }
  // The sample holds exactly two such segments.
  EXPECT_EQ(seen, 2);
}

// Index of the first segment of `kind` in the sample's "_both" file.
int SampleSegmentIndex(const std::string& file, uint32_t kind) {
  // Walks segments by the length at offset + 8 and compares the u16 kind at each start; returns 0
  // after a test failure when none matches.
  size_t offset = kFileHeaderSize;
  for (int i = 0; offset < file.size(); ++i) {
    uint16_t k;
    std::memcpy(&k, &file[offset], 2);
    if (k == kind) return i;
    offset += U32At(file, offset + 8);
  }
  ADD_FAILURE() << "no segment of kind " << kind;
  return 0;
}

std::string SampleBoth() {
  return testing_mergeddict::WriteSampleDictionary()["merged_dict_en_es_25_both.bin"];
}

TEST(SanityCheckSegmentsTest, LayoutOutsideTheSegmentFails) {
  struct Case {
    const char* what;
    uint32_t kind;
    std::function<void(std::string*)> damage;
  };
  // The side table's offset is at 32; a count equal to the segment length puts the table's end far
  // outside the segment.
  const auto side_table_count = [](std::string* s) {
    SetU32(s, U32At(*s, 32), U32At(*s, 8));  // count far beyond the segment
  };
  // The data area's offset is at 36; the word stored there grows by 0x1000.
  const auto bit_count = [](std::string* s) {
    SetU32(s, U32At(*s, 36), U32At(*s, 36) + 0x1000);
  };
  // Each case moves one layout field past the segment. PatchSegment keeps both checksums right, so
  // only SanityCheckSegment can catch the fault.
  const std::vector<Case> cases = {
      {"word side table count", kSegSharedWordsLangA, side_table_count},
      {"word side table offset", kSegSharedWordsLangB, [](std::string* s) { SetU32(s, 32, U32At(*s, 8)); }},
      {"word data area", kSegSharedWordsLangA, [](std::string* s) { SetU32(s, 36, U32At(*s, 8) + 4); }},
      {"word run end", kSegSharedWordsLangA,
       [](std::string* s) {
         const uint32_t table = U32At(*s, 32);
         const uint32_t count = U32At(*s, table);
         SetU32(s, table + 8 + 16 * count + 4, 8 * U32At(*s, 8));
       }},
      {"word runs shorter than their numbers", kSegSharedWordsLangA,
       [](std::string* s) { SetU32(s, 28, U32At(*s, 28) + 3); }},
      {"phrase side table", kSegPhrasesLangB, side_table_count},
      {"phrase bit count", kSegPhrasesLangB, bit_count},
      {"phrase data offset", kSegPhrasesLangB, [](std::string* s) { SetU32(s, 36, U32At(*s, 8) - 2); }},
      {"n-gram bit count", kSegNgramsLangB, bit_count},
      {"translates bit count", kSegTranslatesLangA, bit_count},
      {"translates code width", kSegTranslatesLangA,
       [](std::string* s) { SetU32(s, 40, PackBitWidths(0, 23, 10, 0, 0, 0)); }},
      {"transliteration array", kSegTransliterationLangB,
       [](std::string* s) { SetU32(s, 40, U32At(*s, 8) + 4); }},
      {"prebuilt payload length", kSegReorderModelLangB,
       [](std::string* s) { SetU32(s, 32, U32At(*s, 8)); }},
      {"encoding from_unicode count", kSegEncoding, [](std::string* s) { SetU32(s, 20, 257); }},
  };
  for (const Case& c : cases) {
    std::string file = SampleBoth();
    // With one file, extraction order equals file order, so list[index] is the patched segment.
    const int index = SampleSegmentIndex(file, c.kind);
    PatchSegment(&file, index, c.damage);
    Files files;
    files.Add(file);
    std::vector<SegmentArea> list;
    // Extraction must still pass: the fault lies inside the segment, not in its framing.
    ASSERT_TRUE(ExtractSegments(files.areas(), &list)) << c.what;
    EXPECT_FALSE(SanityCheckSegment(list[index].segment, list[index].length)) << c.what;
  }
}

TEST(SanityCheckSegmentsTest, ShortAndTruncatedSegments) {
  struct Case {
    const char* what;
    std::string segment;
    bool want;
  };
  // The End segment is 16 bytes elsewhere, so 20 must fail.
  std::string long_end = ShortSegment(kSegEnd, 20);
  std::string encoding_short = ShortSegment(kSegEncoding, 2364);
  const std::vector<Case> cases = {
      {"kind 0 with its long header", ShortSegment(kSegZeroUnusedA, 32), true},
      {"kind 0 without its long header", ShortSegment(kSegZeroUnusedA, 16), false},
      {"word list without side table words", ShortSegment(kSegSharedWordsLangA, 44), false},
      {"phrases without cost map", ShortSegment(kSegPhrasesLangA, 76), false},
      {"End of 20 bytes", long_end, false},
      {"Encoding below its tables", encoding_short, false},
      {"kind 48", ShortSegment(48, 32), false},
  };
  for (const Case& c : cases) {
    Files files;
    // The segment alone is the whole area, cast to a segment header with the area size as its
    // length.
    files.Add(c.segment);
    const MemoryArea area = files.areas()[0];
    EXPECT_EQ(SanityCheckSegment(reinterpret_cast<const SegmentHeaderFull*>(area.data), area.size),
              c.want)
        << c.what;
  }
}

TEST(SanityCheckSegmentsTest, ReportsTheFailingSegmentAndEveryLaterOne) {
  std::string file = SampleBoth();
  // Offset 20 of segment 1 is set to 300.
  PatchSegment(&file, 1, [](std::string* s) { SetU32(s, 20, 300); });
  Files files;
  files.Add(file);
  std::vector<SegmentArea> list;
  ASSERT_TRUE(ExtractSegments(files.areas(), &list));
  testing_util::ScopedLogCollector log;
  EXPECT_FALSE(SanityCheckSegments(list));
  const std::vector<std::string> errors = log.texts(absl::LogSeverity::kError);
  // The failing segment and every later one up to the last are reported; segment 0, before it, is
  // not.
  EXPECT_THAT(errors, Contains("Segment not OK: 1"));
  EXPECT_THAT(errors, Contains("Segment not OK: " + std::to_string(list.size() - 1)));
  EXPECT_THAT(errors, ::testing::Not(Contains("Segment not OK: 0")));
}

// ---- Dependencies ----

// A dictionary of the raw segments `extra` after two encodings and a word list of 10 numbers per
// side; returns whether it passes the cross-segment check and what was logged.
struct CrossResult {
  bool segments_ok;
  bool cross_ok;
  std::vector<std::string> errors;
};

CrossResult CrossCheck(const std::function<void(MergedDictWriter*, const SegmentRef& words_a,
                                                const SegmentRef& words_b)>& add) {
  // Segment order is fixed: encodings at 0 and 1, word lists at 2 and 3, then whatever `add`
  // writes from index 4.
  MergedDictWriter writer("en", "es");
  writer.StartFile("f");
  writer.AddEncoding(testing_mergeddict::kSideA, {});
  writer.AddEncoding(testing_mergeddict::kSideB, {});
  const SegmentRef a = writer.AddWordList(
      kSegSharedWordsLangA, {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"});
  const SegmentRef b = writer.AddWordList(
      kSegSharedWordsLangB, {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"});
  add(&writer, a, b);
  Files files;
  files.AddAll(writer.Finish());
  std::vector<SegmentArea> list;
  EXPECT_TRUE(ExtractSegments(files.areas(), &list));
  CrossResult result;
  result.segments_ok = SanityCheckSegments(list);
  // The collector is installed only around the cross-segment check, so `errors` holds that check's
  // messages alone.
  testing_util::ScopedLogCollector log;
  result.cross_ok = SanityCrossCheckSegments(list);
  result.errors = log.texts(absl::LogSeverity::kError);
  return result;
}

RawSegment Dependent(uint16_t kind, const SegmentRef* src, const SegmentRef* targ,
                     uint32_t firstnum, uint32_t nextnum) {
  RawSegment raw;
  raw.kind = kind;
  // Each dependency names the kind and checksum of a prior segment; a null ref leaves that
  // dependency at the RawSegment's default.
  if (src != nullptr) raw.depend_src_type = src->kind, raw.depend_src = src->checksum;
  if (targ != nullptr) raw.depend_targ_type = targ->kind, raw.depend_targ = targ->checksum;
  raw.firstnum = firstnum;
  raw.nextnum = nextnum;
  return raw;
}

TEST(SanityCrossCheckSegmentsTest, LanguageModelsAndTranslatesMayStartAnywhere) {
  for (uint16_t kind : {kSegTargetLangModelLangA, kSegTranslatesLangA}) {
    const CrossResult result = CrossCheck([&](MergedDictWriter* w, const SegmentRef& a,
                                              const SegmentRef&) {
      // Numbers 5 to 7 do not follow the word list, and these two kinds pass anyway.
      RawSegment raw = Dependent(kind, &a, nullptr, 5, 7);
      if (kind == kSegTranslatesLangA) {
        raw.words = {0, 48, 0, 0, 0};  // data at 48: an empty bit array
      }
      w->AddRawSegment(raw);
    });
    EXPECT_TRUE(result.segments_ok) << "kind " << kind;
    EXPECT_TRUE(result.cross_ok) << "kind " << kind;
  }
}

TEST(SanityCrossCheckSegmentsTest, SameSidePhrasesMustContinueTheNumbers) {
  auto phrases = [](uint32_t firstnum) {
    return [firstnum](MergedDictWriter* w, const SegmentRef& a, const SegmentRef& b) {
      // Side table at 80 (empty), bit array at 88 (empty); a cost map at 48.
      RawSegment raw = Dependent(kSegPhrasesLangA, &a, &b, firstnum, firstnum + 1);
      raw.words = {80, 88, PackBitWidths(0, 5, 9, 8, 2, 0), 0};
      raw.body = std::string(32, '\0') + std::string(12, '\0');
      w->AddRawSegment(raw);
    };
  };
  // The phrases pass with firstnum 12 and fail with 11; CheckNumGapTest shows the rule that
  // firstnum must equal the prior segment's nextnum.
  const CrossResult continuing = CrossCheck(phrases(12));
  EXPECT_TRUE(continuing.segments_ok);
  EXPECT_TRUE(continuing.cross_ok);
  EXPECT_THAT(continuing.errors, ElementsAre());

  const CrossResult gap = CrossCheck(phrases(11));
  EXPECT_TRUE(gap.segments_ok);
  EXPECT_FALSE(gap.cross_ok);
  // The numbering failure of segment 4 against word list 2 is logged first, then segment 4 and
  // every later one are reported.
  EXPECT_THAT(gap.errors, ElementsAre("CheckNumGap[4,2] src not OK.",
                                      "FindPriorSegment[4] targ not OK.", "Segment not OK: 4",
                                      "Segment not OK: 5"));
}

TEST(SanityCrossCheckSegmentsTest, MissingDependencyAndReversedRange) {
  const CrossResult missing = CrossCheck([](MergedDictWriter* w, const SegmentRef& a,
                                            const SegmentRef&) {
    SegmentRef wrong = a;
    // A checksum that no prior segment has leaves the source dependency unresolved.
    wrong.checksum ^= 1;
    w->AddRawSegment(Dependent(kSegZeroUnusedA, &wrong, nullptr, 0, 0));
  });
  EXPECT_FALSE(missing.cross_ok);
  EXPECT_THAT(missing.errors, Contains("FindPriorSegment[4] src not OK."));

  const CrossResult reversed = CrossCheck([](MergedDictWriter* w, const SegmentRef&,
                                             const SegmentRef&) {
    // firstnum 9 lies above nextnum 8.
    w->AddRawSegment(Dependent(kSegZeroUnusedB, nullptr, nullptr, 9, 8));
  });
  EXPECT_FALSE(reversed.cross_ok);
  EXPECT_THAT(reversed.errors,
              Contains("FindPriorSegment[4] Source/Target range numbers wrong order."));
}

TEST(CheckNumGapTest, Table) {
  SegmentHeaderFull words_a{}, words_b{}, encoding{}, segment{};
  // Only kind, length and nextnum are set; a zero-initialized encoding header serves as the other
  // kind of prior.
  words_a.segment = kSegSharedWordsLangA, words_a.length = 48, words_a.nextnum = 10;
  words_b.segment = kSegSharedWordsLangB, words_b.length = 48, words_b.nextnum = 20;
  encoding.segment = kSegEncoding;
  struct Case {
    const SegmentHeaderFull* prior;
    uint16_t kind;
    uint32_t firstnum;
    bool want;
  };
  // A same-side phrase or n-gram list must start at the prior word list's nextnum. An encoding
  // prior, a word list of the other side, a language model or a translates segment accepts any
  // start, and an update kind fails.
  for (const Case& c : std::vector<Case>{{&encoding, kSegPhrasesLangA, 3, true},
                                         {&words_a, kSegPhrasesLangA, 10, true},
                                         {&words_a, kSegPhrasesLangA, 9, false},
                                         {&words_a, kSegNgramsLangA, 11, false},
                                         {&words_a, kSegTargetLangModelLangA, 3, true},
                                         {&words_a, kSegTranslatesLangA, 3, true},
                                         {&words_b, kSegTranslatesLangB, 3, true},
                                         {&words_b, kSegPhrasesLangA, 3, true},
                                         {&words_a, kSegUpdateLangA, 3, false}}) {
    segment.segment = c.kind;
    segment.firstnum = c.firstnum;
    EXPECT_EQ(CheckNumGap(c.prior, &segment), c.want)
        << "prior " << c.prior->segment << " kind " << c.kind << " firstnum " << c.firstnum;
  }
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
