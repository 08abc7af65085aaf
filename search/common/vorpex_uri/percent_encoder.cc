/*
 * Implements percent-encoding and decoding for `PercentEncoder`. Encoding first asks
 * `NeedsEncoding` whether any byte is in the escape set. Only then does `ForceEncodeWithBuffer`
 * size a buffer at three bytes per input byte, write each escaped byte as '%' and two upper-case
 * hex digits, and shrink the buffer to what was written. Decoding is static and follows the same
 * path: `NeedsDecoding` looks for a '%', and `ForceDecodeWithBuffer` turns each "%XX" into one
 * byte, stopping at the first malformed escape with an Internal status. The WithBuffer forms
 * return a view either of the caller's input or of the caller's buffer.
 */
#include "search/common/vorpex_uri/percent_encoder.h"

#include <algorithm>
#include <string>

#include "absl/status/status.h"
#include "absl/strings/escaping.h"
#include "absl/strings/str_cat.h"
#include "util/task/status_macros.h"

namespace search_common {
namespace {

// Indexed by a nibble from 0 to 15, so written escapes always use upper-case digits; decoding
// accepts either case.
constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// The value of hexadecimal digit `c`, or -1.
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool PercentEncoder::NeedsEncoding(absl::string_view text) const {
  return std::any_of(text.begin(), text.end(),
                     [this](char c) { return MustEscape(static_cast<unsigned char>(c)); });
}

std::string PercentEncoder::Encode(absl::string_view text) const {
  // The common case of nothing to escape costs one scan and a copy, with no buffer pass.
  if (!NeedsEncoding(text)) return std::string(text);
  std::string buffer;
  ForceEncodeWithBuffer(text, &buffer);
  return buffer;
}

absl::string_view PercentEncoder::ForceEncodeWithBuffer(absl::string_view text,
                                                        std::string* buffer) const {
  // Every byte takes at most three; one sizing and one shrink instead of growing byte by byte.
  buffer->resize(3 * text.size() + 1);
  char* out = &(*buffer)[0];
  for (char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (MustEscape(b)) {
      *out++ = '%';
      *out++ = kUpperHexDigits[b >> 4];
      *out++ = kUpperHexDigits[b & 0xF];
    } else {
      *out++ = c;
    }
  }
  // Shrinks to the bytes actually written: for "a b" the buffer is sized 10, then cut to 5 for
  // "a%20b".
  buffer->resize(out - buffer->data());
  return *buffer;
}

absl::string_view PercentEncoder::EncodeWithBuffer(absl::string_view text,
                                                   std::string* buffer) const {
  // The returned view may point into the caller's `text`, so it lives only as long as that text;
  // in that case the buffer keeps its old contents.
  if (!NeedsEncoding(text)) return text;
  return ForceEncodeWithBuffer(text, buffer);
}

bool PercentEncoder::NeedsDecoding(absl::string_view text) {
  return text.find('%') != absl::string_view::npos;
}

absl::StatusOr<std::string> PercentEncoder::Decode(absl::string_view text) {
  if (!NeedsDecoding(text)) return std::string(text);
  std::string buffer;
  // On an error the partly filled buffer is dropped and only the status is passed on.
  RETURN_IF_ERROR(ForceDecodeWithBuffer(text, &buffer).status());
  return buffer;
}

absl::StatusOr<absl::string_view> PercentEncoder::ForceDecodeWithBuffer(absl::string_view text,
                                                                        std::string* buffer) {
  const size_t n = text.size();
  // Decoded text is never longer than its input, since each three-byte escape yields one byte, so
  // `n` bytes of room suffice.
  buffer->resize(n);
  char* out = &(*buffer)[0];
  for (size_t k = 0; k < n; ++k) {
    if (text[k] != '%') {
      *out++ = text[k];
      continue;
    }
    // Both hex digits must lie inside the text: for "ab%" k is 2 and n is 3, so this fails, while
    // for "%41" k+2 is 2 < 3 and it decodes to 'A'.
    if (k + 2 >= n) {
      return absl::InternalError(absl::StrCat(
          "Expected two hexadecimal characters after percent sign: ", absl::CHexEscape(text)));
    }
    const int high = HexDigitValue(text[k + 1]);
    const int low = HexDigitValue(text[k + 2]);
    if (high < 0 || low < 0) {
      return absl::InternalError(
          absl::StrCat("Invalid hexadecimal digits after percent sign: ", absl::CHexEscape(text)));
    }
    *out++ = static_cast<char>((high << 4) | low);
    // Skips the two hex digits; the loop's own increment then moves past the escape.
    k += 2;
  }
  buffer->resize(out - buffer->data());
  return absl::string_view(*buffer);
}

absl::StatusOr<absl::string_view> PercentEncoder::DecodeWithBuffer(absl::string_view text,
                                                                   std::string* buffer) {
  if (!NeedsDecoding(text)) return text;
  return ForceDecodeWithBuffer(text, buffer);
}

}  // namespace search_common
