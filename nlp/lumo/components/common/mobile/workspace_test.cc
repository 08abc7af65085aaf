/*
 * Tests that a registry gives stable per-class indices and readable debug text, that Reset builds
 * lists up to the largest type id, and how Set, Has, Get and Reset act on one slot.
 */
#include <string>

#include "gtest/gtest.h"
#include "nlp/lumo/components/common/mobile/workspace.h"

namespace nlp_lumo {
namespace mobile {
namespace {

// Two minimal workspace classes whose type ids differ from each other and from
// VectorIntWorkspace's.
class FirstWorkspace : public Workspace {
 public:
  static std::string TypeName() { return "First"; }
};
class SecondWorkspace : public Workspace {
 public:
  static std::string TypeName() { return "Second"; }
};

TEST(WorkspaceRegistryTest, SameNameSameIndex) {
  WorkspaceRegistry registry;
  EXPECT_EQ(registry.Request<VectorIntWorkspace>("a"), 0);
  EXPECT_EQ(registry.Request<VectorIntWorkspace>("b"), 1);
  // Requesting "a" again returns its first index 0 instead of adding a slot.
  EXPECT_EQ(registry.Request<VectorIntWorkspace>("a"), 0);
  // Indices are counted per class, so "a" of FirstWorkspace is 0 as well.
  EXPECT_EQ(registry.Request<FirstWorkspace>("a"), 0);
  const std::string debug = registry.DebugString();
  EXPECT_NE(debug.find("\n  Vector :: a"), std::string::npos) << debug;
  EXPECT_NE(debug.find("\n  Vector :: b"), std::string::npos) << debug;
  EXPECT_NE(debug.find("\n  First :: a"), std::string::npos) << debug;
}

TEST(WorkspaceSetTest, ResetMakesListsUpToTheLargestTypeId) {
  const int first = TypeId<FirstWorkspace>::type_id;
  const int second = TypeId<SecondWorkspace>::type_id;
  const int largest = std::max(first, second);
  // Two distinct ids from a counter starting at 0 make the larger one at least 1, so at least one
  // lower list exists to be checked empty.
  ASSERT_GE(largest, 1);
  WorkspaceRegistry registry;
  // Only the class with the larger id gets requests, so every lower id has an empty list in the
  // fresh registry.
  if (largest == second) {
    registry.Request<SecondWorkspace>("x");
    registry.Request<SecondWorkspace>("y");
  } else {
    registry.Request<FirstWorkspace>("x");
    registry.Request<FirstWorkspace>("y");
  }
  WorkspaceSet set;
  set.Reset(registry);
  EXPECT_EQ(set.num_type_lists(), largest + 1);
  for (int id = 0; id < largest; ++id) EXPECT_EQ(set.num_slots(id), 0) << "type id " << id;
  EXPECT_EQ(set.num_slots(largest), 2);
}

TEST(WorkspaceSetTest, SetHasGetAndReset) {
  WorkspaceRegistry registry;
  const int index = registry.Request<VectorIntWorkspace>("words");
  WorkspaceSet set;
  // Before any Reset the set has no lists, so Has returns false instead of failing.
  EXPECT_FALSE(set.Has<VectorIntWorkspace>(index));
  set.Reset(registry);
  EXPECT_FALSE(set.Has<VectorIntWorkspace>(index));
  set.Set(index, new VectorIntWorkspace(3, 7));
  ASSERT_TRUE(set.Has<VectorIntWorkspace>(index));
  EXPECT_EQ(set.Get<VectorIntWorkspace>(index).elements(), std::vector<int32_t>({7, 7, 7}));
  // index + 1 was never requested; Has reports false where Get would stop the process.
  EXPECT_FALSE(set.Has<VectorIntWorkspace>(index + 1));
  // A second Reset deletes the stored workspace and leaves the slot empty again.
  set.Reset(registry);
  EXPECT_FALSE(set.Has<VectorIntWorkspace>(index));
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_lumo
