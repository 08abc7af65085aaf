// A key of the succinct trie store: a byte string with its key id, or with its weight while a key
// set is being built.
//
// A `Key` does not own its bytes. A key found by a search points into the agent's query or into the
// agent's own key buffer, and stays valid until the next call on that agent; a key of a `Keyset`
// points into the key set's blocks.
#ifndef I18N_INPUT_ENGINE_MARISA_KEY_H_
#define I18N_INPUT_ENGINE_MARISA_KEY_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "i18n/input/engine/marisa/base.h"
#include "i18n/input/engine/marisa/exception.h"

namespace marisa {

class Key {
 public:
  char operator[](std::size_t i) const { return ptr_[i]; }

  // Points at the zero-terminated string `str`. Throws MARISA_NULL_ERROR for a null string and
  // MARISA_SIZE_ERROR for a string longer than 0xFFFFFFFF bytes.
  void set_str(const char* str) {
    MARISA_THROW_IF(str == NULL, MARISA_NULL_ERROR);
    set_str(str, std::strlen(str));
  }
  // Points at `length` bytes at `ptr`. Throws MARISA_NULL_ERROR for a null pointer with a
  // non-zero length and MARISA_SIZE_ERROR for a length above 0xFFFFFFFF.
  void set_str(const char* ptr, std::size_t length) {
    MARISA_THROW_IF((ptr == NULL) && (length != 0), MARISA_NULL_ERROR);
    MARISA_THROW_IF(length > MARISA_UINT32_MAX, MARISA_SIZE_ERROR);
    ptr_ = ptr;
    length_ = static_cast<std::uint32_t>(length);
  }
  // The id and the weight share one 32-bit word: setting one replaces the other.
  void set_id(std::size_t id) { union_.id = static_cast<std::uint32_t>(id); }
  void set_weight(float weight) { union_.weight = weight; }

  const char* ptr() const { return ptr_; }
  std::size_t length() const { return length_; }
  std::size_t id() const { return union_.id; }
  float weight() const { return union_.weight; }

  void swap(Key& rhs) {
    std::swap(ptr_, rhs.ptr_);
    std::swap(length_, rhs.length_);
    std::swap(union_, rhs.union_);
  }

 private:
  const char* ptr_ = NULL;
  std::uint32_t length_ = 0;
  union Union {
    std::uint32_t id;
    float weight;
  } union_ = {0};
};

}  // namespace marisa

#endif  // I18N_INPUT_ENGINE_MARISA_KEY_H_
