/*
 * Runs two generic Viterbi searches side by side: a main one over every added state and an
 * optional secondary one, with its own N-best size, over states carrying both the complete word
 * and confirmed token path flags. Each call goes to both searches when the secondary one exists.
 * AppendBestPaths tags the secondary results with origin 1 so callers can tell them apart.
 */
#include "i18n/input/engine/hmm/internal/decoder/viterbi_decoder.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace i18n_input {
namespace engine {
namespace hmm {

void ViterbiDecoder::Initialize(const Options& options, Delegate* delegate, int secondary_size) {
  main_.Initialize(options, delegate);
  if (secondary_size == 0) {
    secondary_.reset();
    return;
  }
  // An existing secondary search is reused and initialized again rather than rebuilt.
  if (secondary_ == nullptr) {
    secondary_ = std::make_unique<lib::viterbi::ViterbiDecoder<DecodingState>>();
  }
  Options secondary_options = options;
  // Only the N-best size differs from the main search's options.
  secondary_options.nbest = static_cast<uint32_t>(secondary_size);
  secondary_->Initialize(secondary_options, delegate);
}

void ViterbiDecoder::Initialize(const Options& options, Delegate* delegate) {
  main_.Initialize(options, delegate);
  secondary_.reset();
}

void ViterbiDecoder::RefreshData() {
  if (secondary_ != nullptr) secondary_->RefreshData();
  main_.RefreshData();
}

void ViterbiDecoder::ResetFrom(int vertex) {
  if (secondary_ != nullptr) secondary_->ResetFrom(vertex);
  main_.ResetFrom(vertex);
}

void ViterbiDecoder::AddState(int start, int end, const DecodingState* state) {
  main_.AddState(start, end, state);
  constexpr uint16_t kSecondaryFlags = kCompleteWordState | kConfirmedTokenPathState;
  // Both flags must be set; a complete word with only one of them stays out of the secondary
  // search.
  if (secondary_ != nullptr && (state->flags & kSecondaryFlags) == kSecondaryFlags) {
    secondary_->AddState(start, end, state);
  }
}

void ViterbiDecoder::FinishAddState(int vertex) {
  main_.FinishAddState(vertex);
  if (secondary_ != nullptr) secondary_->FinishAddState(vertex);
}

// Only the paths appended here are marked as secondary: paths the caller already held keep
// their origin.
void ViterbiDecoder::AppendBestPaths(int vertex, std::vector<Path>* paths) const {
  if (secondary_ != nullptr) {
    const size_t first = paths->size();
    secondary_->AppendBestPaths(vertex, paths);
    for (size_t i = first; i < paths->size(); ++i) (*paths)[i].origin = 1;
  }
  main_.AppendBestPaths(vertex, paths);
}

bool ViterbiDecoder::HasBestPathEndAt(int vertex) const { return main_.HasBestPathEndAt(vertex); }

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
