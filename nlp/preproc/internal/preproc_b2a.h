// PreprocB2A: rewrites British spellings of English words into American ones ("colour" to
// "color", "aeroplane" to "airplane") from a list of about a thousand word pairs compiled into
// the library, keeping the word's capitalisation: Colour gives Color, COLOUR gives COLOR, any
// other mix gives the listed lower-case spelling. Only English calls are touched.
//
//   "PreprocB2A/b2a"                  // tokenize mode: token texts change
//   "PreprocB2A/b2a:mode=annotate"    // annotate mode: only the output surfaces change
//
// Options (":"-separated): mode=annotate|tokenize in any letter case; use_tokenizer=<bool>,
// accepted in tokenize mode only and otherwise without effect.
//
// Errors: Initialize returns INVALID_ARGUMENT for an unknown option, a malformed value or
// use_tokenizer outside tokenize mode. Annotate returns INVALID_ARGUMENT for a null segment.
//
// Thread-safety: configured once by Initialize, then read-only.
#ifndef NLP_PREPROC_INTERNAL_PREPROC_B2A_H_
#define NLP_PREPROC_INTERNAL_PREPROC_B2A_H_

#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "nlp/preproc/internal/annotatable_segment.h"
#include "nlp/preproc/internal/extended_preproc_options.h"
#include "nlp/preproc/internal/preproc_component.h"
#include "nlp/preproc/internal/segment.pb.h"
#include "nlp/preproc/internal/tokenizable_segment.h"

namespace nlp {

// The built-in list: "#" comment lines, empty lines, and lines "<british>\t<american>".
extern const char kB2ASpellingData[];

class PreprocB2A : public PreprocComponent {
 public:
  absl::Status Initialize(absl::string_view options) override;
  absl::Status Tokenize(const ExtendedPreprocOptions& options,
                        const std::vector<TokenizableSegment*>& segments) const override;
  absl::Status Annotate(const ExtendedPreprocOptions& options,
                        const std::vector<AnnotatableSegment*>& segments) const override;

  // The parts of a token that are looked up: its surface.
  std::vector<std::string> GetTokenParts(const Token& token) const;

  // Number of spelling pairs loaded.
  size_t size() const { return spellings_.size(); }

 private:
  // Reads the built-in list into the map.
  absl::Status LoadSpellings();
  // The American spelling of `word` in `word`'s capitalisation; false when it is not listed.
  bool Americanize(absl::string_view word, std::string* american) const;

  absl::flat_hash_map<std::string, std::string> spellings_;
  bool use_tokenizer_ = false;
};

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_PREPROC_B2A_H_
