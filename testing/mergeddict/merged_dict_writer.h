// Writes merged dictionary files for tests and fixture tools.
//
// `MergedDictWriter` builds the files of one dictionary package segment by segment, in the order
// a loader reads them: it keeps the number space of each language, converts words to the
// language's internal encoding, sorts word lists as the lookups search them, packs phrase,
// n-gram and translate records into bit arrays, fills in dependencies and completes every
// checksum. Every file it writes passes all the sanity checks of merged_dict_checks.h.
//
//   MergedDictWriter writer("en", "es");
//   writer.StartFile(writer.PackageFileName("_both.bin"));
//   writer.AddEncoding(kSideA, EncodingDescription());
//   EncodingDescription spanish;
//   spanish.characters = {U'ñ'};
//   writer.AddEncoding(kSideB, spanish);
//   writer.AddWordList(kSegSharedWordsLangA, {"cat", "dog"});
//   writer.AddWordList(kSegSharedWordsLangB, {"gato", "perro"});
//   writer.AddTranslates(kSideA, {{writer.WordNumber(kSideA, "cat"),
//                                  TargetCode(writer.WordNumber(kSideB, "gato"), 16)}});
//   std::map<std::string, std::string> files = writer.Finish();
//
// Side A is the language whose code sorts first; the constructor orders the two codes. Segments
// go into the file most recently started; dependencies may reach into earlier files. The writer
// checks what it is given only as far as it must to produce a well-formed file (a word the
// encoding cannot represent, a kind of the wrong family and a number that no side defines are
// fatal checks: they are mistakes in the test).
#ifndef TESTING_MERGEDDICT_MERGED_DICT_WRITER_H_
#define TESTING_MERGEDDICT_MERGED_DICT_WRITER_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "translating/native_app/dictionary/merged_dict_format.h"

namespace testing_mergeddict {

inline constexpr int kSideA = 0;
inline constexpr int kSideB = 1;

// A target code: the target number in the low 23 bits, the cost code (a multiple of 8 up to
// 4088) divided by 8 in the top 9 bits.
uint32_t TargetCode(uint32_t target, uint32_t cost = 0);

// The characters of one language's encoding.
struct EncodingDescription {
  // 1: one byte per character; the ASCII range 0x20 to 0x7F plus `characters` (at most 128, each
  // in the Basic Multilingual Plane), coded 0x80 upwards in ascending code-point order.
  // 2: two bytes per character; page 0 plus every page (code point >> 8) of `characters`.
  int character_size = 1;
  std::vector<char32_t> characters;
  uint32_t build_date = 20240101;
  uint32_t dict_flags = 0;
};

// One phrase: its alternatives, in order. The first alternative's cost is the cost of the target
// code that names the phrase; each further one adds its `delta` (4088 makes it a whole-input
// alternative). Words are target numbers of the phrase's language, 1 for identity; a 0 after the
// first word ends the alternative.
struct PhraseDescription {
  struct Alternative {
    int delta = 0;
    std::vector<uint32_t> words;
  };
  std::vector<Alternative> alternatives;
  // Write the record in the fixed-shape ("OPT") format: up to four alternatives of one to four
  // words each, consecutive phrases of one shape sharing a side table run. Otherwise the
  // variable ("Non-opt") format.
  bool optimized = false;
};

// One n-gram node: its default target code and its continuations (a source word number of the
// other language and a target code), in any order. Node numbers advance by the continuation
// count plus one; `NgramNodeNumbers` gives them.
struct NgramNode {
  uint32_t default_code = 0;
  std::vector<std::pair<uint32_t, uint32_t>> continuations;
};

// A segment as the dependencies of later segments name it.
struct SegmentRef {
  uint16_t kind = 0;
  uint32_t checksum = 0;
  uint32_t firstnum = 0;
  uint32_t nextnum = 0;
};

// Header words of a segment written as given (see AddRawSegment).
struct RawSegment {
  uint16_t kind = 0;
  uint8_t version_major = 1;
  uint8_t version_minor = 0;
  uint16_t depend_src_type = 0;
  uint16_t depend_targ_type = 0;
  uint32_t depend_src = 0;
  uint32_t depend_targ = 0;
  uint32_t firstnum = 0;
  uint32_t nextnum = 0;
  // Words at offsets 32, 36, 40 and 44, then `body`; a short-header kind takes only `body`.
  std::vector<uint32_t> words;
  std::string body;
};

class MergedDictWriter {
 public:
  // `variant` is the package version in the file names.
  MergedDictWriter(const std::string& lang1, const std::string& lang2,
                   const std::string& variant = "25");

  const std::string& lang_a() const { return lang_a_; }
  const std::string& lang_b() const { return lang_b_; }

  // "merged_dict_" + langA + "_" + langB + "_" + variant + suffix, for example
  // PackageFileName("_both.bin") or PackageFileName("_from_es.bin").
  std::string PackageFileName(const std::string& suffix) const;

  // Starts a new file; later segments go into it.
  void StartFile(const std::string& name);

  // The Encoding segment of a side. The first one written belongs to language A, so write A's
  // first; a dictionary with one Encoding segment uses it for both languages.
  SegmentRef AddEncoding(int side, const EncodingDescription& description);

  // A word list (kinds 4 to 9) of UTF-8 words, numbered on from the side's next number after
  // sorting by length, then as the lookups search (hash classes for one-byte encodings, bytes
  // for two-byte ones). Depends on the side's previous numbered segment, else its encoding.
  SegmentRef AddWordList(uint16_t kind, const std::vector<std::string>& words);

  // The number of a word of a side's word lists (0 when none holds it).
  uint32_t WordNumber(int side, const std::string& utf8) const;
  // The next number the side's number space will give out.
  uint32_t NextNumber(int side) const { return next_number_[side]; }

  // Phrases of a side, numbered on from its next number, with a cost map in integer form unless
  // `cost_map` is given.
  SegmentRef AddPhrases(int side, const std::vector<PhraseDescription>& phrases,
                        const translating::native_app::mergeddict::CostMap* cost_map = nullptr);

  // N-gram nodes of a side, numbered on from its next number.
  SegmentRef AddNgrams(int side, const std::vector<NgramNode>& nodes);
  static std::vector<uint32_t> NgramNodeNumbers(uint32_t first,
                                                const std::vector<NgramNode>& nodes);

  // The translates segment of a side: the target code of each of the side's word numbers over
  // [first word number, side's next number); unlisted words get 0. Depends on the side's last
  // word list and the other side's last numbered segment.
  SegmentRef AddTranslates(int side, const std::map<uint32_t, uint32_t>& codes);
  // An update segment for `translates`: once its data area is exclusive-ored with the
  // translates' data area it is a translates segment holding `codes`.
  SegmentRef AddUpdate(const SegmentRef& translates, const std::map<uint32_t, uint32_t>& codes);

  // A transliteration segment of a side: for each target word number, its transliteration text
  // (UTF-8, stored as is).
  SegmentRef AddTransliteration(int side, const std::map<uint32_t, std::string>& texts);

  // Language model (kinds 10, 11) and decoder options (30, 31): payload from offset 32. A
  // language-model payload is placed 8-byte aligned in its file (a padding segment goes before
  // it when needed).
  SegmentRef AddLanguageModel(int side, const std::string& payload, uint8_t version_major = 1,
                              uint8_t version_minor = 0);
  SegmentRef AddDecoderOptions(int side, const std::string& serialized_options);
  // Prebuilt model segments (kinds 34, 35, 38 to 47): a u64 payload length, then the payload,
  // 8-byte aligned in its file.
  SegmentRef AddPrebuiltModel(uint16_t kind, const std::string& payload);

  // Any segment, header words as given, checksum completed. For tests of the checks.
  SegmentRef AddRawSegment(const RawSegment& segment);

  // Closes every file with an End segment, completes the file headers and returns the files by
  // name.
  std::map<std::string, std::string> Finish();

 private:
  struct File {
    std::string name;
    std::string bytes;
  };
  struct Encoding {
    int character_size = 1;
    std::vector<uint8_t> to_hash;
    // Code point to internal code (one byte) or page to high byte (two bytes).
    std::map<uint32_t, uint32_t> from_unicode;
  };

  std::string Internal(int side, const std::string& utf8) const;
  const Encoding& EncodingOf(int side) const;
  bool LessForLookup(int side, const std::string& a, const std::string& b) const;
  // Completes the checksum, appends the segment to the current file and remembers it.
  SegmentRef Append(std::string segment);
  std::string LongHeader(uint16_t kind, const SegmentRef* src, const SegmentRef* targ,
                         uint32_t firstnum, uint32_t nextnum) const;
  // The segment a new numbered segment of `side` depends on: the previous numbered one of the
  // side, else its encoding (null when there is neither).
  const SegmentRef* NumberingDependency(int side) const;
  void PadForAlignedPayload(uint32_t payload_offset);

  std::string lang_a_;
  std::string lang_b_;
  std::string variant_;
  std::vector<File> files_;
  std::vector<Encoding> encodings_;
  uint32_t next_number_[2] = {2, 2};
  SegmentRef last_numbered_[2];
  bool has_numbered_[2] = {false, false};
  SegmentRef last_word_list_[2];
  bool has_word_list_[2] = {false, false};
  SegmentRef encoding_ref_[2];
  bool has_encoding_[2] = {false, false};
  std::map<std::string, uint32_t> word_numbers_[2];
  // Bytes of every translates segment written, by checksum, for update segments.
  std::map<uint32_t, std::string> translates_bytes_;
};

}  // namespace testing_mergeddict

#endif  // TESTING_MERGEDDICT_MERGED_DICT_WRITER_H_
