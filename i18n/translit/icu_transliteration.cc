/*
 * Wraps one ICU transliterator, built either from an ICU ID or from rule text, and converts UTF-8
 * to ICU's strings and back around each call. Both ID paths go through CreateFromId, which pairs
 * the new transliterator with a status built from ICU's error code and parse position. The ID
 * constructor aborts on a bad status, while CreateICUInstance logs it and returns null. The
 * rule-text constructor runs CheckRuleText before ICU's compiler sees the text and leaves
 * delegate_ null on any failure, so a later Transliterate stops the process. Init must run before
 * any ID that names the library's rule files can be built.
 */
#include "i18n/translit/icu_transliteration.h"

#include <memory>
#include <string>
#include <utility>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "i18n/icu/error_code.h"
#include "i18n/translit/icu_translit_rule_loader.h"
#include "i18n/translit/rule_text_check.h"
#include "i18n/utils/internal/icu_util.h"
#include "unicode/parseerr.h"
#include "unicode/unistr.h"
#include "util/hash/fingerprint2011.h"

namespace i18n_translit {
namespace {

// The rule files the library's ICU IDs name, in load order. A file may call only ICU's own
// transforms and files listed before it.
constexpr const char* kRegisteredRuleFiles[] = {
    "Belarusian-Latin",   "PolyphoneHan-Latin",         "PreprocessHan",
    "PostprocessHan",     "Hanja-Hangul",               "VietnameseUnaccent",
    "Han-JyutpingBase",   "Italian-Katakana",           "Arabic_Latin_UNGEGN",
    "Russian-Latin_BGNprumofix", "Khmer-Latin_velkorn", "Lao-Latin",
    "Kyrgyz-Latin",       "Kazakh-Latin",               "Uzbek-Latin",
    "Mongolian-Latin",    "Tajik-Latin",                "Sinhalese-Latin",
    "Malayalam-Latin_additional", "Tibetan-Latin",      "Tifinagh-Latin",
    "PostprocessArabic",  "PreprocessArabic",           "PostprocessHindi",
    "PreprocessHindi",    "Persian-Latin",              "Uyghur-UyghurPhonemic",
};

// Result of CreateFromId: `transliterator` is non-null only when `status` is OK.
struct CreatedInstance {
  std::unique_ptr<icu::Transliterator> transliterator;
  absl::Status status;
};

// Asks ICU for the forward transliterator of `id` and turns ICU's error, with the parse position,
// into a status prefixed "Creating transliterator <id>".
CreatedInstance CreateFromId(const char* id) {
  zellicu::ErrorCode err;
  // Zero-initialised so the status built from it carries no leftover fields when ICU reports no
  // parse position.
  UParseError parse_error = {};
  CreatedInstance created;
  created.transliterator.reset(icu::Transliterator::createInstance(
      i18n_utils::UnicodeStringFromStringPiece(id), UTRANS_FORWARD, parse_error, err));
  created.status = i18n_utils::MoveIcuErrorIntoStatus(
      &err, absl::StrCat("Creating transliterator ", id), parse_error);
  // Drops any object on an error status, keeping the struct's rule that a transliterator comes
  // only with OK.
  if (!created.status.ok()) created.transliterator.reset();
  return created;
}

}  // namespace

ICUTransliteration::ICUTransliteration(const char* id) {
  CreatedInstance created = CreateFromId(id);
  // The streamed status holds "Creating transliterator <id>", which is what the death test
  // matches.
  CHECK(created.status.ok())
      << "i18n_utils::MoveIcuErrorIntoStatus( &err, absl::StrCat(\"Creating transliterator \", "
         "id), parseErr) is OK: "
      << created.status;
  delegate_ = std::move(created.transliterator);
}

ICUTransliteration::ICUTransliteration(absl::string_view rules, absl::Status* status) {
  CHECK(status != nullptr);
  // The check runs first so rule text that would crash or stall ICU's compiler never reaches it.
  // Its message gets the same "Error parsing rule" prefix as compile errors, which the fuzzer
  // requires of every failure.
  const absl::Status checked = CheckRuleText(rules);
  if (!checked.ok()) {
    // Only an OK status is overwritten, so when several constructions share one status the first
    // error is kept.
    if (status->ok()) *status = absl::InvalidArgumentError(
        absl::StrCat("Error parsing rule: ", checked.message()));
    return;
  }
  // ICU needs an ID for compiled rules: "#" and the decimal fingerprint of the rule bytes, so
  // identical text always gets the same ID. Nothing is registered under it.
  const std::string id = absl::StrCat("#", Fingerprint2011(rules.data(), rules.size()));
  zellicu::ErrorCode err;
  UParseError parse_error = {};
  std::unique_ptr<icu::Transliterator> compiled(icu::Transliterator::createFromRules(
      i18n_utils::UnicodeStringFromStringPiece(id), i18n_utils::UnicodeStringFromStringPiece(rules),
      UTRANS_FORWARD, parse_error, err));
  absl::Status compile_status =
      i18n_utils::MoveIcuErrorIntoStatus(&err, "Error parsing rule", parse_error);
  // On a compile error delegate_ stays null, which makes Transliterate stop.
  if (compile_status.ok()) {
    delegate_ = std::move(compiled);
  } else if (status->ok()) {
    *status = std::move(compile_status);
  }
}

// Takes a transliterator CreateFromId has already built and checked.
ICUTransliteration::ICUTransliteration(std::unique_ptr<icu::Transliterator> delegate)
    : delegate_(std::move(delegate)) {}

ICUTransliteration::~ICUTransliteration() = default;

// Converts to a UTF-16 UnicodeString, transliterates it in place and converts back, so an empty
// input gives an empty output.
std::string ICUTransliteration::Transliterate(absl::string_view text) const {
  icu::UnicodeString unicode = i18n_utils::UnicodeStringFromStringPiece(text);
  CHECK(delegate_ != nullptr) << "delegate_";
  delegate_->transliterate(unicode);
  return i18n_utils::StringFromUnicodeString(unicode);
}

void ICUTransliteration::Init() {
  // A function-local static is initialised exactly once, even under concurrent calls, which wait
  // for the first. So the loader runs once per process.
  static const bool loaded = [] {
    for (const char* id : kRegisteredRuleFiles) ICUTranslitRuleLoader::load(id);
    return true;
  }();
  (void)loaded;
}

std::unique_ptr<ICUTransliteration> CreateICUInstance(const char* id) {
  CreatedInstance created = CreateFromId(id);
  if (!created.status.ok()) {
    LOG(ERROR) << created.status;
    return nullptr;
  }
  // Plain `new` because the constructor is private: the friend function may call it, but
  // std::make_unique could not.
  return std::unique_ptr<ICUTransliteration>(
      new ICUTransliteration(std::move(created.transliterator)));
}

}  // namespace i18n_translit
