/*
 * Splits tokens into SentencePiece pieces. In tokenize mode each token is replaced by one token
 * per piece; in annotate mode, the default, each token's surface is rewritten as its space-joined
 * pieces. Initialize loads the model from a path or a base32 serialized proto and settles the
 * sampling parameters; without a loadable model and with strict off, processor_ stays null and the
 * component passes text through. Tokenize and Annotate both call CheckModel, choose deterministic
 * or sampled encoding through SamplingFor, and hand word lists to GenerateAlignedSPM, which
 * encodes the joined text and assigns each piece to the word where it ends.
 */
#include "nlp/preproc/internal/preproc_sentence_piece_model.h"

#include <utility>

#include "absl/log/log.h"
#include "absl/status/statusor.h"
#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "nlp/components/component_utilities.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "nlp/sentencepiece/sentencepiece_processor.h"
#include "strings/base32.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace nlp {
namespace {

using PieceLists = std::vector<std::vector<std::string>>;

// Encodes the words joined with single spaces and gives each word the pieces that end inside it
// (a piece that spans a space goes to the word where it ends).
absl::StatusOr<PieceLists> GenerateAlignedSPM(const std::vector<std::string>& words,
                                              const SentencePieceProcessor& processor,
                                              float alpha, int l,
                                              std::vector<SentencePieceProcessor::Piece>* spt) {
  // ends[i] is the byte offset just past word i in the space-joined text; for example, the words
  // "ab" and "cde" give ends 2 and 6 in "ab cde".
  std::vector<uint32_t> ends;
  uint32_t end = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    end += static_cast<uint32_t>(words[i].size()) + (i > 0 ? 1 : 0);
    ends.push_back(end);
  }
  const std::string text = absl::StrJoin(words, " ");
  // alpha 0 together with l 1 means no regularization, so the deterministic Encode is used; any
  // other pair samples.
  const bool sample = !(alpha == 0.0f && l == 1);
  const absl::Status status =
      sample ? processor.SampleEncode(text, l, alpha, spt) : processor.Encode(text, spt);
  if (!status.ok()) {
    util::StatusBuilder builder(status);
    builder << "Could not encode text '" << text << "'";
    if (sample) builder << "' with sampling params l=" << l << " alpha=" << alpha;
    return absl::Status(builder);
  }
  // There is one list per word, and a word in which no piece ends keeps an empty list.
  PieceLists lists(words.size());
  size_t w = 0;
  for (const SentencePieceProcessor::Piece& piece : *spt) {
    // w only moves forward, so pieces must arrive in text order. It stops at the last word, so a
    // piece ending past every word end joins the last word. With ends 2 and 6, pieces ending at 2,
    // 4 and 6 go to words 0, 1 and 1.
    if (w < ends.size() && ends[w] < piece.end) {
      while (w + 1 < ends.size() && ends[w] < piece.end) ++w;
    }
    // This is reachable only when words is empty but the encoder still returns pieces; otherwise w
    // stays below ends.size().
    if (w >= lists.size()) {
      return absl::InternalError("current_token is out of range of segment.size()");
    }
    lists[w].push_back(piece.piece);
  }
  return lists;
}

absl::Status ParseFloat(const std::string& value, float* out) {
  if (absl::SimpleAtof(value, out)) return absl::OkStatus();
  return absl::InvalidArgumentError(absl::StrCat("Could not parse float value '", value, "'"));
}

}  // namespace

PreprocSentencePieceModel::PreprocSentencePieceModel() = default;
PreprocSentencePieceModel::~PreprocSentencePieceModel() = default;

absl::Status PreprocSentencePieceModel::Initialize(absl::string_view options) {
  // Every field is reset first so a repeated Initialize starts from the defaults; annotate is the
  // mode unless a mode option overrides it.
  SetMode(PREPROC_ANNOTATE);
  bpe_dropout_ = 0.0f;
  alpha_ = 0.0f;
  l_ = 1;
  strict_ = false;
  model_.clear();
  processor_.reset();

  std::string path;
  std::string serialized;
  bool has_path = false;
  bool has_serialized = false;
  absl::StatusOr<ComponentUtilities::OptionList> parsed =
      ComponentUtilities::ParseOptionsWithStatus(options, ':');
  if (!parsed.ok()) return parsed.status();
  for (const auto& [key, value] : *parsed) {
    absl::Status status;
    if (key == "model") {
      path = value;
      has_path = true;
    } else if (key == "serialized_model") {
      // The decoded bytes are the model proto itself, and only a value that fails to decode is
      // rejected here.
      if (!NUVIOx_strings::Base32Unescape(value, &serialized)) {
        return absl::InvalidArgumentError(
            absl::StrCat("Could not decode serialized_model from base32: ", value));
      }
      has_serialized = true;
    } else if (key == "mode") {
      // SetMode rejects an unknown mode name, and any known mode other than tokenize or annotate
      // is refused as well.
      status = SetMode(value);
      if (status.ok() && GetMode() != PREPROC_TOKENIZE && GetMode() != PREPROC_ANNOTATE) {
        status = absl::InvalidArgumentError(absl::StrCat("Unsupported mode: ", value));
      }
    } else if (key == "bpe_dropout") {
      status = ParseFloat(value, &bpe_dropout_);
    } else if (key == "regularization_alpha") {
      status = ParseFloat(value, &alpha_);
    } else if (key == "regularization_l") {
      if (!absl::SimpleAtoi(value, &l_)) {
        status = absl::InvalidArgumentError(absl::StrCat("Could not parse int value '", value, "'"));
      }
    } else if (key == "strict") {
      if (!absl::SimpleAtob(value, &strict_)) {
        status = absl::InvalidArgumentError(absl::StrCat("Could not parse boolean '", value, "'"));
      }
    } else {
      status = absl::InvalidArgumentError(absl::StrCat("Unknown option '", key, "'"));
    }
    // The first failing option ends Initialize, with processor_ still null.
    if (!status.ok()) return status;
  }
  if (has_path && has_serialized) {
    return absl::InvalidArgumentError(
        "Model path and serialized model need to be defined exclusively.");
  }
  // model_ holds the path or the decoded bytes; it feeds the empty check below and the message in
  // CheckModel.
  model_ = has_path ? path : serialized;
  // A path starting with "${" is treated as an unexpanded variable and never reaches Load.
  const bool unsatisfied = has_path && path.size() >= 2 && absl::StartsWith(path, "${");
  // An empty value, such as "model=" with nothing after it, also lands here.
  if (model_.empty()) {
    if (strict_) {
      return absl::InvalidArgumentError("This component requires a loadable sentence piecemodel.");
    }
    LOG(INFO) << "No piecemodel has been specified. Making this a pass-through component.";
    return absl::OkStatus();
  }
  if (unsatisfied) {
    if (strict_) {
      return absl::InvalidArgumentError(absl::StrCat(
          "This component requires a loadable SPM but SPM file has an unsatisfied variable: '",
          path, "'. "));
    }
    LOG(WARNING) << "Unsatisfied variable in SPM file: '" << path
                 << "'. This component has no SPM. Making this a pass-through component.";
    return absl::OkStatus();
  }

  // The processor is built locally and moved into processor_ only after every check below passes,
  // so any failure leaves the component a pass-through.
  auto processor = std::make_unique<SentencePieceProcessor>();
  const absl::Status loaded =
      has_path ? processor->Load(path) : processor->LoadFromSerializedProto(serialized);
  if (!loaded.ok()) {
    // Serialized models are bytes: name them by size rather than print them.
    const std::string name =
        has_path ? path : absl::StrCat("<serialized model of ", serialized.size(), " bytes>");
    const std::string message =
        absl::StrCat("Could not load `", name, "', status: ", loaded.message());
    // Without strict, a load failure is logged and Initialize still succeeds, leaving no model.
    if (strict_) return absl::InvalidArgumentError(message);
    LOG(ERROR) << message;
    return absl::OkStatus();
  }

  // The sampling values are validated only after a model has loaded, so a pass-through component
  // accepts any of them.
  if (bpe_dropout_ < 0.0f || bpe_dropout_ > 1.0f) {
    return absl::InvalidArgumentError("BPE Dropout rate must be in range [0, 1].");
  }
  const nvo_spm::TrainerSpec::ModelType type = processor->model_type();
  bool alpha_from_dropout = false;
  // For example, a BPE model with bpe_dropout=0.1 samples with alpha 0.1 and l 1, whatever
  // regularization_alpha says.
  if (bpe_dropout_ > 0.0f) {
    if (type == nvo_spm::TrainerSpec::BPE) {
      // BPE samples with the dropout as its merge-drop probability; l means nothing there.
      alpha_ = bpe_dropout_;
      l_ = 1;
      alpha_from_dropout = true;
    } else {
      LOG(WARNING) << "BPE Dropout rate was specified for a non-BPE model. This parameter is "
                      "being ignored.";
    }
  }
  // l must not be 0; a negative l is accepted and passed on to SampleEncode unchanged.
  if (alpha_ < 0.0f || alpha_ > 1.0f || l_ == 0) {
    return absl::InvalidArgumentError(
        "regularization_alpha must be in range [0, 1]. regularization_l must be >= 1, or "
        "negative to indicate infinity.");
  }
  // Dropout-derived values on a BPE model are kept. Otherwise only unigram models keep
  // regularization, and other model types fall back to deterministic encoding.
  if ((alpha_ > 0.0f || l_ != 1) && type != nvo_spm::TrainerSpec::UNIGRAM &&
      !alpha_from_dropout) {
    LOG(WARNING) << "Regularization was configured for a non-unigram model which does not "
                    "support regularization. These parameters are being ignored.";
    alpha_ = 0.0f;
    l_ = 1;
  }
  processor_ = std::move(processor);
  return absl::OkStatus();
}

absl::Status PreprocSentencePieceModel::CheckModel(const ExtendedPreprocOptions& options) const {
  // Without a model, only a call in strict mode fails; otherwise the caller returns OK and changes
  // nothing.
  if (processor_ != nullptr || !options.strict_mode) return absl::OkStatus();
  return absl::InvalidArgumentError(absl::StrCat(
      "This component operates in strict mode but has no model. Check the model file '", model_,
      "'"));
}

std::pair<float, int> PreprocSentencePieceModel::SamplingFor(
    const ExtendedPreprocOptions& options) const {
  // Inference and apply calls get (0, 1), which makes GenerateAlignedSPM use the deterministic
  // Encode, so only training calls sample.
  if (options.inference_mode || options.apply_operation) return {0.0f, 1};
  return {alpha_, l_};
}

absl::Status PreprocSentencePieceModel::Tokenize(
    const ExtendedPreprocOptions& options,
    const std::vector<TokenizableSegment*>& segments) const {
  RETURN_IF_ERROR(CheckModel(options));
  if (processor_ == nullptr) return absl::OkStatus();
  const auto [alpha, l] = SamplingFor(options);
  for (TokenizableSegment* segment : segments) {
    std::vector<std::string> words;
    // Every token's surface is encoded as one text, meta tokens included.
    for (int i = 0; i < segment->tokens_size(); ++i) words.push_back(segment->surface(i));
    std::vector<SentencePieceProcessor::Piece> spt;
    absl::StatusOr<PieceLists> lists = GenerateAlignedSPM(words, *processor_, alpha, l, &spt);
    if (!lists.ok()) return util::StatusBuilder(lists.status());
    // The loop walks backwards so that splitting or deleting token i does not shift the indices of
    // tokens still to be handled.
    for (int i = segment->tokens_size() - 1; i >= 0; --i) {
      if ((*lists)[i].empty()) {
        segment->DeleteSubrange(i, 1);
      } else {
        segment->SplitToken(i, (*lists)[i]);
      }
    }
    // Every piece sits in exactly one list, so the counts match only if SplitToken makes one token
    // per piece; token j is then paired with spt[j].
    if (segment->tokens_size() != static_cast<int>(spt.size())) {
      return absl::InternalError("Number of tokens and pieces do not match after tokenization.");
    }
    for (int j = 0; j < segment->tokens_size(); ++j) {
      TokenAnnotation* annotation =
          segment->AddTokenAnnotation(j, TokenAnnotation::BEGIN_AND_END_BYTES);
      // Labels are cleared so the annotation ends up with exactly the piece's begin and end byte
      // offsets in the joined text, in that order.
      annotation->clear_label();
      annotation->add_label()->set_int_value(static_cast<int32_t>(spt[j].begin));
      annotation->add_label()->set_int_value(static_cast<int32_t>(spt[j].end));
    }
  }
  return absl::OkStatus();
}

absl::Status PreprocSentencePieceModel::Annotate(
    const ExtendedPreprocOptions& options,
    const std::vector<AnnotatableSegment*>& segments) const {
  RETURN_IF_ERROR(CheckModel(options));
  if (processor_ == nullptr) return absl::OkStatus();
  const auto [alpha, l] = SamplingFor(options);
  for (AnnotatableSegment* segment : segments) {
    VLOG(1) << "Surface: " << PreprocUtilities::GetSurfaceText(*segment->segment());
    // Runs of consecutive tokens that are not meta tokens, as [first, last).
    std::vector<std::pair<int, int>> runs;
    // For example, the tokens [a, <meta>, b, c] give the runs (0, 1) and (2, 4), so no text joined
    // for encoding crosses a meta token.
    for (int i = 0; i < segment->tokens_size(); ++i) {
      if (PreprocUtilities::IsMetaToken(segment->tokens(i))) continue;
      // A run grows only when the previous run ends exactly at i, which means the token before i
      // was not a meta token.
      if (!runs.empty() && runs.back().second == i) {
        runs.back().second = i + 1;
      } else {
        runs.emplace_back(i, i + 1);
      }
    }
    if (VLOG_IS_ON(1)) {
      std::vector<std::string> shown;
      for (const auto& [first, last] : runs) shown.push_back(absl::StrCat(first, "-", last));
      VLOG(1) << "boundaries: " << absl::StrJoin(shown, ", ");
    }
    for (const auto& [first, last] : runs) {
      std::vector<std::string> words;
      for (int i = first; i < last; ++i) words.push_back(segment->surface(i));
      std::vector<SentencePieceProcessor::Piece> spt;
      absl::StatusOr<PieceLists> lists = GenerateAlignedSPM(words, *processor_, alpha, l, &spt);
      if (!lists.ok()) return util::StatusBuilder(lists.status());
      for (int i = first; i < last; ++i) {
        // Pieces are indexed from the run's start, and the token count never changes here, so i
        // stays valid.
        const std::vector<std::string>& pieces = (*lists)[i - first];
        if (pieces.empty()) {
          // A token in which no piece ends loses its surface, because any piece covering it ended
          // in a later word of the run.
          segment->RemoveTokenSurface(i);
        } else {
          segment->ReplaceTokenSurface(i, absl::StrJoin(pieces, " "));
        }
      }
    }
    VLOG(1) << "After: " << PreprocUtilities::GetSurfaceText(*segment->segment());
    VLOG(1) << "Segment: " << segment->segment()->ShortDebugString();
  }
  return absl::OkStatus();
}

// Registers the component under the name PreprocSentencePieceModel for the component factory.
REGISTER_NLP_COMPONENT(nlp::PreprocComponent, PreprocSentencePieceModel);

}  // namespace nlp
