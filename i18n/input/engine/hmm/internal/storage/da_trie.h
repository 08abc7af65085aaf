// DATrie: the editable double-array trie. Keys (non-empty byte strings over an alphabet) can be
// added, updated and removed in place; each carries one signed 32-bit value. The mutable (user)
// dictionaries keep their keys here.
//
//   DATrie trie;
//   trie.Initialize("abc", '?');               // alphabet and wildcard byte
//   uint32_t id;
//   trie.AddKeyValue("ab", 7, &id, nullptr);   // id names "ab" until the trie is edited
//   MemoryChunk image;
//   MemoryChunkStoragePersister persister(&image);
//   trie.Persist(&persister);                  // "DA-TRIE\0", CRC-64, header, cells
//
// The trie is an array of (base, check) cells: the child of node i with label b is cell
// base[i] + b, whose check is i; label 0 marks a key's terminal cell, whose base holds the value.
// Free cells form a doubly linked list kept in cell order; cell 0 is its head and cell 1 the root.
// A key's node id is the index of its terminal cell. Adding a key may move other keys' terminal
// cells; each move is reported to the caller's callback as (old id, new id).
//
// Images are outside data: Load checks the checksum, every count and index, the parent chains and
// the free list, and refuses anything malformed (0, previous trie kept). A loaded trie keeps
// windows on the caller's chunk; the first edit copies them.
//
// Errors: nothing throws; failures answer false, 0 or null. Thread-safety: const calls only read,
// so readers may share a trie; edits need exclusive access.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DA_TRIE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DA_TRIE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "util/functional/callback.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class DATrie : public TrieInterface {
 public:
  // Sizes of the stored image.
  static constexpr size_t kMagicSize = 8;
  static constexpr size_t kHeaderSize = 536;
  static constexpr size_t kCellSize = 8;
  static constexpr size_t kImageHeaderSize = 16 + kHeaderSize;  // magic, checksum, header
  static constexpr uint32_t kMinCells = 256;
  static constexpr uint32_t kMaxCells = (1u << 29) - 1;

  class IteratorBase;
  class ExactMatchIterator;
  class PrefixMatchIterator;
  class DATrieEditor;
  class BFSIteratorBase;
  class BFSExactMatchIterator;
  class BFSPrefixIterator;
  class BFSWildcardMatchIterator;

  DATrie() = default;
  DATrie(const DATrie&) = delete;
  DATrie& operator=(const DATrie&) = delete;

  // TrieInterface.
  std::string GetClassName() const override { return "DATrie"; }
  size_t Load(const MemoryChunk& chunk) override;
  bool Persist(StoragePersisterInterface* persister) const override;
  size_t GetSerializedSizeInBytes() const override;
  size_t Size() const override;
  Iterator* GetKeyIterator(LookupType type) const override;
  BFSIterator* GetBFSIterator(const BFSIteratorOptions& options) const override;
  bool GetKey(uint32_t node_id, std::string* key) const override;
  bool GetValue(uint32_t node_id, size_t value_index, MemoryChunk* value) const override;
  bool GetNodeId(absl::string_view key, uint32_t* node_id) const override;
  bool IsValidKey(absl::string_view key) const override;
  bool IsValidWildCardKey(absl::string_view key) const override;
  Editor* Edit() const override;
  bool GetRootTraversableNodeId(uint32_t* id) const override;
  bool GetChildrenByTraversableNodeId(uint32_t id, std::vector<std::string>* labels,
                                      std::vector<uint32_t>* child_ids) const override;
  bool GetKeyByTraversableNodeId(uint32_t id, std::string* key) const override;
  bool GetIncomeEdgeByTraversableNodeId(uint32_t id, std::string* label) const override;
  bool GetNodeIdByTraversableNodeId(uint32_t id, uint32_t* node_id) const override;

  // Makes an empty trie over the bytes of `alphabet` (byte 0 is always in it; the wildcard byte
  // never is). False only when memory cannot be allocated.
  bool Initialize(absl::string_view alphabet, char wildcard);
  // Removes every key, keeping the alphabet.
  void Clear();
  // Inserts `key` or replaces its value (see Editor::Add). False for an empty or invalid key and
  // when the array cannot grow.
  bool AddKeyValue(absl::string_view key, int32_t value, uint32_t* node_id,
                   Callback2<unsigned int, unsigned int>* on_node_moved);
  // Removes `key`, freeing the cells no other key uses. Never moves cells.
  bool RemoveKey(absl::string_view key);
  // Sets the value of the key that ends at `node`; its terminal cell, or 0 when there is none.
  uint32_t UpdateLeafNode(uint32_t node, int32_t value);

  // The node reached from `start` by `text`, 0 when none.
  uint32_t FindTrieNode(absl::string_view text, uint32_t start = 1) const;
  // The terminal cell under `node` (and its value), 0 when none.
  uint32_t FindLeafNode(uint32_t node, int32_t* value) const;
  // Exact lookup of a key's value.
  bool GetValue(absl::string_view key, int32_t* value) const;
  // The smallest key (byte order, a key before its extensions) that begins with `prefix`: its
  // terminal cell, or 0.
  uint32_t PrefixFindFirstValue(absl::string_view prefix, int32_t* value) const;
  // The largest key that begins with `prefix`: its terminal cell, or 0.
  uint32_t PrefixFindLastValue(absl::string_view prefix, int32_t* value) const;
  // The key after (before) the one at terminal cell `current` among those that begin with
  // `prefix`; 0 at the end or when `current` is not such a key.
  uint32_t PrefixFindNextValue(absl::string_view prefix, uint32_t current, int32_t* value) const;
  uint32_t PrefixFindPrevValue(absl::string_view prefix, uint32_t current, int32_t* value) const;

  // Keys of exactly the pattern's length matching `pattern`, where the wildcard byte stands for
  // any non-zero alphabet byte, in byte order: the first, last, next or previous match (next and
  // previous continue from the match at terminal cell `current`). Terminal cell, or 0.
  enum FindDirection { FORWARD = 0, BACKWARD = 1 };
  uint32_t FindFirstValue(absl::string_view pattern, int32_t* value) const;
  uint32_t FindLastValue(absl::string_view pattern, int32_t* value) const;
  uint32_t FindNextValue(absl::string_view pattern, uint32_t current, int32_t* value) const;
  uint32_t FindPrevValue(absl::string_view pattern, uint32_t current, int32_t* value) const;

  uint32_t GetNumberOfKeys() const;
  // Runs the structure checks of Load on this trie.
  bool IsValid() const;
  // Same alphabet, counts and cells.
  bool Equals(const DATrie& other) const;
  // The serialized image into `out` (resized); its size, 0 on failure.
  size_t Write(MemoryChunk* out) const;
  // The serialized image into `out`, which must hold GetSerializedSizeInBytes() bytes; its size,
  // 0 on failure.
  size_t Write(void* out) const;

  // Labels of the children of `node` in byte order (the terminal label 0 first).
  std::vector<int> GetBranches(uint32_t node) const;
  // The same into `labels`, which must hold 256 entries; their number.
  int GetBranches(uint32_t node, int* labels) const;
  int GetNumberOfBranches(uint32_t node) const;

  // Cell queries. Free cells form a list in cell order; cell 0 is its head.
  bool IsFreeNode(uint32_t cell) const;
  // The free cell after (before) free cell `cell`; 0 ends the list.
  uint32_t GetNextFreeNode(uint32_t cell) const;
  uint32_t GetPrevFreeNode(uint32_t cell) const;
  // Whether `cell` is a child of `node`.
  bool IsChild(uint32_t node, uint32_t cell) const;
  // Whether `cell` is the terminal cell of a key.
  bool IsLeaf(uint32_t cell) const { return loaded_ && IsTerminal(cell); }
  // Whether `c` is a non-zero byte of the alphabet.
  bool IsValidCharacter(int c) const;

 private:
  friend class BFSIteratorBase;
  friend class BFSPrefixIterator;
  friend class BFSWildcardMatchIterator;
  friend class IteratorBase;
  friend class PrefixMatchIterator;

  uint32_t HeaderWord(size_t offset) const;
  void SetHeaderWord(size_t offset, uint32_t value);
  uint32_t CellCount() const { return loaded_ ? HeaderWord(12) : 0; }
  uint32_t AlphabetSize() const { return HeaderWord(16); }
  int ByteOfCode(uint32_t code) const;
  uint32_t CodeOfByte(uint8_t byte) const;
  bool InAlphabet(uint8_t byte) const { return byte == 0 || CodeOfByte(byte) != 0; }
  int WildcardByte() const { return static_cast<int>(HeaderWord(4) & 0xFF); }

  // Cell access; callers keep indices below the cell count.
  int32_t Base(uint32_t i) const;
  int32_t Check(uint32_t i) const;
  void SetBase(uint32_t i, int32_t value);
  void SetCheck(uint32_t i, int32_t value);
  bool IsFree(uint32_t i) const { return Base(i) <= 0 && Check(i) <= 0; }
  // The child of `node` with `label`, 0 when none.
  uint32_t Child(uint32_t node, int label) const;
  bool IsTerminal(uint32_t cell) const;
  // The labels from the root down to `node` (not including any terminal label).
  bool PathLabels(uint32_t node, std::string* key) const;

  // Ordered walk over the keys below `prefix_node`: from `node`, children from `code` on.
  uint32_t WalkToTerminal(uint32_t prefix_node, uint32_t node, uint32_t code) const;
  uint32_t FirstTerminalBelow(uint32_t node) const;
  uint32_t NextTerminalBelow(uint32_t prefix_node, uint32_t terminal) const;
  // The same backwards: children from `code` down, the node's own terminal last (`code` -1 skips
  // it).
  uint32_t WalkToTerminalBackward(uint32_t prefix_node, uint32_t node, int64_t code) const;
  uint32_t PrevTerminalBelow(uint32_t prefix_node, uint32_t terminal) const;
  // Whether `terminal` is a key below `prefix_node`.
  bool IsTerminalBelow(uint32_t prefix_node, uint32_t terminal) const;
  // Shared worker of the pattern searches; `current` 0 starts at the first (last) match.
  uint32_t FindValue(absl::string_view pattern, uint32_t current, FindDirection direction,
                     int32_t* value) const;

  // Editing.
  bool PrepareForEdit();
  void ResetCells(uint32_t n);
  bool ExpandArrays();
  void RemoveFreeNode(uint32_t i);
  void AddFreeNode(uint32_t i) { AddFreeNodeFast(i, 0); }
  void AddFreeNodeFast(uint32_t i, uint32_t from);
  uint32_t NextFree(uint32_t i) const { return static_cast<uint32_t>(-int64_t{Check(i)}); }
  uint32_t FindNewBase(const std::vector<int>& labels, int anchor);
  uint32_t AddBranchAtNode(uint32_t node, int label,
                           Callback2<unsigned int, unsigned int>* on_node_moved);
  uint32_t MoveBase(uint32_t tracked, uint32_t parent, uint32_t new_base,
                    const std::vector<int>& labels,
                    Callback2<unsigned int, unsigned int>* on_node_moved);
  bool HasChildren(uint32_t node) const;

  // Load checks.
  static bool CheckAlphabet(const char* header);
  static bool CheckTrieInternal(const char* cells, uint32_t n);
  static bool CheckFreeLinkInternal(const char* cells, uint32_t n);
  uint64_t ComputeChecksum() const;

  bool loaded_ = false;
  MemoryChunk header_;
  MemoryChunk cells_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DA_TRIE_H_
