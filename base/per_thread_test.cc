/*
 * Tests per-thread variables: each thread gets its own object, and the same one at any call depth.
 * Each variable gets its own slot in the block, and the read-only accessor creates no slot, block
 * or object. The thread-exit tests use objects whose destructors read or recreate per-thread data,
 * and the last test checks that the process stops when the slots run out.
 */
#include "base/per_thread.h"

#include <atomic>
#include <cstdio>
#include <thread>

#include "gtest/gtest.h"

namespace {

struct Counter {
  int value = 0;
};

PER_THREAD_VARIABLE(Counter, test_counter);
PER_THREAD_VARIABLE(Counter, test_other_counter);
PER_THREAD_VARIABLE(Counter, test_untouched);

// Recurses `depth` frames, each holding a volatile 256-byte array, so the lookup runs far below
// the caller's frame.
Counter* AtDepth(int depth) {
  volatile char pad[256];
  pad[0] = static_cast<char>(depth);
  if (depth == 0) return ThreadLocal_test_counter::pointer();
  Counter* found = AtDepth(depth - 1);
  return pad[0] >= 0 ? found : nullptr;
}

TEST(PerThreadTest, ThreadsGetDistinctObjectsAndOneThreadTheSameAtAnyDepth) {
  Counter* mine = ThreadLocal_test_counter::pointer();
  EXPECT_EQ(AtDepth(20), mine);
  EXPECT_EQ(AtDepth(3), mine);
  Counter* theirs = nullptr;
  Counter* theirs_deep = nullptr;
  std::thread([&] {
    theirs = ThreadLocal_test_counter::pointer();
    theirs_deep = AtDepth(10);
  }).join();
  EXPECT_NE(theirs, mine);
  EXPECT_EQ(theirs_deep, theirs);
}

TEST(PerThreadTest, EachVariableHasItsOwnSlotOfTheSameBlock) {
  Counter* first = ThreadLocal_test_counter::pointer();
  Counter* second = ThreadLocal_test_other_counter::pointer();
  EXPECT_NE(first, second);
  const int first_key = s_key_test_counter.load();
  const int second_key = s_key_test_other_counter.load();
  EXPECT_NE(first_key, second_key);
  EXPECT_GT(first_key, 0);
  // Keys are byte offsets of slots, slot index times the pointer size; these checks assume 8-byte
  // pointers.
  EXPECT_EQ(first_key % 8, 0);
  void** block = PerThread::DataNoAlloc();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[first_key / 8], first);
  EXPECT_EQ(block[second_key / 8], second);
}

TEST(PerThreadTest, ReadOnlyAccessorCreatesNothing) {
  ThreadLocal_test_counter::pointer();  // the variable has a slot
  EXPECT_EQ(ThreadLocal_test_untouched::pointer_no_alloc(), nullptr);
  // pointer_no_alloc returns while the key is still 0, before any slot is allocated.
  EXPECT_EQ(s_key_test_untouched.load(), 0) << "a read-only access allocated a slot";
  bool had_block = true;
  Counter* seen = reinterpret_cast<Counter*>(1);
  bool block_after = true;
  std::thread([&] {
    // A fresh thread has no block until something calls Data(), and pointer_no_alloc does not.
    had_block = PerThread::DataNoAlloc() != nullptr;
    seen = ThreadLocal_test_counter::pointer_no_alloc();
    block_after = PerThread::DataNoAlloc() != nullptr;
  }).join();
  EXPECT_FALSE(had_block);
  EXPECT_EQ(seen, nullptr);
  EXPECT_FALSE(block_after);
}

// Thread-exit fixtures: objects whose destructors touch per-thread data.
std::atomic<int> reader_saw{-1};
struct Peer {
  int value = 0;
};
PER_THREAD_VARIABLE(Peer, exit_peer);

struct PeerReader {
  ~PeerReader() {
    Peer* peer = ThreadLocal_exit_peer::pointer_no_alloc();
    reader_saw = peer == nullptr ? -2 : peer->value;
  }
};
PER_THREAD_VARIABLE(PeerReader, exit_reader);

std::atomic<int> recreations{0};
struct Phoenix {
  ~Phoenix();
};
PER_THREAD_VARIABLE(Phoenix, exit_phoenix);
Phoenix::~Phoenix() {
  ++recreations;
  ThreadLocal_exit_phoenix::pointer();  // stores a new object in the slot being emptied
}

TEST(PerThreadTest, ExitDestructorStillReadsAnotherVariable) {
  // The reader's slot comes first, so the peer is still alive while the reader is destroyed.
  ThreadLocal_exit_reader::pointer();
  ThreadLocal_exit_peer::pointer();
  // KeyDest visits slots in index order, so the reader's destructor runs while the peer object
  // still holds 42.
  ASSERT_LT(s_key_exit_reader.load(), s_key_exit_peer.load());
  std::thread([] {
    ThreadLocal_exit_reader::pointer();
    ThreadLocal_exit_peer::pointer()->value = 42;
  }).join();
  EXPECT_EQ(reader_saw.load(), 42);
}

TEST(PerThreadTest, ObjectsMadeByExitDestructorsDieInAtMostFourPasses) {
  recreations = 0;
  // Each Phoenix destructor stores a new Phoenix in its slot, so every pass finds one to destroy.
  // After four passes the last object is abandoned, which gives four destructor runs.
  std::thread([] { ThreadLocal_exit_phoenix::pointer(); }).join();
  EXPECT_EQ(recreations.load(), 4);
}

TEST(PerThreadTest, BlockIsRegisteredAgainAfterThreadExitCleanup) {
  std::thread([] {
    ThreadLocal_test_counter::pointer()->value = 7;
    void** block = PerThread::Data();
    // Destroys the counter and clears the mark in slot 0, so the next pointer() registers the
    // block again and makes a new Counter with value 0.
    PerThread::KeyDest(block);  // as at thread exit
    EXPECT_EQ(PerThread::DataNoAlloc(), nullptr);
    EXPECT_EQ(ThreadLocal_test_counter::pointer_no_alloc(), nullptr);
    EXPECT_EQ(ThreadLocal_test_counter::pointer()->value, 0);
  }).join();
}

TEST(PerThreadDeathTest, TheFiveHundredTwelfthSlotStopsTheProcess) {
  EXPECT_DEATH(
      {
        static std::atomic<int> keys[PerThread::kPerThreadSlots];
        for (std::atomic<int>& key : keys) {
          PerThread::AllocateInternal(&key, nullptr);
          // Earlier tests already hold some slots, so the loop reaches index 511 before running
          // out of keys; the next allocation fails the raw check, and the regex expects both
          // messages in order.
          if (key.load() == (PerThread::kPerThreadSlots - 1) * 8) {
            std::fputs("granted slot 511\n", stderr);
          }
        }
      },
      "granted slot 511.*too many PerThread keys in use");
}

}  // namespace
