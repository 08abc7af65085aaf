/*
 * Each piece is written through a MemoryChunkStoragePersister into a MemoryChunk, compared byte
 * for byte with a hand-built expectation, and read back with the matching reader. The helpers turn
 * chunks into strings and back, and build length fields in the in-memory order the format stores,
 * so each expected layout can be spelled out. Failure cases check the return value and also that
 * the offset and the output are left as documented.
 */
#include "i18n/input/engine/lib/internal/buffer_utils.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {
namespace buffer_utils {
namespace {

// Copies the bytes into a string, embedded zeros included, so layouts can be compared with
// EXPECT_EQ.
std::string Bytes(const MemoryChunk& chunk) {
  return std::string(chunk.GetConstBasePointer(), chunk.GetSize());
}

// The EXPECT fails the test when the copy into the new chunk cannot be made.
MemoryChunk ChunkOf(const std::string& bytes) {
  MemoryChunk chunk;
  EXPECT_TRUE(memory_chunk_utils::ResizeAndCopy(bytes.data(), bytes.size(), 0, &chunk));
  return chunk;
}

// The u64 as it lies in memory, the form of a length-prefixed chunk header.
std::string Le64(uint64_t value) {
  std::string bytes(8, '\0');
  std::memcpy(&bytes[0], &value, 8);
  return bytes;
}

// The u32 as it lies in memory, the form of a string header.
std::string Le32(uint32_t value) {
  std::string bytes(4, '\0');
  std::memcpy(&bytes[0], &value, 4);
  return bytes;
}

TEST(BufferUtilsTest, StringPieceLayout) {
  struct Case {
    std::string text;
    size_t alignment;
    std::string want;
  };
  // "ab" gives the same 8 bytes at alignments 8 and 4, because 4 + 2 = 6 pads to 8 under both.
  // "abcd" fills 8 bytes with no padding. The empty string is a zero header plus 4 zeros at
  // alignment 8. Alignment 1 adds no padding, giving 7 bytes.
  for (const Case& c : std::vector<Case>{
           {"ab", 8, std::string("\x02\0\0\0ab\0\0", 8)},
           {"ab", 4, std::string("\x02\0\0\0ab\0\0", 8)},
           {"abcd", 8, std::string("\x04\0\0\0abcd", 8)},
           {"", 8, std::string("\0\0\0\0\0\0\0\0", 8)},
           {"abc", 1, std::string("\x03\0\0\0abc", 7)},
       }) {
    MemoryChunk out;
    MemoryChunkStoragePersister persister(&out);
    ASSERT_TRUE(PersistStringAligned(c.text, c.alignment, &persister));
    EXPECT_EQ(Bytes(out), c.want) << c.text << " at " << c.alignment;
    size_t offset = 0;
    // The prefix shows that the reader appends instead of replacing.
    std::string read = "prefix:";
    ASSERT_TRUE(ReadStringFromPtrWithLengthHeaderAligned(out.GetConstBasePointer(), out.GetSize(),
                                                         c.alignment, &offset, &read));
    EXPECT_EQ(read, "prefix:" + c.text) << "reads append";
    // The read ends exactly at the padded size of the piece.
    EXPECT_EQ(offset, c.want.size());
  }
}

TEST(BufferUtilsTest, LengthPrefixedChunkLayoutAndRead) {
  MemoryChunk out;
  MemoryChunkStoragePersister persister(&out);
  ASSERT_TRUE(PersistMemoryChunkWith8BytesLengthHeaderAligned(ChunkOf("xyz"), 8, &persister));
  ASSERT_TRUE(PersistMemoryChunkWith8BytesLengthHeaderAligned(MemoryChunk(), 8, &persister));
  // For "xyz": an 8-byte header, 3 bytes and 5 bytes of padding, 16 in all. The empty chunk adds
  // only its 8-byte header, since neither 8 nor 0 needs padding.
  EXPECT_EQ(Bytes(out), Le64(3) + "xyz" + std::string(5, '\0') + Le64(0));

  size_t offset = 0;
  MemoryChunk window;
  ASSERT_TRUE(GetSubMemoryChunkWithLengthHeaderAligned(out, 8, &offset, &window));
  EXPECT_EQ(Bytes(window), "xyz");
  // The window's base lies 8 bytes into out, so the read shares memory instead of copying.
  EXPECT_EQ(window.GetConstBasePointer(), out.GetConstBasePointer() + 8) << "a window, no copy";
  // 16 = header 8 + body 3 + padding 5.
  EXPECT_EQ(offset, 16u);
  ASSERT_TRUE(GetSubMemoryChunkWithLengthHeaderAligned(out, 8, &offset, &window));
  EXPECT_EQ(window.GetSize(), 0u);
  // The empty piece moves the offset past its header only, from 16 to 24.
  EXPECT_EQ(offset, 24u);

  // With alignment 4 the header is followed by no padding either (8 is a multiple of 4), and
  // with 3 by one byte.
  MemoryChunk three;
  MemoryChunkStoragePersister three_persister(&three);
  ASSERT_TRUE(PersistMemoryChunkWith8BytesLengthHeaderAligned(ChunkOf("ab"), 3, &three_persister));
  // At alignment 3: an 8-byte header, pad(8, 3) = 1, a 2-byte body and pad(2, 3) = 1, 12 bytes in
  // all.
  EXPECT_EQ(Bytes(three), Le64(2) + std::string(1, '\0') + "ab" + std::string(1, '\0'));
}

TEST(BufferUtilsTest, LengthPrefixedBodyThatDoesNotFitMovesPastTheHeaderOnly) {
  // The header declares 9 bytes, but only 5 follow.
  const MemoryChunk chunk = ChunkOf(Le64(9) + "short");
  size_t offset = 0;
  MemoryChunk out = ChunkOf("keep");
  EXPECT_FALSE(GetSubMemoryChunkWithLengthHeaderAligned(chunk, 8, &offset, &out));
  // The offset is 8, just past the header, because alignment 8 adds no header padding.
  EXPECT_EQ(offset, 8u);
  // The output window keeps its earlier contents when the body does not fit.
  EXPECT_EQ(Bytes(out), "keep");
  // A length near 2^64 must not wrap into range.
  const MemoryChunk huge = ChunkOf(Le64(std::numeric_limits<uint64_t>::max() - 3) + "abcdefgh");
  offset = 0;
  EXPECT_FALSE(GetSubMemoryChunkWithLengthHeaderAligned(huge, 8, &offset, &out));
  offset = 0;
  // Seven bytes cannot hold the 8-byte header, so the offset does not move.
  EXPECT_FALSE(GetSubMemoryChunkWithLengthHeaderAligned(ChunkOf("1234567"), 8, &offset, &out));
  EXPECT_EQ(offset, 0u);
}

TEST(BufferUtilsTest, TypeNameHeader) {
  struct Case {
    std::string name;
    bool ok;
    size_t consumed;
  };
  for (const Case& c : std::vector<Case>{
           {"DATrie", true, 16},
           {std::string(128, 'n'), true, 136},
           {"caf\xC3\xA9", false, 0},
           {std::string(1, '\x80'), false, 0},
       }) {
    MemoryChunk image;
    MemoryChunkStoragePersister persister(&image);
    ASSERT_TRUE(PersistStringAligned(c.name, 8, &persister));
    size_t offset = 0;
    std::string out;
    EXPECT_EQ(ReadTypeNameFromPtrWithLengthHeaderAligned(image.GetConstBasePointer(),
                                                         image.GetSize(), 8, &offset, &out),
              c.ok)
        << c.name;
    EXPECT_EQ(offset, c.consumed) << c.name;
    EXPECT_EQ(out, c.ok ? c.name : "") << "a refused name leaves the output empty";
  }
  // Length 129 is refused even when the bytes are there.
  const std::string long_name = Le32(129) + std::string(129, 'n') + std::string(7, '\0');
  size_t offset = 0;
  std::string out;
  EXPECT_FALSE(ReadTypeNameFromPtrWithLengthHeaderAligned(long_name.data(), long_name.size(), 8,
                                                          &offset, &out));
  // The padding of a type name must lie within the buffer.
  const std::string unpadded = Le32(2) + "ab";
  EXPECT_FALSE(ReadTypeNameFromPtrWithLengthHeaderAligned(unpadded.data(), unpadded.size(), 8,
                                                          &offset, &out));
  // Neither refusal moves the offset.
  EXPECT_EQ(offset, 0u);
}

TEST(BufferUtilsTest, RawReadsCheckBoundsNotPadding) {
  const std::string buffer = "abcdefghij";
  char dst[16] = {};
  size_t offset = 0;
  // Three bytes at alignment 8 move the offset to 8.
  ASSERT_TRUE(ReadFromPtrAligned(buffer.data(), buffer.size(), 3, 8, &offset, dst));
  EXPECT_EQ(std::string(dst, 3), "abc");
  EXPECT_EQ(offset, 8u);
  // Bytes 8 and 9 are read, and 6 bytes of padding take the offset to 16, past the 10-byte buffer.
  ASSERT_TRUE(ReadFromPtrAligned(buffer.data(), buffer.size(), 2, 8, &offset, dst))
      << "the padding after the last piece may lie beyond the buffer";
  EXPECT_EQ(offset, 16u);
  // At offset 16 nothing remains, so even a one-byte read fails and the offset stays.
  EXPECT_FALSE(ReadFromPtr(buffer.data(), buffer.size(), 1, &offset, dst));
  EXPECT_EQ(offset, 16u);
  // Adding 4 to this offset would wrap around, but Remaining compares against the size instead, so
  // the read fails.
  offset = std::numeric_limits<size_t>::max() - 1;
  EXPECT_FALSE(ReadFromPtr(buffer.data(), buffer.size(), 4, &offset, dst));
  offset = 8;
  // Only 2 bytes remain at offset 8.
  EXPECT_FALSE(ReadFromPtr(buffer.data(), buffer.size(), 3, &offset, dst));
  EXPECT_EQ(offset, 8u);
  EXPECT_FALSE(ReadFromPtrAligned(buffer.data(), buffer.size(), 1, 9, &offset, dst))
      << "alignment above 8";
  // Alignment 0 is refused as well as 9, so PaddingSize never divides by zero.
  EXPECT_FALSE(ReadFromPtrAligned(buffer.data(), buffer.size(), 1, 0, &offset, dst));
}

TEST(BufferUtilsTest, StringReadsRefuseLengthsBeyondTheBuffer) {
  struct Case {
    std::string bytes;
    bool ok;
  };
  // Only the exact fit succeeds. A declared length one past the data, the largest u32, a buffer
  // too short for a header and an empty buffer all fail with the offset at 0.
  for (const Case& c : std::vector<Case>{
           {Le32(3) + "abc", true},
           {Le32(4) + "abc", false},
           {Le32(0xFFFFFFFF) + "abc", false},
           {"ab", false},
           {"", false},
       }) {
    size_t offset = 0;
    std::string out;
    EXPECT_EQ(ReadStringFromPtrWithLengthHeader(c.bytes.data(), c.bytes.size(), &offset, &out),
              c.ok);
    EXPECT_EQ(offset, c.ok ? c.bytes.size() : 0u);
  }
}

TEST(BufferUtilsTest, WriteToPtrStaysInItsBuffer) {
  char dst[6] = {};
  size_t offset = 4;
  // At offset 4 of a 6-byte buffer, 3 bytes do not fit, so nothing is written and the offset does
  // not move.
  EXPECT_FALSE(WriteToPtr("abc", 3, sizeof(dst), &offset, dst));
  EXPECT_EQ(offset, 4u);
  // Two bytes fit exactly and end at the buffer's end, 6.
  EXPECT_TRUE(WriteToPtr("ab", 2, sizeof(dst), &offset, dst));
  EXPECT_EQ(offset, 6u);
  EXPECT_EQ(std::string(dst + 4, 2), "ab");
}

TEST(BufferUtilsTest, SubChunksAreWindows) {
  const MemoryChunk chunk = ChunkOf("0123456789");
  size_t offset = 0;
  MemoryChunk out;
  // Alignment 4 after a 3-byte window moves the offset to 4, skipping the '3'.
  ASSERT_TRUE(GetSubMemoryChunkAligned(chunk, 3, 4, &offset, &out));
  EXPECT_EQ(Bytes(out), "012");
  // The first window starts at the chunk's own base, so no bytes were copied.
  EXPECT_EQ(out.GetConstBasePointer(), chunk.GetConstBasePointer());
  EXPECT_EQ(offset, 4u);
  ASSERT_TRUE(GetSubMemoryChunk(chunk, 6, &offset, &out));
  EXPECT_EQ(Bytes(out), "456789");
  // A zero-length request at the very end succeeds and leaves out empty.
  ASSERT_TRUE(GetSubMemoryChunk(chunk, 0, &offset, &out)) << "n = 0 at the end";
  EXPECT_EQ(out.GetSize(), 0u);
  EXPECT_FALSE(GetSubMemoryChunk(chunk, 1, &offset, &out));
  // The failed one-byte request leaves the offset at the end, 10.
  EXPECT_EQ(offset, 10u);
}

TEST(BufferUtilsTest, RawPieceAndAlignmentRefusal) {
  MemoryChunk out;
  MemoryChunkStoragePersister persister(&out);
  ASSERT_TRUE(PersistMemoryChunkAligned(ChunkOf("abcde"), 8, &persister));
  // Five bytes plus 3 zeros reach 8.
  EXPECT_EQ(Bytes(out), "abcde" + std::string(3, '\0'));
  EXPECT_FALSE(PersistAligned("a", 1, 9, &persister));
  EXPECT_FALSE(PersistStringAligned("a", 0, &persister));
  // Both refusals happen before any Append, so the chunk keeps its 8 bytes.
  EXPECT_EQ(out.GetSize(), 8u) << "a refused alignment writes nothing";
}

}  // namespace
}  // namespace buffer_utils
}  // namespace engine
}  // namespace i18n_input
