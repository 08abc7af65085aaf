/*
 * Pins three behaviours of the Viterbi messages: a float field is written once set even to zero,
 * the two node lists of a node table parse back separately each in its own order, and merging
 * lattices appends the second's tables after the first's.
 */
#include "i18n/input/engine/viterbi.pb.h"

#include "gtest/gtest.h"
#include "testing/proto_wire_bytes.h"

namespace {

namespace viterbi = ::i18n_input::engine::lib::viterbi::proto;

using ::testing_util::WireHex;

TEST(ViterbiRuntimeStatusTest, PresenceNotValueDecidesWhatIsWritten) {
  viterbi::ViterbiRuntimeStatus status;
  EXPECT_EQ(WireHex(status), "");
  status.set_float_5(0.0f);
  EXPECT_EQ(WireHex(status), "2d 00 00 00 00");
}

TEST(NodeTableTest, TheTwoNodeListsStayApartAndInOrder) {
  viterbi::NodeTable table;
  table.add_nodes_3()->set_uint64_1(1);
  table.add_nodes_4()->set_uint64_1(2);
  // Interleaving the adds across the two lists checks that each list keeps its own order rather
  // than the order of the calls.
  table.add_nodes_3()->set_uint64_1(3);
  viterbi::NodeTable parsed;
  ASSERT_TRUE(parsed.ParseFromString(table.SerializeAsString()));
  ASSERT_EQ(parsed.nodes_3_size(), 2);
  ASSERT_EQ(parsed.nodes_4_size(), 1);
  EXPECT_EQ(parsed.nodes_3(0).uint64_1(), 1u);
  EXPECT_EQ(parsed.nodes_3(1).uint64_1(), 3u);
  EXPECT_EQ(parsed.nodes_4(0).uint64_1(), 2u);
}

TEST(ViterbiLatticeTest, MergeAppendsTheSecondsTablesAfterTheFirsts) {
  viterbi::ViterbiLattice first;
  first.add_node_tables()->set_int32_1(1);
  viterbi::ViterbiLattice second;
  second.add_node_tables()->set_int32_1(2);
  second.add_node_tables()->set_int32_1(3);
  first.MergeFrom(second);
  ASSERT_EQ(first.node_tables_size(), 3);
  EXPECT_EQ(first.node_tables(0).int32_1(), 1);
  EXPECT_EQ(first.node_tables(2).int32_1(), 3);
}

}  // namespace
