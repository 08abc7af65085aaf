// Fuzzes the UTF-8 splitters and whitespace cleaners over arbitrary bytes: nothing may crash or
// read out of bounds, splits must cover the text in order, and the cleaners must give
// structurally valid text no longer than their input.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "absl/log/globals.h"
#include "absl/strings/str_split.h"
#include "absl/strings/string_view.h"
#include "i18n/utf8/strutil.h"
#include "util/utf8/internal/unicodeprops.h"
#include "util/utf8/internal/unilib.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// The pieces lie inside `text`, in order, and without delimiters cover all of it.
void CheckCovers(absl::string_view text, const std::vector<absl::string_view>& pieces,
                 bool delimiters_empty) {
  size_t covered = 0;
  const char* last = text.data();
  for (absl::string_view piece : pieces) {
    Require(piece.data() >= last && piece.data() + piece.size() <= text.data() + text.size());
    last = piece.data() + piece.size();
    covered += piece.size();
  }
  if (delimiters_empty) Require(covered == text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  absl::SetMinLogLevel(absl::LogSeverityAtLeast::kInfinity);
  const absl::string_view text(reinterpret_cast<const char*>(data), size);
  const int n = size == 0 ? 1 : 1 + data[0] % 4;

  std::vector<absl::string_view> pieces =
      absl::StrSplit(text, UTF8StringUtils::FixedUTF8Length(n));
  CheckCovers(text, pieces, true);
  pieces = absl::StrSplit(text, UTF8StringUtils::AnyOfUTF8Delimiter("\xE3\x80\x81,\xC3\xA9"));
  CheckCovers(text, pieces, false);
  pieces = absl::StrSplit(text, UTF8StringUtils::UTF8WhitespaceDelimiter());
  CheckCovers(text, pieces, false);

  const std::string stripped = UTF8StringUtils::StripUTF8Whitespace(text);
  Require(stripped.size() <= size && UniLib::IsStructurallyValid(stripped));
  const std::string trimmed = UTF8StringUtils::TrimUTF8Whitespace(text);
  Require(trimmed.size() <= size && UniLib::IsStructurallyValid(trimmed));
  std::string squeezed(text);
  UTF8StringUtils::RemoveExtraUTF8Whitespace(&squeezed);
  Require(squeezed.size() <= size && UniLib::IsStructurallyValid(squeezed));
  UTF8StringUtils::ReplacePropertySequences(text, *UnicodeProps::Whitespace(), " ");
  Require(UTF8StringUtils::CommonUTF8PrefixLength(text, squeezed) <= static_cast<int>(size));
  UTF8StringUtils::IsFirstCharChinese(text.data(), static_cast<int>(size));
  return 0;
}
