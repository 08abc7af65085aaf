// Script codes: ISO 15924 scripts as 8-bit values numbered like ICU's UScriptCode, with two values
// swapped so that 0 is the unknown script Zzzz (ICU's 0 is Zyyy, common, which here is 103).
// 200 (kNoScript) means "no script" in a language code.
//
// ScriptCodeConverter converts between these values and their four-letter names, in any letter
// case ("latn", "LATN" and "Latn" all give 25; ToOther(25) is "Latn").
#ifndef I18N_IDENTIFIERS_SCRIPTCODE_H_
#define I18N_IDENTIFIERS_SCRIPTCODE_H_

#include <cstdint>

#include "absl/strings/string_view.h"
#include "i18n/identifiers/codeconverter.h"
#include "unicode/uscript.h"

namespace i18n_identifiers {

using ScriptCode = uint8_t;

// The unknown script, Zzzz.
inline constexpr ScriptCode kUnknownScript = 0;
// The number of known scripts: values 0 to kNumScripts - 1.
inline constexpr int kNumScripts = 200;
// No script at all (a language code without a script subtag).
inline constexpr ScriptCode kNoScript = 200;

// Process-wide converter between script codes and their names, built on first use.
class ScriptCodeConverter : public CaseNormalizingStringConverter<ScriptCode> {
 public:
  static const ScriptCodeConverter* GetSingleton();

  // ILLFORMED_CODE unless `text` is four ASCII letters; then VALID_CODE for a known script name
  // (in any case) and UNKNOWN_CODE otherwise.
  CodeStatus GetStatusFromOther(absl::string_view text) const override;
  // VALID_CODE for the values of known scripts, ILLFORMED_CODE otherwise (kNoScript included).
  CodeStatus GetStatus(ScriptCode code) const override;
  // Zzzz.
  ScriptCode GetUnknown() const override { return kUnknownScript; }

 private:
  ScriptCodeConverter();
};

}  // namespace i18n_identifiers

namespace i18n_utils {

// Converts between ICU's numbering and ScriptCode (0 and 103 swap). Negative ICU codes give Zzzz.
i18n_identifiers::ScriptCode ScriptCodeFromUScriptCode(UScriptCode code);
UScriptCode UScriptCodeFromScriptCode(i18n_identifiers::ScriptCode code);

}  // namespace i18n_utils

#endif  // I18N_IDENTIFIERS_SCRIPTCODE_H_
