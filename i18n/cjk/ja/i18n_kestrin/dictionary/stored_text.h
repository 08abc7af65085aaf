// The stored forms of dictionary texts shared by the token codecs.
//
// Swap tables exchange ranges of kana with low code points and leave every other code point alone;
// each is its own inverse. Byte forms write kana and common kanji in one or two bytes and every
// other code point behind a lead byte of 0xFC to 0xFF. Form B serves the tokenizer's keys, form A
// the values of the reading-keyed dictionary.
//
// Every function walks the input by code point and stops at the first invalid UTF-8 sequence; the
// decoders stop at a character whose bytes run past the end of the input.
#ifndef I18N_CJK_JA_I18N_KESTRIN_DICTIONARY_STORED_TEXT_H_
#define I18N_CJK_JA_I18N_KESTRIN_DICTIONARY_STORED_TEXT_H_

#include <cstddef>
#include <string>

#include "absl/strings/string_view.h"

namespace i18n_kestrin {
namespace dictionary {
namespace stored_text {

enum class SwapTable { kA, kB };
enum class ByteForm { kA, kB };

// Appends `text` with every code point exchanged by `table`.
void AppendSwapped(SwapTable table, absl::string_view text, std::string* output);
// Appends the stored bytes of `text` in `form`.
void AppendEncoded(ByteForm form, absl::string_view text, std::string* output);
// Appends the readable UTF-8 text of the stored bytes `bytes` in `form`. A form-B lead byte 0,
// which is never written, is skipped.
void AppendDecoded(ByteForm form, absl::string_view bytes, std::string* output);
// The byte length of the form-B bytes of `text`.
size_t EncodedLengthB(absl::string_view text);
// The byte length of `text` after swap table A, which serves both directions.
size_t SwappedLengthA(absl::string_view text);

}  // namespace stored_text
}  // namespace dictionary
}  // namespace i18n_kestrin

#endif  // I18N_CJK_JA_I18N_KESTRIN_DICTIONARY_STORED_TEXT_H_
