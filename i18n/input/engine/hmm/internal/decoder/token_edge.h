// TokenEdge: one edge of the token lattice (the input between two vertices read as one token of a
// token dictionary), and RankingScoreFirstComparator, the order by which a vertex keeps its best
// token edges.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_EDGE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_EDGE_H_

#include <cstdint>
#include <string>

#include "i18n/input/engine/hmm/internal/decoder/token_value.h"

namespace i18n_input {
namespace engine {
namespace hmm {

// A plain copyable value. Its input path (the input edges the token covers, read backwards from
// `end_vertex`) lives in the input-path store of the decoder that made it, at
// `input_path_offset` of bucket `end_vertex`.
struct TokenEdge {
  TokenEdge() : input_path_offset(0), input_path_length(0), confident(false), corrected(false) {}
  // An edge neither made by correction nor carrying an edit distance. The path offset is cut to
  // 24 bits.
  TokenEdge(const TokenValue& value, const TokenValue& original_value, bool confident, float score,
            float ranking_score, uint32_t path_offset, uint32_t path_length, int16_t start,
            int16_t end)
      : TokenEdge(value, original_value, confident, /*corrected=*/false, /*edit_distance=*/0,
                  score, ranking_score, path_offset, path_length, start, end) {}
  // The form correction uses.
  TokenEdge(const TokenValue& value, const TokenValue& original_value, bool confident,
            bool corrected, int16_t edit_distance, float score, float ranking_score,
            uint32_t path_offset, uint32_t path_length, int16_t start, int16_t end)
      : start_vertex(start),
        end_vertex(end),
        score(score),
        value(value),
        original_value(original_value),
        input_path_offset(path_offset & 0xFFFFFF),
        input_path_length(path_length & 0xFF),
        ranking_score(ranking_score),
        edit_distance(edit_distance),
        confident(confident),
        corrected(corrected) {}

  // "id:%u oid:%u rs:%8.2f confident:%s expanded:%s category:%d language:%d joinable:%s ", the
  // trailing space included.
  std::string DebugString() const;

  int16_t start_vertex = 0;
  int16_t end_vertex = 0;
  // The covered input edges' scores plus the dictionary's (and the expansion's) score.
  float score = 0.0f;
  TokenValue value;           // the token the edge offers
  TokenValue original_value;  // the token the dictionary matched before expansion or correction
  uint32_t input_path_offset : 24;
  uint32_t input_path_length : 8;  // a token covers at most 255 input edges
  // The covered input edges' secondary scores (plus the expansion's): the rank of the edge.
  float ranking_score = 0.0f;
  int16_t edit_distance = 0;  // of an edge made by correction
  bool confident : 1;         // every input edge under the token is confident
  bool corrected : 1;         // made by correction
};

// Edge a ranks before edge b when its ranking score is higher, or equal with a higher score.
struct RankingScoreFirstComparator {
  bool operator()(const TokenEdge& a, const TokenEdge& b) const {
    if (a.ranking_score != b.ranking_score) return a.ranking_score > b.ranking_score;
    return a.score > b.score;
  }
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_EDGE_H_
