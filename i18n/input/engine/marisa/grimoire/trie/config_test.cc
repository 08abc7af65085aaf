/*
 * Tests `Config::parse` in three ways. An all-zero word must give the defaults. Each defined field
 * value must parse, alongside nonzero values in the other fields. Undefined values must throw
 * MARISA_CODE_ERROR, with the condition of the first check that fails, and must leave an earlier
 * configuration as it was.
 */
#include "i18n/input/engine/marisa/grimoire/trie/config.h"

#include "gtest/gtest.h"
#include "testing/marisa_trie_fixtures.h"

namespace marisa {
namespace grimoire {
namespace trie {
namespace {

using marisa_testing::FailsWith;

TEST(ConfigTest, ZeroFieldsTakeTheDefaults) {
  Config config;
  config.parse(0);
  EXPECT_EQ(config.num_tries(), 3u);
  EXPECT_EQ(config.cache_level(), MARISA_CACHE_1_IN_512);
  EXPECT_EQ(config.tail_mode(), MARISA_TAIL_TEXT);
  EXPECT_EQ(config.node_order(), MARISA_ORDER_BY_WEIGHT);
  // The expected word is made of the default level count and the default tail and order bits only.
  EXPECT_EQ(config.flags(), 3 | 0x1000 | 0x20000) << "the stored word has no cache level";
}

TEST(ConfigTest, EveryDefinedFieldParses) {
  struct Case {
    int flags;
    std::size_t num_tries;
    CacheLevel cache_level;
    TailMode tail_mode;
    NodeOrder node_order;
  };
  // A field that a case leaves out of `flags` is expected at its default: 3 levels, text tail,
  // weight order.
  const Case cases[] = {
      {1, 1, MARISA_CACHE_1_IN_512, MARISA_TAIL_TEXT, MARISA_ORDER_BY_WEIGHT},
      {127 | MARISA_CACHE_1_IN_128 | MARISA_TAIL_BINARY | MARISA_ORDER_BY_LABEL, 127,
       MARISA_CACHE_1_IN_128, MARISA_TAIL_BINARY, MARISA_ORDER_BY_LABEL},
      {MARISA_CACHE_1_IN_256, 3, MARISA_CACHE_1_IN_256, MARISA_TAIL_TEXT, MARISA_ORDER_BY_WEIGHT},
      {MARISA_CACHE_1_IN_1024 | MARISA_TAIL_TEXT, 3, MARISA_CACHE_1_IN_1024, MARISA_TAIL_TEXT,
       MARISA_ORDER_BY_WEIGHT},
      {5 | MARISA_CACHE_1_IN_2048 | MARISA_ORDER_BY_WEIGHT, 5, MARISA_CACHE_1_IN_2048,
       MARISA_TAIL_TEXT, MARISA_ORDER_BY_WEIGHT},
  };
  for (const Case& c : cases) {
    // A fresh Config for each case, so no case sees values from an earlier one.
    Config config;
    config.parse(c.flags);
    EXPECT_EQ(config.num_tries(), c.num_tries) << std::hex << c.flags;
    EXPECT_EQ(config.cache_level(), c.cache_level) << std::hex << c.flags;
    EXPECT_EQ(config.tail_mode(), c.tail_mode) << std::hex << c.flags;
    EXPECT_EQ(config.node_order(), c.node_order) << std::hex << c.flags;
  }
}

TEST(ConfigTest, UndefinedFieldsAreCodeErrorsAndKeepTheConfig) {
  struct Case {
    int flags;
    const char* condition;
  };
  // Each condition is the first check that fails for its word; the mask check comes before every
  // field parser.
  const Case cases[] = {
      {0x100000, "(config_flags & ~MARISA_CONFIG_MASK) != 0"},
      {-1, "(config_flags & ~MARISA_CONFIG_MASK) != 0"},
      {0x180, "undefined cache level"},
      {0x3000, "undefined tail mode"},
      {0x4000, "undefined tail mode"},
      {0x30000, "undefined node order"},
      // The cache level is checked before the tail mode.
      {0x180 | 0x3000, "undefined cache level"},
  };
  for (const Case& c : cases) {
    Config config;
    // Seeded with values other than the defaults (7 levels, binary tail), so an unchanged
    // configuration can be told apart from one reset to its defaults.
    config.parse(7 | MARISA_TAIL_BINARY);
    EXPECT_TRUE(FailsWith([&] { config.parse(c.flags); }, MARISA_CODE_ERROR, c.condition))
        << std::hex << c.flags;
    // These hold only because the failed parse threw before its temporary was swapped in.
    EXPECT_EQ(config.num_tries(), 7u);
    EXPECT_EQ(config.tail_mode(), MARISA_TAIL_BINARY);
  }
}

}  // namespace
}  // namespace trie
}  // namespace grimoire
}  // namespace marisa
