// Sorted tables read in place from a tokenizer data set, and their lookups.
//
//   EmbeddedMap<absl::string_view, uint16_t> digits(table.data(), table.data() + table.size());
//   auto it = digits.find("三");                    // exact key, or digits.end()
//   auto longest = digits.LongestPrefixMatch(text);  // see below
//
// An `EmbeddedMap` is a pair of pointers over an array of `KeyAndValue` entries sorted by key; it
// owns nothing. String keys order byte by byte as unsigned bytes, a shorter key first on a common
// prefix; numeric keys order as numbers. The entries come from a file: an unsorted table gives
// wrong answers but every lookup stays inside it.
//
// Thread-safety: read-only; any number of threads may look up at once.
#ifndef I18N_CJK_JA_I18N_KESTRIN_TOKENIZER_EMBEDDED_MAP_H_
#define I18N_CJK_JA_I18N_KESTRIN_TOKENIZER_EMBEDDED_MAP_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "absl/strings/string_view.h"
#include "absl/types/span.h"

namespace i18n_kestrin {
namespace tokenizer {

// A key of type K followed by a value of type V.
template <typename K, typename V>
struct KeyAndValue {
  K key;
  V value;
};

// A pointer and a count over entries owned elsewhere; an empty slice may hold a null pointer.
template <typename T>
using ArraySlice = absl::Span<const T>;

namespace embedded_map_internal {

// Byte-wise unsigned order, a shorter string first on a common prefix.
inline int CompareKeys(absl::string_view a, absl::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  const int result = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  if (result != 0) return result;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

template <typename K>
int CompareKeys(const K& a, const K& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Byte `i` of `key` as an unsigned number, 0 beyond its end.
inline int ByteAt(absl::string_view key, size_t i) {
  return i < key.size() ? static_cast<uint8_t>(key[i]) : 0;
}

}  // namespace embedded_map_internal

template <typename K, typename V>
class EmbeddedMap {
 public:
  using value_type = KeyAndValue<K, V>;
  using const_iterator = const value_type*;

  EmbeddedMap() = default;
  EmbeddedMap(const value_type* begin, const value_type* end) : begin_(begin), end_(end) {}

  const_iterator begin() const { return begin_; }
  const_iterator end() const { return end_; }
  size_t size() const { return static_cast<size_t>(end_ - begin_); }
  bool empty() const { return begin_ == end_; }

  // The entry whose key equals `key`, or `end()`.
  const_iterator find(const K& key) const {
    const_iterator it =
        std::lower_bound(begin_, end_, key, [](const value_type& entry, const K& wanted) {
          return embedded_map_internal::CompareKeys(entry.key, wanted) < 0;
        });
    if (it != end_ && embedded_map_internal::CompareKeys(it->key, key) == 0) return it;
    return end_;
  }

  // String keys only. Finds the longest prefix of `text` that begins some key, and returns the
  // entry whose key is exactly that prefix, or `end()` when the prefix is no key itself (a shorter
  // key that is a prefix of `text` is not returned then). Over the keys a and abc: abcd gives abc,
  // abd gives `end()` (ab begins abc but is no key) and ax gives a.
  const_iterator LongestPrefixMatch(absl::string_view text) const {
    if (empty()) return end_;
    const_iterator first = begin_;
    const_iterator last = end_;
    size_t matched = 0;
    // Every entry in [first, last) shares the first `matched` bytes with `text`, so the range is
    // also sorted by byte `matched` (0 standing for a key that ends there).
    for (; matched < text.size(); ++matched) {
      const int byte = static_cast<uint8_t>(text[matched]);
      const auto narrowed = std::equal_range(first, last, byte, ByteOrder{matched});
      if (narrowed.first == narrowed.second) break;
      first = narrowed.first;
      last = narrowed.second;
    }
    const absl::string_view key = first->key;
    if (key.size() == matched && key == text.substr(0, matched)) return first;
    return end_;
  }

 private:
  // Orders entries and a byte by the entries' byte at `position`.
  struct ByteOrder {
    size_t position;
    bool operator()(const value_type& entry, int byte) const {
      return embedded_map_internal::ByteAt(entry.key, position) < byte;
    }
    bool operator()(int byte, const value_type& entry) const {
      return byte < embedded_map_internal::ByteAt(entry.key, position);
    }
  };

  const value_type* begin_ = nullptr;
  const value_type* end_ = nullptr;
};

}  // namespace tokenizer
}  // namespace i18n_kestrin

#endif  // I18N_CJK_JA_I18N_KESTRIN_TOKENIZER_EMBEDDED_MAP_H_
