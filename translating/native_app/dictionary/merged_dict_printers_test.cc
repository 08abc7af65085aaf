/*
 * Checks the printers by capturing their output in memory and comparing it with text built by
 * snprintf from the same header fields, so lengths, checksums and offsets are not hardcoded. The
 * fixture writes a small en-es file with an encoding and a two-word list, then reads headers at
 * byte offsets in it. The cases cover the file header, a word-list header with and without its
 * words, an End segment, and a short header of a kind with no name.
 */
#include "translating/native_app/dictionary/merged_dict_printers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "gtest/gtest.h"
#include "testing/mergeddict/merged_dict_writer.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

// open_memstream gives a stream over a growing buffer; after fclose, `buffer` and `size` hold the
// text, and the buffer is released with free.
std::string Printed(const std::function<void(FILE*)>& print) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&buffer, &size);
  print(file);
  std::fclose(file);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

// The sample file of one word list, 4-byte aligned.
class PrintersTest : public ::testing::Test {
 protected:
  // The written file is copied into a uint32_t vector, so that the header casts get 4-byte-aligned
  // storage.
  void SetUp() override {
    testing_mergeddict::MergedDictWriter writer("en", "es");
    writer.StartFile("f");
    writer.AddEncoding(testing_mergeddict::kSideA, {});
    writer.AddWordList(kSegSharedWordsLangA, {"a", "bc"});
    const std::string bytes = writer.Finish()["f"];
    words_.resize(bytes.size() / 4);
    std::memcpy(words_.data(), bytes.data(), bytes.size());
  }

  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(words_.data()); }
  const SegmentHeaderFull* SegmentAt(uint32_t offset) const {
    return reinterpret_cast<const SegmentHeaderFull*>(bytes() + offset);
  }

  std::vector<uint32_t> words_;
};

TEST_F(PrintersTest, FileHeader) {
  const auto* header = reinterpret_cast<const FileHeader*>(bytes());
  char expected[200];
  std::snprintf(expected, sizeof(expected),
                "signature=a159e9e8f121 file_version=01.00 length=%-7d rawchecksum=%08x\n"
                "    langA=en    langB=es\n",
                static_cast<int>(header->length), header->rawchecksum);
  EXPECT_EQ(Printed([&](FILE* f) { PrintFileHeader(f, header); }), expected);
}

TEST_F(PrintersTest, WordSegmentHeaderOnlyStopsAfterTheDependencyLine) {
  // The encoding segment starts right after the file header, and the word list follows it at the
  // encoding's length.
  const uint32_t encoding_length = SegmentAt(kFileHeaderSize)->length;
  const SegmentHeaderFull* words = SegmentAt(kFileHeaderSize + encoding_length);
  // The expected numbers 2 and 4 with a difference of 2 reflect the list's two words.
  const std::string header_only = Printed([&](FILE* f) { PrintSegmentHeader(f, words, 1, true); });
  char expected[300];
  std::snprintf(expected, sizeof(expected),
                "[1] segment=[0004] SharedWordsLangA     version=01.00 length=%-7d "
                "rawchecksum=%08x\n"
                "     depend_src=%08x, depend_targ=00000000, firstnum=2, nextnum=4 (2)\n",
                static_cast<int>(words->length), words->rawchecksum, words->depend_src);
  EXPECT_EQ(header_only, expected);

  const std::string full = Printed([&](FILE* f) { PrintSegmentHeader(f, words, 1, false); });
  ASSERT_EQ(full.substr(0, header_only.size()), header_only);
  char widths[100];
  // With zero `bit_widths` and zero `kind_specific`, all six unpacked widths are 0.
  std::snprintf(widths, sizeof(widths), "     %08x %08x 00000000 00000000 (0 0 0 0 0 0)\n",
                words->sidetable_offset, words->data_offset);
  EXPECT_EQ(full.substr(header_only.size(), std::strlen(widths)), widths);
  // 48 + side table (8 + 3 entries) + 3 data bytes, padded: at least 96 bytes, four word lines.
  int lines = 0;
  for (char c : full) lines += c == '\n';
  EXPECT_EQ(lines, 6);
}

TEST_F(PrintersTest, EndSegmentPrintsItsLineAndAnEmptyLine) {
  const auto* header = reinterpret_cast<const FileHeader*>(bytes());
  // The file header's `length` is the whole file, and the End segment takes its last 16 bytes.
  const SegmentHeaderFull* end = SegmentAt(header->length - 16);
  char expected[200];
  std::snprintf(expected, sizeof(expected),
                "[7] segment=[0002] End                  version=01.00 length=16      "
                "rawchecksum=%08x\n\n",
                end->rawchecksum);
  EXPECT_EQ(Printed([&](FILE* f) { PrintSegmentHeader(f, end, 7, false); }), expected);
  // End gets no dependency line, so `header_only` does not change its output.
  EXPECT_EQ(Printed([&](FILE* f) { PrintSegmentHeader(f, end, 7, true); }), expected);
}

TEST_F(PrintersTest, UnknownKindAndTruncatedLongHeader) {
  // The expected text has only the first line, so the printer reads nothing past these 16 bytes.
  uint32_t segment[4] = {0x00010030, 0, 16, 0};  // kind 48, version 1.0, length 16
  const std::string text = Printed([&](FILE* f) {
    PrintSegmentHeader(f, reinterpret_cast<const SegmentHeaderFull*>(segment), 0, false);
  });
  EXPECT_EQ(text,
            "[0] segment=[0030] UNKNOWN              version=01.00 length=16      "
            "rawchecksum=00000000\n");
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
