// Darts::DoubleArrayImpl: a read-only view of a stored double array in the darts-clone unit layout,
// with a resumable walk that enumerates the children a trailing wildcard byte stands for.
//
// A unit is a 32-bit little-endian word; unit 0 is the root. A non-leaf unit holds its label
// (bits 0-7), a has-leaf flag (bit 8), an offset scale (bit 9) and the offset (bits 10-31, times
// 256 when scaled). From unit p, byte c leads to q = p ^ offset(unit[p]) ^ c, which exists when
// label(unit[q]) == c. A key ends at p when p has the has-leaf flag; its value is the 31 low bits
// of the leaf unit p ^ offset(unit[p]), whose bit 31 is set.
//
//   Darts::DoubleArrayImpl array;
//   array.set_array(units, unit_count);     // not copied: `units` must outlive the view
//   size_t node = 0;
//   if (array.Walk(node, "ab", &node)) value = array.EndStatus(node);
//
// Stored arrays are outside data: every step checks the child index against the unit count and
// treats a step outside the array as a mismatch, so a malformed array is never read out of
// bounds. traverseWithWildcard and traverseNextKey stop the process when called against their
// preconditions (only internal callers reach them). Thread-safety: const operations only read.
#ifndef I18N_INPUT_ENGINE_DARTS_DARTS_H_
#define I18N_INPUT_ENGINE_DARTS_DARTS_H_

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "absl/log/log.h"
#include "absl/strings/string_view.h"

namespace Darts {

class DoubleArrayImpl {
 public:
  // The resumable state of a wildcard traversal.
  struct StateData {
    enum TraverseStatus : int32_t { kNotStarted = 0, kMatchedWildcard = 1 };

    int32_t traverse_status = kNotStarted;
    int32_t wildcard_byte = 0;
    int32_t next_label = 0;
    size_t key_pos = 0;
    size_t node_pos = 0;
    int32_t min_label = 0;
    int32_t max_label = 255;
  };

  // What a walk answers when no key ends at the reached unit.
  static constexpr int kNoValue = -1;
  // What the traversals answer when nothing (more) matches.
  static constexpr int kNoMatch = -2;

  DoubleArrayImpl() = default;
  DoubleArrayImpl(const DoubleArrayImpl&) = delete;
  DoubleArrayImpl& operator=(const DoubleArrayImpl&) = delete;
  virtual ~DoubleArrayImpl() = default;

  // Views `size` units at `ptr` (not copied, not owned; any alignment).
  void set_array(const void* ptr, size_t size) {
    buf_.reset();
    array_ = static_cast<const char*>(ptr);
    size_ = ptr == nullptr ? 0 : size;
  }
  size_t size() const { return size_; }

  // The unit at `index`, 0 outside the array.
  uint32_t unit(size_t index) const {
    if (index >= size_) return 0;
    uint32_t u;
    std::memcpy(&u, array_ + index * 4, 4);
    return u;
  }

  static uint32_t offset(uint32_t u) { return (u >> 10) << ((u & 0x200) >> 6); }
  static uint32_t label(uint32_t u) { return u & 0x800000FFu; }
  static bool has_leaf(uint32_t u) { return ((u >> 8) & 1) == 1; }
  static int value(uint32_t u) { return static_cast<int>(u & 0x7FFFFFFFu); }

  // The child of unit `node` by byte `c`; false when there is none or it lies outside the array.
  bool Child(size_t node, uint8_t c, size_t* child) const {
    if (node >= size_) return false;
    const size_t q = static_cast<uint32_t>(node) ^ offset(unit(node)) ^ c;
    if (q >= size_ || label(unit(q)) != c) return false;
    *child = q;
    return true;
  }

  // Walks `key` from unit `node`; the reached unit in `*end`. False on a mismatch (`*end`
  // unchanged).
  bool Walk(size_t node, absl::string_view key, size_t* end) const {
    if (node >= size_) return false;
    for (const char c : key) {
      if (!Child(node, static_cast<uint8_t>(c), &node)) return false;
    }
    *end = node;
    return true;
  }

  // The value of the key ending at unit `node`, or kNoValue when none does.
  int EndStatus(size_t node) const {
    const uint32_t u = unit(node);
    if (node >= size_ || !has_leaf(u)) return kNoValue;
    const size_t leaf = static_cast<uint32_t>(node) ^ offset(u);
    if (leaf >= size_) return kNoValue;
    return value(unit(leaf));
  }

  // Walks the first `length` - 1 bytes of `key` (once, while the state is kNotStarted), then
  // yields the next child of the reached unit whose label lies in the state's label range: its
  // unit in `node_pos`, its label in `label`, `key_pos` one past the wildcard, and its value or
  // kNoValue. kNoMatch when the prefix does not match (positions at the last matched place, state
  // unchanged) or no child is left (positions back at the wildcard).
  int traverseWithWildcard(StateData& state, const char* key, size_t& node_pos, char& label_out,
                           size_t& key_pos, size_t length) const {
    label_out = static_cast<char>(state.wildcard_byte);
    if (state.traverse_status == StateData::kNotStarted) {
      if (length == 0) LOG(FATAL) << "Must specify length for traverseWithWildcard.";
      if (static_cast<uint8_t>(key[length - 1]) != state.wildcard_byte) {
        LOG(FATAL) << "The last character should be wildcard";
      }
      while (key_pos < length - 1) {
        size_t child;
        if (!Child(node_pos, static_cast<uint8_t>(key[key_pos]), &child)) return kNoMatch;
        node_pos = child;
        ++key_pos;
      }
      state.traverse_status = StateData::kMatchedWildcard;
      state.key_pos = key_pos;
      state.node_pos = node_pos;
      state.next_label = state.min_label;
    } else if (state.traverse_status != StateData::kMatchedWildcard) {
      LOG(FATAL) << "The traverse status is not supported:" << state.traverse_status;
    }
    return traverseNextKey(state, node_pos, key_pos, label_out);
  }

  // Yields the next child of a state that traverseWithWildcard has started, as that does.
  int traverseNextKey(StateData& state, size_t& node_pos, size_t& key_pos,
                      char& label_out) const {
    if (state.traverse_status != StateData::kMatchedWildcard) {
      LOG(FATAL) << "The value of state_data.traverse_status should be kMatchedWildcard.";
    }
    const size_t p = state.node_pos;
    node_pos = p;
    // Counted in 64 bits so that a range ending at the largest int32 cannot wrap.
    for (int64_t l = state.next_label; l <= state.max_label; ++l) {
      const int32_t next = static_cast<int32_t>(std::min<int64_t>(l + 1, INT32_MAX));
      size_t q;
      if (!Child(p, static_cast<uint8_t>(l & 0xFF), &q)) {
        state.next_label = next;
        continue;
      }
      node_pos = q;
      label_out = static_cast<char>(l & 0xFF);
      key_pos = state.key_pos + 1;
      state.next_label = next;
      return EndStatus(q);
    }
    key_pos = state.key_pos;
    node_pos = state.node_pos;
    return kNoMatch;
  }

 private:
  const char* array_ = nullptr;
  size_t size_ = 0;
  // A buffer of units this view owns; never set by the readers of stored arrays.
  std::unique_ptr<uint32_t[]> buf_;
};

}  // namespace Darts

#endif  // I18N_INPUT_ENGINE_DARTS_DARTS_H_
