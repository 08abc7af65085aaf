/*
 * Tests the section classifier, the sorting and coalescing of sections, and the two locking
 * routines. The locking tests pass a FakeMLock, which records each address and length instead of
 * locking memory and can be told to fail from a given call on. The build-ID tests exchange the
 * classifier's build-ID table with a local vector through SwapElementsForTesting, and swap again
 * at the end to put the previous table back.
 */
#include "base/mlock.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "base/proc_maps_iterator.h"
#include "base/program_image_classification.h"

namespace {

namespace classification = program_image_remapper::classification;
using classification::Section;
using ::testing::StartsWith;

TEST(ClassifySectionTest, Table) {
  struct Case {
    const char* name;
    classification::MemoryImportance want;
  };
  for (const Case& c : std::vector<Case>{{"foo_cold", classification::kCold},
                                         {"_cold", classification::kCold},
                                         {"cold", classification::kUnclassified},
                                         {".init", classification::kCold},
                                         {".text.unlikely", classification::kCold},
                                         {"__libc_thread_freeres_fn", classification::kCold},
                                         {".text", classification::kHot},
                                         {".text.hot", classification::kHot},
                                         {".text.", classification::kUnclassified},
                                         {".data", classification::kUnclassified},
                                         {".note.gnu.build-id", classification::kBuildId}}) {
    EXPECT_EQ(classification::ClassifySection(c.name), c.want) << c.name;
  }
  absl::FlagSaver saver;
  // With build-ID locking turned off, the build-ID note is classified as cold; the FlagSaver above
  // restores all Abseil flags when the test returns.
  classification::LockBuildIdForTesting(false);
  EXPECT_EQ(classification::ClassifySection(".note.gnu.build-id"), classification::kCold);
}

TEST(SortAndCoalesceTest, Table) {
  struct Case {
    std::vector<Section> in;
    std::vector<std::pair<uint64_t, uint64_t>> want;
  };
  // Each input section is start, end, alignment. In these cases the sections are sorted by start.
  // A gap of 0x10 before a section aligned to 0x20 is merged, while a gap of 0x20 is not. With
  // alignment 0, even a one-byte gap keeps two ranges.
  const std::vector<Case> cases = {
      {{}, {}},
      {{{0x2000, 0x3000, 0}, {0x1000, 0x2000, 0}}, {{0x1000, 0x3000}}},
      {{{0x1000, 0x2000, 0}, {0x2010, 0x3000, 0x20}}, {{0x1000, 0x3000}}},
      {{{0x1000, 0x2000, 0}, {0x2020, 0x3000, 0x20}}, {{0x1000, 0x2000}, {0x2020, 0x3000}}},
      {{{0x1000, 0x2000, 0}, {0x2001, 0x3000, 0}}, {{0x1000, 0x2000}, {0x2001, 0x3000}}},
      {{{0x1000, 0x2000, 0x40}}, {{0x1000, 0x2000}}},
  };
  for (const Case& c : cases) {
    std::vector<Section> out = classification::SortAndCoalesce(c.in);
    std::vector<std::pair<uint64_t, uint64_t>> got;
    for (const Section& s : out) {
      // Coalesced output carries no alignment, whatever the input had.
      EXPECT_EQ(s.alignment, 0u);
      got.emplace_back(s.start, s.end);
    }
    EXPECT_EQ(got, c.want);
  }
}

// Records each lock; fails (ENOMEM) from call `fail_at` on (1-based; 0: never).
class FakeMLock : public base::MLockWrapper {
 public:
  explicit FakeMLock(int fail_at = 0) : fail_at_(fail_at) {}
  int MLock(void* address, size_t length) override {
    calls.emplace_back(reinterpret_cast<uint64_t>(address), length);
    // calls.size() already counts this call, so fail_at_ 2 lets the first call succeed and fails
    // the second and every later one.
    if (fail_at_ != 0 && static_cast<int>(calls.size()) >= fail_at_) {
      errno = ENOMEM;
      return -1;
    }
    return 0;
  }
  std::vector<std::pair<uint64_t, size_t>> calls;

 private:
  const int fail_at_;
};

TEST(LockPagesTest, LocksOnlyAccessibleFileMappings) {
  std::set<uint64_t> allowed, refused;
  const uint64_t page = sysconf(_SC_PAGESIZE);
  ProcMapsIterator maps(0);
  uint64_t start, end;
  char* flags;
  char* filename;
  while (maps.Next(&start, &end, &flags, nullptr, nullptr, &filename)) {
    // Uses the same test as LockPages and records page-aligned starts, so they can be matched
    // against the fake's addresses.
    const bool lockable = filename[0] == '/' && strncmp(flags, "---p", 4) != 0;
    (lockable ? allowed : refused).insert(start - start % page);
  }
  ASSERT_FALSE(allowed.empty());
  ASSERT_FALSE(refused.empty());  // the stack, the heap, guard pages
  FakeMLock fake;
  std::string error;
  ASSERT_TRUE(base::internal::LockPages(base::internal::kAllExecutable, &fake, &error)) << error;
  for (const auto& [address, length] : fake.calls) {
    EXPECT_EQ(address % page, 0u);
    EXPECT_GT(length, 0u);
    // Each locked address must be the rounded start of a mapping that this test also judged
    // lockable.
    EXPECT_EQ(allowed.count(address), 1u) << std::hex << address;
  }
  EXPECT_GE(fake.calls.size(), allowed.size() - 2);  // the map may change between the reads
}

TEST(LockPagesTest, StopsAtTheFirstFailure) {
  FakeMLock fake(/*fail_at=*/2);
  std::string error;
  EXPECT_FALSE(base::internal::LockPages(base::internal::kHotExecutable, &fake, &error));
  // Locking stops at the failing second call instead of going on through the remaining mappings.
  EXPECT_EQ(fake.calls.size(), 2u);
  char address[32];
  // The expected message is built from the second call's address printed with %p, the same
  // conversion as the format string in LockPages.
  snprintf(address, sizeof(address), "%p", reinterpret_cast<void*>(fake.calls[1].first));
  EXPECT_EQ(error, std::string("Could not lock page starting at ") + address + ": " +
                       strerror(ENOMEM) + " [" + std::to_string(ENOMEM) + "]");
}

TEST(LockBuildIdTest, EmptyTableLocksNothing) {
  std::vector<Section> none;
  // Swapping in an empty vector empties the build-ID table; the second swap at the end restores
  // it.
  classification::SwapElementsForTesting(&none, classification::kBuildId);
  FakeMLock fake;
  EXPECT_TRUE(base::internal::LockBuildIDPages(&fake, nullptr));
  EXPECT_TRUE(fake.calls.empty());
  // The public entry point also returns true on the empty table, since there are no ranges for its
  // real wrapper to lock.
  EXPECT_TRUE(base::LockBuildID());
  classification::SwapElementsForTesting(&none, classification::kBuildId);
}

TEST(LockBuildIdTest, LocksPageAlignedRangesOnce) {
  const uint64_t page = sysconf(_SC_PAGESIZE);
  std::vector<Section> sections = {{10 * page + 8, 10 * page + 40, 0},
                                   {10 * page + 100, 11 * page + 1, 0},
                                   {20 * page, 20 * page + 1, 0}};
  // After the swap the table holds these three sections and `sections` holds the previous, empty
  // table, as the next two checks confirm.
  classification::SwapElementsForTesting(&sections, classification::kBuildId);
  EXPECT_TRUE(sections.empty());
  EXPECT_EQ(classification::GetSections(classification::kBuildId).size(), 3u);
  FakeMLock fake;
  EXPECT_TRUE(base::internal::LockBuildIDPages(&fake, nullptr));
  EXPECT_EQ(fake.calls, (std::vector<std::pair<uint64_t, size_t>>{{10 * page, page},
                                                                  {20 * page, page}}));
  // A fake that fails its first call makes the routine return false, with the message left in
  // `error`.
  FakeMLock failing(1);
  std::string error;
  EXPECT_FALSE(base::internal::LockBuildIDPages(&failing, &error));
  EXPECT_THAT(error, StartsWith("Could not lock 0x"));
  classification::SwapElementsForTesting(&sections, classification::kBuildId);
  EXPECT_TRUE(classification::GetSections(classification::kBuildId).empty());
}

}  // namespace
