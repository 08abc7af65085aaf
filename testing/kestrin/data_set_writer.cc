/*
 * Builds the big-endian data set image: each table is a 32-bit count followed by its items,
 * strings end in a NUL, and numbers are 16- or 32-bit words. AddKanjiNumberModel fills the
 * kanji-number tables and takes its ids from KanjiNumberPronunciationId, so the pronunciation
 * table has to be filled first. AlignedImage copies a finished image into word-backed storage at a
 * chosen offset.
 */
#include "testing/kestrin/data_set_writer.h"

#include <algorithm>
#include <cstring>

#include "absl/log/check.h"

namespace kestrin_testing {
namespace {

void AppendBigEndian16(uint16_t value, std::string* output) {
  output->push_back(static_cast<char>(value >> 8));
  output->push_back(static_cast<char>(value & 0xFF));
}

void AppendBigEndian32(uint32_t value, std::string* output) {
  for (int shift = 24; shift >= 0; shift -= 8) output->push_back(static_cast<char>(value >> shift));
}

void AppendString(const std::string& text, std::string* output) {
  // An embedded NUL would make the terminator ambiguous, so such text fails the CHECK.
  CHECK(text.find('\0') == std::string::npos) << "strings end with their NUL";
  output->append(text);
  output->push_back('\0');
}

void AppendCount(size_t count, std::string* output) {
  AppendBigEndian32(static_cast<uint32_t>(count), output);
}

// Serves both the unit vectors, which keep their order, and the string maps, which are written in
// key order.
template <typename Pairs>
void AppendStringAndUint16Pairs(const Pairs& pairs, std::string* output) {
  AppendCount(pairs.size(), output);
  for (const auto& pair : pairs) {
    AppendString(pair.first, output);
    AppendBigEndian16(pair.second, output);
  }
}

}  // namespace

std::string SerializeDataSet(const DataSetContents& contents) {
  std::string image;
  AppendCount(contents.dictionary.size(), &image);
  image += contents.dictionary;
  while (image.size() % 4 != 0) image.push_back('\0');
  AppendCount(contents.connection.size(), &image);
  image += contents.connection;

  AppendCount(contents.pos_strings.size(), &image);
  for (const std::string& pos : contents.pos_strings) AppendString(pos, &image);

  AppendCount(contents.rule_ids.size(), &image);
  for (uint16_t id : contents.rule_ids) AppendBigEndian16(id, &image);

  AppendCount(contents.range_lists.size(), &image);
  for (const auto& list : contents.range_lists) {
    AppendCount(list.size(), &image);
    for (const auto& range : list) {
      AppendBigEndian16(range.first, &image);
      AppendBigEndian16(range.second, &image);
    }
  }

  AppendCount(contents.counter_suffixes.size(), &image);
  for (const auto& pair : contents.counter_suffixes) {
    AppendString(pair.first, &image);
    AppendString(pair.second, &image);
  }

  AppendCount(contents.pronunciations.size(), &image);
  for (const std::string& reading : contents.pronunciations) AppendString(reading, &image);
  AppendStringAndUint16Pairs(contents.large_units, &image);
  AppendStringAndUint16Pairs(contents.small_units, &image);
  AppendCount(contents.euphonic_rules.size(), &image);
  for (const auto& rule : contents.euphonic_rules) {
    AppendBigEndian32(rule.first, &image);
    AppendBigEndian32(rule.second, &image);
  }
  AppendStringAndUint16Pairs(contents.digits, &image);
  AppendStringAndUint16Pairs(contents.suffixes, &image);
  return image;
}

uint16_t KanjiNumberPronunciationId(const DataSetContents& contents, absl::string_view reading) {
  // The first match wins, so a repeated reading yields the lower index.
  const auto it =
      std::find(contents.pronunciations.begin(), contents.pronunciations.end(), reading);
  CHECK(it != contents.pronunciations.end()) << "no pronunciation " << reading;
  return static_cast<uint16_t>(it - contents.pronunciations.begin());
}

void AddKanjiNumberModel(DataSetContents* contents) {
  contents->pronunciations = {"ぜろ", "いち",   "に",     "さん",   "よん",   "ご",   "ろく",
                              "なな", "はち",   "きゅう", "じゅう", "ひゃく", "せん", "まん",
                              "おく", "ちょう", "けい",   "えん",   "ほん",   "がつ", "びゃく",
                              "ろっ", "ぴゃく", "いっ",   "ぽん"};
  // Reads the current table through the pointer, so it works only after the pronunciations are
  // assigned above.
  const auto id = [contents](absl::string_view reading) {
    return KanjiNumberPronunciationId(*contents, reading);
  };
  const char* const digits[] = {"〇", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
  contents->digits.clear();
  // The map orders the digits by their UTF-8 bytes, not by value; each stored value is the digit
  // itself.
  for (uint16_t i = 0; i < 10; ++i) contents->digits[digits[i]] = i;
  contents->small_units = {{"千", id("せん")}, {"百", id("ひゃく")}, {"十", id("じゅう")}};
  contents->large_units = {
      {"万", id("まん")}, {"億", id("おく")}, {"兆", id("ちょう")}, {"京", id("けい")}};
  contents->suffixes = {{"円", id("えん")}, {"本", id("ほん")}, {"月", id("がつ")}};
  // Packs two ids into one key: さん (3) and ひゃく (11) give 3 << 16 | 11 = 196619.
  const auto pair = [](uint16_t first, uint16_t second) {
    return static_cast<uint32_t>(first) << 16 | second;
  };
  contents->euphonic_rules = {
      {pair(id("さん"), id("ひゃく")), pair(id("さん"), id("びゃく"))},
      {pair(id("ろく"), id("ひゃく")), pair(id("ろっ"), id("ぴゃく"))},
      {pair(id("いち"), id("ほん")), pair(id("いっ"), id("ぽん"))},
  };
}

// Allocates words for the offset and the bytes plus one spare word, so an empty image still has
// storage. For 5 bytes at offset 1 that is (5 + 1 + 3) / 4 + 1 = 3 zero-filled words, with the
// bytes at 1 to 5.
AlignedImage::AlignedImage(absl::string_view bytes, size_t misalignment)
    : words_((bytes.size() + misalignment + 3) / 4 + 1),
      misalignment_(misalignment % 4),
      size_(bytes.size()) {
  // data() already includes the offset; the copy is skipped for an empty view, whose pointer may
  // be null.
  if (!bytes.empty()) std::memcpy(const_cast<char*>(data()), bytes.data(), bytes.size());
}

}  // namespace kestrin_testing
