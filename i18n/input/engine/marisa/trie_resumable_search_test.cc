/*
 * Tests the resumable and node-level searches of marisa::Trie. incremental_lookup and
 * incremental_lookup_with_wildcard continue from a position saved in Agent::StateData, while
 * traverse_by_node_id, reverse_lookup_by_node_id and lookup_key_id_by_node_id start from a node
 * id. Tries come from the BuildTrie fixture, and the helpers turn agent results into text and ids
 * or run one restore-search-store cycle. The tests expect answer 0 when the query ends on a key, 1
 * when it ends on a path that leads further, and 2 when it can go no further. Restored states are
 * used as given, so states outside the trie are tested too.
 */
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/marisa/agent.h"
#include "i18n/input/engine/marisa/grimoire/trie/state.h"
#include "i18n/input/engine/marisa/keyset.h"
#include "i18n/input/engine/marisa/trie.h"
#include "testing/marisa_trie_fixtures.h"

namespace marisa {
namespace {

using grimoire::trie::MARISA_INVALID_NODE_ID;
using grimoire::trie::MARISA_NO_WILDCARD;
using marisa_testing::BuildTrie;

// Copies by length, not up to a terminator, so keys that hold zero bytes come out whole.
std::string KeyText(const Agent& agent) {
  return std::string(agent.key().ptr(), agent.key().length());
}

// Gets the id that a whole lookup gives, which the incremental results are compared with. A
// missing key is recorded as a test failure, and the test keeps running.
std::size_t KeyId(const Trie& trie, const std::string& key) {
  Agent agent;
  agent.set_query(key.data(), key.size());
  EXPECT_TRUE(trie.lookup(agent)) << key;
  return agent.key().id();
}

// A position at the start of a search: node 0, no query bytes consumed, no resume node, and the
// given wildcard byte. MARISA_NO_WILDCARD turns wildcards off.
Agent::StateData RootState(std::uint32_t wildcard) {
  return Agent::StateData{0, 0, MARISA_INVALID_NODE_ID, wildcard};
}

// Continues a search saved in `*saved` with the longer query `query`, saving the new position. A
// key found points into `query`, which must outlive its use.
int Continue(const Trie& trie, Agent& agent, const std::string& query, Agent::StateData* saved) {
  agent.set_query(query.data(), query.size());
  agent.restore_state(*saved);
  const int result = trie.incremental_lookup(agent);
  // Writes the new position back so that a longer query can resume from it. Callers that branch
  // from one position pass a copy.
  agent.store_state(saved);
  return result;
}

// "ab" ends inside the only key "abcd", so the first call answers 1. Resuming with "abcd" reaches
// the key (0) with the id a whole lookup gives, and resuming with "abx" leaves the path (2).
TEST(IncrementalLookupTest, ResumesFromASavedPosition) {
  Trie trie;
  BuildTrie({"abcd"}, 0, &trie);
  Agent agent;
  agent.set_query("ab");
  EXPECT_EQ(trie.incremental_lookup(agent), 1);
  Agent::StateData saved;
  agent.store_state(&saved);

  const std::string whole = "abcd";
  Agent::StateData copy = saved;
  EXPECT_EQ(Continue(trie, agent, whole, &copy), 0);
  EXPECT_EQ(KeyText(agent), "abcd");
  EXPECT_EQ(agent.key().id(), KeyId(trie, "abcd"));

  // Reset from the original, because the last Continue moved the copy to the end of "abcd".
  copy = saved;
  EXPECT_EQ(Continue(trie, agent, "abx", &copy), 2);
}

// Extending a query one byte at a time, each step resumed from the last saved position, must
// agree with a whole lookup, including inside multi-byte labels of every level.
TEST(IncrementalLookupTest, ByteByByteAgreesWithLookupOnEveryLevel) {
  // A fixed seed and a four-letter alphabet give the same 300 distinct keys on every run, with
  // many shared prefixes; lengths run from 1 to 12.
  std::mt19937 random(7);
  std::set<std::string> key_set;
  while (key_set.size() < 300) {
    std::string key;
    const int length = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) key.push_back(static_cast<char>('a' + random() % 4));
    key_set.insert(key);
  }
  const std::vector<std::string> keys(key_set.begin(), key_set.end());
  // The same keys are built with one, two and three tries, so the steps cross labels that are
  // stored at different levels.
  for (int num_tries : {1, 2, 3}) {
    Trie trie;
    BuildTrie(keys, num_tries, &trie);
    for (const std::string& key : keys) {
      Agent agent;
      Agent::StateData saved = RootState(MARISA_NO_WILDCARD);
      for (std::size_t n = 1; n <= key.size(); ++n) {
        const std::string prefix = key.substr(0, n);
        const int result = Continue(trie, agent, prefix, &saved);
        // Every prefix here is a prefix of a key. It answers 0 when it is itself a key and 1 when
        // it only leads further.
        EXPECT_EQ(result, key_set.count(prefix) ? 0 : 1) << prefix << " tries " << num_tries;
        if (result == 0) {
          EXPECT_EQ(agent.key().id(), KeyId(trie, prefix));
        }
      }
      // "z" is outside the alphabet, so resuming after the whole key with one more byte must
      // answer 2.
      Agent::StateData dead_end = saved;
      EXPECT_EQ(Continue(trie, agent, key + "z", &dead_end), 2) << key;
    }
  }
}

// Each state points outside the trie: a node id equal to num_nodes(), resume nodes at and past
// num_nodes(), or a query_pos of 3 on the 2-byte query. Both kinds of lookup must answer 2 for
// every one of them.
TEST(IncrementalLookupTest, OutOfRangeRestoredStatesAnswerTwo) {
  Trie trie;
  BuildTrie({"abc", "abd", "b"}, 0, &trie);
  const std::size_t past = trie.num_nodes();
  const std::vector<Agent::StateData> states = {
      {past, 0, MARISA_INVALID_NODE_ID, MARISA_NO_WILDCARD},
      {0, 0, past, MARISA_NO_WILDCARD},
      {0, 0, past + 1000, '?'},
      {0, 3, MARISA_INVALID_NODE_ID, MARISA_NO_WILDCARD},
  };
  for (const Agent::StateData& state : states) {
    Agent agent;
    agent.set_query("ab");
    agent.restore_state(state);
    EXPECT_EQ(trie.incremental_lookup(agent), 2) << state.node_id << " " << state.resume_node;
    agent.set_query("a?");
    agent.restore_state(state);
    EXPECT_EQ(trie.incremental_lookup_with_wildcard(agent), 2);
  }
}

// With no keys, even the empty query at the root answers 2, not 1.
TEST(IncrementalLookupTest, TrieWithoutKeysAnswersTwo) {
  Trie trie;
  BuildTrie({}, 0, &trie);
  Agent agent;
  agent.set_query("");
  EXPECT_EQ(trie.incremental_lookup(agent), 2);
}

// Repeats wildcard lookups from the root with '?' as the wildcard and stops at the first 2 or
// after 10 answers. Key text is kept only for answers of 0. The extra call checks that a search
// that has answered 2 keeps answering 2.
std::vector<std::pair<int, std::string>> WildcardAnswers(const Trie& trie,
                                                         const std::string& query) {
  Agent agent;
  agent.set_query(query.data(), query.size());
  agent.restore_state(RootState('?'));
  std::vector<std::pair<int, std::string>> answers;
  for (int i = 0; i < 10; ++i) {
    const int result = trie.incremental_lookup_with_wildcard(agent);
    if (result == 2) break;
    answers.emplace_back(result, result == 0 ? KeyText(agent) : std::string());
  }
  EXPECT_EQ(trie.incremental_lookup_with_wildcard(agent), 2);
  return answers;
}

// With a final '?', each call reports one child of "a" as a key (0). The key text is the query
// itself, so only the ids tell the children apart, and they come in the order b, c, d.
TEST(IncrementalLookupWithWildcardTest, ReportsEachChildThenTwo) {
  Trie trie;
  BuildTrie({"ab", "ac", "ad"}, 0, &trie);
  Agent agent;
  agent.set_query("a?");
  agent.restore_state(RootState('?'));
  std::vector<std::size_t> ids;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(trie.incremental_lookup_with_wildcard(agent), 0) << i;
    EXPECT_EQ(KeyText(agent), "a?");
    ids.push_back(agent.key().id());
  }
  EXPECT_EQ(trie.incremental_lookup_with_wildcard(agent), 2);
  EXPECT_EQ(ids, (std::vector<std::size_t>{KeyId(trie, "ab"), KeyId(trie, "ac"),
                                           KeyId(trie, "ad")}));
}

// "ab" is a key, so it gives one answer 0. "a" leads further, so it gives one answer 1. "x"
// matches nothing, so 2 comes at once.
TEST(IncrementalLookupWithWildcardTest, QueryWithoutFinalWildcardAnswersOnce) {
  Trie trie;
  BuildTrie({"ab", "ac"}, 0, &trie);
  EXPECT_EQ(WildcardAnswers(trie, "ab"), (std::vector<std::pair<int, std::string>>{{0, "ab"}}));
  EXPECT_EQ(WildcardAnswers(trie, "a"), (std::vector<std::pair<int, std::string>>{{1, ""}}));
  EXPECT_TRUE(WildcardAnswers(trie, "x").empty());
  // An empty query counts as one without a wildcard: the root leads further.
  EXPECT_EQ(WildcardAnswers(trie, ""), (std::vector<std::pair<int, std::string>>{{1, ""}}));
}

// A link child is reported as a position inside its label; a later lookup from it matches the
// label with the wildcard standing for its first byte.
TEST(IncrementalLookupWithWildcardTest, LinkChildrenResumeInsideTheirLabel) {
  // Below "a" the labels are "bcd", "xyz" and "k". The position stored after each wildcard answer
  // is kept for the continuations below.
  Trie trie;
  BuildTrie({"abcd", "axyz", "ak"}, 0, &trie);
  Agent agent;
  agent.set_query("a?");
  agent.restore_state(RootState('?'));
  std::vector<Agent::StateData> positions;
  for (int result; (result = trie.incremental_lookup_with_wildcard(agent)) != 2;) {
    Agent::StateData saved;
    agent.store_state(&saved);
    positions.push_back(saved);
  }
  ASSERT_EQ(positions.size(), 3u);
  std::vector<std::string> found;
  // Each stored position is tried with every continuation on a fresh copy. Only the continuation
  // that matches that child's label succeeds. "a?" itself succeeds only for the "k" child, which
  // ends the key "ak".
  for (Agent::StateData saved : positions) {
    for (const char* rest : {"?cd", "?yz", "?"}) {
      const std::string query = std::string("a") + rest;
      Agent::StateData copy = saved;
      if (Continue(trie, agent, query, &copy) == 0) found.push_back(query);
    }
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"a?", "a?cd", "a?yz"}));
}

// Against "abcd", the '?' in "ab?" stands for 'c' and the path goes on (1). In "abc?" it stands
// for 'd' and ends the key (0). "x?" fails before it reaches the wildcard.
TEST(IncrementalLookupWithWildcardTest, WildcardInsideALabelStandsForOneByte) {
  Trie trie;
  BuildTrie({"abcd"}, 0, &trie);
  EXPECT_EQ(WildcardAnswers(trie, "ab?"), (std::vector<std::pair<int, std::string>>{{1, ""}}));
  EXPECT_EQ(WildcardAnswers(trie, "abc?"),
            (std::vector<std::pair<int, std::string>>{{0, "abc?"}}));
  EXPECT_TRUE(WildcardAnswers(trie, "x?").empty());
}

// Each call yields one child of node 0, with its edge label as key text, key id 0, and its node id
// in agent.state(). "a" and "apple" share the child labeled "a", so only three labels appear. A
// finished traversal stays finished.
TEST(TraverseByNodeIdTest, ListsChildrenThenStops) {
  Trie trie;
  BuildTrie({"apple", "banana", "cherry", "a"}, 0, &trie);
  Agent agent;
  agent.set_query(std::size_t{0});
  std::set<std::string> labels;
  std::vector<std::size_t> children;
  while (trie.traverse_by_node_id(agent)) {
    labels.insert(KeyText(agent));
    EXPECT_EQ(agent.key().id(), 0u);
    children.push_back(agent.state().node_id());
  }
  EXPECT_EQ(labels, (std::set<std::string>{"a", "banana", "cherry"}));
  EXPECT_FALSE(trie.traverse_by_node_id(agent));

  // A leaf has no children; the label under "a" is the rest of "apple".
  for (std::size_t child : children) {
    Agent walker;
    walker.set_query(child);
    std::vector<std::string> below;
    while (trie.traverse_by_node_id(walker)) below.push_back(KeyText(walker));
    // The edge label, looked up by node id, tells which of the root's children this node is.
    Agent edge;
    edge.set_query(child);
    edge.set_reverse_lookup_type(MARISA_REVERSE_LOOKUP_EDGE);
    ASSERT_TRUE(trie.reverse_lookup_by_node_id(edge));
    if (KeyText(edge) == "a") {
      EXPECT_EQ(below, std::vector<std::string>{"pple"});
    } else {
      EXPECT_TRUE(below.empty()) << KeyText(edge);
    }
  }

  // num_nodes() is one past the last node id, so there is nothing to traverse from it.
  Agent past;
  past.set_query(trie.num_nodes());
  EXPECT_FALSE(trie.traverse_by_node_id(past));
}

// The root's edge label is empty. At num_nodes(), both the reverse lookup and the key-id lookup
// return false instead of throwing.
TEST(ReverseLookupByNodeIdTest, EdgesKeysAndKeyIds) {
  Trie trie;
  BuildTrie({"international", "internet", "in"}, 0, &trie);
  Agent agent;
  agent.set_reverse_lookup_type(MARISA_REVERSE_LOOKUP_EDGE);
  agent.set_query(std::size_t{0});
  ASSERT_TRUE(trie.reverse_lookup_by_node_id(agent));
  EXPECT_EQ(KeyText(agent), "");
  agent.set_query(trie.num_nodes());
  EXPECT_FALSE(trie.reverse_lookup_by_node_id(agent));
  EXPECT_FALSE(trie.lookup_key_id_by_node_id(agent));

  // Every node's whole key is its parent's key followed by its edge label, and the nodes that end
  // keys give back the ids of lookup.
  std::set<std::string> keys_found;
  // Node 0 is skipped because its edge label is empty, and the check below needs a non-empty edge.
  for (std::size_t node = 1; node < trie.num_nodes(); ++node) {
    Agent key_agent;
    key_agent.set_query(node);
    ASSERT_TRUE(trie.reverse_lookup_by_node_id(key_agent));
    const std::string key = KeyText(key_agent);
    Agent edge_agent;
    edge_agent.set_reverse_lookup_type(MARISA_REVERSE_LOOKUP_EDGE);
    edge_agent.set_query(node);
    ASSERT_TRUE(trie.reverse_lookup_by_node_id(edge_agent));
    const std::string edge = KeyText(edge_agent);
    ASSERT_FALSE(edge.empty());
    EXPECT_EQ(key.substr(key.size() - edge.size()), edge);
    // Only nodes that end a key give an id, and that id must match lookup. Together these nodes
    // must cover all three keys.
    if (trie.lookup_key_id_by_node_id(key_agent)) {
      EXPECT_EQ(key_agent.key().id(), KeyId(trie, key));
      keys_found.insert(key);
    }
  }
  EXPECT_EQ(keys_found, (std::set<std::string>{"international", "internet", "in"}));
}

}  // namespace
}  // namespace marisa
