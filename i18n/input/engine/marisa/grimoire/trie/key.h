// The keys of one trie level while it is built.
//
// A `Key` reads its bytes forwards; a `ReverseKey` points just past its last byte and reads them
// backwards, which is how the labels of a level are handed to the level below it. Both carry the
// key's weight, or, once the level is laid out, the node where the key ends (its terminal), and
// the key's index before sorting.
#ifndef I18N_INPUT_ENGINE_MARISA_GRIMOIRE_TRIE_KEY_H_
#define I18N_INPUT_ENGINE_MARISA_GRIMOIRE_TRIE_KEY_H_

#include <cstddef>
#include <cstdint>

namespace marisa {
namespace grimoire {
namespace trie {

class Key {
 public:
  char operator[](std::size_t i) const { return ptr_[i]; }

  void substr(std::size_t pos, std::size_t length) {
    ptr_ += pos;
    length_ = static_cast<std::uint32_t>(length);
  }

  void set_str(const char* ptr, std::size_t length) {
    ptr_ = ptr;
    length_ = static_cast<std::uint32_t>(length);
  }
  void set_weight(float weight) { union_.weight = weight; }
  void set_terminal(std::size_t terminal) { union_.terminal = static_cast<std::uint32_t>(terminal); }
  void set_id(std::size_t id) { id_ = static_cast<std::uint32_t>(id); }

  const char* ptr() const { return ptr_; }
  std::size_t length() const { return length_; }
  float weight() const { return union_.weight; }
  std::size_t terminal() const { return union_.terminal; }
  std::size_t id() const { return id_; }

 private:
  const char* ptr_ = nullptr;
  std::uint32_t length_ = 0;
  union {
    float weight;
    std::uint32_t terminal;
  } union_ = {0.0F};
  std::uint32_t id_ = 0;
};

class ReverseKey {
 public:
  char operator[](std::size_t i) const { return ptr_[-static_cast<std::ptrdiff_t>(i) - 1]; }

  void substr(std::size_t pos, std::size_t length) {
    ptr_ -= pos;
    length_ = static_cast<std::uint32_t>(length);
  }

  // `end` points just past the last byte.
  void set_str(const char* end, std::size_t length) {
    ptr_ = end;
    length_ = static_cast<std::uint32_t>(length);
  }
  void set_weight(float weight) { union_.weight = weight; }
  void set_terminal(std::size_t terminal) { union_.terminal = static_cast<std::uint32_t>(terminal); }
  void set_id(std::size_t id) { id_ = static_cast<std::uint32_t>(id); }

  // Just past the last byte in memory; the key reads backwards from there.
  const char* end() const { return ptr_; }
  std::size_t length() const { return length_; }
  float weight() const { return union_.weight; }
  std::size_t terminal() const { return union_.terminal; }
  std::size_t id() const { return id_; }

 private:
  const char* ptr_ = nullptr;
  std::uint32_t length_ = 0;
  union {
    float weight;
    std::uint32_t terminal;
  } union_ = {0.0F};
  std::uint32_t id_ = 0;
};

}  // namespace trie
}  // namespace grimoire
}  // namespace marisa

#endif  // I18N_INPUT_ENGINE_MARISA_GRIMOIRE_TRIE_KEY_H_
