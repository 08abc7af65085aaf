// `FstDecoder`: transliteration with a cascade of weighted finite-state transducers over code
// point labels. It reads the transducers of the model types (vector, const and split-compact
// FSTs) and gives the best transliteration of a text or its k best distinct transliterations
// with their path costs.
//
//   FstDecoder decoder;
//   RETURN_IF_ERROR(decoder.Load({"/m/a.fst", "/m/b.fst"}, /*invert=*/true));
//   std::string latin = decoder.Transduce("नमस्ते दुनिया");
//   for (const auto& [text, cost] : decoder.TransduceTopK("नमस्ते", 3)) ...
//
// Only the characters of the input alphabet (the input labels of the first transducer of the
// cascade) are transduced: the text is cut into runs of alphabet and of other characters, other
// runs are copied, and a run that the cascade rejects is copied as well. Runs longer than 1000
// characters are cut into nearly equal chunks of at most 1000 characters.
//
// With inversion, each transducer is read, inverted and arc-sorted, and the cascade runs in the
// reverse of the given order: transducers written for the opposite direction (Latin to the
// source script, applied in the given order) transliterate the other way.
//
// Model files are outside data. Each is read and checked by fst_model_reader.h, and a
// transducer of the cascade with a cycle of negative cost that reads no input (after the
// inversion, when inverting) is refused. The work of one call is bounded as well: each call may
// take at most --translit_fst_max_search_steps steps (a state or arc built by a composition, a
// state visited or built by a path search), far more than a model needs for a run of 1000
// characters.
//
// Errors: loading reports INTERNAL for a file or stream that holds no readable FST or one that
// fails a check (the message names the file and the reason), and for an empty FST when
// inverting. `TryTransduce` and `TryTransduceTopK` report RESOURCE_EXHAUSTED for a call that
// needs more steps or more memory than it may have; `Transduce` and `TransduceTopK` then give
// the text unchanged (with cost 0), as for a text the cascade rejects, and never fail.
//
// Thread-safety: load once, then call the const methods from any number of threads; each call
// works on its own FSTs and composes with safe copies of the cascade.
#ifndef NLP_PLENK_TRANSLIT_API_FST_DECODER_H_
#define NLP_PLENK_TRANSLIT_API_FST_DECODER_H_

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "absl/flags/declare.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "compat/nlp_fst/openfst.h"

// The most steps one call of an FST decoder may take (see above). Abseil flags cannot be
// declared inside a namespace.
ABSL_DECLARE_FLAG(int64_t, translit_fst_max_search_steps);

namespace translit {
namespace api {

class SearchBudget;

class FstDecoder {
 public:
  using StdArc = nlp_fst::StdArc;
  using Results = std::vector<std::pair<std::string, float>>;

  FstDecoder();
  ~FstDecoder();
  FstDecoder(const FstDecoder&) = delete;
  FstDecoder& operator=(const FstDecoder&) = delete;

  // Each variant reads every FST first and then builds the cascade; a decoder is loaded once.
  // A stream is read to its end, with the source name "<unspecified>".
  absl::Status Load(absl::string_view path, bool invert);
  absl::Status Load(absl::Span<const std::string> paths, bool invert);
  absl::Status Load(std::istream& stream, bool invert);
  absl::Status Load(std::vector<std::reference_wrapper<std::istream>> streams, bool invert);

  // The best transliteration of `text`, joined by the whitespace rule (see
  // set_space_after_digits).
  std::string Transduce(absl::string_view text) const;
  // Up to `k` distinct transliterations of `text` with their costs (smaller is better), in the
  // order the path search found them; empty for k below 1.
  Results TransduceTopK(absl::string_view text, int k) const;

  // As Transduce and TransduceTopK, but a call that exceeds its steps or the memory fails with
  // RESOURCE_EXHAUSTED.
  absl::StatusOr<std::string> TryTransduce(absl::string_view text) const;
  absl::StatusOr<Results> TryTransduceTopK(absl::string_view text, int k) const;

  // The best transliteration of one run of alphabet characters; the run itself when the
  // cascade rejects it or the call exceeds its steps. The second form chunks runs of more than
  // 1000 characters (`length` is the run's length in characters).
  std::string TransduceToken(absl::string_view token) const;
  std::string TransduceToken(absl::string_view token, int length) const;

  // The lattice of one run: the acceptor of the run when `passthrough` is set, the run is empty,
  // the cascade rejects it or the call exceeds its steps; otherwise the unpruned composition with
  // the whole cascade.
  std::unique_ptr<nlp_fst::MutableFst<StdArc>> TransduceTokenToFst(absl::string_view token,
                                                                    bool passthrough) const;
  std::unique_ptr<nlp_fst::MutableFst<StdArc>> TransduceTokenToFst(absl::string_view token,
                                                                    bool passthrough,
                                                                    int length) const;

  // Appends `piece` to `*out`; with space_after_digits, puts one space between an output that
  // ends in an ASCII digit and a piece that starts with neither punctuation nor a space.
  void StrAppendWithWhitespace(std::string* out, absl::string_view piece) const;

  void set_space_after_digits(bool value) { space_after_digits_ = value; }
  bool space_after_digits() const { return space_after_digits_; }

 private:
  // One FST as read, with the name of its file or stream.
  struct ReadFst {
    std::string source;
    std::unique_ptr<nlp_fst::Fst<StdArc>> fst;
  };

  // Builds the cascade and the input alphabet from the read FSTs, in the given order.
  absl::Status LoadImpl(std::vector<ReadFst> fsts, bool invert);

  // The steps of TransduceToken and TransduceTokenToFst, charged to `budget`.
  absl::StatusOr<std::string> TransduceTokenWithin(absl::string_view token, int length,
                                                   SearchBudget* budget) const;
  absl::StatusOr<std::string> TransduceChunkWithin(absl::string_view chunk,
                                                   SearchBudget* budget) const;
  absl::StatusOr<std::unique_ptr<nlp_fst::MutableFst<StdArc>>> TransduceTokenToFstWithin(
      absl::string_view token, bool passthrough, int length, SearchBudget* budget) const;
  absl::StatusOr<std::unique_ptr<nlp_fst::MutableFst<StdArc>>> TransduceChunkToFstWithin(
      absl::string_view chunk, bool passthrough, SearchBudget* budget) const;
  absl::StatusOr<Results> TransduceTopKWithin(absl::string_view text, int k,
                                              SearchBudget* budget) const;

  // Cuts `text` into runs of alphabet and other characters and hands each run, with its
  // length in characters and whether it is an alphabet run, to `close_run`, in order, until
  // `close_run` returns an error, which is returned. The first run is an alphabet run and may
  // be empty.
  template <typename CloseRun>
  absl::Status ForEachRun(absl::string_view text, CloseRun close_run) const;

  std::vector<std::unique_ptr<const nlp_fst::ExpandedFst<StdArc>>> fsts_;
  std::unique_ptr<const nlp_fst::StringCompiler<StdArc>> string_compiler_;
  std::unique_ptr<const nlp_fst::StringPrinter<StdArc>> string_printer_;
  absl::flat_hash_set<std::string> input_chars_;
  bool space_after_digits_ = false;
};

}  // namespace api
}  // namespace translit

#endif  // NLP_PLENK_TRANSLIT_API_FST_DECODER_H_
