// `varok_nlp::Config`: the language-pair key of the phrase decoder. It is built from a text of
// comma-separated key=value settings, optionally followed by "/" and a second list:
//
//   varok_nlp::Config config("mttrain_srclang=en,mttrain_trglang=de/domain=news");
//   config.source();  // ENGLISH
//   config.id();      // 16-bit id of the settings before the "/"
//
// The settings "mttrain_srclang" and "mttrain_trglang" name the languages by code or name. Keys
// order and compare by their text, so equal settings written in another order are another key.
//
// Errors: the constructors are for the decoder's own configuration; a repeated key, a missing
// language setting or an unknown language stops the process. Settings from package data go
// through `Config::Create`, which answers the same faults with INVALID_ARGUMENT.
//
// A value type: copies are independent; no locks.
#ifndef NLP_VAROK_NLP_CONFIG_H_
#define NLP_VAROK_NLP_CONFIG_H_

#include <stdint.h>

#include <map>
#include <ostream>
#include <string>

#include "absl/status/statusor.h"
#include "i18n/languages/internal/languages.h"

namespace varok_nlp {

class Config {
 public:
  explicit Config(const std::string& text);
  // The key of the text "mttrain_srclang=" + LanguageName(source) + ",mttrain_trglang=" +
  // LanguageName(target).
  Config(i18n::languages::Language source, i18n::languages::Language target);
  // The key of two settings maps: the text lists the first map's entries in key order, then, when
  // the second map is not empty, "/" and its entries.
  Config(std::map<std::string, std::string> config_map,
         std::map<std::string, std::string> extra_map);
  Config(const Config&) = default;
  Config& operator=(const Config&) = default;

  // The key the constructor of the same arguments builds, or INVALID_ARGUMENT naming the fault
  // where that constructor stops the process: a repeated key, a missing language setting or one
  // that names no language (from two languages: a value outside the table, which has no name).
  static absl::StatusOr<Config> Create(const std::string& text);
  static absl::StatusOr<Config> Create(i18n::languages::Language source,
                                       i18n::languages::Language target);

  // The text exactly as passed in or as built.
  const std::string& text() const { return text_; }
  const std::map<std::string, std::string>& config_map() const { return config_map_; }
  const std::map<std::string, std::string>& extra_map() const { return extra_map_; }
  i18n::languages::Language source() const { return source_; }
  i18n::languages::Language target() const { return target_; }
  // The low 16 bits of a sum of hashes over the settings before the "/"; independent of their
  // order.
  uint32_t id() const { return id_; }

  // The source and target codes, then "_" and the value of each extra setting in key order:
  // "ende_news".
  std::string ShortName() const;

 private:
  Config() = default;

  std::string text_;
  std::map<std::string, std::string> config_map_;
  std::map<std::string, std::string> extra_map_;
  i18n::languages::Language source_ = i18n::languages::UNKNOWN_LANGUAGE;
  i18n::languages::Language target_ = i18n::languages::UNKNOWN_LANGUAGE;
  uint32_t id_ = 0;
};

// Keys order by their text, bytewise.
inline bool operator<(const Config& a, const Config& b) { return a.text() < b.text(); }
inline bool operator==(const Config& a, const Config& b) { return a.text() == b.text(); }
inline bool operator!=(const Config& a, const Config& b) { return !(a == b); }

// Writes the text.
std::ostream& operator<<(std::ostream& out, const Config& config);

// The language named by the setting `key`; stops the process when the key is missing or names no
// language.
i18n::languages::Language Lang(const std::map<std::string, std::string>& config_map,
                               const std::string& key);
// The same, or INVALID_ARGUMENT when the key is missing ("Map key not found: " and the key) or
// names no language.
absl::StatusOr<i18n::languages::Language> FindLang(
    const std::map<std::string, std::string>& config_map, const std::string& key);
// The 16-bit id of a settings map (0 for an empty map).
int ConfigId(const std::map<std::string, std::string>& config_map);

}  // namespace varok_nlp

#endif  // NLP_VAROK_NLP_CONFIG_H_
