/*
 * Each test works on a fresh key set, pushes keys through the `push_back` overloads and reads them
 * back through `operator[]`. Together they check that bytes are copied and weights kept, where
 * short and long keys are placed in the byte blocks, that `reset` reuses blocks, and that bad
 * arguments throw (checked with `FailsWith`) and leave the set empty.
 */
#include "i18n/input/engine/marisa/keyset.h"

#include <string>

#include "gtest/gtest.h"
#include "testing/marisa_trie_fixtures.h"

namespace marisa {
namespace {

using marisa_testing::FailsWith;

TEST(KeysetTest, PushesCopyTheBytesAndKeepWeights) {
  Keyset keyset;
  std::string text = "hello";
  keyset.push_back(text.c_str());
  keyset.push_back("wor", 3, 2.5F);
  text[0] = 'j';  // the key set holds its own copy
  EXPECT_EQ(keyset.size(), 2u);
  // 5 bytes of "hello" plus 3 of "wor" make 8.
  EXPECT_EQ(keyset.total_length(), 8u);
  EXPECT_EQ(std::string(keyset[0].ptr(), keyset[0].length()), "hello");
  EXPECT_EQ(keyset[0].weight(), 1.0F);
  EXPECT_EQ(keyset[1].weight(), 2.5F);

  Key key;
  key.set_str("marker");
  key.set_id(77);
  keyset.push_back(key, '!');
  EXPECT_EQ(keyset[2].length(), 6u);
  // The end marker sits at index 6, one past the 6 counted bytes of "marker".
  EXPECT_EQ(keyset[2].ptr()[6], '!');
  EXPECT_EQ(keyset[2].id(), 77u);
}

TEST(KeysetTest, LongKeysGetBlocksOfTheirOwn) {
  Keyset keyset;
  const std::string kilobyte(1024, 'k');
  keyset.push_back(kilobyte.data(), kilobyte.size());
  keyset.push_back("a");
  // A key of 1024 bytes is cut from the shared block, so the next key follows it there.
  EXPECT_EQ(keyset[1].ptr(), keyset[0].ptr() + 1024);

  // 1025 bytes is above the 1024-byte limit, so this key goes to a block of its own and leaves the
  // shared block where it was.
  const std::string longer(1025, 'l');
  keyset.push_back(longer.data(), longer.size());
  keyset.push_back("b");
  EXPECT_EQ(keyset[3].ptr(), keyset[1].ptr() + 1) << "the 1025-byte key took no shared space";
  EXPECT_EQ(std::string(keyset[2].ptr(), keyset[2].length()), longer);
}

TEST(KeysetTest, ManyKeysAcrossRecordAndByteBlocks) {
  Keyset keyset;
  // 5000 records fill 20 blocks of 256 (the last one partly), and the keys' 33890 bytes need at
  // least 9 blocks of 4096.
  for (int i = 0; i < 5000; ++i) {
    const std::string key = "key" + std::to_string(i);
    keyset.push_back(key.data(), key.size());
  }
  // Stepping by 499 samples ids 0 to 4990 from many record blocks; id 499, for example, is record
  // 243 of block 1.
  for (int i = 0; i < 5000; i += 499) {
    EXPECT_EQ(std::string(keyset[i].ptr(), keyset[i].length()), "key" + std::to_string(i));
  }
}

TEST(KeysetTest, ResetReusesTheBlocks) {
  Keyset keyset;
  keyset.push_back("first");
  const char* block = keyset[0].ptr();
  keyset.reset();
  EXPECT_TRUE(keyset.empty());
  EXPECT_EQ(keyset.total_length(), 0u);
  keyset.push_back("again");
  // `reset` sets the write position back to the start of the first block, so the new key lands
  // where "first" was.
  EXPECT_EQ(keyset[0].ptr(), block);
  keyset.clear();
  EXPECT_EQ(keyset.size(), 0u);
}

TEST(KeysetTest, BadArgumentsAreRefused) {
  Keyset keyset;
  // Each refused call throws before a record is made, so the set is still empty at the end.
  EXPECT_TRUE(FailsWith([&] { keyset.push_back(static_cast<const char*>(nullptr)); },
                        MARISA_NULL_ERROR, "str == NULL"));
  EXPECT_TRUE(FailsWith([&] { keyset.push_back(nullptr, 2); }, MARISA_NULL_ERROR,
                        "(ptr == NULL) && (length != 0)"));
  // One more than 0xFFFFFFFF.
  EXPECT_TRUE(FailsWith([&] { keyset.push_back("x", std::size_t{0x100000000}); },
                        MARISA_SIZE_ERROR, "length > MARISA_UINT32_MAX"));
  EXPECT_TRUE(keyset.empty());
}

}  // namespace
}  // namespace marisa
