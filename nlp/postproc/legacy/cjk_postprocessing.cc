/*
 * CJK spacing decisions. TokenIsASCIILike classifies each token. SetSpaceToken is called once per
 * token with running state shared across calls; it gives ASCII-like tokens the base rules plus a
 * boundary rule, and tells a native token whether it keeps a preceding space. The previous token's
 * class reaches each call through previous_is_ascii_like, which every call updates for the next
 * one.
 */
#include "nlp/postproc/legacy/cjk_postprocessing.h"

#include <string>

#include "absl/log/log.h"
#include "nlp/preproc/internal/unicode_normalizer.h"
#include "strings/util.h"

namespace nlp {
namespace legacy_postproc {

bool CJKPostProcessor::SpacePrecedesDefault() const { return false; }
bool CJKPostProcessor::SpaceFollowsASCIIDefault() const { return true; }

bool CJKPostProcessor::TokenIsASCIILike(::Token* token, std::string* ascii_form) const {
  const std::string& s = token->string_;
  *ascii_form = s;
  if (IsAscii(s.data(), static_cast<int>(s.size()))) return true;
  *ascii_form = UnicodeNormalizer::NormalizeString(s);
  if (ascii_to_utf8_map_ != nullptr) {
    // A normalised key of the installed map is native only when the token already equals its
    // mapped value. With the Chinese map, U+FF0C normalises to "," whose value is U+FF0C, so the
    // result is false; U+3001 also normalises to "," but differs from U+FF0C, so the result is
    // true.
    auto it = ascii_to_utf8_map_->find(*ascii_form);
    // A native mark already in its mapped form is native text.
    if (it != ascii_to_utf8_map_->end()) return s != it->second;
  }
  // Without a map entry, any change made by normalisation counts: U+FF21 normalises to "A" and is
  // ASCII-like.
  return IsAscii(ascii_form->data(), static_cast<int>(ascii_form->size())) || *ascii_form != s;
}

bool CJKPostProcessor::SetSpaceToken(bool odd_apostrophes, bool* space_precedes,
                                     bool* space_follows, int* apostrophe_count,
                                     int* quote_count, bool* is_ascii_like,
                                     bool* previous_is_ascii_like, std::string* ascii_form,
                                     std::string* previous_ascii_form, ::Token* previous,
                                     ::Token* current, ::Token* next) const {
  if (*is_ascii_like) {
    *space_follows = true;
    // An attached previous token overrides everything else. Otherwise two ASCII-like neighbours
    // are spaced. At a native-to-ASCII boundary a set flag joins the tokens, while a clear flag
    // leaves the value from the caller.
    if (previous != nullptr && previous->attached_to_next_) {
      *space_precedes = false;
    } else if (*previous_is_ascii_like) {
      *space_precedes = true;
    } else if (no_ascii_boundary_space_) {
      *space_precedes = false;
    }
    // The base rules still see the previous token's flag, because it is only overwritten after
    // this call.
    BasePostProcessor::SetSpaceToken(odd_apostrophes, space_precedes, space_follows,
                                     apostrophe_count, quote_count, is_ascii_like,
                                     previous_is_ascii_like, ascii_form, previous_ascii_form,
                                     previous, current, next);
    *previous_is_ascii_like = *is_ascii_like;
    return true;
  }
  // This is read before the flag is overwritten. With the flag clear, "很" after "NLP" keeps a
  // space only if space_precedes arrived true.
  const bool keep_space = *previous_is_ascii_like && *space_precedes && !no_ascii_boundary_space_;
  *previous_is_ascii_like = *is_ascii_like;
  if (!keep_space) return false;
  if (previous != nullptr && previous->attached_to_next_) {
    // Keeping a space after a token marked as attached to the next is contradictory, so it is
    // logged, but the space is still kept.
    LOG(ERROR) << "prevtoken should not be attached to next token: " << previous->string_;
  }
  return true;
}

}  // namespace legacy_postproc
}  // namespace nlp
