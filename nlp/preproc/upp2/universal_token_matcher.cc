/*
 * Holds a list of tokens, each with a language and a case flag, in a hash map keyed by a 64-bit
 * fingerprint of the token's match form, so spellings that normalise alike share one bucket.
 * LoadFromString parses the list line by line and appends an Entry to the bucket of its token.
 * Lookups fingerprint the queried token the same way, then scan that bucket for an entry of the
 * wanted language that either ignores case or has the exact bytes. For ASCII tokens,
 * fingerprinting uses a byte table when a one-time probe shows the normaliser works byte by byte.
 * GetFingerprint digests a sorted rendering of the entries, so load order does not matter.
 */
#include "nlp/preproc/upp2/universal_token_matcher.h"

#include <set>
#include <string>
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

// The match form of ASCII text byte by byte, when the match normalisation works so: each ASCII
// character becomes one ASCII character and no two of them combine or change order (checked on
// every pair, which covers longer texts too). `per_byte` false sends all text to the normaliser.
struct AsciiMatchForm {
  bool per_byte = true;
  char bytes[128] = {};

  // Probes the normaliser once per ASCII byte and then on all 128 × 128 byte pairs (16384 calls).
  // Both loops stop at the first failure, which leaves per_byte false and bytes only partly
  // filled.
  AsciiMatchForm() {
    for (int c = 0; c < 128 && per_byte; ++c) {
      const std::string form =
          NormalizeUTF8::NormalizeForMatch(std::string(1, static_cast<char>(c)));
      // A byte qualifies only when its form is exactly one ASCII byte; bytes[c] then records that
      // form.
      per_byte = form.size() == 1 && static_cast<unsigned char>(form[0]) < 128;
      if (per_byte) bytes[c] = form[0];
    }
    std::string pair(2, '\0');
    for (int a = 0; a < 128 && per_byte; ++a) {
      for (int b = 0; b < 128 && per_byte; ++b) {
        pair[0] = static_cast<char>(a);
        pair[1] = static_cast<char>(b);
        const std::string form = NormalizeUTF8::NormalizeForMatch(pair);
        per_byte = form.size() == 2 && form[0] == bytes[a] && form[1] == bytes[b];
      }
    }
  }
};

bool IsAsciiText(absl::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

uint64_t TokenFingerprint(absl::string_view token) {
  // Built on the first call and never freed; as a function-local static it is built once even when
  // callers race.
  static const AsciiMatchForm* const ascii = new AsciiMatchForm;
  // ASCII tokens, the usual case, skip the normaliser.
  if (ascii->per_byte && IsAsciiText(token)) {
    // Tokens of up to 64 bytes are mapped in a stack buffer, longer ones in a heap string of the
    // same length.
    char buffer[64];
    std::string long_form;
    char* form = buffer;
    if (token.size() > sizeof(buffer)) {
      long_form.resize(token.size());
      form = long_form.data();
    }
    for (size_t i = 0; i < token.size(); ++i) {
      form[i] = ascii->bytes[static_cast<unsigned char>(token[i])];
    }
    // Each byte maps to exactly one byte, so the form has the token's length.
    return FingerprintInterleavedImplementation(form, token.size());
  }
  // Most tokens are normalised already; checking is cheaper than making the copy.
  if (NormalizeUTF8::IsNormalizedForMatch(token)) {
    return FingerprintInterleavedImplementation(token);
  }
  return FingerprintInterleavedImplementation(NormalizeUTF8::NormalizeForMatch(token));
}

}  // namespace

// With no options, is_case_sensitive keeps its default false. Each item assigns the flag again, so
// a repeated key's last value wins.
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

// Clears first, so a second load replaces the first list. Each kept line needs at least a language
// and a token, and fields after the third are ignored. A line of blanks only has no fields and
// stops the process.
void UniversalTokenMatcher::LoadFromString(absl::string_view text) {
  entries_.clear();
  for (absl::string_view line : absl::StrSplit(text, '\n')) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<absl::string_view> v =
        absl::StrSplit(line, absl::ByAnyChar(" \t"), absl::SkipEmpty());
    CHECK(v.size() >= 2) << "Could not parse '" << line << "'";
    Language lang = UNKNOWN_LANGUAGE;
    // Accepts a code or an enumerator name, e.g. "de" or "ENGLISH".
    CHECK(varok_nlp::Languages::LanguageFromCodeOrName(v[0], &lang)) << "Could not parse '" << v[0] << "'";
    const absl::string_view options = v.size() > 2 ? v[2] : absl::string_view();
    // Stores the raw token bytes, which FindToken compares for case-sensitive entries; duplicate
    // lines are all kept.
    entries_[TokenFingerprint(v[1])].emplace_back(lang, v[1], options);
  }
}

bool UniversalTokenMatcher::HasToken(absl::string_view token) const {
  return FindToken(UNKNOWN_LANGUAGE, token);
}

bool UniversalTokenMatcher::HasLanguageToken(Language language, absl::string_view token) const {
  return FindToken(language, token);
}

// Returns at the first entry in the bucket that passes both tests. Example: with a case-sensitive
// entry "Mr.", a lookup of "mr." reaches the same bucket when both have the same match form, but
// fails the byte comparison, as the tests expect.
bool UniversalTokenMatcher::FindToken(Language language, absl::string_view token) const {
  const auto found = entries_.find(TokenFingerprint(token));
  if (found == entries_.end()) return false;
  for (const Entry& entry : found->second) {
    // UNKNOWN_LANGUAGE in the query accepts entries of every language.
    if (language != UNKNOWN_LANGUAGE && language != entry.language) continue;
    if (!entry.is_case_sensitive || entry.token == token) return true;
  }
  return false;
}

uint64_t UniversalTokenMatcher::GetFingerprint() const { return GetFingerprint(UNKNOWN_LANGUAGE); }

// Renders each selected entry as its token, a tab, and 1 or 0 for the case flag. The std::set
// sorts and deduplicates these lines, so neither load order nor hash-map order changes the result,
// and entries that differ only in language count once. Example: "en a." plus a case-sensitive "de
// b." give "a.\t0\nb.\t1".
uint64_t UniversalTokenMatcher::GetFingerprint(Language language) const {
  std::set<std::string> lines;
  for (const auto& bucket : entries_) {
    for (const Entry& entry : bucket.second) {
      if (language != UNKNOWN_LANGUAGE && language != entry.language) continue;
      lines.insert(absl::StrCat(entry.token, "\t", entry.is_case_sensitive ? "1" : "0"));
    }
  }
  // With no selected entries, 0 is returned rather than a digest.
  if (lines.empty()) return 0;
  return FingerprintInterleavedImplementation(absl::StrJoin(lines, "\n"));
}

}  // namespace universal_preprocessor
}  // namespace nlp
