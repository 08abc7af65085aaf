/*
 * Brings language-pair labels into one normalised config string and handles the "${name}"
 * variables of component specs. The label, code-pair and language-pair forms of
 * GetNormalizedConfig all end in GetNormalizedConfigWithStatus, which takes one value from each of
 * two comma-separated fields and passes each through NormalizedCode. MakeLabel and
 * GetLanguageCodePair call NormalizedCode directly, the latter after stripping the prefixes from a
 * config string. RewriteSolvaneProto returns a rewritten copy of the message, while GetVariables
 * only reads the specs of field 7.
 */
#include "nlp/preproc/solvane_light/solvane_light_utilities.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/log.h"
#include "absl/status/status.h"
#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_replace.h"
#include "absl/strings/str_split.h"
#include "nlp/common/internal/language_name_to_code.h"
#include "nlp/components/component_spec.h"
#include "nlp/components/component_utilities.h"
#include "nlp/nmt/data/public/language_util.h"

namespace nlp {
namespace {

constexpr absl::string_view kSourcePrefix = "mttrain_srclang=";
constexpr absl::string_view kTargetPrefix = "mttrain_trglang=";

// This is the one place where the "mttrain_srclang=<s>,mttrain_trglang=<t>" layout is put together
// from codes; two "und" codes give the text of kDefaultLabel.
std::string ConfigOfCodes(absl::string_view source_code, absl::string_view target_code) {
  return absl::StrCat(kSourcePrefix, source_code, ",", kTargetPrefix, target_code);
}

}  // namespace

// The checks run in order. Empty gives "und". "ga" in any case returns "ga" before the name
// lookup. A language name gives its language's code. Anything else is normalised as a code.
std::string SolvaneLightUtilities::NormalizedCode(absl::string_view value) {
  if (value.empty()) return "und";
  if (absl::EqualsIgnoreCase(value, "ga")) return "ga";
  i18n::languages::Language language;
  if (LanguageFromName(value, &language)) return nmt::data::NormalizeLanguageCode(language);
  return nmt::data::NormalizeLanguageCode(value);
}

absl::StatusOr<std::string> SolvaneLightUtilities::GetNormalizedConfigWithStatus(
    absl::string_view label) {
  // The empty label returns before splitting, because splitting "" would give one field and fail
  // the count.
  if (label.empty()) return std::string(kDefaultLabel);
  std::vector<absl::string_view> values;
  // Only the text after the first "=" of each field is kept, and the field name before it is
  // ignored. A field without "=" gives an empty value, so "en,de" becomes und,und.
  for (absl::string_view field : absl::StrSplit(label, ',')) {
    const size_t equals = field.find('=');
    values.push_back(equals == absl::string_view::npos ? absl::string_view()
                                                       : field.substr(equals + 1));
  }
  // A comma inside a value raises the count: "mttrain_srclang=en,fr,mttrain_trglang=de" splits
  // into three fields and is rejected.
  if (values.size() != 2) {
    return absl::InvalidArgumentError(absl::StrCat("Could not parse label '", label, "'"));
  }
  return ConfigOfCodes(NormalizedCode(values[0]), NormalizedCode(values[1]));
}

std::string SolvaneLightUtilities::GetNormalizedConfig(absl::string_view label) {
  absl::StatusOr<std::string> config = GetNormalizedConfigWithStatus(label);
  if (!config.ok()) {
    // Only the message is logged, and the caller gets "" instead of the status.
    LOG(ERROR) << config.status().message();
    return "";
  }
  return *std::move(config);
}

std::string SolvaneLightUtilities::GetNormalizedConfig(absl::string_view source,
                                                       absl::string_view target) {
  // Only when both are empty does the call return directly; with one empty code the label is still
  // built, and the empty value normalises to und.
  if (source.empty() && target.empty()) return GetNormalizedConfig(kDefaultLabel);
  return GetNormalizedConfig(absl::StrCat(kSourcePrefix, source, ",", kTargetPrefix, target));
}

std::string SolvaneLightUtilities::GetNormalizedConfig(
    const std::pair<i18n::languages::Language, i18n::languages::Language>& languages) {
  const auto name = [](i18n::languages::Language language) {
    const char* text = LanguageName(language);
    // A language without a name becomes "", which normalises to und.
    return absl::string_view(text != nullptr ? text : "");
  };
  return GetNormalizedConfig(absl::StrCat(kSourcePrefix, name(languages.first), ",",
                                          kTargetPrefix, name(languages.second)));
}

std::string SolvaneLightUtilities::MakeLabel(absl::string_view label) {
  // StrSplit always yields at least one part, so parts[0] exists even for ""; parts after the
  // second are ignored.
  const std::vector<absl::string_view> parts = absl::StrSplit(label, ':');
  const absl::string_view target = parts.size() > 1 ? parts[1] : absl::string_view();
  return ConfigOfCodes(NormalizedCode(parts[0]), NormalizedCode(target));
}

std::pair<std::string, std::string> SolvaneLightUtilities::GetLanguageCodePair(
    absl::string_view config) {
  // Removing both prefixes leaves "<s>,<t>". Each part then passes through GetLanguageCode and
  // NormalizedCode again, and a missing part becomes und.
  const std::string codes = absl::StrReplaceAll(config, {{kSourcePrefix, ""}, {kTargetPrefix, ""}});
  const std::vector<absl::string_view> parts = absl::StrSplit(codes, ',');
  const auto code = [&parts](size_t i) {
    const absl::string_view part = i < parts.size() ? parts[i] : absl::string_view();
    return NormalizedCode(GetLanguageCode(part).ToString());
  };
  return {code(0), code(1)};
}

varok_nn::SolvanePB SolvaneLightUtilities::RewriteSolvaneProto(
    const varok_nn::SolvanePB& message, const std::map<std::string, std::string>& variables) {
  varok_nn::SolvanePB rewritten = message;
  // With no variables, the copy is returned unchanged.
  if (variables.empty()) return rewritten;
  std::vector<std::pair<std::string, std::string>> replacements;
  for (const auto& variable : variables) {
    // Each variable becomes a "${name}" to value pair. StrReplaceAll applies all pairs in one
    // pass, so text produced by one replacement is not replaced again.
    replacements.emplace_back(absl::StrCat("${", variable.first, "}"), variable.second);
  }
  // Only the three spec fields are rewritten, so config labels keep their placeholders.
  for (auto* field : {rewritten.mutable_extended_preproc_components(),
                      rewritten.mutable_extended_preproc_components_src(),
                      rewritten.mutable_extended_preproc_components_trg()}) {
    for (std::string& spec : *field) spec = absl::StrReplaceAll(spec, replacements);
  }
  return rewritten;
}

std::set<std::string> SolvaneLightUtilities::GetVariables(const varok_nn::SolvanePB& message) {
  std::set<std::string> variables;
  // Only field 7 is scanned, so placeholders used only in the _src or _trg specs are not listed.
  for (const std::string& spec : message.extended_preproc_components()) {
    ComponentUtilities::GetVariables(ComponentBaseSpec(spec).GetOptions(), &variables);
  }
  return variables;
}

bool SolvaneLightUtilities::HasVariables(const varok_nn::SolvanePB& message) {
  // The full set is built only to test whether it is empty.
  return !GetVariables(message).empty();
}

}  // namespace nlp
