// Checks the compiled case and width tables against ICU's data over every code point.
#include "util/utf8/internal/utf8_tables.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <functional>
#include <string>

#include "absl/strings/str_format.h"
#include "gtest/gtest.h"
#include "util/utf8/internal/rune.h"
#include "util/utf8/internal/unilib.h"
#include "util/utf8/internal/utf8_state_machine.h"

namespace {

// runetochar takes a Rune, so the ICU code point is converted first.
std::string Encode(UChar32 c) {
  char buffer[UTFmax];
  Rune r = c;
  return std::string(buffer, runetochar(buffer, &r));
}

std::string ToUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// This is ICU's NFKC form of a single code point. The status is not checked.
std::string Nfkc(UChar32 c) {
  UErrorCode status = U_ZERO_ERROR;
  return ToUtf8(icu::Normalizer2::getNFKCInstance(status)->normalize(icu::UnicodeString(c),
                                                                      status));
}

// These are the fullwidth digits, upper-case letters and lower-case letters.
bool IsFullwidthAlphanumeric(UChar32 c) {
  return (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF3A) ||
         (c >= 0xFF41 && c <= 0xFF5A);
}

// This is the expected result of ToLowerHack without katakana. A fullwidth alphanumeric is first
// narrowed by NFKC to one ASCII byte and then lowered, so U+FF21 becomes "a". Every other code
// point is lowered by ICU alone.
std::string LowerOrig(UChar32 c) {
  if (IsFullwidthAlphanumeric(c)) return Encode(u_tolower(Nfkc(c)[0]));
  return Encode(u_tolower(c));
}

std::string LowerOrigJa(UChar32 c) {
  // Here the halfwidth katakana range is expected in its NFKC, full-width form.
  if (c >= 0xFF65 && c <= 0xFF9F) return Nfkc(c);
  return LowerOrig(c);
}

std::string Halfwidth(UChar32 c, bool plain) {
  // U+FFE3 is expected as U+00AF directly, not through NFKC.
  if (c == 0xFFE3) return Encode(0xAF);
  const bool narrowed = c == 0x3000 || (c >= 0xFF01 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6);
  if (!narrowed) return Encode(c);
  // When the output is not plain text, the fullwidth quote, ampersand, apostrophe, less-than and
  // greater-than signs become entity text instead of ASCII.
  if (!plain) {
    switch (c) {
      case 0xFF02: return "&quot;";
      case 0xFF06: return "&amp;";
      case 0xFF07: return "&apos;";
      case 0xFF1C: return "&lt;";
      case 0xFF1E: return "&gt;";
      default: break;
    }
  }
  return Nfkc(c);
}

std::string HalfwidthAlphanumeric(UChar32 c) {
  return IsFullwidthAlphanumeric(c) ? Nfkc(c) : Encode(c);
}

// Runs `convert` over every code point but the surrogates, 4096 at a time, and compares with
// `expected`; reports the first code point that differs.
void CheckEveryCodePoint(const char* name, const std::function<std::string(std::string)>& convert,
                         const std::function<std::string(UChar32)>& expected) {
  // The loop covers 272 blocks of 0x1000 up to U+10FFFF. Converting a whole block at once keeps
  // the test fast, and a failing block is then retried one code point at a time.
  for (UChar32 block = 0; block <= 0x10FFFF; block += 0x1000) {
    std::string text, want;
    for (UChar32 c = block; c < block + 0x1000; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      text += Encode(c);
      want += expected(c);
    }
    if (convert(text) == want) continue;
    for (UChar32 c = block; c < block + 0x1000; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      if (convert(Encode(c)) != expected(c)) {
        ADD_FAILURE() << name << " differs at U+" << absl::StrFormat("%04X", c);
        return;
      }
    }
    // Every code point converts correctly alone, but the block as a whole does not, so the
    // conversion depends on neighbouring characters and only the block can be named.
    ADD_FAILURE() << name << " differs in the block from U+" << absl::StrFormat("%04X", block);
    return;
  }
}

// Each UniLib case conversion is compared with ICU's per-code-point mapping. Folding uses ICU's
// full string folding, so one code point may expand into several.
TEST(CaseTablesTest, MatchIcu) {
  CheckEveryCodePoint("ToLower", [](std::string s) { return UniLib::ToLower(s); },
                      [](UChar32 c) { return Encode(u_tolower(c)); });
  CheckEveryCodePoint("ToUpper", [](std::string s) { return UniLib::ToUpper(s); },
                      [](UChar32 c) { return Encode(u_toupper(c)); });
  CheckEveryCodePoint("ToTitle",
                      [](std::string s) { return UniLib::ToTitle(s.data(), s.size()); },
                      [](UChar32 c) { return Encode(u_totitle(c)); });
  CheckEveryCodePoint("ToFolded", [](std::string s) { return UniLib::ToFolded(s); },
                      [](UChar32 c) {
                        icu::UnicodeString text(c);
                        return ToUtf8(text.foldCase(U_FOLD_CASE_DEFAULT));
                      });
  CheckEveryCodePoint("ToLowerHack", [](std::string s) { return UniLib::ToLowerHack(s, false); },
                      LowerOrig);
  CheckEveryCodePoint("ToLowerHack with katakana",
                      [](std::string s) { return UniLib::ToLowerHack(s, true); }, LowerOrigJa);
}

TEST(WidthTablesTest, MatchIcu) {
  CheckEveryCodePoint("FullwidthToHalfwidth",
                      [](std::string s) { return UniLib::FullwidthToHalfwidth(s, true); },
                      [](UChar32 c) { return Halfwidth(c, true); });
  CheckEveryCodePoint("FullwidthToHalfwidth, not plain",
                      [](std::string s) { return UniLib::FullwidthToHalfwidth(s, false); },
                      [](UChar32 c) { return Halfwidth(c, false); });
  CheckEveryCodePoint("FullwidthAlphanumToHalfwidth",
                      [](std::string s) { return UniLib::FullwidthAlphanumToHalfwidth(s); },
                      HalfwidthAlphanumeric);
}

// For each scan table, a lone code point must give kExitOK exactly when the matching conversion
// leaves it unchanged. At most 5 failures are reported per table.
TEST(WidthTablesTest, ScanTablesAcceptExactlyWhatTheConversionLeaves) {
  struct Pair {
    const char* name;
    const UTF8StateMachineObj* scan;
    std::function<std::string(std::string)> convert;
  };
  const Pair pairs[] = {
      {"utf8scannotfw", &utf8scannotfw,
       [](std::string s) { return UniLib::FullwidthToHalfwidth(s, false); }},
      {"utf8scannotfw_an", &utf8scannotfw_an,
       [](std::string s) { return UniLib::FullwidthAlphanumToHalfwidth(s); }},
      {"utf8scannothwk", &utf8scannothwk,
       [](std::string s) { return UniLib::FullwidthKatakanaToHalfwidth(s); }},
  };
  for (const Pair& pair : pairs) {
    int wrong = 0;
    for (UChar32 c = 0; c <= 0x10FFFF && wrong < 5; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      const std::string text = Encode(c);
      size_t consumed;
      const bool accepted = UTF8GenericScan(pair.scan, text, &consumed) == kExitOK;
      const bool unchanged = pair.convert(text) == text;
      if (accepted != unchanged) {
        ADD_FAILURE() << pair.name << " at U+" << absl::StrFormat("%04X", c);
        ++wrong;
      }
    }
  }
}

// A voiced katakana splits into a halfwidth base and a mark: U+30AC becomes U+FF76 U+FF9E, and
// U+30D1 becomes U+FF8A U+FF9F. U+30EE, U+30F5 and U+30F0 are expected unchanged, and the "a" case
// checks that a preceding ASCII byte does not affect the mapping.
TEST(WidthTablesTest, KatakanaNarrowing) {
  struct Case {
    std::u32string in;
    std::u32string want;
  };
  const Case cases[] = {
      {U"\u30AC", U"\uFF76\uFF9E"}, {U"\u30D1", U"\uFF8A\uFF9F"}, {U"\u30F4", U"\uFF73\uFF9E"},
      {U"\u30F7", U"\uFF9C\uFF9E"}, {U"\u30FA", U"\uFF66\uFF9E"}, {U"\u300E", U"\uFF62"},
      {U"\u300F", U"\uFF63"},       {U"\u309B", U"\uFF9E"},       {U"\u3002", U"\uFF61"},
      {U"\u30A1", U"\uFF67"},       {U"\u30EE", U"\u30EE"},       {U"\u30F5", U"\u30F5"},
      {U"\u30F0", U"\u30F0"},       {U"a\u30AB", U"a\uFF76"},
  };
  auto utf8 = [](const std::u32string& s) {
    std::string out;
    for (char32_t c : s) out += Encode(static_cast<UChar32>(c));
    return out;
  };
  for (const Case& c : cases) {
    // The failure message names the last code point of the input.
    EXPECT_EQ(UniLib::FullwidthKatakanaToHalfwidth(utf8(c.in)), utf8(c.want))
        << absl::StrFormat("U+%04X", static_cast<int>(c.in.back()));
  }
}

}  // namespace
