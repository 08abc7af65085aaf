// SeparatorManager: the separator level of every input vertex. The engine marks where words and
// tokens begin (level 2 at the first vertex of every space-separated word and between the pieces
// of a bulk input, level 1 where the user set a token separator); decoders read it to keep words
// and tokens from reaching across a separator.
//
// A level of at least 1 is a separator, a level of 2 or more a word boundary. A vertex at or
// beyond the end of the levels held has no separator. Not thread-safe: owned by one engine.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_SEPARATOR_MANAGER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_SEPARATOR_MANAGER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace i18n_input {
namespace engine {
namespace hmm {

class SeparatorManager {
 public:
  enum SeparatorLevel : int8_t {
    NO_SEPARATOR = 0,
    TOKEN_SEPARATOR = 1,
    WORD_SEPARATOR = 2,
  };

  // Holds no level.
  SeparatorManager() = default;
  // Holds `first_vertex_level` at vertex 0, which no reset removes: the engine's input always
  // starts a word.
  explicit SeparatorManager(SeparatorLevel first_vertex_level)
      : levels_{first_vertex_level}, keep_first_vertex_(true) {}

  // Sets the level of `vertex`, growing the levels held with NO_SEPARATOR; nothing for a
  // negative vertex.
  void set_separator_at(int vertex, SeparatorLevel level) {
    if (vertex < 0) return;
    if (static_cast<size_t>(vertex) >= levels_.size()) levels_.resize(vertex + 1, NO_SEPARATOR);
    levels_[vertex] = level;
  }

  // Forgets the levels of `vertex` and every later vertex (never vertex 0's when it was given
  // at construction).
  void reset_separator_from(int vertex) {
    if (vertex < 0) vertex = 0;
    if (keep_first_vertex_ && vertex < 1) vertex = 1;
    if (static_cast<size_t>(vertex) < levels_.size()) levels_.resize(vertex);
  }

  // The number of levels held.
  int size() const { return static_cast<int>(levels_.size()); }

  // The level of `vertex`; NO_SEPARATOR outside the levels held.
  SeparatorLevel separator_at(int vertex) const {
    if (vertex < 0 || static_cast<size_t>(vertex) >= levels_.size()) return NO_SEPARATOR;
    return levels_[vertex];
  }

  bool IsSeparator(int vertex) const { return separator_at(vertex) >= TOKEN_SEPARATOR; }
  bool IsWordBoundary(int vertex) const { return separator_at(vertex) >= WORD_SEPARATOR; }

 private:
  std::vector<SeparatorLevel> levels_;
  bool keep_first_vertex_ = false;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_SEPARATOR_MANAGER_H_
