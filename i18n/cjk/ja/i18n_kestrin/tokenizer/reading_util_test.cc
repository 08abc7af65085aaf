/*
 * Tests `RemoveAccentInfo` over a table of readings, with the output preset to "stale" to show it
 * is replaced rather than appended to. Tests `SplitNodes` on how each field is filled, and on a
 * call that passes the same vector as both input and output.
 */
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/reading_util.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace i18n_kestrin {
namespace tokenizer {
namespace {

TEST(RemoveAccentInfoTest, DropsTheAccentMarkOfEveryPart) {
  struct Case {
    absl::string_view reading, want;
  };
  for (const Case& c : std::vector<Case>{{"きょう_1|は_0", "きょうは"},
                                         {"", ""},
                                         {"きょう", "きょう"},
                                         {"a_b_1", "a_b"},
                                         {"a||b_2", "ab"},
                                         {"_1|x", "x"}}) {
    std::string out = "stale";
    RemoveAccentInfo(c.reading, &out);
    EXPECT_EQ(out, c.want) << "reading: " << c.reading;
  }
}

Node MakeNode(const std::string& surface, const std::string& reading) {
  Node node;
  node.surface = surface;
  node.reading = reading;
  node.left_pos = "left";
  node.right_pos = "right";
  node.lid = 12;
  node.rid = 34;
  return node;
}

TEST(SplitNodesTest, SplitsReadingsWithSeveralParts) {
  const std::vector<Node> nodes = {MakeNode("abc", "a|b_1|c"), MakeNode("x", "x_0")};
  // Starting `out` with three default nodes shows that the result replaces them instead of being
  // appended.
  std::vector<Node> out(3);
  SplitNodes(nodes, &out);
  ASSERT_EQ(out.size(), 4u);
  struct Want {
    const char* surface;
    const char* reading;
    const char* pos;
  };
  // The middle part takes `left_pos` just like the first part; only the last part takes
  // `right_pos`.
  const Want want[] = {{"abc", "a", "left"}, {"*", "b_1", "left"}, {"*", "c", "right"}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(out[i].surface, want[i].surface) << i;
    EXPECT_EQ(out[i].reading, want[i].reading) << i;
    EXPECT_EQ(out[i].left_pos, want[i].pos) << i;
    EXPECT_EQ(out[i].right_pos, want[i].pos) << i;
    EXPECT_EQ(out[i].lid, 0) << i;
    EXPECT_EQ(out[i].rid, 0) << i;
  }
  // A one-part reading is copied whole, ids included.
  EXPECT_EQ(out[3].surface, "x");
  EXPECT_EQ(out[3].reading, "x_0");
  EXPECT_EQ(out[3].left_pos, "left");
  EXPECT_EQ(out[3].right_pos, "right");
  EXPECT_EQ(out[3].lid, 12);
  EXPECT_EQ(out[3].rid, 34);
}

TEST(SplitNodesTest, MaySplitTheOutputsOwnNodes) {
  std::vector<Node> nodes = {MakeNode("ab", "a|b")};
  // The input span views the very vector being replaced; this works only because the result is
  // built aside and swapped in.
  SplitNodes(nodes, &nodes);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].surface, "ab");
  EXPECT_EQ(nodes[1].reading, "b");
}

}  // namespace
}  // namespace tokenizer
}  // namespace i18n_kestrin
