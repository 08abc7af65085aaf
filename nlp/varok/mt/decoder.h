// `varok_mt::Decoder`: the stack decoder's driver. Per sentence it resets the search for a chart,
// decodes stack by stack (expansion, then pruning of the later stacks) and reads the result back:
// the single best path as (target text, source word count) pairs, or the pruned search space as
// an `MT_Graph`.
//
//   varok_mt::Decoder decoder(spec);
//   decoder.Reset(chart, nullptr);
//   if (decoder.Decode().ok()) {
//     auto path = decoder.Traceback();  // "<S>", the phrases in target order, "</S>"
//   }
//
// Statistics go to the census given to `Reset` (or the decoder's own): "Decoder/Leap" and
// "Decoder/Decode" timings, "Decoder/JumpWidth", "Decoder/NumHypsBeforePruning" and
// "Decoder/NumHypsAfterPruning".
//
// Errors: a sentence in which no hypothesis reaches full coverage (a source word no phrase covers,
// or limits that block every path) makes `Decode` return NOT_FOUND; tracebacks then give nothing.
// `Traceback()` without `single_best_decoding_only` is a programming error and stops the process.
//
// Thread-safety: none; one sentence at a time. The chart must outlive the decoding of its sentence.
#ifndef NLP_VAROK_MT_DECODER_H_
#define NLP_VAROK_MT_DECODER_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "nlp/varok/mt/dynpro.h"
#include "nlp/varok/mt/mt_graph.h"

namespace varok_mt {

class Decoder : public DynPro {
 public:
  explicit Decoder(const DecoderSpec& spec) : DynPro(spec) {}
  ~Decoder() override;

  // Prepares the search of `chart`'s sentence; statistics go to `census`, or the decoder's own
  // census when null.
  void Reset(const Chart& chart, varok_nlp::Census* census);
  // Runs the search. NOT_FOUND when no hypothesis covers the whole sentence.
  absl::Status Decode();
  // The best path, from the sentence-begin marker to the sentence-end marker: each phrase's target
  // words joined by a blank and its number of source words. Empty after a failed `Decode`.
  std::vector<std::pair<std::string, short>> Traceback() const;  // NOLINT(runtime/int)
  // Replaces `graph` by the search space behind the final hypotheses, trimming each group to the
  // `beamsize_graph_edges` best (which changes what later tracebacks see).
  void Traceback(MT_Graph* graph) const;

  // Steps of `Decode`, exposed for tests.
  void Exception(Stacks::iterator first, Stacks::iterator end);
  void Release(Stack* stack) const;

  const Stacks& stacks() const { return stacks_; }
  const std::shared_ptr<BackPtr>& final_back() const { return final_; }
  varok_nlp::Census* census() const { return census_; }

 private:
  // The feature name of value slot `k` of a function named `name`.
  static std::string SlotName(const std::string& name, int k);

  Stacks stacks_;
  std::shared_ptr<BackPtr> final_;
};

}  // namespace varok_mt

#endif  // NLP_VAROK_MT_DECODER_H_
