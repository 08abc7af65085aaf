// Fakes of what decoding states and the Viterbi search answer, for tests of the classes that read
// states and best paths: a sub state decoder that answers words, candidate types and data sources
// from tables, and a Viterbi decoder whose best paths the test sets.
//
//   composition_testing::TableStateDecoder decoder;
//   hmm::DecodingState ab = composition_testing::MakeState(0, 2, /*id=*/1, &decoder);
//   decoder.words[1] = "ab";
//   composition_testing::FixedBestPaths viterbi;
//   viterbi.Set(2, {{&ab}});
#ifndef TESTING_STATE_INFO_FAKES_H_
#define TESTING_STATE_INFO_FAKES_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"
#include "i18n/input/engine/hmm/internal/decoder/state_decoder_base.h"
#include "i18n/input/engine/hmm/internal/decoder/viterbi_decoder.h"

namespace composition_testing {

namespace hmm = ::i18n_input::engine::hmm;

// Values of proto::CandidateStatus_Type that states answer.
inline constexpr int kStateType = 2;
inline constexpr int kAutoCompletionType = 4;
inline constexpr int kConfidentTokenPathType = 7;

// Answers by state id: the word (none when absent), the candidate type (2 STATE by default) and
// the primary data source (0 by default).
class TableStateDecoder : public hmm::StateDecoderBase {
 public:
  bool GetWord(const hmm::DecodingState* state, std::string* word) const override {
    const auto it = words.find(state->id);
    if (it == words.end()) return false;
    *word = it->second;
    return true;
  }
  bool GetWordFingerprint(const hmm::DecodingState*, uint16_t*) const override { return false; }
  int GetPrimaryDataSource(const hmm::DecodingState* state) const override {
    const auto it = sources.find(state->id);
    return it == sources.end() ? 0 : it->second;
  }
  hmm::proto::CandidateStatus_Type GetCandidateType(
      const hmm::DecodingState* state) const override {
    const auto it = types.find(state->id);
    return static_cast<hmm::proto::CandidateStatus_Type>(it == types.end() ? kStateType
                                                                           : it->second);
  }
  void DecodeVertexPreViterbi(int) override {}
  void DecodeFromPostViterbi(int, int*) override {}
  void ResetFrom(int) override {}
  void SetTokenDictionary(const hmm::TokenDictionaryInterface*) override {}

  std::map<uint64_t, std::string> words;
  std::map<uint64_t, int> types;
  std::map<uint64_t, int> sources;
};

// A free-standing state of `decoder` (which may be null), for tests that need no lattice.
inline hmm::DecodingState MakeState(int start, int end, uint64_t id = 0,
                                    const hmm::StateDecoderBase* decoder = nullptr,
                                    uint16_t flags = 0) {
  hmm::DecodingState state;
  state.id = id;
  state.decoder = decoder;
  state.flags = flags;
  state.start_vertex = static_cast<int16_t>(start);
  state.end_vertex = static_cast<int16_t>(end);
  return state;
}

// Best paths set per end vertex by the test.
class FixedBestPaths : public hmm::ViterbiDecoder {
 public:
  void AppendBestPaths(int vertex, std::vector<Path>* paths) const override {
    const auto it = best_paths.find(vertex);
    if (it != best_paths.end()) paths->insert(paths->end(), it->second.begin(), it->second.end());
  }
  void Set(int vertex, std::vector<std::vector<const hmm::DecodingState*>> state_paths) {
    std::vector<Path>& paths = best_paths[vertex];
    paths.clear();
    for (auto& states : state_paths) {
      Path path;
      path.states = std::move(states);
      paths.push_back(std::move(path));
    }
  }

  std::map<int, std::vector<Path>> best_paths;
};

}  // namespace composition_testing

#endif  // TESTING_STATE_INFO_FAKES_H_
