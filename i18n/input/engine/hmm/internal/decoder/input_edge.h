// InputEdge: one scored alternative of the user's input between two vertices of the input
// lattice, and InputType, the kind of input it came from. The input decoder (input_decoder.h)
// makes them; the token decoders, the token builder and the corrector read them.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_INPUT_EDGE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_INPUT_EDGE_H_

#include <cstdint>
#include <string>
#include <utility>

namespace i18n_input {
namespace engine {
namespace hmm {

enum InputType : int32_t {
  // Typed, touched or explicitly added input, and the closing edges of a bulk input; the only
  // type the correction models accept.
  NORMAL_INPUT = 0,
  // A token of a bulk input, looked up in token dictionaries as a source string.
  SOURCE_TOKEN_INPUT = 1,
  // A token of a bulk input, looked up as a target string.
  TARGET_TOKEN_INPUT = 2,
  // Tokens made from it report their normalized string as their string and confident string.
  NORMALIZED_INPUT = 3,
  // One string appended whole; the engine splits it before anything reaches the input decoder.
  STRING_INPUT = 4,
};

// A plain copyable value. In the lattice, start_vertex < end_vertex always holds.
struct InputEdge {
  // A confident edge whose confident text is its own text, for any category and language.
  InputEdge(float score, float secondary_score, InputType input_type, std::string text,
            int16_t start, int16_t end)
      : start_vertex(start),
        end_vertex(end),
        score(score),
        secondary_score(secondary_score),
        confident(true),
        input_type(input_type),
        input(text),
        confident_input(std::move(text)) {}
  // An edge for any category and language.
  InputEdge(float score, float secondary_score, bool confident, InputType input_type,
            std::string text, std::string confident_text, int16_t start, int16_t end)
      : InputEdge(score, secondary_score, confident, input_type, std::move(text),
                  std::move(confident_text), /*category=*/-1, /*language=*/26, start, end) {}
  InputEdge(float score, float secondary_score, bool confident, InputType input_type,
            std::string text, std::string confident_text, int32_t category, int32_t language,
            int16_t start, int16_t end)
      : start_vertex(start),
        end_vertex(end),
        score(score),
        secondary_score(secondary_score),
        confident(confident),
        input_type(input_type),
        input(std::move(text)),
        confident_input(std::move(confident_text)),
        category(category),
        language(language) {}

  int16_t start_vertex;
  int16_t end_vertex;
  // The only key by which a vertex keeps its best in-edges (ScoredEdgeComparator).
  float score;
  // Summed over the input edges a token covers to rank token edges.
  float secondary_score;
  // The edge holds the most likely alternative at its position.
  bool confident;
  InputType input_type;
  std::string input;
  // The text of the most likely alternative at the same position; empty when none.
  std::string confident_input;
  int32_t category = -1;  // token category the edge is restricted to; -1 any
  int32_t language = 26;  // proto::Language the edge is restricted to; 26 (UNKNOWN_LANGUAGE) any
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_INPUT_EDGE_H_
