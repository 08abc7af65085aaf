// Writes the four Chinese script conversion tables compiled into the library
// (i18n/cjk/c2c/data/V_C2C.dic.*) from ICU's Simplified/Traditional transliteration rules.
//
//   generate_c2c_tables OUTPUT_DIR
//
// Only plain rules "X > Y;" whose sides are one or two characters of three UTF-8 bytes each, with
// as many characters on both sides, are taken; the first rule of a key wins, as it does in the
// transliterator. A short list of overrides follows, and a table whose key count would be a power
// of two gets an identity row for one more character, since the table format cannot index
// exactly 2^n keys.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "unicode/translit.h"
#include "unicode/unistr.h"
#include "unicode/utypes.h"

namespace {

using Table = std::map<std::string, std::string>;  // Byte-wise key order = record order.

struct Overrides {
  std::vector<std::pair<const char*, const char*>> unigram;
  std::vector<std::pair<const char*, const char*>> bigram;
};

// Rows that must hold whatever the ICU data says.
const Overrides kSc2tcOverrides = {
    {{"这", "這"}, {"后", "後"}, {"发", "發"}, {"干", "幹"}},
    {{"皇后", "皇后"}, {"头发", "頭髮"}, {"干净", "乾淨"}, {"面条", "麵條"}},
};
const Overrides kTc2scOverrides = {
    {{"這", "这"}, {"後", "后"}, {"發", "发"}, {"頭", "头"}},
    {},
};

// Number of characters when every character of `text` is three UTF-8 bytes long, else -1.
int CountThreeByteChars(const std::string& text) {
  if (text.empty() || text.size() % 3 != 0) return -1;
  for (size_t i = 0; i < text.size(); i += 3) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    const auto b1 = static_cast<unsigned char>(text[i + 1]);
    const auto b2 = static_cast<unsigned char>(text[i + 2]);
    if ((b0 & 0xF0) != 0xE0 || (b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return -1;
  }
  return static_cast<int>(text.size() / 3);
}

bool RulesOf(const char* id, std::string* rules) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Transliterator> translit(
      icu::Transliterator::createInstance(id, UTRANS_FORWARD, status));
  if (U_FAILURE(status) || translit == nullptr) {
    std::cerr << "cannot create transliterator " << id << ": " << u_errorName(status) << "\n";
    return false;
  }
  icu::UnicodeString text;
  translit->toRules(text, false);
  rules->clear();
  text.toUTF8String(*rules);
  return true;
}

void Collect(const std::string& rules, const Overrides& overrides, Table* unigram,
             Table* bigram) {
  std::istringstream lines(rules);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t arrow = line.find(" > ");
    if (arrow == std::string::npos || line.size() < arrow + 4 || line.back() != ';') continue;
    const std::string from = line.substr(0, arrow);
    const std::string to = line.substr(arrow + 3, line.size() - arrow - 4);
    const int n = CountThreeByteChars(from);
    if (n < 1 || n > 2 || CountThreeByteChars(to) != n) continue;
    Table* table = n == 1 ? unigram : bigram;
    table->emplace(from, to);  // The first rule of a key wins.
  }
  for (const auto& row : overrides.unigram) (*unigram)[row.first] = row.second;
  for (const auto& row : overrides.bigram) (*bigram)[row.first] = row.second;
}

// Adds identity rows of the first unlisted CJK ideographs (or pairs of 一 with them) until the key
// count is not a power of two.
void AvoidPowerOfTwo(Table* table, int chars) {
  for (uint32_t cp = 0x4E00; (table->size() & (table->size() - 1)) == 0; ++cp) {
    std::string c = {static_cast<char>(0xE0 | (cp >> 12)),
                     static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                     static_cast<char>(0x80 | (cp & 0x3F))};
    if (chars == 2) c = "一" + c;
    if (table->count(c) == 0) table->emplace(c, c);
  }
}

void PutU32(uint32_t v, std::string* out) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The table blob: header, range index over the first key byte, records.
std::string Blob(const Table& table, int key_bytes) {
  const uint32_t num_keys = static_cast<uint32_t>(table.size());
  uint32_t width = 0;
  while ((1u << width) < num_keys) ++width;
  const uint32_t ka_bits = 8;
  const uint32_t entries = (1u << ka_bits) + 1;
  const uint32_t a_size = (entries * width + 7) / 8 + 4;
  const uint32_t rest_bits = (key_bytes - 1) * 8;
  const uint32_t value_bits = key_bytes * 8;
  const uint32_t b_size = num_keys * (key_bytes - 1 + key_bytes);

  std::vector<uint32_t> starts(entries, 0);
  for (const auto& row : table) ++starts[static_cast<unsigned char>(row.first[0]) + 1];
  for (uint32_t p = 1; p < entries; ++p) starts[p] += starts[p - 1];

  std::vector<uint32_t> words(a_size / 4 + 1, 0);
  for (uint32_t i = 0; i < entries; ++i) {
    const uint64_t bit = static_cast<uint64_t>(i) * width;
    const uint64_t value = static_cast<uint64_t>(starts[i]) << (bit % 32);
    words[bit / 32] |= static_cast<uint32_t>(value);
    words[bit / 32 + 1] |= static_cast<uint32_t>(value >> 32);
  }

  std::string out;
  for (uint32_t v : {num_keys, width, ka_bits, rest_bits, value_bits, a_size, b_size}) {
    PutU32(v, &out);
  }
  std::string a;
  for (uint32_t w : words) PutU32(w, &a);
  a.resize(a_size);
  out += a;
  for (const auto& row : table) {
    out += row.first.substr(1);
    out += row.second;
  }
  return out;
}

bool Write(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::ofstream file(dir + "/" + name, std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file) std::cerr << "cannot write " << dir << "/" << name << "\n";
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: generate_c2c_tables OUTPUT_DIR\n";
    return 2;
  }
  const std::string dir = argv[1];
  struct Direction {
    const char* translit_id;
    const char* prefix;
    const Overrides* overrides;
  };
  for (const Direction& d : {Direction{"Hans-Hant", "sc2tc", &kSc2tcOverrides},
                             Direction{"Hant-Hans", "tc2sc", &kTc2scOverrides}}) {
    std::string rules;
    if (!RulesOf(d.translit_id, &rules)) return 1;
    Table unigram, bigram;
    Collect(rules, *d.overrides, &unigram, &bigram);
    AvoidPowerOfTwo(&unigram, 1);
    AvoidPowerOfTwo(&bigram, 2);
    const std::string base = std::string("V_C2C.dic.") + d.prefix;
    if (!Write(dir, base + "_unigram", Blob(unigram, 3)) ||
        !Write(dir, base + "_bigram", Blob(bigram, 6))) {
      return 1;
    }
  }
  return 0;
}
