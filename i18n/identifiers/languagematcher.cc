/*
 * Wraps an icu::LocaleMatcher that is built once from a Builder's settings. Each answer comes from
 * ICU's supported index, mapped back to the LanguageCode stored at that position, or to the
 * matcher's own copy of the default. Every query converts codes to icu::Locale through the
 * IcuLocaleConverter singleton, runs ICU, then passes the index through CodeAt. Weighted lists are
 * ordered by ByDecreasingWeight, whether they become the supported codes or are the desired side.
 * A desired list reaches ICU through LazyLocaleIterator, so codes are converted only as ICU reads
 * them. Match alone ignores every matcher and scores a pair with one shared matcher that has ICU's
 * default settings.
 */
#include "i18n/identifiers/languagematcher.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "i18n/icu/error_code.h"

namespace i18n_identifiers {
namespace {

// The codes of a list by decreasing weight, equal weights in list order.
std::vector<const LanguageWeightPair*> ByDecreasingWeight(const LanguagePriorityList& list) {
  // These are pointers into the list's nodes, so the result is valid only while the list lives
  // unchanged.
  std::vector<const LanguageWeightPair*> pairs;
  for (const LanguageWeightPair& pair : list.GetList()) pairs.push_back(&pair);
  // stable_sort keeps list order among equal weights; for "en;q=0.5, fr, de" the order is fr, de,
  // en.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const LanguageWeightPair* a, const LanguageWeightPair* b) {
                     return a->weight > b->weight;
                   });
  return pairs;
}

// Hands ICU the desired codes one at a time, converting each only when ICU reaches it. The
// returned locale stays valid until the next call.
class LazyLocaleIterator : public icu::Locale::Iterator {
 public:
  LazyLocaleIterator(const IcuLocaleConverter* converter,
                     const std::vector<const LanguageWeightPair*>* pairs)
      : converter_(converter), pairs_(pairs) {}

  // The pairs vector must outlive the iterator and keep its size while ICU walks it.
  UBool hasNext() const override { return next_ < pairs_->size(); }
  const icu::Locale& next() override {
    // Because current_ is reused, the reference from the previous next() now names the new locale.
    current_ = converter_->ToOther((*pairs_)[next_++]->code);
    return current_;
  }

 private:
  const IcuLocaleConverter* const converter_;
  const std::vector<const LanguageWeightPair*>* const pairs_;
  size_t next_ = 0;
  icu::Locale current_;
};

// The matcher with ICU's default settings behind Match.
const icu::LocaleMatcher& EmptyLocaleMatcher() {
  // The matcher is built on first use and never destroyed, so the reference stays valid during
  // static destruction. The function-local static makes the first build happen once, even when
  // several threads call at the same time.
  static const icu::LocaleMatcher* const matcher = [] {
    zellicu::ErrorCode error;
    return new icu::LocaleMatcher(icu::LocaleMatcher::Builder().build(error));
  }();
  return *matcher;
}

std::string AnswerText(const absl::optional<LanguageCode>& answer) {
  // An empty answer is logged as "null", which the tests look for.
  return answer.has_value() ? std::string(answer->ToString()) : "null";
}

}  // namespace

LanguageMatcher::Builder& LanguageMatcher::Builder::SetSupportedLanguagesFromPriorityList(
    const LanguagePriorityList& list) {
  // This replaces rather than appends, so calling it twice keeps only the second list.
  supported_languages_.clear();
  for (const LanguageWeightPair* pair : ByDecreasingWeight(list)) {
    supported_languages_.push_back(pair->code);
  }
  return *this;
}

std::string LanguageMatcher::Builder::ToDebugString() const {
  std::string result = absl::StrCat(
      "LanguageMatcher::Builder(supported=[",
      absl::StrJoin(supported_languages_, ", ",
                    [](std::string* out, const LanguageCode& code) {
                      absl::StrAppend(out, code.ToString());
                    }),
      "]");
  // The default and the direction appear only when set; a plain builder prints e.g.
  // "LanguageMatcher::Builder(supported=[fr, en])".
  if (default_language_.has_value()) absl::StrAppend(&result, " default=", default_language_->ToString());
  if (direction_ == 1) result.append(" only-two-way");
  result.append(")");
  return result;
}

LanguageMatcher::LanguageMatcher(const Builder& builder)
    : locale_converter_(IcuLocaleConverter::GetSingleton()),
      supported_languages_(builder.supported_languages_),
      default_language_(builder.default_language_) {
  VLOG(1) << "LanguageMatcher(" << builder.ToDebugString() << ")";
  icu::LocaleMatcher::Builder icu_builder;
  // Codes are added in vector order, so ICU's supported index i names supported_languages_[i],
  // which CodeAt relies on.
  for (const LanguageCode& code : supported_languages_) {
    icu_builder.addSupportedLocale(locale_converter_->ToOther(code));
  }
  // A false use_default_ wins over an explicit default_language_: ICU gets no default, and CodeAt
  // then yields nothing when there is no match.
  if (!builder.use_default_) {
    icu_builder.setNoDefaultLocale();
    default_language_.reset();
  } else if (default_language_.has_value()) {
    // The explicit default need not be one of the supported codes.
    const icu::Locale default_locale = locale_converter_->ToOther(*default_language_);
    icu_builder.setDefaultLocale(&default_locale);
  } else if (!supported_languages_.empty()) {
    default_language_ = supported_languages_.front();
  }
  if (builder.favor_script_) icu_builder.setFavorSubtag(ULOCMATCH_FAVOR_SCRIPT);
  if (!builder.demote_per_desired_language_) {
    icu_builder.setDemotionPerDesiredLocale(ULOCMATCH_DEMOTION_NONE);
  }
  // Any direction_ other than 1 allows one-way matches.
  icu_builder.setDirection(builder.direction_ == 1 ? ULOCMATCH_DIRECTION_ONLY_TWO_WAY
                                                   : ULOCMATCH_DIRECTION_WITH_ONE_WAY);
  // Setting only one code of the pair leaves ICU's maximum distance unchanged.
  if (builder.max_distance_desired_.has_value() && builder.max_distance_supported_.has_value()) {
    icu_builder.setMaxDistance(locale_converter_->ToOther(*builder.max_distance_desired_),
                               locale_converter_->ToOther(*builder.max_distance_supported_));
  }
  zellicu::ErrorCode error;
  icu_matcher_ = std::make_unique<icu::LocaleMatcher>(icu_builder.build(error));
}

LanguageMatcher::LanguageMatcher(const LanguagePriorityList& supported)
    : LanguageMatcher(Builder().SetSupportedLanguagesFromPriorityList(supported)) {}

LanguageMatcher::LanguageMatcher(LanguageMatcher&& other) noexcept = default;
LanguageMatcher& LanguageMatcher::operator=(LanguageMatcher&& other) noexcept = default;
LanguageMatcher::~LanguageMatcher() = default;

absl::optional<LanguageCode> LanguageMatcher::CodeAt(int32_t supported_index) const {
  // A negative index, which is -1 when ICU found no match, or any index past the vector gives the
  // stored default. That default is empty when use_default_ was false.
  if (supported_index < 0 || static_cast<size_t>(supported_index) >= supported_languages_.size()) {
    return default_language_;
  }
  return supported_languages_[supported_index];
}

absl::optional<LanguageCode> LanguageMatcher::GetBestMatchForLang(
    const LanguageCode& desired) const {
  zellicu::ErrorCode error;
  const icu::LocaleMatcher::Result result =
      icu_matcher_->getBestMatchResult(locale_converter_->ToOther(desired), error);
  absl::optional<LanguageCode> answer = CodeAt(result.getSupportedIndex());
  VLOG(1) << "GetBestMatchForLang(" << desired << ") = " << AnswerText(answer);
  return answer;
}

absl::optional<LanguageCode> LanguageMatcher::GetBestMatchForLangPriorityList(
    const LanguagePriorityList& desired) const {
  // pairs and locales must outlive the getBestMatchResult call, since the iterator reads through
  // pointers into pairs. For example, "ja, de;q=0.5, fr;q=0.8" reaches ICU as ja, fr, de.
  const std::vector<const LanguageWeightPair*> pairs = ByDecreasingWeight(desired);
  LazyLocaleIterator locales(locale_converter_, &pairs);
  zellicu::ErrorCode error;
  const icu::LocaleMatcher::Result result = icu_matcher_->getBestMatchResult(locales, error);
  absl::optional<LanguageCode> answer = CodeAt(result.getSupportedIndex());
  VLOG(1) << "GetBestMatchForLangPriorityList(" << desired << ") = " << AnswerText(answer);
  return answer;
}

absl::optional<LanguageCode> LanguageMatcher::GetBestMatchForLangListString(
    absl::string_view text) const {
  LanguagePriorityList list;
  list.AddLangListString(text);
  return GetBestMatchForLangPriorityList(list);
}

// Unlike GetBestMatchForLang, this returns ICU's raw index, which is -1 on no match even when a
// default exists.
int LanguageMatcher::GetBestSupportedIndexForLang(const LanguageCode& desired) const {
  zellicu::ErrorCode error;
  const int index =
      icu_matcher_->getBestMatchResult(locale_converter_->ToOther(desired), error)
          .getSupportedIndex();
  VLOG(1) << "GetBestSupportedIndexForLang(" << desired << ") = " << index;
  return index;
}

bool LanguageMatcher::IsMatch(const LanguageCode& desired, const LanguageCode& supported) const {
  zellicu::ErrorCode error;
  // Neither code has to be among the supported codes.
  return icu_matcher_->isMatch(locale_converter_->ToOther(desired),
                               locale_converter_->ToOther(supported), error);
}

double LanguageMatcher::Match(const LanguageCode& desired, const LanguageCode& supported) {
  // This method is static and ignores every matcher's settings, using the shared default-settings
  // matcher instead, so its results never depend on a Builder.
  const IcuLocaleConverter* converter = IcuLocaleConverter::GetSingleton();
  zellicu::ErrorCode error;
  const double score = EmptyLocaleMatcher().internalMatch(converter->ToOther(desired),
                                                          converter->ToOther(supported), error);
  VLOG(1) << "Match(" << desired << ", " << supported << ") = " << score;
  return score;
}

}  // namespace i18n_identifiers
