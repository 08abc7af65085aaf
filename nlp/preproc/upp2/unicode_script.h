// The script classification of the universal preprocessor: the script of a code point as its
// rules see it (older script values for code points whose value changed with Unicode 8.0, ASCII
// letters Latin, other ASCII Common), the script groups that decide where a token is cut, and
// the groups written without spaces between words.
//
//   if (ScriptGroup(GetUnicodeScript(c)) == UScript_Han) ...   // kana and Bopomofo count as Han
//
// Thread-safe; the back-mapping table is built on first use.
#ifndef NLP_PREPROC_UPP2_UNICODE_SCRIPT_H_
#define NLP_PREPROC_UPP2_UNICODE_SCRIPT_H_

#include <cstdint>

#include "util/utf8/proptables/script_enum.h"

namespace nlp {
namespace universal_preprocessor {

// The script of `c`; Common for negative values, surrogates and values beyond U+10FFFF.
UnicodeScript GetUnicodeScript(int32_t c);

// Hiragana, Katakana and Bopomofo give Han; Greek and Cyrillic give Latin; any other script is
// its own group.
int ScriptGroup(int script);

// Whether the group is one of the scripts written without spaces between words: Thai, Lao,
// Tibetan, Myanmar, Hangul, Khmer and Han.
bool IsNoSpaceGroup(int group);

}  // namespace universal_preprocessor
}  // namespace nlp

#endif  // NLP_PREPROC_UPP2_UNICODE_SCRIPT_H_
