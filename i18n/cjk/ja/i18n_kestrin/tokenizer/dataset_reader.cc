/*
 * Decodes a tokenizer data set from an image of big-endian integers and NUL-terminated strings.
 * The chunks come in a fixed order: dictionary bytes (aligned to 4, then padded), connection bytes
 * (aligned to 4), POS strings, rule ids, range lists, the counter-suffix map and six kanji-number
 * tables. No byte may be left over. Byte arrays and strings point into the image, while tables go
 * into AllocatedDataSet vectors, and EmbeddedDataSet points into those vectors. The image and the
 * vectors must therefore both outlive the data set, and the vectors must not change afterwards.
 * Each Read helper consumes its bytes from the front of the view; on failure it logs ERROR and may
 * leave a vector partly filled.
 */
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/dataset_reader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "absl/log/check.h"
#include "absl/log/log.h"

namespace i18n_kestrin {
namespace tokenizer {
namespace {

// Reserves room for `count` entries, but never for more than the `bytes_left` could hold at
// `min_entry_bytes` each: the count comes from the file.
template <typename T>
void ReserveAtMost(uint32_t count, size_t bytes_left, size_t min_entry_bytes,
                   std::vector<T>* entries) {
  // For example, a count of 0xFFFFFFFF with 10 bytes left and 3 bytes per entry reserves 3
  // entries; the read loop then fails when the bytes run out.
  entries->reserve(std::min<size_t>(count, bytes_left / min_entry_bytes));
}

// Reads a count, then `count` pairs by `read_key` and `read_value`. `what` ("an array", "a map")
// names the table in the failure texts.
template <typename K, typename V, typename ReadKey, typename ReadValue>
bool ReadPairs(absl::string_view* view, const char* what, size_t min_entry_bytes, ReadKey read_key,
               ReadValue read_value, std::vector<KeyAndValue<K, V>>* pairs) {
  pairs->clear();
  uint32_t count = 0;
  if (!ReadUint32(view, &count)) {
    LOG(ERROR) << "Failed to read the size of " << what;
    return false;
  }
  ReserveAtMost(count, view->size(), min_entry_bytes, pairs);
  // Each pair is read key first, then value; the first short read ends the whole table.
  for (uint32_t i = 0; i < count; ++i) {
    KeyAndValue<K, V> pair;
    if (!read_key(view, &pair.key)) {
      LOG(ERROR) << "Failed to read the " << i << "-th key";
      return false;
    }
    if (!read_value(view, &pair.value)) {
      LOG(ERROR) << "Failed to read the " << i << "-th value";
      return false;
    }
    pairs->push_back(pair);
  }
  return true;
}

// The pointers of `table`, or a null pointer when it is empty.
template <typename T>
ArraySlice<T> SliceOf(const std::vector<T>& table) {
  if (table.empty()) return ArraySlice<T>();
  return ArraySlice<T>(table.data(), table.size());
}

template <typename K, typename V>
EmbeddedMap<K, V> MapOf(const std::vector<KeyAndValue<K, V>>& table) {
  if (table.empty()) return EmbeddedMap<K, V>();
  return EmbeddedMap<K, V>(table.data(), table.data() + table.size());
}

// Chunk 4: a count, then that many part-of-speech ids; the end mark follows them in memory.
bool ReadRuleIdTable(absl::string_view* view, std::vector<uint16_t>* rule_ids) {
  rule_ids->clear();
  uint32_t count = 0;
  if (!ReadUint32(view, &count)) {
    LOG(ERROR) << "Failed to read rule ID table size";
    return false;
  }
  ReserveAtMost(count, view->size(), sizeof(uint16_t), rule_ids);
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t id = 0;
    if (!ReadUint16(view, &id)) {
      LOG(ERROR) << "Failed to read rule ID (" << i << "/" << count << ")";
      return false;
    }
    rule_ids->push_back(id);
  }
  // The end mark lets readers walk the ids without a count, but a stored id equal to the mark ends
  // the walk early.
  rule_ids->push_back(POSMatcher::kEndMark);
  return true;
}

// Chunk 5: a count of lists; each list a count of ranges, then the ranges. In memory every list is
// followed by an end range, and the list pointers are followed by a null pointer.
bool ReadRangeTable(absl::string_view* view, std::vector<POSMatcher::Range>* ranges,
                    std::vector<const POSMatcher::Range*>* range_lists) {
  ranges->clear();
  range_lists->clear();
  uint32_t list_count = 0;
  if (!ReadUint32(view, &list_count)) {
    LOG(ERROR) << "Failed to read POSMatcher::Range table size";
    return false;
  }
  std::vector<size_t> list_starts;
  // Each list needs at least its 4-byte range count, which bounds the reservation.
  ReserveAtMost(list_count, view->size(), sizeof(uint32_t), &list_starts);
  for (uint32_t j = 0; j < list_count; ++j) {
    uint32_t range_count = 0;
    if (!ReadUint32(view, &range_count)) {
      LOG(ERROR) << "Failed to read POSMatcher::Range table (" << j << "/" << list_count << ")";
      return false;
    }
    // Starts are kept as indexes, not pointers, because ranges may reallocate while later lists
    // are read; the pointers are made only once all pushes are done.
    list_starts.push_back(ranges->size());
    for (uint32_t k = 0; k < range_count; ++k) {
      POSMatcher::Range range;
      if (!ReadUint16(view, &range.lower)) {
        LOG(ERROR) << "Failed to read lower bound (" << k << "/" << range_count << ")";
        return false;
      }
      if (!ReadUint16(view, &range.upper)) {
        LOG(ERROR) << "Failed to read upper bound (" << k << "/" << range_count << ")";
        return false;
      }
      ranges->push_back(range);
    }
    // Every list, even an empty one, ends with an end range, so each list pointer has at least one
    // entry to read.
    ranges->push_back({POSMatcher::kEndMark, POSMatcher::kEndMark});
  }
  // Each list starts where it was read, so that a stray 0xFFFF bound in a list only cuts that list
  // short instead of shifting the lists behind it.
  range_lists->reserve(list_starts.size() + 1);
  for (size_t start : list_starts) range_lists->push_back(ranges->data() + start);
  // A null pointer ends the list of lists.
  range_lists->push_back(nullptr);
  return true;
}

// Chunk 7: the six kanji-number tables.
bool ReadKanjiNumberTables(absl::string_view* view, AllocatedDataSet* allocated) {
  // The six tables are read in this order, and && stops at the first failure.
  return ReadArrayOfCStrings(view, &allocated->kanji_number_pronunciations) &&
         ReadArrayOfStringPieceAndUint16(view, &allocated->kanji_number_large_units) &&
         ReadArrayOfStringPieceAndUint16(view, &allocated->kanji_number_small_units) &&
         ReadMapFromUint32ToUint32(view, &allocated->kanji_number_euphonic_rules) &&
         ReadArrayOfStringPieceAndUint16(view, &allocated->kanji_number_digits) &&
         ReadArrayOfStringPieceAndUint16(view, &allocated->kanji_number_suffixes);
}

}  // namespace

uint16_t DeserializeUint16(absl::string_view view) {
  DCHECK_GE(view.size(), 2u);
  const auto* p = reinterpret_cast<const uint8_t*>(view.data());
  // Reads big-endian: the bytes 0x01 0x02 give 0x0102, or 258. The DCHECK only runs in debug
  // builds, so ReadUint16 checks the size first.
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t DeserializeUint32(absl::string_view view) {
  DCHECK_GE(view.size(), 4u);
  const auto* p = reinterpret_cast<const uint8_t*>(view.data());
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

bool ReadUint16(absl::string_view* view, uint16_t* value) {
  if (view->size() < 2) {
    LOG(ERROR) << "2 bytes are expected for uint16. Actual = " << view->size() << " bytes";
    return false;
  }
  *value = DeserializeUint16(*view);
  view->remove_prefix(2);
  return true;
}

bool ReadUint32(absl::string_view* view, uint32_t* value) {
  if (view->size() < 4) {
    LOG(ERROR) << "4 bytes are expected for uint32. Actual = " << view->size() << " bytes";
    return false;
  }
  *value = DeserializeUint32(*view);
  view->remove_prefix(4);
  return true;
}

bool ReadStringPiece(absl::string_view* view, absl::string_view* value) {
  if (view->empty()) {
    LOG(ERROR) << "At least 1 byte is expected for absl::string_view. Actual = empty";
    return false;
  }
  // The result excludes the NUL, but one more byte is consumed: "ab\0c" gives "ab" and leaves "c".
  // Because the NUL stays in the image, the string's data can also serve as a C string.
  const void* nul = std::memchr(view->data(), '\0', view->size());
  if (nul == nullptr) {
    LOG(ERROR) << "No NUL terminator in the " << view->size()
               << " bytes left for absl::string_view";
    return false;
  }
  const size_t length = static_cast<const char*>(nul) - view->data();
  *value = view->substr(0, length);
  view->remove_prefix(length + 1);
  return true;
}

bool ReadBytes(absl::string_view* view, size_t n, const char** bytes) {
  if (view->size() < n) {
    LOG(ERROR) << "Cannot read " << n << " bytes from source of length " << view->size();
    return false;
  }
  *bytes = view->data();
  view->remove_prefix(n);
  return true;
}

bool ReadCharArray(absl::string_view* view, ArraySlice<char>* array) {
  uint32_t size = 0;
  if (!ReadUint32(view, &size)) {
    LOG(ERROR) << "Failed to read the size of an array";
    return false;
  }
  const char* bytes = nullptr;
  // The size comes from the file; ReadBytes fails if the view holds fewer bytes.
  if (!ReadBytes(view, size, &bytes)) {
    LOG(ERROR) << "Failed to read an array of char of size " << size;
    return false;
  }
  *array = ArraySlice<char>(bytes, size);
  return true;
}

bool Read4ByteAlignedArray(absl::string_view* view, ArraySlice<char>* array) {
  if (!ReadCharArray(view, array)) {
    LOG(ERROR) << "Failed to read array of char";
    return false;
  }
  // The check uses the absolute address, so it passes only if the image itself sits where its
  // offsets add up to a multiple of 4.
  if (reinterpret_cast<uintptr_t>(array->data()) % 4 != 0) {
    LOG(ERROR) << "Array is not aligned at 4 byte boundary";
    return false;
  }
  return true;
}

bool ReadArrayOfCStrings(absl::string_view* view, std::vector<const char*>* strings) {
  strings->clear();
  uint32_t count = 0;
  if (!ReadUint32(view, &count)) {
    LOG(ERROR) << "Failed to read the size of an array";
    return false;
  }
  ReserveAtMost(count, view->size(), 1, strings);
  for (uint32_t i = 0; i < count; ++i) {
    absl::string_view string;
    if (!ReadStringPiece(view, &string)) {
      LOG(ERROR) << "Failed to read " << i << "-th C-string of an array of C-strings";
      return false;
    }
    strings->push_back(string.data());
  }
  return true;
}

bool ReadArrayOfStringPieceAndUint16(absl::string_view* view,
                                     std::vector<KeyAndValue<absl::string_view, uint16_t>>* pairs) {
  // The minimum entry is 3 bytes: an empty string's NUL plus a 16-bit value.
  return ReadPairs(view, "an array", 3, ReadStringPiece, ReadUint16, pairs);
}

bool ReadMapFromStringPieceToUint16(absl::string_view* view,
                                    std::vector<KeyAndValue<absl::string_view, uint16_t>>* pairs) {
  // It uses the same format as the array of pairs.
  return ReadArrayOfStringPieceAndUint16(view, pairs);
}

bool ReadMapFromUint32ToUint32(absl::string_view* view,
                               std::vector<KeyAndValue<uint32_t, uint32_t>>* pairs) {
  // Each entry takes exactly two 32-bit values, or 8 bytes.
  return ReadPairs(view, "a map", 8, ReadUint32, ReadUint32, pairs);
}

bool ReadMapFromStringPieceToStringPiece(
    absl::string_view* view,
    std::vector<KeyAndValue<absl::string_view, absl::string_view>>* pairs) {
  // The minimum entry is two empty strings, or 2 bytes of NULs.
  return ReadPairs(view, "a map", 2, ReadStringPiece, ReadStringPiece, pairs);
}

bool DeserializeEmbeddedDataSet(absl::string_view image, AllocatedDataSet* allocated,
                                EmbeddedDataSet* data_set) {
  absl::string_view view = image;
  if (!Read4ByteAlignedArray(&view, &data_set->dictionary_data)) {
    LOG(ERROR) << "Failed to read the dictionary chunk";
    return false;
  }
  if (data_set->dictionary_data.size() % 4 != 0) {
    // The padding realigns what follows: a 10-byte dictionary after its 4-byte count needs 2
    // bytes, so the connection count starts at offset 16 and its data at 20.
    const size_t padding = 4 - data_set->dictionary_data.size() % 4;
    const char* skipped = nullptr;
    if (!ReadBytes(&view, padding, &skipped)) {
      LOG(ERROR) << "Failed to skip padding: padding size = " << padding;
      return false;
    }
  }
  if (!Read4ByteAlignedArray(&view, &data_set->connection_data)) {
    LOG(ERROR) << "Failed to read the connection data chunk";
    return false;
  }
  if (!ReadArrayOfCStrings(&view, &allocated->pos_strings)) {
    LOG(ERROR) << "Failed to read the POS string array chunk";
    return false;
  }
  // Slices are taken only once a vector is complete, so their pointers are not invalidated by
  // later pushes to that vector.
  data_set->pos_strings = SliceOf(allocated->pos_strings);
  if (!ReadRuleIdTable(&view, &allocated->rule_ids)) return false;
  // data() is never null here, because the vector holds at least its end mark.
  data_set->rule_id_table = allocated->rule_ids.data();
  if (!ReadRangeTable(&view, &allocated->ranges, &allocated->range_lists)) return false;
  data_set->range_table = allocated->range_lists.data();
  if (!ReadMapFromStringPieceToStringPiece(&view, &allocated->counter_suffixes)) {
    LOG(ERROR) << "Failed to read counter suffix pronunciation type chunk";
    return false;
  }
  data_set->counter_suffix_map = MapOf(allocated->counter_suffixes);
  if (!ReadKanjiNumberTables(&view, allocated)) {
    LOG(ERROR) << "Failed to read Kanji number model chunk";
    return false;
  }
  data_set->kanji_number_pronunciations = SliceOf(allocated->kanji_number_pronunciations);
  data_set->kanji_number_large_units = SliceOf(allocated->kanji_number_large_units);
  data_set->kanji_number_small_units = SliceOf(allocated->kanji_number_small_units);
  data_set->kanji_number_euphonic_rules = MapOf(allocated->kanji_number_euphonic_rules);
  data_set->kanji_number_digits = MapOf(allocated->kanji_number_digits);
  data_set->kanji_number_suffixes = MapOf(allocated->kanji_number_suffixes);
  // Trailing bytes make the whole image fail, even though data_set is already filled in.
  if (!view.empty()) {
    LOG(ERROR) << "Unknown data chunk is present";
    return false;
  }
  return true;
}

}  // namespace tokenizer
}  // namespace i18n_kestrin
