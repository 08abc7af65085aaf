// The preprocessing component "PreprocC2C": converts every token of a segment between Simplified
// and Traditional Chinese script in the tokenize stage.
//
//   PreprocC2C/c2c:direction=SC2TC:activate_languages=zh
//
// Options: "direction" ("SC2TC" or "TC2SC", required) and "activate_languages" (comma-separated
// codes or names; empty means every language). Segments of languages outside the active set are
// left alone.
#ifndef NLP_PREPROC_INTERNAL_PREPROC_C2C_H_
#define NLP_PREPROC_INTERNAL_PREPROC_C2C_H_

#include <memory>
#include <set>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "i18n/cjk/c2c/c2c_converter.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/preproc/internal/preproc_component.h"

namespace nlp {

class PreprocC2C : public PreprocComponent {
 public:
  PreprocC2C() = default;
  ~PreprocC2C() override;

  // Reads the options and creates the converter that the flag c2c_converter names; fails with
  // INVALID_ARGUMENT for bad options and when that converter has no engine. A second call starts
  // again from an empty state.
  absl::Status Initialize(absl::string_view options) override;

  absl::Status Tokenize(const ExtendedPreprocOptions& options,
                        const std::vector<TokenizableSegment*>& segments) const override;

 private:
  std::set<i18n::languages::Language> active_languages_;
  int direction_ = 0;
  std::unique_ptr<C2CConverter> converter_;
};

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_PREPROC_C2C_H_
