// The shared base of the postprocessors of scripts written without spaces between words
// (Chinese, Japanese, Thai). Native tokens are never separated by a space; tokens that are
// ASCII, or normalise to ASCII, follow the base spacing rules among themselves. Where such a
// token meets native text, `no_ascii_boundary_space` decides: set, the run is joined to the
// native text without spaces ("我们喜欢NLP很"); clear, it is set off by spaces ("我们喜欢 NLP 很").
//
// Thread-safety: as BasePostProcessor, every operation is const.
#ifndef NLP_POSTPROC_LEGACY_CJK_POSTPROCESSING_H_
#define NLP_POSTPROC_LEGACY_CJK_POSTPROCESSING_H_

#include <string>

#include "nlp/postproc/legacy/postprocessing.h"

namespace nlp {
namespace legacy_postproc {

class CJKPostProcessor : public BasePostProcessor {
 public:
  CJKPostProcessor(Language language, bool no_ascii_boundary_space)
      : BasePostProcessor(language), no_ascii_boundary_space_(no_ascii_boundary_space) {}

  // Tokens are not preceded by a space unless a rule asks for one.
  bool SpacePrecedesDefault() const override;
  bool SpaceFollowsASCIIDefault() const override;
  // ASCII-like tokens get the base rules (with the boundary rule above for the space before);
  // a native token returns false, so that it loses its preceding space, unless it follows an
  // ASCII-like token that wants a space and the boundary flag is clear.
  bool SetSpaceToken(bool odd_apostrophes, bool* space_precedes, bool* space_follows,
                     int* apostrophe_count, int* quote_count, bool* is_ascii_like,
                     bool* previous_is_ascii_like, std::string* ascii_form,
                     std::string* previous_ascii_form, ::Token* previous, ::Token* current,
                     ::Token* next) const override;
  // ASCII text is ASCII-like as it stands. Other text is examined in its normalised form: a key
  // of the installed map is ASCII-like unless the token is already the mapped native form;
  // otherwise the token is ASCII-like when normalising made it ASCII or changed it at all.
  bool TokenIsASCIILike(::Token* token, std::string* ascii_form) const override;

 private:
  const bool no_ascii_boundary_space_;
};

}  // namespace legacy_postproc
}  // namespace nlp

#endif  // NLP_POSTPROC_LEGACY_CJK_POSTPROCESSING_H_
