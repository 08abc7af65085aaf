/*
 * Tests IOBuffer through its public calls: line splitting and the CR LF swallow across appends,
 * when consumed bytes are discarded, the mark, scratch release on Clear, descriptor reads and
 * writes on temporary files, moving and copying between buffers, cords, swaps and external memory.
 * Small blocks (128 or 4096 bytes) make data span several blocks, so the gathering paths are
 * taken. TempFile gives each descriptor test a file with known contents, rewound to the start.
 */
#include "iobuffer/iobuffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "absl/strings/cord.h"
#include "absl/strings/string_view.h"
#include "gtest/gtest.h"
#include "strings/memblock.h"

namespace {

// A repeating alphabet, so bytes taken from the wrong offset show up in comparisons.
std::string Bytes(int n) {
  std::string s(n, ' ');
  for (int i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// Every line that ReadLine gives, until it reports no complete line.
std::vector<std::string> Lines(IOBuffer* buffer) {
  std::vector<std::string> lines;
  absl::string_view line;
  while (buffer->ReadLine(&line)) lines.emplace_back(line);
  return lines;
}

// A temporary file, removed at the end of the test.
class TempFile {
 public:
  explicit TempFile(absl::string_view contents) {
    path_ = testing::TempDir() + "/iobuffer_test_XXXXXX";
    // mkstemp fills in the XXXXXX of path_ in place, so the destructor unlinks the real file name.
    fd_ = mkstemp(&path_[0]);
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(write(fd_, contents.data(), contents.size()),
              static_cast<ssize_t>(contents.size()));
    // Rewinds after writing so that ReadFD starts at the first byte.
    lseek(fd_, 0, SEEK_SET);
  }
  ~TempFile() {
    close(fd_);
    unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  std::string Contents() const {
    // The size comes from seeking to the end; pread then reads from offset 0 without depending on
    // the descriptor's position.
    std::string out(lseek(fd_, 0, SEEK_END), '\0');
    pread(fd_, &out[0], out.size(), 0);
    return out;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

TEST(IOBufferTest, LineEndsLfCrLfAndLoneCr) {
  IOBuffer buffer;
  // Trace: "a\r" ends a line and ReadLine swallows the LF that follows at once; "c\r" is followed
  // by 'd', so skip_lf is cleared without skipping; "\n\n" gives two empty lines; "partial" has no
  // line end and stays unread.
  const absl::string_view text = "a\r\nb\nc\rd\n\n\npartial";
  buffer.Append(text.data(), text.size());
  EXPECT_EQ(Lines(&buffer), (std::vector<std::string>{"a", "b", "c", "d", "", ""}));
  EXPECT_EQ(buffer.ToString(), "partial");
  // The LF completes the partial line.
  buffer.Append("\n", 1);
  EXPECT_EQ(Lines(&buffer), std::vector<std::string>{"partial"});
}

TEST(IOBufferTest, CrLfSplitAcrossAppendsIsOneLineEnd) {
  IOBuffer buffer;
  buffer.Append("one\r", 4);
  absl::string_view line;
  ASSERT_TRUE(buffer.ReadLine(&line));
  EXPECT_EQ(line, "one");
  EXPECT_TRUE(buffer.skip_lf()) << "a line that ended at the last byte, a CR, awaits its LF";
  const int64_t last_read = buffer.last_read();
  const int64_t offset = buffer.read_position().offset();

  buffer.Append("\nx", 2);
  EXPECT_FALSE(buffer.skip_lf());
  // The swallowed LF moves the read position by one and counts toward the last read.
  EXPECT_EQ(buffer.read_position().offset(), offset + 1) << "the LF must be swallowed";
  EXPECT_EQ(buffer.last_read(), last_read + 1);
  EXPECT_EQ(buffer.ToString(), "x");

  IOBuffer other;
  other.Append("two\r", 4);
  ASSERT_TRUE(other.ReadLine(&line));
  // 'x' is not an LF, so the pending swallow is dropped and 'x' starts the next line.
  other.Append("x\n", 2);
  EXPECT_FALSE(other.skip_lf());
  EXPECT_EQ(Lines(&other), std::vector<std::string>{"x"}) << "only an LF is swallowed";
}

TEST(IOBufferTest, LineSpanningBlocksIsAssembled) {
  // The 300-byte line spans three 128-byte blocks, so ReadLine must gather it through
  // PeekContiguous into the scratch string.
  IOBuffer buffer(128, 0, 0);
  const std::string long_line = Bytes(300);
  buffer.Append(long_line.data(), long_line.size());
  buffer.Append("\nnext\n", 6);
  EXPECT_EQ(Lines(&buffer), (std::vector<std::string>{long_line, "next"}));
}

TEST(IOBufferTest, ConsumedBytesStayUntilTheNextRead) {
  IOBuffer buffer(128, 0, 0);
  const std::string data = Bytes(300);
  buffer.Append(data.data(), data.size());
  // The pointer stays valid after Skip because the skipped bytes are discarded only at the next
  // consuming read.
  const char* first = buffer.PeekContiguous(100);
  buffer.Skip(100);
  EXPECT_EQ(buffer.last_read(), 100);
  EXPECT_EQ(buffer.length(), 300) << "consumed bytes are discarded at the next read";
  EXPECT_EQ(absl::string_view(first, 100), data.substr(0, 100));
  char dst[50];
  // Read first discards the 100 skipped bytes, so the length falls from 300 to 200 while 50 more
  // are consumed.
  ASSERT_TRUE(buffer.Read(dst, 50));
  EXPECT_EQ(absl::string_view(dst, 50), data.substr(100, 50));
  EXPECT_EQ(buffer.length(), 200);
  // Only 150 bytes are unread, so asking for 151 fails and consumes nothing.
  EXPECT_FALSE(buffer.Read(dst, 151));
  EXPECT_EQ(buffer.UnreadLength(), 150);
}

TEST(IOBufferTest, MarkKeepsConsumedBytes) {
  IOBuffer buffer;
  buffer.Append("header:body", 11);
  buffer.SetMark();
  buffer.Skip(7);
  buffer.Skip(2);
  // With a mark set, neither skip discards, so all 11 bytes remain.
  EXPECT_EQ(buffer.length(), 11);
  buffer.ReturnToMark();
  EXPECT_EQ(buffer.ToString(), "header:body");
  buffer.ClearMark();
  buffer.Skip(7);
  // Skip(0) is still a consuming read: with the mark gone it discards the 7 consumed bytes,
  // leaving 4.
  buffer.Skip(0);
  EXPECT_EQ(buffer.length(), 4);
}

TEST(IOBufferTest, ClearReleasesScratchOf512BytesOrMore) {
  // The two sizes lie on either side of the 512-byte release threshold; the mark is there to check
  // that Clear drops it.
  for (const int size : {511, 512}) {
    IOBuffer buffer(128, 0, 0);
    const std::string data = Bytes(600);
    buffer.Append(data.data(), data.size());
    buffer.SetMark();
    ASSERT_NE(buffer.PeekContiguous(size), nullptr);
    const size_t capacity = buffer.scratch_capacity();
    ASSERT_GE(capacity, static_cast<size_t>(size));
    // Guards the test: if the string's growth put both capacities on the same side of 512, the
    // checks below would prove nothing.
    ASSERT_EQ(capacity >= 512, size == 512) << "scratch capacity " << capacity;
    buffer.Clear();
    EXPECT_EQ(buffer.length(), 0);
    EXPECT_FALSE(buffer.HasMark());
    if (size == 511) {
      EXPECT_EQ(buffer.scratch_capacity(), capacity) << "a small scratch is kept";
    } else {
      EXPECT_LT(buffer.scratch_capacity(), 512u) << "a large scratch is released";
    }
  }
}

TEST(IOBufferTest, ReadFDHonoursCapAndEndOfFile) {
  const std::string data = Bytes(3000);
  TempFile file(data);
  IOBuffer buffer;
  buffer.Append("0123456789", 10);
  // With 10 bytes unread, a cap of 110 leaves room for only 100 of the file's 3000 bytes.
  buffer.set_max_unread(110);
  EXPECT_EQ(buffer.ReadFD(file.fd(), 5000), 100) << "the cap limits the read";
  EXPECT_EQ(buffer.UnreadLength(), 110);
  errno = 0;
  // Unread bytes already at the cap leave no room, so a positive request fails with ENOMEM.
  EXPECT_EQ(buffer.ReadFD(file.fd(), 10), -1);
  EXPECT_EQ(errno, ENOMEM);
  // A zero-length request reads nothing and reports 0 rather than an error.
  EXPECT_EQ(buffer.ReadFD(file.fd(), 0), 0);
  EXPECT_EQ(buffer.ReadFD(file.fd(), -1), -1);

  buffer.set_max_unread(-1);
  // With no cap, the remaining 2900 bytes of the file come in.
  EXPECT_EQ(buffer.ReadFD(file.fd(), 5000), 2900);
  EXPECT_EQ(buffer.ToString(), "0123456789" + data);

  const int64_t length = buffer.length();
  const std::string before = buffer.ToString();
  // At end of file the room claimed for the read is removed again, so the length and the
  // block-by-block length stay unchanged.
  EXPECT_EQ(buffer.ReadFD(file.fd(), 100), 0) << "end of file";
  EXPECT_EQ(buffer.length(), length);
  EXPECT_EQ(buffer.SlowLength(), length);
  EXPECT_EQ(buffer.ToString(), before);
}

TEST(IOBufferTest, ReadFDAtEndOfFileLeavesEmptyBufferWithoutBlocks) {
  TempFile file("");
  IOBuffer buffer;
  EXPECT_EQ(buffer.ReadFD(file.fd(), 100), 0);
  // The block claimed for the read is removed again, so the buffer ends up with no blocks.
  EXPECT_EQ(buffer.head(), nullptr);
}

TEST(IOBufferTest, ReadFDErrorIsNotEndOfFile) {
  IOBuffer buffer;
  buffer.Append("kept", 4);
  errno = 0;
  // The failed read's EBADF survives the removal of the claimed room, and the old data is
  // untouched.
  EXPECT_EQ(buffer.ReadFD(-1, 100), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(buffer.ToString(), "kept");
}

TEST(IOBufferTest, ReadFDSwallowsPendingLineFeed) {
  TempFile file("\nrest\n");
  IOBuffer buffer;
  buffer.Append("x\r", 2);
  absl::string_view line;
  ASSERT_TRUE(buffer.ReadLine(&line));
  ASSERT_TRUE(buffer.skip_lf());
  // All 6 bytes are read, but the leading LF is swallowed as the end of the "x\r" line.
  EXPECT_EQ(buffer.ReadFD(file.fd(), 100), 6);
  EXPECT_EQ(Lines(&buffer), std::vector<std::string>{"rest"});
}

TEST(IOBufferTest, WriteFDEmptiesTheBuffer) {
  TempFile file("");
  IOBuffer buffer(128, 0, 0);
  // 5000 bytes in 128-byte blocks make about 40 pieces, more than one writev call takes, so
  // WriteFD loops.
  const std::string data = Bytes(5000);  // more pieces than one writev takes
  buffer.Append(data.data(), data.size());
  EXPECT_EQ(buffer.WriteFD(file.fd(), data.size()), 5000);
  EXPECT_EQ(buffer.length(), 0);
  // Once everything is written and no mark is set, the emptied buffer is cleared down to no
  // blocks.
  EXPECT_EQ(buffer.head(), nullptr);
  EXPECT_EQ(file.Contents(), data);
}

TEST(IOBufferTest, WriteFDPartOrWithMark) {
  TempFile file("");
  IOBuffer buffer;
  buffer.Append("abcdefgh", 8);
  // The 3 written bytes are consumed and, with no mark, discarded, leaving 5.
  EXPECT_EQ(buffer.WriteFD(file.fd(), 3), 3);
  EXPECT_EQ(buffer.ToString(), "defgh");
  EXPECT_EQ(buffer.length(), 5) << "written bytes are discarded";

  buffer.SetMark();
  // With the mark set, the written bytes stay behind the read position instead of being discarded.
  EXPECT_EQ(buffer.WriteFD(file.fd(), 100), 5);
  EXPECT_EQ(buffer.UnreadLength(), 0);
  EXPECT_EQ(buffer.length(), 5) << "with a mark the written bytes stay behind the read position";
  EXPECT_EQ(file.Contents(), "abcdefgh");
  EXPECT_EQ(buffer.WriteFD(file.fd(), -1), -1);
  // A zero-length write never touches the descriptor, so even an invalid one returns 0.
  EXPECT_EQ(buffer.WriteFD(-1, 0), 0);
}

TEST(IOBufferTest, WriteFDErrorReturnsIt) {
  IOBuffer buffer;
  buffer.Append("abc", 3);
  // The failed write consumes nothing, so the data stays unread.
  EXPECT_EQ(buffer.WriteFD(-1, 3), -1);
  EXPECT_EQ(buffer.ToString(), "abc");
}

TEST(IOBufferTest, AppendIOBufferMovesAndDiscardsConsumed) {
  IOBuffer source, dest;
  source.Append("consumed|unread", 15);
  source.Skip(9);
  // n == 0 only drops the 9 consumed bytes, leaving the 6 unread.
  dest.AppendIOBufferN(&source, 0);
  EXPECT_EQ(source.length(), 6) << "n = 0 only discards the consumed bytes";
  EXPECT_EQ(dest.length(), 0);

  dest.AppendIOBufferN(&source, 3);
  EXPECT_EQ(dest.ToString(), "unr");
  EXPECT_EQ(source.ToString(), "ead");
  // After the move, the source's read position is reset to the start of its remaining "ead".
  EXPECT_EQ(source.read_position().offset(), 0);

  source.Skip(1);
  dest.AppendIOBuffer(&source);
  // Skipping 'e' leaves "ad", which is appended after "unr".
  EXPECT_EQ(dest.ToString(), "unrad");
  EXPECT_TRUE(source.IsEmpty());
  source.Append("again", 5);
  EXPECT_EQ(source.ToString(), "again") << "the read position attaches to new data";
}

TEST(IOBufferTest, NonDestructiveAppendLeavesSourceUnread) {
  // A single 4096-byte block holds all 4000 bytes, so the copy can share it as a view.
  IOBuffer source(4096, 0, 0), dest;
  const std::string data = Bytes(4000);
  source.Append(data.data(), data.size());
  source.Skip(10);
  dest.AppendIOBufferNonDestructive(source);
  EXPECT_EQ(dest.ToString(), data.substr(10));
  EXPECT_EQ(source.ToString(), data.substr(10));
  dest.AppendIOBufferNonDestructiveN(source, 5);
  EXPECT_EQ(dest.UnreadLength(), 3990 + 5);
  // Appending a buffer to itself works because the copy reads through a tracking position; the
  // first 3 unread bytes are added at the end.
  source.AppendIOBufferNonDestructiveN(source, 3);
  EXPECT_EQ(source.ToString(), data.substr(10) + data.substr(10, 3));
}

TEST(IOBufferTest, TruncateToLength) {
  IOBuffer buffer;
  buffer.Append("xxabc", 5);
  buffer.Skip(2);
  // 5 exceeds the 3 unread bytes, so nothing changes.
  EXPECT_FALSE(buffer.TruncateToLength(5));
  EXPECT_EQ(buffer.ToString(), "abc");
  EXPECT_TRUE(buffer.TruncateToLength(2));
  EXPECT_EQ(buffer.ToString(), "ab");
  EXPECT_TRUE(buffer.TruncateToLength(0));
  EXPECT_TRUE(buffer.IsEmpty());
}

TEST(IOBufferTest, CordRoundTripSharesLargePieces) {
  absl::Cord cord;
  {
    IOBuffer buffer(4096, 0, 0);
    const std::string data = Bytes(10000);
    buffer.Append(data.data(), data.size());
    // The consumed first byte is left out of the cord, and ToCord itself consumes nothing.
    buffer.Skip(1);
    cord = buffer.ToCord();
    EXPECT_EQ(std::string(cord), data.substr(1));
    EXPECT_EQ(buffer.ToString(), data.substr(1));
  }
  // The cord's shared pieces outlive the buffer.
  EXPECT_EQ(cord.size(), 9999u);
  IOBuffer back;
  back.AppendCord(cord);
  EXPECT_EQ(back.ToString(), std::string(cord));
}

TEST(IOBufferTest, SwapExchangesReadPositions) {
  IOBuffer a, b;
  a.Append("aaaa", 4);
  a.Skip(1);
  a.set_max_unread(7);
  b.Append("bb", 2);
  a.Swap(b);
  EXPECT_EQ(a.ToString(), "bb");
  EXPECT_EQ(b.ToString(), "aaa");
  EXPECT_EQ(b.max_unread(), 7);
  // After the swap each read position refers to its own buffer, so discards act on the right data.
  EXPECT_EQ(&b, b.read_position().buffer());
  // b holds a's 4 bytes with 1 consumed: this Skip discards that byte (length 3) and consumes
  // another, which Skip(0) then discards, leaving 2.
  b.Skip(1);  // discards in b, through b's own read position
  b.Skip(0);
  EXPECT_EQ(b.length(), 2);
}

TEST(IOBufferTest, SetReadPositionDiscardsBefore) {
  IOBuffer buffer;
  buffer.Append("0123456789", 10);
  // A fresh position starts at the front of the buffer; moving to offset 4 discards "0123".
  DataPosition pos(&buffer);
  pos.Skip(4);
  buffer.SetReadPosition(pos);
  EXPECT_EQ(buffer.ToString(), "456789");
  EXPECT_EQ(buffer.length(), 6);
}

TEST(IOBufferTest, RawAndExternalBlocks) {
  IOBuffer buffer;
  const std::string raw = Bytes(100);
  buffer.AppendRawBlock(raw.data(), raw.size());
  int released = 0;
  static std::string external = "external";
  buffer.AppendExternalMemory(external, &released,
                              [](void* counter) { ++*static_cast<int*>(counter); });
  EXPECT_EQ(buffer.ToString(), raw + "external");
  buffer.Clear();
  // Clear releases the external memory through its release function, exactly once.
  EXPECT_EQ(released, 1);
}

TEST(IOBufferTest, StringsAndMemBlocksAreTakenOverWithoutCopy) {
  IOBuffer buffer;
  std::string text = Bytes(3000);
  const std::string expected = text;
  const char* bytes = text.data();
  buffer.AppendStringDestructive(&text);
  EXPECT_TRUE(text.empty());
  // The buffer's first block begins at the string's old bytes, so nothing was copied.
  EXPECT_EQ(buffer.head()->begin, bytes) << "the string's bytes are referenced, not copied";

  auto* block = new NUVIOx_strings::NewedMemBlock(100);
  std::memset(block->data(), 'm', 100);
  buffer.AppendMemBlock(block);
  std::string empty;
  // An empty string adds no bytes to the unread data.
  buffer.AppendStringDestructive(&empty);
  EXPECT_EQ(buffer.ToString(), expected + std::string(100, 'm'));

  // A view of the string's block outlives the buffer that took it over.
  IOBuffer copy;
  // The copy shares the blocks it views, so its bytes stay readable after the source is cleared.
  copy.AppendIOBufferNonDestructive(buffer);
  buffer.Clear();
  EXPECT_EQ(copy.ToString(), expected + std::string(100, 'm'));
}

TEST(IOBufferTest, DebugString) {
  IOBuffer buffer;
  buffer.Append("abc", 3);
  EXPECT_EQ(buffer.DebugString(),
            "Current block:\n  [Length: 3 Real length: 1040]\nAll blocks:\n  DataBuffer "
            "blocks:\n  [Length: 3 Real length: 1040]\n");
}

}  // namespace
