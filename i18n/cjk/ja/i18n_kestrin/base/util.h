// The Japanese tokenizer's text toolkit: UTF-8 decoding and encoding by code point, the script type
// of characters and texts, kana and width conversions over compiled rule tables, case changes and a
// few string helpers.
//
//   for (ConstChar32Iterator it(text); !it.Done(); it.Next()) Use(it.Get());
//   std::string katakana;
//   Util::HiraganaToKatakana("きょう", &katakana);  // "キョウ"
//
// The UTF-8 decoder takes the historical forms of up to six bytes (code points up to 0x7FFFFFFF)
// and accepts surrogate code points; it refuses overlong forms, stray continuation bytes, the bytes
// 0xFE and 0xFF and characters cut by the end of the text. Functions that walk a text stop at the
// first sequence the decoder refuses and treat what came before it as the whole text.
//
// Failures are reported only by results (false, 0, an empty rest). Thread-safety: everything is
// pure except `Random`, `SetRandomSeed` and `GetRandomSequence`, which share the C library's
// generator.
#ifndef I18N_CJK_JA_I18N_KESTRIN_BASE_UTIL_H_
#define I18N_CJK_JA_I18N_KESTRIN_BASE_UTIL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"

namespace i18n_kestrin {

class Util {
 public:
  // The script of a code point (see `GetScriptType`).
  enum ScriptType : int32_t {
    kScriptOther = 0,
    kScriptKatakana = 1,
    kScriptHiragana = 2,
    kScriptKanji = 3,
    kScriptDigit = 4,
    kScriptLatin = 5,
    kScriptEmoji = 6,
    // Not a script: the classification of a text before its first character.
    kScriptTypeCount = 7,
  };

  Util() = delete;

  // --- UTF-8 by code point.

  // Splits the first character off `text`. On success `*first_char32` is its code point and
  // `*rest` the text after it. On failure (empty text, invalid or cut sequence) `*first_char32` is
  // 0 and `*rest` an empty null view. Either out parameter may be null.
  static bool SplitFirstChar32(absl::string_view text, char32_t* first_char32,
                               absl::string_view* rest);
  // Splits the last character off `text`; succeeds only when that character is valid and ends
  // exactly at the end of the text. Either out parameter may be null.
  static bool SplitLastChar32(absl::string_view text, absl::string_view* rest,
                              char32_t* last_char32);
  // The code point of the first character of [begin, end) and its length in `*mblen`; 0 with
  // `*mblen` 0 when there is no valid character there.
  static char32_t UTF8ToUCS4(const char* begin, const char* end, size_t* mblen);

  // Writes the UTF-8 bytes of `c` and a NUL behind them into `output`, which has room for 7 bytes;
  // returns the byte count. The code point 0 and values above 0x7FFFFFFF write no bytes (count 0).
  static size_t UCS4ToUTF8(char32_t c, char* output);
  // Replaces `*output` with the UTF-8 bytes of `c`.
  static void UCS4ToUTF8(char32_t c, std::string* output);
  // Appends the UTF-8 bytes of `c` to `*output`.
  static void UCS4ToUTF8Append(char32_t c, std::string* output);

  // The length of the character at `src` by its lead byte alone (1 to 4; no validation).
  static size_t OneCharLen(const char* src);
  // The number of characters in `length` bytes at `src`, stepping by `OneCharLen`; a last
  // character cut by the end counts as one. Reads only lead bytes inside the range.
  static size_t CharsLen(const char* src, size_t length);
  // Appends one string per character of `text`, cut by `OneCharLen`; a last character cut by the
  // end of the text keeps only the bytes that remain.
  static void SplitStringToUtf8Chars(absl::string_view text, std::vector<std::string>* output);

  // --- Script types.

  // The script of one code point; a code point in two ranges takes the first of digit, Latin,
  // kanji, hiragana, katakana, emoji.
  static ScriptType GetScriptType(char32_t c);
  // The one script of every character of `text` (a run of digits may hold full stops, and sound
  // marks, the middle dot and the prolonged sound mark take the kana script around them);
  // `kScriptOther` for a mixed or empty text.
  static ScriptType GetScriptType(absl::string_view text);
  // True when every character has script `type` (U+30FC also counts as hiragana); true for "".
  static bool IsScriptType(absl::string_view text, ScriptType type);
  // True when some character has script `type`.
  static bool ContainsScriptType(absl::string_view text, ScriptType type);

  // --- Conversions. Each replaces `*output`; characters without a rule are copied.

  static void HiraganaToKatakana(absl::string_view input, std::string* output);
  static void KatakanaToHiragana(absl::string_view input, std::string* output);
  static void HalfWidthAsciiToFullWidthAscii(absl::string_view input, std::string* output);
  static void FullWidthAsciiToHalfWidthAscii(absl::string_view input, std::string* output);
  static void FullWidthKatakanaToHalfWidthKatakana(absl::string_view input, std::string* output);
  static void HalfWidthKatakanaToFullWidthKatakana(absl::string_view input, std::string* output);
  // ASCII, then katakana.
  static void FullWidthToHalfWidth(absl::string_view input, std::string* output);
  static void HalfWidthToFullWidth(absl::string_view input, std::string* output);
  // Joins う followed by the spacing voiced sound mark into ゔ.
  static void NormalizeVoicedSoundMark(absl::string_view input, std::string* output);

  // --- Case changes, in place; they stop at the first invalid sequence.

  // A-Z and Ａ-Ｚ to lower case.
  static void LowerString(std::string* text);
  // a-z and ａ-ｚ to upper case.
  static void UpperString(std::string* text);
  // The first character upper case, the rest lower case.
  static void CapitalizeString(std::string* text);
  // Every byte an ASCII lower-case (upper-case) letter; true for "".
  static bool IsLowerAscii(absl::string_view text);
  static bool IsUpperAscii(absl::string_view text);

  // --- Strings.

  // Splits one line of comma-separated values into `*fields` (replaced). Spaces and tabs before a
  // field are skipped; a quoted field may hold commas and doubled quotes standing for one, and text
  // between its closing quote and the next comma is dropped. A comma that ends the text adds an
  // empty last field.
  static void SplitCSV(absl::string_view text, std::vector<std::string>* fields);
  // `text` without leading and trailing ASCII white space, into `*output`.
  static void StripWhiteSpaces(absl::string_view text, std::string* output);
  // Removes every trailing CR and LF; true when it removed something.
  static bool ChopReturns(std::string* text);
  // Every byte as "\x" and two upper-case hexadecimal digits.
  static void Escape(absl::string_view text, std::string* output);
  static std::string Escape(absl::string_view text);

  // --- The C library's pseudo-random generator.

  // An integer in [0, n) for n > 0.
  static int Random(int n);
  static void SetRandomSeed(uint32_t seed);
  // Fills `length` bytes at `buffer`, one draw per byte.
  static void GetRandomSequence(char* buffer, size_t length);
};

// Walks a text by code point, stopping at its end or at the first invalid sequence.
class ConstChar32Iterator {
 public:
  explicit ConstChar32Iterator(absl::string_view text);

  // The current code point; meaningful while not `Done`.
  char32_t Get() const { return current_char_; }
  void Next();
  bool Done() const { return done_; }

 private:
  absl::string_view text_;
  char32_t current_char_ = 0;
  bool done_ = false;
};

}  // namespace i18n_kestrin

#endif  // I18N_CJK_JA_I18N_KESTRIN_BASE_UTIL_H_
