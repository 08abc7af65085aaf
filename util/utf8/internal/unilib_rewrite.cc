// UniLib's rewrites: case mapping and width conversion over the replace tables.
#include <string.h>

#include <algorithm>
#include <string>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/escaping.h"
#include "util/utf8/internal/unilib.h"
#include "util/utf8/internal/utf8_replace.h"
#include "util/utf8/internal/utf8_state_machine.h"
#include "util/utf8/internal/utf8_tables.h"

namespace {

// `text` when it is structurally valid; otherwise logs it and returns a copy kept in `*scratch`
// with each bad byte replaced by a space.
absl::string_view ValidForRewrite(absl::string_view text, std::string* scratch) {
  // Returns the caller's own view when the structurally valid span covers every byte, so valid
  // input is never copied; the span stops at the first bad byte, so a shorter span means the text
  // holds at least one fault.
  if (UniLib::SpanStructurallyValid(text) == text.size()) return text;
  // One error is logged for each rewrite call that meets invalid text, with the bytes hex-escaped
  // so the log line stays printable.
  LOG(ERROR) << "Invalid UTF-8: " << absl::CHexEscape(text);
  // The result points into `*scratch`, so the caller must keep that string alive for as long as it
  // uses the returned view.
  return UniLib::MaybeCoerceToStructurallyValid(text, scratch, ' ');
}

// A pass rewrites valid text into a buffer and returns the replace machine's exit code.
//   int pass(absl::string_view text, char* dst, size_t dst_size, size_t* consumed,
//            size_t* written);

template <typename Pass>
void RunBufferForm(const char* src, int src_bytes, char* dst, int dst_bytes, int* bytes_consumed,
                   int* bytes_written, Pass pass) {
  // Negative sizes abort here rather than being cast to huge unsigned sizes below.
  CHECK(src_bytes >= 0);
  CHECK(dst_bytes >= 0);
  // `scratch` owns the coerced copy and must outlive the pass, because `text` may point into it.
  std::string scratch;
  const absl::string_view text = ValidForRewrite(absl::string_view(src, src_bytes), &scratch);
  size_t consumed = 0, written = 0;
  // The exit code is dropped: the buffer form reports progress only through the two counts, and a
  // caller sees an incomplete run as a consumed count below `src_bytes`. For example, ToUpper of
  // three U+0250 into 8 bytes gives consumed 4 and written 6.
  pass(text, dst, static_cast<size_t>(dst_bytes), &consumed, &written);
  *bytes_consumed = static_cast<int>(consumed);
  *bytes_written = static_cast<int>(written);
}

// Runs `pass` over `text` straight into the result, which first offers `first_room` bytes; while
// a pass runs out of room, the next one continues where it stopped with half as much room again
// (and always more than the remaining text, which every pass needs).
template <typename Pass>
std::string RunStringForm(absl::string_view text, size_t first_room, Pass pass) {
  std::string scratch;
  // Reassigning `text` to the possibly coerced view keeps `scratch` as its owner until the
  // function returns.
  text = ValidForRewrite(text, &scratch);
  std::string out;
  size_t room = first_room;
  for (;;) {
    const size_t used = out.size();
    // The pass writes directly into the string's storage after the bytes already kept, so no
    // separate buffer or copy is needed.
    out.resize(used + room);
    size_t consumed = 0, written = 0;
    const int code = pass(text, &out[used], room, &consumed, &written);
    // Trims the unused tail so the next pass appends right after the last written byte.
    out.resize(used + written);
    text.remove_prefix(consumed);
    // Any exit other than a full destination also ends the loop, returning what has been written
    // so far.
    if (text.empty() || code != kExitDstSpaceFull) break;
    // Example: ToUpper of 600 bytes of U+0250 starts with 608 bytes of room; if the pass fits 202
    // three-byte results (606 bytes, 404 consumed), 196 bytes remain and the next room is max(912,
    // 212) = 912.
    room = std::max(room + room / 2, text.size() + 16);
  }
  return out;
}

// The lambda copies the flags and the `offsets` pointer, so the map must outlive every call of the
// returned pass.
auto LowerPass(bool use_unicode_tables, bool widen_halfwidth_katakana, OffsetMap* offsets) {
  return [=](absl::string_view text, char* dst, size_t dst_size, size_t* consumed,
             size_t* written) {
    // The change count is discarded; a pass reports only its counts and exit code.
    int changed;
    return UTF8ToLowerReplace(text, dst, dst_size, consumed, written, &changed,
                              use_unicode_tables, widen_halfwidth_katakana, offsets);
  };
}

// Plain functions with the pass signature are accepted by the same templates as the lambdas.
int UpperPass(absl::string_view text, char* dst, size_t dst_size, size_t* consumed,
              size_t* written) {
  int changed;
  return UTF8ToUpperReplace(text, dst, dst_size, consumed, written, &changed);
}

int TitlePass(absl::string_view text, char* dst, size_t dst_size, size_t* consumed,
              size_t* written) {
  int changed;
  return UTF8ToTitleReplace(text, dst, dst_size, consumed, written, &changed);
}

int FoldedPass(absl::string_view text, char* dst, size_t dst_size, size_t* consumed,
               size_t* written) {
  int changed;
  return UTF8ToFoldedReplace(text, dst, dst_size, consumed, written, &changed);
}

// Copies the prefix that `scan` accepts (what the conversion leaves unchanged), then converts the
// rest with `convert`. Does nothing when `dst` is smaller than the text.
auto WidthPass(const UTF8StateMachineObj* scan, const UTF8StateMachineObj* convert,
               bool is_plain_text) {
  return [=](absl::string_view text, char* dst, size_t dst_size, size_t* consumed,
             size_t* written) {
    *consumed = *written = 0;
    // Reports a full destination before writing anything when `dst` is smaller than the remaining
    // text; RunStringForm's first room equals the text size and later rooms exceed it by at least
    // 16, so its passes get past this check.
    if (dst_size < text.size()) return static_cast<int>(kExitDstSpaceFull);
    size_t prefix = 0;
    // The scan's return value is ignored; only the accepted prefix length is used.
    UTF8GenericScan(scan, text, &prefix);
    // The zero-length copy is skipped, so `memcpy` is never handed an empty prefix.
    if (prefix > 0) memcpy(dst, text.data(), prefix);
    int changed;
    const int code = UTF8GenericReplace(convert, text.substr(prefix), dst + prefix,
                                        dst_size - prefix, is_plain_text, consumed, written,
                                        &changed, nullptr);
    *consumed += prefix;
    *written += prefix;
    return code;
  };
}

}  // namespace

// ---- Case mapping ----

void UniLib::ToLower(const char* src, int src_bytes, char* dst, int dst_bytes,
                     int* bytes_consumed, int* bytes_written, OffsetMap* offsets) {
  RunBufferForm(src, src_bytes, dst, dst_bytes, bytes_consumed, bytes_written,
                LowerPass(true, false, offsets));
}

// CHECK before building the view, so a negative length aborts instead of becoming a huge size.
std::string UniLib::ToLower(const char* src, int src_bytes) {
  CHECK(src_bytes >= 0);
  return ToLower(absl::string_view(src, src_bytes));
}

std::string UniLib::ToLower(absl::string_view text) {
  // The first pass gets 32 bytes beyond the text; growth past that continues in later passes.
  return RunStringForm(text, text.size() + 32, LowerPass(true, false, nullptr));
}

void UniLib::ToUpper(const char* src, int src_bytes, char* dst, int dst_bytes,
                     int* bytes_consumed, int* bytes_written) {
  RunBufferForm(src, src_bytes, dst, dst_bytes, bytes_consumed, bytes_written, UpperPass);
}

std::string UniLib::ToUpper(const char* src, int src_bytes) {
  CHECK(src_bytes >= 0);
  return ToUpper(absl::string_view(src, src_bytes));
}

std::string UniLib::ToUpper(absl::string_view text) {
  return RunStringForm(text, text.size() + 8, UpperPass);
}

void UniLib::ToFolded(const char* src, int src_bytes, char* dst, int dst_bytes,
                      int* bytes_consumed, int* bytes_written) {
  RunBufferForm(src, src_bytes, dst, dst_bytes, bytes_consumed, bytes_written, FoldedPass);
}

std::string UniLib::ToFolded(const char* src, int src_bytes) {
  CHECK(src_bytes >= 0);
  return ToFolded(absl::string_view(src, src_bytes));
}

std::string UniLib::ToFolded(absl::string_view text) {
  // First room grows with the text: a 320-byte text starts with 320 + 20 + 8 = 348 bytes.
  return RunStringForm(text, text.size() + text.size() / 16 + 8, FoldedPass);
}

std::string UniLib::ToTitle(const char* src, int src_bytes) {
  CHECK(src_bytes >= 0);
  // Only a pointer form exists; `size_t{8}` makes the addition unsigned, so it cannot overflow
  // `int`.
  return RunStringForm(absl::string_view(src, src_bytes), src_bytes + size_t{8}, TitlePass);
}

void UniLib::ToLowerHack(const char* src, int src_bytes, bool widen_halfwidth_katakana, char* dst,
                         int dst_bytes, int* bytes_consumed, int* bytes_written,
                         OffsetMap* offsets) {
  // Differs from ToLower only in passing false for the Unicode-table flag and forwarding the
  // katakana flag.
  RunBufferForm(src, src_bytes, dst, dst_bytes, bytes_consumed, bytes_written,
                LowerPass(false, widen_halfwidth_katakana, offsets));
}

std::string UniLib::ToLowerHack(absl::string_view text, bool widen_halfwidth_katakana,
                                OffsetMap* offsets) {
  return RunStringForm(text, text.size() + 8, LowerPass(false, widen_halfwidth_katakana, offsets));
}

// ---- Width conversion ----

void UniLib::FullwidthToHalfwidth(const char* src, int src_bytes, char* dst, int dst_bytes,
                                  bool is_plain_text, int* bytes_consumed, int* bytes_written) {
  RunBufferForm(src, src_bytes, dst, dst_bytes, bytes_consumed, bytes_written,
                WidthPass(&utf8scannotfw, &utf8cvtfw, is_plain_text));
}

std::string UniLib::FullwidthToHalfwidth(absl::string_view text, bool is_plain_text) {
  // The first room equals the text size, the minimum WidthPass accepts; conversions that grow,
  // such as entity escapes, continue in later passes.
  return RunStringForm(text, text.size(), WidthPass(&utf8scannotfw, &utf8cvtfw, is_plain_text));
}

void UniLib::FullwidthAlphanumToHalfwidth(const char* src, int src_bytes, char* dst,
                                          int dst_bytes, int* bytes_consumed,
                                          int* bytes_written) {
  RunBufferForm(src, src_bytes, dst, dst_bytes, bytes_consumed, bytes_written,
                WidthPass(&utf8scannotfw_an, &utf8cvtfw_an, true));
}

std::string UniLib::FullwidthAlphanumToHalfwidth(absl::string_view text) {
  return RunStringForm(text, text.size(), WidthPass(&utf8scannotfw_an, &utf8cvtfw_an, true));
}

void UniLib::FullwidthKatakanaToHalfwidth(const char* src, int src_bytes, char* dst,
                                          int dst_bytes, int* bytes_consumed,
                                          int* bytes_written) {
  RunBufferForm(src, src_bytes, dst, dst_bytes, bytes_consumed, bytes_written,
                WidthPass(&utf8scannothwk, &utf8cvthwk, true));
}

std::string UniLib::FullwidthKatakanaToHalfwidth(absl::string_view text) {
  return RunStringForm(text, text.size(), WidthPass(&utf8scannothwk, &utf8cvthwk, true));
}
