// Generated text in many scripts for differential tests of text analysis: runs of Han, kana,
// Thai, Hangul, Latin, Cyrillic and Arabic letters, digits, the punctuation sentence and word
// breakers look at (full stops of several scripts, quotes, brackets, apostrophes, abbreviations),
// spaces, tabs and newlines. Deterministic for a seed and the same on every platform (the raw
// output of std::mt19937 only, no distributions).
#ifndef TESTING_MULTI_SCRIPT_TEXT_H_
#define TESTING_MULTI_SCRIPT_TEXT_H_

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace testing_util {

// The UTF-8 encoding of `c`.
inline void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Lines of generated text (each ending in '\n') of about `total_bytes` together.
inline std::vector<std::string> MultiScriptLines(uint32_t seed, size_t total_bytes) {
  struct Range {
    char32_t first, last;
  };
  // Letters by script; Han twice over so that runs of it are common, as in the texts the
  // segmenter sees.
  static const std::vector<std::vector<Range>> kScripts = {
      {{0x4E00, 0x4FFF}, {0x5B66, 0x5B78}, {0x5929, 0x5929}, {0x5927, 0x5927}},
      {{0x4E00, 0x9FA5}},
      {{0x3041, 0x3096}, {0x30A1, 0x30FA}, {0x30FC, 0x30FC}},
      {{0x0E01, 0x0E3A}, {0x0E40, 0x0E4E}},
      {{0xAC00, 0xD7A3}},
      {{'a', 'z'}, {'A', 'Z'}},
      {{0x0410, 0x044F}},
      {{0x0621, 0x064A}},
      {{'0', '9'}},
  };
  static const std::vector<std::string> kPieces = {
      ". ",  "! ",  "? ",  "\u3002", "\uFF01", "\uFF1F", "\uFF0C", "\u3001", ", ",  "'",
      "\"",  "(",   ")",   "\u300C", "\u300D", "Dr. ",   "p.m. ",  "e.g. ",  "3.5", "...",
      " ",   " ",   "  ",  "\t",     "\u0E2F", "\u061F", ". \"",   "Mr. ",   "U.S.", "\u2026",
      "\u00A0", "\u3000", "-",  ";",  ":"};
  std::mt19937 random(seed);
  std::vector<std::string> lines;
  size_t bytes = 0;
  while (bytes < total_bytes) {
    std::string line;
    const uint32_t runs = 1 + random() % 24;
    for (uint32_t r = 0; r < runs; ++r) {
      if (random() % 3 == 0) {
        line += kPieces[random() % kPieces.size()];
        continue;
      }
      const std::vector<Range>& script = kScripts[random() % kScripts.size()];
      const uint32_t length = 1 + random() % 30;
      for (uint32_t k = 0; k < length; ++k) {
        const Range& range = script[random() % script.size()];
        AppendUtf8(range.first + random() % (range.last - range.first + 1), &line);
      }
    }
    line += '\n';
    bytes += line.size();
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace testing_util

#endif  // TESTING_MULTI_SCRIPT_TEXT_H_
