/*
 * Checks ProcMapsIterator three ways: FormatLine output and its refusal when the buffer is too
 * small, ParseLine on good and malformed maps lines, and a live walk of this process's own map,
 * plus the invalid state for a process that does not exist.
 */
#include "base/proc_maps_iterator.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

TEST(ProcMapsIteratorTest, FormatLine) {
  char buffer[200];
  const int n = ProcMapsIterator::FormatLine(buffer, sizeof(buffer), 0x1000, 0x2000, "rw-p", 0,
                                             42, "/lib/x", 0x0803);
  // The device 0x0803 is written as major:minor "08:03", and the offset and both addresses as
  // eight hex digits.
  const std::string want = "00001000-00002000 rw-p 00000000 08:03 42          /lib/x\n";
  EXPECT_EQ(std::string(buffer, n), want);
  // A 10-byte buffer cannot hold the line, so FormatLine returns 0 instead of a truncated line.
  EXPECT_EQ(ProcMapsIterator::FormatLine(buffer, 10, 0x1000, 0x2000, "rw-p", 0, 42, "/lib/x",
                                         0x0803),
            0);
  ProcMapsIterator::FormatLine(buffer, sizeof(buffer), 0, 1, nullptr, 0, 0, "", 0);
  // The flags field starts at column 18, after "00000000-00000001 " (8 + 1 + 8 + 1 characters). A
  // null flags string is written as "---p".
  EXPECT_EQ(std::string(buffer).substr(18, 4), "---p");
  ProcMapsIterator::FormatLine(buffer, sizeof(buffer), 0, 1, "rx", 0, 0, "", 0);
  EXPECT_EQ(std::string(buffer).substr(18, 4), "r--p");
}

TEST(ProcMapsIteratorTest, ParseLine) {
  struct Case {
    std::string line;
    bool ok;
    uint64_t start = 0, end = 0;
    std::string flags = "", filename = "";
    int64_t inode = 0;
    int dev = 0;
  };
  // Valid lines keep a filename with a space in it whole, and give "" when nothing follows the
  // inode. The rejected lines have a non-hex start, missing fields, a device without a colon, a
  // negative inode, or no text at all.
  const std::vector<Case> cases = {
      {"00400000-00452000 r-xp 00001000 08:03 42   /lib/x y", true, 0x400000, 0x452000, "r-xp",
       "/lib/x y", 42, 0x0803},
      {"7f00-7f10 ---p 00000000 00:00 0", true, 0x7f00, 0x7f10, "---p", "", 0, 0},
      {"7f00-7f10 rw-p 00000000 00:00 0 [heap]", true, 0x7f00, 0x7f10, "rw-p", "[heap]", 0, 0},
      {"zz-7f10 rw-p 0 00:00 0", false},
      {"7f00-7f10", false},
      {"7f00-7f10 rw-p 0 0000 0", false},
      {"7f00-7f10 rw-p 0 00:00 -1", false},
      {"", false},
  };
  for (const Case& c : cases) {
    std::string line = c.line;
    uint64_t start, end, offset;
    int64_t inode;
    char* flags;
    char* filename;
    int dev;
    ASSERT_EQ(ProcMapsIterator::ParseLine(&line[0], &start, &end, &flags, &offset, &inode,
                                          &filename, &dev),
              c.ok)
        << c.line;
    if (!c.ok) continue;
    EXPECT_EQ(start, c.start) << c.line;
    EXPECT_EQ(end, c.end) << c.line;
    EXPECT_EQ(flags, c.flags) << c.line;
    EXPECT_EQ(filename, c.filename) << c.line;
    EXPECT_EQ(inode, c.inode) << c.line;
    EXPECT_EQ(dev, c.dev) << c.line;
  }
}

TEST(ProcMapsIteratorTest, WalksThisProcessAndStaysAtTheEnd) {
  ProcMapsIterator::Buffer buffer;
  ProcMapsIterator it(0, &buffer);
  ASSERT_TRUE(it.Valid());
  uint64_t start, end;
  char* filename;
  int entries = 0;
  bool found_code = false;
  // The address of this library's code must lie inside one of the mappings, which shows that the
  // walk reached the code mappings.
  const uint64_t here = reinterpret_cast<uint64_t>(&ProcMapsIterator::FormatLine);
  while (it.Next(&start, &end, nullptr, nullptr, nullptr, &filename)) {
    ++entries;
    EXPECT_LT(start, end);
    if (start <= here && here < end) found_code = true;
  }
  EXPECT_GT(entries, 5);
  EXPECT_TRUE(found_code);
  // After the end both entry points keep returning false, even with every output pointer null.
  EXPECT_FALSE(it.Next(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(it.NextExt(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST(ProcMapsIteratorTest, MissingProcessIsInvalid) {
  // A pid this large is taken to name no process, so its map cannot be opened.
  ProcMapsIterator it(0x7ffffff0);
  EXPECT_FALSE(it.Valid());
  EXPECT_FALSE(it.Next(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

}  // namespace
