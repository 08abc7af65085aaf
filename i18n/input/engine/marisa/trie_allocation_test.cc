// Lookups and reverse lookups are per-term work of the offline lexicon: once an agent has its
// state and its key buffer has grown, they must not allocate; and mapping an image must not copy
// it. Counts every allocation of this test binary through a replaced global operator new.
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/marisa/agent.h"
#include "i18n/input/engine/marisa/grimoire/trie/louds_trie.h"
#include "i18n/input/engine/marisa/trie.h"
#include "testing/marisa_trie_fixtures.h"

// The replacements below pair malloc with free, which the compiler cannot see through inlining.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {
std::atomic<long> allocations{0};
std::atomic<long> allocated_bytes{0};
}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  allocated_bytes.fetch_add(static_cast<long>(size), std::memory_order_relaxed);
  if (void* ptr = std::malloc(size == 0 ? 1 : size)) {
    return ptr;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  allocations.fetch_add(1, std::memory_order_relaxed);
  allocated_bytes.fetch_add(static_cast<long>(size), std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* ptr) noexcept { std::free(ptr); }
void operator delete[](void* ptr) noexcept { std::free(ptr); }
void operator delete(void* ptr, std::size_t) noexcept { std::free(ptr); }
void operator delete[](void* ptr, std::size_t) noexcept { std::free(ptr); }

namespace marisa {
namespace {

TEST(TrieAllocationTest, MappingAndSearchingDoNotCopyOrAllocate) {
  std::vector<std::string> keys;
  for (int i = 0; i < 20000; ++i) {
    keys.push_back("term" + std::to_string(i * 7919) + ((i % 3 == 0) ? "suffix-shared" : ""));
  }
  Trie built;
  marisa_testing::BuildTrie(keys, 0, &built);
  const marisa_testing::PlacedBytes image(marisa_testing::TrieImage(built), 4);
  // One object per level of at most a few levels; the arrays stay in the image.
  const long level_objects = 4 * static_cast<long>(sizeof(grimoire::trie::LoudsTrie));
  ASSERT_GT(static_cast<long>(image.size()), 10 * level_objects);
  Trie trie;
  const long bytes_before_map = allocated_bytes.load();
  trie.map(image.data(), image.size());
  EXPECT_LT(allocated_bytes.load() - bytes_before_map, level_objects);

  Agent agent;
  // Warm up: the first search creates the state, reverse lookups grow the key buffer.
  for (const std::string& key : keys) {
    agent.set_query(key.data(), key.size());
    ASSERT_TRUE(trie.lookup(agent));
    agent.set_query(agent.key().id());
    trie.reverse_lookup(agent);
  }

  const long before = allocations.load();
  std::size_t found = 0;
  for (const std::string& key : keys) {
    agent.set_query(key.data(), key.size());
    found += trie.lookup(agent) ? 1 : 0;
    agent.set_query(agent.key().id());
    trie.reverse_lookup(agent);
  }
  const long after = allocations.load();
  EXPECT_EQ(found, keys.size());
  EXPECT_EQ(after - before, 0);
}

}  // namespace
}  // namespace marisa
