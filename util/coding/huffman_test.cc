/*
 * Tests for `HuffmanCode`: lengths built from counts, including the length limit and counts below
 * 1; pair input matching plain counts; canonical code bits; symbols written through a
 * `TableEncoder` and decoded back bit by bit; the saved byte layout and its refusal of damaged
 * bytes; and process stops on broken preconditions. Codes come from `Create`, and a `TableEncoder`
 * is read only after `InitializeEncoder` has filled it.
 */
#include "util/coding/huffman.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/string_hash.h"

namespace {

// Collects `length(i)` for every symbol so that two codes compare as plain vectors.
std::vector<int> Lengths(const HuffmanCode& code) {
  std::vector<int> lengths;
  for (int i = 0; i < code.num_symbols(); ++i) lengths.push_back(code.length(i));
  return lengths;
}

TEST(HuffmanCodeTest, LengthsFromCounts) {
  struct Case {
    std::vector<int> counts;
    int max_length;
    std::vector<int> lengths;
  };
  const Case cases[] = {
      {{5, 5}, 8, {1, 1}},
      {{9}, 8, {1}},
      {{}, 8, {}},
      {{1, 1, 1}, 8, {2, 2, 1}},
      {{1, 1, 1, 1, 1}, 8, {3, 3, 2, 2, 2}},
      {{10, 1, 1, 1, 1, 1}, 8, {1, 4, 4, 3, 3, 3}},
      {{0, -4, 1}, 8, {2, 2, 1}},  // counts below 1 count as 1
      // Fails at shifts 0 to 3 and fits with shift 4.
      {{1, 2, 4, 8, 16, 32, 64, 128}, 4, {4, 4, 4, 4, 3, 3, 2, 2}},
  };
  // The empty case checks that N = 0 gives an empty length list.
  for (const Case& c : cases) {
    auto code = HuffmanCode::Create(c.counts.data(), static_cast<int>(c.counts.size()),
                                    c.max_length);
    EXPECT_EQ(Lengths(*code), c.lengths);
  }
}

TEST(HuffmanCodeTest, FromFreqCountPairs) {
  const int pairs[] = {2, 10, 0, 5, 2, 1};  // symbol 2 named twice keeps its last count
  // Three pairs over four symbols: symbol 0 gets 5, symbol 2 keeps its last count 1, and symbols 1
  // and 3 are unnamed and count 0, which becomes 1, giving the counts {5, 1, 1, 1} used on the
  // next line.
  auto code = HuffmanCode::CreateFromFreqCountPairs(pairs, 3, 4, 8);
  auto same = HuffmanCode::Create(std::vector<int>{5, 1, 1, 1}.data(), 4, 8);
  EXPECT_EQ(Lengths(*code), Lengths(*same));
}

TEST(HuffmanCodeDeathTest, BrokenPreconditionsStop) {
  std::vector<int> counts(300, 1);
  // 300 symbols cannot fit in codes of at most 8 bits (2^8 = 256).
  EXPECT_DEATH(HuffmanCode::Create(counts.data(), 300, 8), "1u<<max_length");
  // 28 exceeds `kMaxLength`.
  EXPECT_DEATH(HuffmanCode::Create(counts.data(), 3, 28), "max_length <= 27");
  const int pairs[] = {7, 1};
  // Symbol 7 is not below the 4 symbols.
  EXPECT_DEATH(HuffmanCode::CreateFromFreqCountPairs(pairs, 1, 4, 8), "symbol < num_symbols");
}

// Canonical codes as written most significant bit first.
std::vector<std::string> Codes(const std::vector<int>& counts_for_lengths) {
  auto code = HuffmanCode::Create(counts_for_lengths.data(),
                                  static_cast<int>(counts_for_lengths.size()), 8);
  TableEncoder table;
  code->InitializeEncoder(&table);
  std::vector<std::string> codes;
  for (int s = 0; s < table.num_symbols(); ++s) {
    // Room for 32 bits and a terminating null.
    char bits[33];
    BitEncoder::UnparseLSBFirst(bits, table.entry(s), table.length(s));
    codes.push_back(bits);
  }
  return codes;
}

TEST(HuffmanCodeTest, CanonicalCodes) {
  // Counts chosen to give lengths {2, 1, 3, 3} and {3, 3, 2, 2, 2}.
  EXPECT_EQ(Codes({2, 8, 1, 1}), (std::vector<std::string>{"10", "0", "111", "110"}));
  // Length 2 holds symbols 2, 3 and 4, so the smallest symbol takes the largest code: 10, 01, 00.
  // Length 3 then continues with 111 and 110 for symbols 0 and 1.
  EXPECT_EQ(Codes({1, 1, 1, 1, 1}),
            (std::vector<std::string>{"111", "110", "10", "01", "00"}));
  // A lone symbol still gets length 1 and the code 0.
  EXPECT_EQ(Codes({4}), (std::vector<std::string>{"0"}));
}

TEST(HuffmanCodeTest, EncodedSymbolsDecodeBack) {
  const std::vector<int> counts = {40, 3, 3, 9, 1, 1, 20, 5};
  auto code = HuffmanCode::Create(counts.data(), 8, 6);
  TableEncoder table;
  code->InitializeEncoder(&table);
  const std::vector<int> message = {0, 6, 3, 7, 1, 2, 4, 5, 0, 0};
  BitEncoder writer;
  for (int s : message) table.WriteSymbol(s, &writer);
  writer.Finish();
  // Decode by reading one bit at a time and matching the growing prefix against every code.
  BitDecoder reader(writer.encoder().base(), writer.encoder().length());
  for (int expected : message) {
    uint32_t code_so_far = 0;
    int length = 0;
    int found = -1;
    // Six bits is the length limit passed to `Create`. If no code matches by then, `found` stays
    // -1 and the expectation below fails.
    while (found < 0 && length < 6) {
      uint32_t bit;
      ASSERT_TRUE(reader.GetBits(1, &bit));
      code_so_far = (code_so_far << 1) | bit;
      ++length;
      for (int s = 0; s < 8; ++s) {
        if (table.length(s) == length &&
            BitEncoder::ReverseBits(length, table.entry(s)) == code_so_far) {
          found = s;
        }
      }
    }
    EXPECT_EQ(found, expected);
  }
}

TEST(HuffmanCodeTest, SaveAndRestore) {
  const std::vector<int> counts = {10, 1, 1, 1, 1, 1};
  auto code = HuffmanCode::Create(counts.data(), 6, 8);
  // The leading 'x' checks that `Save` appends rather than replaces; it is erased again below.
  std::vector<char> saved = {'x'};
  code->Save(&saved);
  saved.erase(saved.begin());
  // 6 symbols + 12 = 18 bytes.
  ASSERT_EQ(saved.size(), 18u);
  saved.push_back('y');  // bytes after the checksum are not read
  int consumed = 0;
  auto restored = HuffmanCode::SafeRestore(saved.data(), static_cast<int>(saved.size()), &consumed);
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(consumed, 18);
  EXPECT_EQ(Lengths(*restored), Lengths(*code));

  for (size_t i = 0; i < 18; ++i) {
    std::vector<char> changed = saved;
    // Flipping one bit anywhere in the magic, N, the lengths or the checksum must be refused.
    changed[i] ^= 0x10;
    EXPECT_EQ(HuffmanCode::SafeRestore(changed.data(), static_cast<int>(changed.size()),
                                       &consumed),
              nullptr)
        << i;
  }
  // One byte short of the 18; 11 is below the 12-byte minimum.
  EXPECT_EQ(HuffmanCode::SafeRestore(saved.data(), 17, &consumed), nullptr);
  EXPECT_EQ(HuffmanCode::SafeRestore(saved.data(), 11, &consumed), nullptr);
}

TEST(HuffmanCodeTest, RestoreRefusesLengthAbove27EvenWithAGoodChecksum) {
  auto code = HuffmanCode::Create(std::vector<int>{1, 1}.data(), 2, 8);
  std::vector<char> saved;
  code->Save(&saved);
  // Bytes 0-3 hold the magic, 4-7 hold N, 8-9 the two lengths, and 10-13 the checksum.
  saved[8] = 28;
  // Recompute the checksum so that only the length is wrong.
  const uint32_t hash = NUVIOx_Hash32StringWithSeed(saved.data(), 10, HuffmanCode::kChecksumSeed);
  // A hash of all ones is stored as 0xFFFFFFFE, so the test applies the same rule.
  const uint32_t stored = hash == 0xFFFFFFFF ? 0xFFFFFFFE : hash;
  for (int i = 0; i < 4; ++i) saved[10 + i] = static_cast<char>(stored >> (8 * i));
  int consumed;
  EXPECT_EQ(HuffmanCode::SafeRestore(saved.data(), static_cast<int>(saved.size()), &consumed),
            nullptr);
}

TEST(HuffmanCodeTest, NegativeCountIsRefused) {
  // `kMagic` in little-endian order, then N as -1, then a zero checksum.
  std::vector<char> saved = {'\xFB', '\x63', '\xF6', '\x7A', '\xFF', '\xFF', '\xFF', '\xFF',
                             0,      0,      0,      0};
  int consumed;
  EXPECT_EQ(HuffmanCode::SafeRestore(saved.data(), static_cast<int>(saved.size()), &consumed),
            nullptr);
}

TEST(HuffmanCodeDeathTest, RestoreStopsOnBadBytes) {
  // Sixteen zero bytes do not match the magic.
  const char bad[16] = {};
  int consumed;
  EXPECT_DEATH(HuffmanCode::Restore(bad, 16, &consumed), "invalid serialized huffman code");
}

}  // namespace
