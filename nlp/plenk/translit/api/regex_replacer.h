// Literal string replacement from a rules file, in one left-to-right pass.
//
// The rules file is UTF-8 text, one rule a line: the key, a tab, the replacement (further columns
// are ignored; a line without a tab deletes its key). Carriage returns are dropped, everything
// from a "#" to the end of a line is a comment, lines left empty are skipped and a line is cut
// after 500000 bytes; spaces are kept. Of several rules with the same key the first counts.
//
//   RegexReplacer replacer;
//   RETURN_IF_ERROR(replacer.Load("/models/fixes.tsv"));      // "ab\tx" and "a\tb"
//   replacer.RegexReplace("abc");                              // "xc"
//
// At each position the key met first in the file wins, and replaced text is never searched
// again. The file is read through the model file facade (an absolute path or a "file:" URI);
// a file that cannot be read is logged and leaves the replacer without rules, which returns
// every text unchanged.
//
// StringReplaceFunction is the pipeline's "string_replace" base function: it rewrites each
// item's text with a replacer loaded from the init params' `string_replace_tsv_file`.
//
// After Load both are only read and may be used from several threads at once.
#ifndef NLP_PLENK_TRANSLIT_API_REGEX_REPLACER_H_
#define NLP_PLENK_TRANSLIT_API_REGEX_REPLACER_H_

#include <memory>
#include <string>

#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "nlp/plenk/pipeline/function.h"
#include "re2/re2.h"

namespace translit {
namespace api {

// The characters a key's escaping puts a backslash before: RE2's metacharacters, the
// backslash included.
inline constexpr absl::string_view kMetaCharPattern = R"([.^$*+?\]\[|(){}\\])";

class RegexReplacer {
 public:
  RegexReplacer() = default;
  RegexReplacer(const RegexReplacer&) = delete;
  RegexReplacer& operator=(const RegexReplacer&) = delete;

  // Reads the rules of `path`, replacing earlier ones. A line with an empty first column is an
  // INTERNAL error ("First column must be non-empty.") and so is a rule set too large for one
  // expression; then the earlier rules stay.
  absl::Status Load(absl::string_view path);

  // `text` with every key replaced. Never fails once loaded.
  absl::StatusOr<std::string> RegexReplace(absl::string_view text) const;

 private:
  absl::flat_hash_map<std::string, std::string> replacements_;
  // "(.*?)(key|key|...)": the text before a key, then the key. Null without rules.
  std::unique_ptr<const RE2> pattern_;
};

class StringReplaceFunction : public nlp_plenk::pipeline::MultiItemFunction {
 public:
  using MultiItemFunction::MultiItemFunction;

  // Loads a replacer from `string_replace_tsv_file`; on an error the function stays as it was.
  absl::Status Load() override;
  // One item: the rewritten text with the item's score.
  absl::StatusOr<nlp_plenk::pipeline::IOMessage> ApplyOnItem(
      const nlp_plenk::pipeline::IOMessage_Item& item) const override;

 private:
  std::unique_ptr<const RegexReplacer> replacer_;
};

}  // namespace api
}  // namespace translit

#endif  // NLP_PLENK_TRANSLIT_API_REGEX_REPLACER_H_
