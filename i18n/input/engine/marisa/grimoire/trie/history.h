// One stack frame of a predictive search: the node being visited at one depth, where its next
// sibling bit lies in the LOUDS bits, how long the key buffer is after its label, and the link and
// key ids of the node once they are known (so siblings count them up instead of ranking again).
#ifndef I18N_INPUT_ENGINE_MARISA_GRIMOIRE_TRIE_HISTORY_H_
#define I18N_INPUT_ENGINE_MARISA_GRIMOIRE_TRIE_HISTORY_H_

#include <cstddef>
#include <cstdint>

namespace marisa {
namespace grimoire {
namespace trie {

// A link id or key id that is not known yet.
constexpr std::uint32_t MARISA_INVALID_LINK_ID = 0xFFFFFFFF;
constexpr std::uint32_t MARISA_INVALID_KEY_ID = 0xFFFFFFFF;

class History {
 public:
  void set_node_id(std::size_t node_id) { node_id_ = static_cast<std::uint32_t>(node_id); }
  void set_louds_pos(std::size_t louds_pos) { louds_pos_ = static_cast<std::uint32_t>(louds_pos); }
  void set_key_pos(std::size_t key_pos) { key_pos_ = static_cast<std::uint32_t>(key_pos); }
  void set_link_id(std::size_t link_id) { link_id_ = static_cast<std::uint32_t>(link_id); }
  void set_key_id(std::size_t key_id) { key_id_ = static_cast<std::uint32_t>(key_id); }

  std::size_t node_id() const { return node_id_; }
  std::size_t louds_pos() const { return louds_pos_; }
  std::size_t key_pos() const { return key_pos_; }
  std::size_t link_id() const { return link_id_; }
  std::size_t key_id() const { return key_id_; }

 private:
  std::uint32_t node_id_ = 0;
  std::uint32_t louds_pos_ = 0;
  std::uint32_t key_pos_ = 0;
  std::uint32_t link_id_ = MARISA_INVALID_LINK_ID;
  std::uint32_t key_id_ = MARISA_INVALID_KEY_ID;
};

static_assert(sizeof(History) == 20, "a history frame is five 32-bit words");

}  // namespace trie
}  // namespace grimoire
}  // namespace marisa

#endif  // I18N_INPUT_ENGINE_MARISA_GRIMOIRE_TRIE_HISTORY_H_
