// Registers the library's own ICU transform rules with ICU, so that ICU transliterator IDs
// (also compound ones such as "PreprocessHindi; Any-Latin; PostprocessHindi") can name them like
// ICU's built-in transliterators.
//
// The rule files are compiled into the library; at start-up the module initialiser
// "icutranslitruleloader" mounts them under "/memfile/vorpexdata/i18n/translit", the default of
// the flag `translit_rules_dir`. The rule file of ID X is `translit_rules_dir`/X.txt.
//
//   i18n_translit::ICUTranslitRuleLoader::load("Lao-Latin");
//   ... icu::Transliterator::createInstance("Lao-Latin; Any-Latin", ...) ...
//
// A rule file is UTF-8 ICU transform rule text; lines whose first byte is "#" and empty lines are
// dropped before compiling, everything else (also text after an indented "#") goes to ICU.
//
// Errors: files under "/memfile" are part of the library, so a missing or broken one stops the
// process. Files elsewhere (a `translit_rules_dir` on disk) are outside data: a missing or broken
// one is logged at ERROR and nothing is registered; the ID then stays unknown to ICU. Rule text
// that would crash or stall ICU's compiler (see rule_text_check.h) is refused the same way.
//
// The table of the embedded files, `embedded_transliteration_data_create()` and `_size()`, is
// declared by the generated header "i18n/translit/embedded_transliteration_data.h".
//
// Thread-safety: loads are serialised by one process-wide mutex. Registrations are permanent; an
// ID that ICU already knows is never compiled again.
#ifndef I18N_TRANSLIT_ICU_TRANSLIT_RULE_LOADER_H_
#define I18N_TRANSLIT_ICU_TRANSLIT_RULE_LOADER_H_

#include <string>

#include "absl/flags/declare.h"
#include "i18n/translit/transliterator_spec.pb.h"

// The directory rule files are read from; default "/memfile/vorpexdata/i18n/translit".
ABSL_DECLARE_FLAG(std::string, translit_rules_dir);

namespace i18n_translit {

class ICUTranslitRuleLoader {
 public:
  // Registers `translit_rules_dir`/`id`.txt under `id`, forward. True when the ID is registered
  // afterwards (also when it already was).
  static bool load(const std::string& id);

  // Reads the rule file at `path`, compiles it in `direction` and registers it under `id`,
  // unless ICU already knows `id` (logged at INFO, nothing read). True when the ID is registered
  // afterwards. Failures: see the file comment; a direction other than FORWARD or REVERSE is a
  // programming error and stops the process.
  static bool LoadRules(const std::string& id, const std::string& path,
                        TransDirection direction);
};

}  // namespace i18n_translit

#endif  // I18N_TRANSLIT_ICU_TRANSLIT_RULE_LOADER_H_
