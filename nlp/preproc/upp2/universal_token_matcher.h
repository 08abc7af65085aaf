// UniversalTokenMatcher: the list of tokens that tokenisation must keep whole (abbreviations with
// their period, initials, emoticons, composed symbols, a few names) and the question whether a
// token is on it.
//
//   UniversalTokenMatcher matcher(kUniversalTokenList);
//   matcher.HasToken("Mr.");                               // true
//   matcher.HasLanguageToken(i18n::languages::GERMAN, "usw.");
//
// The list has one entry per line: a language (code or enumerator name), the token and
// optionally options ("is_case_sensitive=true"), separated by blanks or tabs; empty lines and
// lines starting with "#" are skipped. Lookups go through a 64-bit fingerprint of the
// match-normalised token (NormalizeUTF8::NormalizeForMatch): an entry that is not case-sensitive
// answers for every token of that fingerprint, a case-sensitive one only for its exact bytes.
//
// The list is built into the library, so a malformed line is a programming error and stops the
// process. Lookups are const and may run on several threads once loading has finished.
#ifndef NLP_PREPROC_UPP2_UNIVERSAL_TOKEN_MATCHER_H_
#define NLP_PREPROC_UPP2_UNIVERSAL_TOKEN_MATCHER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/string_view.h"
#include "i18n/languages/internal/languages.h"

namespace nlp {
namespace universal_preprocessor {

class UniversalTokenMatcher {
 public:
  // One listed token.
  struct Entry {
    // `options`: ":"-separated key=value items; the only key is is_case_sensitive (a boolean).
    // Any other key or a value that is not a boolean stops the process.
    Entry(i18n::languages::Language language, absl::string_view token,
          absl::string_view options);

    i18n::languages::Language language;
    std::string token;
    bool is_case_sensitive = false;
  };

  // An empty matcher.
  UniversalTokenMatcher() = default;
  // A matcher loaded with LoadFromString(text).
  explicit UniversalTokenMatcher(absl::string_view text);

  // Replaces the entries by those of the list `text` (format in the file comment).
  void LoadFromString(absl::string_view text);

  // Whether any entry, of any language, matches `token`.
  bool HasToken(absl::string_view token) const;
  // Whether an entry of `language` matches; UNKNOWN_LANGUAGE means any language.
  bool HasLanguageToken(i18n::languages::Language language, absl::string_view token) const;
  bool FindToken(i18n::languages::Language language, absl::string_view token) const;

  // A fingerprint of the entries of `language` (all for UNKNOWN_LANGUAGE) that does not depend on
  // their order; 0 when there are none.
  uint64_t GetFingerprint() const;
  uint64_t GetFingerprint(i18n::languages::Language language) const;

 private:
  absl::flat_hash_map<uint64_t, std::vector<Entry>> entries_;
};

}  // namespace universal_preprocessor
}  // namespace nlp

#endif  // NLP_PREPROC_UPP2_UNIVERSAL_TOKEN_MATCHER_H_
