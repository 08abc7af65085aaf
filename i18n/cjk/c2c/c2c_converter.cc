/*
 * Implements the C2CConverter facade. Construction turns an engine name, from the flag or the
 * caller, into an engine through the registry. Convert repairs invalid UTF-8 in a scratch copy,
 * then alternates between copying non-Chinese runs unchanged and handing each run of Chinese
 * letters to the engine. The ConvertString overloads size an output buffer for that call and
 * choose a direction from a direction, a language code or a language. engine_ is set only in Init,
 * so a converter built without an engine fails every conversion.
 */
#include "i18n/cjk/c2c/c2c_converter.h"

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "absl/container/inlined_vector.h"
#include "absl/flags/flag.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "i18n/identifiers/languageinfo.h"
#include "i18n/identifiers/scriptcode.h"
#include "util/utf8/internal/unicodeprops.h"
#include "util/utf8/internal/unilib.h"

// The default names the engine that c2c_converter_021606.cc registers.
ABSL_FLAG(std::string, c2c_converter, "C2CConverter021606",
          "The Chinese script conversion engine: a registered engine name, optionally followed "
          "by \"+\" and an argument for it.");

namespace {

// True only for exactly six ASCII digits: "021606" passes, while "12345" and "0216a6" fail.
bool IsSixDigits(absl::string_view name) {
  if (name.size() != 6) return false;
  for (char c : name) {
    if (!absl::ascii_isdigit(c)) return false;
  }
  return true;
}

// Scratch memory on the stack up to 256 bytes, else on the heap.
using Scratch = absl::InlinedVector<char, 256>;

}  // namespace

C2CConverter::C2CConverter() {
  // The flag is read once here; later changes to the flag do not affect this converter.
  const std::string name = absl::GetFlag(FLAGS_c2c_converter);
  Init(name.c_str(), /*fatal=*/false);
}

C2CConverter::C2CConverter(const char* module_and_version) {
  Init(module_and_version, /*fatal=*/true);
}

C2CConverter::~C2CConverter() = default;

void C2CConverter::Init(const char* module_and_version, bool fatal) {
  CHECK(module_and_version != nullptr);
  std::string name = module_and_version;
  // "123456" becomes "C2CConverterBTWrapper+123456", so its engine name is the wrapper and the
  // digits are its argument.
  if (IsSixDigits(name)) name = absl::StrCat("C2CConverterBTWrapper", "+", name);
  // SkipEmpty drops empty pieces: "" gives zero pieces, "a++b" gives two and "a+b+c" gives three.
  const std::vector<std::string> split = absl::StrSplit(name, '+', absl::SkipEmpty());
  // The non-fatal path tests the same conditions as the CHECKs below and returns first, so those
  // CHECKs can fire only when `fatal` is true.
  if (!fatal && !(split.size() == 1 || split.size() == 2)) {
    LOG(ERROR) << "Invalid c2c_converter \"" << module_and_version
               << "\": expected an engine name and at most one \"+\" argument";
    return;
  }
  CHECK(split.size() == 1 || split.size() == 2);
  const std::string& c2c_converter = split[0];
  VLOG(1) << "The c2c_converter is: " << c2c_converter;
  if (!fatal && !C2CConverterInterfaceRegisterer::IsValidName(c2c_converter)) {
    LOG(ERROR) << "Unknown c2c_converter \"" << c2c_converter
               << "\": no conversion engine of that name is registered";
    return;
  }
  CHECK(C2CConverterInterfaceRegisterer::IsValidName(c2c_converter));
  // arg points into `split`, which outlives the creator call; it is null when the name has no "+"
  // part.
  const char* arg = split.size() == 2 ? split[1].c_str() : nullptr;
  engine_.reset(C2CConverterInterfaceRegisterer::CreateByNameOrDie(c2c_converter, arg));
}

bool C2CConverter::Convert(const char* src, int src_len, char* dst, int* dst_len,
                           C2CDirection direction) const {
  // The size test comes before the empty test, so src_len 0 with *dst_len 0 passes here and then
  // fails silently below.
  if (*dst_len < src_len) {
    LOG(ERROR) << "C2CConverter::Convert(): output buffer size (" << *dst_len
               << ") too small; it should be at least as large as"
               << " the input size (" << src_len << ")";
    return false;
  }
  if (src_len < 1 || *dst_len < 1 || engine_ == nullptr) return false;

  // With at most 256 bytes the copy stays on the stack. Invalid bytes become spaces of the same
  // length, so the spans and the engine see structurally valid UTF-8.
  Scratch scratch(src_len);
  UniLib::CoerceToStructurallyValid(src, src_len, ' ', scratch.data(), src_len);

  const char* in = scratch.data();
  int in_left = src_len;
  int written = 0;
  int capacity = *dst_len;
  // Each pass copies one non-Chinese run and converts one Chinese run. For example, "x头发y" copies
  // "x", converts "头发" and copies "y".
  while (true) {
    const int plain = UnicodeProps::SpanUTF8NotChineseLetter(in, in_left);
    // capacity shrinks by exactly what was written, so this test keeps memcpy within dst.
    if (plain > capacity) return false;
    std::memcpy(dst + written, in, plain);
    written += plain;
    capacity -= plain;
    in += plain;
    in_left -= plain;
    if (in_left == 0) break;

    const int chinese = UnicodeProps::SpanUTF8ChineseLetter(in, in_left);
    // The engine gets the remaining capacity and reports in `out` how many bytes it wrote.
    int out = capacity;
    if (!engine_->Convert(in, chinese, dst + written, &out, direction)) return false;
    written += out;
    capacity -= out;
    in += chinese;
    in_left -= chinese;
    if (in_left == 0) break;
  }
  *dst_len = written;
  return true;
}

bool C2CConverter::ConvertString(std::string* utf8str, C2CDirection direction) const {
  // The buffer size below must fit an int.
  if (utf8str->size() > static_cast<size_t>((std::numeric_limits<int>::max() - 1) / 6)) {
    LOG(ERROR) << "C2CConverter::ConvertString(): text of " << utf8str->size()
               << " bytes is too long to convert";
    return false;
  }
  const int length = static_cast<int>(utf8str->size());
  // Six output bytes per input byte plus one; the bound above keeps this within int. For example,
  // 100 bytes give a capacity of 601.
  int capacity = 6 * length + 1;
  Scratch output(capacity);
  if (!Convert(utf8str->data(), length, output.data(), &capacity, direction)) return false;
  // capacity now holds the byte count written; on failure the early return left *utf8str
  // untouched.
  utf8str->assign(output.data(), capacity);
  return true;
}

bool C2CConverter::ConvertString(std::string* utf8str,
                                 const i18n_identifiers::LanguageCode& code) const {
  CHECK(utf8str != nullptr) << "utf8str";
  const i18n_identifiers::ScriptCode script =
      i18n_identifiers::LanguageInfo::GetSingleton()->GetChineseScriptCode(code);
  // Any other script, including an unrecognised code, falls through and returns true with the text
  // unchanged.
  if (script == i18n_utils::ScriptCodeFromUScriptCode(USCRIPT_SIMPLIFIED_HAN)) {
    return ConvertString(utf8str, SC2TC);
  }
  if (script == i18n_utils::ScriptCodeFromUScriptCode(USCRIPT_TRADITIONAL_HAN)) {
    return ConvertString(utf8str, TC2SC);
  }
  return true;
}

bool C2CConverter::ConvertString(std::string* utf8str, i18n::languages::Language language) const {
  CHECK(utf8str != nullptr) << "utf8str";
  if (language == i18n::languages::CHINESE) return ConvertString(utf8str, SC2TC);
  if (language == i18n::languages::CHINESE_T) return ConvertString(utf8str, TC2SC);
  return true;
}
