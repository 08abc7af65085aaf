// Percent-encoding of URI components.
//
// A `PercentEncoder` is a fixed set of byte values that must be escaped: `Encode` writes each such
// byte as '%' and two upper-case hexadecimal digits and copies every other byte. Decoding needs no
// set and is static: every "%XX" becomes the byte it names, whatever that byte is ('/' and NUL
// included), and '+' stays '+'. The URI value (vorpex_uri.h) keeps one encoder per component.
//
// Encoders are immutable constant values and may be used from any thread.
#ifndef SEARCH_COMMON_VORPEX_URI_PERCENT_ENCODER_H_
#define SEARCH_COMMON_VORPEX_URI_PERCENT_ENCODER_H_

#include <cstdint>
#include <string>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"

namespace search_common {

class PercentEncoder {
 public:
  // An encoder that keeps ASCII letters and digits (when `keep_alphanumeric`) and the bytes of the
  // NUL-terminated `also_kept`, and escapes every other byte value.
  constexpr PercentEncoder(bool keep_alphanumeric, const char* also_kept) {
    for (int b = 0; b < 256; ++b) escaped_[b / 64] |= uint64_t{1} << (b % 64);
    if (keep_alphanumeric) {
      for (int b = '0'; b <= '9'; ++b) Keep(b);
      for (int b = 'A'; b <= 'Z'; ++b) Keep(b);
      for (int b = 'a'; b <= 'z'; ++b) Keep(b);
    }
    for (const char* p = also_kept; *p != '\0'; ++p) Keep(static_cast<unsigned char>(*p));
  }

  // True when byte value `b` is written as an escape.
  constexpr bool MustEscape(unsigned char b) const { return (escaped_[b / 64] >> (b % 64)) & 1; }

  // `text` with every byte of the set escaped. Scans once and copies when nothing needs escaping.
  std::string Encode(absl::string_view text) const;

  // True when some byte of `text` must be escaped.
  bool NeedsEncoding(absl::string_view text) const;

  // Escapes `text` into `*buffer` (replacing its contents) and returns a view of the buffer.
  absl::string_view ForceEncodeWithBuffer(absl::string_view text, std::string* buffer) const;

  // `text` itself when nothing needs escaping (the buffer is then untouched), otherwise
  // `ForceEncodeWithBuffer`. Lets a caller reuse one buffer across calls.
  absl::string_view EncodeWithBuffer(absl::string_view text, std::string* buffer) const;

  // Decodes every "%XX" escape of `text` (hex digits of either case). A '%' not followed by two
  // more bytes gives Internal "Expected two hexadecimal characters after percent sign: " and one
  // followed by a non-hex byte gives Internal "Invalid hexadecimal digits after percent sign: ",
  // each followed by the whole input C-escaped in hex form.
  static absl::StatusOr<std::string> Decode(absl::string_view text);

  // True when `text` holds a '%'.
  static bool NeedsDecoding(absl::string_view text);

  // Decodes `text` into `*buffer` (replacing its contents) and returns a view of the buffer.
  static absl::StatusOr<absl::string_view> ForceDecodeWithBuffer(absl::string_view text,
                                                                 std::string* buffer);

  // `text` itself when it holds no '%' (the buffer is then untouched), otherwise
  // `ForceDecodeWithBuffer`.
  static absl::StatusOr<absl::string_view> DecodeWithBuffer(absl::string_view text,
                                                            std::string* buffer);

 private:
  constexpr void Keep(int b) { escaped_[b / 64] &= ~(uint64_t{1} << (b % 64)); }

  // Bit (b % 64) of word (b / 64) set: byte value b is escaped.
  uint64_t escaped_[4] = {};
};

}  // namespace search_common

#endif  // SEARCH_COMMON_VORPEX_URI_PERCENT_ENCODER_H_
