/*
 * Tests MemoryChunk's sharing and copy-on-write rules. Copies and windows share bytes until a
 * write; READ_ONLY maps and windows are copied to the heap first, while writable maps are written
 * in place. The tests also check that windows keep their parents alive, that sub-chunk ranges are
 * checked without wrapping, and that the three-argument GetSubChunk reuses its target.
 * Power-of-two resizes must reallocate once per power, failed resizes must change nothing, and
 * reference counts must hold across threads. TrackedMMap reports when the chunk deletes its map;
 * ReallocationCountTest counts the VLOG line each realloc writes.
 */
#include "i18n/input/engine/lib/internal/memory_chunk.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "absl/log/globals.h"
#include "absl/log/internal/vlog_config.h"
#include "absl/log/scoped_mock_log.h"
#include "absl/strings/string_view.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/pointer_wrapper_mmap.h"

namespace i18n_input {
namespace engine {
namespace {

using ::testing::_;
using ::testing::HasSubstr;

// Builds a sole-holder heap chunk: Resize allocates exactly the size, and GetBasePointer then
// writes in place because nothing else shares the buffer.
MemoryChunk HeapChunk(absl::string_view bytes) {
  MemoryChunk chunk;
  EXPECT_TRUE(chunk.Resize(bytes.size()));
  if (!bytes.empty()) std::memcpy(chunk.GetBasePointer(), bytes.data(), bytes.size());
  return chunk;
}

std::string Bytes(const MemoryChunk& chunk) {
  return std::string(chunk.GetConstBasePointer(), chunk.GetSize());
}

// A map over a caller's buffer that reports its destruction.
class TrackedMMap : public PointerWrapperMMap {
 public:
  TrackedMMap(void* base, size_t size, AccessAttribute attribute, bool* destroyed)
      : PointerWrapperMMap(base, size, attribute), destroyed_(destroyed) {}
  // Lets a test see the moment the chunk deletes the map it owns.
  ~TrackedMMap() override { *destroyed_ = true; }

 private:
  bool* destroyed_;
};

TEST(MemoryChunkTest, EmptyHandle) {
  MemoryChunk chunk;
  EXPECT_EQ(chunk.GetSize(), 0u);
  EXPECT_EQ(chunk.GetConstBasePointer(), nullptr);
  EXPECT_EQ(chunk.GetBasePointer(), nullptr);
  chunk.SetZeroMemory();
  EXPECT_EQ(chunk.GetSubChunk(0, 1).GetSize(), 0u);
}

TEST(MemoryChunkTest, WriteThroughOneSharedHandleLeavesTheOtherUnchanged) {
  MemoryChunk a = HeapChunk("hello");
  MemoryChunk b = a;
  EXPECT_EQ(a.GetConstBasePointer(), b.GetConstBasePointer()) << "copies share the bytes";
  // The buffer's count is 2 here, so b clones it before returning a pointer.
  char* bytes = b.GetBasePointer();
  ASSERT_NE(bytes, nullptr);
  EXPECT_NE(bytes, a.GetConstBasePointer()) << "a shared buffer is copied before writing";
  bytes[0] = 'j';
  EXPECT_EQ(Bytes(a), "hello");
  EXPECT_EQ(Bytes(b), "jello");
  // A sole holder writes in place.
  EXPECT_EQ(b.GetBasePointer(), bytes);
}

TEST(MemoryChunkTest, ReadOnlyMapIsCopiedOnWriteAndNeverWritten) {
  char backing[] = "mapped bytes";
  bool destroyed = false;
  MemoryChunk chunk(new TrackedMMap(backing, 12, MMap::READ_ONLY, &destroyed));
  EXPECT_EQ(chunk.GetConstBasePointer(), backing);
  // A READ_ONLY map is copied to a heap block even for its sole holder, and that copy deletes the
  // map.
  char* bytes = chunk.GetBasePointer();
  ASSERT_NE(bytes, nullptr);
  EXPECT_NE(bytes, backing);
  EXPECT_TRUE(destroyed) << "the map is released once the bytes are copied away from it";
  bytes[0] = 'M';
  EXPECT_STREQ(backing, "mapped bytes");
  EXPECT_EQ(Bytes(chunk), "Mapped bytes");
}

TEST(MemoryChunkTest, WritableMapIsWrittenInPlace) {
  for (MMap::AccessAttribute access : {MMap::READ_WRITE, MMap::PRIVATE_READ_WRITE}) {
    char backing[] = "abc";
    // Neither attribute is READ_ONLY, so the sole holder gets the mapped address itself.
    MemoryChunk chunk(new PointerWrapperMMap(backing, 3, access));
    ASSERT_EQ(chunk.GetBasePointer(), backing) << "access " << access;
    chunk.GetBasePointer()[0] = 'x';
    EXPECT_STREQ(backing, "xbc");
  }
}

TEST(MemoryChunkTest, MapWithoutBytesIsDeletedAtOnce) {
  char backing[4] = {};
  struct Case {
    void* base;
    size_t size;
  };
  // A null base and a zero size each make the constructor delete the map and hold an empty buffer.
  for (const Case& c : std::vector<Case>{{nullptr, 4}, {backing, 0}}) {
    bool destroyed = false;
    MemoryChunk chunk(new TrackedMMap(c.base, c.size, MMap::READ_ONLY, &destroyed));
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(chunk.GetSize(), 0u);
    EXPECT_EQ(chunk.GetConstBasePointer(), nullptr);
  }
  MemoryChunk from_null(static_cast<MMap*>(nullptr));
  EXPECT_EQ(from_null.GetSize(), 0u);
  // The empty buffer has no map or parent, so Resize reallocates from null and zero-fills the 3
  // new bytes.
  EXPECT_TRUE(from_null.Resize(3)) << "a handle on an empty buffer can still grow";
  EXPECT_EQ(Bytes(from_null), std::string(3, '\0'));
}

TEST(MemoryChunkTest, WindowKeepsTheBytesAliveAfterEveryHandleIsGone) {
  MemoryChunk window;
  {
    MemoryChunk chunk = HeapChunk("0123456789");
    // The window takes a reference on the heap buffer, so the bytes outlive the handle `chunk`.
    window = chunk.GetSubChunk(2, 5);
    EXPECT_EQ(window.GetConstBasePointer(), chunk.GetConstBasePointer() + 2) << "no copy";
  }
  EXPECT_EQ(Bytes(window), "23456");
  // A window on a window points at offset 1 + 2 = 3 of the heap block and keeps the middle
  // window's buffer alive after Free.
  MemoryChunk nested = window.GetSubChunk(1, 3);
  window.Free();
  EXPECT_EQ(Bytes(nested), "345");
}

TEST(MemoryChunkTest, WriteToChunkWithLiveWindowCopiesAndWindowKeepsItsBytes) {
  MemoryChunk chunk = HeapChunk("abcdef");
  MemoryChunk window = chunk.GetSubChunk(1, 3);
  const char* window_bytes = window.GetConstBasePointer();
  // The live window's reference makes the count 2, so chunk's write goes to a clone and the window
  // still sees the old bytes.
  char* bytes = chunk.GetBasePointer();
  ASSERT_NE(bytes, nullptr);
  bytes[1] = 'X';
  EXPECT_EQ(Bytes(window), "bcd");
  EXPECT_EQ(window.GetConstBasePointer(), window_bytes);
  // Writing through a shared window copies it: the other handle keeps the window's bytes.
  MemoryChunk window_copy = window;
  // Shared with window_copy, the window is cloned into a plain heap block; window_copy stays on
  // the original parent.
  char* window_write = window.GetBasePointer();
  ASSERT_NE(window_write, nullptr);
  window_write[0] = 'Y';
  EXPECT_EQ(Bytes(window), "Ycd");
  EXPECT_EQ(Bytes(window_copy), "bcd");
  EXPECT_EQ(Bytes(chunk), "aXcdef");
}

TEST(MemoryChunkTest, SoleWindowCopiesOnWrite) {
  MemoryChunk chunk = HeapChunk("abcdef");
  MemoryChunk window = chunk.GetSubChunk(2, 2);
  // The count is 1, but a window has a parent, so it is still copied before writing.
  char* bytes = window.GetBasePointer();
  ASSERT_NE(bytes, nullptr);
  EXPECT_NE(bytes, chunk.GetConstBasePointer() + 2);
  bytes[0] = 'Z';
  EXPECT_EQ(Bytes(chunk), "abcdef");
  EXPECT_EQ(Bytes(window), "Zd");
}

TEST(MemoryChunkTest, GetSubChunkRanges) {
  const MemoryChunk chunk = HeapChunk("abcd");
  const size_t kMax = std::numeric_limits<size_t>::max();
  struct Case {
    size_t offset, length;
    absl::string_view want;  // empty: an empty handle
  };
  // Refused ranges: length 0, 3 + 2 past 4, offsets beyond the size, and lengths beyond size -
  // offset; for {kMax - 1, 2} the sum offset + length would wrap to 0.
  for (const Case& c : std::vector<Case>{{0, 0, ""},
                                         {3, 2, ""},
                                         {0, 4, "abcd"},
                                         {3, 1, "d"},
                                         {4, 0, ""},
                                         {5, 1, ""},
                                         {kMax, 1, ""},
                                         {kMax - 1, 2, ""},
                                         {1, kMax, ""},
                                         {2, kMax - 1, ""}}) {
    MemoryChunk window = chunk.GetSubChunk(c.offset, c.length);
    EXPECT_EQ(Bytes(window), c.want) << "offset " << c.offset << " length " << c.length;
    // `out` starts as a sole heap buffer, so an accepted window reuses its buffer object.
    MemoryChunk out = HeapChunk("keep");
    const bool ok = chunk.GetSubChunk(c.offset, c.length, &out);
    EXPECT_EQ(ok, !c.want.empty()) << "offset " << c.offset << " length " << c.length;
    EXPECT_EQ(Bytes(out), c.want.empty() ? "keep" : c.want)
        << "a refused window leaves *out unchanged";
  }
  EXPECT_FALSE(chunk.GetSubChunk(0, 1, nullptr));
  MemoryChunk out;
  EXPECT_FALSE(MemoryChunk().GetSubChunk(0, 1, &out));
}

TEST(MemoryChunkTest, ThreeArgumentGetSubChunkReusesOrReplacesTheTarget) {
  const MemoryChunk first = HeapChunk("first source");
  const MemoryChunk second = HeapChunk("second source");
  MemoryChunk out;
  ASSERT_TRUE(first.GetSubChunk(0, 5, &out));
  EXPECT_EQ(Bytes(out), "first");
  // Same parent, so the reused window keeps its one reference and only moves its data pointer.
  ASSERT_TRUE(first.GetSubChunk(6, 6, &out));
  EXPECT_EQ(Bytes(out), "source");
  EXPECT_EQ(out.GetConstBasePointer(), first.GetConstBasePointer() + 6);
  // A new parent: the window takes a reference on `second` and drops the one on `first`.
  ASSERT_TRUE(second.GetSubChunk(0, 6, &out));  // new parent
  EXPECT_EQ(Bytes(out), "second");
  // A target whose buffer is shared gets a new window; the other holder is untouched.
  MemoryChunk other = out;
  // `out`'s buffer has count 2 now, so a fresh window replaces it.
  ASSERT_TRUE(first.GetSubChunk(0, 5, &out));
  EXPECT_EQ(Bytes(out), "first");
  EXPECT_EQ(Bytes(other), "second");
  // Reusing a heap or mapped target releases its bytes.
  char backing[] = "mapped";
  bool destroyed = false;
  MemoryChunk mapped(new TrackedMMap(backing, 6, MMap::READ_ONLY, &destroyed));
  // Reusing the sole mapped buffer as a window frees its bytes, which deletes the map; offset 7 of
  // "second source" is "source".
  ASSERT_TRUE(second.GetSubChunk(7, 6, &mapped));
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(Bytes(mapped), "source");
}

TEST(MemoryChunkTest, GetSubChunkIntoItsOwnHandle) {
  MemoryChunk chunk = HeapChunk("abcdef");
  // Target and source are one buffer, so it is not reused. A new window takes a reference first,
  // then `chunk` drops its own, and the window's reference keeps the bytes alive.
  ASSERT_TRUE(chunk.GetSubChunk(2, 3, &chunk));
  EXPECT_EQ(Bytes(chunk), "cde");
}

class ReallocationCountTest : public ::testing::Test {
 protected:
  // Turns on the VLOG(1) in memory_chunk.cc that logs each reallocation.
  ReallocationCountTest() { absl::SetVLogLevel("memory_chunk", 1); }
  ~ReallocationCountTest() override { absl::log_internal::ResetVLogLevels(); }

  // Runs `resizes` on a fresh handle and counts the reallocation lines they log.
  int CountReallocations(const std::function<void(MemoryChunk*)>& resizes) {
    int count = 0;
    absl::ScopedMockLog log;
    EXPECT_CALL(log, Log(_, _, HasSubstr("reallocating from")))
        .WillRepeatedly([&count](absl::LogSeverity, const std::string&, const std::string&) {
          ++count;
        });
    log.StartCapturingLogs();
    MemoryChunk chunk;
    resizes(&chunk);
    return count;
  }
};

TEST_F(ReallocationCountTest, PowerOfTwoResizeAllocatesOncePerPower) {
  EXPECT_EQ(CountReallocations([](MemoryChunk* chunk) {
              // 5 rounds up to 8 and reallocates once; 6, 7 and 8 also round to 8, the current
              // capacity, so they do not reallocate.
              for (size_t n : {5, 6, 7, 8}) ASSERT_TRUE(chunk->ResizeAlignedByPower2(n));
            }),
            1);
  EXPECT_EQ(CountReallocations([](MemoryChunk* chunk) {
              // 9 rounds to 16: a second reallocation.
              for (size_t n : {5, 6, 7, 8, 9}) ASSERT_TRUE(chunk->ResizeAlignedByPower2(n));
            }),
            2);
  EXPECT_EQ(CountReallocations([](MemoryChunk* chunk) {
              // Resize allocates exactly, capacity 5 then 6: two reallocations.
              ASSERT_TRUE(chunk->Resize(5));
              ASSERT_TRUE(chunk->Resize(6));
            }),
            2);
}

TEST(MemoryChunkTest, PowerOfTwoResizeThatWouldOverflowFailsUnchanged) {
  MemoryChunk chunk = HeapChunk("abc");
  const char* before = chunk.GetConstBasePointer();
  // Above 2^63 no power of two fits a 64-bit size_t, so rounding fails before any allocation.
  EXPECT_FALSE(chunk.ResizeAlignedByPower2((size_t{1} << 63) + 1));
  EXPECT_FALSE(chunk.ResizeAlignedByPower2(std::numeric_limits<size_t>::max()));
  EXPECT_EQ(chunk.GetConstBasePointer(), before);
  EXPECT_EQ(Bytes(chunk), "abc");
  MemoryChunk shared = chunk;
  // A shared handle clones first; the failed resize discards the clone and keeps the old buffer.
  EXPECT_FALSE(shared.ResizeAlignedByPower2(std::numeric_limits<size_t>::max()));
  EXPECT_EQ(shared.GetConstBasePointer(), before) << "a failed resize keeps the shared buffer";
}

TEST(MemoryChunkTest, GrowingZeroFillsHeapWindowAndMap) {
  const std::string zeros(4, '\0');
  MemoryChunk heap = HeapChunk("ab");
  // Shrinking to 1 reallocates 1 byte; the later grow zero-fills from the size, so bytes 1 to 5
  // are 0.
  ASSERT_TRUE(heap.Resize(1));
  ASSERT_TRUE(heap.ResizeAlignedByPower2(6));
  EXPECT_EQ(Bytes(heap), "a" + std::string(5, '\0')) << "bytes beyond a shrink are zeroed";

  MemoryChunk parent = HeapChunk("xyzw");
  MemoryChunk window = parent.GetSubChunk(1, 2);
  // A window is copied to a 6-byte heap block holding its 2 bytes followed by zeros; the parent is
  // untouched.
  ASSERT_TRUE(window.Resize(6));
  EXPECT_EQ(Bytes(window), "yz" + zeros);
  EXPECT_EQ(Bytes(parent), "xyzw");

  char backing[] = "mm";
  MemoryChunk mapped(new PointerWrapperMMap(backing, 2));
  // Any resize of a mapped buffer copies it, whatever its attribute, so the backing stays "mm".
  ASSERT_TRUE(mapped.ResizeAlignedByPower2(6));
  EXPECT_EQ(Bytes(mapped), "mm" + zeros);
  EXPECT_STREQ(backing, "mm");

  MemoryChunk shared_source = HeapChunk("s");
  MemoryChunk shared = shared_source;
  ASSERT_TRUE(shared.Resize(3));
  EXPECT_EQ(Bytes(shared), std::string("s\0\0", 3));
  EXPECT_EQ(Bytes(shared_source), "s");
}

TEST(MemoryChunkTest, ResizeToZeroReleasesTheBytes) {
  MemoryChunk chunk = HeapChunk("abc");
  // Resizing a sole holder to 0 frees the heap block and leaves a null pointer.
  ASSERT_TRUE(chunk.Resize(0));
  EXPECT_EQ(chunk.GetSize(), 0u);
  EXPECT_EQ(chunk.GetConstBasePointer(), nullptr);
  char backing[] = "mapped";
  bool destroyed = false;
  MemoryChunk mapped(new TrackedMMap(backing, 6, MMap::READ_ONLY, &destroyed));
  // On a map, resizing to 0 deletes the map.
  ASSERT_TRUE(mapped.Resize(0));
  EXPECT_TRUE(destroyed);
}

TEST(MemoryChunkTest, SetZeroMemoryWritesOnlyItsOwnCopy) {
  MemoryChunk a = HeapChunk("abc");
  MemoryChunk b = a;
  // b shares a's buffer, so it is cloned before being zeroed.
  b.SetZeroMemory();
  EXPECT_EQ(Bytes(b), std::string(3, '\0'));
  EXPECT_EQ(Bytes(a), "abc");
}

TEST(MemoryChunkTest, MoveLeavesTheSourceEmpty) {
  MemoryChunk a = HeapChunk("abc");
  MemoryChunk b = std::move(a);
  EXPECT_EQ(a.GetSize(), 0u);  // NOLINT(bugprone-use-after-move): moves are specified
  EXPECT_EQ(Bytes(b), "abc");
  const MemoryChunk& alias = b;
  // Both sides hold the same buffer, so copy assignment returns at once without touching the
  // count.
  b = alias;  // self-assignment keeps the bytes
  EXPECT_EQ(Bytes(b), "abc");
}

TEST(MemoryChunkTest, HandlesSharedAcrossThreads) {
  const MemoryChunk chunk = HeapChunk(std::string(64, 'q'));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Threads copy, window and write at once; the atomic count keeps the shared buffer alive, and
    // every write lands on a clone.
    threads.emplace_back([&chunk] {
      MemoryChunk out;
      for (int i = 0; i < 1000; ++i) {
        MemoryChunk copy = chunk;
        // i % 60 is at most 59, so 59 + 4 = 63 lies within the 64 bytes; after the first pass
        // `out` is reused in place.
        ASSERT_TRUE(copy.GetSubChunk(i % 60, 4, &out));
        MemoryChunk window = copy.GetSubChunk(1, 8);
        ASSERT_EQ(window.GetConstBasePointer()[0], 'q');
        char* own = copy.GetBasePointer();  // a private copy: the shared bytes stay 'q'
        ASSERT_NE(own, nullptr);
        own[0] = 'w';
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // No thread's write reached the shared bytes.
  EXPECT_EQ(Bytes(chunk), std::string(64, 'q'));
}

}  // namespace
}  // namespace engine
}  // namespace i18n_input
