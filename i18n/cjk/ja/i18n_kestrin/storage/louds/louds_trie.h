// `LoudsTrie`: a byte-labelled trie stored in the LOUDS form, read in place from an image.
//
// Image (32-bit little-endian words): L, the byte length of the LOUDS bits; T, the byte length of
// the terminal bits; num_character_bits (8); edge_character_size (> 0); then the LOUDS bits (see
// louds.h), the terminal bits (bit node_id - 1 set when the node ends a key) and one label byte per
// node (the label of the edge into node k is byte k - 1). Key ids are 0-based and follow the
// breadth-first order of the keys' last nodes, so a shorter key always has a smaller id.
//
//   LoudsTrie trie;
//   if (!trie.Open(image, size, 0, 0, 0, 0, 0)) return false;
//   int id = trie.ExactSearch("key");  // -1 when absent
//   char buffer[LoudsTrie::kMaxDepth + 1];
//   absl::string_view key = trie.RestoreKeyString(id, buffer);
//
// Errors: `Open` checks the header and that every part lies inside the image, logging one ERROR
// line and returning false otherwise. Queries over a corrupt trie never read outside the image;
// they give -1, false or an empty view.
//
// Thread-safety: after `Open`, any number of threads may query at once. The image must outlive the
// trie.
#ifndef I18N_CJK_JA_I18N_KESTRIN_STORAGE_LOUDS_LOUDS_TRIE_H_
#define I18N_CJK_JA_I18N_KESTRIN_STORAGE_LOUDS_LOUDS_TRIE_H_

#include <cstddef>
#include <cstdint>

#include "absl/strings/string_view.h"
#include "i18n/cjk/ja/i18n_kestrin/storage/louds/louds.h"
#include "i18n/cjk/ja/i18n_kestrin/storage/louds/simple_succinct_bit_vector_index.h"

namespace i18n_kestrin {
namespace storage {
namespace louds {

class LoudsTrie {
 public:
  // The longest key `RestoreKeyString` restores; its buffer holds kMaxDepth + 1 bytes.
  static constexpr int kMaxDepth = 256;

  LoudsTrie() = default;

  // Opens the trie in the `size` bytes at `image`. The first four cache sizes are those of the
  // LOUDS bits (see `Louds::Init`), the last the select-1 samples of the terminal bits.
  bool Open(const uint8_t* image, size_t size, int louds_lb0_cache_size,
            int louds_lb1_cache_size, int louds_select0_cache_size,
            int louds_select1_cache_size, int termvec_lb1_cache_size);
  void Close();

  // Moves `node` to its child labelled `label`; false (the node is then unusable) when none.
  bool MoveToChildByLabel(uint8_t label, Louds::Node* node) const;
  // Follows every byte of `key` from `node`; false at the first byte without a child.
  bool Traverse(absl::string_view key, Louds::Node* node) const;
  // True when `node` ends a key.
  bool IsTerminalNode(const Louds::Node& node) const;
  // The key id of a node that ends a key.
  int GetKeyIdOfTerminalNode(const Louds::Node& node) const;
  // The id of `key`, or -1.
  int ExactSearch(absl::string_view key) const;
  // Sets `node` to the last node of key `key_id`; false when there is no such key.
  bool GetTerminalNodeFromKeyId(int key_id, Louds::Node* node) const;

  // The bytes of the key ending at `node`, written to the end of `buffer` (kMaxDepth + 1 bytes,
  // NUL after the key). An empty view with a null pointer when the path to the root is longer
  // than kMaxDepth or broken.
  absl::string_view RestoreKeyString(Louds::Node node, char* buffer) const;
  // The same for key `key_id`; an empty view with a null pointer for an unknown id.
  absl::string_view RestoreKeyString(int key_id, char* buffer) const;

 private:
  // The label of the edge into node `node_id`; false when the node has no label byte.
  bool GetLabel(int node_id, uint8_t* label) const;

  Louds louds_;
  SimpleSuccinctBitVectorIndex terminal_bit_vector_;
  const uint8_t* edge_character_ = nullptr;
  size_t edge_character_count_ = 0;
};

}  // namespace louds
}  // namespace storage
}  // namespace i18n_kestrin

#endif  // I18N_CJK_JA_I18N_KESTRIN_STORAGE_LOUDS_LOUDS_TRIE_H_
