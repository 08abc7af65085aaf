/*
 * Writes a human-readable dump of a loaded merged dictionary to a stdio stream, reading the
 * in-memory MergedDictState and never changing it. DumpDictionary checks validity, then, according
 * to flag bits, prints a summary, each file header and the detail of each segment.
 * PrintOneSegmentDetail prints a segment header, lets PrintListing dispatch by segment kind to one
 * Print*SegmentDetail function, and can append a hex dump. The detail printers decode bit-packed
 * records with LocateRecord and BitReader, using field widths unpacked from each segment header,
 * and turn numbers into text through the encoding and word-list lookups. The summary adds per-kind
 * byte and entry totals and grows a bar of letters through SummaryAppend.
 */
#include "translating/native_app/dictionary/merged_dict_dump.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "translating/native_app/dictionary/bit_string.h"
#include "translating/native_app/dictionary/merged_dict_encoding.h"
#include "translating/native_app/dictionary/merged_dict_lookups.h"
#include "translating/native_app/dictionary/merged_dict_printers.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

// Bytes shown per hex line; RepeatLine also compares whole lines of this size.
constexpr uint32_t kHexLineBytes = 32;
// The low 23 bits of a translation code hold the target number; the top bits hold its cost (see
// TargetCost).
constexpr uint32_t kTargetNumberMask = 0x7FFFFF;
// Phrase entries define at most four alternatives: `ex` >> 8 runs from 1 to 4.
constexpr uint32_t kFirstShape = 1 << 8;
// Exclusive bound on `ex`: values from kFirstShape up to this one mean one to four alternatives.
constexpr uint32_t kFirstUndefinedShape = 5 << 8;
// The source word whose translation is the build date-time of the dictionary.
constexpr char kBuildDateWord[] = "quoxbrindelvan";
// The text that BuildDateTime treats as a failed conversion of the build date word.
constexpr char kBogusText[] = "-BOGUS-";
// Decimal megabytes, so 2,500,000 bytes print as 2.5 MB.
constexpr double kBytesPerMegabyte = 1000000.0;

// The six field widths packed in a segment header; ngram nodes read w0 and w1 + w2, phrases read
// w1, w3 and w4, translate slots read w1 + w2.
struct Widths {
  uint32_t w0, w1, w2, w3, w4, w5;
};

Widths WidthsOf(const SegmentHeaderFull* segment) {
  Widths w;
  // All six widths come from the one packed `bit_widths` field of the header.
  UnpackBitWidths(segment->bit_widths, &w.w0, &w.w1, &w.w2, &w.w3, &w.w4, &w.w5);
  return w;
}

const uint8_t* BytesOf(const SegmentHeaderFull* segment) {
  return reinterpret_cast<const uint8_t*>(segment);
}

// Reads 4 bytes at a byte offset from the segment start; memcpy allows offsets that are not 4-byte
// aligned and gives host byte order.
uint32_t WordAt(const SegmentHeaderFull* segment, uint32_t offset) {
  uint32_t value;
  std::memcpy(&value, BytesOf(segment) + offset, sizeof(value));
  return value;
}

// Reinterprets the bits for %d printing, so values of 2^31 and above print as negative numbers.
int AsInt(uint32_t value) { return static_cast<int>(value); }

uint32_t TargetNumber(uint32_t code) { return code & kTargetNumberMask; }
// The cost is the code's top 9 bits scaled by 8: a code with only bit 23 set gives (0x800000 >>
// 20) & 0xFF8 = 8, and one with only bit 24 set gives 16.
uint32_t TargetCost(uint32_t code) { return (code >> 20) & 0xFF8; }

uint32_t NextCost(uint32_t cost, uint32_t delta_code) {
  // The delta code is only 8 bits wide; higher bits of `delta_code` are dropped by the cast.
  const uint32_t delta = UnpackDeltaCost(static_cast<uint8_t>(delta_code));
  // Once a delta decodes to kWholeInputCostCode, that marker replaces the running cost instead of
  // being added to it.
  return delta == kWholeInputCostCode ? kWholeInputCostCode : cost + delta;
}

// The language code of a side from the first file's header, as far as its 16 bytes hold it.
std::string LangOfSide(const MergedDictState& state, uint32_t side) {
  // With no first file or a file shorter than its header there is no language code to read, so
  // both sides give an empty string.
  if (state.files.empty() || state.files[0].data == nullptr ||
      state.files[0].size < kFileHeaderSize) {
    return "";
  }
  const auto* header = reinterpret_cast<const FileHeader*>(state.files[0].data);
  const char* lang = side == 0 ? header->langA : header->langB;
  // strnlen bounds the copy to the 16-byte field, so a code that fills the field without a
  // terminating zero is still read correctly.
  return std::string(lang, strnlen(lang, sizeof(header->langA)));
}

std::string ThisLang(const MergedDictState& state, const SegmentHeaderFull* segment) {
  // The segment kind tells which side, 0 or 1, the segment belongs to.
  return LangOfSide(state, SegmentSide(segment->segment));
}

std::string OtherLang(const MergedDictState& state, const SegmentHeaderFull* segment) {
  // The opposite side: 1 - 0 = 1 and 1 - 1 = 0.
  return LangOfSide(state, 1 - SegmentSide(segment->segment));
}

// Reads consecutive fields of a bit array, never past `end` (a record's end or the array's).
class BitReader {
 public:
  // `pos` and `end` are bit indices into `words`; `end` is exclusive.
  BitReader(const uint32_t* words, uint64_t pos, uint64_t end)
      : words_(words), pos_(pos), end_(end) {}

  // Testing pos_ <= end_ first keeps end_ - pos_ from wrapping when a reader has run past its end.
  bool CanRead(uint64_t bits) const { return pos_ <= end_ && end_ - pos_ >= bits; }
  uint64_t remaining() const { return pos_ < end_ ? end_ - pos_ : 0; }
  bool AtEnd() const { return pos_ >= end_; }
  // Skipping at least the rest parks the reader exactly at end_, so AtEnd holds afterwards.
  void Skip(uint64_t bits) { pos_ = bits < remaining() ? pos_ + bits : end_; }

  // The next `width` bits, or 0 (consuming the rest) when they do not fit.
  uint32_t Read(uint32_t width) {
    // GetField takes a 32-bit bit position, so a position beyond that range ends the reader just
    // as a field that does not fit would.
    if (!CanRead(width) || pos_ > UINT32_MAX) {
      pos_ = end_;
      return 0;
    }
    const uint32_t value = GetField(words_, static_cast<uint32_t>(pos_), width);
    pos_ += width;
    return value;
  }

 private:
  const uint32_t* words_;
  uint64_t pos_;
  const uint64_t end_;
};

// Where number n's record starts in a segment's bit array, or no value when the side table has
// no entry for n, the run's records have no width or the record starts past the array's end.
struct RecordPosition {
  bool found = false;
  uint64_t start = 0;
  uint64_t end = 0;
  const SideTableEntry* entry = nullptr;
};

// Records of one run have the fixed width `wid`: with entry num 10, off 1000, wid 24, number 13
// starts at bit 1000 + 3 * 24 = 1072 and ends at 1096, unless the array is shorter.
RecordPosition LocateRecord(const GenericSegmentAnchor& anchor, uint32_t n) {
  RecordPosition position;
  const SideTableEntry* entry = SeekToNum(anchor, n);
  if (entry == nullptr || entry->wid == 0) return position;
  // The first word of the anchor's data holds the array's length in bits.
  const uint64_t bit_count = anchor.data[0];
  position.start = entry->off + uint64_t{n - entry->num} * entry->wid;
  if (position.start >= bit_count) return position;
  // A last record that runs past the array is cut at the array's end, so readers never go beyond
  // it.
  position.end = std::min<uint64_t>(position.start + entry->wid, bit_count);
  position.entry = entry;
  position.found = true;
  return position;
}

// Prints one phrase alternative: its cost, its stored word count and the words that the record
// holds, up to the 0 that ends a word list early.
void PrintPhraseAlternative(FILE* file, const EncodingSegment* enc, const SegmentList& words,
                            uint32_t word_width, uint32_t cost, uint32_t word_count,
                            BitReader* reader) {
  std::fprintf(file, " c%d ", AsInt(cost));
  std::fprintf(file, "#w%d ", AsInt(word_count));
  // Words of width 0 all read as 0, so one is all that counts.
  const uint64_t fitting = word_width == 0 ? 1 : reader->remaining() / word_width;
  const uint32_t stored = static_cast<uint32_t>(std::min<uint64_t>(word_count, fitting));
  for (uint32_t p = 0; p < stored; ++p) {
    const uint32_t word = reader->Read(word_width);
    // A 0 in first place is still printed; only a later 0 ends the list.
    if (word == 0 && p > 0) {
      // The rest of the alternative's words are padding.
      reader->Skip(uint64_t{stored - p - 1} * word_width);
      break;
    }
    std::fprintf(file, "%s ", ABNumToUTF8(enc, words, word).c_str());
  }
  // When the record could not hold all the words, the rest of it is consumed so the caller stops
  // instead of reading words as costs.
  if (stored < word_count) reader->Skip(reader->remaining());
}

// A sequence of alternatives filling the record: a word count and its words, then for each
// further one a delta cost, a word count and its words. A further alternative without words ends
// the record (records of one run are padded with zero bits).
void PrintVariablePhrase(FILE* file, const EncodingSegment* enc, const SegmentList& words,
                         const Widths& widths, BitReader* reader) {
  // The first alternative costs 0; each later one adds its decoded delta through NextCost.
  uint32_t cost = 0;
  bool first = true;
  while (!reader->AtEnd()) {
    uint32_t word_count;
    if (first) {
      word_count = reader->Read(widths.w4);
    } else {
      // Trailing bits too short for a delta code and a word count are padding and end the record.
      if (!reader->CanRead(uint64_t{widths.w3} + widths.w4)) return;
      const uint32_t delta_code = reader->Read(widths.w3);
      word_count = reader->Read(widths.w4);
      // A zero word count is padding, so the record ends before its delta cost is applied.
      if (word_count == 0) return;
      cost = NextCost(cost, delta_code);
    }
    PrintPhraseAlternative(file, enc, words, widths.w1, cost, word_count, reader);
    first = false;
  }
}

// All phrases of a run share one shape: `ex` >> 8 alternatives, alternative i of
// ((ex >> 2i) & 3) + 1 words; the record holds the delta costs first, then the words.
void PrintFixedPhrase(FILE* file, const EncodingSegment* enc, const SegmentList& words,
                      const Widths& widths, uint32_t ex, BitReader* reader) {
  // An `ex` outside one to four alternatives prints only the line's prefix from the caller.
  if (ex < kFirstShape || ex >= kFirstUndefinedShape) return;
  const uint32_t alternatives = ex >> 8;
  uint32_t delta_codes[3] = {0, 0, 0};
  // All delta codes come before any words: for `ex` 0x306 there are 3 alternatives, 2 delta codes,
  // then 3, 2 and 1 words, since 6 & 3 = 2, (6 >> 2) & 3 = 1 and (6 >> 4) & 3 = 0.
  for (uint32_t i = 0; i + 1 < alternatives; ++i) delta_codes[i] = reader->Read(widths.w3);
  uint32_t cost = 0;
  for (uint32_t i = 0; i < alternatives; ++i) {
    if (i > 0) cost = NextCost(cost, delta_codes[i - 1]);
    // The word count is taken from the shape bits, not from the record, so the word list is never
    // preceded by a count field.
    PrintPhraseAlternative(file, enc, words, widths.w1, cost, ((ex >> (2 * i)) & 3) + 1, reader);
  }
}

// Per-kind totals of the summary.
struct KindTotals {
  // Each array is indexed by segment kind; kinds of kNumSegmentTypes or above are left out by
  // TotalsOf.
  bool present[kNumSegmentTypes] = {};
  uint64_t bytes[kNumSegmentTypes] = {};
  uint64_t entries[kNumSegmentTypes] = {};
};

// Counts every 4-byte word from data_offset up to the segment length that is non-zero.
uint64_t NonZeroWordsFromData(const SegmentHeaderFull* segment) {
  uint64_t count = 0;
  for (uint64_t offset = segment->data_offset; offset + 4 <= segment->length; offset += 4) {
    if (WordAt(segment, static_cast<uint32_t>(offset)) != 0) ++count;
  }
  return count;
}

// Entry counts are estimated per kind: language models take half the length rounded down to a
// multiple of 512 (length 100000 gives 49664), C2C tables six bytes per entry, update segments
// their non-zero words and other kinds their number range.
uint64_t SummaryEntries(const SegmentHeaderFull* segment) {
  switch (segment->segment) {
    case kSegTargetLangModelLangA:
    case kSegTargetLangModelLangB:
      return (segment->length / 2) & ~uint64_t{511};
    case kSegC2CLangA:
    case kSegC2CLangB:
      return segment->length / 6;
    case kSegUpdateLangA:
    case kSegUpdateLangB:
      return NonZeroWordsFromData(segment);
    default:
      // A nextnum below firstnum gives 0 rather than a wrapped unsigned count.
      return segment->nextnum >= segment->firstnum ? segment->nextnum - segment->firstnum : 0;
  }
}

KindTotals TotalsOf(const std::vector<SegmentArea>& segments) {
  KindTotals totals;
  for (const SegmentArea& area : segments) {
    const uint32_t kind = area.segment->segment;
    if (kind >= kNumSegmentTypes) continue;
    totals.present[kind] = true;
    totals.bytes[kind] += area.segment->length;
    // End and encoding segments add to the byte totals but have no entries to count.
    if (kind != kSegEnd && kind != kSegEncoding) {
      totals.entries[kind] += SummaryEntries(area.segment);
    }
  }
  return totals;
}

double Megabytes(uint64_t bytes) { return static_cast<double>(bytes) / kBytesPerMegabyte; }

// The translation of the build date word, or "".
std::string BuildDateTime(const MergedDictState& state) {
  // Each step gives "" on failure: no source encoding, a bogus conversion, a word not found
  // (number 0) or no translation (code 0).
  if (state.src_encoding == nullptr) return "";
  const std::string internal = UTF8ToInternal(state.src_encoding, kBuildDateWord);
  if (internal == kBogusText) return "";
  const uint32_t number = LookupSrc(state, internal);
  if (number == 0) return "";
  const uint32_t code = GetTransTarget(state, number);
  if (code == 0) return "";
  // The cost bits are masked off so only the target number is turned into text.
  return TargNumToUTF8(state, TargetNumber(code));
}

// The lines of one translation direction, from side x to side y, each growing the bar.
void PrintDirectionSummary(FILE* file, const KindTotals& t, const std::string& lang_x,
                           const std::string& lang_y, uint32_t x, uint32_t y, uint64_t unit,
                           std::string* bar, uint64_t* running) {
  // Side B kinds are their side A kind plus 1, so adding the side index picks a side's segment.
  const uint32_t shared_x = kSegSharedWordsLangA + x;
  const uint32_t source_only_x = kSegSourceOnlyWordsLangA + x;
  const uint32_t shared_y = kSegSharedWordsLangA + y;
  const uint32_t target_only_y = kSegTargetOnlyWordsLangA + y;
  // Source words are side x's shared and source-only words; target words are side y's shared and
  // target-only words.
  const uint64_t word_bytes =
      t.bytes[shared_x] + t.bytes[source_only_x] + t.bytes[shared_y] + t.bytes[target_only_y];
  std::fprintf(
      file, "Translating %s => %s, there are %s source words and %s target words (%3.1f MB)\n",
      lang_x.c_str(), lang_y.c_str(), DT(t.entries[shared_x] + t.entries[source_only_x]).c_str(),
      DT(t.entries[shared_y] + t.entries[target_only_y]).c_str(), Megabytes(word_bytes));
  SummaryAppend('W', word_bytes, unit, bar, running);

  // Both the source phrases (ngrams) and the target phrases are counted from side y's segments.
  const uint32_t ngrams_y = kSegNgramsLangA + y;
  const uint32_t phrases_y = kSegPhrasesLangA + y;
  const uint64_t phrase_bytes = t.bytes[ngrams_y] + t.bytes[phrases_y];
  std::fprintf(
      file, "  In addition, there are %s source phrases and %s target phrases (%3.1f MB)\n",
      DT(t.entries[ngrams_y]).c_str(), DT(t.entries[phrases_y]).c_str(), Megabytes(phrase_bytes));
  SummaryAppend('p', phrase_bytes, unit, bar, running);

  struct Part {
    uint32_t kind;
    const char* format;
    char letter;
  };
  // The language model and transliteration table belong to the target side y; the update and
  // decoder option segments to the source side x.
  const Part parts[] = {
      {kSegTargetLangModelLangA + y,
       "  There is a target language model of ~%s entries (%3.1f MB)\n", 'L'},
      {kSegTransliterationLangA + y,
       "  There is a target transliteration table of %s entries (%3.1f MB)\n", 'T'},
      {kSegUpdateLangA + x, "  There is an update segment of %s entries (%3.1f MB)\n", '+'},
      {kSegDecoderOptionsLangA + x,
       "  There is a decoder options segment of %s entries (%3.1f MB)\n", '+'},
  };
  for (const Part& part : parts) {
    if (t.present[part.kind]) {
      std::fprintf(file, part.format, DT(t.entries[part.kind]).c_str(),
                   Megabytes(t.bytes[part.kind]));
    }
    // Absent kinds have 0 bytes, for which SummaryAppend adds no letter, so the call needs no
    // presence test.
    SummaryAppend(part.letter, t.bytes[part.kind], unit, bar, running);
  }
}

// Every kind not listed, including the side B C2C table, prints a placeholder line instead of a
// listing.
void PrintListing(FILE* file, const MergedDictState& state, const SegmentHeaderFull* segment) {
  switch (segment->segment) {
    case kSegEnd:
      PrintEndSegmentDetail(file, state, segment);
      return;
    case kSegEncoding:
      PrintEncodingSegmentDetail(file, state, segment);
      return;
    case kSegSharedWordsLangA:
    case kSegSharedWordsLangB:
    case kSegSourceOnlyWordsLangA:
    case kSegSourceOnlyWordsLangB:
    case kSegTargetOnlyWordsLangA:
    case kSegTargetOnlyWordsLangB:
      PrintWordSegmentDetail(file, state, segment);
      return;
    case kSegPhrasesLangA:
    case kSegPhrasesLangB:
      PrintPhraseSegmentDetail(file, state, segment);
      return;
    case kSegNgramsLangA:
    case kSegNgramsLangB:
      PrintNgramSegmentDetail(file, state, segment);
      return;
    case kSegTranslatesLangA:
    case kSegTranslatesLangB:
      PrintTranslateSegmentDetail(file, state, segment);
      return;
    case kSegUpdateLangA:
    case kSegUpdateLangB:
      PrintUpdateSegmentDetail(file, state, segment);
      return;
    case kSegTargetLangModelLangA:
    case kSegTargetLangModelLangB:
    case kSegC2CLangA:
    case kSegDecoderOptionsLangA:
    case kSegDecoderOptionsLangB:
    case kSegReorderModelLangA:
    case kSegReorderModelLangB:
    case kSegSrcWPMModelLangA:
    case kSegSrcWPMModelLangB:
    case kSegSrcWPMVocabLangA:
    case kSegSrcWPMVocabLangB:
    case kSegTrgWPMVocabLangA:
    case kSegTrgWPMVocabLangB:
    case kSegNMTDecOptionsLangA:
    case kSegNMTDecOptionsLangB:
    case kSegNMTGraphLangA:
    case kSegNMTGraphLangB:
      PrintPrebuiltModelSegmentDetail(file, state, segment);
      return;
    default:
      std::fprintf(file, "Not done yet...\n\n");
      return;
  }
}

}  // namespace

void DumpDictionary(FILE* file, const MergedDictState& state, int flags) {
  // Nothing at all is printed beyond this line when the state fails the validity check.
  if (!IsValidDictionary(state)) {
    std::fprintf(file, "DumpDictionary no valid dictionary loaded\n");
    return;
  }
  // Flag bits choose the parts; the summary always comes before headers and details.
  if (flags & kDumpSummary) {
    std::fprintf(file, "\n");
    PrintDictionarySummary(file, state, state.files, state.segments);
  }
  if (flags & (kDumpHeaders | kDumpDetails)) {
    for (size_t i = 0; i < state.files.size(); ++i) {
      std::fprintf(file, "File[%d] ", static_cast<int>(i));
      // A file too short for a header prints only its "File[i]" label.
      if (state.files[i].data != nullptr && state.files[i].size >= kFileHeaderSize) {
        PrintFileHeader(file, reinterpret_cast<const FileHeader*>(state.files[i].data));
      }
    }
    std::fprintf(file, "\n");
    for (size_t i = 0; i < state.segments.size(); ++i) {
      // With kDumpHeaders alone each segment prints only its header; kDumpDetails adds the listing
      // and kDumpHex the hex dump.
      PrintOneSegmentDetail(file, state, state.segments[i].segment, static_cast<int>(i), flags);
    }
  }
  std::fprintf(file, "\n");
}

void PrintDictionarySummary(FILE* file, const MergedDictState& state,
                            const std::vector<MemoryArea>& files,
                            const std::vector<SegmentArea>& segments) {
  std::fprintf(file, "PrintDictionarySummary\n");
  if (files.empty()) {
    std::fprintf(file, " No files loaded\n\n");
    return;
  }
  uint64_t total_bytes = 0;
  // The total counts the whole size of every loaded file, not just their segments.
  for (const MemoryArea& area : files) total_bytes += area.size;
  const std::string build_date_time = BuildDateTime(state);
  const KindTotals totals = TotalsOf(segments);
  const std::string lang_a = LangOfSide(state, 0);
  const std::string lang_b = LangOfSide(state, 1);
  // A direction is offered when its translate segments hold at least one entry in total.
  const bool a_to_b = totals.entries[kSegTranslatesLangA] >= 1;
  const bool b_to_a = totals.entries[kSegTranslatesLangB] >= 1;

  std::fprintf(file, "This dictionary translates between languages %s and %s,  ", lang_a.c_str(),
               lang_b.c_str());
  if (a_to_b) std::fprintf(file, "%s => %s", lang_a.c_str(), lang_b.c_str());
  if (a_to_b && b_to_a) std::fprintf(file, "  and  ");
  if (b_to_a) std::fprintf(file, "%s => %s", lang_b.c_str(), lang_a.c_str());
  // " only" is printed whenever one direction is missing, even when both are.
  if (!(a_to_b && b_to_a)) std::fprintf(file, "  only");
  std::fprintf(file, "\n");

  char bar_start[128];
  // The bar starts with both language codes and the total size rounded to whole megabytes.
  std::snprintf(bar_start, sizeof(bar_start), "%s_%s_%1.0fMB_", lang_a.c_str(), lang_b.c_str(),
                Megabytes(total_bytes));
  std::string bar = bar_start;
  // Bytes per bar letter grow with the dictionary: 10 MB uses 200000 (about 50 letters), 30 MB
  // uses 500000 (about 60) and 100 MB uses 1000000 (about 100).
  const uint64_t unit = total_bytes < 16000001 ? 200000 : total_bytes < 40000001 ? 500000 : 1000000;

  std::fprintf(file, "  It consists of %d files totalling %3.1f MB\n",
               static_cast<int>(files.size()), Megabytes(total_bytes));
  if (!build_date_time.empty()) {
    std::fprintf(file, "  Build date-time: %s\n", build_date_time.c_str());
  }
  // One running total is shared by every SummaryAppend call, so letters of later parts continue
  // where earlier parts stopped.
  uint64_t running = 0;
  if (a_to_b) PrintDirectionSummary(file, totals, lang_a, lang_b, 0, 1, unit, &bar, &running);
  if (b_to_a) PrintDirectionSummary(file, totals, lang_b, lang_a, 1, 0, unit, &bar, &running);
  // Only the side A C2C kind is checked and shown here.
  if (totals.present[kSegC2CLangA]) {
    std::fprintf(file, "There is also a Chinese-to-Chinese table of ~%s entries (%3.1f MB)\n",
                 DT(totals.entries[kSegC2CLangA]).c_str(), Megabytes(totals.bytes[kSegC2CLangA]));
    SummaryAppend('C', totals.bytes[kSegC2CLangA], unit, &bar, &running);
  }
  std::fprintf(file, "%s\n", bar.c_str());
  std::fprintf(file, "\n");
}

void PrintOneSegmentDetail(FILE* file, const MergedDictState& state,
                           const SegmentHeaderFull* segment, int index, int flags) {
  // The header is always printed; listing and hex dump follow only with their flag bits.
  PrintSegmentHeader(file, segment, index, /*header_only=*/true);
  if (flags & kDumpDetails) PrintListing(file, state, segment);
  if (flags & kDumpHex) {
    DumpHex(file, segment);
    std::fprintf(file, "\n\n");
  }
}

void PrintEndSegmentDetail(FILE* file, const MergedDictState& /*state*/,
                           const SegmentHeaderFull* segment) {
  std::fprintf(file, "PrintEndSegmentDetail %s\n", SegmentTypeName(segment->segment));
  std::fprintf(file, "\n");
}

void PrintPrebuiltModelSegmentDetail(FILE* file, const MergedDictState& state,
                                     const SegmentHeaderFull* segment) {
  std::fprintf(file, "PrintPrebuiltModelSegmentDetail %s (%s)\n", SegmentTypeName(segment->segment),
               ThisLang(state, segment).c_str());
  std::fprintf(file, "\n");
}

void PrintEncodingSegmentDetail(FILE* file, const MergedDictState& /*state*/,
                                const SegmentHeaderFull* segment) {
  std::fprintf(file, "PrintEncodingSegmentDetail %s\n", SegmentTypeName(segment->segment));
  // The table is printed only when the segment is long enough to hold a whole EncodingSegment.
  if (segment->length >= kEncodingSegmentSize) {
    const auto* enc = reinterpret_cast<const EncodingSegment*>(segment);
    std::fprintf(file, "charactersize %d, fromunicount %d, dictFlags %08x, builddate %d\n",
                 AsInt(enc->charactersize), AsInt(enc->fromunicount), enc->dictFlags,
                 AsInt(enc->builddate));
    std::fprintf(file,
                 " i up lo un ha >uni <uni cp    i up lo un ha >uni <uni cp    i up lo un ha "
                 ">uni <uni cp    i up lo un ha >uni <uni cp   \n");
    std::fprintf(file,
                 "== == == == == ==== ==== ==   == == == == == ==== ==== ==   == == == == == "
                 "==== ==== ==   == == == == == ==== ==== ==   \n");
    // One row per internal character code, four rows to an output line.
    for (int i = 0; i < 256; ++i) {
      std::fprintf(file, "%02x %02x %02x %02x %2d %04x %04x %02x   ", i, enc->to_upper[i],
                   enc->to_lower[i], enc->to_unaccented[i], enc->to_hash[i], enc->to_unicode[i],
                   enc->from_unicode[i], enc->from_unicode_code[i]);
      if (i % 4 == 3) std::fprintf(file, "\n");
    }
  }
  std::fprintf(file, "\n");
}

void PrintWordSegmentDetail(FILE* file, const MergedDictState& state,
                            const SegmentHeaderFull* segment) {
  const std::string lang = ThisLang(state, segment);
  std::fprintf(file, "PrintWordSegmentDetail %s (%s)\n", SegmentTypeName(segment->segment),
               lang.c_str());
  char letter = 'x';
  // The kind is compared with its low bit cleared against the side A kinds; shared words and other
  // kinds keep 'x'.
  switch (segment->segment & ~1u) {
    case kSegSourceOnlyWordsLangA:
      letter = 's';
      break;
    case kSegTargetOnlyWordsLangA:
      letter = 't';
      break;
    default:
      break;
  }
  const WordSegmentAnchor anchor = WordSegmentToAnchor(segment);
  const EncodingSegment* enc = GetEncAB(state, segment);
  // Word texts are looked up in this segment alone.
  const SegmentList own = {segment};
  const SideTableEntry* shown = nullptr;
  for (uint64_t i = segment->firstnum; i < segment->nextnum; ++i) {
    const uint32_t n = static_cast<uint32_t>(i);
    const SideTableEntry* entry = SeekToNum(anchor, n);
    // Every run of a word list has texts of at least one byte; a run without width holds none.
    if (entry == nullptr || entry->wid == 0) break;
    // A run header is printed once, when the numbers move into a new side table entry; its offset
    // and width are shown in bytes.
    if (entry != shown) {
      std::fprintf(file, "STE num,off,wid,ex %d %d %d %d\n", AsInt(entry->num),
                   AsInt(entry->off / 8), AsInt(entry->wid / 8), AsInt(entry->ex));
      shown = entry;
    }
    std::fprintf(file, "  [%s_%c%d] %s\n", lang.c_str(), letter, AsInt(n),
                 InternalToUTF8(enc, WordNumToInternal(own, n)).c_str());
  }
  std::fprintf(file, "\n");
}

void PrintPhraseSegmentDetail(FILE* file, const MergedDictState& state,
                              const SegmentHeaderFull* segment) {
  const std::string lang = ThisLang(state, segment);
  std::fprintf(file, "PrintPhraseSegmentDetail %s (%s)\n", SegmentTypeName(segment->segment),
               lang.c_str());
  const GenericSegmentAnchor anchor = GenericSegToAnchor(segment);
  const Widths widths = WidthsOf(segment);
  const EncodingSegment* enc = GetEncAB(state, segment);
  // Phrase words are numbers in the target word lists of this segment's side.
  const SegmentList words = GetTargDefVecAB(state, AsInt(SegmentSide(segment->segment)));
  for (uint64_t t = segment->firstnum; t < segment->nextnum; ++t) {
    const RecordPosition record = LocateRecord(anchor, static_cast<uint32_t>(t));
    // The listing stops at the first number without a record, leaving later numbers unprinted.
    if (!record.found) break;
    std::fprintf(file, "  [%s_t%d] ", lang.c_str(), AsInt(static_cast<uint32_t>(t)));
    BitReader reader(anchor.data, record.start, record.end);
    const uint32_t ex = record.entry->ex;
    // A non-zero `ex` marks a run whose phrases all share one fixed shape; 0 marks runs of
    // variable layout.
    if (ex != 0) {
      std::fprintf(file, "OPT #p%d ", AsInt(ex >> 8));
      PrintFixedPhrase(file, enc, words, widths, ex, &reader);
    } else {
      std::fprintf(file, "Non-opt ");
      PrintVariablePhrase(file, enc, words, widths, &reader);
    }
    std::fprintf(file, "\n");
  }
  std::fprintf(file, "\n");
}

void PrintNgramSegmentDetail(FILE* file, const MergedDictState& state,
                             const SegmentHeaderFull* segment) {
  const std::string this_lang = ThisLang(state, segment);
  const std::string other_lang = OtherLang(state, segment);
  std::fprintf(file, "PrintNgramSegmentDetail %s (%s=>%s)\n", SegmentTypeName(segment->segment),
               other_lang.c_str(), this_lang.c_str());
  const GenericSegmentAnchor anchor = GenericSegToAnchor(segment);
  const Widths widths = WidthsOf(segment);
  // A target code is w1 + w2 bits wide, matching the translate segment's slots.
  const uint32_t code_width = widths.w1 + widths.w2;
  const EncodingSegment* key_enc = GetEncBA(state, segment);
  // Continuation keys are source words of the other side, decoded with that side's encoding.
  const SegmentList keys = GetSrcDefVecAB(state, AsInt(1 - SegmentSide(segment->segment)));
  const uint64_t bit_count = anchor.data[0];
  for (uint64_t h = segment->firstnum; h < segment->nextnum;) {
    const RecordPosition record = LocateRecord(anchor, static_cast<uint32_t>(h));
    if (!record.found) break;
    // A node runs on through the slots of its continuations, so it is bounded by the array only.
    BitReader reader(anchor.data, record.start, bit_count);
    // A node begins with its continuation count (w0 bits), then a default code used when no
    // continuation matches.
    const uint32_t count = reader.Read(widths.w0);
    const uint32_t default_code = reader.Read(code_width);
    std::fprintf(file, "  [%s_t%d] size %d\n", this_lang.c_str(), AsInt(static_cast<uint32_t>(h)),
                 AsInt(count));
    std::fprintf(file, "    (default) => %s_t%d.%d\n", this_lang.c_str(),
                 AsInt(TargetNumber(default_code)), AsInt(TargetCost(default_code)));
    const uint64_t continuation_width = uint64_t{widths.w0} + code_width;
    for (uint32_t j = 0; j < count; ++j) {
      // A zero width would never advance the reader, and a continuation past the array cannot be
      // read, so both stop the node.
      if (continuation_width == 0 || !reader.CanRead(continuation_width)) break;
      const uint32_t key = reader.Read(widths.w0);
      const uint32_t code = reader.Read(code_width);
      std::fprintf(file, "    [%s_s%d] %s => %s_t%d.%d\n", other_lang.c_str(), AsInt(key),
                   ABNumToUTF8(key_enc, keys, key).c_str(), this_lang.c_str(),
                   AsInt(TargetNumber(code)), AsInt(TargetCost(code)));
    }
    // A node with `count` continuations takes count + 1 numbers: node 100 with 3 continuations is
    // followed by node 104.
    h += uint64_t{count} + 1;
  }
  std::fprintf(file, "\n");
}

void PrintTranslateSegmentDetail(FILE* file, const MergedDictState& state,
                                 const SegmentHeaderFull* segment) {
  const std::string this_lang = ThisLang(state, segment);
  const std::string other_lang = OtherLang(state, segment);
  std::fprintf(file, "PrintTranslateSegmentDetail %s (%s=>%s)\n", SegmentTypeName(segment->segment),
               this_lang.c_str(), other_lang.c_str());
  const GenericSegmentAnchor anchor = GenericSegToAnchor(segment);
  const Widths widths = WidthsOf(segment);
  const uint32_t code_width = widths.w1 + widths.w2;
  const EncodingSegment* enc = GetEncAB(state, segment);
  const SegmentList words = GetSrcDefVecAB(state, AsInt(SegmentSide(segment->segment)));
  const uint64_t bit_count = anchor.data[0];
  for (uint64_t i = segment->firstnum; i < segment->nextnum; ++i) {
    // Slots have one fixed width and start at firstnum: with 32-bit codes, number firstnum + 5
    // sits at bit 160.
    const uint64_t pos = (i - segment->firstnum) * code_width;
    // A zero width or a slot past the array's bit count ends the listing.
    if (code_width == 0 || pos + code_width > bit_count) break;
    const uint32_t code = GetField(anchor.data, static_cast<uint32_t>(pos), code_width);
    const uint32_t n = static_cast<uint32_t>(i);
    std::fprintf(file, "trans[%s_s%d] %s => %s_t%d.%d\n", this_lang.c_str(), AsInt(n),
                 ABNumToUTF8(enc, words, n).c_str(), other_lang.c_str(), AsInt(TargetNumber(code)),
                 AsInt(TargetCost(code)));
  }
  std::fprintf(file, "\n");
}

void PrintUpdateSegmentDetail(FILE* file, const MergedDictState& state,
                              const SegmentHeaderFull* segment) {
  const std::string lang = ThisLang(state, segment);
  std::fprintf(file, "PrintUpdateSegmentDetail %s (%s)\n", SegmentTypeName(segment->segment),
               lang.c_str());
  // The printed range is half-open: nextnum itself has no entry.
  std::fprintf(file, "  %d..%d\n", AsInt(segment->firstnum), AsInt(segment->nextnum));
  for (uint64_t i = segment->firstnum; i < segment->nextnum; ++i) {
    // The data area's first word is the bit count; the word of number i follows it.
    const uint64_t offset = segment->data_offset + 4 * (i - segment->firstnum + 1);
    if (offset + 4 > segment->length) break;
    if (WordAt(segment, static_cast<uint32_t>(offset)) != 0) {
      std::fprintf(file, "  [%s_s%d] updated\n", lang.c_str(), AsInt(static_cast<uint32_t>(i)));
    }
  }
  std::fprintf(file, "\n");
}

// Tests the kHexLineBytes bytes at `pos`; the caller must make sure all of them lie inside the
// data.
bool ZeroLine(const uint8_t* bytes, uint32_t pos) {
  for (uint32_t i = 0; i < kHexLineBytes; ++i) {
    if (bytes[pos + i] != 0) return false;
  }
  return true;
}

// A line repeats when its bytes equal the whole previous line; the first line never does.
bool RepeatLine(const uint8_t* bytes, uint32_t pos) {
  return pos >= kHexLineBytes &&
         std::memcmp(bytes + pos, bytes + pos - kHexLineBytes, kHexLineBytes) == 0;
}

void DumpHex(FILE* file, const SegmentHeaderFull* segment) {
  const uint8_t* bytes = BytesOf(segment);
  const uint32_t length = segment->length;
  int repeats = 0;
  for (uint32_t i = 0; i < length;) {
    if (i % kHexLineBytes == 0) {
      // Only full lines that match their predecessor collapse; the count is printed before the
      // next line that differs.
      if (length - i >= kHexLineBytes && RepeatLine(bytes, i)) {
        ++repeats;
        i += kHexLineBytes;
        continue;
      }
      if (repeats > 0) {
        std::fprintf(file, "  (repeats %d times)\n", repeats);
        repeats = 0;
      }
      // Each printed line starts with its byte offset in six hex digits.
      std::fprintf(file, "%06x ", i);
    }
    std::fprintf(file, "%02x", bytes[i]);
    ++i;
    // Bytes are grouped four to a space-separated group and 32 to a line.
    if (i % 4 == 0) std::fprintf(file, " ");
    if (i % kHexLineBytes == 0) std::fprintf(file, "\n");
  }
  std::fprintf(file, "\n");
}

// Adds thousands separators, as 1234567 giving "1,234,567"; numbers below 1000, negative ones
// included, print without them.
std::string DT(int64_t n) {
  char text[32];
  const int64_t billions = n / 1000000000;
  const int64_t millions = n / 1000000;
  const int64_t thousands = n / 1000;
  if (n >= 1000000000) {
    std::snprintf(text, sizeof(text), "%" PRId64 ",%03" PRId64 ",%03" PRId64 ",%03" PRId64,
                  billions, millions % 1000, thousands % 1000, n % 1000);
  } else if (millions >= 1) {
    std::snprintf(text, sizeof(text), "%" PRId64 ",%03" PRId64 ",%03" PRId64, millions,
                  thousands % 1000, n % 1000);
  } else if (thousands >= 1) {
    std::snprintf(text, sizeof(text), "%" PRId64 ",%03" PRId64, thousands, n % 1000);
  } else {
    std::snprintf(text, sizeof(text), "%" PRId64, n);
  }
  return text;
}

void SummaryAppend(char c, uint64_t n, uint64_t unit, std::string* text, uint64_t* total) {
  // One letter is appended for each unit boundary the running total crosses: unit 200000, total
  // 150000 and n 300000 give 450000 / 200000 - 150000 / 200000 = 2 letters.
  if (unit != 0) text->append((*total + n) / unit - *total / unit, c);
  *total += n;
}

// Prints nothing; both arguments are ignored.
void PrintSegmentSummary(FILE* /*file*/, const std::vector<SegmentArea>& /*segments*/) {}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
