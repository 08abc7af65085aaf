/*
 * Resolves texts to word numbers and expands a sentence of source word numbers into candidate
 * translations. A word lookup binary-searches the fixed-width texts of one length inside a word
 * segment, then chooses among neighbours of equal hash class by match cost. Expansion starts at
 * every position: GetTransTarget gives the word's code, AppendNextTrans follows n-gram nodes to
 * longer spans, and AppendTerminalTarg turns word or phrase codes into groups of a flat vector.
 * PhraseRecordReader decodes those phrase records bit by bit. AppendTargetVecToPhrases parses the
 * finished vector into the phrase table.
 */
#include "translating/native_app/dictionary/merged_dict_lookups.h"

#include <algorithm>
#include <cstring>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/str_format.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "translating/native_app/dictionary/bit_string.h"
#include "translating/native_app/dictionary/merged_dict_encoding.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

// A code holds a target number in its low 23 bits and a cost in the 9 bits above them.
constexpr uint32_t kTargetNumberMask = 0x7FFFFF;
// Phrase entries define at most four alternatives: `ex` >> 8 runs from 1 to 4.
constexpr uint32_t kFirstUndefinedShape = 5 << 8;
// Fixed-shape `ex` values must lie in [256, 1280). Values 1 to 255 give no alternatives, and 0
// selects the variable shape.
constexpr uint32_t kFirstShape = 1 << 8;

// Unpacked from bit_widths. In this file, w0 is the n-gram count and key width, w1 a target
// number, w1 + w2 a code, w3 a delta cost code and w4 a word count. w5 is not read here.
struct Widths {
  uint32_t w0, w1, w2, w3, w4, w5;
};

Widths WidthsOf(const SegmentHeaderFull* segment) {
  Widths w;
  UnpackBitWidths(segment->bit_widths, &w.w0, &w.w1, &w.w2, &w.w3, &w.w4, &w.w5);
  return w;
}

// A field at a bit position that may lie beyond 32 bits; such a field is past every bit array.
uint32_t ReadBits(const uint32_t* words, uint64_t pos, uint32_t width) {
  // GetField takes a 32-bit bit position, so larger positions read as 0 rather than wrapping.
  if (pos > UINT32_MAX) return 0;
  return GetField(words, static_cast<uint32_t>(pos), width);
}

// Moves code bits 23 to 31 to bits 3 to 11, giving a 12-bit cost with its low three bits zero. If
// all nine bits are set, the result is 0xFF8 = 4088, the whole-input code.
uint32_t TargetCost(uint32_t code) { return (code >> 20) & 0xFF8; }

bool IsTargetWordKind(uint32_t kind) {
  // Clearing bit 0 folds each LangA kind onto its LangB twin, so one case covers both languages.
  switch (kind & ~1u) {
    case kSegSharedWordsLangA:
    case kSegTargetOnlyWordsLangA:
      return true;
    default:
      return false;
  }
}

bool IsPhraseKind(uint32_t kind) { return (kind & ~1u) == kSegPhrasesLangA; }
bool IsNgramKind(uint32_t kind) { return (kind & ~1u) == kSegNgramsLangA; }

uint32_t NextCost(uint32_t cost, uint32_t delta_code) {
  // A delta of 4088 (code 255) marks a whole-input alternative instead of adding. Otherwise costs
  // accumulate: cost 100 with code 129 (delta 132) gives 232.
  const uint32_t delta = UnpackDeltaCost(static_cast<uint8_t>(delta_code));
  return delta == kWholeInputCostCode ? kWholeInputCostCode : cost + delta;
}

// Reads the alternatives of one phrase record, bit by bit, within [pos, end) of its bit array.
class PhraseRecordReader {
 public:
  // pos and end are bit positions in `words`. Each alternative is appended to `out` as span, cost,
  // count and targets, and `whole` decides whether whole-input alternatives are kept.
  PhraseRecordReader(const uint32_t* words, uint64_t pos, uint64_t end, const Widths& widths,
                     uint32_t span, bool whole, std::vector<uint32_t>* out)
      : words_(words), pos_(pos), end_(end), widths_(widths), span_(span), whole_(whole),
        out_(out) {}

  // A sequence of alternatives filling the record: a word count and words, then for each
  // further one a delta cost, a word count and words. Records of one run are padded to the same
  // width with zero bits, so a further alternative without words ends the record.
  void ReadVariableShape(uint32_t first_cost) {
    uint32_t cost = first_cost;
    bool first = true;
    while (pos_ < end_) {
      uint32_t word_count;
      if (first) {
        word_count = Read(widths_.w4);
      } else {
        // Stops where too few bits remain for a delta and a count, which is where the zero padding
        // of a shorter record begins.
        if (end_ - pos_ < uint64_t{widths_.w3} + widths_.w4) return;
        const uint32_t delta_code = Read(widths_.w3);
        word_count = Read(widths_.w4);
        if (word_count == 0) return;
        cost = NextCost(cost, delta_code);
      }
      Emit(cost, word_count);
      first = false;
    }
  }

  // All phrases of a run share one shape: `ex` >> 8 alternatives (1 to 4), alternative i of
  // ((ex >> 2i) & 3) + 1 words; the delta costs come first, then the words.
  void ReadFixedShape(uint32_t ex, uint32_t first_cost) {
    // For example, ex = 0x206 gives two alternatives. One delta code is read first; then
    // alternative 0 has (6 & 3) + 1 = 3 words and alternative 1 has ((6 >> 2) & 3) + 1 = 2.
    if (ex < kFirstShape || ex >= kFirstUndefinedShape) return;
    const uint32_t alternatives = ex >> 8;
    // Three slots suffice because ex >> 8 is at most 4 past the check above.
    uint32_t delta_codes[3] = {0, 0, 0};
    for (uint32_t i = 0; i + 1 < alternatives; ++i) delta_codes[i] = Read(widths_.w3);
    uint32_t cost = first_cost;
    for (uint32_t i = 0; i < alternatives; ++i) {
      if (i > 0) cost = NextCost(cost, delta_codes[i - 1]);
      Emit(cost, ((ex >> (2 * i)) & 3) + 1);
    }
  }

 private:
  // Advances even when ReadBits returned 0 for an out-of-range position, so later fields stay at
  // their format offsets.
  uint32_t Read(uint32_t width) {
    const uint32_t value = ReadBits(words_, pos_, width);
    pos_ += width;
    return value;
  }

  // One alternative of `word_count` words: a group unless it is a whole-input alternative of a
  // partial span. A 0 after the first word ends the word list; the rest is padding.
  void Emit(uint32_t cost, uint32_t word_count) {
    const uint32_t width = widths_.w1;
    // Words that fit in the record; words of width 0 all read as 0, so one is all that counts.
    const uint64_t room = pos_ < end_ ? end_ - pos_ : 0;
    const uint64_t fitting = width == 0 ? 1 : room / width;
    const uint32_t words = static_cast<uint32_t>(std::min<uint64_t>(word_count, fitting));
    // A skipped alternative is still read through, which keeps the bits of the next alternative
    // aligned.
    const bool skipped = cost == kWholeInputCostCode && !whole_;
    size_t count_index = 0;
    if (!skipped) {
      out_->push_back(span_);
      out_->push_back(cost);
      // Remembered so the count can be lowered to the words actually kept.
      count_index = out_->size();
      out_->push_back(words);
    }
    for (uint32_t p = 0; p < words; ++p) {
      const uint32_t target = Read(width);
      // With 3 declared words reading t, 0, …, the count becomes 1 and the one remaining slot is
      // jumped over. A 0 as the first word is kept as target 0.
      if (target == 0 && p > 0) {
        if (!skipped) (*out_)[count_index] = p;
        pos_ += uint64_t{words - p - 1} * width;
        break;
      }
      if (!skipped) out_->push_back(target);
    }
    // A record too short for its declared words leaves the reader at end_, so any later
    // alternative in it finds no room.
    if (words < word_count) pos_ = end_;
  }

  const uint32_t* words_;
  uint64_t pos_;
  const uint64_t end_;
  const Widths widths_;
  const uint32_t span_;
  const bool whole_;
  std::vector<uint32_t>* out_;
};

// Returns 1 once the side table entry is found, even if the record yields no alternative.
int AppendPhraseAlternatives(const SegmentHeaderFull* segment, uint32_t t, uint32_t cost,
                             uint32_t span, bool whole, std::vector<uint32_t>* out) {
  const GenericSegmentAnchor anchor = GenericSegToAnchor(segment);
  const SideTableEntry* entry = SeekToNum(anchor, t);
  if (entry == nullptr) return 0;
  // Records of one run share a bit width, so t = num + 2 with wid 40 starts at off + 80.
  const uint64_t start = entry->off + uint64_t{t - entry->num} * entry->wid;
  // The value in the array's first word serves as its bit limit, so a record is never read past
  // it.
  const uint64_t end = std::min<uint64_t>(start + entry->wid, anchor.data[0]);
  PhraseRecordReader reader(anchor.data, start, end, WidthsOf(segment), span, whole, out);
  // ex 0 marks variable-shape records; any other value is a fixed shape shared by the whole run.
  if (entry->ex == 0) {
    reader.ReadVariableShape(cost);
  } else {
    reader.ReadFixedShape(entry->ex, cost);
  }
  return 1;
}

float FloatCost(const MergedDictState& state, uint32_t code) {
  // A dictionary without phrases has no cost map; its codes are their own costs.
  if (state.cost_map == nullptr) {
    return code == kWholeInputCostCode ? kWholeInputCost : static_cast<float>(code);
  }
  return CostFloat(state.cost_map, code);
}

uint32_t LookupInWordLists(const MergedDictState& state, absl::string_view text,
                           const std::vector<const SegmentHeaderFull*>& segments,
                           const EncodingSegment* enc) {
  if (text.empty() || enc == nullptr) return 0;
  uint8_t fixup;
  for (const SegmentHeaderFull* segment : segments) {
    // Only kinds 4 to 9 are searched, and the fix-up reported by a hit is dropped.
    if (!IsWordSegment(segment)) continue;
    const uint32_t number = LookupEncodedNearby(state, text, segment, enc, &fixup);
    if (number != 0) return number;
  }
  return 0;
}

}  // namespace

// ---- Text comparisons ----

int MemCmpWithHashNearby(const EncodingSegment* enc, const uint8_t* a, const uint8_t* b, int n) {
  // The hot loop of the nearby lookup: byte codes index `to_hash` directly (as ToHashClamp).
  auto clamped_class = [enc](uint8_t code) {
    // A negative class counts as 0, so such codes compare equal to one another and to class-0
    // codes.
    const int hash_class = enc->to_hash[code];
    return hash_class > 0 ? hash_class : 0;
  };
  for (int i = 0; i < n; ++i) {
    const int class_a = clamped_class(a[i]);
    const int class_b = clamped_class(b[i]);
    if (class_a != class_b) return class_a < class_b ? -1 : 1;
  }
  return 0;
}

int MatchCost(const EncodingSegment* enc, const uint8_t* a, const uint8_t* b, int n) {
  int cost = 0;
  for (int i = 0; i < n; ++i) {
    // Flags are ORed, not summed. A case slip at position 0 plus an accent slip later gives 2 | 4
    // = 6, which still ranks below any difference that sets 8.
    if (a[i] == b[i]) continue;
    const int lower_a = ToLower(enc, a[i]);
    const int lower_b = ToLower(enc, b[i]);
    if (lower_a == lower_b) {
      cost |= i == 0 ? 2 : 1;
    } else if (ToUnaccented(enc, lower_a) == ToUnaccented(enc, lower_b)) {
      cost |= 4;
    } else {
      cost |= 8;
    }
  }
  return cost;
}

bool AllCaps(const EncodingSegment* enc, const uint8_t* text, int n) {
  // A single character is never all caps, so a one-letter capital counts as title case instead.
  if (n <= 1) return false;
  for (int i = 0; i < n; ++i) {
    if (text[i] != ToUpper(enc, text[i])) return false;
  }
  return true;
}

bool TitleCase(const EncodingSegment* enc, const uint8_t* text, int n) {
  if (n < 1 || text[0] != ToUpper(enc, text[0])) return false;
  for (int i = 1; i < n; ++i) {
    if (text[i] != ToLower(enc, text[i])) return false;
  }
  return true;
}

void DumpCmp(FILE* file, int i, const uint8_t* a, const uint8_t* b, int n, int cost) {
  std::fprintf(file, "  [%d] ", i);
  for (int k = 0; k < n; ++k) std::fprintf(file, "%02x ", a[k]);
  std::fprintf(file, " : ");
  for (int k = 0; k < n; ++k) std::fprintf(file, "%02x ", b[k]);
  std::fprintf(file, " = %d\n", cost);
}

// ---- Word lookups ----

uint32_t LookupEncodedNearby(const MergedDictState& /*state*/, absl::string_view text,
                             const SegmentHeaderFull* segment, const EncodingSegment* enc,
                             uint8_t* fixup) {
  *fixup = kFixupNone;
  const uint32_t n = static_cast<uint32_t>(text.size());
  if (n == 0) return 0;
  const WordSegmentAnchor anchor = WordSegmentToAnchor(segment);
  // Side table entries exist only for lengths up to count, so a longer text has no words.
  if (anchor.sidetable->count < n) return 0;
  // Entry n - 1 holds the words of n bytes; entry n (the closing one for the longest) ends them.
  const SideTableEntry& entry = anchor.sidetable->entries()[n - 1];
  const SideTableEntry& next = anchor.sidetable->entries()[n];
  if (entry.wid / 8 != n) {
    std::fprintf(stderr, "LookupEncodedNearby FAIL. length = %d, sidetable entry[%d] = %d %d %d %d\n",
                 n, n - 1, entry.num, entry.off, entry.wid, entry.ex);
  }
  // off and wid are in bits: wid / 8 is the bytes per text and off / 8 the byte offset after
  // data_offset. With n = 3, off 800, wid 24 and next.off 1520, 30 texts start 100 bytes into the
  // data.
  const uint32_t stride = entry.wid / 8;
  uint64_t count = stride == 0 || next.off < entry.off ? 0 : (next.off - entry.off) / entry.wid;
  // A width that disagrees with the length would let the last texts reach past the segment.
  const uint64_t first_byte = uint64_t{segment->data_offset} + entry.off / 8;
  if (first_byte + n > segment->length) {
    count = 0;
  } else if (count > 0) {
    // The last text, at first_byte + (count - 1) * stride, must end at or before segment->length.
    // For example, 50 spare bytes with stride 3 allow 17 texts.
    count = std::min<uint64_t>(count, (segment->length - first_byte - n) / stride + 1);
  }
  const uint8_t* base = reinterpret_cast<const uint8_t*>(segment) + first_byte;
  const auto* input = reinterpret_cast<const uint8_t*>(text.data());
  auto text_at = [&](uint64_t index) { return base + index * stride; };
  const bool two_byte = enc->charactersize == 2;
  auto compare = [&](uint64_t index) {
    return two_byte ? std::memcmp(text_at(index), input, n)
                    : MemCmpWithHashNearby(enc, text_at(index), input, n);
  };

  uint64_t low = 0;
  uint64_t high = count;
  uint64_t found = count;
  // Texts of one length are sorted by raw bytes in two-byte encodings and by hash class otherwise.
  // A negative order means the stored text sorts before the input.
  while (low < high) {
    const uint64_t mid = low + (high - low) / 2;
    const int order = compare(mid);
    if (order == 0) {
      found = mid;
      break;
    }
    if (order < 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  if (found == count) return 0;
  if (two_byte) return entry.num + static_cast<uint32_t>(found);

  // Several texts can share the input's hash classes, and the search may land on any of them. The
  // run around the hit is therefore widened both ways before match costs are compared.
  uint64_t first = found;
  while (first > 0 && compare(first - 1) == 0) --first;
  uint64_t last = found;
  while (last + 1 < count && compare(last + 1) == 0) ++last;
  uint64_t best = count;
  // Starting at 8 accepts only case or accent differences. The strict comparison keeps the first
  // text among equal costs.
  int best_cost = 8;
  for (uint64_t i = first; i <= last; ++i) {
    const int cost = MatchCost(enc, input, text_at(i), n);
    if (cost == 0) return entry.num + static_cast<uint32_t>(i);
    if (cost < best_cost) {
      best_cost = cost;
      best = i;
    }
  }
  if (best == count) return 0;
  // Reached only for non-exact matches, since an exact match returned above. Mixed-case input
  // leaves the fix-up at none.
  if (AllCaps(enc, input, n)) {
    *fixup = kFixupAllCaps;
  } else if (TitleCase(enc, input, n)) {
    *fixup = kFixupTitleCase;
  }
  // Word numbers run from entry.num through the texts of this length, in stored order.
  return entry.num + static_cast<uint32_t>(best);
}

uint32_t LookupSrc(const MergedDictState& state, absl::string_view text) {
  return LookupInWordLists(state, text, state.src_words, state.src_encoding);
}

uint32_t LookupTarg(const MergedDictState& state, absl::string_view text) {
  return LookupInWordLists(state, text, state.trg_segments, state.trg_encoding);
}

uint32_t LookupTargUTF8(const MergedDictState& state, absl::string_view utf8) {
  return LookupTarg(state, UTF8ToInternal(state.trg_encoding, utf8));
}

void ConvertSourceToInternal(const MergedDictState& state, const std::vector<std::string>& words,
                             std::vector<std::string>* display, std::vector<uint32_t>* numbers) {
  CHECK(display != nullptr) << "display";
  CHECK(numbers != nullptr) << "numbers";
  display->clear();
  numbers->clear();
  for (const std::string& word : words) {
    const uint32_t number = LookupSrc(state, UTF8ToInternal(state.src_encoding, word));
    numbers->push_back(number);
    // The dictionary's spelling is what AppendTargetVecToPhrases joins into table keys, which lets
    // GetSTT find its entry by the joined display forms.
    display->push_back(number != 0 ? SrcNumToUTF8(state, number) : word);
  }
}

bool IsWordSegment(const SegmentHeaderFull* segment) {
  // Accepts every kind in the numeric range, whereas the anchor overload below tests only the
  // shared and target-only word kinds.
  return segment->segment >= kSegSharedWordsLangA &&
         segment->segment <= kSegTargetOnlyWordsLangB;
}

bool IsWordSegment(const GenericSegmentAnchor* anchor) {
  return anchor != nullptr && anchor->segment != nullptr &&
         IsTargetWordKind(anchor->segment->segment);
}

bool IsPhraseSegment(const GenericSegmentAnchor* anchor) {
  return anchor != nullptr && anchor->segment != nullptr && IsPhraseKind(anchor->segment->segment);
}

// ---- Translation lookups ----

uint32_t GetTransTarget(const MergedDictState& state, uint32_t n) {
  const SegmentHeaderFull* segment = FindContainingSegment(state.translate_segments, n);
  if (segment == nullptr) return 0;
  const Widths widths = WidthsOf(segment);
  const uint32_t width = widths.w1 + widths.w2;
  const auto* words = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(segment) +
                                                        segment->data_offset);
  // Each source word has one record of w1 + w2 bits. With firstnum 1000 and widths 23 and 9, word
  // 1005 starts at bit 160.
  return ReadBits(words, uint64_t{n - segment->firstnum} * width, width);
}

uint32_t LookupTranslit(const MergedDictState& state, uint32_t t) {
  if (state.translit_segments.empty()) return 0;
  // Only the first transliteration segment is consulted.
  const SegmentHeaderFull* segment = state.translit_segments.front();
  if (t >= TransliterationArrayCount(segment)) return 0;
  uint32_t number;
  // The number array starts bit_widths bytes into the segment. memcpy reads each 4-byte value
  // without needing alignment.
  std::memcpy(&number,
              reinterpret_cast<const uint8_t*>(segment) + segment->bit_widths + uint64_t{4} * t,
              sizeof(number));
  return number;
}

std::string TranslitToUTF8(const MergedDictState& state, uint32_t k) {
  return WordNumToInternal(state.translit_segments, k);
}

// ---- Phrase expansion ----

int AppendTerminalTarg(const MergedDictState& state, const std::vector<uint32_t>& numbers,
                       uint32_t start, uint32_t length, uint32_t code,
                       std::vector<uint32_t>* out) {
  // Only the span covering the entire sentence may keep whole-input alternatives.
  const bool whole = start == 0 && length == numbers.size();
  const uint32_t t = code & kTargetNumberMask;
  const uint32_t cost = TargetCost(code);
  // Start and length share one word, 16 bits each, so start 2 and length 3 give 0x20003.
  const uint32_t span = (start << 16) | length;
  // Targets 0 (none) and 1 (copy source) need no segment and are emitted whatever the cost.
  if (t <= 1) {
    out->insert(out->end(), {span, cost, 1, t});
    return 1;
  }
  const SegmentHeaderFull* segment = FindContainingSegment(state.trg_segments, t);
  if (segment == nullptr) {
    std::printf("  FindContainingSegment(t%d) failed\n", t);
    return 0;
  }
  if (IsTargetWordKind(segment->segment)) {
    // For a partial span, a whole-input cost appends nothing but still counts as success.
    if (cost != kWholeInputCostCode || whole) out->insert(out->end(), {span, cost, 1, t});
    return 1;
  }
  if (IsPhraseKind(segment->segment)) {
    return AppendPhraseAlternatives(segment, t, cost, span, whole, out);
  }
  std::printf("  Error: AppendTerminalTarg not phrase, not word %d.%d\n", cost, t);
  return 0;
}

uint32_t BinarySearchNgram(const uint32_t* data, uint64_t pos, uint32_t count, uint32_t keybits,
                           uint32_t valuebits, uint32_t key) {
  const uint64_t entry_bits = uint64_t{keybits} + valuebits;
  uint32_t low = 0;
  uint32_t high = count;
  while (low < high) {
    const uint32_t mid = low + (high - low) / 2;
    // entry_bits promotes mid to 64 bits, so large offsets do not wrap.
    const uint64_t entry = pos + mid * entry_bits;
    const uint32_t stored = ReadBits(data, entry, keybits);
    if (stored == key) return ReadBits(data, entry + keybits, valuebits);
    if (stored < key) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return 0;
}

// Each continuation found leads one node further with one more word; the deeper levels' results
// do not change the caller's, so the chain is followed in a loop rather than by recursion, which
// keeps the stack flat for long sentences.
int AppendNextTrans(const MergedDictState& state, const std::vector<uint32_t>& numbers,
                    int depth, uint32_t start, uint32_t length, uint32_t code,
                    std::vector<uint32_t>* out) {
  const int first_depth = depth;
  // At the starting depth, the result passes through. Once a continuation has been taken, every
  // exit reports 1, because the first node already succeeded.
  auto finish = [&](int result) { return depth == first_depth ? result : 1; };
  for (;;) {
    const uint32_t t = code & kTargetNumberMask;
    if (t <= 1) {
      // Deeper in the chain, a continuation code of 0 or 1 appends nothing.
      return finish(depth != 0 ? 0 : AppendTerminalTarg(state, numbers, start, length, code, out));
    }
    const SegmentHeaderFull* segment = FindContainingSegment(state.trg_segments, t);
    if (segment == nullptr) {
      std::printf("AppendNextTrans FindContainingSegment(t%d) failed\n", t);
      return finish(0);
    }
    if (!IsNgramKind(segment->segment)) {
      return finish(AppendTerminalTarg(state, numbers, start, length, code, out));
    }
    const GenericSegmentAnchor anchor = GenericSegToAnchor(segment);
    const SideTableEntry* entry = SeekToNum(anchor, t);
    if (entry == nullptr) return finish(0);
    const Widths widths = WidthsOf(segment);
    const uint32_t code_bits = widths.w1 + widths.w2;
    // A node record holds a continuation count of w0 bits, then a default code, then the sorted
    // continuations as pairs of a w0-bit key and a code.
    uint64_t pos = entry->off + uint64_t{t - entry->num} * entry->wid;
    const uint32_t continuations = ReadBits(anchor.data, pos, widths.w0);
    pos += widths.w0;
    const uint32_t default_code = ReadBits(anchor.data, pos, code_bits);
    pos += code_bits;
    // A default of 0 or 1 means the node adds nothing for the current span.
    if (default_code >= 2 &&
        AppendTerminalTarg(state, numbers, start, length, default_code, out) == 0) {
      return finish(0);
    }
    // The last word of the sentence has no following word to continue with.
    if (uint64_t{start} + length >= numbers.size()) return finish(1);
    const uint32_t next = BinarySearchNgram(anchor.data, pos, continuations, widths.w0, code_bits,
                                            numbers[start + length]);
    if (next == 0) return finish(1);
    // For "big cat", the node of "big" gives its default for [0, 1). If "cat" is a continuation
    // key, the loop repeats with length 2 and that continuation's code.
    ++depth;
    ++length;
    code = next;
  }
}

int AppendAllTrans(const MergedDictState& state, const std::vector<uint32_t>& numbers,
                   uint32_t start, std::vector<uint32_t>* out) {
  if (start >= numbers.size()) {
    std::printf("AppendAllTrans consumed %d, BAD off end\n", 1);
    return 1;
  }
  const int consumed =
      AppendNextTrans(state, numbers, 0, start, 1, GetTransTarget(state, numbers[start]), out);
  // A failed expansion still advances one position, so every start position is expanded and the
  // caller's loop ends.
  return consumed != 0 ? consumed : 1;
}

void DoTranslateSrcnumVec(const MergedDictState& state, const std::vector<uint32_t>& numbers,
                          std::vector<uint32_t>* out) {
  out->clear();
  uint32_t position = 0;
  while (position < numbers.size()) position += AppendAllTrans(state, numbers, position, out);
}

void AppendTargetVecToPhrases(const MergedDictState& state, const std::vector<uint32_t>& numbers,
                              const std::vector<uint32_t>& out, PhraseTable* table) {
  size_t i = 0;
  while (i + 3 <= out.size()) {
    const uint32_t start = out[i] >> 16;
    const uint32_t length = out[i] & 0xFFFF;
    const uint32_t cost = out[i + 1];
    const uint32_t count = out[i + 2];
    const size_t targets = i + 3;
    i = targets + count;
    // A group that reaches past the vector, or a span past the sentence, ends parsing; the groups
    // before it stay added.
    if (i > out.size() || uint64_t{start} + length > numbers.size()) break;

    std::vector<std::string> source;
    for (uint32_t k = start; k < start + length; ++k) source.push_back(SrcNumToUTF8(state, numbers[k]));
    const std::string key = absl::StrJoin(source, " ");

    std::string target;
    // Identity target 1 copies the span's first source word. A group is dropped when its last
    // identity is at index 0, so {1} and {1, 57} are left out but {57, 1} is kept.
    int last_identity = -1;
    for (uint32_t k = 0; k < count; ++k) {
      const uint32_t number = out[targets + k];
      if (k > 0) target += ' ';
      if (number == 1) {
        last_identity = static_cast<int>(k);
        target += SrcNumToUTF8(state, numbers[start]);
      } else {
        target += TargNumToUTF8(state, number, 0);
      }
    }
    // A group that only copies its source word adds nothing the decoder lacks.
    if (last_identity == 0) continue;
    const float float_cost = FloatCost(state, cost);
    (*table)[key].insert({target, float_cost});
    VLOG(2) << absl::StrFormat("phrases[%d,%d] %s => c%f %s", start, length, key, float_cost,
                               target);
  }
}

void TextTranslatePiece(const MergedDictState& state, const std::vector<uint32_t>& numbers,
                        PhraseTable* table) {
  if (numbers.empty()) return;
  std::vector<uint32_t> out;
  DoTranslateSrcnumVec(state, numbers, &out);
  AppendTargetVecToPhrases(state, numbers, out, table);
}

// ---- Single-term translation ----

bool GetSTT(const MergedDictState& state, absl::string_view text, std::string* translation) {
  // Runs of spaces and tabs count as one separator, since empty pieces are dropped.
  const std::vector<std::string> words =
      absl::StrSplit(text, absl::ByAnyChar(" \t"), absl::SkipEmpty());
  std::vector<std::string> display;
  std::vector<uint32_t> numbers;
  ConvertSourceToInternal(state, words, &display, &numbers);
  PhraseTable table;
  TextTranslatePiece(state, numbers, &table);
  // The whole text is looked up as one span, keyed by display forms, just as the table was built.
  const auto it = table.find(absl::StrJoin(display, " "));
  if (it == table.end()) return false;
  for (const DecoderTargetAndCost& candidate : it->second) {
    // The first candidate in set order whose cost is kWholeInputCost is returned.
    if (candidate.cost == kWholeInputCost) {
      *translation = candidate.target;
      return true;
    }
  }
  return false;
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
