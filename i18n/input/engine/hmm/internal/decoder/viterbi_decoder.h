// hmm::ViterbiDecoder: the engine's Viterbi search over decoding states. It runs the generic
// search (lib/viterbi/viterbi_decoder.h) once over every state added and, when configured with a
// secondary N-best size, a second time over the states that are complete words whose token path
// holds no unconfirmed edge (flags kCompleteWordState and kConfirmedTokenPathState).
//
//   hmm::ViterbiDecoder decoder;
//   decoder.Initialize(options, &delegate, /*secondary_size=*/3);
//   decoder.AddState(0, 2, &state);
//   decoder.FinishAddState(2);
//   decoder.GetBestPaths(2, &paths);   // secondary paths first (origin 1), then main (origin 0)
//
// Not thread-safe; the delegate and the states are not owned.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_VITERBI_DECODER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_VITERBI_DECODER_H_

#include <memory>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"
#include "i18n/input/engine/lib/viterbi/viterbi_decoder.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class ViterbiDecoder : public lib::viterbi::ViterbiDecoder<DecodingState> {
 public:
  using Options = lib::viterbi::ViterbiDecoderOptions;
  using Delegate = lib::viterbi::ViterbiDecoderDelegate<DecodingState>;
  using Path = lib::viterbi::Path<DecodingState>;

  ViterbiDecoder() = default;

  // Initializes the main search and, unless `secondary_size` is 0, the secondary search with the
  // same options but an N-best size of `secondary_size`; 0 removes the secondary search.
  void Initialize(const Options& options, Delegate* delegate, int secondary_size);
  // Initializes the main search and removes the secondary one.
  void Initialize(const Options& options, Delegate* delegate) override;
  void RefreshData() override;
  void ResetFrom(int vertex) override;
  // Adds the state to the main search, and to the secondary one when it is a complete word over
  // confirmed token edges.
  void AddState(int start, int end, const DecodingState* state) override;
  void FinishAddState(int vertex) override;
  // Appends the secondary search's best paths with origin 1, then the main search's with origin 0.
  void AppendBestPaths(int vertex, std::vector<Path>* paths) const override;
  // Asks the main search only.
  bool HasBestPathEndAt(int vertex) const override;

 private:
  lib::viterbi::ViterbiDecoder<DecodingState> main_;
  std::unique_ptr<lib::viterbi::ViterbiDecoder<DecodingState>> secondary_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_VITERBI_DECODER_H_
