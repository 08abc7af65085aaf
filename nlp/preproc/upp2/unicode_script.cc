#include "nlp/preproc/upp2/unicode_script.h"

#include "absl/container/node_hash_map.h"
#include "i18n/langid/unicode/internal/unicode_to_scripts.h"
#include "nlp/preproc/upp2/utilities.h"
#include "util/utf8/internal/unicodeprops.h"

namespace nlp {
namespace universal_preprocessor {
namespace {

// A table value that sends the lookup to the code point itself.
constexpr int kMixedBlock = 1;

}  // namespace

UnicodeScript GetUnicodeScript(int32_t c) {
  static const absl::node_hash_map<int, UnicodeScript> older_scripts =
      UPP2Utilities::GetScriptEnumMap();
  const auto found = older_scripts.find(c);
  if (found != older_scripts.end()) return found->second;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return UScript_Latin;
  if (c < 128) return UScript_Common;
  const int32_t block = c / 16;
  if (block < LangId::kUnicodeToScriptsSize && LangId::kUnicodeToScripts[block] != kMixedBlock) {
    return static_cast<UnicodeScript>(LangId::kUnicodeToScripts[block]);
  }
  return static_cast<UnicodeScript>(UnicodeProps::GetScriptNum(c));
}

int ScriptGroup(int script) {
  switch (script) {
    case UScript_Hiragana:
    case UScript_Katakana:
    case UScript_Bopomofo:
      return UScript_Han;
    case UScript_Greek:
    case UScript_Cyrillic:
      return UScript_Latin;
    default:
      return script;
  }
}

bool IsNoSpaceGroup(int group) {
  switch (group) {
    case UScript_Thai:
    case UScript_Lao:
    case UScript_Tibetan:
    case UScript_Myanmar:
    case UScript_Hangul:
    case UScript_Khmer:
    case UScript_Han:
      return true;
    default:
      return false;
  }
}

}  // namespace universal_preprocessor
}  // namespace nlp
