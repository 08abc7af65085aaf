#include "nlp/preproc/upp2/unicode_script.h"

#include <algorithm>
#include <cstdint>

#include "absl/container/node_hash_map.h"
#include "i18n/langid/unicode/internal/unicode_to_scripts.h"
#include "nlp/preproc/upp2/utilities.h"
#include "util/utf8/internal/unicodeprops.h"

namespace nlp {
namespace universal_preprocessor {
namespace {

// A table value that sends the lookup to the code point itself.
constexpr int kMixedBlock = 1;

// The older script values and the range of their code points, so that the many characters
// outside it skip the hash lookup.
struct OlderScripts {
  absl::node_hash_map<int, UnicodeScript> map = UPP2Utilities::GetScriptEnumMap();
  int32_t first = INT32_MAX;
  int32_t last = INT32_MIN;

  OlderScripts() {
    for (const auto& [c, script] : map) {
      first = std::min(first, c);
      last = std::max(last, c);
    }
  }
};

}  // namespace

UnicodeScript GetUnicodeScript(int32_t c) {
  static const OlderScripts* const older_scripts = new OlderScripts;
  if (c >= older_scripts->first && c <= older_scripts->last) {
    const auto found = older_scripts->map.find(c);
    if (found != older_scripts->map.end()) return found->second;
  }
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
