/*
 * Implements the ICU locale converter. Code-to-locale conversion parses the code's text with ICU.
 * Locale-to-code conversion writes the locale's BCP 47 tag and hands it to the language-code
 * converter. Both directions store their result pair in one cache, under a key made of a direction
 * byte and the text, and failed parses fall back to one shared "und" locale.
 */
#include "i18n/identifiers/iculocaleconverter.h"

#include <string>

#include "absl/log/log.h"
#include "i18n/icu/error_code.h"

namespace i18n_identifiers {
namespace {

const icu::Locale& UndefinedLocale() {
  // Built once on first use and never freed, so the returned reference stays valid for the
  // process.
  static const icu::Locale* const locale = [] {
    zellicu::ErrorCode error;
    return new icu::Locale(icu::Locale::forLanguageTag("und", error));
  }();
  return *locale;
}

// The locale of `tag`; the "und" locale when ICU rejects it. Sets *ill_formed then, and
// *transient when ICU failed for a reason other than the tag itself.
icu::Locale ParseTag(absl::string_view tag, bool* ill_formed, bool* transient) {
  *ill_formed = false;
  *transient = false;
  zellicu::ErrorCode error;
  icu::Locale locale =
      icu::Locale::forLanguageTag(icu::StringPiece(tag.data(), static_cast<int32_t>(tag.size())),
                                  error);
  if (error.isSuccess()) return locale;
  // An illegal-argument error means the tag itself is bad; any other error is logged and marked
  // transient, so its result is not cached.
  if (error.get() != U_ILLEGAL_ARGUMENT_ERROR) {
    LOG(ERROR) << "ICU cannot read the language tag '" << tag << "': " << error.errorName();
    *transient = true;
  }
  *ill_formed = true;
  error.reset();
  return UndefinedLocale();
}

}  // namespace

const IcuLocaleConverter* IcuLocaleConverter::GetSingleton() {
  static const IcuLocaleConverter* const converter = new IcuLocaleConverter();
  return converter;
}

IcuLocaleConverter::IcuLocaleConverter()
    : cache_(kCacheCapacity), language_code_converter_(&LanguageCodeConverter::GetSingleton()) {}

icu::Locale IcuLocaleConverter::ToOther(const LanguageCode& code) const {
  const CacheKey key = Key(kToOther, code.ToString());
  CacheValue cached;
  // A hit returns the stored locale; the pair's code is not consulted here.
  if (cache_.Lookup(key, &cached)) return cached.second;
  bool ill_formed, transient;
  icu::Locale locale = ParseTag(code.ToString(), &ill_formed, &transient);
  // Rejected tags are cached with the "und" locale, but results of transient failures are not, so
  // a later call can try ICU again.
  if (!transient) cache_.Insert(key, CacheValue(code, locale));
  return locale;
}

bool IcuLocaleConverter::LanguageTagOf(const icu::Locale& locale, std::string* tag) {
  zellicu::ErrorCode error;
  *tag = locale.toLanguageTag<std::string>(error);
  if (error.isSuccess()) return true;
  LOG(ERROR) << "ICU cannot write the language tag of '" << locale.getName()
             << "': " << error.errorName();
  error.reset();
  return false;
}

LanguageCode IcuLocaleConverter::FromOther(const icu::Locale& locale) const {
  std::string tag;
  // The tag is written before the cache lookup because it is part of the key; a bogus locale or an
  // unwritable tag gives "und" and is not cached.
  if (locale.isBogus() || !LanguageTagOf(locale, &tag)) return GetUnknown();
  const CacheKey key = Key(kFromOther, tag);
  CacheValue cached;
  if (cache_.Lookup(key, &cached)) return cached.first;
  LanguageCode code = language_code_converter_->FromOther(tag);
  // Stores the pair under the locale's tag in the from-other direction, so a code converted to a
  // locale never answers for that locale's tag.
  cache_.Insert(key, CacheValue(code, locale));
  return code;
}

CodeStatus IcuLocaleConverter::GetStatusFromOther(const icu::Locale& locale) const {
  std::string tag;
  if (locale.isBogus() || !LanguageTagOf(locale, &tag)) return ILLFORMED_CODE;
  return language_code_converter_->GetStatusFromOther(tag);
}

CodeStatus IcuLocaleConverter::GetStatus(const LanguageCode& code) const {
  bool ill_formed, transient;
  // Only the flags matter: the parsed locale is dropped, and this path neither reads nor fills the
  // cache.
  ParseTag(code.ToString(), &ill_formed, &transient);
  if (ill_formed) return ILLFORMED_CODE;
  return language_code_converter_->GetStatus(code);
}

LanguageCode IcuLocaleConverter::GetUnknown() const {
  return language_code_converter_->GetUnknown();
}

bool IcuLocaleConverter::IsCachedForTesting(absl::string_view text) const {
  CacheValue cached;
  return cache_.Lookup(Key(kToOther, text), &cached) || cache_.Lookup(Key(kFromOther, text), &cached);
}

// The two directions keep apart in the cache: a code's text and a locale's tag may be the same
// string and still convert differently (the code "he" is the locale "he", the locale "he" is the
// folded code "iw").
IcuLocaleConverter::CacheKey IcuLocaleConverter::Key(char direction, absl::string_view text) {
  // For example, direction '>' and "en-US" give the key ">en-US".
  CacheKey key;
  key.assign(&direction, 1);
  key.append(text.data(), text.size());
  return key;
}

std::ostream& operator<<(std::ostream& out, const LanguageCode* code) {
  if (code == nullptr) return out << "nullptr";
  return out << code->ToString();
}

}  // namespace i18n_identifiers
