// Ranges of sorted keys while a trie level is laid out: the keys [begin, end) that share the bytes
// before `key_pos`, and the same with the total weight of those keys.
#ifndef I18N_INPUT_ENGINE_MARISA_GRIMOIRE_TRIE_RANGE_H_
#define I18N_INPUT_ENGINE_MARISA_GRIMOIRE_TRIE_RANGE_H_

#include <cstddef>
#include <cstdint>

namespace marisa {
namespace grimoire {
namespace trie {

class Range {
 public:
  Range() = default;
  Range(std::size_t begin, std::size_t end, std::size_t key_pos)
      : begin_(static_cast<std::uint32_t>(begin)),
        end_(static_cast<std::uint32_t>(end)),
        key_pos_(static_cast<std::uint32_t>(key_pos)) {}

  void set_begin(std::size_t begin) { begin_ = static_cast<std::uint32_t>(begin); }
  void set_key_pos(std::size_t key_pos) { key_pos_ = static_cast<std::uint32_t>(key_pos); }

  std::size_t begin() const { return begin_; }
  std::size_t end() const { return end_; }
  std::size_t key_pos() const { return key_pos_; }

 private:
  std::uint32_t begin_ = 0;
  std::uint32_t end_ = 0;
  std::uint32_t key_pos_ = 0;
};

class WeightedRange {
 public:
  WeightedRange() = default;
  WeightedRange(std::size_t begin, std::size_t end, std::size_t key_pos, float weight)
      : range_(begin, end, key_pos), weight_(weight) {}

  void set_key_pos(std::size_t key_pos) { range_.set_key_pos(key_pos); }

  const Range& range() const { return range_; }
  std::size_t begin() const { return range_.begin(); }
  std::size_t end() const { return range_.end(); }
  std::size_t key_pos() const { return range_.key_pos(); }
  float weight() const { return weight_; }

 private:
  Range range_;
  float weight_ = 0.0F;
};

inline bool operator>(const WeightedRange& lhs, const WeightedRange& rhs) {
  return lhs.weight() > rhs.weight();
}

}  // namespace trie
}  // namespace grimoire
}  // namespace marisa

#endif  // I18N_INPUT_ENGINE_MARISA_GRIMOIRE_TRIE_RANGE_H_
