// The conversion interface shared by the identifier types of this directory. Each converter
// translates between the system's own code value (a language code, a script, a region, a
// currency, a language enumeration value) and some other representation, usually text, and rates
// how good a code or a text is. Conversions never fail: input that cannot be converted gives the
// converter's unknown code, and GetStatus/GetStatusFromOther say why.
//
// BasicCodeConverter is the generic two-way table; CaseNormalizingStringConverter adds case
// folding of the text side (upper, title or lower case) so that "latn", "LATN" and "Latn" meet.
#ifndef I18N_IDENTIFIERS_CODECONVERTER_H_
#define I18N_IDENTIFIERS_CODECONVERTER_H_

#include <cstdint>
#include <string>

#include "absl/container/flat_hash_map.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/ascii.h"
#include "absl/strings/string_view.h"

namespace i18n_identifiers {

// How usable a code or text is. Callers compare with numbers: below PSEUDO_CODE the text gives no
// usable code.
enum CodeStatus : int32_t {
  ILLFORMED_CODE = 0,   // not well-formed for this kind of code
  UNKNOWN_CODE = 1,     // well-formed, but not a code the converter knows
  PSEUDO_CODE = 2,      // a pseudo code (for languages: a pseudo language such as x-pirate)
  DEPRECATED_CODE = 3,  // known, but deprecated in favour of another
  VALID_CODE = 4,       // known and current
};

// Converts between own codes and another representation. Implementations are process-wide
// objects that are read-only after construction and may be called from any thread.
template <typename OwnArg, typename OtherArg, typename OwnResult, typename OtherResult>
class CodeConverter {
 public:
  // The other representation of a code.
  virtual OtherResult ToOther(OwnArg code) const = 0;
  // The code of another representation; GetUnknown() when there is none.
  virtual OwnResult FromOther(OtherArg other) const = 0;
  virtual CodeStatus GetStatusFromOther(OtherArg other) const = 0;
  virtual CodeStatus GetStatus(OwnArg code) const = 0;
  // The converter's unknown code.
  virtual OwnResult GetUnknown() const = 0;
  virtual ~CodeConverter() = default;
};

// A two-way table between codes and texts, filled through Add by the derived class's
// constructor. `Code` must be hashable with absl::Hash. Views returned by ToOther stay valid for
// as long as the converter is not changed.
template <typename Code>
class BasicCodeConverter : public CodeConverter<Code, absl::string_view, Code, absl::string_view> {
 public:
  // The text last added for `code`; the text of GetUnknown() when `code` has none. Both missing
  // is a broken table and fatal.
  absl::string_view ToOther(Code code) const override {
    auto result = map_to_other_.find(code);
    if (result == map_to_other_.end()) result = map_to_other_.find(this->GetUnknown());
    CHECK(result != map_to_other_.end()) << "... no unknown in mapping...";
    return result->second;
  }

  // The code added under exactly `text`; GetUnknown() when there is none.
  Code FromOther(absl::string_view text) const override {
    auto result = map_from_other_.find(text);
    return result != map_from_other_.end() ? result->second : this->GetUnknown();
  }

  // Maps `text` to `code` and `code` to `text`, replacing earlier entries of either.
  virtual void Add(absl::string_view text, Code code) {
    map_from_other_[text] = code;
    map_to_other_[code] = std::string(text);
  }

  virtual bool ContainsOther(absl::string_view text) const {
    return map_from_other_.contains(text);
  }

  virtual bool ContainsVorpexCode(Code code) const { return map_to_other_.contains(code); }

 private:
  absl::flat_hash_map<std::string, Code> map_from_other_;
  absl::flat_hash_map<Code, std::string> map_to_other_;
};

// A BasicCodeConverter whose texts are compared in one letter case. Texts with bytes outside
// ASCII never match: FromOther gives the unknown code and logs them at ERROR.
template <typename Code>
class CaseNormalizingStringConverter : public BasicCodeConverter<Code> {
 public:
  enum CaseMode : int32_t {
    UPPER_CASE = 0,
    TITLE_CASE = 1,  // first character upper case, the rest lower case
    LOWER_CASE = 2,
  };

  explicit CaseNormalizingStringConverter(CaseMode mode) : mode_(mode) {}

  // `text` in the converter's case; a text with a non-ASCII byte is logged and returned unchanged.
  std::string Normalize(absl::string_view text) const {
    std::string result(text);
    for (char c : result) {
      if (!absl::ascii_isascii(static_cast<unsigned char>(c))) {
        LOG(ERROR) << "Non-ASCII identifier code: " << c;
        return result;
      }
    }
    switch (mode_) {
      case UPPER_CASE:
        absl::AsciiStrToUpper(&result);
        break;
      case TITLE_CASE:
        absl::AsciiStrToLower(&result);
        if (!result.empty()) result[0] = absl::ascii_toupper(result[0]);
        break;
      case LOWER_CASE:
        absl::AsciiStrToLower(&result);
        break;
    }
    return result;
  }

  Code FromOther(absl::string_view text) const override {
    if (text.empty() || !IsAscii(text)) return this->GetUnknown();
    return BasicCodeConverter<Code>::FromOther(Normalize(text));
  }

  void Add(absl::string_view text, Code code) override {
    BasicCodeConverter<Code>::Add(Normalize(text), code);
  }

 private:
  static bool IsAscii(absl::string_view text) {
    for (char c : text) {
      if (!absl::ascii_isascii(static_cast<unsigned char>(c))) return false;
    }
    return true;
  }

  const CaseMode mode_;
};

}  // namespace i18n_identifiers

#endif  // I18N_IDENTIFIERS_CODECONVERTER_H_
