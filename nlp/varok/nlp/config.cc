/*
 * Parses a settings text into two sorted maps, the part before the first "/" and the part after,
 * and derives from the first map the source and target languages and a 16-bit id. Each constructor
 * and its Create counterpart run the same steps in the same order: parse or build the text, read
 * mttrain_srclang, then mttrain_trglang, then hash. Where Create returns INVALID_ARGUMENT, the
 * constructor stops the process instead. Text given by the caller is kept verbatim, so comparison
 * follows it, while the id depends only on the contents of the first map.
 */
#include "nlp/varok/nlp/config.h"

#include <utility>
#include <vector>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/status/status.h"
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
  // insert leaves an existing entry untouched and reports false, so the first value of a key is
  // kept.
  return m->insert(value).second;
}

absl::Status ParseSettings(absl::string_view text, std::map<std::string, std::string>* m) {
  // Empty pieces are skipped, so ",," or a trailing comma adds nothing. On a duplicate, the
  // entries parsed before it stay in the map.
  for (absl::string_view piece : absl::StrSplit(text, ',', absl::SkipEmpty())) {
    // Only the first "=" splits, so "k=a=b" gives the value "a=b". A piece with no "=" gives an
    // empty value.
    std::vector<std::string> key_value = absl::StrSplit(piece, absl::MaxSplits('=', 1));
    const std::pair<std::string, std::string> value(
        key_value[0], key_value.size() > 1 ? key_value[1] : std::string());
    if (!InsertIfNotPresent(m, value)) {
      // The message carries the second value: "mttrain_srclang=en,mttrain_srclang=de" gives
      // "duplicate value: (mttrain_srclang, de)".
      return absl::InvalidArgumentError(
          absl::StrCat("duplicate value: (", value.first, ", ", value.second, ")"));
    }
  }
  return absl::OkStatus();
}

// Splits `text` at its first "/" into the two settings maps.
absl::Status ParseText(const std::string& text, std::map<std::string, std::string>* config_map,
                       std::map<std::string, std::string>* extra_map) {
  // Only the first slash separates, so later slashes stay inside extra values. With no slash,
  // substr(0, npos) is the whole text and extra_map is left empty.
  const size_t slash = text.find('/');
  const absl::string_view whole(text);
  absl::Status parsed = ParseSettings(whole.substr(0, slash), config_map);
  // The extra part is parsed only when the first part parsed without error.
  if (parsed.ok() && slash != std::string::npos) {
    parsed = ParseSettings(whole.substr(slash + 1), extra_map);
  }
  return parsed;
}

namespace vtl {

const std::string& FindOrDie(const std::map<std::string, std::string>& m, const std::string& key) {
  auto it = m.find(key);
  // The death tests look for this fatal message.
  if (it == m.end()) LOG(FATAL) << "Map key not found: " << key;
  return it->second;
}

}  // namespace vtl

std::string TextOfPair(i18n::languages::Language source, i18n::languages::Language target) {
  const char* source_name = LanguageName(source);
  const char* target_name = LanguageName(target);
  // A language without a name contributes an empty value, which Lang or FindLang then rejects.
  return std::string("mttrain_srclang=") + (source_name ? source_name : "") +
         ",mttrain_trglang=" + (target_name ? target_name : "");
}

std::string SettingsText(const std::map<std::string, std::string>& m) {
  // Yields "k1=v1,k2=v2" in the map's key order.
  return absl::StrJoin(m, ",", absl::PairFormatter("="));
}

}  // namespace

i18n::languages::Language Lang(const std::map<std::string, std::string>& config_map,
                               const std::string& key) {
  i18n::languages::Language lang;
  // On an unknown language the CHECK reports its own condition text. A missing key dies inside
  // FindOrDie instead.
  CHECK(LanguageFromCodeOrName(vtl::FindOrDie(config_map, key), &lang));
  return lang;
}

absl::StatusOr<i18n::languages::Language> FindLang(
    const std::map<std::string, std::string>& config_map, const std::string& key) {
  const auto it = config_map.find(key);
  if (it == config_map.end()) {
    return absl::InvalidArgumentError(absl::StrCat("Map key not found: ", key));
  }
  i18n::languages::Language lang;
  if (!LanguageFromCodeOrName(it->second, &lang)) {
    return absl::InvalidArgumentError(
        absl::StrCat("Setting ", key, " names no language: \"", it->second, "\""));
  }
  return lang;
}

int ConfigId(const std::map<std::string, std::string>& config_map) {
  uint64_t sum = 0;
  // Each value is hashed with a seed derived from its key, and the hashes are added. Addition
  // makes the result independent of entry order, and the uint64 sum wraps freely.
  for (const auto& [key, value] : config_map) {
    sum += NUVIOx_Hash64StringWithSeed(value.data(), value.size(),
                                       FingerprintInterleavedImplementation(key));
  }
  // Keeping the low 16 bits gives a range of 0 to 65535. An empty map sums to 0.
  return static_cast<int>(sum & 0xffff);
}

Config::Config(const std::string& text) : text_(text) {
  // The text is stored unchanged before parsing, so two orderings of equal settings compare
  // unequal yet share an id.
  const absl::Status parsed = ParseText(text, &config_map_, &extra_map_);
  CHECK(parsed.ok()) << parsed.message();
  source_ = Lang(config_map_, "mttrain_srclang");
  target_ = Lang(config_map_, "mttrain_trglang");
  id_ = static_cast<uint32_t>(ConfigId(config_map_));
}

Config::Config(i18n::languages::Language source, i18n::languages::Language target)
    : Config(TextOfPair(source, target)) {}

absl::StatusOr<Config> Config::Create(const std::string& text) {
  // The private default constructor leaves both languages UNKNOWN_LANGUAGE and the id 0 until
  // every check has passed. An error returns before any of them is set.
  Config config;
  config.text_ = text;
  absl::Status parsed = ParseText(text, &config.config_map_, &config.extra_map_);
  if (!parsed.ok()) return parsed;
  // The source is read first, so a text lacking both settings reports mttrain_srclang.
  absl::StatusOr<i18n::languages::Language> source =
      FindLang(config.config_map_, "mttrain_srclang");
  if (!source.ok()) return source.status();
  absl::StatusOr<i18n::languages::Language> target =
      FindLang(config.config_map_, "mttrain_trglang");
  if (!target.ok()) return target.status();
  config.source_ = *source;
  config.target_ = *target;
  config.id_ = static_cast<uint32_t>(ConfigId(config.config_map_));
  return config;
}

absl::StatusOr<Config> Config::Create(i18n::languages::Language source,
                                      i18n::languages::Language target) {
  return Create(TextOfPair(source, target));
}

Config::Config(std::map<std::string, std::string> config_map,
               std::map<std::string, std::string> extra_map)
    : config_map_(std::move(config_map)), extra_map_(std::move(extra_map)) {
  // The text is rebuilt from the sorted maps, so entries passed in any order give one text. The
  // "/" is added only when the extra map is not empty.
  text_ = SettingsText(config_map_);
  if (!extra_map_.empty()) absl::StrAppend(&text_, "/", SettingsText(extra_map_));
  source_ = Lang(config_map_, "mttrain_srclang");
  target_ = Lang(config_map_, "mttrain_trglang");
  id_ = static_cast<uint32_t>(ConfigId(config_map_));
}

std::string Config::ShortName() const {
  const char* source_code = LanguageCode(source_);
  const char* target_code = LanguageCode(target_);
  // A null code adds nothing.
  std::string name = absl::StrCat(source_code ? source_code : "", target_code ? target_code : "");
  // Extra values follow in key order, not text order: "/z=2,a=1" gives "_1_2".
  for (const auto& entry : extra_map_) absl::StrAppend(&name, "_", entry.second);
  return name;
}

std::ostream& operator<<(std::ostream& out, const Config& config) { return out << config.text(); }

}  // namespace varok_nlp
