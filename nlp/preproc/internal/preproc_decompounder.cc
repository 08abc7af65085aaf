/*
 * Splits compound words in the annotate stage. Initialize resets every field, reads the
 * colon-separated options in order and builds a compound splitter from the model bytes; Annotate
 * then only reads those settings and the splitter. Each Annotate call first honours a
 * "use_morphology" call option, then the language filter, then rewrites each token's surface
 * through the splitter and records a changed surface as a replacement, optionally followed by a
 * marked copy of the parts.
 */
#include "nlp/preproc/internal/preproc_decompounder.h"

#include <string>

#include "absl/log/log.h"
#include "absl/status/statusor.h"
#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "nlp/components/component_utilities.h"
#include "nlp/morphology/compound_splitting/internal/compound_splitting.pb.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "nlp/varok/nlp/languages.h"
#include "strings/numbers.h"
#include "util/task/status_builder.h"

namespace nlp {

namespace {

constexpr char kUseSuffixAnnotations[] = "use_suffix_annotations";
constexpr char kActivateLanguages[] = "activate_languages";
constexpr char kModelSpec[] = "model_spec";
constexpr char kUseMorphology[] = "use_morphology";
constexpr char kTruncatedMarker[] = "~~POS=TRUNC";
constexpr char kHeadMarker[] = "~~POS=HEADCOMP";

// "a b c" -> "a~~POS=TRUNC b~~POS=TRUNC c~~POS=HEADCOMP"; empty when there are fewer than two
// pieces.
std::string MarkParts(const std::string& split_surface) {
  // Splits on single spaces: "Haus Tür" gives two pieces and the result "Haus~~POS=TRUNC
  // Tür~~POS=HEADCOMP", while "Bahnhof" gives one piece and an empty result.
  std::vector<std::string> pieces = absl::StrSplit(split_surface, ' ');
  if (pieces.size() < 2) return "";
  for (size_t i = 0; i + 1 < pieces.size(); ++i) pieces[i] += kTruncatedMarker;
  pieces.back() += kHeadMarker;
  return absl::StrJoin(pieces, " ");
}

}  // namespace

REGISTER_NLP_COMPONENT(nlp::PreprocComponent, PreprocDecompounder);

absl::Status PreprocDecompounder::Initialize(absl::string_view options) {
  // Reset first so that a repeated Initialize starts from the defaults rather than from the
  // previous options.
  SetMode(PREPROC_ANNOTATE);
  use_suffix_annotations_ = false;
  activate_all_languages_ = true;
  activated_languages_.clear();
  owned_splitter_.reset();
  splitter_ = nullptr;

  absl::StatusOr<ComponentUtilities::OptionList> parsed =
      ComponentUtilities::ParseOptionsWithStatus(options, ':');
  if (!parsed.ok()) return parsed.status();
  // Options apply in order, so a later activate_languages or model_spec overrides the effect of an
  // earlier one.
  for (const auto& [key, value] : *parsed) {
    if (key == kUseSuffixAnnotations) {
      // A bare key enables the option, as the tests show; "=false" disables it.
      use_suffix_annotations_ = NUVIOx_strings::ParseLeadingBoolValue(value, true);
    } else if (key == kActivateLanguages) {
      // "ALL" in any letter case turns the filter off; any other value, even an empty one, turns
      // it on with the listed languages.
      activate_all_languages_ = absl::EqualsIgnoreCase(value, "ALL");
      if (!activate_all_languages_) {
        const absl::Status added =
            PreprocUtilities::GetLanguagesFromString(value, &activated_languages_);
        // The language error's code and message are kept; the tests expect INVALID_ARGUMENT
        // containing "Unknown language".
        if (!added.ok()) return util::StatusBuilder(added);
      }
    } else if (key == kModelSpec) {
      // Each model_spec replaces the splitter built by an earlier one.
      const absl::Status built = SetModel(value);
      if (!built.ok()) return built;
    } else {
      // Any other key fails Initialize at once; "colour" gives Unknown option "colour".
      return absl::InvalidArgumentError(absl::StrCat("Unknown option \"", key, "\""));
    }
  }
  // Checked after the loop, so model_spec may appear anywhere in the option list.
  if (splitter_ == nullptr) {
    return absl::InvalidArgumentError(
        "PreprocDecompounder needs a compound-splitting model (option \"model_spec\")");
  }
  return absl::OkStatus();
}

absl::Status PreprocDecompounder::SetModel(absl::string_view model_bytes) {
  CompoundVocabularies vocabularies;
  // Fails for bytes that are no valid message and for a message missing required fields.
  if (!vocabularies.ParseFromArray(model_bytes.data(), static_cast<int>(model_bytes.size()))) {
    return absl::InvalidArgumentError("Could not parse compound vocabulary protobuf");
  }
  absl::StatusOr<std::unique_ptr<CompoundSplitter>> splitter =
      CompoundSplitter::Create(vocabularies);
  // Create's refusal, e.g. for a language given two vocabularies, is passed through unchanged.
  if (!splitter.ok()) return splitter.status();
  // The component owns the splitter; splitter_ is set only after a successful build, and Annotate
  // reads it through this pointer.
  owned_splitter_ = std::move(*splitter);
  splitter_ = owned_splitter_.get();
  return absl::OkStatus();
}

bool PreprocDecompounder::IsActive(i18n::languages::Language language) const {
  // The flag is tested first, so the set matters only when "ALL" was not the last choice.
  return activate_all_languages_ || activated_languages_.count(language) > 0;
}

absl::Status PreprocDecompounder::Annotate(const ExtendedPreprocOptions& preproc_options,
                                           const std::vector<AnnotatableSegment*>& segments) const {
  // With the option absent, decompounding runs. A value SimpleAtob cannot parse, such as "maybe",
  // returns an error before any token is touched, even for an inactive language.
  if (const absl::optional<std::string> use_morphology_opt =
          preproc_options.GetOption(kUseMorphology)) {
    bool use_morphology = true;
    if (!absl::SimpleAtob(*use_morphology_opt, &use_morphology)) {
      return absl::InvalidArgumentError(absl::StrCat("Could not parse '", *use_morphology_opt,
                                                     "'"));
    }
    if (!use_morphology) {
      VLOG(1) << "Decompounding disabled via options";
      return absl::OkStatus();
    }
  }
  const i18n::languages::Language language = preproc_options.language;
  // An inactive language returns OK with every token untouched.
  if (!IsActive(language)) {
    VLOG(1) << varok_nlp::Languages::LanguageName(language)
            << " is not an activated language. Skipping this entry.";
    return absl::OkStatus();
  }
  CompoundSplitterOptions split_options;
  // With joint morphemes attached, "arbeitszeit" splits to "arbeits zeit" instead of "arbeit
  // zeit", as the tests show.
  split_options.attach_joint_morphemes = use_suffix_annotations_;
  for (AnnotatableSegment* segment : segments) {
    for (int i = 0; i < segment->tokens_size(); ++i) {
      const std::string& surface = segment->surface(i);
      // SplitAndReplace rewrites its argument in place, so it works on a copy and the original
      // stays available for the comparison.
      std::string split = surface;
      splitter_->SplitAndReplace(language, split_options, &split);
      // No replacement when the splitter changed nothing. Any change counts, including one that
      // only collapses the double space in "offen  zu".
      if (split == surface) continue;
      // Records a replacement surface; the token's own surface and the token count stay as they
      // were.
      segment->ReplaceTokenSurface(i, split);
      if (use_suffix_annotations_) {
        const std::string marked = MarkParts(split);
        // A second replacement after the plain split; skipped when the split holds no space, since
        // MarkParts then returns empty.
        if (!marked.empty()) segment->ReplaceTokenSurface(i, marked);
      }
    }
  }
  return absl::OkStatus();
}

}  // namespace nlp
