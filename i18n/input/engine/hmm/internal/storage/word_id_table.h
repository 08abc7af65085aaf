// WordIDTable: the vocabulary of a language model. It maps word strings to 32-bit word ids and
// back through a succinct trie (MarisaTrie) of the words, holds the model's special ids (highest
// id, sentence start and end, unknown word, none, unknown-not-in-test-vocabulary and, in the
// 8-slot form, the first and last word-class id), and names class ids by a fixed prefix instead
// of storing them. Every language-model reader starts its image with one; it is also the data
// model "WordIDTable" (created in the 6-slot form).
//
//   WordIDTable table(/*with_class_ids=*/true);
//   table.SetSpecialWordID(WordIDTable::UNK_ID, 0);
//   table.SetWords(/*starting_id=*/10, {"a", "b"});   // ids follow the trie's key order
//   table.Persist(&persister);
//   ...
//   WordIDTable loaded(true);                          // the image does not record the form
//   absl::StatusOr<size_t> used = loaded.LoadFromMemoryChunk(image, "");
//   uint32_t id = loaded.GetWordId("a");              // the unknown-word id when absent
//
// Word ids (the policy): 0 = the trie's key ids plus a starting id; 1 = two FlatVector<32>
// tables, trie key id -> word id and word id -> trie key id; any other policy maps nothing.
// Class ids: in the 8-slot form, "!!!CLSTR_-0-<n>" names the class id first + n for
// 0 <= n <= last - first; both class slots must be set.
//
// Image (from the table's start, little-endian; S = 24 for 6 slots, 32 for 8):
//   S bytes   the special ids, u32 each (0xFFFFFFFF = not set)
//   u32       has-word-trie flag; u32 word id policy
//   then, with a trie: u64 starting id (low 32 bits used), the MarisaTrie image padded to 8,
//   and, for a policy other than 0, the word id table and the trie id table (FlatVector<32>
//   images, each padded to 8).
//
// Errors: loads fail with internal errors "[WordIDTable] ..." and leave the table without trie
// or id tables. The image is outside data: lookups check every id against the tables and the
// trie, answering the unknown-word id or false. Persist logs a warning for each unset special id
// and writes on.
// Thread-safety: lookups change nothing; a loaded table may be read from several threads.
// Loading and the Set* calls need exclusive access. A loaded table shares the loaded memory.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_WORD_ID_TABLE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_WORD_ID_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class WordIDTable : public DataModelInterface {
 public:
  // The special-id slots, in image order.
  enum SpecialWordIDType {
    MAX_TERM_ID = 0,
    SENTENCE_START_ID = 1,
    SENTENCE_END_ID = 2,
    UNK_ID = 3,
    NONE_ID = 4,
    UNK_NOT_IN_TESTVOC_ID = 5,
    FIRST_CLASS_ID = 6,  // 8-slot form only
    LAST_CLASS_ID = 7,   // 8-slot form only, inclusive
  };
  // How word ids follow from trie key ids.
  enum WordIDPolicy : uint32_t {
    CONSECUTIVE_WORD_IDS = 0,  // starting id + key id
    MAPPED_WORD_IDS = 1,       // the two id tables
  };

  // An unset special id, and what GetWordId answers without an unknown-word id.
  static constexpr uint32_t kInvalidWordID = 0xFFFFFFFF;
  static constexpr size_t kSpecialWordIdChunkSizeWithNoClassIds = 24;
  static constexpr size_t kSpecialWordIdChunkSize = 32;
  static constexpr absl::string_view kWordClassPrefix = "!!!CLSTR_-0-";

  // An empty table with 6 special slots, all unset; no trie, policy 0.
  WordIDTable();
  // The same with 8 slots (class ids) when `with_class_ids`.
  explicit WordIDTable(bool with_class_ids);
  ~WordIDTable() override;
  WordIDTable(const WordIDTable&) = delete;
  WordIDTable& operator=(const WordIDTable&) = delete;

  // Reads the image at the start of `chunk` in this table's form (`name` is not used). Returns
  // the bytes used, always a multiple of 8.
  absl::StatusOr<size_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                             const std::string& name) override;
  // Appends the image; false as soon as an append fails.
  bool Persist(StoragePersisterInterface* persister) const;
  // The size of the image Persist writes.
  size_t GetSerializedSizeInBytes() const;

  // Stores `id` in slot `type`; false when `type` is not one of this table's slots.
  bool SetSpecialWordID(int type, uint32_t id);
  // The id in slot `type`, or kInvalidWordID when unset or not a slot.
  uint32_t GetSpecialWordID(int type) const;
  // Whether some slot holds `id`; never for kInvalidWordID.
  bool IsSpecialWordID(uint32_t id) const;
  // 6 or 8.
  int num_special_word_ids() const { return num_special_ids_; }

  // The id of `word`: a class id for a class name, else the trie's, else the unknown-word id
  // (kInvalidWordID when that is unset).
  uint32_t GetWordId(absl::string_view word) const;
  // The string of `id`: a class name, or the trie's key. False when the id names nothing.
  bool GetWordString(uint32_t id, std::string* word) const;

  // Replaces the trie by one of `words` with policy 0: word ids are `starting_id` plus the
  // trie's key ids (not the list order). False, the table unchanged, when the trie cannot be
  // built (for example from no words).
  bool SetWords(uint32_t starting_id, const std::vector<std::string>& words);
  // Replaces the trie and the id tables by the (word, id) pairs with policy 1. False, the table
  // unchanged, when an id is a special id or the trie or the tables cannot be built.
  bool SetWordsWithID(const std::vector<std::pair<std::string, uint32_t>>& pairs);

  bool has_word_trie() const { return has_word_trie_; }
  uint32_t word_id_policy() const { return word_id_policy_; }

 private:
  // A MarisaTrie of `words` (one empty value each); writes each entry's key id into `key_ids`.
  static std::unique_ptr<TrieInterface> BuildTrie(const std::vector<absl::string_view>& words,
                                                  std::vector<uint32_t>* key_ids);
  // Drops the trie and the id tables.
  void ClearWords();
  // The class id that `word` names, when it names one.
  bool GetClassId(absl::string_view word, uint32_t* id) const;
  // The word id of trie key `key_id` under the table's policy.
  bool KeyIdToWordId(uint32_t key_id, uint32_t* id) const;
  // The trie key id of word `id` under the table's policy.
  bool WordIdToKeyId(uint32_t id, uint32_t* key_id) const;

  // The special ids: a private block after construction, a window of the image after a load.
  MemoryChunk special_ids_;
  bool has_word_trie_ = false;
  uint32_t word_id_policy_ = CONSECUTIVE_WORD_IDS;
  int num_special_ids_;
  size_t special_ids_size_;
  std::unique_ptr<TrieInterface> trie_;
  uint32_t starting_word_id_ = 0;
  // Policy 1: trie key id -> word id, and word id -> trie key id.
  std::unique_ptr<FlatVector<32>> word_ids_;
  std::unique_ptr<FlatVector<32>> trie_ids_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_WORD_ID_TABLE_H_
