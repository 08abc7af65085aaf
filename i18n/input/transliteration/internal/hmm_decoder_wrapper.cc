/*
 * Loads HMM transliteration models into a single engine factory and makes transliterators that
 * each decode one word with their own engine. AppendModel reads a model's data scheme and its
 * setting scheme either from files under the model directory (no content provider) or by name
 * through the content provider. Data items go to the factory's data manager, and settings are
 * keyed by the engine id "<source>-<target>" and the fixed user id. CreateTransliterator later
 * asks the factory for an engine under the same id, so the same language strings must be used at
 * both steps. Each decode resets the engine, appends the word as one string and reads the ranked
 * candidates.
 */
#include "i18n/input/transliteration/internal/hmm_decoder_wrapper.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "file/base/path.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/scheme_utils.h"
#include "i18n/input/engine/hmm/internal/decoder/scored_input.h"
#include "i18n/input/engine/hmm/internal/storage/data_info.h"
#include "i18n/input/engine/hmm/internal/storage/pointer_wrapper_mmap.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input {
namespace transliteration {
namespace {

namespace hmm = ::i18n_input::engine::hmm;

// The format version of data schemes the engine reads.
constexpr int kEngineFormatVersion = 2;

// For "ko" and "en" this gives "ko-en". AppendModel and CreateTransliterator both derive the id
// this way, so an engine finds settings only when the pair strings match exactly.
std::string EngineId(absl::string_view source_language, absl::string_view target_language) {
  return absl::StrCat(source_language, "-", target_language);
}

// Renders a pair as "(ko,en)" for log lines.
std::string LanguagePairText(const proto::TransliteratorConfig& config) {
  return absl::StrCat("(", config.source_language(), ",", config.target_language(), ")");
}

// An engine data item over the provider's `bytes`, used in place.
hmm::DataInfo DataInfoOverBytes(const hmm::proto::DataInfo& item, absl::string_view bytes) {
  engine::MemoryChunk chunk(
      new engine::PointerWrapperMMap(const_cast<char*>(bytes.data()), bytes.size()));
  // Optional fields are copied only when set, so an item without a load option or creator type
  // name keeps the DataInfo defaults for those fields.
  hmm::DataInfo info(item.data_type(), chunk);
  info.type_name = item.type_name();
  if (item.has_load_option()) info.serialized_load_option = item.load_option().SerializeAsString();
  if (item.has_creator_type_name()) info.creator_type_name = item.creator_type_name();
  return info;
}

// Registered during static initialisation under the name DecoderWrapperNameOfType returns for
// HMM_DECODER, so Create can find this wrapper.
const auto kHmmDecoderWrapperRegistration =
    util_registration::internal::RegisterStatically<DecoderWrapperInterfaceRegisterer>(
        "HmmDecoderWrapper", "i18n/input/transliteration/internal/hmm_decoder_wrapper",
        util_registration::ClassRegisterer<DecoderWrapperInterface,
                                           const ContentProviderInterface*>::
            Create<HmmDecoderWrapper>);

}  // namespace

HmmDecoderWrapper::HmmDecoderWrapper(const ContentProviderInterface* content_provider)
    : content_provider_(content_provider) {}

HmmDecoderWrapper::~HmmDecoderWrapper() = default;

bool HmmDecoderWrapper::AppendModel(const proto::TransliteratorConfig& config) {
  const std::string engine_id = EngineId(config.source_language(), config.target_language());
  // Refused before anything is enrolled, so a model without options leaves the factory unchanged.
  if (!config.has_hmm_decoder_options()) {
    LOG(ERROR) << "Fail to load the hmm decoder model for the language pair: "
               << LanguagePairText(config) << ", because it doesn't have hmm_decoder_options.";
    return false;
  }
  const proto::HmmDecoderOptions& options = config.hmm_decoder_options();
  // With no content provider, scheme names are joined onto model_directory. The same directory is
  // also passed to data scheme enrolment, presumably for resolving item locations.
  if (content_provider_ == nullptr) {
    const std::string& directory = options.model_directory();
    bool enrolled = true;
    // An empty data scheme name skips data enrolment and leaves `enrolled` true, so only the
    // setting scheme is enrolled.
    if (!options.data_scheme_file().empty()) {
      enrolled = hmm::EnrollDataSchemeFromFile(
          file::JoinPath(directory, options.data_scheme_file()),
          hmm::SchemeFileFormatFromString(options.data_scheme_file_format()), directory,
          &engine_factory_);
    }
    // The && short-circuits: when the data scheme fails, no settings are enrolled for this engine
    // id.
    if (enrolled &&
        hmm::EnrollSettingSchemeFromFile(file::JoinPath(directory, options.setting_scheme_file()),
                                         hmm::SchemeFileFormatFromString(
                                             options.setting_scheme_file_format()),
                                         engine_id, kDefaultUserID, &engine_factory_)) {
      // The success line is logged only on the disk path; the provider path below returns true
      // without logging.
      LOG(INFO) << "Successfully enrolled hmm decoder transliterator for the language pair: "
                << LanguagePairText(config) << ".";
      return true;
    }
  } else if (EnrollDataSchemeByContentProvider(options) &&
             EnrollSettingSchemeByContentProvider(options, engine_id)) {
    return true;
  }
  // Both paths fall through to here whenever any step refuses the model.
  LOG(ERROR) << "Failed to enroll the hmm decoder for the language pair: "
             << LanguagePairText(config) << ".";
  return false;
}

bool HmmDecoderWrapper::EnrollDataSchemeByContentProvider(const proto::HmmDecoderOptions& options) {
  const std::string& name = options.data_scheme_file();
  // Nothing to enrol; this counts as success, matching the disk path.
  if (name.empty()) return true;
  hmm::proto::DataScheme scheme;
  if (!hmm::GetDataScheme(name, content_provider_->GetContent(name),
                          hmm::SchemeFileFormatFromString(options.data_scheme_file_format()),
                          &scheme)) {
    return false;
  }
  // A scheme that does not set format_version is accepted. Only a set, differing version is
  // refused; for example, 1 against 2 fails.
  if (scheme.has_format_version() && scheme.format_version() != kEngineFormatVersion) {
    LOG(ERROR) << "The format version of the model(" << scheme.format_version()
               << ") is incompatible with the hmm engine(" << kEngineFormatVersion << ").";
    return false;
  }
  // The loop keeps going after a failure so every item is tried. One failure makes the result
  // false, but items accepted before or after it stay enrolled.
  bool all_enrolled = true;
  for (const hmm::proto::DataInfo& item : scheme.data_info()) {
    const absl::string_view bytes = content_provider_->GetContent(item.location());
    // The provider signals a missing name with empty content, so an empty item is treated as
    // absent and skipped.
    if (bytes.empty()) {
      LOG(ERROR) << "Unable to load build-in data at: " << item.location() << "'.";
      all_enrolled = false;
      continue;
    }
    // Items are keyed by their data_id; the DataInfo points at the provider's bytes rather than a
    // copy.
    if (!engine_factory_.GetDataManager()->EnrollData(item.data_id(),
                                                       DataInfoOverBytes(item, bytes))) {
      all_enrolled = false;
    }
  }
  return all_enrolled;
}

bool HmmDecoderWrapper::EnrollSettingSchemeByContentProvider(
    const proto::HmmDecoderOptions& options, const std::string& engine_id) {
  const std::string& name = options.setting_scheme_file();
  const absl::string_view bytes = content_provider_->GetContent(name);
  // An absent setting scheme leaves the engine without settings: refused, as a missing file is.
  if (bytes.empty()) {
    LOG(ERROR) << "Unable to load " << name;
    return false;
  }
  // Settings go in under the pair's engine id and kDefaultUserID, the same ids
  // CreateTransliterator uses.
  return hmm::EnrollSettingSchemeFromBuffer(
      name, bytes, hmm::SchemeFileFormatFromString(options.setting_scheme_file_format()),
      engine_id, kDefaultUserID, &engine_factory_);
}

std::unique_ptr<TransliteratorInterface> HmmDecoderWrapper::CreateTransliterator(
    absl::string_view source_language, absl::string_view target_language) {
  // The pair is not checked against the models enrolled so far. An engine is requested and wrapped
  // even when no settings exist for the id, and such a transliterator gives no conversions.
  return std::make_unique<HmmDecoderTransliterator>(
      engine_factory_.CreateEngine(EngineId(source_language, target_language), kDefaultUserID));
}

HmmDecoderTransliterator::HmmDecoderTransliterator(
    std::unique_ptr<engine::hmm::HmmEngineInterface> engine)
    : engine_(std::move(engine)) {}

HmmDecoderTransliterator::~HmmDecoderTransliterator() = default;

void HmmDecoderTransliterator::Decode(absl::string_view input) {
  // Without the reset, the candidate list would also reflect input appended by an earlier call on
  // the same engine.
  engine_->Reset();
  // The whole word goes in as one scored input with zero scores. Append returns the last vertex
  // index, which bounds the range filled below.
  const int last_vertex =
      engine_->Append({hmm::ScoredInput(std::string(input), 0.0f, 0.0f)}, hmm::STRING_INPUT);
  // Filling from vertex 0 to the last vertex asks for candidates that cover the whole word.
  engine_->FillCandidateList(engine::lib::lattice::Range{0, last_vertex});
}

std::string HmmDecoderTransliterator::Transliterate(absl::string_view input) {
  Decode(input);
  // Guards index 0; with no candidates the result is an empty string rather than a read past the
  // list.
  if (engine_->GetCandidateCount() == 0) return std::string();
  return engine_->GetCandidateString(0);
}

std::vector<Result> HmmDecoderTransliterator::Transliterate(absl::string_view input, int k) {
  // Checked before Decode, so a non-positive k does no engine work.
  if (k <= 0) return {};
  Decode(input);
  // Caps the count at what the engine has. With 5 candidates, k=3 gives 3 results and k=10 gives
  // 5.
  const int count = std::min(engine_->GetCandidateCount(), k);
  std::vector<Result> results;
  results.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    results.push_back({engine_->GetCandidateString(i), engine_->GetCandidateRankingScore(i)});
  }
  return results;
}

}  // namespace transliteration
}  // namespace i18n_input
