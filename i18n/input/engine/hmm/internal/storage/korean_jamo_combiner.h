// KoreanJamoCombiner: combines two jamo of one kind into one (two leads into a double consonant,
// two vowels into a compound vowel, two tails into a cluster), by their 1-based indices.
//
//   KoreanJamoCombiner vowels(KoreanDataUtils::kVowel);
//   vowels.Init({{{"\u1169", "\u1161"}, "\u116A"}});
//   uint16_t result;
//   vowels.CombineTwoJamos(9, 1, &result);   // true, result 10
//
// Block (little-endian): uint16 count n; n entries of three uint16 (first, second, result) in
// ascending (first, second) order; zero bytes up to a multiple of 8 from the block start.
//
// Errors: a block shorter than its count requires loads nothing (0 bytes consumed). Built once
// (Init or Load) and read-only afterwards; a built combiner may be shared between threads.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_JAMO_COMBINER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_JAMO_COMBINER_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "i18n/input/engine/hmm/internal/storage/korean_data_utils.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class KoreanJamoCombiner {
 public:
  // (first jamo, second jamo) -> result jamo, as texts.
  using Rules = std::map<std::pair<std::string, std::string>, std::string>;

  explicit KoreanJamoCombiner(KoreanDataUtils::JamoType jamo_type) : jamo_type_(jamo_type) {}

  // Adds every rule whose first jamo is of this combiner's kind (extended classification); a
  // part without an index of that kind is stored as 0.
  void Init(const Rules& rules);
  bool CombineTwoJamos(uint16_t first, uint16_t second, uint16_t* result) const;

  // Reads a block from the start of `chunk`; the bytes consumed, or 0 on failure (then the
  // combiner is unchanged).
  size_t Load(const MemoryChunk& chunk);
  // Writes the block; false when a write fails.
  bool Persist(StoragePersisterInterface* persister) const;
  size_t GetSerializedSizeInBytes() const { return BlockSize(size_); }

  KoreanDataUtils::JamoType jamo_type() const { return jamo_type_; }
  uint16_t size() const { return size_; }

 private:
  static size_t BlockSize(size_t count) { return (2 + 6 * count + 7) / 8 * 8; }

  std::map<std::pair<uint16_t, uint16_t>, uint16_t> combinations_;
  KoreanDataUtils::JamoType jamo_type_;
  uint16_t size_ = 0;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_JAMO_COMBINER_H_
