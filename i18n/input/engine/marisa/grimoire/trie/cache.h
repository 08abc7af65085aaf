// One entry of a trie level's transition cache.
//
// At the top level an entry answers which child hangs under a parent by a label byte; at the lower
// levels, which parent a child has. While a level is built the third word holds the weight of the
// transition, so that heavier transitions win a slot; afterwards it holds the child's link word:
// bits 0-7 the child's base byte, bits 8-31 its extra, which is 0xFFFFFF when the child is not a
// link node. Stored as three 32-bit words.
#ifndef I18N_INPUT_ENGINE_MARISA_GRIMOIRE_TRIE_CACHE_H_
#define I18N_INPUT_ENGINE_MARISA_GRIMOIRE_TRIE_CACHE_H_

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace marisa {
namespace grimoire {
namespace trie {

// The extra of a cached child that is not a link node.
constexpr std::uint32_t MARISA_INVALID_EXTRA = 0xFFFFFF;

class Cache {
 public:
  Cache() { set_weight(FLT_MIN); }

  void set_parent(std::size_t parent) { parent_ = static_cast<std::uint32_t>(parent); }
  void set_child(std::size_t child) { child_ = static_cast<std::uint32_t>(child); }
  void set_base(unsigned char base) { word_ = (word_ & ~0xFFu) | base; }
  void set_extra(std::size_t extra) {
    word_ = static_cast<std::uint32_t>((extra << 8) | (word_ & 0xFFu));
  }
  void set_weight(float weight) { std::memcpy(&word_, &weight, sizeof(word_)); }

  std::size_t parent() const { return parent_; }
  std::size_t child() const { return child_; }
  unsigned char base() const { return static_cast<unsigned char>(word_ & 0xFF); }
  std::size_t extra() const { return word_ >> 8; }
  char label() const { return static_cast<char>(base()); }
  // The whole link word; the child's link when extra() is not MARISA_INVALID_EXTRA.
  std::size_t link() const { return word_; }
  float weight() const {
    float weight;
    std::memcpy(&weight, &word_, sizeof(weight));
    return weight;
  }

 private:
  std::uint32_t parent_ = 0;
  std::uint32_t child_ = 0;
  std::uint32_t word_ = 0;
};

static_assert(sizeof(Cache) == 12, "a cache entry is stored as three 32-bit words");

}  // namespace trie
}  // namespace grimoire
}  // namespace marisa

#endif  // I18N_INPUT_ENGINE_MARISA_GRIMOIRE_TRIE_CACHE_H_
