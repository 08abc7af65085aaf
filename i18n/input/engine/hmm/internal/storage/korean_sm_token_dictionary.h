// KoreanSMTokenDictionary: the token dictionary of Korean typed letter by letter. It holds no word
// list: its tokens are the syllables the typed jamo compose into, worked out on the fly by
// KoreanTokenData, plus raw one-character tokens that the input offers directly. Its data are
// three jamo combiners (leads, vowels, extended tails) and a TokenDictionaryMetaData message
// (category, language, input mode). Registered as the data model "KoreanSMTokenDictionary".
//
//   KoreanSMTokenDictionary dictionary;
//   if (!dictionary.LoadFromMemoryChunk(chunk, "").ok()) ...
//   std::unique_ptr<TokenDictionaryBFSIterator, TokenDictionaryIteratorDeleter> it(
//       dictionary.GetBFSIterator());
//   it->Add(jamo_edge);            // source inputs, one per vertex, in vertex order
//   it->PrepareEntries(vertex);    // raw target characters ending there, then the syllable
//
// Image (little-endian, every part a multiple of 8 bytes): the lead, vowel and extended-tail
// combiner blocks, then the serialized meta data with a uint32 length and zero padding.
//
// Errors: a load whose meta data is missing or does not parse fails with "[KoreanSMTokenDictionary]
// Failed to load the meta data." and leaves the dictionary as it was. A combiner block that does
// not load leaves that combiner empty and is skipped. Input types other than source (0) and target
// (2), and target texts of more than one character, are logged and skipped.
// Thread-safety: after loading every operation is const; each iterator belongs to one thread and
// must be released before the dictionary (it points at the dictionary's combiners).
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_SM_TOKEN_DICTIONARY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_SM_TOKEN_DICTIONARY_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/internal/storage/korean_jamo_combiner.h"
#include "i18n/input/engine/hmm/internal/storage/korean_token_data.h"
#include "i18n/input/engine/hmm/public/token_dictionary_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class KoreanSMTokenDictionary : public TokenDictionaryInterface {
 public:
  using InputMode = proto::KoreanSMTokenDictionaryMetaData_KoreanInputMode;

  class BFSIterator;

  // An empty dictionary of type KOREAN_SM_TOKEN_DICTIONARY, to be loaded.
  KoreanSMTokenDictionary();
  // A dictionary built from `rules`; each combiner keeps the rules of its own kind.
  KoreanSMTokenDictionary(int32_t category, int32_t language, InputMode input_mode,
                          const KoreanJamoCombiner::Rules& rules);
  KoreanSMTokenDictionary(const KoreanSMTokenDictionary&) = delete;
  KoreanSMTokenDictionary& operator=(const KoreanSMTokenDictionary&) = delete;

  // Reads the image at the start of `chunk` (`name` is not used); returns the bytes consumed.
  // Nothing of `chunk` is kept.
  absl::StatusOr<size_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                             const std::string& name) override;
  std::string GetClassName() const override { return "KoreanSMTokenDictionary"; }
  // False for a null persister or a failed write.
  bool Persist(StoragePersisterInterface* persister) const override;
  size_t GetSerializedSizeInBytes() const override;
  int32_t GetCategory() const override { return meta_data_.category(); }
  int32_t GetLanguage() const override { return meta_data_.language(); }
  // No depth-first search: null.
  TokenDictionaryIterator* GetIterator() const override { return nullptr; }
  using TokenDictionaryInterface::GetBFSIterator;
  // A new iterator in the meta data's input mode, owned by the caller.
  TokenDictionaryBFSIterator* GetBFSIterator() const override;
  // A raw character id (bit 24) encodes as its character, any other as its jamo; always true.
  bool UpdateEncodedString(TokenValue* value) const override;
  // The display text: the character of a raw or unknown id, else the syllable or letters.
  bool GetToken(const TokenValue& value, std::string* text) const override;
  // One text per UTF-8 character from byte `*position` on, advancing `*position` by each
  // character's bytes; true when it reaches the end. `category` is not used.
  bool GetTokenStringsFromEncodedString(int category, const std::string& encoded, int* position,
                                        std::vector<std::string>* texts,
                                        std::vector<int>* languages) const override;
  bool IsTokenStringReversed() const override { return false; }
  const proto::TokenDictionaryMetaData* GetTokenDictionaryMetaData() const override {
    return &meta_data_;
  }

  const KoreanJamoCombiner& lead_combiner() const { return combiners_[0]; }
  const KoreanJamoCombiner& vowel_combiner() const { return combiners_[1]; }
  const KoreanJamoCombiner& tail_combiner() const { return combiners_[2]; }

 private:
  static std::vector<KoreanJamoCombiner> EmptyCombiners();

  proto::TokenDictionaryMetaData meta_data_;
  std::vector<KoreanJamoCombiner> combiners_;
};

// Composes the source inputs into syllables, one composition state per vertex, and hands out the
// raw target characters offered at each vertex.
//
// Status ids: bits 0..15 the vertex, bits 16..31 the entry, bit 32 for a target character. A
// source id's entry is the token number of that vertex's state (0 the syllable, 1 a noted
// next-syllable lead).
class KoreanSMTokenDictionary::BFSIterator : public TokenDictionaryBFSIterator {
 public:
  BFSIterator(const KoreanSMTokenDictionary* dictionary, InputMode input_mode);

  // Source inputs extend the last composition state whatever their vertices: they must come one
  // per vertex, in vertex order. Target inputs ending at a negative vertex or beyond what a
  // status id holds are skipped.
  void Add(const TokenDictBFSIteratorInput& input) override;
  void PrepareEntries(int vertex) override;
  // Keeps the first max(vertex, 1) composition states and the targets ending before `vertex`.
  void ResetFrom(int vertex) override;
  bool GetStatusId(uint64_t* id) const override;
  bool GetReversedLatticeEdgePath(uint64_t id,
                                  std::vector<lib::lattice::EdgeStub>* path) const override;
  bool GetPathRange(uint64_t id, lib::lattice::Range* range) const override;
  // A target's weight replaces `*weight`; a source's covered edges are added to it.
  bool GetPathWeight(uint64_t id, float* weight) const override;
  bool GetTokenValue(TokenValue* value) const override;
  float GetScore() const override { return 0.0f; }
  void Next() override;
  bool Done() const override { return TargetDone() && SourceDone(); }
  void SetPruner(BFSPrunerInterface* /*pruner*/) override {}
  void Destroy() override { delete this; }

 private:
  struct Cursor {
    static constexpr int32_t kNoEntry = 0x7FFFFFFF;
    void Clear() {
      vertex = -1;
      entry = kNoEntry;
    }
    int32_t vertex = -1;
    int32_t entry = kNoEntry;
  };

  bool TargetDone() const;
  bool SourceDone() const;
  // The state or target input that status id `id` names; null when it names none.
  const KoreanTokenData* FindSource(uint64_t id, int* token) const;
  const TokenDictBFSIteratorInput* FindTarget(uint64_t id) const;

  const KoreanSMTokenDictionary* dictionary_;
  Cursor source_cursor_;
  InputMode input_mode_;
  std::vector<KoreanTokenData> token_data_;
  Cursor target_cursor_;
  std::vector<std::vector<TokenDictBFSIteratorInput>> target_inputs_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_SM_TOKEN_DICTIONARY_H_
