/*
 * Stores byte-string keys with int32 values as a double array of cells, each holding a base word
 * and a check word, behind a header that holds the alphabet tables and counters. The child of node
 * p for label byte c sits at cell base(p)+c and has check p. Label 0 marks a key's end: that
 * terminal cell's index is the key's node id, and its base holds the value. Cell 0 heads a doubly
 * linked free list kept in increasing cell order, and cell 1 is the root; the edits keep both
 * shapes, and Load verifies them along with a checksum. Lookups, ordered cursors, key iterators,
 * an editor and breadth-first lattice iterators all walk the cells through Child and the parent
 * links stored in check.
 */
#include "i18n/input/engine/hmm/internal/storage/da_trie.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "absl/log/log.h"
#include "i18n/input/engine/hmm/internal/storage/bfs_trie_iterator_base.h"
#include "util/hash/crc.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// Image signature, compared byte for byte by Load and written first by Persist and Write.
constexpr char kMagic[DATrie::kMagicSize] = {'D', 'A', '-', 'T', 'R', 'I', 'E', '\0'};

// Header offsets.
constexpr size_t kWildcardOffset = 4;
// Words at these offsets are read and written as int32 through HeaderWord and SetHeaderWord.
constexpr size_t kKeyCountOffset = 8;
constexpr size_t kCellCountOffset = 12;
constexpr size_t kAlphabetSizeOffset = 16;
// The code table maps alphabet code to byte and the byte table maps byte to code, one byte per
// entry, so the code table ends exactly where the byte table starts.
constexpr size_t kCodeTableOffset = 20;
constexpr size_t kByteTableOffset = 276;

// Cells may sit at any address inside a caller's chunk, so they are read byte-wise.
int32_t ReadInt(const char* p) {
  int32_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}
void WriteInt(char* p, int32_t v) { std::memcpy(p, &v, sizeof(v)); }

// A cell's base is its first word and its check the second; for a free cell they hold minus the
// previous and minus the next free cell.
int32_t CellBase(const char* cells, uint32_t i) { return ReadInt(cells + i * DATrie::kCellSize); }
int32_t CellCheck(const char* cells, uint32_t i) {
  return ReadInt(cells + i * DATrie::kCellSize + 4);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Header and cell access.

uint32_t DATrie::HeaderWord(size_t offset) const {
  return static_cast<uint32_t>(ReadInt(header_.GetConstBasePointer() + offset));
}

void DATrie::SetHeaderWord(size_t offset, uint32_t value) {
  WriteInt(header_.GetBasePointer() + offset, static_cast<int32_t>(value));
}

// Byte for alphabet code `code`; codes run from 0 to AlphabetSize()-1, and code 0 is byte 0.
int DATrie::ByteOfCode(uint32_t code) const {
  return static_cast<uint8_t>(header_.GetConstBasePointer()[kCodeTableOffset + code]);
}

// Alphabet code of `byte`; it is 0 both for byte 0 and for any byte outside the alphabet, so
// callers reject a non-zero byte whose code is 0.
uint32_t DATrie::CodeOfByte(uint8_t byte) const {
  return static_cast<uint8_t>(header_.GetConstBasePointer()[kByteTableOffset + byte]);
}

int32_t DATrie::Base(uint32_t i) const { return CellBase(cells_.GetConstBasePointer(), i); }
int32_t DATrie::Check(uint32_t i) const { return CellCheck(cells_.GetConstBasePointer(), i); }
void DATrie::SetBase(uint32_t i, int32_t value) {
  WriteInt(cells_.GetBasePointer() + i * kCellSize, value);
}
void DATrie::SetCheck(uint32_t i, int32_t value) {
  WriteInt(cells_.GetBasePointer() + i * kCellSize + 4, value);
}

// Labels are raw byte values, not codes: the child for byte c of a node with base b is cell b+c,
// and it belongs to the node only if its check names the node. With root base 1 and 'a' (97), the
// candidate is cell 98. Node 0, a node past the array or a missing child gives 0.
uint32_t DATrie::Child(uint32_t node, int label) const {
  const uint32_t n = CellCount();
  if (node == 0 || node >= n) return 0;
  // Widened so that a large base plus a label cannot overflow int32.
  const int64_t t = int64_t{Base(node)} + label;
  // Cell 1 is the root and no one's child (its check points at itself).
  if (t < 2 || t >= n) return 0;
  return Check(static_cast<uint32_t>(t)) == static_cast<int32_t>(node) ? static_cast<uint32_t>(t)
                                                                         : 0;
}

// A terminal is its parent's label-0 child and so equals its parent's base; an inner child of the
// same parent sits at base plus a non-zero label and fails this test.
bool DATrie::IsTerminal(uint32_t cell) const {
  const uint32_t n = CellCount();
  if (cell < 2 || cell >= n || IsFree(cell)) return false;
  const int32_t parent = Check(cell);
  return parent >= 1 && static_cast<uint32_t>(parent) < n &&
         Base(static_cast<uint32_t>(parent)) == static_cast<int32_t>(cell);
}

// Rebuilds the key leading to `node` by climbing parent links. Each step's label is the cell's
// distance from its parent's base, taken modulo 256; the bytes gathered bottom-up are reversed at
// the end. The root yields an empty key, and a broken link returns false with `key` untouched.
bool DATrie::PathLabels(uint32_t node, std::string* key) const {
  const uint32_t n = CellCount();
  std::string reversed;
  // Parent chains end at the root (checked at load, kept by the edits); the bound guards the rest.
  for (uint32_t steps = 0; node != 1; ++steps) {
    if (node < 2 || node >= n || steps >= n) return false;
    const int32_t parent = Check(node);
    if (parent < 1 || static_cast<uint32_t>(parent) >= n) return false;
    // With a parent of base 1 and a child at cell 98, the label is 97, the byte 'a'.
    reversed.push_back(static_cast<char>(
        static_cast<uint8_t>((int64_t{node} - Base(static_cast<uint32_t>(parent))) & 0xFF)));
    node = static_cast<uint32_t>(parent);
  }
  key->assign(reversed.rbegin(), reversed.rend());
  return true;
}

// ---------------------------------------------------------------------------------------------
// Lookups.

uint32_t DATrie::FindTrieNode(absl::string_view text, uint32_t start) const {
  // Follows one child per byte of `text` from `start`, returning 0 as soon as a byte is outside
  // the alphabet or has no child; empty text returns `start` itself.
  if (!loaded_ || start == 0 || start >= CellCount()) return 0;
  uint32_t node = start;
  for (char ch : text) {
    const uint8_t c = static_cast<uint8_t>(ch);
    // Byte 0 skips the alphabet test because it is the terminal label.
    if (c != 0 && CodeOfByte(c) == 0) return 0;
    node = Child(node, c);
    if (node == 0) return 0;
  }
  return node;
}

// A key ends at `node` when the node has a label-0 child; that cell's base is the stored value.
uint32_t DATrie::FindLeafNode(uint32_t node, int32_t* value) const {
  if (!loaded_) return 0;
  const uint32_t leaf = Child(node, 0);
  if (leaf == 0 || leaf < 2) return 0;
  if (value != nullptr) *value = Base(leaf);
  return leaf;
}

bool DATrie::GetValue(absl::string_view key, int32_t* value) const {
  const uint32_t node = FindTrieNode(key);
  return node != 0 && FindLeafNode(node, value) != 0;
}

// The node ids handed out are terminal cell indices, the same ids that GetKey and
// GetValue(node_id) accept.
bool DATrie::GetNodeId(absl::string_view key, uint32_t* node_id) const {
  const uint32_t node = FindTrieNode(key);
  const uint32_t leaf = node == 0 ? 0 : FindLeafNode(node, nullptr);
  if (leaf == 0) return false;
  if (node_id != nullptr) *node_id = leaf;
  return true;
}

bool DATrie::GetKey(uint32_t node_id, std::string* key) const {
  if (!loaded_ || key == nullptr || !IsTerminal(node_id)) return false;
  // The key is the path to the terminal's parent; the terminal itself adds no byte.
  return PathLabels(static_cast<uint32_t>(Check(node_id)), key);
}

// Copies the value out as four host-order bytes. A null `value` makes the call an existence test
// for `node_id`, and `value_index` is ignored because each key holds one value.
bool DATrie::GetValue(uint32_t node_id, size_t /*value_index*/, MemoryChunk* value) const {
  if (!loaded_ || !IsTerminal(node_id)) return false;
  if (value == nullptr) return true;
  const int32_t v = Base(node_id);
  if (!value->Resize(sizeof(v))) return false;
  char* out = value->GetBasePointer();
  if (out == nullptr) return false;
  std::memcpy(out, &v, sizeof(v));
  return true;
}

// Byte 0 is refused because it is the terminal label and would end the key early.
bool DATrie::IsValidKey(absl::string_view key) const {
  if (!loaded_) return false;
  for (char ch : key) {
    const uint8_t c = static_cast<uint8_t>(ch);
    if (c == 0 || CodeOfByte(c) == 0) return false;
  }
  return true;
}

bool DATrie::IsValidWildCardKey(absl::string_view key) const {
  if (!loaded_) return false;
  for (char ch : key) {
    const uint8_t c = static_cast<uint8_t>(ch);
    // The wildcard byte is never in the alphabet, so it is let through before the alphabet test; a
    // wildcard of 0 means there is none.
    if (c == WildcardByte() && c != 0) continue;
    if (c == 0 || CodeOfByte(c) == 0) return false;
  }
  return true;
}

// Counts terminals by scanning every cell, so the cost grows with the array; GetNumberOfKeys
// instead reads the counter that AddKeyValue and RemoveKey keep in the header.
size_t DATrie::Size() const {
  size_t count = 0;
  for (uint32_t i = 2; i < CellCount(); ++i) {
    if (IsTerminal(i)) ++count;
  }
  return count;
}

uint32_t DATrie::GetNumberOfKeys() const { return loaded_ ? HeaderWord(kKeyCountOffset) : 0; }

// Labels come out in code order, which CheckAlphabet ties to increasing byte value, with label 0
// first when the node ends a key. AddBranchAtNode and MoveBase rely on this ascending order.
std::vector<int> DATrie::GetBranches(uint32_t node) const {
  std::vector<int> labels;
  if (!loaded_) return labels;
  for (uint32_t code = 0; code < AlphabetSize(); ++code) {
    const int label = ByteOfCode(code);
    if (Child(node, label) != 0) labels.push_back(label);
  }
  return labels;
}

// `labels` must have room for AlphabetSize() entries, the most one node can have.
int DATrie::GetBranches(uint32_t node, int* labels) const {
  if (labels == nullptr) return 0;
  const std::vector<int> branches = GetBranches(node);
  std::copy(branches.begin(), branches.end(), labels);
  return static_cast<int>(branches.size());
}

int DATrie::GetNumberOfBranches(uint32_t node) const {
  return static_cast<int>(GetBranches(node).size());
}

bool DATrie::IsFreeNode(uint32_t cell) const {
  return loaded_ && cell >= 2 && cell < CellCount() && IsFree(cell);
}

// Cell 0 is accepted as the list head, so GetNextFreeNode(0) is the first free cell; 0 is returned
// at the list's end.
uint32_t DATrie::GetNextFreeNode(uint32_t cell) const {
  if (!loaded_ || cell >= CellCount() || (cell != 0 && !IsFree(cell))) return 0;
  const uint32_t next = NextFree(cell);
  return next < CellCount() ? next : 0;
}

uint32_t DATrie::GetPrevFreeNode(uint32_t cell) const {
  if (!loaded_ || cell >= CellCount() || (cell != 0 && !IsFree(cell))) return 0;
  // The back link is minus the base, so for cell 0 this gives the last free cell.
  const uint32_t prev = static_cast<uint32_t>(-int64_t{Base(cell)});
  return prev < CellCount() ? prev : 0;
}

bool DATrie::IsChild(uint32_t node, uint32_t cell) const {
  return loaded_ && node != 0 && cell >= 2 && cell < CellCount() && !IsFree(cell) &&
         Check(cell) == static_cast<int32_t>(node);
}

// Byte 0 is the terminal label and does not count as a character here.
bool DATrie::IsValidCharacter(int c) const {
  return loaded_ && c >= 1 && c <= 255 && CodeOfByte(static_cast<uint8_t>(c)) != 0;
}

// Label 0 counts too, so a node that still ends a key has children.
bool DATrie::HasChildren(uint32_t node) const {
  for (uint32_t code = 0; code < AlphabetSize(); ++code) {
    if (Child(node, ByteOfCode(code)) != 0) return true;
  }
  return false;
}

// Depth-first from `node`, trying children from alphabet code `code` on (code 0, the terminal,
// first), climbing back up but never above `prefix_node`.
uint32_t DATrie::WalkToTerminal(uint32_t prefix_node, uint32_t node, uint32_t code) const {
  const uint32_t n = CellCount();
  // Each cell is entered at most once going down and once going up.
  for (uint64_t steps = 0; steps <= 2 * uint64_t{n}; ++steps) {
    bool descended = false;
    for (; code < AlphabetSize(); ++code) {
      const int label = ByteOfCode(code);
      const uint32_t child = Child(node, label);
      if (child == 0) continue;
      // Code 0 is tried first at each newly entered node, so a node's own key is reported before
      // any longer key below it, which puts keys in increasing byte order.
      if (label == 0) return child;
      node = child;
      code = 0;
      descended = true;
      break;
    }
    if (descended) continue;
    if (node == prefix_node || node == 1) return 0;
    const int32_t parent = Check(node);
    if (parent < 1 || static_cast<uint32_t>(parent) >= n) return 0;
    // The label that led to `node` is its distance from the parent's base; the parent then resumes
    // one code past that label.
    const int64_t label = int64_t{node} - Base(static_cast<uint32_t>(parent));
    if (label < 0 || label > 255) return 0;
    code = CodeOfByte(static_cast<uint8_t>(label)) + 1;
    node = static_cast<uint32_t>(parent);
  }
  return 0;
}

uint32_t DATrie::FirstTerminalBelow(uint32_t node) const {
  if (!loaded_ || node == 0 || node >= CellCount()) return 0;
  return WalkToTerminal(node, node, 0);
}

// Climbs from the terminal's parent toward `prefix_node`, so a terminal directly under the prefix
// node, the prefix's own key, counts as below it.
bool DATrie::IsTerminalBelow(uint32_t prefix_node, uint32_t terminal) const {
  if (!IsTerminal(terminal) || prefix_node == 0) return false;
  const uint32_t n = CellCount();
  uint32_t cell = static_cast<uint32_t>(Check(terminal));
  for (uint32_t steps = 0; cell != prefix_node; ++steps) {
    if (cell == 1 || steps >= n) return false;
    const int32_t parent = Check(cell);
    if (parent < 1 || static_cast<uint32_t>(parent) >= n) return false;
    cell = static_cast<uint32_t>(parent);
  }
  return true;
}

uint32_t DATrie::NextTerminalBelow(uint32_t prefix_node, uint32_t terminal) const {
  if (!IsTerminalBelow(prefix_node, terminal)) return 0;
  // Starting at the terminal's parent with code 1 skips that terminal and moves into the parent's
  // children: with keys "a" and "ab", the walk after "a" descends to 'b' and returns the terminal
  // of "ab".
  return WalkToTerminal(prefix_node, static_cast<uint32_t>(Check(terminal)), 1);
}

// Mirrors WalkToTerminal for decreasing order. Children are tried from the highest code down to 1,
// each time descending to the last child. A node's terminal is taken only once its children are
// spent and the code reaches 0, since in this order a key comes after all its extensions.
uint32_t DATrie::WalkToTerminalBackward(uint32_t prefix_node, uint32_t node, int64_t code) const {
  const uint32_t n = CellCount();
  for (uint64_t steps = 0; steps <= 2 * uint64_t{n}; ++steps) {
    bool descended = false;
    for (; code >= 1; --code) {
      const uint32_t child = Child(node, ByteOfCode(static_cast<uint32_t>(code)));
      if (child == 0) continue;
      node = child;
      code = int64_t{AlphabetSize()} - 1;
      descended = true;
      break;
    }
    if (descended) continue;
    // A start code of -1 skips both the loop and this test, so the node's own terminal is passed
    // over.
    if (code == 0) {
      const uint32_t terminal = Child(node, 0);
      if (terminal != 0) return terminal;
    }
    if (node == prefix_node || node == 1) return 0;
    const int32_t parent = Check(node);
    if (parent < 1 || static_cast<uint32_t>(parent) >= n) return 0;
    const int64_t label = int64_t{node} - Base(static_cast<uint32_t>(parent));
    // Descent never follows label 0, so a node being climbed from always has a non-zero label.
    if (label < 1 || label > 255) return 0;
    // The walk resumes at the parent one code below the label that led here; from code 1 this
    // gives 0, which then tests the parent's own terminal.
    code = int64_t{CodeOfByte(static_cast<uint8_t>(label))} - 1;
    node = static_cast<uint32_t>(parent);
  }
  return 0;
}

uint32_t DATrie::PrevTerminalBelow(uint32_t prefix_node, uint32_t terminal) const {
  if (!IsTerminalBelow(prefix_node, terminal)) return 0;
  // A node's own key comes before its extensions, so nothing below its parent precedes it.
  return WalkToTerminalBackward(prefix_node, static_cast<uint32_t>(Check(terminal)), -1);
}

// An unknown prefix makes FindTrieNode return 0, which FirstTerminalBelow rejects.
uint32_t DATrie::PrefixFindFirstValue(absl::string_view prefix, int32_t* value) const {
  const uint32_t terminal = FirstTerminalBelow(FindTrieNode(prefix));
  if (terminal != 0 && value != nullptr) *value = Base(terminal);
  return terminal;
}

uint32_t DATrie::PrefixFindLastValue(absl::string_view prefix, int32_t* value) const {
  const uint32_t node = FindTrieNode(prefix);
  if (!loaded_ || node == 0 || node >= CellCount()) return 0;
  // Starting from the highest code makes the first terminal found the greatest key under the
  // prefix.
  const uint32_t terminal = WalkToTerminalBackward(node, node, int64_t{AlphabetSize()} - 1);
  if (terminal != 0 && value != nullptr) *value = Base(terminal);
  return terminal;
}

uint32_t DATrie::PrefixFindNextValue(absl::string_view prefix, uint32_t current,
                                     int32_t* value) const {
  // `current` must be a terminal below the prefix node, or the result is 0.
  const uint32_t terminal = NextTerminalBelow(FindTrieNode(prefix), current);
  if (terminal != 0 && value != nullptr) *value = Base(terminal);
  return terminal;
}

uint32_t DATrie::PrefixFindPrevValue(absl::string_view prefix, uint32_t current,
                                     int32_t* value) const {
  const uint32_t terminal = PrevTerminalBelow(FindTrieNode(prefix), current);
  if (terminal != 0 && value != nullptr) *value = Base(terminal);
  return terminal;
}

uint32_t DATrie::FindFirstValue(absl::string_view pattern, int32_t* value) const {
  return FindValue(pattern, 0, FORWARD, value);
}

uint32_t DATrie::FindLastValue(absl::string_view pattern, int32_t* value) const {
  return FindValue(pattern, 0, BACKWARD, value);
}

uint32_t DATrie::FindNextValue(absl::string_view pattern, uint32_t current,
                               int32_t* value) const {
  // A zero `current` ends the scan rather than restarting it.
  return current == 0 ? 0 : FindValue(pattern, current, FORWARD, value);
}

uint32_t DATrie::FindPrevValue(absl::string_view pattern, uint32_t current,
                               int32_t* value) const {
  return current == 0 ? 0 : FindValue(pattern, current, BACKWARD, value);
}

// Depth-first over the pattern's positions: at each depth the candidate labels are the pattern
// byte itself or, for the wildcard, every non-zero alphabet byte in the direction's order.
uint32_t DATrie::FindValue(absl::string_view pattern, uint32_t current, FindDirection direction,
                           int32_t* value) const {
  // Only keys exactly as long as the pattern match, and each wildcard stands for one byte.
  if (!loaded_ || pattern.empty() || !IsValidWildCardKey(pattern)) return 0;
  const size_t len = pattern.size();
  const int wildcard = WildcardByte();
  const uint32_t codes = AlphabetSize();
  // A wildcard depth has one candidate per non-zero code; any other depth has only its own byte.
  auto count = [&](size_t depth) -> uint32_t {
    return static_cast<uint8_t>(pattern[depth]) == wildcard && wildcard != 0 ? codes - 1 : 1;
  };
  auto label = [&](size_t depth, uint32_t k) -> int {
    const uint8_t c = static_cast<uint8_t>(pattern[depth]);
    if (c != wildcard || wildcard == 0) return c;
    // Forward takes codes from 1 upward and backward from the highest down. With alphabet bytes 0,
    // 'a', 'b' (3 codes) and the pattern "a?", depth 1 tries 'a' then 'b' going forward, so "aa"
    // is found before "ab".
    return ByteOfCode(direction == FORWARD ? k + 1 : codes - 1 - k);
  };
  // nodes[d] is the node reached after d pattern bytes, with nodes[0] the root, and cursor[d] is
  // the candidate index being tried at depth d.
  std::vector<uint32_t> nodes(len + 1, 1);
  std::vector<uint32_t> cursor(len + 1, 0);
  size_t depth = 0;
  if (current != 0) {
    // Resume after the match at `current`: rebuild its path and cursors.
    std::string key;
    if (!IsTerminal(current) || !PathLabels(static_cast<uint32_t>(Check(current)), &key) ||
        key.size() != len) {
      return 0;
    }
    for (size_t d = 0; d < len; ++d) {
      uint32_t k = 0;
      while (k < count(d) && label(d, k) != static_cast<uint8_t>(key[d])) ++k;
      if (k == count(d)) return 0;  // not a match of the pattern
      cursor[d] = k;
      nodes[d + 1] = Child(nodes[d], label(d, k));
      if (nodes[d + 1] == 0) return 0;
    }
    // Advancing the deepest cursor makes the main loop continue just past `current`.
    depth = len - 1;
    ++cursor[depth];
  }
  while (true) {
    // The whole pattern has been consumed: report the terminal if this node ends a key, otherwise
    // back up one depth.
    if (depth == len) {
      const uint32_t terminal = Child(nodes[len], 0);
      if (terminal != 0) {
        if (value != nullptr) *value = Base(terminal);
        return terminal;
      }
      --depth;
      ++cursor[depth];
      continue;
    }
    // Every candidate at this depth is spent; spending depth 0 ends the search with 0.
    if (cursor[depth] >= count(depth)) {
      if (depth == 0) return 0;
      --depth;
      ++cursor[depth];
      continue;
    }
    const uint32_t child = Child(nodes[depth], label(depth, cursor[depth]));
    if (child == 0) {
      ++cursor[depth];
      continue;
    }
    nodes[depth + 1] = child;
    ++depth;
    cursor[depth] = 0;
  }
}

// ---------------------------------------------------------------------------------------------
// Traversal by cell index.

bool DATrie::GetRootTraversableNodeId(uint32_t* id) const {
  // Traversable ids are raw cell indices of inner nodes, starting at the root cell.
  if (!loaded_ || id == nullptr) return false;
  *id = 1;
  return true;
}

bool DATrie::GetChildrenByTraversableNodeId(uint32_t id, std::vector<std::string>* labels,
                                            std::vector<uint32_t>* child_ids) const {
  if (labels == nullptr || child_ids == nullptr) return false;
  labels->clear();
  child_ids->clear();
  // The base test rejects free cells, whose base is never positive.
  if (!loaded_ || id == 0 || id >= CellCount() || Base(id) < 1) return false;
  // Code 0 is skipped because the terminal is reached through GetNodeIdByTraversableNodeId, not as
  // a child.
  for (uint32_t code = 1; code < AlphabetSize(); ++code) {
    const int label = ByteOfCode(code);
    const uint32_t child = Child(id, label);
    if (child == 0) continue;
    labels->push_back(std::string(1, static_cast<char>(label)));
    child_ids->push_back(child);
  }
  // False both for a bad id and for a node without children; the outputs are cleared in either
  // case.
  return !child_ids->empty();
}

bool DATrie::GetKeyByTraversableNodeId(uint32_t id, std::string* key) const {
  if (!loaded_ || key == nullptr || id < 2 || id >= CellCount()) return false;
  // The key spelled by the path to this inner node, whether or not a key ends there.
  return PathLabels(id, key);
}

bool DATrie::GetIncomeEdgeByTraversableNodeId(uint32_t id, std::string* label) const {
  if (!loaded_ || label == nullptr || id < 2 || id >= CellCount()) return false;
  const int32_t parent = Check(id);
  if (parent < 1 || static_cast<uint32_t>(parent) >= CellCount()) return false;
  // The single byte on the edge from the parent, recovered as the distance from the parent's base.
  label->assign(
      1, static_cast<char>((int64_t{id} - Base(static_cast<uint32_t>(parent))) & 0xFF));
  return true;
}

bool DATrie::GetNodeIdByTraversableNodeId(uint32_t id, uint32_t* node_id) const {
  if (!loaded_ || node_id == nullptr || id < 2 || id >= CellCount()) return false;
  // The terminal under this node, present only if a key ends here.
  const uint32_t leaf = Child(id, 0);
  if (leaf < 2) return false;
  *node_id = leaf;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Building and editing.

bool DATrie::Initialize(absl::string_view alphabet, char wildcard) {
  // Builds a fresh header and a minimal array and installs them only when both allocations
  // succeed; on failure the trie keeps its previous state.
  MemoryChunk header;
  if (!header.Resize(kHeaderSize) || header.GetBasePointer() == nullptr) return false;
  char* h = header.GetBasePointer();
  bool marked[256] = {};
  for (char ch : alphabet) marked[static_cast<uint8_t>(ch)] = true;
  // The wildcard is removed before byte 0 is added, so a wildcard of 0 cannot remove the terminal
  // label.
  marked[static_cast<uint8_t>(wildcard)] = false;
  marked[0] = true;
  uint32_t codes = 0;
  // Codes are handed out in increasing byte order, byte 0 taking code 0: for alphabet "ba" with
  // wildcard '?', bytes 0, 'a' and 'b' get codes 0, 1 and 2, and the alphabet size is 3.
  // CheckAlphabet requires this order.
  for (int b = 0; b < 256; ++b) {
    if (!marked[b]) continue;
    h[kCodeTableOffset + codes] = static_cast<char>(b);
    h[kByteTableOffset + b] = static_cast<char>(codes);
    ++codes;
  }
  WriteInt(h + kWildcardOffset, static_cast<uint8_t>(wildcard));
  WriteInt(h + kAlphabetSizeOffset, static_cast<int32_t>(codes));
  MemoryChunk cells;
  if (!cells.Resize(kMinCells * kCellSize)) return false;
  // The previous state is kept so that a failed cell allocation can restore it.
  const MemoryChunk old_header = header_;
  const MemoryChunk old_cells = cells_;
  const bool old_loaded = loaded_;
  header_ = header;
  cells_ = cells;
  loaded_ = true;
  if (cells_.GetBasePointer() == nullptr) {
    header_ = old_header;
    cells_ = old_cells;
    loaded_ = old_loaded;
    return false;
  }
  // ResetCells also writes the cell count into the new header.
  ResetCells(kMinCells);
  return true;
}

void DATrie::Clear() {
  // Keeps the alphabet and the chunk's capacity; only the count of cells in use returns to the
  // minimum.
  if (!loaded_ || !PrepareForEdit()) return;
  SetHeaderWord(kKeyCountOffset, 0);
  ResetCells(kMinCells);
}

// Edits write through the header and cell pointers, so both must exist.
bool DATrie::PrepareForEdit() {
  return loaded_ && header_.GetBasePointer() != nullptr && cells_.GetBasePointer() != nullptr;
}

// Makes cells 2 to n-1 the free list and cell 1 the root with base 1.
void DATrie::ResetCells(uint32_t n) {
  SetHeaderWord(kCellCountOffset, n);
  // Each free cell i links back to i-1 and forward to i+1. With n = 4 the list runs 0, 1, 2, 3;
  // the last check of 0 ends it, and cell 0's base points back at the tail, 3.
  for (uint32_t i = 1; i < n; ++i) {
    SetBase(i, -static_cast<int32_t>(i - 1));
    SetCheck(i, -static_cast<int32_t>(i + 1));
  }
  SetCheck(n - 1, 0);
  SetBase(0, -static_cast<int32_t>(n - 1));
  SetCheck(0, -1);
  // Unlinking cell 1 leaves the list 0, 2, 3; cell 1 then becomes the root, its check pointing at
  // itself.
  RemoveFreeNode(1);
  SetBase(1, 1);
  SetCheck(1, 1);
}

// Appends 256 free cells at the end of the array and links them after the free list's current
// tail, so the list stays in increasing order.
bool DATrie::ExpandArrays() {
  const uint32_t n = CellCount();
  if (uint64_t{n} + 256 > kMaxCells) return false;
  const size_t capacity = cells_.GetSize() / kCellSize;
  // The chunk grows by at least a quarter, or 512 cells, at a time; capacity past the cell count
  // is reused before any reallocation.
  if (n + 256 >= capacity) {
    const size_t grown = std::max(capacity + capacity / 4, capacity + 512);
    if (!cells_.Resize(grown * kCellSize)) return false;
    char* bytes = cells_.GetBasePointer();
    if (bytes == nullptr) return false;
    // Filling with 0xFF makes every new word read -1, which is non-positive like a free cell's.
    std::memset(bytes + capacity * kCellSize, 0xFF, (grown - capacity) * kCellSize);
  }
  // The current tail, or 0 when the list is empty, in which case the head's forward link becomes
  // n.
  const uint32_t last_free = static_cast<uint32_t>(-int64_t{Base(0)});
  for (uint32_t i = n; i < n + 256; ++i) {
    SetBase(i, -static_cast<int32_t>(i - 1));
    SetCheck(i, -static_cast<int32_t>(i + 1));
  }
  // The first new cell links back to the old tail, and the old tail, or the head, links forward to
  // it.
  SetBase(n, -static_cast<int32_t>(last_free));
  SetCheck(n + 255, 0);
  SetCheck(last_free, -static_cast<int32_t>(n));
  SetBase(0, -static_cast<int32_t>(n + 255));
  SetHeaderWord(kCellCountOffset, n + 256);
  return true;
}

void DATrie::RemoveFreeNode(uint32_t i) {
  const uint32_t n = CellCount();
  // Free links are stored negated: base is minus the previous cell and check is minus the next.
  const int64_t prev = -int64_t{Base(i)};
  const int64_t next = -int64_t{Check(i)};
  // The list was checked at load and is kept by the edits; a stray link is not followed.
  if (prev < 0 || prev >= n || next < 0 || next >= n) return;
  SetCheck(static_cast<uint32_t>(prev), static_cast<int32_t>(-next));
  SetBase(static_cast<uint32_t>(next), static_cast<int32_t>(-prev));
}

// Inserts cell i at its place in the increasing free list, as CheckFreeLinkInternal requires. The
// search starts at `from` when it is a free cell below i, else at the head; MoveBase passes the
// cell it freed just before, so ascending frees each take a short walk.
void DATrie::AddFreeNodeFast(uint32_t i, uint32_t from) {
  const uint32_t n = CellCount();
  uint32_t prev = (from != 0 && from < i && IsFree(from)) ? from : 0;
  for (uint32_t steps = 0; steps < n; ++steps) {
    const uint32_t next = NextFree(prev);
    if (next == 0 || next >= i || next >= n) break;
    prev = next;
  }
  uint32_t next = NextFree(prev);
  // An end reached through the head gives 0, making i the new tail, and cell 0's back link then
  // points at it.
  if (next >= n) next = 0;
  SetBase(i, -static_cast<int32_t>(prev));
  SetCheck(i, -static_cast<int32_t>(next));
  SetCheck(prev, -static_cast<int32_t>(i));
  SetBase(next, -static_cast<int32_t>(i));
}

// First fit over the free list: a base whose cells for `labels` are free and whose cell for
// `anchor` is the first free cell that fits.
uint32_t DATrie::FindNewBase(const std::vector<int>& labels, int anchor) {
  // The next free cell after `cell`, growing the array when the list ends; 0 when it cannot grow.
  auto next_free = [this](uint32_t cell) -> uint32_t {
    uint32_t next = NextFree(cell);
    if (next == 0) {
      if (!ExpandArrays()) return 0;
      next = NextFree(cell);
    }
    return next;
  };
  // Cells past the array as it stood are all fresh, so a candidate there always fits; one that
  // does not means the cells are damaged, and growing further would never help.
  const uint32_t fresh_from = CellCount() + 256;
  // The search starts at the first free cell, growing the array if the list is empty.
  uint32_t a = next_free(0);
  while (a != 0 && a <= static_cast<uint32_t>(anchor)) a = next_free(a);
  if (a == 0) return 0;
  while (true) {
    // Keeps base+255 below cell n-1, the last cell, which when free is the list's tail with check
    // 0.
    while (int64_t{a} - anchor + 256 >= int64_t{CellCount()} - 1) {
      if (!ExpandArrays()) return 0;
    }
    const uint32_t base = a - anchor;
    bool fits = true;
    for (int label : labels) {
      // A non-negative check means taken: either a used cell's parent or the tail's 0.
      if (Check(base + label) >= 0) {
        fits = false;
        break;
      }
    }
    if (fits) return base;
    if (a >= fresh_from) return 0;
    a = next_free(a);
    if (a == 0) return 0;
  }
}

// Gives `node` a child cell for `label` and returns the node's cell, which changes if a relocation
// moves the node itself. A free target cell is simply claimed; otherwise the node's children or
// those of the cell's owner move to a new base, and the caller must use the returned index from
// then on.
uint32_t DATrie::AddBranchAtNode(uint32_t node, int label,
                                 Callback2<unsigned int, unsigned int>* on_node_moved) {
  const uint32_t t = static_cast<uint32_t>(Base(node) + label);
  // A check below 1 means free, including the tail's 0.
  if (Check(t) < 1) {
    RemoveFreeNode(t);
    SetCheck(t, static_cast<int32_t>(node));
    return node;
  }
  const uint32_t owner = static_cast<uint32_t>(Check(t));
  if (owner >= CellCount()) return 0;
  const std::vector<int> node_labels = GetBranches(node);
  std::vector<int> owner_labels = GetBranches(owner);
  // The root's children are never relocated: when the owner is the root the node moves, and when
  // the node is the root the owner moves. Otherwise the node moves only if its children plus the
  // new one are fewer than the owner's.
  if (owner == 1 || (node != 1 && node_labels.size() + 1 < owner_labels.size())) {
    const uint32_t new_base = FindNewBase(node_labels, label);
    if (new_base == 0) return 0;
    // The new base must leave free cells for the node's present labels and for the new label.
    node = MoveBase(node, node, new_base, node_labels, on_node_moved);
  } else {
    // The owner's largest label serves as the anchor, and the remaining labels are tested for fit.
    if (owner_labels.empty()) return 0;
    const int last = owner_labels.back();
    owner_labels.pop_back();
    const uint32_t new_base = FindNewBase(owner_labels, last);
    if (new_base == 0) return 0;
    owner_labels.push_back(last);
    // `node` is tracked because it may be one of the owner's children and move with them.
    node = MoveBase(node, owner, new_base, owner_labels, on_node_moved);
  }
  // The target is derived again from the node's current base and must be free before it is
  // claimed.
  const int64_t free_cell = int64_t{Base(node)} + label;
  if (free_cell < 1 || free_cell >= CellCount() || Check(static_cast<uint32_t>(free_cell)) >= 1) {
    return 0;
  }
  RemoveFreeNode(static_cast<uint32_t>(free_cell));
  SetCheck(static_cast<uint32_t>(free_cell), static_cast<int32_t>(node));
  return node;
}

// Moves each child cell of `parent` listed in `labels` from the old base to `new_base`, whose
// cells FindNewBase found free, and returns where `tracked` ended up. Grandchildren are
// re-parented, the old cells return to the free list, and the parent's base changes last.
uint32_t DATrie::MoveBase(uint32_t tracked, uint32_t parent, uint32_t new_base,
                          const std::vector<int>& labels,
                          Callback2<unsigned int, unsigned int>* on_node_moved) {
  const uint32_t n = CellCount();
  const uint32_t old_base = static_cast<uint32_t>(Base(parent));
  std::vector<int32_t> saved(labels.size());
  uint32_t last_freed = 0;
  bool moved_terminal = false;
  for (size_t k = 0; k < labels.size(); ++k) {
    const int label = labels[k];
    const uint32_t new_cell = new_base + label;
    const uint32_t old_cell = old_base + label;
    RemoveFreeNode(new_cell);
    SetCheck(new_cell, static_cast<int32_t>(parent));
    saved[k] = Base(old_cell);
    // Only inner children have children of their own; a label-0 cell's base is a value, not a
    // base.
    if (label >= 1 && saved[k] >= 1) {
      // Each candidate grandchild whose check still names the old cell is re-parented to the new
      // cell.
      for (uint32_t code = 0; code < AlphabetSize(); ++code) {
        const int64_t grandchild = int64_t{saved[k]} + ByteOfCode(code);
        if (grandchild >= n) continue;
        if (Check(static_cast<uint32_t>(grandchild)) == static_cast<int32_t>(old_cell)) {
          SetCheck(static_cast<uint32_t>(grandchild), static_cast<int32_t>(new_cell));
        }
      }
    }
    if (old_cell == tracked) tracked = new_cell;
    if (label == 0) moved_terminal = true;
    // Cell 1, the root, is never put on the free list.
    if (old_cell != 1) {
      // Labels arrive ascending, so each freed cell lies above the previous one and serves as the
      // next insertion's starting point.
      AddFreeNodeFast(old_cell, last_freed);
      last_freed = old_cell;
    }
  }
  SetBase(parent, static_cast<int32_t>(new_base));
  // Bases go onto the new cells only after the loop, from values saved before the old cells were
  // freed and their words overwritten by free links.
  for (size_t k = 0; k < labels.size(); ++k) SetBase(new_base + labels[k], saved[k]);
  // A parent's terminal sits at its base, so old_base and new_base are the old and new node ids of
  // the key ending at `parent`; callers holding node ids are told of the change.
  if (moved_terminal && on_node_moved != nullptr) on_node_moved->Run(old_base, new_base);
  return tracked;
}

// Walks the key plus a final label 0 from the root, creating any missing cells, and stores `value`
// in the terminal's base. Adding an existing key overwrites its value without changing the key
// count, and `node_id` receives the terminal cell.
bool DATrie::AddKeyValue(absl::string_view key, int32_t value, uint32_t* node_id,
                         Callback2<unsigned int, unsigned int>* on_node_moved) {
  if (key.empty() || !IsValidKey(key) || !PrepareForEdit()) return false;
  uint32_t node = 1;
  bool new_branch = false;
  for (size_t i = 0; i <= key.size(); ++i) {
    const int label = i < key.size() ? static_cast<uint8_t>(key[i]) : 0;
    int64_t t = int64_t{Base(node)} + label;
    // Cells 0 and below are never children.
    if (t < 1) return false;
    // A valid base leaves room for every label within one growth step.
    if (t >= int64_t{CellCount()} + 256) return false;
    // The target is below count+256, so a single ExpandArrays call already covers it.
    while (t >= CellCount()) {
      if (!ExpandArrays()) return false;
    }
    if (Check(static_cast<uint32_t>(t)) != static_cast<int32_t>(node)) {
      // The branch may relocate `node`, so the target is computed again from its new base.
      node = AddBranchAtNode(node, label, on_node_moved);
      if (node == 0) return false;
      t = int64_t{Base(node)} + label;
      // A new inner cell gets a base at once, chosen so the next label's cell is free, and the
      // next step then claims that cell directly; the terminal cell instead receives the value
      // below.
      if (i < key.size()) {
        const int next_label = i + 1 < key.size() ? static_cast<uint8_t>(key[i + 1]) : 0;
        const uint32_t base = FindNewBase({}, next_label);
        if (base == 0) return false;
        SetBase(static_cast<uint32_t>(t), static_cast<int32_t>(base));
      }
      new_branch = true;
    }
    node = static_cast<uint32_t>(t);
  }
  if (node_id != nullptr) *node_id = node;
  // A created cell means the key was new, since an existing key's path and terminal are all
  // present.
  if (new_branch) SetHeaderWord(kKeyCountOffset, HeaderWord(kKeyCountOffset) + 1);
  SetBase(node, value);
  return true;
}

// Frees the key's terminal and then each ancestor left with no children, stopping at the first
// that still has one; the root is never freed. A missing key changes nothing, because edits start
// only after the whole path is found.
bool DATrie::RemoveKey(absl::string_view key) {
  if (key.empty() || !loaded_) return false;
  std::vector<uint32_t> path = {1};
  uint32_t node = 1;
  for (size_t i = 0; i <= key.size(); ++i) {
    node = Child(node, i < key.size() ? static_cast<uint8_t>(key[i]) : 0);
    if (node < 2) return false;
    path.push_back(node);
  }
  if (!PrepareForEdit()) return false;
  AddFreeNode(path.back());
  SetHeaderWord(kKeyCountOffset, HeaderWord(kKeyCountOffset) - 1);
  // path[0] is the root and the loop stops before it; a non-empty key gives a path of at least
  // root, one byte's cell and the terminal, so j starts at 1 or more.
  for (size_t j = path.size() - 2; j >= 1; --j) {
    // HasChildren counts terminals too, so an ancestor that is itself a key stays.
    if (HasChildren(path[j])) break;
    AddFreeNode(path[j]);
  }
  return true;
}

// `node` is the cell a key leads to, not a node id; its terminal is the cell at its base (label
// 0). Only an existing terminal is written, so no key is ever created here.
uint32_t DATrie::UpdateLeafNode(uint32_t node, int32_t value) {
  if (!loaded_ || node == 0 || node >= CellCount()) return 0;
  const int32_t t = Base(node);
  if (t < 2 || static_cast<uint32_t>(t) >= CellCount()) return 0;
  const uint32_t leaf = static_cast<uint32_t>(t);
  if (!IsTerminal(leaf) || Check(leaf) != static_cast<int32_t>(node)) return 0;
  if (!PrepareForEdit()) return 0;
  SetBase(leaf, value);
  return leaf;
}

// ---------------------------------------------------------------------------------------------
// The image.

uint64_t DATrie::ComputeChecksum() const {
  // A 64-bit CRC over the header and then the cells in use; only the low word is kept, matching
  // what Load recomputes.
  const CRC* crc = CRC::Default(64, 0);
  uint64_t lo = 0, hi = 0;
  crc->Empty(&lo, &hi);
  crc->Extend(&lo, &hi, header_.GetConstBasePointer(), kHeaderSize);
  crc->Extend(&lo, &hi, cells_.GetConstBasePointer(), int64_t{CellCount()} * kCellSize);
  return lo;
}

size_t DATrie::GetSerializedSizeInBytes() const {
  // The image is the magic, the checksum, the header and the cells in use; capacity past the cell
  // count is not written.
  return loaded_ ? kImageHeaderSize + size_t{CellCount()} * kCellSize : 0;
}

bool DATrie::Persist(StoragePersisterInterface* persister) const {
  if (persister == nullptr || !loaded_) return false;
  const uint32_t n = CellCount();
  if (n < kMinCells || n > kMaxCells) return false;
  // Same layout as Write: magic, 8-byte checksum, header, cells.
  const uint64_t checksum = ComputeChecksum();
  return persister->Append(kMagic, kMagicSize) && persister->Append(&checksum, 8) &&
         persister->Append(header_.GetConstBasePointer(), kHeaderSize) &&
         persister->Append(cells_.GetConstBasePointer(), size_t{n} * kCellSize);
}

size_t DATrie::Write(MemoryChunk* out) const {
  if (out == nullptr || !loaded_) return 0;
  if (!out->Resize(GetSerializedSizeInBytes())) return 0;
  return Write(static_cast<void*>(out->GetBasePointer()));
}

// `out` must hold GetSerializedSizeInBytes() bytes; the checksum follows the 8-byte magic and the
// header starts at offset 16.
size_t DATrie::Write(void* out) const {
  if (out == nullptr || !loaded_) return 0;
  const size_t size = GetSerializedSizeInBytes();
  char* bytes = static_cast<char*>(out);
  const uint64_t checksum = ComputeChecksum();
  std::memcpy(bytes, kMagic, kMagicSize);
  std::memcpy(bytes + 8, &checksum, 8);
  std::memcpy(bytes + 16, header_.GetConstBasePointer(), kHeaderSize);
  std::memcpy(bytes + kImageHeaderSize, cells_.GetConstBasePointer(), size - kImageHeaderSize);
  LOG(INFO) << "DATrie is serialized successful.";
  return size;
}

// Accepts the cells only if every used cell, one with a positive base or check, reaches the root
// through check links without leaving the array or meeting a loop. Cells proven once are marked
// verified, so a later chain stops when it meets one and the whole check stays linear in the cell
// count.
bool DATrie::CheckTrieInternal(const char* cells, uint32_t n) {
  // Cell 0 is the free-list head and must hold non-positive links; the root needs a positive base
  // and check.
  if (CellBase(cells, 0) > 0 || CellCheck(cells, 0) > 0) return false;
  if (CellBase(cells, 1) < 1 || CellCheck(cells, 1) < 1) return false;
  std::vector<uint8_t> verified(n, 0);
  std::vector<uint8_t> on_chain(n, 0);
  std::vector<uint32_t> chain;
  for (uint32_t i = 2; i < n; ++i) {
    if (verified[i] || (CellBase(cells, i) <= 0 && CellCheck(cells, i) <= 0)) continue;
    chain.clear();
    uint32_t cur = i;
    bool ok = true;
    while (true) {
      chain.push_back(cur);
      on_chain[cur] = 1;
      const int32_t link = CellCheck(cells, cur);
      // A used cell whose parent link is negative or past the array has no path to the root.
      if (link < 0 || static_cast<uint32_t>(link) >= n) {
        LOG(ERROR) << "Cross boundary: Cur" << cur << ", check " << link;
        ok = false;
        break;
      }
      if (link == 1 || verified[link]) break;
      // A cell already on the current chain means the links form a cycle.
      if (on_chain[link]) {
        LOG(ERROR) << "Loop detected. Cur " << cur << ", check " << link;
        ok = false;
        break;
      }
      cur = static_cast<uint32_t>(link);
    }
    if (!ok) return false;
    for (uint32_t cell : chain) {
      on_chain[cell] = 0;
      verified[cell] = 1;
    }
  }
  return true;
}

// The free list must run in increasing cell order with consistent back links, and hold exactly
// the cells that look free, so that edits never follow a stray link.
bool DATrie::CheckFreeLinkInternal(const char* cells, uint32_t n) {
  uint32_t prev = 0;
  uint32_t length = 0;
  int64_t next = -int64_t{CellCheck(cells, 0)};
  while (next != 0) {
    // Requiring strict increase also bounds the walk to n steps.
    if (next <= prev || next >= n) return false;
    const uint32_t cur = static_cast<uint32_t>(next);
    // Each back link must name the cell just left.
    if (CellBase(cells, cur) != -static_cast<int64_t>(prev)) return false;
    const int32_t link = CellCheck(cells, cur);
    if (link > 0) return false;
    ++length;
    prev = cur;
    next = -int64_t{link};
  }
  // The head's back link must name the tail.
  if (CellBase(cells, 0) != -static_cast<int64_t>(prev)) return false;
  uint32_t free_cells = 0;
  // A cell that looks free, with both words non-positive, but is off the list makes this count
  // exceed the list length.
  for (uint32_t i = 1; i < n; ++i) {
    if (CellBase(cells, i) <= 0 && CellCheck(cells, i) <= 0) ++free_cells;
  }
  return free_cells == length;
}

// Codes follow byte order: byte 0 has code 0, the other alphabet bytes 1, 2, ... in increasing
// byte value, and the wildcard byte has none. Enumerating children relies on each label
// appearing once.
bool DATrie::CheckAlphabet(const char* header) {
  const uint32_t alphabet_size = static_cast<uint32_t>(ReadInt(header + kAlphabetSizeOffset));
  if (alphabet_size < 1 || alphabet_size > 256) return false;
  const auto code_table = reinterpret_cast<const uint8_t*>(header + kCodeTableOffset);
  const auto byte_table = reinterpret_cast<const uint8_t*>(header + kByteTableOffset);
  // Byte 0 must have code 0 in both directions.
  if (code_table[0] != 0 || byte_table[0] != 0) return false;
  uint32_t coded_bytes = 0;
  for (int b = 1; b < 256; ++b) {
    if (byte_table[b] != 0) ++coded_bytes;
  }
  // Exactly alphabet_size-1 bytes besides byte 0 may map to a code.
  if (coded_bytes != alphabet_size - 1) return false;
  for (uint32_t code = 1; code < alphabet_size; ++code) {
    // Strictly increasing bytes rule out duplicates, and each byte must map back to its code.
    if (code_table[code] <= code_table[code - 1] || byte_table[code_table[code]] != code) {
      return false;
    }
  }
  const uint32_t wildcard = static_cast<uint32_t>(ReadInt(header + kWildcardOffset));
  // A wildcard, when set, must have no code.
  return wildcard <= 255 && (wildcard == 0 || byte_table[wildcard] == 0);
}

bool DATrie::IsValid() const {
  if (!loaded_) return false;
  const char* cells = cells_.GetConstBasePointer();
  return CheckAlphabet(header_.GetConstBasePointer()) && CheckTrieInternal(cells, CellCount()) && CheckFreeLinkInternal(cells, CellCount());
}

// Reads an image from the start of `chunk` and returns the bytes it spans, or 0 with the trie
// unchanged when the image is short or mislabelled, or fails its checksum or the alphabet,
// parent-chain or free-list checks. Bytes past the image are ignored, and the header and cells are
// taken as sub-chunks of `chunk`.
size_t DATrie::Load(const MemoryChunk& chunk) {
  const char* bytes = chunk.GetConstBasePointer();
  const size_t size = chunk.GetSize();
  if (bytes == nullptr || size < kImageHeaderSize) return 0;
  if (std::memcmp(bytes, kMagic, kMagicSize) != 0) return 0;
  uint64_t stored_checksum;
  std::memcpy(&stored_checksum, bytes + 8, 8);
  const char* header = bytes + 16;
  const uint32_t n = static_cast<uint32_t>(ReadInt(header + kCellCountOffset));
  const uint32_t alphabet_size = static_cast<uint32_t>(ReadInt(header + kAlphabetSizeOffset));
  // The counts are bounded before they size any read.
  if (n < kMinCells || n > kMaxCells) return 0;
  if (alphabet_size < 1 || alphabet_size > 256) return 0;
  const size_t total = kImageHeaderSize + size_t{n} * kCellSize;
  if (size < total) return 0;
  const char* cells = bytes + kImageHeaderSize;
  const CRC* crc = CRC::Default(64, 0);
  uint64_t lo = 0, hi = 0;
  crc->Empty(&lo, &hi);
  crc->Extend(&lo, &hi, header, kHeaderSize);
  crc->Extend(&lo, &hi, cells, int64_t{n} * kCellSize);
  // The checksum covers the header and cells, not the magic.
  if (lo != stored_checksum) return 0;
  if (!CheckAlphabet(header)) return 0;
  if (!CheckTrieInternal(cells, n) || !CheckFreeLinkInternal(cells, n)) return 0;
  MemoryChunk new_header, new_cells;
  if (!chunk.GetSubChunk(16, kHeaderSize, &new_header) ||
      !chunk.GetSubChunk(kImageHeaderSize, size_t{n} * kCellSize, &new_cells)) {
    return 0;
  }
  header_ = std::move(new_header);
  cells_ = std::move(new_cells);
  loaded_ = true;
  return total;
}

// Two unloaded tries are equal. Otherwise the header is compared from offset 16 on, that is the
// alphabet size and both tables, leaving out the wildcard, key count and cell count, and the cells
// are compared over this trie's cell count.
bool DATrie::Equals(const DATrie& other) const {
  if (!loaded_ || !other.loaded_) return loaded_ == other.loaded_;
  if (std::memcmp(header_.GetConstBasePointer() + 16, other.header_.GetConstBasePointer() + 16,
                  kHeaderSize - 16) != 0) {
    return false;
  }
  return std::memcmp(cells_.GetConstBasePointer(), other.cells_.GetConstBasePointer(),
                     size_t{CellCount()} * kCellSize) == 0;
}

// ---------------------------------------------------------------------------------------------
// Depth-first key iterators.

class DATrie::IteratorBase : public TrieInterface::Iterator {
 public:
  // Holds the query as a stack of segments, each recording the node its text reaches; `current_`
  // is the node id of the entry under the cursor, and 0 once the iteration is done.
  explicit IteratorBase(const DATrie* trie) : trie_(trie) {}

  // Extends the query from the node the last segment reached. A segment that leads nowhere is not
  // pushed and leaves the iterator done; a good one restarts matching at the new node.
  bool Push(absl::string_view segment) override {
    const uint32_t from = segments_.empty() ? 1 : segments_.back().node;
    const uint32_t node = trie_->FindTrieNode(segment, from);
    if (node == 0) {
      current_ = 0;
      return false;
    }
    segments_.push_back({query_.size(), node});
    query_.append(segment.data(), segment.size());
    FindFirstMatchedEntry();
    return true;
  }
  // Restores the query from before the last segment but leaves the iterator done; no match is
  // sought again until the next Push.
  bool Pop() override {
    current_ = 0;
    if (segments_.empty()) return false;
    query_.resize(segments_.back().query_length);
    segments_.pop_back();
    return true;
  }
  int GetNumQuerySegments() const override { return static_cast<int>(segments_.size()); }
  bool GetKey(std::string* key) const override {
    return current_ != 0 && trie_->GetKey(current_, key);
  }
  bool GetValue(MemoryChunk* value) const override {
    return current_ != 0 && trie_->GetValue(current_, 0, value);
  }
  bool GetValueIndex(size_t* index) const override {
    if (current_ == 0 || index == nullptr) return false;
    *index = 0;
    return true;
  }
  bool GetNodeId(uint32_t* node_id) const override {
    if (current_ == 0 || node_id == nullptr) return false;
    *node_id = current_;
    return true;
  }
  bool Done() const override { return current_ == 0; }
  void Reset() override {
    query_.clear();
    segments_.clear();
    current_ = 0;
  }
  // GetKeyIterator returns iterators as raw pointers, and they free themselves here.
  void Destroy() override { delete this; }

 protected:
  virtual void FindFirstMatchedEntry() = 0;
  uint32_t LastNode() const { return segments_.empty() ? 1 : segments_.back().node; }

  struct QueryState {
    size_t query_length;  // the query length before the segment
    uint32_t node;        // the node reached after it
  };

  // Not deleted by the iterator; the trie must outlive it.
  const DATrie* trie_;
  // The concatenated segments; Pop trims it back using the stored lengths.
  std::string query_;
  std::vector<QueryState> segments_;
  uint32_t current_ = 0;
};

class DATrie::ExactMatchIterator : public DATrie::IteratorBase {
 public:
  using IteratorBase::IteratorBase;
  // A query has at most one exact match, so a single step ends the iteration.
  void Next() override { current_ = 0; }

 protected:
  // The entry is the terminal under the node the whole query reaches, or 0.
  void FindFirstMatchedEntry() override { current_ = trie_->FindLeafNode(LastNode(), nullptr); }
};

class DATrie::PrefixMatchIterator : public DATrie::IteratorBase {
 public:
  using IteratorBase::IteratorBase;
  void Next() override {
    // Keys follow in increasing byte order, each below the query's node.
    if (current_ != 0) current_ = trie_->NextTerminalBelow(LastNode(), current_);
  }

 protected:
  void FindFirstMatchedEntry() override { current_ = trie_->FirstTerminalBelow(LastNode()); }
};

TrieInterface::Iterator* DATrie::GetKeyIterator(LookupType type) const {
  if (!loaded_) return nullptr;
  if (type == EXACT_MATCH) return new ExactMatchIterator(this);
  if (type == PREFIX_MATCH) return new PrefixMatchIterator(this);
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The editor.

class DATrie::DATrieEditor : public TrieInterface::Editor {
 public:
  // Wraps a trie for edits; values arrive as chunks holding a host-order int32.
  explicit DATrieEditor(DATrie* trie) : trie_(trie) {}

  bool Add(absl::string_view key, const MemoryChunk& value, uint32_t* node_id,
           Callback2<unsigned int, unsigned int>* on_node_moved) override {
    int32_t v;
    if (!ReadValue(value, &v)) return false;
    return trie_->AddKeyValue(key, v, node_id, on_node_moved);
  }
  bool Update(absl::string_view key, const MemoryChunk& value) override {
    int32_t v;
    if (!ReadValue(value, &v)) return false;
    // Update writes only an existing key's value and never adds the key.
    const uint32_t node = trie_->FindTrieNode(key);
    return node != 0 && trie_->UpdateLeafNode(node, v) != 0;
  }
  bool Remove(absl::string_view key) override { return trie_->RemoveKey(key); }
  void Destroy() override { delete this; }

 private:
  // The first 4 bytes of the chunk as a host-order int32; a shorter chunk is refused.
  static bool ReadValue(const MemoryChunk& value, int32_t* out) {
    if (value.GetSize() < sizeof(*out)) return false;
    std::memcpy(out, value.GetConstBasePointer(), sizeof(*out));
    return true;
  }

  DATrie* trie_;
};

TrieInterface::Editor* DATrie::Edit() const {
  if (!loaded_) return nullptr;
  // Editing is the point of this kind: the editor changes the trie it was made from.
  return new DATrieEditor(const_cast<DATrie*>(this));
}

// ---------------------------------------------------------------------------------------------
// Breadth-first lattice search.

class DATrie::BFSIteratorBase : public BFSTrieIteratorBase<uint32_t> {
 public:
  // Each search state here is one trie node: Push extends it by text through FindTrieNode, where a
  // zero result refuses the step, and `entry_` is the current entry's node id, 0 when none
  // remains.
  BFSIteratorBase(const DATrie* trie, const BFSIteratorOptions& options)
      : BFSTrieIteratorBase<uint32_t>(options), trie_(trie) {}

 protected:
  bool Push(const absl::string_view& text, const uint32_t& from, int /*start*/, int /*index*/,
            uint32_t* to) override {
    *to = trie_->FindTrieNode(text, from);
    return *to != 0;
  }
  bool PushFromRoot(const absl::string_view& text, uint32_t* to) override {
    *to = trie_->FindTrieNode(text, 1);
    return *to != 0;
  }
  bool EntryDone() const override { return entry_ == 0; }
  bool GetEntryNodeId(uint32_t* node_id) const override {
    if (entry_ == 0 || node_id == nullptr) return false;
    *node_id = entry_;
    return true;
  }
  bool GetEntryValue(MemoryChunk* value) const override {
    return entry_ != 0 && trie_->GetValue(entry_, 0, value);
  }
  bool GetEntryValueIndex(size_t* index) const override {
    if (entry_ == 0 || index == nullptr) return false;
    *index = 0;
    return true;
  }
  bool GetEntryKey(std::string* key) const override {
    return entry_ != 0 && trie_->GetKey(entry_, key);
  }

  const DATrie* trie_;
  uint32_t entry_ = 0;
};

class DATrie::BFSExactMatchIterator : public DATrie::BFSIteratorBase {
 public:
  using BFSIteratorBase::BFSIteratorBase;

 protected:
  // The only entry for a state is the key ending exactly at its node.
  bool PrepareEntry(const uint32_t& state, bool /*allow_completion*/, int /*position*/,
                    int /*index*/) override {
    entry_ = trie_->FindLeafNode(state, nullptr);
    return entry_ != 0;
  }
  void NextEntry() override { entry_ = 0; }
  bool IsEntryKeyExactMatch() const override { return entry_ != 0; }
};

class DATrie::BFSPrefixIterator : public DATrie::BFSIteratorBase {
 public:
  using BFSIteratorBase::BFSIteratorBase;

 protected:
  // Completions are the keys below the status's node, which is where its query text leads.
  bool PrepareEntry(const uint32_t& state, bool allow_completion, int /*position*/,
                    int /*index*/) override {
    node_ = state;
    // Without completion only the key ending at the state's node is given.
    exact_only_ = !allow_completion;
    entry_ = exact_only_ ? trie_->FindLeafNode(state, nullptr) : trie_->FirstTerminalBelow(state);
    return entry_ != 0;
  }
  void NextEntry() override {
    // With completion, entries follow in increasing key order under the state's node.
    entry_ = (exact_only_ || entry_ == 0) ? 0 : trie_->NextTerminalBelow(node_, entry_);
  }
  bool IsEntryKeyExactMatch() const override {
    // The state's own key, if any, is its node's terminal.
    return entry_ != 0 && entry_ == trie_->FindLeafNode(node_, nullptr);
  }

 private:
  bool exact_only_ = true;
  uint32_t node_ = 0;
};

class DATrie::BFSWildcardMatchIterator
    : public BFSTrieIteratorBase<TrieSearchStatusHolder<uint32_t>> {
 public:
  using Holder = TrieSearchStatusHolder<uint32_t>;

  // States are sets of nodes, since a wildcard byte can lead to many. Wildcard bytes try labels
  // from `low_` to `high_`, clamped to 1..255, so a wildcard never takes the terminal label 0.
  BFSWildcardMatchIterator(const DATrie* trie, const BFSIteratorOptions& options)
      : BFSTrieIteratorBase<Holder>(options),
        trie_(trie),
        low_(std::max(options.wildcard_low_byte, 1)),
        high_(std::min(options.wildcard_high_byte, 255)) {}

 protected:
  bool Push(const absl::string_view& text, const Holder& from, int /*start*/, int /*index*/,
            Holder* to) override {
    // An empty state cannot be extended, and empty text keeps the state as it is.
    if (from.empty()) return false;
    *to = Holder();
    if (text.empty()) {
      *to = from;
      return true;
    }
    // Nodes reached from each starting node are gathered into the new state in the starting nodes'
    // order.
    for (size_t i = 0; i < from.size(); ++i) Walk(text, from[i], to);
    return !to->empty();
  }
  bool PushFromRoot(const absl::string_view& text, Holder* to) override {
    Holder root;
    root.Add(1);
    return Push(text, root, 0, 0, to);
  }
  bool PrepareEntry(const Holder& state, bool /*allow_completion*/, int /*position*/,
                    int /*index*/) override {
    // `state` is kept by pointer and read as NextEntry walks it, so it must stay alive until its
    // entries are done.
    nodes_ = &state;
    // The cursor starts before the first node so that FindNextEntry's pre-increment lands on index
    // 0.
    cursor_ = -1;
    FindNextEntry();
    return entry_ != 0;
  }
  void NextEntry() override { FindNextEntry(); }
  bool EntryDone() const override { return entry_ == 0; }
  bool GetEntryNodeId(uint32_t* node_id) const override {
    if (entry_ == 0 || node_id == nullptr) return false;
    *node_id = entry_;
    return true;
  }
  bool GetEntryValue(MemoryChunk* value) const override {
    return entry_ != 0 && trie_->GetValue(entry_, 0, value);
  }
  bool GetEntryValueIndex(size_t* index) const override {
    if (entry_ == 0 || index == nullptr) return false;
    *index = 0;
    return true;
  }
  bool GetEntryKey(std::string* key) const override {
    return entry_ != 0 && trie_->GetKey(entry_, key);
  }
  bool IsEntryKeyExactMatch() const override { return entry_ != 0; }

 private:
  // Moves to the next node in the state that ends a key, skipping nodes without a terminal.
  void FindNextEntry() {
    entry_ = 0;
    if (nodes_ == nullptr) return;
    while (static_cast<size_t>(++cursor_) < nodes_->size()) {
      entry_ = trie_->FindLeafNode((*nodes_)[cursor_], nullptr);
      if (entry_ != 0) return;
    }
    // Clearing the pointer makes later calls return at once.
    nodes_ = nullptr;
  }

  // Depth-first over `text` from `start`, without recursion: per text byte the last label tried
  // and the node it leaves from. Every node reached at the text's end is added in order.
  void Walk(absl::string_view text, uint32_t start, Holder* out) {
    const int wildcard = trie_->WildcardByte();
    // tried_[d] is -1 before any label is tried at depth d, then the label last tried, and 256
    // once a wildcard depth is spent.
    tried_.assign(text.size() + 1, -1);
    nodes_at_.assign(text.size() + 1, 0);
    nodes_at_[0] = start;
    size_t depth = 0;
    while (true) {
      if (depth == text.size()) {
        // After recording a full match, the walk backs up to try other labels at the deepest
        // wildcard depth.
        out->Add(nodes_at_[depth]);
        if (depth == 0) return;
        --depth;
        continue;
      }
      const int byte = static_cast<uint8_t>(text[depth]);
      uint32_t child = 0;
      if (byte == wildcard) {
        // Wildcard labels are plain byte values from low_ to high_; bytes outside the alphabet
        // simply have no child.
        for (int label = tried_[depth] < 0 ? low_ : tried_[depth] + 1; label <= high_; ++label) {
          tried_[depth] = label;
          child = trie_->Child(nodes_at_[depth], label);
          if (child != 0) break;
        }
        if (child == 0) tried_[depth] = 256;
      } else if (tried_[depth] < 0) {
        tried_[depth] = byte;
        // Byte 0 goes straight to Child as the terminal label.
        if (byte == 0 || trie_->InAlphabet(static_cast<uint8_t>(byte))) {
          child = trie_->Child(nodes_at_[depth], byte);
        }
      }
      if (child != 0) {
        nodes_at_[depth + 1] = child;
        // The next depth starts with no label tried.
        tried_[depth + 1] = -1;
        ++depth;
      } else {
        if (depth == 0) return;
        --depth;
      }
    }
  }

  const DATrie* trie_;
  uint32_t entry_ = 0;
  // The state whose nodes are listed as entries; null when none remain.
  const Holder* nodes_ = nullptr;
  int cursor_ = -1;
  std::vector<int> tried_;
  std::vector<uint32_t> nodes_at_;
  int low_;
  int high_;
};

TrieInterface::BFSIterator* DATrie::GetBFSIterator(const BFSIteratorOptions& options) const {
  if (!loaded_) return nullptr;
  // Prefix lookups use the plain prefix iterator even when a wildcard is set.
  if (options.lookup_type == PREFIX_MATCH) return new BFSPrefixIterator(this, options);
  if (options.lookup_type != EXACT_MATCH) return nullptr;
  // Exact lookups use the wildcard iterator only when the options' wildcard is this trie's
  // wildcard byte; otherwise the pattern is matched literally.
  if (options.wildcard_char >= 0 && options.wildcard_char == WildcardByte()) {
    return new BFSWildcardMatchIterator(this, options);
  }
  return new BFSExactMatchIterator(this, options);
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
