// LanguageCodeConverter: turns language-tag text into canonical LanguageCode values and rates
// tags. It accepts BCP 47 tags in any letter case with "_" or "-" between subtags, deprecated and
// synonym language subtags, irregular (grandfathered) tags, six pseudo languages (x-pirate ...),
// the keywords of the old "@" syntax (de@collation=phonebook) and the extensions -t-, -u- and -x-:
//
//   const auto& converter = i18n_identifiers::LanguageCodeConverter::GetSingleton();
//   converter.FromOther("EN_us");          // "en-US"
//   converter.FromOther("he");             // "iw": synonyms fold to the engine's preferred code
//   converter.FromOther("eng");            // "und", and GetStatusFromOther("eng") is UNKNOWN_CODE
//
// Conversions never fail: text that cannot be converted gives "und", and GetStatusFromOther says
// why (ILLFORMED_CODE for text that is not a well-formed tag, UNKNOWN_CODE for a well-formed tag
// with a part that is not registered). "und" itself is a valid tag with status VALID_CODE.
//
// One converter per process, built on first use and never destroyed; every operation is const and
// thread-safe. Results are remembered in a bounded concurrent cache whose capacity is the flag
// --languagecode_cache_size, read when the converter is built.
#ifndef I18N_IDENTIFIERS_LANGUAGECODECONVERTER_H_
#define I18N_IDENTIFIERS_LANGUAGECODECONVERTER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/flags/declare.h"
#include "absl/strings/string_view.h"
#include "absl/types/optional.h"
#include "i18n/identifiers/canonicalregionconverter.h"
#include "i18n/identifiers/codeconverter.h"
#include "i18n/identifiers/languagecode.h"
#include "i18n/identifiers/scriptcode.h"
#include "util/cache/flat_concurrent_cache.h"
#include "util/cache/short_string.h"

ABSL_DECLARE_FLAG(uint64_t, languagecode_cache_size);

namespace i18n_identifiers {

// Whether deprecated and synonym language subtags are replaced by their preferred forms ("he" by
// "iw", "nb" by "no", "tl" by "fil") or kept.
enum SynonymConversion : int32_t {
  FOLD_SYNONYMS = 0,
  DISTINGUISH_SYNONYMS = 1,
};

// The separator between subtags in canonical text.
inline constexpr char kTagSeparator[] = "-";

class LanguageCodeConverter : public CodeConverter<const LanguageCode&, absl::string_view,
                                                   LanguageCode, absl::string_view> {
 public:
  // The outcome of parsing a tag.
  enum ParsingStatus : int32_t {
    NO_ERROR = 0,
    ILLFORMED_LANGUAGE_CODE = 1,
    INVALID_LANGUAGE_CODE = 2,
    ILLEGAL_SUBTAG_LENGTH = 3,
    ILLEGAL_SUBTAG = 4,
    ILLEGAL_CHARACTERS = 5,
    PARSING_STATUS_COUNT = 6,
  };

  static const LanguageCodeConverter& GetSingleton();

  LanguageCodeConverter(const LanguageCodeConverter&) = delete;
  LanguageCodeConverter& operator=(const LanguageCodeConverter&) = delete;

  // The code's canonical text.
  absl::string_view ToOther(const LanguageCode& code) const override;
  // Strict conversion with synonyms folded; "und" when any part of the tag is not accepted.
  LanguageCode FromOther(absl::string_view text) const override;
  // GetStatusFromOtherGeneral(text, FOLD_SYNONYMS).
  CodeStatus GetStatusFromOther(absl::string_view text) const override;
  // PSEUDO_CODE for pseudo languages, DEPRECATED_CODE for deprecated or synonym language subtags
  // (such as "he" kept by DISTINGUISH_SYNONYMS), VALID_CODE otherwise.
  CodeStatus GetStatus(const LanguageCode& code) const override;
  // "und".
  LanguageCode GetUnknown() const override;

  // FOLD_SYNONYMS: FromOther. DISTINGUISH_SYNONYMS: strict conversion that keeps deprecated and
  // synonym language subtags ("he" stays "he").
  virtual LanguageCode FromOtherGeneral(absl::string_view text, SynonymConversion synonyms) const;
  // Lenient conversion with synonyms folded: when a later part of the tag is not accepted, the
  // code of the accepted leading part ("en-US-badvariantxx" gives "en-US").
  virtual LanguageCode TryFromOther(absl::string_view text) const;
  // ILLFORMED_CODE for text that is not a well-formed tag, UNKNOWN_CODE for a well-formed tag
  // that does not convert, otherwise GetStatus of the converted code.
  virtual CodeStatus GetStatusFromOtherGeneral(absl::string_view text,
                                               SynonymConversion synonyms) const;

 private:
  using CacheKey = NUVIOx_strings::ShortString<15u, false>;
  struct ParseState;
  using Subtags = std::vector<absl::string_view>;

  // Precomputed results for common tags, by their text as written and by their canonical text.
  struct FrozenCache {
    absl::flat_hash_map<std::string, const LanguageCode*> strict;
    absl::flat_hash_map<std::string, const LanguageCode*> lenient;
    std::vector<std::unique_ptr<const LanguageCode>> codes;
  };

  LanguageCodeConverter();
  void BuildFrozenCache();

  // Folded conversion through the frozen cache, the concurrent cache and the parser.
  LanguageCode ConvertFolded(absl::string_view text, bool strict) const;

  // Normalises, parses and canonicalises `text`; nothing when it fails (strict) or when not even
  // its language could be parsed (lenient).
  absl::optional<LanguageCode> NormalizeParseCanonicalize(absl::string_view text,
                                                          SynonymConversion synonyms,
                                                          bool strict) const;

  // Parses normalised text into `state`, stopping at the first error.
  ParsingStatus InternalParse(absl::string_view text, SynonymConversion synonyms,
                              ParseState* state) const;
  ParsingStatus ParseBaseLocale(absl::string_view base, SynonymConversion synonyms,
                                ParseState* state) const;
  ParsingStatus ParseBaseSubtags(const Subtags& subtags, size_t first, ParseState* state) const;
  ParsingStatus ParseExtensions(absl::string_view text, SynonymConversion synonyms,
                                ParseState* state) const;
  ParsingStatus ParseTransforms(const Subtags& subtags, size_t* index, SynonymConversion synonyms,
                                ParseState* state) const;
  ParsingStatus ParseOptions(const Subtags& subtags, size_t* index, ParseState* state) const;
  ParsingStatus ParseOldCldrSyntaxExtensions(absl::string_view text, ParseState* state) const;
  void ApplyAlias(ParseState* state) const;

  const LanguageCode root_;
  const LanguageCode undefined_;
  absl::flat_hash_set<std::string> pseudo_languages_;
  absl::flat_hash_map<std::string, std::string> grandfathered_tags_;
  absl::flat_hash_map<std::string, std::string> language_aliases_;
  absl::flat_hash_set<std::string> variants_;
  absl::flat_hash_map<std::string, absl::flat_hash_set<std::string>> macrolanguages_;
  absl::flat_hash_map<std::string, std::string> legacy_keywords_;
  absl::flat_hash_set<std::string> keyword_values_;
  const CanonicalRegionConverter* const region_converter_;
  const ScriptCodeConverter* const script_converter_;
  FrozenCache frozen_cache_;
  mutable util::cache::FlatConcurrentCache<CacheKey, LanguageCode> cache_;
};

// Flag parsing: a tag, or a comma-separated list of tags (blank pieces skipped, pieces trimmed).
// A text that gives "und" with a status below PSEUDO_CODE fails, and
// "Can't convert '<text>' to a valid language code. " is appended to *error.
bool AbslParseFlag(absl::string_view text, LanguageCode* code, std::string* error);
bool AbslParseFlag(absl::string_view text, LanguageCodeList* list, std::string* error);

}  // namespace i18n_identifiers

#endif  // I18N_IDENTIFIERS_LANGUAGECODECONVERTER_H_
