// Fuzz target: language-tag text through the language-code converter. A rejected tag gives "und";
// an accepted one is canonical (converting its text again gives the same code, with the same
// status class), and its parents, subtags and extensions can all be read; raw codes copy and move
// intact.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "absl/log/check.h"
#include "absl/strings/string_view.h"
#include "i18n/identifiers/codeconverter.h"
#include "i18n/identifiers/languagecode.h"
#include "i18n/identifiers/languagecodeconverter.h"

namespace {

using i18n_identifiers::CodeStatus;
using i18n_identifiers::LanguageCode;
using i18n_identifiers::LanguageCodeConverter;

bool Accepted(CodeStatus status) {
  return status != i18n_identifiers::ILLFORMED_CODE && status != i18n_identifiers::UNKNOWN_CODE;
}

// Reads every part of `code` and walks its parents to the root.
void ReadAll(const LanguageCode& code) {
  LanguageCode current = code;
  for (int depth = 0; !current.ToString().empty(); ++depth) {
    CHECK_LT(depth, 64) << "the parents of " << code.ToString() << " do not reach the root";
    current.language_subtag();
    current.written_language();
    current.script();
    current.region_subtag();
    current.variants();
    if (auto transform = current.transform_language()) ReadAll(*transform);
    current.transform_options();
    current.options();
    current.private_use();
    current = current.parent();
  }
}

// `code` as converted from `text`: canonical and readable.
void CheckConverted(const LanguageCodeConverter& converter, const LanguageCode& code,
                    i18n_identifiers::SynonymConversion synonyms) {
  const std::string text(code.ToString());
  const LanguageCode again = converter.FromOtherGeneral(text, synonyms);
  CHECK_EQ(again.ToString(), text) << "conversion is not canonical";
  CHECK(Accepted(converter.GetStatusFromOtherGeneral(text, synonyms))) << text;
  CHECK(Accepted(converter.GetStatus(code))) << text;
  CHECK(converter.ToOther(code) == text);
  ReadAll(code);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view text(reinterpret_cast<const char*>(data), size);
  const LanguageCodeConverter& converter = LanguageCodeConverter::GetSingleton();

  for (auto synonyms : {i18n_identifiers::FOLD_SYNONYMS, i18n_identifiers::DISTINGUISH_SYNONYMS}) {
    const LanguageCode code = converter.FromOtherGeneral(text, synonyms);
    const CodeStatus status = converter.GetStatusFromOtherGeneral(text, synonyms);
    if (!Accepted(status)) {
      CHECK_EQ(code.ToString(), "und") << "a rejected tag converts to " << code.ToString();
    }
    CheckConverted(converter, code, synonyms);
  }
  CHECK(converter.FromOther(text).ToString() ==
        converter.FromOtherGeneral(text, i18n_identifiers::FOLD_SYNONYMS).ToString());
  CHECK_EQ(converter.GetStatusFromOther(text),
           converter.GetStatusFromOtherGeneral(text, i18n_identifiers::FOLD_SYNONYMS));
  const LanguageCode lenient = converter.TryFromOther(text);
  CheckConverted(converter, lenient, i18n_identifiers::FOLD_SYNONYMS);

  // The raw constructor keeps the text as it is, through copies and moves.
  const LanguageCode raw(text);
  CHECK(raw.ToString() == text);
  LanguageCode copy = raw;
  CHECK(copy.ToString() == text);
  LanguageCode moved = std::move(copy);
  CHECK(moved.ToString() == text);
  copy = moved;
  moved = LanguageCode(text.substr(0, size / 2));
  CHECK(copy.ToString() == text);
  ReadAll(raw);
  return 0;
}
