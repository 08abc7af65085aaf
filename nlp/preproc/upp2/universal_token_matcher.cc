#include "nlp/preproc/upp2/universal_token_matcher.h"

#include <set>
#include <utility>

#include "absl/flags/flag.h"
#include "absl/log/check.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "nlp/components/component_utilities.h"
#include "nlp/preproc/internal/normalize_utf8.h"
#include "nlp/varok/nlp/languages.h"
#include "platform/fingerprint_interleaved.h"

ABSL_FLAG(std::string, token_data_version, "",
          "Version of the token data the token matcher was built for; empty when none is named.");

namespace nlp {
namespace universal_preprocessor {
namespace {

using i18n::languages::Language;
using i18n::languages::UNKNOWN_LANGUAGE;

uint64_t TokenFingerprint(absl::string_view token) {
  // Most tokens are normalised already; checking is cheaper than making the copy.
  if (NormalizeUTF8::IsNormalizedForMatch(token)) {
    return FingerprintInterleavedImplementation(token);
  }
  return FingerprintInterleavedImplementation(NormalizeUTF8::NormalizeForMatch(token));
}

}  // namespace

UniversalTokenMatcher::Entry::Entry(Language language, absl::string_view token,
                                    absl::string_view options)
    : language(language), token(token) {
  ComponentUtilities::OptionList items;
  ComponentUtilities::ParseOptionsString(options, &items);
  for (const auto& item : items) {
    const std::string& key = item.first;
    const std::string& value = item.second;
    CHECK(key == "is_case_sensitive") << "Unknown option: " << key;
    CHECK(absl::SimpleAtob(value, &is_case_sensitive));
  }
}

UniversalTokenMatcher::UniversalTokenMatcher(absl::string_view text) { LoadFromString(text); }

void UniversalTokenMatcher::LoadFromString(absl::string_view text) {
  entries_.clear();
  for (absl::string_view line : absl::StrSplit(text, '\n')) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<absl::string_view> v =
        absl::StrSplit(line, absl::ByAnyChar(" \t"), absl::SkipEmpty());
    CHECK(v.size() >= 2) << "Could not parse '" << line << "'";
    Language lang = UNKNOWN_LANGUAGE;
    CHECK(varok_nlp::Languages::LanguageFromCodeOrName(v[0], &lang)) << "Could not parse '" << v[0] << "'";
    const absl::string_view options = v.size() > 2 ? v[2] : absl::string_view();
    entries_[TokenFingerprint(v[1])].emplace_back(lang, v[1], options);
  }
}

bool UniversalTokenMatcher::HasToken(absl::string_view token) const {
  return FindToken(UNKNOWN_LANGUAGE, token);
}

bool UniversalTokenMatcher::HasLanguageToken(Language language, absl::string_view token) const {
  return FindToken(language, token);
}

bool UniversalTokenMatcher::FindToken(Language language, absl::string_view token) const {
  const auto found = entries_.find(TokenFingerprint(token));
  if (found == entries_.end()) return false;
  for (const Entry& entry : found->second) {
    if (language != UNKNOWN_LANGUAGE && language != entry.language) continue;
    if (!entry.is_case_sensitive || entry.token == token) return true;
  }
  return false;
}

uint64_t UniversalTokenMatcher::GetFingerprint() const { return GetFingerprint(UNKNOWN_LANGUAGE); }

uint64_t UniversalTokenMatcher::GetFingerprint(Language language) const {
  std::set<std::string> lines;
  for (const auto& bucket : entries_) {
    for (const Entry& entry : bucket.second) {
      if (language != UNKNOWN_LANGUAGE && language != entry.language) continue;
      lines.insert(absl::StrCat(entry.token, "\t", entry.is_case_sensitive ? "1" : "0"));
    }
  }
  if (lines.empty()) return 0;
  return FingerprintInterleavedImplementation(absl::StrJoin(lines, "\n"));
}

}  // namespace universal_preprocessor
}  // namespace nlp
