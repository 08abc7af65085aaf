// Helpers on dictionary readings made of parts. A reading such as "きょう_1|は_0" holds one part
// per word, joined by "|"; behind the last "_" of a part stands its accent mark.
//
//   std::string plain;
//   RemoveAccentInfo("きょう_1|は_0", &plain);  // "きょうは"
//   std::vector<Node> words;
//   SplitNodes(nodes, &words);                  // one node per reading part
//
// Thread-safety: pure functions.
#ifndef I18N_CJK_JA_I18N_KESTRIN_TOKENIZER_READING_UTIL_H_
#define I18N_CJK_JA_I18N_KESTRIN_TOKENIZER_READING_UTIL_H_

#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/node.h"

namespace i18n_kestrin {
namespace tokenizer {

// Replaces `*out` with the parts of `reading` joined together, each cut before its last "_" (a part
// without "_" stays whole).
void RemoveAccentInfo(absl::string_view reading, std::string* out);

// Replaces `*out` with `nodes`, where a node whose reading has several parts becomes one node per
// part: the first keeps the node's surface and the others get "*"; each reading is its part,
// accent mark included; every part but the last takes the node's `left_pos` for both strings and
// the last its `right_pos`; `lid` and `rid` are 0. A node with a one-part reading is copied.
void SplitNodes(absl::Span<const Node> nodes, std::vector<Node>* out);

}  // namespace tokenizer
}  // namespace i18n_kestrin

#endif  // I18N_CJK_JA_I18N_KESTRIN_TOKENIZER_READING_UTIL_H_
