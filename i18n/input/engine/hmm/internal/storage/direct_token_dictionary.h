// DirectTokenDictionary: the token dictionary in which every character is a token. It stores no
// tokens, only four meta-data integers and a table of valid code-point ranges; a character's
// token id carries its code point, and the character is read back from the id. Registered as the
// data model "DirectTokenDictionary".
//
//   DirectTokenDictionary dictionary;
//   if (!dictionary.LoadFromMemoryChunk(chunk, "").ok()) ...   // chunk must outlive it
//   uint64_t id = 0;
//   dictionary.GetTokenIdByString("a", /*is_target=*/false, &id);   // 0x800000 | 0x61 | cat << 29
//
// Ids: bits 0-20 the code point (0 for the empty string; a private code from U+F0000 upward for a
// string of several characters), bit 23 a source token, bit 24 a target token, bits 29 and up the
// category. Private codes come from an atomic counter of the dictionary and wrap after
// 0x110000 strings, so such ids do not lead back to their strings.
//
// Image: four little-endian int32 (category, language, case-sensitive flag, reversed flag), then
// two FlatVector<32> images at multiples of 8: the range starts (ascending) and the range lengths.
//
// Errors: loads fail with internal errors naming the part ("[DirectTokenDictionary] ...") and keep
// what the dictionary held before; range tables of unequal counts are refused. With an empty range
// table no code point is valid. Breadth-first status ids exist only for vertices below 16384 and
// at most 512 entries and prior edges per vertex; beyond that GetStatusId answers false.
// Thread-safety: a loaded dictionary may be queried from any number of threads (the private-code
// counter is atomic), each with its own iterators, which must be released before the dictionary.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DIRECT_TOKEN_DICTIONARY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DIRECT_TOKEN_DICTIONARY_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/public/token_dictionary_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class DirectTokenDictionary : public TokenDictionaryInterface {
 public:
  struct MetaData {
    int32_t category = 0;
    int32_t language = 26;  // UNKNOWN_LANGUAGE: any language
    // 0: strings of source tokens are ASCII-lower-cased before lookup and validation.
    int32_t case_sensitive = 1;
    // Non-zero: token strings are handed out reversed.
    int32_t token_string_reversed = 1;
  };

  class Iterator;
  class BFSIterator;

  DirectTokenDictionary();
  // A loaded dictionary made from parts; it owns the tables.
  DirectTokenDictionary(const MetaData& meta, FlatVector<32>* range_starts,
                        FlatVector<32>* range_lengths);
  ~DirectTokenDictionary() override;
  DirectTokenDictionary(const DirectTokenDictionary&) = delete;
  DirectTokenDictionary& operator=(const DirectTokenDictionary&) = delete;

  // Reads the image at offset 0 of `chunk` (`name` is not used); returns the bytes it consumed.
  absl::StatusOr<size_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                             const std::string& name) override;
  std::string GetClassName() const override { return "DirectTokenDictionary"; }
  // False for a null persister, an unloaded dictionary or a failed write.
  bool Persist(StoragePersisterInterface* persister) const override;
  // The bytes Persist writes; 0 when unloaded.
  size_t GetSerializedSizeInBytes() const override;
  // -2 when unloaded.
  int32_t GetCategory() const override;
  // 26 (UNKNOWN_LANGUAGE) when unloaded.
  int32_t GetLanguage() const override;
  // New iterators owned by the caller; null when unloaded. The options are not used.
  TokenDictionaryIterator* GetIterator() const override;
  TokenDictionaryBFSIterator* GetBFSIterator() const override;
  TokenDictionaryBFSIterator* GetBFSIterator(
      const DictionaryIteratorOptions& options) const override;
  // The UTF-8 of the id's code point; "" for code 0. A source id must name a valid code point.
  bool UpdateEncodedString(TokenValue* value) const override;
  // An unknown token's code point, else the value's encoded string (derived from the id when
  // empty), reversed by characters when token strings are reversed.
  bool GetToken(const TokenValue& value, std::string* text) const override;
  // One token per valid character from byte `*position` on, advancing `*position` by each
  // character's bytes; true when the string is consumed to its end. `category` is not used.
  bool GetTokenStringsFromEncodedString(int category, const std::string& encoded, int* position,
                                        std::vector<std::string>* texts,
                                        std::vector<int>* languages) const override;
  bool IsTokenStringReversed() const override;

  // The id of `text` as a target or source token; false (with `*id` untouched) for a source
  // string holding an invalid character. Only on a loaded dictionary.
  bool GetTokenIdByString(absl::string_view text, bool is_target, uint64_t* id) const;
  bool IsValidCodepoint(uint32_t c) const;
  // Whether every character of `text` is valid; true for "".
  bool IsValidString(absl::string_view text) const;

  bool case_sensitive() const { return meta_.case_sensitive != 0; }

 private:
  // The meta data and tables of the image in `chunk`, validated.
  static absl::Status InternalLoad(const MemoryChunk& chunk, MetaData* meta,
                                   std::unique_ptr<FlatVector<32>>* range_starts,
                                   std::unique_ptr<FlatVector<32>>* range_lengths, size_t* offset);

  bool loaded_ = false;
  MetaData meta_;
  std::unique_ptr<FlatVector<32>> range_starts_;
  std::unique_ptr<FlatVector<32>> range_lengths_;
  mutable std::atomic<uint32_t> next_private_code_{0};
};

// Looks up the one segment pushed, as source or target text.
class DirectTokenDictionary::Iterator : public TokenDictionaryIterator {
 public:
  explicit Iterator(const DirectTokenDictionary* dictionary) : dictionary_(dictionary) {}

  bool PushSource(int category, int language, const absl::string_view& text) override;
  bool PushTarget(int category, int language, const absl::string_view& text) override;
  bool PushSeparator() override { return false; }
  bool Pop() override;
  int GetNumQuerySegments() const override { return segment_count_; }
  bool GetTokenValue(TokenValue* value) const override;
  float GetScore() const override { return 0.0f; }
  bool Done() const override { return segment_count_ == 0 || done_; }
  void Next() override { done_ = true; }
  void Reset() override;
  void Destroy() override { delete this; }

 private:
  bool Push(int category, int language, absl::string_view text, bool is_target);

  const DirectTokenDictionary* dictionary_;
  int segment_count_ = 0;
  bool done_ = true;
  uint64_t token_id_ = 0;
  std::string token_string_;
  int32_t target_language_ = 26;
};

// Yields one token per accepted input edge, and for an edge of empty text one token per edge
// ending where it starts (the two joined).
class DirectTokenDictionary::BFSIterator : public TokenDictionaryBFSIterator {
 public:
  explicit BFSIterator(const DirectTokenDictionary* dictionary) : dictionary_(dictionary) {}

  void Add(const TokenDictBFSIteratorInput& input) override;
  void PrepareEntries(int vertex) override;
  void ResetFrom(int vertex) override;
  bool GetStatusId(uint64_t* id) const override;
  bool GetReversedLatticeEdgePath(uint64_t id,
                                  std::vector<lib::lattice::EdgeStub>* path) const override;
  bool GetPathRange(uint64_t id, lib::lattice::Range* range) const override;
  bool GetPathWeight(uint64_t id, float* weight) const override;
  bool GetTokenValue(TokenValue* value) const override;
  float GetScore() const override { return 0.0f; }
  void Next() override;
  bool Done() const override;
  void SetPruner(BFSPrunerInterface* /*pruner*/) override {}
  void Destroy() override { delete this; }

 private:
  // An accepted input edge, owning its text.
  struct Entry {
    int32_t start = 0;
    int32_t end = 0;
    float weight = 0;
    std::string text;
    int32_t edge_index = 0;
    int32_t type = 0;
    int32_t language = 26;
  };

  // The entry and, for an empty-text entry, the prior edge a status id names; false when it
  // names none.
  bool Resolve(uint64_t id, const Entry** entry, const Entry** prior) const;
  // The prior edge `prior` of the empty-text entry `entry`, or null.
  const Entry* PriorOf(const Entry& entry, int prior) const;
  // Moves forward to the first position that yields a token.
  void Skip();
  void ClearPosition();
  bool IsTarget(const Entry& entry) const;

  const DirectTokenDictionary* dictionary_;
  std::vector<std::vector<Entry>> entries_;
  int vertex_ = -1;
  int entry_ = -1;
  int prior_ = 0;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DIRECT_TOKEN_DICTIONARY_H_
