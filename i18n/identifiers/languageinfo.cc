/*
 * Answers likely-subtags questions about language codes from a compiled-in table sorted by key.
 * Public AddLikelySubtags and MinimizeSubtags calls go through a process-wide cache keyed by the
 * code's text. On a miss, LanguageInfoImpl binary-searches the table with keys built from the
 * code's language, script and region, assembles the answer as tag text, and parses it back with
 * LanguageCodeConverter. The script, direction, capitalization, density and Chinese-script queries
 * all start from GetLikelyScriptCode, and currencies go through ICUWrapper to ICU's
 * ucurr_forLocale. The binary search is correct only while the table stays in strictly increasing
 * key order, which CheckIntegrity verifies.
 */
#include "i18n/identifiers/languageinfo.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/container/internal/hash_function_defaults.h"
#include "absl/log/check.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "i18n/icu/error_code.h"
#include "i18n/identifiers/canonicalregionconverter.h"
#include "i18n/identifiers/languagecodeconstants.h"
#include "i18n/identifiers/languagecodeconverter.h"
#include "i18n/utils/internal/icu_util.h"
#include "unicode/ucurr.h"
#include "unicode/unistr.h"
#include "unicode/uscript.h"
#include "util/vtl/lockfree_hashtable.h"

namespace i18n_identifiers {
namespace {

// One table row: `key` is a lookup tag and `value` the completed tag. Rows must be in strictly
// increasing `key` order for the binary search in GetLikelySubtagsStringByString.
struct LikelySubtagsRow {
  absl::string_view key;
  absl::string_view value;
};

// Keys are language[-script][-region] with "und" for no language; values are full tags.
constexpr LikelySubtagsRow g_likely_subtags[] = {
#include "i18n/identifiers/likely_subtags.inc"
};
// Row count, used as the end bound by both the binary search and the integrity check.
constexpr size_t kNumLikelySubtags = sizeof(g_likely_subtags) / sizeof(g_likely_subtags[0]);

using Variants = std::vector<absl::string_view>;

}  // namespace

// The uncached algorithms: table lookups and tag building.
class LanguageInfoImpl {
 public:
  // Keeps non-owning pointers to the process-wide converters and ICU wrapper; none of them is
  // freed here.
  LanguageInfoImpl()
      : icu_wrapper_(ICUWrapper::GetSingleton()),
        language_code_converter_(&LanguageCodeConverter::GetSingleton()),
        script_converter_(ScriptCodeConverter::GetSingleton()),
        region_converter_(CanonicalRegionConverter::GetSingleton()) {}

  // Completes `code` through CreateLikelySubtagsString and parses the text back. The result is
  // empty for an empty language subtag or when no lookup hits.
  absl::optional<LanguageCode> AddLikelySubtags(const LanguageCode& code) const;
  // Starts from AddLikelySubtags, then keeps the first shorter tag whose completion reproduces the
  // full one.
  absl::optional<LanguageCode> MinimizeSubtags(const LanguageCode& code) const;
  // Builds tag text from the given parts, with extensions from `base`, and parses it; no likely
  // subtags are filled in.
  LanguageCode ReconstructLanguageCode(absl::string_view language, absl::string_view script,
                                       absl::string_view region, const Variants* variants,
                                       const LanguageCode& base) const;
  // Completes the code first when it has neither a region nor a cu keyword, so that ICU sees a
  // region.
  CurrencyCode GetCurrency(const LanguageCode& code) const;

  // The language subtag as text; callers treat an empty result as no language and return early.
  std::string GetLanguageSubtag(const LanguageCode& code) const;
  // Empty when the code has no script or Zzzz.
  std::string GetScriptSubtag(const LanguageCode& code) const;
  // Empty when the code has no region or ZZ.
  std::string GetRegionSubtag(const LanguageCode& code) const;
  // Used by CreateLanguageCode to turn explicit ScriptCode and RegionCode values into subtag text.
  const ScriptCodeConverter* script_converter() const { return script_converter_; }
  const CanonicalRegionConverter* region_converter() const { return region_converter_; }

  // Compares neighbouring keys over the whole table; a failed CHECK ends the process.
  static void CheckLikelySubtagsIntegrity();

 private:
  // The table value for exactly `key`; empty when there is none.
  static absl::string_view GetLikelySubtagsStringByString(absl::string_view key);
  // Parses the table value for `key`; empty when the key has no row.
  absl::optional<LanguageCode> GetLikelySubtagsByString(absl::string_view key) const;

  // language[-script][-region][-variants][-t-...][-u-...][-x-...]: missing script and region come
  // from `likely` when given, the extensions from `code`.
  std::string CreateTagString(absl::string_view language, absl::string_view script,
                              absl::string_view region, const Variants* variants,
                              const LanguageCode& code, const LanguageCode* likely) const;
  // Appends '-' and then `subtag`. Both must be non-empty or the process stops, so callers skip
  // empty values.
  static void AppendTag(absl::string_view subtag, std::string* result);

  // The completed tag text by the lookup order of the likely-subtags algorithm; empty when no
  // lookup hits.
  std::string CreateLikelySubtagsString(absl::string_view language, absl::string_view script,
                                        absl::string_view region, const Variants* variants,
                                        const LanguageCode& code) const;

  // Copies the code's variant list, in order, into the vector form the tag builders take.
  static Variants VariantsOf(const LanguageCode& code) {
    const std::list<absl::string_view> variants = code.variants();
    return Variants(variants.begin(), variants.end());
  }

  // Non-owning pointers to process-wide singletons, fixed at construction.
  const ICUWrapper* const icu_wrapper_;
  const LanguageCodeConverter* const language_code_converter_;
  const ScriptCodeConverter* const script_converter_;
  const CanonicalRegionConverter* const region_converter_;
};

// lower_bound finds the first row whose key is not less than `key`. Only an exact match counts, so
// a shorter key never answers a longer one.
absl::string_view LanguageInfoImpl::GetLikelySubtagsStringByString(absl::string_view key) {
  const LikelySubtagsRow* end = g_likely_subtags + kNumLikelySubtags;
  const LikelySubtagsRow* row =
      std::lower_bound(g_likely_subtags, end, key,
                       [](const LikelySubtagsRow& r, absl::string_view k) { return r.key < k; });
  // A position past the end, or a row with a different key, means there is no row. The empty view
  // doubles as not-found, so a row with an empty value would read as missing.
  if (row != end && row->key == key) return row->value;
  return absl::string_view();
}

absl::optional<LanguageCode> LanguageInfoImpl::GetLikelySubtagsByString(
    absl::string_view key) const {
  const absl::string_view value = GetLikelySubtagsStringByString(key);
  if (value.empty()) return absl::nullopt;
  return language_code_converter_->FromOther(value);
}

std::string LanguageInfoImpl::GetLanguageSubtag(const LanguageCode& code) const {
  return std::string(code.language_subtag().ToString());
}

std::string LanguageInfoImpl::GetScriptSubtag(const LanguageCode& code) const {
  const ScriptCode script = code.script();
  if (script == kNoScript || script == kUnknownScript) return std::string();
  return std::string(script_converter_->ToOther(script));
}

std::string LanguageInfoImpl::GetRegionSubtag(const LanguageCode& code) const {
  const RegionCode region = code.region_subtag();
  // A default RegionCode stands for no region.
  if (region == RegionCode()) return std::string();
  return std::string(region_converter_->ToOther(region));
}

void LanguageInfoImpl::AppendTag(absl::string_view subtag, std::string* result) {
  // An empty result would make the tag start with '-', and an empty subtag would leave '--'.
  CHECK(result != nullptr && !result->empty());
  CHECK(!subtag.empty());
  result->append("-");
  result->append(subtag.data(), subtag.size());
}

// Writes the subtags in the fixed order language, script, region, variants, -t-, -u-, -x-. A given
// script or region always wins. `likely` fills a missing one only when its own is neither absent
// nor unknown. Example: language "sr" with empty script and region and likely sr-Cyrl-RS gives
// "sr-Cyrl-RS"; with script "Latn" it gives "sr-Latn-RS".
std::string LanguageInfoImpl::CreateTagString(absl::string_view language,
                                              absl::string_view script, absl::string_view region,
                                              const Variants* variants, const LanguageCode& code,
                                              const LanguageCode* likely) const {
  // A tag must start with a language. The public paths return early on an empty language before
  // reaching here, and the script and region in the message help locate any other caller.
  CHECK(!language.empty()) << "script: " << script << " region: " << region;
  std::string result(language);
  if (!script.empty()) {
    AppendTag(script, &result);
  } else if (likely != nullptr) {
    const std::string likely_script = GetScriptSubtag(*likely);
    if (!likely_script.empty()) AppendTag(likely_script, &result);
  }
  if (!region.empty()) {
    AppendTag(region, &result);
  } else if (likely != nullptr) {
    const std::string likely_region = GetRegionSubtag(*likely);
    if (!likely_region.empty()) AppendTag(likely_region, &result);
  }
  if (variants != nullptr) {
    for (absl::string_view variant : *variants) AppendTag(variant, &result);
  }
  // The transform section is written only when it has a language or a field. Each field name comes
  // before its value, and empty values are left out because AppendTag rejects them. std::map
  // iteration puts the fields in key order.
  const absl::optional<LanguageCode> transform_language = code.transform_language();
  const std::map<absl::string_view, absl::string_view> transform_fields =
      code.transform_options();
  if (transform_language.has_value() || !transform_fields.empty()) {
    AppendTag("t", &result);
    if (transform_language.has_value()) AppendTag(transform_language->ToString(), &result);
    for (const auto& field : transform_fields) {
      AppendTag(field.first, &result);
      if (!field.second.empty()) AppendTag(field.second, &result);
    }
  }
  // Unicode keywords follow the same rule under "u", also in key order.
  const std::map<absl::string_view, absl::string_view> keywords = code.options();
  if (!keywords.empty()) {
    AppendTag("u", &result);
    for (const auto& keyword : keywords) {
      AppendTag(keyword.first, &result);
      if (!keyword.second.empty()) AppendTag(keyword.second, &result);
    }
  }
  const absl::string_view private_use = code.private_use();
  // Private use is appended after "-x-" in one piece rather than through AppendTag.
  if (!private_use.empty()) {
    result.append("-x-");
    result.append(private_use.data(), private_use.size());
  }
  return result;
}

// Tries keys from most to least specific: language-script-region, language-script,
// language-region, then language alone. A hit supplies the language, and each subtag that was part
// of the hit key is replaced by the hit's own. Subtags outside the key stay as given and are
// filled from the hit only when missing. Example: the tests note that "sr-Latn" gets no help from
// a script row and hits "sr" = sr-Cyrl-RS, giving "sr-Latn-RS".
std::string LanguageInfoImpl::CreateLikelySubtagsString(absl::string_view language,
                                                        absl::string_view script,
                                                        absl::string_view region,
                                                        const Variants* variants,
                                                        const LanguageCode& code) const {
  CHECK(!language.empty()) << "script: " << script << " region: " << region;
  // The key is built with root as the extension source and without variants, so the variants and
  // extensions of `code` never enter the key; they are added only to the answer.
  const LanguageCode& root = language_code::ROOT();
  auto lookup = [&](absl::string_view key_script, absl::string_view key_region) {
    return GetLikelySubtagsByString(
        CreateTagString(language, key_script, key_region, nullptr, root, nullptr));
  };
  absl::optional<LanguageCode> hit;
  // `hit` is assigned inside each condition, so a later branch runs only after every earlier key
  // has missed.
  if (!script.empty() && !region.empty() && (hit = lookup(script, region))) {
    return CreateTagString(GetLanguageSubtag(*hit), "", "", variants, code, &*hit);
  }
  if (!script.empty() && (hit = lookup(script, ""))) {
    return CreateTagString(GetLanguageSubtag(*hit), "", region, variants, code, &*hit);
  }
  if (!region.empty() && (hit = lookup("", region))) {
    return CreateTagString(GetLanguageSubtag(*hit), script, "", variants, code, &*hit);
  }
  // The language-only key; for "und" this is the row used when nothing else is known.
  if ((hit = lookup("", ""))) {
    return CreateTagString(GetLanguageSubtag(*hit), script, region, variants, code, &*hit);
  }
  // Even the language alone has no row, as for "qaa" in the tests.
  return std::string();
}

absl::optional<LanguageCode> LanguageInfoImpl::AddLikelySubtags(const LanguageCode& code) const {
  const std::string language = GetLanguageSubtag(code);
  // An empty language subtag gives no answer before any lookup, which also keeps
  // CreateLikelySubtagsString's CHECK from firing.
  if (language.empty()) return absl::nullopt;
  const Variants variants = VariantsOf(code);
  const std::string likely = CreateLikelySubtagsString(
      language, GetScriptSubtag(code), GetRegionSubtag(code), &variants, code);
  if (likely.empty()) return absl::nullopt;
  return language_code_converter_->FromOther(likely);
}

// The trials build from the input's own subtags but take variants and extensions from `max`, so a
// trial matches only when its completion equals the text of `max` in full. Example: "zh-Hant-TW"
// has max "zh-Hant-TW". Trial ("","") completes to "zh-Hans-CN" and fails. Trial ("","TW") hits
// key "zh-TW" = zh-Hant-TW, matches, and yields "zh-TW".
absl::optional<LanguageCode> LanguageInfoImpl::MinimizeSubtags(const LanguageCode& code) const {
  const absl::optional<LanguageCode> max = AddLikelySubtags(code);
  if (!max.has_value()) return absl::nullopt;
  const Variants variants = VariantsOf(*max);
  const std::string language = GetLanguageSubtag(code);
  const std::string script = GetScriptSubtag(code);
  const std::string region = GetRegionSubtag(code);
  const absl::string_view max_text = max->ToString();
  auto trial = [&](absl::string_view trial_script,
                   absl::string_view trial_region) -> absl::optional<LanguageCode> {
    if (CreateLikelySubtagsString(language, trial_script, trial_region, &variants, *max) !=
        max_text) {
      return absl::nullopt;
    }
    return language_code_converter_->FromOther(
        CreateTagString(language, trial_script, trial_region, &variants, *max, nullptr));
  };
  // The order sets the preference: language alone, then with its region, then with its script. The
  // first matching trial wins, and a region or script trial is skipped when the code lacks that
  // subtag.
  absl::optional<LanguageCode> result = trial("", "");
  if (!result.has_value() && !region.empty()) result = trial("", region);
  if (!result.has_value() && !script.empty()) result = trial(script, "");
  // When no trial reproduces `max`, the full form is itself the minimum.
  return result.has_value() ? result : max;
}

LanguageCode LanguageInfoImpl::ReconstructLanguageCode(absl::string_view language,
                                                       absl::string_view script,
                                                       absl::string_view region,
                                                       const Variants* variants,
                                                       const LanguageCode& base) const {
  return language_code_converter_->FromOther(
      CreateTagString(language, script, region, variants, base, nullptr));
}

// Example: "en" has no region, so it is completed to "en-Latn-US" and ICU is asked about that.
// "en-GB" and "en-u-cu-eur" go to ICU as they are.
CurrencyCode LanguageInfoImpl::GetCurrency(const LanguageCode& code) const {
  LanguageCode lookup = code;
  // A cu keyword names the currency directly, so completion is skipped then. A failed completion
  // leaves the code unchanged.
  if (!code.options().count("cu") && GetRegionSubtag(code).empty()) {
    absl::optional<LanguageCode> likely = AddLikelySubtags(code);
    if (likely.has_value()) lookup = *std::move(likely);
  }
  // The tag text is copied into an owned string so that c_str() gives ICU a null-terminated id.
  return icu_wrapper_->GetCurrency(std::string(lookup.ToString()).c_str(), nullptr);
}

void LanguageInfoImpl::CheckLikelySubtagsIntegrity() {
  // A strict < between neighbours rules out both disorder and duplicate keys, which the
  // exact-match binary search relies on.
  for (size_t i = 1; i < kNumLikelySubtags; ++i) {
    CHECK(g_likely_subtags[i - 1].key < g_likely_subtags[i].key)
        << "likely subtags out of order: " << g_likely_subtags[i - 1].key << " is not before "
        << g_likely_subtags[i].key << ", i == " << i;
  }
}

namespace {

// The two answers for one code text; made once, never changed or freed.
struct LanguageCodeCacheEntry {
  // Empty optionals are stored too, so a text with no answer is not recomputed either; both
  // answers are made together on a miss.
  absl::optional<LanguageCode> likely;
  absl::optional<LanguageCode> minimized;
};

// Remembers the answers of AddLikelySubtags and MinimizeSubtags per code text. Lookups take no
// lock; creating an entry is serialised by `mutex_`.
class alignas(64) LanguageCodeCacheManager {
 public:
  // Built on first use and never destroyed, so entries stay reachable for the life of the process.
  static LanguageCodeCacheManager* Get() {
    static LanguageCodeCacheManager* const manager = new LanguageCodeCacheManager();
    return manager;
  }

  // The entry for the code's text, made with `impl` on a miss. Past kMaxCachedCodes texts a
  // miss yields a fresh entry that is not stored.
  LanguageCodeCacheEntry Lookup(const LanguageCode& code, const LanguageInfoImpl& impl) {
    const absl::string_view text = code.ToString();
    // The first find takes no lock; a hit returns a copy of the stored entry.
    auto found = entries_.find(text);
    if (found != entries_.end()) return *found->second;
    // On a miss the lock is taken and the find is repeated. Threads that missed the same text
    // together therefore compute and insert it only once.
    absl::MutexLock lock(&mutex_);
    found = entries_.find(text);
    if (found != entries_.end()) return *found->second;
    // The computation runs under the lock, so misses on different texts also wait for each other.
    LanguageCodeCacheEntry entry{impl.AddLikelySubtags(code), impl.MinimizeSubtags(code)};
    // The size is read under the lock and only the lock holder inserts, so the count never passes
    // kMaxCachedCodes.
    if (entries_.size() >= LanguageInfo::kMaxCachedCodes) return entry;
    // Entries are allocated once and never freed, so a pointer read by a lock-free find stays
    // valid.
    entries_.try_emplace(std::string(text), new LanguageCodeCacheEntry(entry));
    return entry;
  }

  // The entry count, read without the lock.
  size_t size() const { return entries_.size(); }

 private:
  LanguageCodeCacheManager() = default;

  // Maps code text to its entry. Finds take no lock, and inserts happen only under `mutex_`.
  vtl::LockFreeHashMap<std::string, const LanguageCodeCacheEntry*,
                       absl::container_internal::StringHash, absl::container_internal::StringEq>
      entries_;
  absl::Mutex mutex_;
};

}  // namespace

// Counts stored texts only; answers computed past the bound are not counted.
size_t LanguageInfo::CachedCodeCount() { return LanguageCodeCacheManager::Get()->size(); }

const LanguageInfo* LanguageInfo::GetSingleton() {
  static const LanguageInfo* const info = new LanguageInfo();
  return info;
}

LanguageInfo::LanguageInfo() : impl_(std::make_unique<LanguageInfoImpl>()) {}
LanguageInfo::~LanguageInfo() = default;

// Served from the cache; the first call for a text computes both answers.
absl::optional<LanguageCode> LanguageInfo::AddLikelySubtags(const LanguageCode& code) const {
  return LanguageCodeCacheManager::Get()->Lookup(code, *impl_).likely;
}

absl::optional<LanguageCode> LanguageInfo::MinimizeSubtags(const LanguageCode& code) const {
  return LanguageCodeCacheManager::Get()->Lookup(code, *impl_).minimized;
}

ScriptCode LanguageInfo::GetLikelyScriptCode(const LanguageCode& code) const {
  // Both kNoScript and kUnknownScript count as having no script of its own. Example: "sr-Latn"
  // returns Latn without a lookup, while "sr" is completed and gives Cyrl.
  if (code.script() != kNoScript && code.script() != kUnknownScript) return code.script();
  const absl::optional<LanguageCode> likely = AddLikelySubtags(code);
  // A failed completion, or one without a script, gives kUnknownScript.
  if (!likely.has_value() || likely->script() == kNoScript) return kUnknownScript;
  return likely->script();
}

RegionCode LanguageInfo::GetLikelyRegionCode(const LanguageCode& code) const {
  // A default RegionCode means no region. Example: "pt-AO" returns AO directly, while "pt" returns
  // the BR of "pt-Latn-BR".
  if (code.region_subtag() != RegionCode()) return code.region_subtag();
  const absl::optional<LanguageCode> likely = AddLikelySubtags(code);
  return likely.has_value() ? likely->region_subtag() : RegionCode();
}

bool LanguageInfo::IsRightToLeftScript(ScriptCode script) {
  const UScriptCode icu_script = i18n_utils::UScriptCodeFromScriptCode(script);
  // Book Pahlavi counts as right to left regardless of what uscript_isRightToLeft answers.
  return icu_script == USCRIPT_BOOK_PAHLAVI || uscript_isRightToLeft(icu_script);
}

bool LanguageInfo::ScriptHasCapitalization(ScriptCode script) {
  return uscript_isCased(i18n_utils::UScriptCodeFromScriptCode(script));
}

bool LanguageInfo::IsRightToLeftLanguage(const LanguageCode& code) const {
  // Example: "iw" has no script, so its likely Hebr decides.
  return IsRightToLeftScript(GetLikelyScriptCode(code));
}

bool LanguageInfo::HasCapitalization(const LanguageCode& code) const {
  return ScriptHasCapitalization(GetLikelyScriptCode(code));
}

CurrencyCode LanguageInfo::GetCurrency(const LanguageCode& code) const {
  return impl_->GetCurrency(code);
}

// Each part becomes text before building. An explicit script or region is converted, a missing one
// comes from `base`, and an explicit variant list, even an empty one, replaces the variants of
// `base`. Example: base "de-CH-1996-u-co-phonebk" with fr, Latn, FR and no variants gives
// "fr-Latn-FR-u-co-phonebk".
LanguageCode LanguageInfo::CreateLanguageCode(
    const absl::optional<LanguageCode>& language, absl::optional<ScriptCode> script,
    absl::optional<RegionCode> region,
    const absl::optional<std::vector<absl::string_view>>& variants,
    const LanguageCode& base) const {
  const std::string language_text = impl_->GetLanguageSubtag(language.value_or(base));
  const std::string script_text = script.has_value()
                                      ? std::string(impl_->script_converter()->ToOther(*script))
                                      : impl_->GetScriptSubtag(base);
  const std::string region_text = region.has_value()
                                      ? std::string(impl_->region_converter()->ToOther(*region))
                                      : impl_->GetRegionSubtag(base);
  const std::list<absl::string_view> base_variants = base.variants();
  const Variants chosen_variants =
      variants.has_value() ? *variants : Variants(base_variants.begin(), base_variants.end());
  // An empty language would stop the process in CreateTagString's CHECK, so the root code is
  // returned instead.
  if (language_text.empty()) return language_code::ROOT();
  return impl_->ReconstructLanguageCode(language_text, script_text, region_text,
                                        &chosen_variants, base);
}

int LanguageInfo::GetScriptDensity(const LanguageCode& code) const {
  // The likely script is mapped to ICU's code and then grouped. Example: "ja" completes to Jpan
  // (USCRIPT_JAPANESE), density 2; "ko" completes to Kore (USCRIPT_KOREAN), density 3. Unknown
  // scripts fall to 1.
  switch (i18n_utils::UScriptCodeFromScriptCode(GetLikelyScriptCode(code))) {
    case USCRIPT_HAN:
    case USCRIPT_HANGUL:
    case USCRIPT_YI:
    case USCRIPT_EGYPTIAN_HIEROGLYPHS:
    case USCRIPT_SIMPLIFIED_HAN:
    case USCRIPT_TRADITIONAL_HAN:
    case USCRIPT_CUNEIFORM:
    case USCRIPT_KOREAN:
    case USCRIPT_TANGUT:
    case USCRIPT_HAN_WITH_BOPOMOFO:
    case USCRIPT_JAMO:
      return 3;
    case USCRIPT_BOPOMOFO:
    case USCRIPT_CHEROKEE:
    case USCRIPT_ETHIOPIC:
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA:
    case USCRIPT_CANADIAN_ABORIGINAL:
    case USCRIPT_VAI:
    case USCRIPT_JAPANESE:
    case USCRIPT_NUSHU:
      return 2;
    default:
      return 1;
  }
}

ScriptCode LanguageInfo::GetChineseScriptCode(const LanguageCode& code) const {
  // Any other language gives kUnknownScript without a lookup.
  if (code.language_subtag() != language_code::CHINESE()) return kUnknownScript;
  // An explicit script wins even when it is Zzzz, unlike GetLikelyScriptCode, which completes in
  // that case. Example: "zh-Hant-CN" gives Hant, while "zh-HK" is completed.
  if (code.script() != kNoScript) return code.script();
  return GetLikelyScriptCode(code);
}

void LanguageInfo::CheckIntegrity() { LanguageInfoImpl::CheckLikelySubtagsIntegrity(); }

ICUWrapper::ICUWrapper() : currency_converter_(CanonicalCurrencyCodeConverter::GetSingleton()) {}

const ICUWrapper* ICUWrapper::GetSingleton() {
  static const ICUWrapper* const wrapper = new ICUWrapper();
  return wrapper;
}

CurrencyCode ICUWrapper::GetCurrency(const char* locale_id, const absl::Time* /*time*/) const {
  UChar buffer[4];
  zellicu::ErrorCode error;
  // ICU writes the code into the four-unit buffer. It is used only when ICU reports success and a
  // length that fits the buffer; otherwise the unknown currency is returned.
  const int32_t length = ucurr_forLocale(locale_id, buffer, 4, error);
  if (error.isSuccess() && length > 0 && length <= 4) {
    return currency_converter_->FromOther(
        i18n_utils::StringFromUnicodeString(icu::UnicodeString(buffer, length)));
  }
  error.reset();
  return currency_converter_->GetUnknown();
}

}  // namespace i18n_identifiers
