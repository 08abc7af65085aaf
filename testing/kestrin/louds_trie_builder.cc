/*
 * Writes LOUDS trie images and bit-vector record arrays as byte strings for tests. BuildLoudsTrie
 * builds a pointer trie of TrieNode, then walks it breadth-first to emit LOUDS bits, terminal bits
 * and label bytes. BuildBitVectorBasedArray turns record lengths into unary bits and passes them
 * to BuildBitVectorBasedArrayFromBits. Both images begin with four AppendWord header words,
 * followed by bit vectors packed by PackBits.
 */
#include "testing/kestrin/louds_trie_builder.h"

#include <deque>
#include <memory>

#include "absl/log/check.h"

namespace kestrin_testing {
namespace {

// The map keeps children in unsigned byte order, which fixes the breadth-first order and so the
// key ids; key is set only on terminal nodes.
struct TrieNode {
  std::map<uint8_t, std::unique_ptr<TrieNode>> children;
  bool terminal = false;
  uint8_t label = 0;
  std::string key;
};

}  // namespace

void AppendWord(uint32_t value, std::string* output) {
  // Low byte first: 0x01020304 appends 04 03 02 01.
  for (int shift = 0; shift < 32; shift += 8) output->push_back(static_cast<char>(value >> shift));
}

std::string PackBits(const std::vector<bool>& bits) {
  // Rounds up to whole 4-byte words: 7 bits take 4 bytes, 33 bits take 8, and no bits give an
  // empty string.
  std::string bytes((bits.size() + 31) / 32 * 4, '\0');
  for (size_t i = 0; i < bits.size(); ++i) {
    if (bits[i]) bytes[i / 8] = static_cast<char>(bytes[i / 8] | (1 << (i % 8)));
  }
  return bytes;
}

LoudsTrieImage BuildLoudsTrie(const std::vector<std::string>& keys) {
  TrieNode root;
  for (const std::string& key : keys) {
    TrieNode* node = &root;
    for (char c : key) {
      std::unique_ptr<TrieNode>& child = node->children[static_cast<uint8_t>(c)];
      if (child == nullptr) {
        child = std::make_unique<TrieNode>();
        child->label = static_cast<uint8_t>(c);
      }
      node = child.get();
    }
    // A duplicate key reaches the same node again and still gets one id; the empty key marks the
    // root.
    node->terminal = true;
    node->key = key;
  }

  std::vector<bool> louds_bits = {true, false};  // the super-root
  std::vector<bool> terminal_bits;
  std::string labels;
  LoudsTrieImage result;
  int next_key_id = 0;
  std::deque<const TrieNode*> queue = {&root};
  // Each node adds its label byte and terminal bit, then a 1 per child and a closing 0, so labels
  // hold one byte per node, root included. For {"a","ab"}: after the super-root's 10 come 10, 10,
  // 0; labels are "\0ab", terminal bits 011, ids a=0 and ab=1.
  while (!queue.empty()) {
    const TrieNode* node = queue.front();
    queue.pop_front();
    labels.push_back(static_cast<char>(node->label));
    terminal_bits.push_back(node->terminal);
    if (node->terminal) result.key_ids[node->key] = next_key_id++;
    for (const auto& [label, child] : node->children) {
      louds_bits.push_back(true);
      queue.push_back(child.get());
    }
    louds_bits.push_back(false);
  }
  const std::string louds = PackBits(louds_bits);
  const std::string terminals = PackBits(terminal_bits);
  AppendWord(louds.size(), &result.image);
  AppendWord(terminals.size(), &result.image);
  AppendWord(8, &result.image);
  AppendWord(labels.size(), &result.image);
  result.image += louds + terminals + labels;
  return result;
}

std::string BuildBitVectorBasedArray(const std::vector<std::string>& records, uint32_t base_length,
                                     uint32_t step_length) {
  std::vector<bool> bits;
  std::string data;
  for (const std::string& record : records) {
    // Checked before the subtraction so the unsigned extra cannot wrap.
    CHECK_GE(record.size(), base_length) << "record shorter than the base length";
    const size_t extra = record.size() - base_length;
    // Step 0 would make the modulo divide by zero, so only the exact base length passes.
    CHECK(step_length > 0 ? extra % step_length == 0 : extra == 0)
        << "record of " << record.size() << " bytes does not fit the steps";
    // A 0 per record, then a 1 per extra step: with base 1 and step 1, "xyz" gives 011 and "w"
    // gives 0.
    bits.push_back(false);
    for (size_t unit = 0; step_length > 0 && unit < extra / step_length; ++unit)
      bits.push_back(true);
    data += record;
  }
  return BuildBitVectorBasedArrayFromBits(bits, base_length, step_length, data);
}

std::string BuildBitVectorBasedArrayFromBits(const std::vector<bool>& bits, uint32_t base_length,
                                             uint32_t step_length, const std::string& data) {
  const std::string packed = PackBits(bits);
  std::string image;
  AppendWord(packed.size(), &image);
  AppendWord(base_length, &image);
  AppendWord(step_length, &image);
  AppendWord(0, &image);
  return image + packed + data;
}

}  // namespace kestrin_testing
