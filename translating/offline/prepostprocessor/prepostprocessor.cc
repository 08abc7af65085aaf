/*
 * Picks a per-language-pair configuration from a spec and uses it to split source text into
 * preprocessed segments and to clean up translated text. Create builds the object and runs Init,
 * which indexes configs by a label made of the normalized source and target codes (or "default")
 * and builds one preprocessor that every config shares. Preprocess looks up the pair's config,
 * falls back to the default one, and passes the text through as a single segment when neither
 * exists. Postprocess undoes the period trick that preprocessing flagged, then runs the legacy
 * postprocessor unless skipping was requested. The value-returning overloads log failures and
 * return a fallback instead of a status.
 */
#include "translating/offline/prepostprocessor/prepostprocessor.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "i18n/identifiers/langenclanguagecodeconverter.h"
#include "i18n/identifiers/languagecodeconverter.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/nmt/data/public/language_util.h"
#include "nlp/postproc/legacy/postprocessor_selector.h"
#include "nlp/preproc/internal/extended_preproc_options.h"
#include "nlp/preproc/internal/preproc_text.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "nlp/preproc/internal/segment.pb.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"
#include "util/utf8/internal/unicode_text.h"
#include "util/utf8/internal/unicode_text_utils.h"

namespace translating {
namespace offline {
namespace prepostprocessor {
namespace {

// Label of a config that sets neither language; Init also looks it up to pick the fallback config.
constexpr absl::string_view kDefaultLabel = "default";

// Sentence-end symbols, sorted by their UTF-8 bytes. Only one code point is ever looked up, so
// the two-code-point entry never matches.
constexpr absl::string_view kGeneralSet[] = {
    ".", "\u06D4", "\u0964", "\u0F0D", "\u104B", "\u1361\u1361", "\u1362", "\u17D4", "\u3002",
};
// Must stay sorted by UTF-8 bytes like kGeneralSet, because binary_search depends on that order.
constexpr absl::string_view kArmenianSet[] = {".", ":", "\u0589", "\u3002"};

// Comparison is bytewise, so `symbol` must be exactly the UTF-8 of the code point; the target "hy"
// is checked only against its own set.
bool IsSentenceEndSymbol(absl::string_view target_language, absl::string_view symbol) {
  if (target_language == "hy") {
    return std::binary_search(std::begin(kArmenianSet), std::end(kArmenianSet), symbol);
  }
  return std::binary_search(std::begin(kGeneralSet), std::end(kGeneralSet), symbol);
}

// Init keys and lookups both go through here, so a pair matches whenever NormalizeLanguageCode
// maps both spellings to the same code.
std::string PairLabel(absl::string_view source_language, absl::string_view target_language) {
  return absl::StrCat(nlp::nmt::data::NormalizeLanguageCode(source_language), ".",
                      nlp::nmt::data::NormalizeLanguageCode(target_language));
}

// Only a config with both languages empty becomes the default; a config with just one language set
// still gets a pair label.
std::string ConfigLabel(const PrePostProcessorSpec_Config& config) {
  if (config.source_language().empty() && config.target_language().empty()) {
    return std::string(kDefaultLabel);
  }
  return PairLabel(config.source_language(), config.target_language());
}

// Postprocess treats an UNKNOWN_LANGUAGE result as a target it cannot postprocess.
i18n::languages::Language LanguageOf(absl::string_view code) {
  return i18n_identifiers::LanguageEnumLanguageCodeConverter::GetSingleton()->ToOtherBestMatch(
      i18n_identifiers::LanguageCodeConverter::GetSingleton().FromOther(code));
}

// Raw and preprocessed text are both the whole input, and has_period_trick keeps its default, so
// Postprocess strips nothing from this segment.
std::vector<PreProcessorOutput> PassThrough(absl::string_view source_text) {
  PreProcessorOutput output;
  output.raw_text = std::string(source_text);
  output.preprocessed_text = std::string(source_text);
  std::vector<PreProcessorOutput> outputs;
  outputs.push_back(std::move(output));
  return outputs;
}

}  // namespace

// Init must run before any other call, so Create hands out only an initialized processor; when
// Init fails, the unique_ptr destroys the partly built object.
absl::StatusOr<std::unique_ptr<PrePostProcessor>> PrePostProcessor::Create(
    const PrePostProcessorSpec& spec, bool skip_postprocessor) {
  std::unique_ptr<PrePostProcessor> processor(new PrePostProcessor(spec, skip_postprocessor));
  RETURN_IF_ERROR(processor->Init());
  return processor;
}

PrePostProcessor::PrePostProcessor(const PrePostProcessorSpec& spec, bool skip_postprocessor)
    : spec_(spec), skip_postprocessor_(skip_postprocessor) {}

PrePostProcessor::~PrePostProcessor() = default;

absl::Status PrePostProcessor::Init() {
  for (const PrePostProcessorSpec_Config& config : spec_.configs()) {
    std::string label = ConfigLabel(config);
    // emplace keeps the first config for a label, so a repeated pair, or a second config with both
    // languages empty, is an error rather than being silently dropped.
    if (!lang_pair_to_config_.emplace(label, config).second) {
      return util::InvalidArgumentErrorBuilder() << "Dupilcate config for label: " << label;
    }
  }
  const auto default_config = lang_pair_to_config_.find(kDefaultLabel);
  if (default_config != lang_pair_to_config_.end()) {
    default_config_ = std::make_unique<PrePostProcessorSpec_Config>(default_config->second);
  }
  preprocessor_ = std::make_unique<nlp::ExtendedPreprocessor>(
      absl::StrJoin(spec_.preproc_components(), ","), "", "", "", false, false);
  // A failure while building the preprocessor shows up in its status(), not in its construction,
  // so it is checked here.
  if (!preprocessor_->status().ok()) return util::StatusBuilder(preprocessor_->status());
  // Build every postprocessor now rather than at the first translation.
  nlp::legacy_postproc::PostProcessorSelector::GetSingletonPostProcessorSelector();
  return absl::OkStatus();
}

const PrePostProcessorSpec_Config* PrePostProcessor::GetConfigForLangPair(
    absl::string_view source_language, absl::string_view target_language) const {
  // An exact pair match wins; otherwise the default config is used, and null when there is none.
  const auto it = lang_pair_to_config_.find(PairLabel(source_language, target_language));
  if (it != lang_pair_to_config_.end()) return &it->second;
  return default_config_.get();
}

absl::Status PrePostProcessor::Preprocess(absl::string_view source_language,
                                          absl::string_view target_language,
                                          absl::string_view source_text,
                                          std::vector<PreProcessorOutput>* outputs) const {
  outputs->clear();
  const PrePostProcessorSpec_Config* config =
      GetConfigForLangPair(source_language, target_language);
  if (config == nullptr) {
    *outputs = PassThrough(source_text);
    return absl::OkStatus();
  }
  nlp::ExtendedPreprocOptions options(source_language, /*normalize=*/true);
  options.inference_mode = true;
  options.options[nlp::ExtendedPreprocOptions::k2xx] =
      nlp::nmt::data::NormalizeLanguageCode(target_language);
  const std::string todo = absl::StrJoin(config->preproc_source_todos(), ":");
  std::vector<nlp::Segment> segments;
  const absl::Status status =
      preprocessor_->PreprocessUsingText(options, todo, source_text, &segments);
  if (!status.ok()) return util::StatusBuilder(status) << "preprocessing with '" << todo << "'";
  outputs->reserve(segments.size());
  for (const nlp::Segment& segment : segments) {
    PreProcessorOutput output;
    // An index of -1 means the segment lacks the annotation.
    output.has_period_trick = nlp::PreprocUtilities::GetSegmentAnnotationIndex(
                                  segment, nlp::SegmentAnnotation::HAS_PERIOD_TRICK) != -1;
    output.raw_text = nlp::PreprocUtilities::GetRawText(segment);
    output.preprocessed_text = nlp::PreprocUtilities::GetSurfaceText(segment);
    outputs->push_back(std::move(output));
  }
  return absl::OkStatus();
}

std::vector<PreProcessorOutput> PrePostProcessor::Preprocess(
    absl::string_view source_language, absl::string_view target_language,
    absl::string_view source_text) const {
  std::vector<PreProcessorOutput> outputs;
  // On failure `outputs` is still empty, because segments are copied only after the preprocessor
  // succeeds, so the pass-through below replaces nothing partial.
  const absl::Status status = Preprocess(source_language, target_language, source_text, &outputs);
  if (status.ok()) return outputs;
  LOG(ERROR) << "Preprocessing failed for " << source_language << " to " << target_language
             << "; the text passes unchanged: " << status;
  return PassThrough(source_text);
}

absl::Status PrePostProcessor::Postprocess(absl::string_view /*source_language*/,
                                           absl::string_view target_language,
                                           absl::string_view source_text, absl::string_view text,
                                           bool has_period_trick, std::string* output) const {
  output->clear();
  // Besides skipping work, this keeps the decrement of end() below from running on empty text.
  if (text.empty()) return absl::OkStatus();
  const i18n::languages::Language language = LanguageOf(target_language);
  // The text is returned unchanged, with no period-trick stripping either.
  if (language == i18n::languages::UNKNOWN_LANGUAGE) {
    *output = std::string(text);
    return absl::OkStatus();
  }
  std::string stripped(text);
  if (has_period_trick) {
    // Takes the last code point, and if it ends a sentence, drops it and trims whitespace from the
    // rest; for example, "Hola ." becomes "Hola".
    UnicodeText unicode;
    unicode.PointToUTF8(text.data(), static_cast<int>(text.size()));
    UnicodeText::const_iterator last = unicode.end();
    --last;
    const std::string symbol = unicode.UTF8Substring(last, unicode.end());
    if (IsSentenceEndSymbol(target_language, symbol)) {
      const UnicodeText before(unicode.begin(), last);
      const UnicodeText trimmed = TrimWhitespace(before);
      stripped.assign(trimmed.utf8_data(), trimmed.utf8_length());
    }
  }
  // Skipping the postprocessor still keeps the period-trick stripping done above.
  if (skip_postprocessor_) {
    *output = std::move(stripped);
    return absl::OkStatus();
  }
  PreProcText pptext;
  const absl::Status status =
      nlp::legacy_postproc::PostProcessorSelector::GetSingletonPostProcessorSelector()
          ->PostProcessString(language, stripped, source_text, false, false, &pptext);
  // The stripped text is left in `output`, so a caller that ignores the error still gets usable
  // text.
  if (!status.ok()) {
    *output = std::move(stripped);
    return util::StatusBuilder(status) << "postprocessing for " << target_language;
  }
  *output = pptext.GetRawString(" ", "\n");
  return absl::OkStatus();
}

std::string PrePostProcessor::Postprocess(absl::string_view source_language,
                                          absl::string_view target_language,
                                          absl::string_view source_text, absl::string_view text,
                                          bool has_period_trick) const {
  std::string output;
  const absl::Status status = Postprocess(source_language, target_language, source_text, text,
                                          has_period_trick, &output);
  if (!status.ok()) {
    // `output` then holds the stripped text from the failed postprocessor call.
    LOG(ERROR) << "Postprocessing failed; the text is returned as it stands: " << status;
  }
  return output;
}

}  // namespace prepostprocessor
}  // namespace offline
}  // namespace translating
