// How the neural translator reads its model spec and prepares its pre/post-processor spec: which
// back-end and tokenizers a spec selects, the model's longest source length, the limits of the
// settings that size a translation's memory, and the injection of a sub-sentence splitter into
// every language pair.
//
//   ASSIGN_OR_RETURN(std::string tokenizer, SplitterTokenizerSpec(model_spec, file_handles));
//   InjectSubSentenceSplitters(tokenizer, SplitterLengthBound(model_spec), &processor_spec);
//
// Each language pair's splitter cuts sentences that would give the model more source pieces than
// it accepts. It measures length with a light preprocessing pass that runs the pair's own
// preprocessing and then the model's source tokenizer, so both travel inside the splitter's spec.
//
// All functions are pure and thread-compatible.
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_API_TRANSLATOR_SPECS_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_API_TRANSLATOR_SPECS_H_

#include <memory>
#include <string>

#include "absl/container/flat_hash_map.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "quillmere/device/mt/embedded/file_handle.h"
#include "quillmere/device/mt/embedded/translation_model_spec.pb.h"
#include "translating/offline/prepostprocessor/prepostprocessor_spec.pb.h"

namespace translating {
namespace offline {
namespace translator {

// The model runs on the hybrid back-end.
bool IsHybridSpec(const quillmere::device::mt::embedded::TranslationModelSpec& spec);

// A hybrid model whose both sides use SentencePiece; every other model uses WordPiece processors.
bool UsesSentencePieceOnBothSides(const quillmere::device::mt::embedded::TranslationModelSpec& spec);

// A hybrid model that lists neither batch sizes nor sequence lengths: its batches take any shape.
bool IsDynamicSize(const quillmere::device::mt::embedded::TranslationModelSpec& spec);

// The WordPiece parameters of each side: those of `model_params`, or of the hybrid parameters (an
// empty message for a side that holds a SentencePiece model).
const quillmere::device::ops::WpmProcessorParams& SourceWpmParams(
    const quillmere::device::mt::embedded::TranslationModelSpec& spec);
const quillmere::device::ops::WpmProcessorParams& TargetWpmParams(
    const quillmere::device::mt::embedded::TranslationModelSpec& spec);

// Refuses (INVALID_ARGUMENT naming the settings) a spec whose settings would size the buffers of
// one translation far beyond what device models need: a batch size or beam count above 1024, a
// sequence length above 1024, more than 64 hypotheses per beam, more than 16 decoding steps per
// source position or 16384 fixed steps, a batch shape (batch size x sequence length) of more than
// 65536 cells, or a beam search (beams x hypotheses x steps x source positions) of more than 2^26
// attention entries. Every listed shape of a hybrid model counts. Settings at or below 0 are left
// to the checks of the translator and the back-ends.
absl::Status CheckMemorySizingSettings(
    const quillmere::device::mt::embedded::TranslationModelSpec& spec);

// NOT_FOUND "Failed to find file handle for the file." followed by `file_name`.
absl::Status MissingFileHandle(absl::string_view file_name);

// The longest source length of the model, as the splitter must respect it: for a hybrid model
// the last supported sequence length or, when none is listed, `sequence_length`; for the
// embedded runner its `max_sequence_length`; 72 for a spec that names no model.
int SplitterLengthBound(const quillmere::device::mt::embedded::TranslationModelSpec& spec);

// The component spec of the splitter's tokenizer: the source SentencePiece model of a hybrid
// model that has one, otherwise the source WordPiece model, carried in Base32. NOT_FOUND (above)
// when `file_handles` lacks the model file.
absl::StatusOr<std::string> SplitterTokenizerSpec(
    const quillmere::device::mt::embedded::TranslationModelSpec& spec,
    const absl::flat_hash_map<std::string,
                              std::shared_ptr<const quillmere::device::mt::embedded::FileHandle>>&
        file_handles);

// Appends to `spec` one "PreprocSubSentenceSplitter/subsplit_S_T" component per config (S and T
// its languages), each embedding the tokenizer and the components `spec` held before the call
// (their double quotes doubled) with `max_length` = `length_bound` - 1, and makes it the first
// step of that config's todo list.
void InjectSubSentenceSplitters(absl::string_view tokenizer_spec, int length_bound,
                                prepostprocessor::PrePostProcessorSpec* spec);

}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_API_TRANSLATOR_SPECS_H_
