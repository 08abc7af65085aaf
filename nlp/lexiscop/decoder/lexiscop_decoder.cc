#include "nlp/lexiscop/decoder/lexiscop_decoder.h"

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/numbers.h"
#include "nlp/varok/base/registerer.h"
#include "nlp/varok/mt/feature_function_registerer.h"

namespace varok_mt {

constexpr char OfflineCDefault::ff_name_[];
constexpr char OfflinePhrase::ff_name_[];

namespace {

const varok::base::RegistererWrapper<FeatureFunctionRegisterer, OfflineCDefault>
    cdefault_registration("OfflineCDefault", OfflineCDefault::ff_name_,
                          "nlp/lexiscop/decoder/lexiscop_decoder", 0);
const varok::base::RegistererWrapper<FeatureFunctionRegisterer, OfflinePhrase>
    phrase_registration("OfflinePhrase", OfflinePhrase::ff_name_,
                        "nlp/lexiscop/decoder/lexiscop_decoder", 0);

}  // namespace
}  // namespace varok_mt

DecoderOptions::DecoderOptions(absl::string_view s) { CHECK(ParseFromString(s)); }

DecoderOptions::DecoderOptions(absl::string_view s, bool* ok) { *ok = ParseFromString(s); }

bool DecoderOptions::ParseFromString(absl::string_view s) {
  const size_t colon = s.find(':');
  const absl::string_view prefix = s.substr(0, colon);
  const absl::string_view rest =
      colon == absl::string_view::npos ? absl::string_view() : s.substr(colon + 1);
  int32_t length;
  if (!absl::SimpleAtoi(prefix, &length)) {
    LOG(INFO) << "Could not parse number from '" << prefix << "'";
    return false;
  }
  // The stored length is package data: it must fit the bytes that follow.
  if (length < 0 || static_cast<size_t>(length) > rest.size()) {
    LOG(INFO) << "Declared length " << length << " does not fit the " << rest.size()
              << " bytes after the colon.";
    return false;
  }
  lexiscop::DecoderOptions message;
  if (!message.ParseFromArray(rest.data(), length)) {
    LOG(INFO) << "Could not parse proto buffer.";
    return false;
  }
  src_lang = static_cast<i18n::languages::Language>(message.src_lang());
  trg_lang = static_cast<i18n::languages::Language>(message.trg_lang());
  for (const lexiscop::DecoderModeOptions& entry : message.mode_options()) {
    DecoderModeOptions& mode = mode_options[entry.mode()];
    mode.pt_weight = entry.pt_weight();
    mode.monotone_weight = entry.monotone_weight();
    mode.ngram_order = entry.ngram_order();
    mode.jump_width = entry.jump_width();
    mode.beamsize_cardinality = entry.beamsize_cardinality();
    mode.beamsize_coverage = entry.beamsize_coverage();
    mode.preproc_todo = entry.preproc_todo();
    mode.flag_21 = entry.flag_21();
    mode.lm_weight.insert(mode.lm_weight.end(), entry.lm_weight().begin(),
                          entry.lm_weight().end());
  }
  return true;
}

std::ostream& operator<<(std::ostream& out, const DecoderModeOptions& options) {
  out << "pt_weight: " << options.pt_weight << "\n";
  for (float weight : options.lm_weight) out << "lm_weight: " << weight << " ";
  out << "monotone_weight: " << options.monotone_weight << "\n";
  out << "jump_width: " << options.jump_width << "\n";
  out << "beamsize_cardinality: " << options.beamsize_cardinality << "\n";
  out << "beamsize_coverage: " << options.beamsize_coverage << "\n";
  out << "preproc_todo: " << options.preproc_todo << "\n";
  return out;
}

std::ostream& operator<<(std::ostream& out, const DecoderOptions& options) {
  out << "src_lang: " << static_cast<int>(options.src_lang) << "\n";
  out << "trg_lang: " << static_cast<int>(options.trg_lang) << "\n";
  for (const auto& [mode, mode_options] : options.mode_options) {
    const char* name = mode == lexiscop::CAMERA ? "CAMERA" : mode == lexiscop::TEXT ? "TEXT"
                                                                                  : "SPEECH";
    out << "Mode: " << name << "\n" << mode_options;
  }
  return out;
}

LexiscopDecoder::LexiscopDecoder(const DecoderOptions& options) : options_(options) {}

LexiscopDecoder::~LexiscopDecoder() = default;

std::vector<TranslationEntry> LexiscopDecoder::Decode2(
    const std::vector<std::pair<int, absl::string_view>>& /*tokens*/,
    const DecoderCandidateMap& /*candidates*/, bool /*flag*/) {
  return {};
}

const DecoderModeOptions* LexiscopDecoder::GetModeOptions() const {
  const auto it = options_.mode_options.find(lexiscop::TEXT);
  return it == options_.mode_options.end() ? nullptr : &it->second;
}
