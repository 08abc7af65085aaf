// Small utilities of the universal preprocessor: the script back-mapping table behind
// GetUnicodeScript, whole-text web and e-mail address tests, and a blank-only test.
//
//   absl::node_hash_map<int, UnicodeScript> old_scripts = UPP2Utilities::GetScriptEnumMap();
//   if (UPP2Utilities::IsValidUrl("example.com/a")) ...   // also without a scheme
//
// The address tests are interim forms: IsValidUrl accepts "http://" or "https://" (added when
// missing) followed by a dotted host of letters, digits and hyphens and optionally a port and a
// path, query or fragment without blanks; IsValidAddress accepts nothing yet.
//
// All functions are thread-safe and keep no state.
#ifndef NLP_PREPROC_UPP2_UTILITIES_H_
#define NLP_PREPROC_UPP2_UTILITIES_H_

#include "absl/container/node_hash_map.h"
#include "absl/strings/string_view.h"
#include "util/utf8/proptables/script_enum.h"

namespace nlp {
namespace universal_preprocessor {

class UPP2Utilities {
 public:
  UPP2Utilities() = delete;

  // A new map from each code point whose script value changed with the script extensions of
  // Unicode 8.0 to the value it had before (4,484 code points). The built-in table is fixed; a
  // malformed line in it stops the process.
  static absl::node_hash_map<int, UnicodeScript> GetScriptEnumMap();

  // True when the whole text is an absolute web address, or becomes one with "http://" in front.
  static bool IsValidUrl(absl::string_view text);

  // True when the whole text is an e-mail address.
  static bool IsValidAddress(absl::string_view text);
};

// True when the `length` bytes at `text` hold nothing but spaces (byte 32); true when empty. Tabs
// and line breaks count as content.
bool EmptyOrSpaceOnly(const char* text, int length);

}  // namespace universal_preprocessor
}  // namespace nlp

#endif  // NLP_PREPROC_UPP2_UTILITIES_H_
