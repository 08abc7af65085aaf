/*
 * Converts language-tag text into canonical LanguageCode values and reports a status for such
 * text. The constructor loads the pseudo-language, grandfathered, alias, variant, macrolanguage
 * and keyword tables into sets and maps. It then parses the common-code list into a frozen cache,
 * keyed by both input and canonical text. A conversion tries the frozen cache, normalizes the
 * text, tries cache_ (sized by a flag), and only then runs InternalParse. InternalParse splits the
 * base from '-t-', '-u-', '-x-' or old '@' extensions and fills a ParseState whose parts
 * LanguageCode::Assemble joins. The status methods re-parse rejected text to tell ill-formed input
 * from unknown input.
 */
#include "i18n/identifiers/languagecodeconverter.h"

#include <algorithm>
#include <utility>

#include "absl/flags/flag.h"
#include "absl/log/check.h"
#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "absl/strings/strip.h"
#include "i18n/identifiers/languagecodeconverter_tables.h"

// Read only in the constructor, so a converter keeps the size it was built with; the singleton
// keeps the value seen at its first use.
ABSL_FLAG(uint64_t, languagecode_cache_size, 424,
          "Entries of the language-code converter's cache of conversions.");

namespace i18n_identifiers {

namespace tables = language_tag_tables;

// What parsing one tag gathers: the parts of the canonical code, and whether its language subtag
// was accepted (the lenient conversion needs at least that).
struct LanguageCodeConverter::ParseState {
  // Filled piece by piece by the parse methods and turned into a code only by
  // LanguageCode::Assemble.
  LanguageCode::Parts parts;
  // Set as soon as a language or pseudo language is accepted, even if a later subtag fails. In
  // lenient mode such a partial parse is kept: "en-abcdefghi" stops with ILLEGAL_SUBTAG_LENGTH but
  // still yields the parts of "en".
  bool found_language = false;
  // Holds the language when an alias replaced it with a longer tag ("sh" -> "sr-Latn").
  absl::optional<LanguageCode> alias_language;
};

namespace {

// Splits at blanks and commas, skipping empty pieces.
std::vector<absl::string_view> ListItems(absl::string_view list) {
  // For example "a, b,,c" gives the three pieces "a", "b" and "c".
  return absl::StrSplit(list, absl::ByAnyChar(" ,"), absl::SkipEmpty());
}

// Fills a map from "key:replacement" items; an item without ":" maps to the empty text. The first
// item with a key wins.
void FillMap(absl::string_view list, absl::flat_hash_map<std::string, std::string>* map) {
  for (absl::string_view item : ListItems(list)) {
    // Only the first colon splits, so "a:b:c" maps "a" to "b:c".
    const size_t colon = item.find(':');
    if (colon == absl::string_view::npos) {
      map->emplace(std::string(item), std::string());
    } else {
      map->emplace(std::string(item.substr(0, colon)), std::string(item.substr(colon + 1)));
    }
  }
}

// Duplicate items collapse into one entry.
void FillSet(absl::string_view list, absl::flat_hash_set<std::string>* set) {
  for (absl::string_view item : ListItems(list)) set->emplace(item);
}

// Lower-cases letters, keeps digits and "-;=@", reads "_" as "-" and "," as ";". Any other byte
// makes the text invalid.
absl::optional<std::string> NormalizeAndTestLanguageTag(absl::string_view text) {
  // Every accepted byte maps to exactly one byte, so the result has the input's length: "EN_us"
  // becomes "en-us". Empty text gives an empty string rather than nullopt, and any non-ASCII byte
  // is rejected.
  std::string result(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (absl::ascii_isalpha(static_cast<unsigned char>(c))) {
      result[i] = absl::ascii_tolower(c);
    } else if (absl::ascii_isdigit(static_cast<unsigned char>(c)) || c == '-' || c == ';' ||
               c == '=' || c == '@') {
      result[i] = c;
    } else if (c == '_') {
      result[i] = '-';
    } else if (c == ',') {
      result[i] = ';';
    } else {
      return absl::nullopt;
    }
  }
  return result;
}

// True for empty text, so callers check the length separately.
bool IsAlpha(absl::string_view text) {
  for (char c : text) {
    if (!absl::ascii_isalpha(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool IsDigits(absl::string_view text) {
  for (char c : text) {
    if (!absl::ascii_isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

LanguageCodeConverter::ParsingStatus GetSubtagStatus(absl::string_view subtag) {
  // An empty subtag, as in "en--us", fails on length before any character is looked at.
  if (subtag.empty() || subtag.size() > 8) return LanguageCodeConverter::ILLEGAL_SUBTAG_LENGTH;
  for (char c : subtag) {
    if (!absl::ascii_isalnum(static_cast<unsigned char>(c))) {
      return LanguageCodeConverter::ILLEGAL_CHARACTERS;
    }
  }
  return LanguageCodeConverter::NO_ERROR;
}

// Subtags are views into one text, so a run of them is itself a view of that text.
absl::string_view Span(const std::vector<absl::string_view>& subtags, size_t begin, size_t end) {
  // Requires begin < end, with all subtags cut from the same text; the separators between them are
  // included, so "h0" and "hybrid" from "h0-hybrid" give "h0-hybrid".
  const char* first = subtags[begin].data();
  const char* last = subtags[end - 1].data() + subtags[end - 1].size();
  return absl::string_view(first, last - first);
}

bool IsSingleton(absl::string_view subtag) { return subtag.size() == 1; }

// A '-t-' field key: a letter followed by a digit.
bool IsTransformKey(absl::string_view subtag) {
  // For example "h0" or "m0", but not "0h" or "ca".
  return subtag.size() == 2 && absl::ascii_isalpha(static_cast<unsigned char>(subtag[0])) &&
         absl::ascii_isdigit(static_cast<unsigned char>(subtag[1]));
}

}  // namespace

// ---- Construction ----

LanguageCodeConverter::LanguageCodeConverter()
    : root_(LanguageCode::ROOT()),
      undefined_(LanguageCode::UNDEFINED()),
      region_converter_(CanonicalRegionConverter::GetSingleton()),
      script_converter_(ScriptCodeConverter::GetSingleton()),
      cache_(absl::GetFlag(FLAGS_languagecode_cache_size)) {
  // Every table must be filled before BuildFrozenCache, because that call parses tags and the
  // parse reads these tables.
  FillSet(tables::kPseudoLanguages, &pseudo_languages_);
  FillMap(tables::kGrandfatheredTags, &grandfathered_tags_);
  FillMap(tables::kLanguageAliases, &language_aliases_);
  FillSet(tables::kVariants, &variants_);
  // Groups are separated by ';'. The first item of a group is the macrolanguage and the remaining
  // items are its encompassed languages.
  for (absl::string_view group : absl::StrSplit(tables::kMacrolanguages, ';', absl::SkipEmpty())) {
    const std::vector<absl::string_view> items = ListItems(group);
    // A group with a single item still creates an empty set, and under it every extended subtag is
    // rejected.
    if (items.empty()) continue;
    auto& encompassed = macrolanguages_[items[0]];
    for (size_t i = 1; i < items.size(); ++i) encompassed.emplace(items[i]);
  }
  FillMap(tables::kLegacyKeywords, &legacy_keywords_);
  FillSet(tables::kKeywordValues, &keyword_values_);
  BuildFrozenCache();
}

// Seeds both maps with the root spellings and "und", then parses each common tag once strictly and
// once leniently, because the two modes can give different results.
void LanguageCodeConverter::BuildFrozenCache() {
  absl::flat_hash_map<std::string, const LanguageCode*> fixed = {
      {"root", &root_}, {std::string(root_.ToString()), &root_}, {"und", &undefined_}};
  frozen_cache_.strict = fixed;
  frozen_cache_.lenient = fixed;
  // One shared code per canonical text.
  absl::flat_hash_map<std::string, const LanguageCode*> shared;
  for (absl::string_view tag :
       absl::StrSplit(tables::kCommonLanguageCodes, ',', absl::SkipEmpty())) {
    for (const bool strict : {true, false}) {
      auto& map = strict ? frozen_cache_.strict : frozen_cache_.lenient;
      absl::optional<LanguageCode> code = NormalizeParseCanonicalize(tag, FOLD_SYNONYMS, strict);
      if (!code.has_value()) {
        // A tag that fails maps to undefined_, so later lookups of it also skip parsing.
        map.emplace(std::string(tag), &undefined_);
        continue;
      }
      // One LanguageCode per distinct canonical text, shared by both maps. The pointers stay valid
      // because the objects are owned through unique_ptr, and growth of the vector moves only the
      // pointers.
      const LanguageCode*& entry = shared[std::string(code->ToString())];
      if (entry == nullptr) {
        frozen_cache_.codes.push_back(std::make_unique<const LanguageCode>(std::move(*code)));
        entry = frozen_cache_.codes.back().get();
      }
      // Keying by canonical text too lets canonical input hit without normalizing. emplace never
      // overwrites, so the fixed root and "und" entries win over later ones.
      map.emplace(std::string(entry->ToString()), entry);
      map.emplace(std::string(tag), entry);
    }
  }
}

const LanguageCodeConverter& LanguageCodeConverter::GetSingleton() {
  // Created on first use through thread-safe static initialization and never deleted, so the
  // reference stays valid until the program ends.
  static const LanguageCodeConverter* const converter = new LanguageCodeConverter;
  return *converter;
}

// ---- Conversions ----

absl::string_view LanguageCodeConverter::ToOther(const LanguageCode& code) const {
  // The view refers to text held by the code, so it must not outlive that code.
  return code.ToString();
}

// Returns a copy of the "und" code that every failed conversion also returns.
LanguageCode LanguageCodeConverter::GetUnknown() const { return undefined_; }

LanguageCode LanguageCodeConverter::FromOther(absl::string_view text) const {
  // Strict: any parse error gives the undefined code.
  return ConvertFolded(text, /*strict=*/true);
}

LanguageCode LanguageCodeConverter::TryFromOther(absl::string_view text) const {
  // Lenient: a tag whose language subtag was accepted keeps its parsed parts even after a later
  // error.
  return ConvertFolded(text, /*strict=*/false);
}

LanguageCode LanguageCodeConverter::ConvertFolded(absl::string_view text, bool strict) const {
  const auto& frozen = strict ? frozen_cache_.strict : frozen_cache_.lenient;
  // The raw text is tried first, so common spellings avoid the allocation that normalization
  // needs.
  auto hit = frozen.find(text);
  if (hit != frozen.end()) return *hit->second;
  const absl::optional<std::string> normalized = NormalizeAndTestLanguageTag(text);
  if (!normalized.has_value()) return undefined_;
  // A second lookup is needed only when normalization changed something, for example "EN_US"
  // turned into "en-us".
  if (*normalized != text) {
    hit = frozen.find(*normalized);
    if (hit != frozen.end()) return *hit->second;
  }

  CacheKey key;
  // The one-character prefix keeps modes apart in the single cache_: "1" for strict, "2" for
  // lenient, "3" for FromOtherGeneral with distinct synonyms. For example, strict "en-us" is
  // stored under "1en-us".
  key.assign(strict ? "1" : "2", 1);
  key.append(normalized->data(), normalized->size());
  LanguageCode result;
  // On a hit, Lookup fills result and parsing is skipped.
  if (cache_.Lookup(key, &result)) return result;

  ParseState state;
  const ParsingStatus status = InternalParse(*normalized, FOLD_SYNONYMS, &state);
  // Strict accepts only a clean parse. Lenient also accepts a failed parse once the language
  // subtag was accepted.
  if (status == NO_ERROR || (!strict && state.found_language)) {
    result = LanguageCode::Assemble(state.parts);
  } else {
    result = undefined_;
  }
  // Failures are cached as undefined_ too, so a repeated bad tag is not parsed again.
  cache_.Insert(key, result);
  return result;
}

LanguageCode LanguageCodeConverter::FromOtherGeneral(absl::string_view text,
                                                     SynonymConversion synonyms) const {
  // Folding goes to the strict FromOther path, so its frozen cache and its cache keys are shared.
  if (synonyms == FOLD_SYNONYMS) return FromOther(text);

  // A precomputed result serves only when folding changed nothing.
  auto hit = frozen_cache_.strict.find(text);
  // Frozen entries were built with folding. If an alias rewrote the language, the stored text
  // differs from the input and the tag is parsed again without folding.
  if (hit != frozen_cache_.strict.end() &&
      (hit->second->ToString() == text || hit->second->language_subtag().ToString().empty())) {
    return *hit->second;
  }
  const absl::optional<std::string> normalized = NormalizeAndTestLanguageTag(text);
  if (!normalized.has_value()) return undefined_;

  CacheKey key;
  key.assign("3", 1);
  key.append(normalized->data(), normalized->size());
  LanguageCode result;
  if (cache_.Lookup(key, &result)) return result;

  // A grandfathered tag is converted with folding, so its result equals that of FromOther.
  if (grandfathered_tags_.contains(*normalized)) {
    result = FromOther(*normalized);
  } else {
    ParseState state;
    result = InternalParse(*normalized, DISTINGUISH_SYNONYMS, &state) == NO_ERROR
                 ? LanguageCode::Assemble(state.parts)
                 : undefined_;
  }
  cache_.Insert(key, result);
  return result;
}

// Parses without any cache and returns nullopt for bad bytes, for empty text, or for a failure
// that the strict rule does not allow. BuildFrozenCache and ApplyAlias use it.
absl::optional<LanguageCode> LanguageCodeConverter::NormalizeParseCanonicalize(
    absl::string_view text, SynonymConversion synonyms, bool strict) const {
  const absl::optional<std::string> normalized = NormalizeAndTestLanguageTag(text);
  // Unlike ConvertFolded, empty text is refused here before parsing.
  if (!normalized.has_value() || normalized->empty()) return absl::nullopt;
  ParseState state;
  const ParsingStatus status = InternalParse(*normalized, synonyms, &state);
  if (status != NO_ERROR && (strict || !state.found_language)) return absl::nullopt;
  return LanguageCode::Assemble(state.parts);
}

// ---- Status ----

CodeStatus LanguageCodeConverter::GetStatusFromOther(absl::string_view text) const {
  return GetStatusFromOtherGeneral(text, FOLD_SYNONYMS);
}

CodeStatus LanguageCodeConverter::GetStatusFromOtherGeneral(absl::string_view text,
                                                            SynonymConversion synonyms) const {
  // Bytes outside the tag alphabet are ill-formed, whatever the parse would say.
  const absl::optional<std::string> normalized = NormalizeAndTestLanguageTag(text);
  if (!normalized.has_value()) return ILLFORMED_CODE;
  const LanguageCode result = FromOtherGeneral(text, synonyms);
  // Any code other than "und", or the literal text "und", gets its status from the tables. Only
  // failed conversions are parsed again to find out why they failed.
  if (result != undefined_ || *normalized == "und") return GetStatus(result);

  ParseState state;
  // Only the three structural errors count as ill-formed. INVALID_LANGUAGE_CODE, ILLEGAL_SUBTAG
  // and every other status report UNKNOWN_CODE.
  switch (InternalParse(*normalized, synonyms, &state)) {
    case ILLFORMED_LANGUAGE_CODE:
    case ILLEGAL_SUBTAG_LENGTH:
    case ILLEGAL_CHARACTERS:
      return ILLFORMED_CODE;
    default:
      return UNKNOWN_CODE;
  }
}

CodeStatus LanguageCodeConverter::GetStatus(const LanguageCode& code) const {
  // Pseudo regions are checked first, then pseudo languages, then aliases, so a code that is both
  // pseudo and aliased reports PSEUDO_CODE. The alias test uses the language as stored in the
  // code.
  if (region_converter_->GetStatus(code.region_subtag()) == PSEUDO_CODE) return PSEUDO_CODE;
  const LanguageCode language = code.language_subtag();
  const absl::string_view language_text = language.ToString();
  if (pseudo_languages_.contains(language_text)) return PSEUDO_CODE;
  if (language_aliases_.contains(language_text)) return DEPRECATED_CODE;
  return VALID_CODE;
}

// ---- Parsing ----

LanguageCodeConverter::ParsingStatus LanguageCodeConverter::InternalParse(
    absl::string_view text, SynonymConversion synonyms, ParseState* state) const {
  // "und-x-pirate" names the pseudo language itself, not private use.
  if (absl::StartsWith(text, "und-") && pseudo_languages_.contains(text.substr(4))) {
    // Taken only when the whole rest after "und-" is a pseudo language; other "und-..." tags keep
    // their prefix.
    text.remove_prefix(4);
  }

  // The first singleton ("-u-") or "@" ends the base.
  size_t match = absl::string_view::npos;
  // match is the '-' before a one-character subtag followed by '-', or the '@'. In
  // "en-us-u-ca-gregory" it is 5 with length 3. A final "-x" with nothing after it is not a match,
  // so "en-x" reaches the variant check and returns ILLEGAL_SUBTAG.
  size_t match_length = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '@') {
      match = i;
      match_length = 1;
      break;
    }
    if (text[i] == '-' && i + 2 < text.size() &&
        absl::ascii_isalnum(static_cast<unsigned char>(text[i + 1])) && text[i + 2] == '-') {
      match = i;
      match_length = 3;
      break;
    }
  }
  if (match == absl::string_view::npos) return ParseBaseLocale(text, synonyms, state);
  // An extension marker with nothing after it, as in "en-u-" or "en@", is invalid.
  if (match + match_length == text.size()) return INVALID_LANGUAGE_CODE;
  const bool at_sign = match_length == 1;
  // Once a '-u-' style extension starts, an '@' anywhere later is refused.
  if (!at_sign && text.find('@', match) != absl::string_view::npos) return INVALID_LANGUAGE_CODE;

  const ParsingStatus status = ParseBaseLocale(text.substr(0, match), synonyms, state);
  if (status != NO_ERROR) return status;
  // After '@' the old keyword list follows. After a singleton, the remaining text starts with the
  // singleton letter itself, because only the '-' is skipped.
  if (at_sign) return ParseOldCldrSyntaxExtensions(text.substr(match + 1), state);
  return ParseExtensions(text.substr(match + 1), synonyms, state);
}

LanguageCodeConverter::ParsingStatus LanguageCodeConverter::ParseBaseLocale(
    absl::string_view base, SynonymConversion synonyms, ParseState* state) const {
  // The whole base is replaced by the table's tag, which is then parsed like any other base and
  // points into storage owned by the converter.
  auto grandfathered = grandfathered_tags_.find(base);
  if (grandfathered != grandfathered_tags_.end()) base = grandfathered->second;

  // A pseudo language is accepted whole, with no subtag checks.
  if (pseudo_languages_.contains(base)) {
    state->parts.language = base;
    state->found_language = true;
    if (synonyms == FOLD_SYNONYMS) ApplyAlias(state);
    return NO_ERROR;
  }

  // Splitting never yields zero pieces: an empty base gives one empty piece, which fails below
  // with ILLEGAL_SUBTAG_LENGTH.
  const Subtags subtags = absl::StrSplit(base, '-');
  absl::string_view language = subtags[0];
  const ParsingStatus status = GetSubtagStatus(language);
  if (status != NO_ERROR) return status;
  // The language needs two or more letters, so "e" or "12" is ill-formed rather than unknown.
  if (language.size() < 2 || !IsAlpha(language)) return ILLFORMED_LANGUAGE_CODE;
  if (!tables::IsValidLanguageSubtag(language)) return INVALID_LANGUAGE_CODE;

  size_t next = 1;
  // An extended language subtag replaces its macrolanguage ("zh-yue" is "yue").
  if (next < subtags.size() && subtags[next].size() == 3 && IsAlpha(subtags[next])) {
    // A three-letter second subtag is never read as a region or variant. It must be valid and
    // listed under this macrolanguage, otherwise the whole tag is invalid.
    const absl::string_view extended = subtags[next];
    auto macrolanguage = macrolanguages_.find(language);
    if (!tables::IsValidLanguageSubtag(extended) || macrolanguage == macrolanguages_.end() ||
        !macrolanguage->second.contains(extended)) {
      return INVALID_LANGUAGE_CODE;
    }
    language = extended;
    ++next;
  }
  state->parts.language = language;
  state->found_language = true;
  // The alias is applied before script and region are parsed, so explicit subtags overwrite its
  // defaults. With the alias above, "sh-cyrl" ends with the cyrl script rather than Latn.
  if (synonyms == FOLD_SYNONYMS) ApplyAlias(state);
  return ParseBaseSubtags(subtags, next, state);
}

// A replacement shorter than four characters is a bare language. A longer one is parsed strictly,
// and bad table data stops the program at the CHECK.
void LanguageCodeConverter::ApplyAlias(ParseState* state) const {
  auto alias = language_aliases_.find(state->parts.language);
  if (alias == language_aliases_.end()) return;
  const std::string& replacement = alias->second;
  if (replacement.size() < 4) {
    state->parts.language = replacement;
    return;
  }
  // A longer replacement is a tag whose script and region are defaults for this one.
  absl::optional<LanguageCode> code =
      NormalizeParseCanonicalize(replacement, FOLD_SYNONYMS, /*strict=*/true);
  CHECK(code.has_value()) << "Alias " << alias->first << " has a bad replacement " << replacement;
  state->alias_language = code->language_subtag();
  // The state owns alias_language, so this language text comes from an object that lives as long
  // as the parse.
  state->parts.language = state->alias_language->ToString();
  state->parts.script = code->script();
  // The script is always copied from the replacement, while the region is taken only when the
  // replacement has one.
  if (code->region_subtag() != RegionCode()) state->parts.region = code->region_subtag();
}

// Optional script (four letters), then optional region (two letters or three digits), then
// variants. A subtag that fits neither the script nor the region shape is checked as a variant.
LanguageCodeConverter::ParsingStatus LanguageCodeConverter::ParseBaseSubtags(
    const Subtags& subtags, size_t first, ParseState* state) const {
  LanguageCode::Parts& parts = state->parts;
  size_t i = first;
  if (i < subtags.size()) {
    const ParsingStatus status = GetSubtagStatus(subtags[i]);
    if (status != NO_ERROR) return status;
    if (subtags[i].size() == 4 && IsAlpha(subtags[i])) {
      // Ill-formed scripts become ILLFORMED_LANGUAGE_CODE and unknown ones become
      // INVALID_LANGUAGE_CODE. Every other script status is accepted.
      switch (script_converter_->GetStatusFromOther(subtags[i])) {
        case ILLFORMED_CODE:
          return ILLFORMED_LANGUAGE_CODE;
        case UNKNOWN_CODE:
          return INVALID_LANGUAGE_CODE;
        default:
          parts.script = script_converter_->FromOther(subtags[i]);
      }
      ++i;
    }
  }
  if (i < subtags.size()) {
    const ParsingStatus status = GetSubtagStatus(subtags[i]);
    if (status != NO_ERROR) return status;
    const absl::string_view region = subtags[i];
    // For example "us" or "419". A shape mismatch is not an error here, because the subtag may
    // still be a variant.
    if ((region.size() == 2 && IsAlpha(region)) || (region.size() == 3 && IsDigits(region))) {
      switch (region_converter_->GetStatusFromOther(region)) {
        case ILLFORMED_CODE:
          return ILLFORMED_LANGUAGE_CODE;
        case UNKNOWN_CODE:
          return INVALID_LANGUAGE_CODE;
        default:
          parts.region = region_converter_->FromOther(region);
      }
      ++i;
    }
  }
  for (; i < subtags.size(); ++i) {
    const absl::string_view variant = subtags[i];
    const ParsingStatus status = GetSubtagStatus(variant);
    if (status != NO_ERROR) return status;
    // A variant has five to eight characters, or four starting with a digit, such as "1994".
    const bool variant_shape =
        (variant.size() >= 5 && variant.size() <= 8) ||
        (variant.size() == 4 && absl::ascii_isdigit(static_cast<unsigned char>(variant[0])));
    // For example a second region, or a three-letter subtag after the region.
    if (!variant_shape) return ILLEGAL_SUBTAG;
    if (!variants_.contains(variant)) return INVALID_LANGUAGE_CODE;
    // Duplicates are dropped silently, and the variants keep their first order.
    if (std::find(parts.variants.begin(), parts.variants.end(), variant) == parts.variants.end()) {
      parts.variants.push_back(variant);
    }
  }
  return NO_ERROR;
}

LanguageCodeConverter::ParsingStatus LanguageCodeConverter::ParseExtensions(
    absl::string_view text, SynonymConversion synonyms, ParseState* state) const {
  // Each pass reads one singleton and hands the index to a sub-parser, which leaves it at the next
  // singleton or the end.
  const Subtags subtags = absl::StrSplit(text, '-');
  bool seen_transforms = false;
  bool seen_options = false;
  size_t i = 0;
  while (i < subtags.size()) {
    const absl::string_view singleton = subtags[i];
    // A singleton as the last subtag has no content, as in "en-u-ca-gregory-x".
    if (i + 1 == subtags.size()) return INVALID_LANGUAGE_CODE;
    ++i;
    ParsingStatus status;
    // Only 't', 'u' and 'x' are supported, with 't' and 'u' at most once each; any other letter or
    // digit is invalid.
    switch (singleton[0]) {
      case 't':
        if (seen_transforms) return ILLFORMED_LANGUAGE_CODE;
        seen_transforms = true;
        status = ParseTransforms(subtags, &i, synonyms, state);
        break;
      case 'u':
        if (seen_options) return ILLFORMED_LANGUAGE_CODE;
        seen_options = true;
        status = ParseOptions(subtags, &i, state);
        break;
      case 'x':
        // Private use takes the rest of the tag.
        for (size_t j = i; j < subtags.size(); ++j) {
          if (GetSubtagStatus(subtags[j]) != NO_ERROR) return ILLFORMED_LANGUAGE_CODE;
        }
        state->parts.private_use = Span(subtags, i, subtags.size());
        return NO_ERROR;
      default:
        return INVALID_LANGUAGE_CODE;
    }
    if (status != NO_ERROR) return status;
  }
  return NO_ERROR;
}

LanguageCodeConverter::ParsingStatus LanguageCodeConverter::ParseTransforms(
    const Subtags& subtags, size_t* index, SynonymConversion synonyms, ParseState* state) const {
  // The index points just past 't'. On success it is left at the next singleton or the end.
  size_t i = *index;
  // The source language: the subtags before the first field key.
  const size_t source_begin = i;
  while (i < subtags.size() && !IsSingleton(subtags[i]) && !IsTransformKey(subtags[i])) {
    if (GetSubtagStatus(subtags[i]) != NO_ERROR) return ILLFORMED_LANGUAGE_CODE;
    ++i;
  }
  // With neither a source language nor a field, as in "en-t-u-...", the extension is ill-formed.
  // "en-t-h0-hybrid" is accepted with no source language.
  if (i == source_begin && (i == subtags.size() || IsSingleton(subtags[i]))) {
    return ILLFORMED_LANGUAGE_CODE;
  }
  if (i > source_begin) {
    const absl::string_view source_text = Span(subtags, source_begin, i);
    // The source goes through the full conversion, cache included, with the caller's synonym mode.
    LanguageCode source = FromOtherGeneral(source_text, synonyms);
    // A result of "und" is kept only when the status check does not call it ill-formed or unknown,
    // as for an explicit "und" source.
    if (source == undefined_) {
      switch (GetStatusFromOtherGeneral(source_text, synonyms)) {
        case ILLFORMED_CODE:
          return ILLFORMED_LANGUAGE_CODE;
        case UNKNOWN_CODE:
          return INVALID_LANGUAGE_CODE;
        default:
          break;
      }
    }
    state->parts.transform_language = std::move(source);
  }

  // Fields: a key and the subtags of three or more characters after it. Anything else up to the
  // next key is dropped.
  while (i < subtags.size() && !IsSingleton(subtags[i])) {
    // Value subtags are checked only for shape, never against a table.
    const absl::string_view subtag = subtags[i++];
    if (GetSubtagStatus(subtag) != NO_ERROR) return ILLFORMED_LANGUAGE_CODE;
    if (!IsTransformKey(subtag)) continue;
    const size_t value_begin = i;
    while (i < subtags.size() && subtags[i].size() > 2) {
      if (GetSubtagStatus(subtags[i]) != NO_ERROR) return ILLFORMED_LANGUAGE_CODE;
      ++i;
    }
    // A key must have at least one value subtag of three or more characters.
    if (i == value_begin) return ILLFORMED_LANGUAGE_CODE;
    state->parts.transform_fields.emplace(subtag, Span(subtags, value_begin, i));
  }
  *index = i;
  return NO_ERROR;
}

LanguageCodeConverter::ParsingStatus LanguageCodeConverter::ParseOptions(const Subtags& subtags,
                                                                         size_t* index,
                                                                         ParseState* state) const {
  // The index points just past 'u', and the check above guarantees a subtag exists there.
  size_t i = *index;
  // A singleton right after 'u', as in "en-u-x-foo", is ill-formed.
  if (IsSingleton(subtags[i])) return ILLFORMED_LANGUAGE_CODE;
  while (i < subtags.size() && !IsSingleton(subtags[i])) {
    const absl::string_view key = subtags[i++];
    if (GetSubtagStatus(key) != NO_ERROR) return ILLFORMED_LANGUAGE_CODE;
    // A subtag of three to eight characters before the first key is an attribute: refused.
    if (key.size() != 2) return ILLFORMED_LANGUAGE_CODE;
    // The value is the run of subtags of three or more characters, kept with its '-'. A bare key
    // has an empty value, and "true" is read as empty, so "ca-true" and "ca" give the same
    // keyword.
    const size_t value_begin = i;
    while (i < subtags.size() && subtags[i].size() >= 3) {
      if (GetSubtagStatus(subtags[i]) != NO_ERROR) return ILLFORMED_LANGUAGE_CODE;
      ++i;
    }
    absl::string_view value;
    if (i > value_begin) value = Span(subtags, value_begin, i);
    if (value == "true") value = absl::string_view();
    state->parts.keywords.emplace(key, value);
  }
  *index = i;
  return NO_ERROR;
}

LanguageCodeConverter::ParsingStatus LanguageCodeConverter::ParseOldCldrSyntaxExtensions(
    absl::string_view text, ParseState* state) const {
  // Items are split at ';', and normalization has already turned ',' into ';'. Empty items are
  // skipped.
  for (absl::string_view item : absl::StrSplit(text, ';', absl::SkipEmpty())) {
    const std::vector<absl::string_view> key_value = absl::StrSplit(item, '=');
    // Each item needs exactly one '=', so "a" and "a=b=c" are both ill-formed.
    if (key_value.size() != 2) return ILLFORMED_LANGUAGE_CODE;
    const absl::string_view name = key_value[0];
    absl::string_view value = key_value[1];
    if (name == "attribute") return ILLFORMED_LANGUAGE_CODE;
    // legacy_keywords_ maps both names and values. The name must map to a two-character key.
    auto legacy_key = legacy_keywords_.find(name);
    if (legacy_key == legacy_keywords_.end() || legacy_key->second.size() != 2) {
      return ILLFORMED_LANGUAGE_CODE;
    }
    const absl::string_view key = legacy_key->second;
    // "traditional" maps to a different value for "co" and for "nu" and is refused under any other
    // key.
    if (value == "traditional") {
      if (key == "co") {
        value = "trad";
      } else if (key == "nu") {
        value = "traditio";
      } else {
        return ILLFORMED_LANGUAGE_CODE;
      }
    } else if (auto legacy_value = legacy_keywords_.find(value);
               legacy_value != legacy_keywords_.end()) {
      value = legacy_value->second;
    } else if (key != "kr" && key != "vt" && !keyword_values_.contains(value)) {
      return ILLFORMED_LANGUAGE_CODE;
    }
    state->parts.keywords.emplace(key, value);
  }
  return NO_ERROR;
}

// ---- Flags ----

bool AbslParseFlag(absl::string_view text, LanguageCode* code, std::string* error) {
  const LanguageCodeConverter& converter = LanguageCodeConverter::GetSingleton();
  LanguageCode result = converter.FromOther(text);
  // A result of "und" is accepted only when its status ranks at or above PSEUDO_CODE, so this test
  // depends on the order of CodeStatus. The message is appended to error, not written over it.
  if (result == converter.GetUnknown() && converter.GetStatusFromOther(text) < PSEUDO_CODE) {
    absl::StrAppend(error, "Can't convert '", text, "' to a valid language code. ");
    return false;
  }
  *code = std::move(result);
  return true;
}

bool AbslParseFlag(absl::string_view text, LanguageCodeList* list, std::string* error) {
  // Cleared first. After a failure the list holds the codes parsed before the bad piece. Blank
  // pieces are skipped, so an empty flag gives an empty list.
  list->codes.clear();
  for (absl::string_view piece : absl::StrSplit(text, ',', absl::SkipWhitespace())) {
    LanguageCode code;
    if (!AbslParseFlag(absl::StripAsciiWhitespace(piece), &code, error)) return false;
    list->codes.push_back(std::move(code));
  }
  return true;
}

}  // namespace i18n_identifiers
