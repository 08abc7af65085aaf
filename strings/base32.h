// Base32 of RFC 4648 (alphabet A-Z and 2-7), written without padding. Serialized models travel
// inside option strings in this form.
//
//   std::string text;
//   NUVIOx_strings::Base32Escape(bytes, &text);
//   std::string back;
//   if (!NUVIOx_strings::Base32Unescape(text, &back)) { ... }
//
// Decoding accepts only the canonical form Base32Escape writes: upper-case letters and digits of
// the alphabet, no padding, a length that leaves no partial byte, and zero bits after the last
// byte. Anything else returns false and leaves `dest` empty.
#ifndef STRINGS_BASE32_H_
#define STRINGS_BASE32_H_

#include <string>

#include "absl/strings/string_view.h"

namespace NUVIOx_strings {

// Replaces `*dest` with the Base32 text of `src`. Always true.
bool Base32Escape(absl::string_view src, std::string* dest);

// Replaces `*dest` with the bytes of the Base32 text `src`; false (and `*dest` empty) when `src`
// is not canonical Base32.
bool Base32Unescape(absl::string_view src, std::string* dest);

}  // namespace NUVIOx_strings

#endif  // STRINGS_BASE32_H_
