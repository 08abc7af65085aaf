// Writers of the LOUDS trie and record array images read by i18n_kestrin::storage::louds, for
// tests and fuzz seeds.
//
//   kestrin_testing::LoudsTrieImage trie = kestrin_testing::BuildLoudsTrie({"a", "ab"});
//   int id_of_ab = trie.key_ids.at("ab");
//   std::string array = kestrin_testing::BuildBitVectorBasedArray({"xyz", "w"}, 1, 1);
#ifndef TESTING_KESTRIN_LOUDS_TRIE_BUILDER_H_
#define TESTING_KESTRIN_LOUDS_TRIE_BUILDER_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kestrin_testing {

struct LoudsTrieImage {
  std::string image;
  // The key id of every key (breadth-first order of the keys' last nodes).
  std::map<std::string, int> key_ids;
};

// A LOUDS trie over the byte strings `keys` (duplicates allowed), built breadth-first with each
// node's children in unsigned byte order. Bit vectors are padded to whole 32-bit words.
LoudsTrieImage BuildLoudsTrie(const std::vector<std::string>& keys);

// A record array of `records`; each record must be `base_length` plus a multiple of `step_length`
// bytes long (`step_length` 0 allows only `base_length`).
std::string BuildBitVectorBasedArray(const std::vector<std::string>& records, uint32_t base_length,
                                     uint32_t step_length);

// A record array over an explicit bit vector (bit i = bits[i]) and record bytes.
std::string BuildBitVectorBasedArrayFromBits(const std::vector<bool>& bits, uint32_t base_length,
                                             uint32_t step_length, const std::string& data);

// Little-endian 32-bit words, as the images store them.
void AppendWord(uint32_t value, std::string* output);
// Bits packed least significant bit first, padded with zero bytes to whole 32-bit words.
std::string PackBits(const std::vector<bool>& bits);

}  // namespace kestrin_testing

#endif  // TESTING_KESTRIN_LOUDS_TRIE_BUILDER_H_
