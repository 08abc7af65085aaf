/*
 * Implements UniLib's validity tests, spans, coercions, character helpers and escaping on three
 * scanners: StructuralSpan feeds protobuf's validator pieces of at most 2^30 bytes,
 * InterchangeSpan runs the utf8acceptinterchange table through UTF8GenericScan, and Span7BitAscii
 * checks eight bytes per step. Pointer-and-length forms CHECK the length and wrap the buffer in a
 * string_view; Cord forms pass each chunk to IsCordValid, which carries a character cut by a chunk
 * boundary into the next chunk. Byte coercions overwrite each byte where a scanner stops, keeping
 * the length, while the U+FFFD coercion drops maximal ill-formed subparts. Escaping coerces with
 * spaces first.
 */
#include "util/utf8/internal/unilib.h"

#include <string.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "absl/log/check.h"
#include "absl/strings/str_format.h"
#include "google/protobuf/stubs/common.h"
#include "util/utf8/internal/rune.h"
#include "util/utf8/internal/utf8_state_machine.h"
#include "util/utf8/internal/utf8_tables.h"

namespace {

// protobuf's validator takes int lengths; longer texts are spanned in pieces. A piece that ends
// inside a character stops early there, and the next piece starts at that character.
constexpr size_t kMaxPiece = size_t{1} << 30;

size_t StructuralSpan(absl::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    const size_t piece = std::min(text.size() - done, kMaxPiece);
    const size_t span = static_cast<size_t>(google::protobuf::internal::UTF8SpnStructurallyValid(
        google::protobuf::StringPiece(text.data() + done, piece)));
    done += span;
    if (span == piece) continue;
    // A stop before the piece's end is final when nothing was accepted or when this piece reaches
    // the end of the text. Otherwise it may be a character cut by the piece boundary, and the next
    // piece begins at that character's lead byte; if that byte is truly bad, the next span is 0
    // and the loop ends there.
    if (span == 0 || done + (piece - span) == text.size()) break;  // a real stop
  }
  return done;
}

size_t InterchangeSpan(absl::string_view text) {
  size_t consumed = 0;
  // The scan reports the accepted byte count through `consumed`; its return value is not used.
  UTF8GenericScan(&utf8acceptinterchange, text, &consumed);
  return consumed;
}

// 0x09, 0x0A, 0x0C, 0x0D and 0x20-0x7E.
bool Is7BitInterchange(unsigned char b) {
  return (b >= 0x20 && b <= 0x7E) || b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D;
}

size_t Span7BitAscii(absl::string_view text) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t i = 0;
  // Eight bytes per step while at least eight remain; the tail loop below checks the rest byte by
  // byte.
  while (size - i >= 8) {
    uint32_t words[2];
    // memcpy reads the block without needing an aligned load.
    memcpy(words, s + i, 8);
    // Bytes in 0x20-0x7E leave bit 7 clear both below and above: no byte needs a look-up.
    const uint32_t flags = ((words[0] - 0x20202020u) | (words[0] + 0x01010101u) |
                            (words[1] - 0x20202020u) | (words[1] + 0x01010101u)) &
                           0x80808080u;
    // Per byte, 0x1F - 0x20 wraps to 0xFF and 0x7F + 0x01 gives 0x80, both setting bit 7, while
    // 'A' gives 0x21 and 0x42; the per-byte check returns at the first bad byte.
    if (flags != 0) {  // a control byte or one of 0x7F and up: look the eight bytes up
      for (size_t end = i + 8; i < end; ++i) {
        if (!Is7BitInterchange(s[i])) return i;
      }
      // i already stands past the block here.
      continue;
    }
    i += 8;
  }
  while (i < size && Is7BitInterchange(s[i])) ++i;
  return i;
}

// Adds 0xA0-0xFF to the 7-bit set; 0x80-0x9F stay invalid.
bool IsLatin1Byte(unsigned char b) { return Is7BitInterchange(b) || b >= 0xA0; }

// Copies `src` to `dst` and overwrites every byte at which `span` stops.
template <typename SpanFunction>
void CoerceInto(const char* src, size_t size, char replace_char, char* dst, SpanFunction span) {
  // memmove lets dst overlap src, including the in-place calls where dst == src.
  memmove(dst, src, size);
  size_t done = 0;
  while (done < size) {
    // Scans dst, not src, so each pass restarts right after the byte just replaced; the printable
    // ASCII replacement is valid for both scanners and never stops them.
    done += span(absl::string_view(dst + done, size - done));
    // Only the one stopping byte is replaced. Example: "a\xFF\xFFb" spans 1, replaces index 1,
    // spans 0 at index 2, replaces it, then spans "b".
    if (done < size) dst[done++] = replace_char;
  }
}

// Whether a text is valid over the chunks of a Cord, for a span function of that validity.
// A character that a chunk boundary cuts (at most three bytes) is held back and completed from
// the next chunk.
template <typename SpanFunction>
bool IsCordValid(const absl::Cord& cord, SpanFunction span) {
  char held[UTFmax];
  // Bytes of a character cut at the end of the previous chunk, at most UTFmax - 1 of them.
  size_t held_size = 0;
  for (absl::string_view chunk : cord.Chunks()) {
    if (held_size > 0) {
      static constexpr uint8_t kLengthByHighNibble[16] = {1, 1, 1, 1, 1, 1, 1, 1,
                                                          1, 1, 1, 1, 2, 2, 3, 4};
      // Length the held lead byte announces: 2, 3 or 4 for high nibbles C or D, E and F, else 1.
      const size_t needed = kLengthByHighNibble[static_cast<unsigned char>(held[0]) >> 4];
      // The chunk still cannot complete the character, so its bytes are held too.
      if (held_size + chunk.size() < needed) {
        memcpy(held + held_size, chunk.data(), chunk.size());
        held_size += chunk.size();
        continue;
      }
      // Tops the held bytes up to UTFmax from the chunk's start; only the first character has to
      // span.
      const size_t taken = std::min(sizeof held - held_size, chunk.size());
      memcpy(held + held_size, chunk.data(), taken);
      const size_t valid = span(absl::string_view(held, held_size + taken));
      // The held character itself is invalid.
      if (valid <= held_size) return false;
      // Skips the chunk bytes already judged together with the held ones.
      chunk.remove_prefix(valid - held_size);
      held_size = 0;
    }
    const size_t valid = span(chunk);
    const size_t rest = chunk.size() - valid;
    // More than UTFmax - 1 unaccepted bytes cannot be one cut character; fewer are held, and the
    // next chunk or the final check rejects them if they were not one.
    if (rest > UTFmax - 1) return false;
    memcpy(held, chunk.data() + valid, rest);
    held_size = rest;
  }
  // A character still held after the last chunk is truncated; an empty Cord is valid.
  return held_size == 0;
}

// Length of the maximal ill-formed subpart at the start of `text`, which is not valid there.
size_t MaximalSubpartLength(absl::string_view text) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  // `text` must be non-empty: s[0] is read before any size check.
  const unsigned lead = s[0];
  auto is_continuation = [&](size_t i) { return i < size && (s[i] & 0xC0) == 0x80; };
  if (size < 2) return 1;
  // Two-byte leads C2-DF take exactly one continuation byte.
  if (lead >= 0xC2 && lead <= 0xDF) return is_continuation(1) ? 2 : 1;
  unsigned second_low = 0x80, second_high = 0xBF;
  size_t max_length;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // The narrowed second-byte ranges reject overlong forms after E0 and F0, surrogates after ED
    // and values above U+10FFFF after F4.
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
    max_length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
    max_length = 4;
  } else {
    // Continuation bytes and C0, C1 and F5-FF as leads are one-byte subparts.
    return 1;
  }
  if (s[1] < second_low || s[1] > second_high) return 1;
  size_t length = 2;
  while (length < max_length && is_continuation(length)) ++length;
  // Example: E2 82 41 gives 2, since 0x41 is not a continuation; ED A0 80 gives 1, and A0 and 80
  // then each become subparts of their own.
  return length;
}

void CheckReplacement(char replace_char) {
  CHECK(replace_char >= 0x20 && replace_char <= 0x7E);
}

constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";

}  // namespace

// ---- Structural validity ----

bool UniLib::IsStructurallyValid(const char* buf, int byte_length) {
  CHECK(byte_length >= 0);
  return google::protobuf::internal::IsStructurallyValidUTF8(buf, byte_length);
}

bool UniLib::IsStructurallyValid(absl::string_view text) {
  return StructuralSpan(text) == text.size();
}

bool UniLib::IsStructurallyValid(const absl::Cord& text) {
  return IsCordValid(text, StructuralSpan);
}

int UniLib::SpanStructurallyValid(const char* buf, int byte_length) {
  CHECK(byte_length >= 0);
  return static_cast<int>(StructuralSpan(absl::string_view(buf, byte_length)));
}

size_t UniLib::SpanStructurallyValid(absl::string_view text) { return StructuralSpan(text); }

// ---- Interchange validity ----

bool UniLib::IsInterchangeValid(const char* buf, int byte_length) {
  // A negative length fails the CHECK inside SpanInterchangeValid.
  return SpanInterchangeValid(buf, byte_length) == byte_length;
}

bool UniLib::IsInterchangeValid(absl::string_view text) {
  return InterchangeSpan(text) == text.size();
}

bool UniLib::IsInterchangeValid(const absl::Cord& text) {
  return IsCordValid(text, InterchangeSpan);
}

bool UniLib::IsInterchangeValid(int c) {
  if (c < 0 || c > Runemax) return false;
  // Controls other than TAB, LF, FF and CR, including the C1 range.
  if (c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1F) || (c >= 0x7F && c <= 0x9F)) return false;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  if (c >= 0xFDD0 && c <= 0xFDEF) return false;
  // Masking off bit 0 of the low 16 bits catches the last two code points of every plane: 0x1FFFF
  // & 0xFFFE is 0xFFFE.
  return (c & 0xFFFE) != 0xFFFE;
}

int UniLib::SpanInterchangeValid(const char* buf, int byte_length) {
  CHECK(byte_length >= 0);
  return static_cast<int>(InterchangeSpan(absl::string_view(buf, byte_length)));
}

size_t UniLib::SpanInterchangeValid(absl::string_view text) { return InterchangeSpan(text); }

bool UniLib::IsInterchangeValid7BitAscii(const char* buf, int byte_length) {
  return SpanInterchangeValid7BitAscii(buf, byte_length) == byte_length;
}

bool UniLib::IsInterchangeValid7BitAscii(absl::string_view text) {
  return Span7BitAscii(text) == text.size();
}

int UniLib::SpanInterchangeValid7BitAscii(const char* buf, int byte_length) {
  CHECK(byte_length >= 0);
  return static_cast<int>(Span7BitAscii(absl::string_view(buf, byte_length)));
}

size_t UniLib::SpanInterchangeValid7BitAscii(absl::string_view text) {
  return Span7BitAscii(text);
}

bool UniLib::IsValidLatin1(const char* buf, int byte_length) {
  CHECK(byte_length >= 0);
  return IsValidLatin1(absl::string_view(buf, byte_length));
}

bool UniLib::IsValidLatin1(absl::string_view text) {
  // all_of is true on empty text.
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return IsLatin1Byte(static_cast<unsigned char>(c)); });
}

bool UniLib::IsUTF8ValidCodepoint(absl::string_view text) {
  if (text.empty()) return false;
  Rune rune;
  int consumed;
  const int length = static_cast<int>(std::min<size_t>(text.size(), UTFmax));
  if (!isvalidcharntorune(text.data(), length, &rune, &consumed)) return false;
  // Surrogates and values above Runemax are rejected even when decoded.
  return rune < 0xD800 || (rune >= 0xE000 && rune <= Runemax);
}

// ---- Coercion ----

int UniLib::CoerceToStructurallyValid(const char* src, int src_bytes, char replace_char, char* dst,
                                      int dst_bytes) {
  CHECK(src_bytes >= 0);
  CHECK(dst_bytes >= src_bytes);
  CheckReplacement(replace_char);
  CoerceInto(src, src_bytes, replace_char, dst, StructuralSpan);
  // Coercion replaces byte for byte, so the output is exactly src_bytes long.
  return src_bytes;
}

std::string UniLib::CoerceToStructurallyValid(const char* src, int src_bytes, char replace_char) {
  CHECK(src_bytes >= 0);
  std::string out(src_bytes, '\0');
  CoerceToStructurallyValid(src, src_bytes, replace_char, &out[0], src_bytes);
  return out;
}

void UniLib::CoerceToStructurallyValid(std::string* text, char replace_char) {
  CheckReplacement(replace_char);
  // In place: source and destination are the same bytes.
  CoerceInto(text->data(), text->size(), replace_char, &(*text)[0], StructuralSpan);
}

absl::string_view UniLib::MaybeCoerceToStructurallyValid(absl::string_view text,
                                                         std::string* scratch, char replace_char) {
  CHECK(0x20 <= replace_char && replace_char <= 0x7E);
  const size_t valid = StructuralSpan(text);
  if (valid == text.size()) return text;
  scratch->assign(text.data(), text.size());
  // Only the bytes from the first invalid one onward are rescanned; the valid prefix is copied
  // unchanged.
  char* rest = &(*scratch)[valid];
  CoerceInto(rest, text.size() - valid, replace_char, rest, StructuralSpan);
  // The view refers to *scratch and stays usable only while *scratch is unchanged.
  return *scratch;
}

std::string UniLib::CoerceToStructurallyValidWithFFFD(absl::string_view text) {
  std::string out;
  // Each replacement writes three bytes for at least one dropped byte, so the output may outgrow
  // this reservation.
  out.reserve(text.size() + 10);
  while (!text.empty()) {
    const size_t valid = StructuralSpan(text);
    out.append(text.data(), valid);
    text.remove_prefix(valid);
    // Stops before MaximalSubpartLength, which needs non-empty text.
    if (text.empty()) break;
    out += kReplacementCharacter;
    // Example: "a\xC3(" keeps "a", replaces the lone C3 by U+FFFD, then keeps "(".
    text.remove_prefix(MaximalSubpartLength(text));
  }
  return out;
}

void UniLib::CoerceToStructurallyValidWithFFFD(std::string* text) {
  *text = CoerceToStructurallyValidWithFFFD(absl::string_view(*text));
}

int UniLib::CoerceToInterchangeValid(const char* src, int src_bytes, char replace_char, char* dst,
                                     int dst_bytes) {
  CHECK(src_bytes >= 0);
  CHECK(dst_bytes >= src_bytes);
  CheckReplacement(replace_char);
  CoerceInto(src, src_bytes, replace_char, dst, InterchangeSpan);
  return src_bytes;
}

std::string UniLib::CoerceToInterchangeValid(const char* src, int src_bytes, char replace_char) {
  CHECK(src_bytes >= 0);
  // Copies the text, then coerces the copy in place.
  return CoerceToInterchangeValid(absl::string_view(src, src_bytes), replace_char);
}

std::string UniLib::CoerceToInterchangeValid(absl::string_view text, char replace_char) {
  std::string out(text.data(), text.size());
  CoerceToInterchangeValid(&out, replace_char);
  return out;
}

void UniLib::CoerceToInterchangeValid(std::string* text, char replace_char) {
  CheckReplacement(replace_char);
  CoerceInto(text->data(), text->size(), replace_char, &(*text)[0], InterchangeSpan);
}

// ---- Characters ----

int UniLib::CompleteCharLength(const char* buf, int len) {
  if (len <= 0) return 0;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(buf);
  // An ASCII last byte completes its character, so the whole buffer qualifies.
  if (s[len - 1] < 0x80) return len;
  // Walks back over continuation bytes to the last lead byte.
  for (int i = len - 1; i >= 0; --i) {
    if ((s[i] & 0xC0) == 0x80) continue;
    static constexpr int kLengthByHighNibble[16] = {1, 1, 1, 1, 1, 1, 1, 1,
                                                    1, 1, 1, 1, 2, 2, 3, 4};
    const int length = kLengthByHighNibble[s[i] >> 4];
    // Cuts before that character when it would run past len, else ends after it. Example:
    // "a\xE4\xB8" with len 3 finds a three-byte lead at index 1 and returns 1.
    return i + length > len ? i : i + length;
  }
  // Every byte is a continuation byte.
  return 0;
}

bool UniLib::UTF8CharEqual(const char* a, const char* b) {
  static constexpr int kLengthByHighNibble[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 3, 4};
  // The length comes from a's lead byte only; the loop returns at the first difference, so b is
  // read no further than that.
  const int length = kLengthByHighNibble[static_cast<unsigned char>(a[0]) >> 4];
  for (int i = 0; i < length; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// ---- Display ----

namespace {

// Writes the escape of the character at the start of `text` (valid UTF-8) into `out` (room for
// 10 bytes); returns its length and sets `*consumed`.
int EscapeCharacter(absl::string_view text, char* out, int* consumed) {
  const unsigned char c = static_cast<unsigned char>(text[0]);
  if (c < 0x80) {
    *consumed = 1;
    const char* escape = nullptr;
    switch (c) {
      case '\n': escape = "\\n"; break;
      case '\r': escape = "\\r"; break;
      case '\t': escape = "\\t"; break;
      case '"': escape = "\\\""; break;
      case '\'': escape = "\\'"; break;
      case '\\': escape = "\\\\"; break;
      default: break;
    }
    if (escape != nullptr) {
      // Every escape in the switch is exactly two bytes.
      memcpy(out, escape, 2);
      return 2;
    }
    if (c >= 0x20 && c <= 0x7E) {
      out[0] = static_cast<char>(c);
      return 1;
    }
  }
  Rune rune;
  *consumed = chartorune(&rune, text.data());
  // Room for the 10-character \U form plus SNPrintF's terminator, which is not copied out.
  char buffer[12];
  if (rune > 0xFFFF) {
    absl::SNPrintF(buffer, sizeof buffer, "\\U%08X", rune);
    memcpy(out, buffer, 10);
    return 10;
  }
  absl::SNPrintF(buffer, sizeof buffer, "\\u%04X", rune);
  memcpy(out, buffer, 6);
  return 6;
}

}  // namespace

void UniLib::UTF8EscapeString(const char* src, int src_bytes, char* dst, int dst_bytes,
                              int* bytes_consumed, int* bytes_written) {
  CHECK(src_bytes >= 0);
  std::string scratch;
  // Coercion with spaces keeps the length, so offsets into `text` are offsets into src and
  // bytes_consumed maps straight back; it also gives EscapeCharacter the valid UTF-8 it requires.
  absl::string_view text =
      MaybeCoerceToStructurallyValid(absl::string_view(src, src_bytes), &scratch, ' ');
  int consumed = 0, written = 0;
  while (static_cast<size_t>(consumed) < text.size()) {
    char escape[10];
    int length;
    const int escaped = EscapeCharacter(text.substr(consumed), escape, &length);
    // Stops before an escape that does not fit, so the output ends on a whole escape.
    if (escaped > dst_bytes - written) break;
    memcpy(dst + written, escape, escaped);
    written += escaped;
    consumed += length;
  }
  *bytes_consumed = consumed;
  *bytes_written = written;
}

std::string UniLib::UTF8EscapeString(absl::string_view text) {
  std::string scratch;
  text = MaybeCoerceToStructurallyValid(text, &scratch, ' ');
  std::string out;
  while (!text.empty()) {
    char escape[10];
    int consumed;
    out.append(escape, EscapeCharacter(text, escape, &consumed));
    text.remove_prefix(consumed);
  }
  return out;
}
