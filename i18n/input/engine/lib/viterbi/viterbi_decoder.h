// ViterbiDecoder: an incremental Viterbi beam search over a lattice whose vertices are the input
// positions 0, 1, 2, ... The caller feeds states, each spanning a vertex range [start, end); the
// decoder extends every kept partial path ending at `start` by the state, scores the extension
// through a ViterbiDecoderDelegate, recombines paths whose last n-1 states (or language-model
// histories) agree, and keeps per vertex a bounded set of the best partial paths.
//
//   ViterbiDecoder<MyState> decoder;
//   decoder.Initialize(options, &delegate);
//   for (int end = 1; end <= length; ++end) {
//     for (const MyState& s : StatesEndingAt(end)) decoder.AddState(s.start, end, &s);
//     decoder.FinishAddState(end);
//   }
//   std::vector<Path<MyState>> paths;
//   decoder.GetBestPaths(length, &paths);   // best first, states in input order
//
// Calling order: for each end vertex in increasing order, AddState for every state ending there,
// then FinishAddState(end), then any reads of that vertex. To re-decode from vertex v, call
// ResetFrom(v) and feed again from v. States are not owned and must outlive the paths that name
// them. States added into a vertex after it was closed are ignored.
//
// Before Initialize, or with `nbest` 0, every operation does nothing, HasBestPathEndAt answers
// false and GetBestPaths yields an empty vector. Not thread-safe: one instance per thread.
#ifndef I18N_INPUT_ENGINE_LIB_VITERBI_VITERBI_DECODER_H_
#define I18N_INPUT_ENGINE_LIB_VITERBI_VITERBI_DECODER_H_

#include <memory>
#include <vector>

#include "i18n/input/engine/lib/viterbi/viterbi_decoder_delegate.h"
#include "i18n/input/engine/lib/viterbi/viterbi_decoder_impl.h"

namespace i18n_input {
namespace engine {
namespace lib {
namespace viterbi {

template <typename State>
class ViterbiDecoder {
 public:
  ViterbiDecoder() = default;
  ViterbiDecoder(const ViterbiDecoder&) = delete;
  ViterbiDecoder& operator=(const ViterbiDecoder&) = delete;
  virtual ~ViterbiDecoder() = default;

  // Discards all decoding state and starts afresh with `options`; the search exists only when
  // `nbest` is not 0. `delegate` is not owned and must outlive the decoder.
  virtual void Initialize(const ViterbiDecoderOptions& options,
                          ViterbiDecoderDelegate<State>* delegate) {
    impl_.reset();
    if (options.nbest != 0) impl_ = std::make_unique<ViterbiDecoderImpl<State>>(options, delegate);
  }

  // Re-reads the delegate's n-gram order and history support after its data changed.
  virtual void RefreshData() {
    if (impl_ != nullptr) impl_->RefreshData();
  }

  // Forgets every path ending at `vertex` or later (vertex 0's start node always stays).
  virtual void ResetFrom(int vertex) {
    if (impl_ != nullptr) impl_->ResetFrom(vertex);
  }

  // Extends the paths ending at `start` by `state`, closing `start` if it is still open. A range
  // with start >= end is refused with an error log.
  virtual void AddState(int start, int end, const State* state) {
    if (impl_ != nullptr) impl_->AddState(start, end, state);
  }

  // Closes every open vertex up to `vertex`, so that its paths can be read and extended.
  virtual void FinishAddState(int vertex) {
    if (impl_ != nullptr) impl_->FinishAddState(vertex);
  }

  // Replaces the contents of `paths` with the best paths ending at `vertex`.
  virtual void GetBestPaths(int vertex, std::vector<Path<State>>* paths) const {
    paths->clear();
    AppendBestPaths(vertex, paths);
  }

  // Appends at most `nbest` paths ending at `vertex`, best first, from its closed tables.
  virtual void AppendBestPaths(int vertex, std::vector<Path<State>>* paths) const {
    if (impl_ != nullptr) impl_->AppendBestPaths(vertex, paths);
  }

  // Whether any partial path ends at `vertex` (closed or not).
  virtual bool HasBestPathEndAt(int vertex) const {
    return impl_ != nullptr && impl_->HasBestPathEndAt(vertex);
  }

 protected:
  // The search, or null before Initialize or with `nbest` 0. Derived decoders call it directly.
  ViterbiDecoderImpl<State>* impl() { return impl_.get(); }
  const ViterbiDecoderImpl<State>* impl() const { return impl_.get(); }

 private:
  std::unique_ptr<ViterbiDecoderImpl<State>> impl_;
};

}  // namespace viterbi
}  // namespace lib
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_VITERBI_VITERBI_DECODER_H_
