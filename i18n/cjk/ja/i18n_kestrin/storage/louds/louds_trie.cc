/*
 * Reads a byte-labelled LOUDS trie in place. Open checks the four-word header, splits the image
 * into LOUDS bits, terminal bits and one label byte per node, and indexes both bit vectors.
 * Lookups walk down from the root, comparing each child's label in turn, and key ids come from
 * ranks over the terminal bits. RestoreKeyString walks back up through the parents, writing labels
 * from the end of the caller's buffer; each label read is bounds-checked.
 */
#include "i18n/cjk/ja/i18n_kestrin/storage/louds/louds_trie.h"

#include "absl/log/log.h"

namespace i18n_kestrin {
namespace storage {
namespace louds {
namespace {

uint32_t ReadWord(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

constexpr size_t kHeaderSize = 16;

}  // namespace

bool LoudsTrie::Open(const uint8_t* image, size_t size, int louds_lb0_cache_size,
                     int louds_lb1_cache_size, int louds_select0_cache_size,
                     int louds_select1_cache_size, int termvec_lb1_cache_size) {
  Close();
  if (image == nullptr || size < kHeaderSize) {
    LOG(ERROR) << "LOUDS trie image of " << size << " bytes has no header";
    return false;
  }
  // The lengths are widened to 64 bits, so their sum below cannot wrap.
  const uint64_t louds_size = ReadWord(image);
  const uint64_t terminal_size = ReadWord(image + 4);
  const uint32_t num_character_bits = ReadWord(image + 8);
  const int32_t edge_character_size = static_cast<int32_t>(ReadWord(image + 12));
  // Each log line states the condition that failed to hold.
  if (num_character_bits != 8) {
    LOG(ERROR) << "num_character_bits == 8";
    return false;
  }
  if (edge_character_size <= 0) {
    LOG(ERROR) << "edge_character_size > 0";
    return false;
  }
  // size is at least kHeaderSize, so the right side cannot wrap.
  if (louds_size + terminal_size > size - kHeaderSize) {
    LOG(ERROR) << "LOUDS trie bits run past the image: " << louds_size << " + " << terminal_size
               << " > " << size - kHeaderSize;
    return false;
  }
  const uint8_t* louds_bits = image + kHeaderSize;
  const uint8_t* terminal_bits = louds_bits + louds_size;
  if (!louds_.Init(louds_bits, static_cast<int>(louds_size), louds_lb0_cache_size,
                   louds_lb1_cache_size, louds_select0_cache_size, louds_select1_cache_size) ||
      !terminal_bit_vector_.Init(terminal_bits, static_cast<int>(terminal_size), 0,
                                 termvec_lb1_cache_size)) {
    // Close drops whichever index was built before the failure.
    Close();
    return false;
  }
  edge_character_ = terminal_bits + terminal_size;
  // Everything after the two bit vectors is label bytes.
  edge_character_count_ = size - kHeaderSize - louds_size - terminal_size;
  return true;
}

void LoudsTrie::Close() {
  louds_.Reset();
  terminal_bit_vector_.Reset();
  edge_character_ = nullptr;
  edge_character_count_ = 0;
}

bool LoudsTrie::GetLabel(int node_id, uint8_t* label) const {
  // Byte node_id - 1 holds the label; ids below 1 or past the label bytes have none.
  if (node_id < 1 || static_cast<size_t>(node_id - 1) >= edge_character_count_) return false;
  *label = edge_character_[node_id - 1];
  return true;
}

bool LoudsTrie::MoveToChildByLabel(uint8_t label, Louds::Node* node) const {
  // Scans the siblings one by one, comparing labels; when none matches, node is left just past the
  // last child.
  louds_.MoveToFirstChild(node);
  for (; louds_.IsEdgeBit(node->edge_index); Louds::MoveToNextSibling(node)) {
    uint8_t child_label;
    if (GetLabel(node->node_id, &child_label) && child_label == label) return true;
  }
  return false;
}

// ExactSearch starts from the default Node, the root; an empty key stays there, so it is found
// only when the root's terminal bit is set.
bool LoudsTrie::Traverse(absl::string_view key, Louds::Node* node) const {
  for (char byte : key) {
    if (!MoveToChildByLabel(static_cast<uint8_t>(byte), node)) return false;
  }
  return true;
}

bool LoudsTrie::IsTerminalNode(const Louds::Node& node) const {
  return terminal_bit_vector_.Get(node.node_id - 1);
}

int LoudsTrie::GetKeyIdOfTerminalNode(const Louds::Node& node) const {
  // Counts the terminal bits before this node's, giving the 0-based id that
  // GetTerminalNodeFromKeyId maps back with Select1(key_id + 1).
  return terminal_bit_vector_.Rank1(node.node_id - 1);
}

int LoudsTrie::ExactSearch(absl::string_view key) const {
  Louds::Node node;
  if (!Traverse(key, &node) || !IsTerminalNode(node)) return -1;
  return GetKeyIdOfTerminalNode(node);
}

bool LoudsTrie::GetTerminalNodeFromKeyId(int key_id, Louds::Node* node) const {
  if (key_id < 0) return false;
  // Key 0 is the first set terminal bit, and bit b belongs to node b + 1.
  const int terminal = terminal_bit_vector_.Select1(key_id + 1);
  if (terminal < 0) return false;
  node->node_id = terminal + 1;
  node->edge_index = louds_.EdgeIndexOf(node->node_id);
  // A node id without a 1 bit gives -1 here, and the call fails.
  return node->edge_index >= 0;
}

absl::string_view LoudsTrie::RestoreKeyString(Louds::Node node, char* buffer) const {
  // Labels are written backwards from the end. The cursor == buffer test caps the walk at
  // kMaxDepth labels, which also ends a walk over a corrupt trie whose parent links loop.
  char* const end = buffer + kMaxDepth;
  *end = '\0';
  char* cursor = end;
  // For key "ab", the node of 'b' writes 'b' at end - 1 and its parent writes 'a' at end - 2; the
  // root then ends the walk, and the view covers those 2 bytes.
  while (node.node_id != 1) {
    uint8_t label;
    if (cursor == buffer || node.edge_index < 0 || !GetLabel(node.node_id, &label)) {
      return absl::string_view();
    }
    *--cursor = static_cast<char>(label);
    louds_.MoveToParent(&node);
  }
  return absl::string_view(cursor, end - cursor);
}

absl::string_view LoudsTrie::RestoreKeyString(int key_id, char* buffer) const {
  Louds::Node node;
  if (!GetTerminalNodeFromKeyId(key_id, &node)) return absl::string_view();
  return RestoreKeyString(node, buffer);
}

}  // namespace louds
}  // namespace storage
}  // namespace i18n_kestrin
