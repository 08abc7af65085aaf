#include "nlp/varok/nlp/config.h"

#include <utility>
#include <vector>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "absl/strings/string_view.h"
#include "platform/fingerprint_interleaved.h"
#include "platform/string_hash.h"

namespace varok_nlp {
namespace {

bool InsertIfNotPresent(std::map<std::string, std::string>* m,
                        const std::pair<std::string, std::string>& value) {
  return m->insert(value).second;
}

void ParseSettings(absl::string_view text, std::map<std::string, std::string>* m) {
  for (absl::string_view piece : absl::StrSplit(text, ',', absl::SkipEmpty())) {
    std::vector<std::string> key_value = absl::StrSplit(piece, absl::MaxSplits('=', 1));
    const std::pair<std::string, std::string> value(
        key_value[0], key_value.size() > 1 ? key_value[1] : std::string());
    CHECK(InsertIfNotPresent(m, value))
        << "duplicate value: (" << value.first << ", " << value.second << ")";
  }
}

namespace vtl {

const std::string& FindOrDie(const std::map<std::string, std::string>& m, const std::string& key) {
  auto it = m.find(key);
  if (it == m.end()) LOG(FATAL) << "Map key not found: " << key;
  return it->second;
}

}  // namespace vtl

std::string TextOfPair(i18n::languages::Language source, i18n::languages::Language target) {
  const char* source_name = LanguageName(source);
  const char* target_name = LanguageName(target);
  return std::string("mttrain_srclang=") + (source_name ? source_name : "") +
         ",mttrain_trglang=" + (target_name ? target_name : "");
}

std::string SettingsText(const std::map<std::string, std::string>& m) {
  return absl::StrJoin(m, ",", absl::PairFormatter("="));
}

}  // namespace

i18n::languages::Language Lang(const std::map<std::string, std::string>& config_map,
                               const std::string& key) {
  i18n::languages::Language lang;
  CHECK(LanguageFromCodeOrName(vtl::FindOrDie(config_map, key), &lang));
  return lang;
}

int ConfigId(const std::map<std::string, std::string>& config_map) {
  uint64_t sum = 0;
  for (const auto& [key, value] : config_map) {
    sum += NUVIOx_Hash64StringWithSeed(value.data(), value.size(),
                                       FingerprintInterleavedImplementation(key));
  }
  return static_cast<int>(sum & 0xffff);
}

Config::Config(const std::string& text) : text_(text) {
  const size_t slash = text.find('/');
  const absl::string_view whole(text);
  ParseSettings(whole.substr(0, slash), &config_map_);
  if (slash != std::string::npos) ParseSettings(whole.substr(slash + 1), &extra_map_);
  source_ = Lang(config_map_, "mttrain_srclang");
  target_ = Lang(config_map_, "mttrain_trglang");
  id_ = static_cast<uint32_t>(ConfigId(config_map_));
}

Config::Config(i18n::languages::Language source, i18n::languages::Language target)
    : Config(TextOfPair(source, target)) {}

Config::Config(std::map<std::string, std::string> config_map,
               std::map<std::string, std::string> extra_map)
    : config_map_(std::move(config_map)), extra_map_(std::move(extra_map)) {
  text_ = SettingsText(config_map_);
  if (!extra_map_.empty()) absl::StrAppend(&text_, "/", SettingsText(extra_map_));
  source_ = Lang(config_map_, "mttrain_srclang");
  target_ = Lang(config_map_, "mttrain_trglang");
  id_ = static_cast<uint32_t>(ConfigId(config_map_));
}

std::string Config::ShortName() const {
  const char* source_code = LanguageCode(source_);
  const char* target_code = LanguageCode(target_);
  std::string name = absl::StrCat(source_code ? source_code : "", target_code ? target_code : "");
  for (const auto& entry : extra_map_) absl::StrAppend(&name, "_", entry.second);
  return name;
}

std::ostream& operator<<(std::ostream& out, const Config& config) { return out << config.text(); }

}  // namespace varok_nlp
