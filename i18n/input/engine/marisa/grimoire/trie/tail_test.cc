/*
 * Tests the suffix-sharing label store. BuildTail turns strings into entries, builds a Tail and
 * records each string's offset; Restored, match and prefix_match then read labels back through an
 * Agent's state. Each test calls init_state before touching the state. Tests that reuse one agent
 * reset the query position, and the key buffer, because the state keeps them between calls. The
 * mapping test serializes a built tail, maps it once unchanged, then changes one byte and expects
 * map to reject the image.
 */
#include "i18n/input/engine/marisa/grimoire/trie/tail.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/marisa/agent.h"
#include "i18n/input/engine/marisa/grimoire/io/mapper.h"
#include "i18n/input/engine/marisa/grimoire/trie/state.h"
#include "testing/marisa_trie_fixtures.h"

namespace marisa {
namespace grimoire {
namespace trie {
namespace {

using marisa_testing::FailsWith;
using marisa_testing::Serialize;

// Builds `tail` from `strings` and answers the offset of each.
std::vector<std::size_t> BuildTail(const std::vector<std::string>& strings, TailMode mode,
                                   Tail* tail) {
  vector::Vector<Entry> entries;
  for (const std::string& s : strings) {
    Entry entry;
    // The entry gets the address of the string's last byte together with the full length, not the
    // address of its first byte.
    entry.set_str(s.data() + s.size() - 1, s.size());
    entries.push_back(entry);
  }
  vector::Vector<std::uint32_t> offsets;
  tail->build(entries, &offsets, mode);
  const vector::Vector<std::uint32_t>& read_offsets = offsets;
  std::vector<std::size_t> result;
  for (std::size_t i = 0; i < read_offsets.size(); ++i) {
    result.push_back(read_offsets[i]);
  }
  return result;
}

std::string Restored(const Tail& tail, std::size_t offset) {
  Agent agent;
  agent.init_state();
  // restore appends the label's bytes to the agent's key buffer, which Restored then copies out as
  // a string.
  tail.restore(agent, offset);
  const vector::Vector<char>& key_buf = agent.state().key_buf();
  return std::string(key_buf.bytes(), key_buf.size());
}

TEST(TailTest, StringsThatEndAlikeShareBytes) {
  for (TailMode mode : {MARISA_TAIL_TEXT, MARISA_TAIL_BINARY}) {
    Tail tail;
    const std::vector<std::size_t> offsets = BuildTail({"abc", "bc", "xyz", "c"}, mode, &tail);
    EXPECT_EQ(tail.mode(), mode);
    // "bc" and "c" are suffixes of "abc", so they get offsets one and two bytes into its stored
    // bytes instead of new space.
    EXPECT_EQ(offsets[1], offsets[0] + 1);
    EXPECT_EQ(offsets[3], offsets[0] + 2);
    // Text mode stores "abc\0xyz\0", 8 bytes with a zero closing each label; binary mode stores
    // "abcxyz", 6 bytes, and marks label ends in separate flags.
    EXPECT_EQ(tail.size(), (mode == MARISA_TAIL_TEXT) ? 8u : 6u);
    EXPECT_EQ(Restored(tail, offsets[0]), "abc");
    EXPECT_EQ(Restored(tail, offsets[1]), "bc");
    EXPECT_EQ(Restored(tail, offsets[2]), "xyz");
  }
}

TEST(TailTest, ZeroByteForcesBinaryMode) {
  Tail tail;
  // The explicit length keeps the embedded zero byte, where construction from a plain char pointer
  // would stop.
  const std::string with_zero("a\0b", 3);
  const std::vector<std::size_t> offsets = BuildTail({with_zero, "cd"}, MARISA_TAIL_TEXT, &tail);
  // A label that contains a zero byte cannot be closed by a zero, so asking for text mode yields
  // binary.
  EXPECT_EQ(tail.mode(), MARISA_TAIL_BINARY);
  EXPECT_EQ(Restored(tail, offsets[0]), with_zero);
}

TEST(TailTest, BuildErrors) {
  Tail tail;
  vector::Vector<Entry> entries;
  vector::Vector<std::uint32_t> offsets;
  // The entries are still empty here, so these two failures come from the argument checks alone.
  EXPECT_TRUE(FailsWith([&] { tail.build(entries, nullptr, MARISA_TAIL_TEXT); },
                        MARISA_NULL_ERROR, "offsets == NULL"));
  EXPECT_TRUE(FailsWith([&] { tail.build(entries, &offsets, static_cast<TailMode>(0x3000)); },
                        MARISA_CODE_ERROR, "undefined tail mode"));
  // A default Entry has length zero, which build rejects with a range error.
  entries.push_back(Entry());
  EXPECT_TRUE(FailsWith([&] { tail.build(entries, &offsets, MARISA_TAIL_TEXT); },
                        MARISA_RANGE_ERROR, "current.length() == 0"));
}

TEST(TailTest, MatchAdvancesTheQueryPositionAsBytesMatch) {
  for (TailMode mode : {MARISA_TAIL_TEXT, MARISA_TAIL_BINARY}) {
    Tail tail;
    const std::vector<std::size_t> offsets = BuildTail({"ab"}, mode, &tail);
    Agent agent;
    agent.init_state();
    agent.set_query("ax");
    // match compares "ab" with "ax" byte by byte and stops at the mismatch, having already
    // advanced past the matching 'a'.
    EXPECT_FALSE(tail.match(agent, offsets[0]));
    EXPECT_EQ(agent.state().query_pos(), 1u) << "the first byte matched";

    agent.set_query("abz");
    // The previous call left query_pos at 1, so it is reset before each new query.
    agent.state().set_query_pos(0);
    EXPECT_TRUE(tail.match(agent, offsets[0]));
    // Only the label's two bytes are consumed; the trailing 'z' is left for later matching.
    EXPECT_EQ(agent.state().query_pos(), 2u);

    agent.set_query("a");
    agent.state().set_query_pos(0);
    EXPECT_FALSE(tail.match(agent, offsets[0])) << "the query ends inside the label";

    agent.set_query("a?");
    agent.state().set_query_pos(0);
    // With '?' set as the wildcard byte, the query's '?' matches the label's 'b'.
    agent.state().set_wildcard_byte('?');
    EXPECT_TRUE(tail.match(agent, offsets[0])) << "the wildcard matches any byte";
  }
}

TEST(TailTest, PrefixMatchCompletesTheLabel) {
  Tail tail;
  const std::vector<std::size_t> offsets = BuildTail({"label"}, MARISA_TAIL_TEXT, &tail);
  Agent agent;
  agent.init_state();
  agent.set_query("la");
  // prefix_match succeeds when the query runs out inside the label, and then appends the whole
  // label to the key buffer.
  EXPECT_TRUE(tail.prefix_match(agent, offsets[0]));
  const vector::Vector<char>& key_buf = agent.state().key_buf();
  EXPECT_EQ(std::string(key_buf.bytes(), key_buf.size()), "label");

  // Clearing the key buffer and the query position keeps the first call's output out of the
  // second.
  agent.state().key_buf().resize(0);
  agent.state().set_query_pos(0);
  agent.set_query("lx");
  EXPECT_FALSE(tail.prefix_match(agent, offsets[0]));
}

void MapTail(const std::string& image) {
  io::Mapper mapper;
  mapper.open(image.data(), image.size());
  Tail tail;
  // map throws on a malformed image, so calling MapTail is itself the check.
  tail.map(mapper);
}

TEST(TailTest, LabelsThatRunPastTheEndAreFormatErrors) {
  Tail text;
  BuildTail({"abc"}, MARISA_TAIL_TEXT, &text);
  std::string image = Serialize(text);
  // The untouched image must map, so the failure below can come only from the one changed byte.
  MapTail(image);
  image[8 + 3] = 'd';  // the terminating zero byte
  EXPECT_TRUE(FailsWith([&] { MapTail(image); }, MARISA_FORMAT_ERROR,
                        "!buf_.empty() && (buf_.back() != '\\0')"));

  Tail binary;
  BuildTail({"abc"}, MARISA_TAIL_BINARY, &binary);
  image = Serialize(binary);
  // The same baseline for the binary image, before its only end flag is moved.
  MapTail(image);
  // The end flags' only unit follows the bytes (8 + 8) and its own count (8).
  image[24] = 0x02;  // one end flag still, but on the middle byte: the last label never ends
  EXPECT_TRUE(FailsWith([&] { MapTail(image); }, MARISA_FORMAT_ERROR,
                        "!end_flags_[end_flags_.size() - 1]"));
}

}  // namespace
}  // namespace trie
}  // namespace grimoire
}  // namespace marisa
