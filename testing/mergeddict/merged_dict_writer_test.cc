/*
 * Writes small packages with MergedDictWriter, reloads them through the merged-dict sanity checks
 * and reads back what was written: word numbers, word texts, translate codes, update patches,
 * phrase records and transliteration arrays. `Loaded` copies each file into a 4-byte aligned
 * buffer and runs the file checks, segment extraction and segment checks in a chain. `Find` then
 * picks a segment by kind and occurrence. `WordText` decodes a word through a segment's side
 * table. `Translate` reads one fixed-width translate field.
 */
#include "testing/mergeddict/merged_dict_writer.h"

#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "translating/native_app/dictionary/bit_string.h"
#include "translating/native_app/dictionary/merged_dict_checks.h"

namespace testing_mergeddict {
namespace {

namespace md = translating::native_app::mergeddict;

// The segments of written files, held 4-byte aligned.
class Loaded {
 public:
  explicit Loaded(const std::map<std::string, std::string>& files) {
    for (const auto& [name, bytes] : files) {
      // Rounds up to whole words so the file fits (10 bytes take 3 words); the tail is zero.
      // Moving an inner vector when the outer one grows keeps its storage, so earlier `areas_`
      // pointers stay valid.
      buffers_.emplace_back((bytes.size() + 3) / 4, 0);
      std::memcpy(buffers_.back().data(), bytes.data(), bytes.size());
      areas_.push_back({reinterpret_cast<const uint8_t*>(buffers_.back().data()),
                        static_cast<uint32_t>(bytes.size())});
    }
    // The chain stops at the first failure; `ExtractSegments` must succeed before the segment
    // checks have anything to look at.
    ok_ = md::SanityCheckFiles(areas_) && md::SanityCrossCheckFiles(areas_) &&
          md::ExtractSegments(areas_, &segments_) && md::SanityCheckSegments(segments_) &&
          md::SanityCrossCheckSegments(segments_);
  }
  bool ok() const { return ok_; }
  // `nth--` compares before decrementing, so nth 0 returns the first segment of the kind and nth 1
  // skips one match and returns the second.
  const md::SegmentHeaderFull* Find(uint32_t kind, int nth = 0) const {
    for (const md::SegmentArea& area : segments_) {
      if (area.segment->segment == kind && nth-- == 0) return area.segment;
    }
    return nullptr;
  }

 private:
  std::vector<std::vector<uint32_t>> buffers_;
  std::vector<md::MemoryArea> areas_;
  std::vector<md::SegmentArea> segments_;
  bool ok_ = false;
};

std::string WordText(const md::SegmentHeaderFull* segment, uint32_t n) {
  const md::WordSegmentAnchor anchor = md::WordSegmentToAnchor(segment);
  const md::SideTableEntry* entry = md::SeekToNum(anchor, n);
  if (entry == nullptr) return "";
  // `off` is a bit offset and `wid` the bit width shared by every word of the entry, so word n
  // starts `(n - num)` widths in. "bat", the first three-letter word (number 3), starts at `off /
  // 8` itself.
  return std::string(reinterpret_cast<const char*>(anchor.data) + entry->off / 8 +
                         (n - entry->num) * entry->wid / 8,
                     entry->wid / 8);
}

uint32_t Translate(const md::SegmentHeaderFull* segment, uint32_t n) {
  const md::GenericSegmentAnchor anchor = md::GenericSegToAnchor(segment);
  uint32_t w0, w1, w2, w3, w4, w5;
  md::UnpackBitWidths(anchor.bit_widths, &w0, &w1, &w2, &w3, &w4, &w5);
  // Each word number owns one field of `w1 + w2` bits, starting at `firstnum`. So number n sits
  // `(n - firstnum)` fields into the data.
  return GetField(anchor.data, (n - segment->firstnum) * (w1 + w2), w1 + w2);
}

TEST(MergedDictWriterTest, OneByteWordListsSortByHashClassesThenBytes) {
  MergedDictWriter writer("es", "en");
  // The constructor orders the codes, so "en" comes first although "es" was passed first.
  EXPECT_EQ(writer.PackageFileName("_both.bin"), "merged_dict_en_es_25_both.bin");
  writer.StartFile("f");
  EncodingDescription encoding;
  encoding.characters = {U'é'};
  writer.AddEncoding(kSideA, encoding);
  writer.AddWordList(md::kSegSharedWordsLangA, {"dog", "cat", "Cat", "bat", "at", "été", "ete"});
  // Length is counted after conversion: é becomes one byte, so "été" has three bytes and ranks
  // among the three-letter words. It comes last and gets 2 + 7 - 1 = 8.
  EXPECT_EQ(writer.WordNumber(kSideA, "été"), 8u);
  Loaded loaded(writer.Finish());
  ASSERT_TRUE(loaded.ok());
  // Length 2 first; among length 3: bat, then Cat/cat (same classes, bytes decide), dog, then
  // ete/été share classes and sort after "dog", the plain bytes of "ete" first.
  const std::vector<std::string> expected = {"at", "bat", "Cat", "cat", "dog", "ete"};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(writer.WordNumber(kSideA, expected[i]), 2 + i) << expected[i];
  }
  const md::SegmentHeaderFull* words = loaded.Find(md::kSegSharedWordsLangA);
  ASSERT_NE(words, nullptr);
  EXPECT_EQ(words->firstnum, 2u);
  EXPECT_EQ(words->nextnum, 9u);
  EXPECT_EQ(WordText(words, 3), "bat");
  EXPECT_EQ(WordText(words, 8).size(), 3u);
  // The description's only extra character takes the first code above ASCII.
  EXPECT_EQ(static_cast<uint8_t>(WordText(words, 8)[0]), 0x80) << "é is the first extra code";
}

TEST(MergedDictWriterTest, TwoByteWordListsSortByBytes) {
  MergedDictWriter writer("zh", "en");
  writer.StartFile("f");
  writer.AddEncoding(kSideA, {});
  EncodingDescription chinese;
  chinese.character_size = 2;
  chinese.characters = {U'猫', U'狗'};
  writer.AddEncoding(kSideB, chinese);
  writer.AddWordList(md::kSegSharedWordsLangB, {"猫", "狗", "a"});
  Loaded loaded(writer.Finish());
  ASSERT_TRUE(loaded.ok());
  // Pages 0x00, 0x72 (狗 U+72D7) and 0x73 (猫 U+732B) get high bytes 1, 2, 3.
  EXPECT_EQ(writer.WordNumber(kSideB, "a"), 2u);
  // All three words are one character of two bytes. "a" is on page 0 (high byte 1), so it sorts
  // before 狗 (0x02 0xD7) and 猫 (0x03 0x2B).
  EXPECT_EQ(writer.WordNumber(kSideB, "狗"), 3u);
  EXPECT_EQ(writer.WordNumber(kSideB, "猫"), 4u);
  EXPECT_EQ(WordText(loaded.Find(md::kSegSharedWordsLangB), 4), std::string("\x03\x2b", 2));
  // nth 1 is the second Encoding segment, side B's.
  const auto* encoding = reinterpret_cast<const md::EncodingSegment*>(loaded.Find(md::kSegEncoding, 1));
  EXPECT_EQ(encoding->charactersize, 2u);
  EXPECT_EQ(encoding->fromunicount, 3u);
  EXPECT_EQ(encoding->to_unicode[3], 0x73);
}

TEST(MergedDictWriterTest, TranslatesUpdatesPhrasesAndTransliterations) {
  MergedDictWriter writer("en", "es");
  writer.StartFile("both");
  writer.AddEncoding(kSideA, {});
  writer.AddWordList(md::kSegSharedWordsLangA, {"a", "b"});
  writer.AddWordList(md::kSegSharedWordsLangB, {"x", "y", "z"});
  PhraseDescription fixed;
  fixed.optimized = true;
  fixed.alternatives = {{0, {2, 3}}, {20, {4}}};
  PhraseDescription variable;
  variable.alternatives = {{0, {4}}, {4088, {2, 3, 0}}};
  writer.AddPhrases(kSideB, {fixed, fixed, variable});
  const SegmentRef translates =
      writer.AddTranslates(kSideA, {{2, TargetCode(3, 8)}, {3, TargetCode(5, 4088)}});
  writer.AddTransliteration(kSideB, {{4, "zed"}, {2, "ex"}});
  writer.StartFile("update");
  writer.AddUpdate(translates, {{2, TargetCode(4, 16)}});
  Loaded loaded(writer.Finish());
  ASSERT_TRUE(loaded.ok());

  const md::SegmentHeaderFull* t = loaded.Find(md::kSegTranslatesLangA);
  EXPECT_EQ(Translate(t, 2), TargetCode(3, 8));
  // The cost sits in the top 9 bits as cost / 8. Shifting by 20 leaves cost / 8 at bit 3 upwards,
  // so masking with 0xFF8 yields the cost itself, 511 * 8 = 4088.
  EXPECT_EQ(Translate(t, 3) >> 20 & 0xFF8, 4088u);

  // The update, exclusive-ored word by word with the translates data, holds the new codes.
  const md::SegmentHeaderFull* u = loaded.Find(md::kSegUpdateLangA);
  ASSERT_EQ(u->length, t->length);
  std::vector<uint32_t> patched(u->length / 4);
  std::memcpy(patched.data(), u, u->length);
  // Only the data areas are combined, word for word. This needs the equal lengths asserted above.
  for (uint32_t j = 0; j < (t->length - t->data_offset) / 4; ++j) {
    uint32_t word;
    std::memcpy(&word, reinterpret_cast<const uint8_t*>(t) + t->data_offset + 4 * j, 4);
    patched[u->data_offset / 4 + j] ^= word;
  }
  const auto* patched_segment = reinterpret_cast<const md::SegmentHeaderFull*>(patched.data());
  EXPECT_EQ(Translate(patched_segment, 2), TargetCode(4, 16));
  // Word 3 is not listed in the update, so it patches to 0.
  EXPECT_EQ(Translate(patched_segment, 3), 0u);

  // Phrases: the two fixed-shape ones share one run, the variable one has its own.
  const md::SegmentHeaderFull* p = loaded.Find(md::kSegPhrasesLangB);
  const md::GenericSegmentAnchor anchor = md::GenericSegToAnchor(p);
  ASSERT_EQ(anchor.sidetable->count, 2u);
  const md::SideTableEntry* first = md::SeekToNum(anchor, p->firstnum + 1);
  EXPECT_EQ(first->ex, (2u << 8) | 1u);
  uint32_t w0, w1, w2, w3, w4, w5;
  md::UnpackBitWidths(p->bit_widths, &w0, &w1, &w2, &w3, &w4, &w5);
  // `wid` is the bit length of one record of the run, so this skips the first phrase.
  uint32_t pos = first->off + first->wid;  // the second phrase of the run
  EXPECT_EQ(md::UnpackDeltaCost(GetFieldIncr(anchor.data, &pos, w3)), 20u);
  EXPECT_EQ(GetFieldIncr(anchor.data, &pos, w1), 2u);
  EXPECT_EQ(GetFieldIncr(anchor.data, &pos, w1), 3u);
  EXPECT_EQ(GetFieldIncr(anchor.data, &pos, w1), 4u);
  const md::SideTableEntry* second = md::SeekToNum(anchor, p->firstnum + 2);
  EXPECT_EQ(second->ex, 0u);
  pos = second->off;
  // The width-w4 fields read 1 and 3, the word counts of the alternatives {4} and {2, 3, 0}.
  EXPECT_EQ(GetFieldIncr(anchor.data, &pos, w4), 1u);
  EXPECT_EQ(GetFieldIncr(anchor.data, &pos, w1), 4u);
  EXPECT_EQ(md::UnpackDeltaCost(GetFieldIncr(anchor.data, &pos, w3)), 4088u);
  EXPECT_EQ(GetFieldIncr(anchor.data, &pos, w4), 3u);

  // Transliterations: texts numbered by length, then bytes; the array maps target numbers.
  const md::SegmentHeaderFull* tr = loaded.Find(md::kSegTransliterationLangB);
  // Five entries cover target numbers 0 to 4, up to z's number 4.
  EXPECT_EQ(md::TransliterationArrayCount(tr), 5u);
  uint32_t array[5];
  std::memcpy(array, reinterpret_cast<const uint8_t*>(tr) + tr->bit_widths, sizeof(array));
  // The array at byte offset `bit_widths` maps x (2) to text 2 and z (4) to text 3. "ex" is
  // shorter than "zed" and is numbered first.
  EXPECT_EQ(array[2], 2u);
  EXPECT_EQ(array[3], 0u);
  EXPECT_EQ(array[4], 3u);
  EXPECT_EQ(WordText(tr, 2), "ex");
  EXPECT_EQ(WordText(tr, 3), "zed");
}

}  // namespace
}  // namespace testing_mergeddict
