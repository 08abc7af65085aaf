// A string to be stored in a tail while it is built: it points at its last byte and reads
// backwards, so that sorting entries brings strings with a common ending together.
#ifndef I18N_INPUT_ENGINE_MARISA_GRIMOIRE_TRIE_ENTRY_H_
#define I18N_INPUT_ENGINE_MARISA_GRIMOIRE_TRIE_ENTRY_H_

#include <cstddef>
#include <cstdint>

namespace marisa {
namespace grimoire {
namespace trie {

class Entry {
 public:
  char operator[](std::size_t i) const { return ptr_[-static_cast<std::ptrdiff_t>(i)]; }

  // `last` points at the last byte of the string.
  void set_str(const char* last, std::size_t length) {
    ptr_ = last;
    length_ = static_cast<std::uint32_t>(length);
  }
  void set_id(std::size_t id) { id_ = static_cast<std::uint32_t>(id); }

  std::size_t length() const { return length_; }
  std::size_t id() const { return id_; }

 private:
  const char* ptr_ = nullptr;
  std::uint32_t length_ = 0;
  std::uint32_t id_ = 0;
};

}  // namespace trie
}  // namespace grimoire
}  // namespace marisa

#endif  // I18N_INPUT_ENGINE_MARISA_GRIMOIRE_TRIE_ENTRY_H_
