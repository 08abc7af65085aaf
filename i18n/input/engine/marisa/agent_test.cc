/*
 * Tests the agent's argument checks, the life cycle of its search state, and resuming a predictive
 * search from a position saved by another agent's lookup. FailsWith checks both the thrown error
 * code and the text of the failed condition, and BuildTrie builds the trie that the search test
 * uses.
 */
#include "i18n/input/engine/marisa/agent.h"

#include <algorithm>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/marisa/grimoire/trie/state.h"
#include "i18n/input/engine/marisa/trie.h"
#include "testing/marisa_trie_fixtures.h"

namespace marisa {
namespace {

using grimoire::trie::MARISA_STATUS_READY;
using grimoire::trie::MARISA_STATUS_RESTORED;
using marisa_testing::BuildTrie;
using marisa_testing::FailsWith;

TEST(AgentTest, QueryArgumentsAreChecked) {
  Agent agent;
  EXPECT_TRUE(FailsWith([&] { agent.set_query(static_cast<const char*>(nullptr)); },
                        MARISA_NULL_ERROR, "str == NULL"));
  EXPECT_TRUE(FailsWith([&] { agent.set_query(nullptr, 3); }, MARISA_NULL_ERROR,
                        "(ptr == NULL) && (length != 0)"));
  // A null pointer with length 0 is accepted and yields an empty query.
  agent.set_query(nullptr, 0);
  EXPECT_EQ(agent.query().length(), 0u);
}

TEST(AgentTest, StateIsCreatedOnceAndStoredAsRestored) {
  Agent agent;
  EXPECT_FALSE(agent.has_state());
  Agent::StateData data;
  EXPECT_TRUE(FailsWith([&] { agent.store_state(&data); }, MARISA_STATE_ERROR,
                        "state_.get() == NULL"));

  // Node id, query position, resume node (0xFFFFFFFF meaning none) and wildcard byte, in field
  // order.
  const Agent::StateData saved = {5, 2, 0xFFFFFFFF, '?'};
  agent.restore_state(saved);  // creates the state
  ASSERT_TRUE(agent.has_state());
  EXPECT_EQ(agent.state().status_code(), MARISA_STATUS_RESTORED);
  agent.store_state(&data);
  EXPECT_EQ(data.node_id, 5u);
  EXPECT_EQ(data.query_pos, 2u);
  EXPECT_EQ(data.resume_node, 0xFFFFFFFFu);
  EXPECT_EQ(data.wildcard_byte, static_cast<std::uint32_t>('?'));

  EXPECT_TRUE(FailsWith([&] { agent.init_state(); }, MARISA_STATE_ERROR, "state_.get() != NULL"));

  // A new query makes the next search start afresh; the rest of the state stays.
  agent.set_query("abc");
  EXPECT_EQ(agent.state().status_code(), MARISA_STATUS_READY);
  // The wildcard byte survives the query change; only the status goes back to ready.
  EXPECT_EQ(agent.state().wildcard_byte(), static_cast<std::uint32_t>('?'));

  agent.clear();
  EXPECT_FALSE(agent.has_state());
}

TEST(AgentTest, PredictiveSearchContinuesFromARestoredPosition) {
  Trie trie;
  BuildTrie({"app1", "app2", "apple", "banana"}, 0, &trie);
  // A lookup of "app" stops at the node that "app" leads to, which is no key.
  Agent agent;
  agent.set_query("app");
  EXPECT_FALSE(trie.lookup(agent));
  Agent::StateData position;
  agent.store_state(&position);
  EXPECT_EQ(position.query_pos, 3u);

  Agent other;
  other.set_query("app");
  // Continues from the node that "app" reached. The search yields every key with that prefix in
  // trie order, hence the sort before comparing.
  other.restore_state(position);
  std::vector<std::string> found;
  while (trie.predictive_search(other)) {
    found.emplace_back(other.key().ptr(), other.key().length());
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"app1", "app2", "apple"}));

  // A position past the end of the new query is out of bounds.
  other.set_query("ap");
  // The saved query position of 3 exceeds the new query's length of 2, so the resumed search
  // throws a bound error.
  other.restore_state(position);
  EXPECT_TRUE(FailsWith([&] { trie.predictive_search(other); }, MARISA_BOUND_ERROR,
                        "state.query_pos() > agent.query().length()"));
}

}  // namespace
}  // namespace marisa
