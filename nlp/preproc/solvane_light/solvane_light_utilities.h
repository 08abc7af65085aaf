// Helpers of light preprocessing: language-pair labels brought into one normalised form, and the
// variables ("${name}") of a configuration's component specs listed and replaced.
//
// A normalised config string is "mttrain_srclang=" + source code + ",mttrain_trglang=" + target
// code, each code canonical (NormalizeLanguageCode) and "und" for an empty or unknown language:
//
//   SolvaneLightUtilities::GetNormalizedConfig("src=English,trg=pt-BR");
//   // "mttrain_srclang=en,mttrain_trglang=pt"
//
// Errors: labels come from configurations. A label without exactly two comma-separated fields is
// logged at ERROR and normalises to the empty string, which names no pair.
//
// Thread-safety: every function may be called from any thread.
#ifndef NLP_PREPROC_SOLVANE_LIGHT_SOLVANE_LIGHT_UTILITIES_H_
#define NLP_PREPROC_SOLVANE_LIGHT_SOLVANE_LIGHT_UTILITIES_H_

#include <map>
#include <set>
#include <string>
#include <utility>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/preproc/solvane_light/solvane.pb.h"

namespace nlp {

class SolvaneLightUtilities {
 public:
  // The label of the default pair, already normalised.
  static constexpr char kDefaultLabel[] = "mttrain_srclang=und,mttrain_trglang=und";

  // The normalised form of a label of two comma-separated fields whose values (after the first
  // "=" of each; none without "=") are language names or codes. An empty label gives
  // kDefaultLabel; a label of another field count is logged and gives "".
  static std::string GetNormalizedConfig(absl::string_view label);
  // As above, with the reason as INVALID_ARGUMENT "Could not parse label '<label>'".
  static absl::StatusOr<std::string> GetNormalizedConfigWithStatus(absl::string_view label);
  // The pair of two codes; two empty codes give kDefaultLabel.
  static std::string GetNormalizedConfig(absl::string_view source, absl::string_view target);
  // The pair of two languages, by their English names.
  static std::string GetNormalizedConfig(
      const std::pair<i18n::languages::Language, i18n::languages::Language>& languages);
  // The pair of a label "source:target".
  static std::string MakeLabel(absl::string_view label);
  // The two codes of a normalised config string.
  static std::pair<std::string, std::string> GetLanguageCodePair(absl::string_view config);

  // A copy of `message` whose component specs (fields 7, 3 and 4) have every "${name}" of a
  // variable in `variables` replaced by its value; config entries are left as they are.
  static varok_nn::SolvanePB RewriteSolvaneProto(const varok_nn::SolvanePB& message,
                                                 const std::map<std::string, std::string>& variables);
  // The names of the variables used in the options of the specs of field 7.
  static std::set<std::string> GetVariables(const varok_nn::SolvanePB& message);
  static bool HasVariables(const varok_nn::SolvanePB& message);

  // The canonical code of one language name or code, as used in normalised config strings.
  static std::string NormalizedCode(absl::string_view value);
};

}  // namespace nlp

#endif  // NLP_PREPROC_SOLVANE_LIGHT_SOLVANE_LIGHT_UTILITIES_H_
