/*
 * Tests ReferenceCounted's deletion on the last Unref, its behaviour under concurrent Ref and
 * Unref, and the owner report that tracking produces. Counted records its deletions in a caller's
 * int, so each test can see exactly when the object went. The RefTracker test exercises the
 * tracker directly, without an object.
 */
#include "util/refcount/reference_counted.h"

#include <string>
#include <thread>
#include <vector>

#include "absl/strings/match.h"
#include "absl/strings/str_format.h"
#include "gtest/gtest.h"

namespace util {
namespace {

// Counts its deletions so that tests can see when the last reference went.
class Counted : public ReferenceCounted {
 public:
  explicit Counted(int* deleted) : deleted_(deleted) {}
  Counted(int* deleted, const void* owner)
      : ReferenceCounted(kTrackedReferences, owner), deleted_(deleted) {}

 private:
  // Private, so the object can only go through Unref's delete.
  ~Counted() override { ++*deleted_; }
  int* deleted_;
};

// Must match the header format RefTracker::ListOwners writes.
std::string OwnerHeader(const void* owner) {
  return absl::StrFormat("===== owner %p =====\n", owner);
}

TEST(ReferenceCountedTest, LastUnrefDeletes) {
  int deleted = 0;
  auto* object = new Counted(&deleted);
  // A new object starts at count 1.
  EXPECT_TRUE(object->RefIsUnique());
  object->Ref();
  EXPECT_FALSE(object->RefIsUnique());
  EXPECT_FALSE(object->Unref());
  EXPECT_EQ(deleted, 0);
  EXPECT_TRUE(object->RefIsUnique());
  EXPECT_TRUE(object->Unref());
  EXPECT_EQ(deleted, 1);
}

TEST(ReferenceCountedTest, ConcurrentRefsAndUnrefsDeleteOnce) {
  int deleted = 0;
  auto* object = new Counted(&deleted);
  std::vector<std::thread> threads;
  // The main thread keeps its reference, and each thread's Ref comes before its Unref, so the
  // count never falls to 1 inside a thread and nothing is deleted.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([object] {
      for (int i = 0; i < 10000; ++i) {
        object->Ref();
        object->Unref();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(deleted, 0);
  EXPECT_TRUE(object->Unref());
  EXPECT_EQ(deleted, 1);
}

TEST(ReferenceCountedTest, UntrackedReportIsTheCountLine) {
  int deleted = 0;
  auto* object = new Counted(&deleted);
  object->Ref();
  // Without tracking, the tracked total is 0, so the report is just the count line.
  EXPECT_EQ(object->ListOwners(), "held 2 times by untracked owners");
  object->Unref();
  object->Unref();
}

TEST(ReferenceCountedTest, TrackedOwnerThatLeftIsNotReported) {
  int deleted = 0;
  int a = 0, b = 0;
  auto* object = new Counted(&deleted, &a);
  object->RefFor(&b);
  // b's only reference is dropped, so its entry is erased and the tracked total equals the count
  // of 1.
  object->UnrefFor(&b);
  const std::string report = object->ListOwners();
  EXPECT_TRUE(absl::StartsWith(report, OwnerHeader(&a))) << report;
  EXPECT_FALSE(absl::StrContains(report, OwnerHeader(&b))) << report;
  EXPECT_FALSE(absl::StrContains(report, "currently held")) << report;
  EXPECT_FALSE(absl::StrContains(report, "untracked")) << report;
  EXPECT_TRUE(object->UnrefFor(&a));
  EXPECT_EQ(deleted, 1);
}

TEST(ReferenceCountedTest, SecondReferenceOfOneOwnerIsAmbiguous) {
  int deleted = 0;
  int a = 0;
  auto* object = new Counted(&deleted, &a);
  // The second reference of the same owner hits the existing entry.
  object->RefFor(&a);
  const std::string report = object->ListOwners();
  EXPECT_TRUE(absl::StrContains(report,
                                OwnerHeader(&a) +
                                    "reported stack trace may be incorrect (ambiguous owner)\n"
                                    "currently held 2 times by owner\n"))
      << report;
  // Back to one reference, so the "currently held" line disappears.
  object->UnrefFor(&a);
  EXPECT_FALSE(absl::StrContains(object->ListOwners(), "currently held"));
  EXPECT_TRUE(object->UnrefFor(&a));
}

TEST(ReferenceCountedTest, UntrackedReferencesEndTheTrackedReport) {
  int deleted = 0;
  int a = 0;
  auto* object = new Counted(&deleted, &a);
  object->Ref();
  object->Ref();
  // The count is 3 and the tracked total is 1, so 2 references are untracked.
  const std::string report = object->ListOwners();
  EXPECT_TRUE(absl::StartsWith(report, OwnerHeader(&a))) << report;
  EXPECT_TRUE(absl::EndsWith(report, "held 2 times by untracked owners")) << report;
  object->Unref();
  object->Unref();
  EXPECT_TRUE(object->UnrefFor(&a));
}

TEST(RefTrackerTest, RemovingAnUnknownOwnerIsIgnored) {
  RefTracker tracker;
  int a = 0, b = 0;
  tracker.Add(&a);
  // b was never added, so the count of a is unchanged.
  tracker.Remove(&b);
  int total = -1;
  const std::string report = tracker.ListOwners(&total);
  EXPECT_EQ(total, 1);
  EXPECT_TRUE(absl::StartsWith(report, OwnerHeader(&a)));
  // With the map empty, the report is empty and the total is 0.
  tracker.Remove(&a);
  EXPECT_EQ(tracker.ListOwners(&total), "");
  EXPECT_EQ(total, 0);
}

}  // namespace
}  // namespace util
