// Which scripts a language is written in, and which languages use a script.
//
// A fixed table of 174 (language, script) pairs, sorted by language, defines the mapping; a
// pair's index is its class id, a dense numbering of language-in-script classes that a
// script-aware language identifier can use as its output classes:
//
//   LangId::ScriptAndLanguageToClassid(UScript_Han, i18n::languages::KOREAN);  // 12
//   std::vector<UnicodeScript> scripts;
//   LangId::ScriptsFromLanguage(i18n::languages::JAPANESE, &scripts);  // Katakana, Hiragana, Han
//
// Languages 0 to 159 are covered (but for the two unknown languages, 25 and 26); most have one
// pair with Latin. Languages 160 to 182 have no pairs.
//
// Errors: a language outside 0 to 182 or a script outside 0 to 162 is a programming error and
// stops the process. A class id outside 0 to 173 is answered with false.
//
// Thread-safety: the lookup structures are built once, on the first call of any function, and
// are read-only afterwards; every function may be called from any thread.
#ifndef I18N_LANGID_UNICODE_INTERNAL_LANGUAGE_SCRIPT_MAPPING_H_
#define I18N_LANGID_UNICODE_INTERNAL_LANGUAGE_SCRIPT_MAPPING_H_

#include <vector>

#include "i18n/languages/internal/languages.h"
#include "util/utf8/proptables/script_enum.h"

namespace LangId {

// The number of scripts of `language`; when `scripts` is given it holds them, in table order.
int ScriptsFromLanguage(i18n::languages::Language language,
                        std::vector<UnicodeScript>* scripts = nullptr);

// The class ids of the pairs with `script`, increasing.
const std::vector<int>& ClassidsFromScript(UnicodeScript script);

// The number of class ids of `script`; when `languages` is given it holds their languages, in
// class-id order.
int LanguagesFromScript(UnicodeScript script,
                        std::vector<i18n::languages::Language>* languages = nullptr);

// The number of classes: 174.
int ScriptAndLanguageClassSize();

// The class id of the pair, or -1 when the language is not written in the script.
int ScriptAndLanguageToClassid(UnicodeScript script, i18n::languages::Language language);

// For a class id from 0 to 173 writes its pair and returns true; otherwise writes nothing and
// returns false.
bool ScriptAndLanguageFromClassid(int classid, UnicodeScript* script,
                                  i18n::languages::Language* language);

// Whether the language is written in the script.
bool IsLanguageScriptCompatible(i18n::languages::Language language, UnicodeScript script);

// Whether the two languages share a script; false when either has none.
bool LanguagesBelongToSameScript(i18n::languages::Language a, i18n::languages::Language b);

}  // namespace LangId

#endif  // I18N_LANGID_UNICODE_INTERNAL_LANGUAGE_SCRIPT_MAPPING_H_
