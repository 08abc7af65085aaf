// The tokenizer data set: one big-endian image ("model.data") that holds every table of the
// Japanese tokenizer, and the functions that decode it.
//
//   AllocatedDataSet allocated;
//   EmbeddedDataSet data_set;
//   if (!DeserializeEmbeddedDataSet(image, &allocated, &data_set)) return false;
//   // data_set.dictionary_data, data_set.kanji_number_digits, ... point into `image` and
//   // into `allocated`; both must outlive every use of `data_set`.
//
// The image is seven chunks with no header: the dictionary image (a 32-bit size, its bytes on a
// 4-byte boundary, then padding to the next multiple of 4), the connection matrix (the same form,
// no padding), the part-of-speech strings, the rule-id table, the part-of-speech range lists, the
// counter-suffix pronunciation types and the six kanji-number tables. Strings end with a NUL that
// is not part of them. The image must start on a 4-byte boundary and end right after the last
// chunk.
//
// Errors: every reader returns false and logs one ERROR line when its bytes are missing or
// malformed; `DeserializeEmbeddedDataSet` then adds a line naming the chunk. The image comes from
// a file: no reader looks past its end (a string needs its NUL inside the image), and an announced
// count is never trusted beyond the bytes that are left.
//
// Thread-safety: the readers are pure; a decoded data set is read-only.
#ifndef I18N_CJK_JA_I18N_KESTRIN_TOKENIZER_DATASET_READER_H_
#define I18N_CJK_JA_I18N_KESTRIN_TOKENIZER_DATASET_READER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/embedded_map.h"
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/pos_matcher.h"

namespace i18n_kestrin {
namespace tokenizer {

// The decoded view of a data set. Slices over empty tables hold a null pointer.
struct EmbeddedDataSet {
  ArraySlice<char> dictionary_data;
  ArraySlice<char> connection_data;
  // Part-of-speech string i names part-of-speech id i.
  ArraySlice<const char*> pos_strings;
  // One part-of-speech id per rule, ended by `POSMatcher::kEndMark`.
  const uint16_t* rule_id_table = nullptr;
  // One range list per rule, each ended by a range of bounds `POSMatcher::kEndMark`; a null
  // pointer ends the table.
  const POSMatcher::Range* const* range_table = nullptr;
  EmbeddedMap<absl::string_view, absl::string_view> counter_suffix_map;
  // Strings indexed by pronunciation id.
  ArraySlice<const char*> kanji_number_pronunciations;
  // Ordered lists of (unit, pronunciation id).
  ArraySlice<KeyAndValue<absl::string_view, uint16_t>> kanji_number_large_units;
  ArraySlice<KeyAndValue<absl::string_view, uint16_t>> kanji_number_small_units;
  // (first id << 16 | second id) -> (new first id << 16 | new second id).
  EmbeddedMap<uint32_t, uint32_t> kanji_number_euphonic_rules;
  EmbeddedMap<absl::string_view, uint16_t> kanji_number_digits;
  EmbeddedMap<absl::string_view, uint16_t> kanji_number_suffixes;
};

// The tables an `EmbeddedDataSet` points to. Strings stay in the image.
struct AllocatedDataSet {
  std::vector<const char*> pos_strings;
  std::vector<uint16_t> rule_ids;
  std::vector<POSMatcher::Range> ranges;
  std::vector<const POSMatcher::Range*> range_lists;
  std::vector<KeyAndValue<absl::string_view, absl::string_view>> counter_suffixes;
  std::vector<const char*> kanji_number_pronunciations;
  std::vector<KeyAndValue<absl::string_view, uint16_t>> kanji_number_large_units;
  std::vector<KeyAndValue<absl::string_view, uint16_t>> kanji_number_small_units;
  std::vector<KeyAndValue<uint32_t, uint32_t>> kanji_number_euphonic_rules;
  std::vector<KeyAndValue<absl::string_view, uint16_t>> kanji_number_digits;
  std::vector<KeyAndValue<absl::string_view, uint16_t>> kanji_number_suffixes;
};

// Decodes the whole `image` into `allocated` (which should be empty) and `data_set`. On failure
// `data_set` is partly written and must not be used.
bool DeserializeEmbeddedDataSet(absl::string_view image, AllocatedDataSet* allocated,
                                EmbeddedDataSet* data_set);

// Readers of the image's parts. Each reads from the start of `*view`, the unread rest of the
// image, and on success moves `*view` past what it read; on failure it logs one ERROR line and
// leaves `*view` where the failure happened. Vector readers clear their vector first.

bool ReadUint16(absl::string_view* view, uint16_t* value);
bool ReadUint32(absl::string_view* view, uint32_t* value);
// A NUL-terminated string, without its NUL.
bool ReadStringPiece(absl::string_view* view, absl::string_view* value);
// `n` bytes, as a pointer into the image.
bool ReadBytes(absl::string_view* view, size_t n, const char** bytes);
// A 32-bit byte count, then that many bytes.
bool ReadCharArray(absl::string_view* view, ArraySlice<char>* array);
// As `ReadCharArray`; the bytes must start at an address that is a multiple of 4.
bool Read4ByteAlignedArray(absl::string_view* view, ArraySlice<char>* array);
// A 32-bit count, then that many strings; keeps the start of each.
bool ReadArrayOfCStrings(absl::string_view* view, std::vector<const char*>* strings);
// A 32-bit count, then that many pairs (string, 16-bit number).
bool ReadArrayOfStringPieceAndUint16(absl::string_view* view,
                                     std::vector<KeyAndValue<absl::string_view, uint16_t>>* pairs);
bool ReadMapFromStringPieceToUint16(absl::string_view* view,
                                    std::vector<KeyAndValue<absl::string_view, uint16_t>>* pairs);
// A 32-bit count, then that many pairs of 32-bit numbers.
bool ReadMapFromUint32ToUint32(absl::string_view* view,
                               std::vector<KeyAndValue<uint32_t, uint32_t>>* pairs);
// A 32-bit count, then that many pairs of strings.
bool ReadMapFromStringPieceToStringPiece(
    absl::string_view* view, std::vector<KeyAndValue<absl::string_view, absl::string_view>>* pairs);

// The big-endian number at the start of `view`, which must hold at least 2 (4) bytes; the view is
// neither checked nor advanced.
uint16_t DeserializeUint16(absl::string_view view);
uint32_t DeserializeUint32(absl::string_view view);

}  // namespace tokenizer
}  // namespace i18n_kestrin

#endif  // I18N_CJK_JA_I18N_KESTRIN_TOKENIZER_DATASET_READER_H_
