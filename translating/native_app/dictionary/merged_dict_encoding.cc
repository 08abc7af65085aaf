/*
 * Converts dictionary words between UTF-8 and a per-language internal encoding, and reads word
 * texts by word number from lists of segments. Single codes pass through the tables of an
 * EncodingSegment (ToInternal, ToUnicode and the case and hash maps). Whole texts are walked
 * character by character with NextUTF8Char and rebuilt with AppendUTF8Char. The word-number
 * readers go through LocateWord, which finds the holding segment and its side table run and
 * bounds-checks the text's offset; their results are then converted with the encoding of the
 * matching side. No function keeps state between calls.
 */
#include "translating/native_app/dictionary/merged_dict_encoding.h"

#include <cstring>

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

constexpr char kBogus[] = "-BOGUS-";
constexpr char kBogusCharacterSize[] = "-BOGUS_charactersize-";
constexpr char kIdentity[] = "-IDENTITY-";
constexpr char kUnknownNumber[] = "-bogus-";
constexpr char kDefaultNmtTimestamp[] = "20171219-0730";
constexpr int kCapitalSharpS = 0x1E9E;
// FromHash returns this for any class outside the 32 entries of from_hash.
constexpr int kUnknownHashCode = 63;  // '?'

bool IsTwoByte(const EncodingSegment* enc) { return enc->charactersize == 2; }

bool IsValidEncoding(const EncodingSegment* enc) {
  return enc != nullptr && (enc->charactersize == 1 || enc->charactersize == 2);
}

bool IsByteCode(int code) { return code >= 0 && code <= 255; }

// Picks 1 to 4 bytes by code point range; for example 0xE9 gives 0xC0|3 = 0xC3 then 0x80|0x29 =
// 0xA9.
void AppendStandardUTF8(uint32_t codepoint, std::string* out) {
  if (codepoint < 0x80) {
    out->push_back(static_cast<char>(codepoint));
  } else if (codepoint < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (codepoint >> 6)));
    out->push_back(static_cast<char>(0x80 | (codepoint & 0x3F)));
  } else if (codepoint < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (codepoint >> 12)));
    out->push_back(static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (codepoint & 0x3F)));
  } else {
    // Two-byte encodings can name pages beyond Unicode; the lead byte keeps its form regardless.
    out->push_back(static_cast<char>(0xF0 | ((codepoint >> 18) & 0x07)));
    out->push_back(static_cast<char>(0x80 | ((codepoint >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (codepoint & 0x3F)));
  }
}

// Length of the UTF-8 sequence a lead byte starts, as the dictionary decodes it.
int SequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  // Every other lead byte counts as 4, including continuation bytes 0x80 to 0xBF and 0xF8 and
  // above.
  return 4;
}

enum class WordLookup { kFound, kNoSegment, kNotInSegment };

// Finds word n's text in `list`: its segment, its side table run, and a text that lies inside
// the segment (a list may hold phrase or n-gram segments, whose runs do not describe texts).
WordLookup LocateWord(const SegmentList& list, uint32_t n, const uint8_t** text,
                      uint32_t* length) {
  const SegmentHeaderFull* segment = FindContainingSegment(list, n);
  if (segment == nullptr) return WordLookup::kNoSegment;
  const WordSegmentAnchor anchor = WordSegmentToAnchor(segment);
  const SideTableEntry* entry = SeekToNum(anchor, n);
  if (entry == nullptr) return WordLookup::kNotInSegment;
  // wid and off are bit counts. Every number in a run has a text of the same width, so word n lies
  // (n - num) widths after the run's start. Example: num 100, off 64 and wid 24 put word 103 at
  // data_offset + 8 + 3 * 3.
  const uint32_t bytes = entry->wid / 8;
  // The sum is taken in 64 bits so it cannot wrap before the bound check below.
  const uint64_t offset = uint64_t{segment->data_offset} + entry->off / 8 +
                          uint64_t{n - entry->num} * bytes;
  if (offset + bytes > segment->length) return WordLookup::kNotInSegment;
  *text = reinterpret_cast<const uint8_t*>(segment) + offset;
  *length = bytes;
  return WordLookup::kFound;
}

// Keeps the order of state.segments. A segment is taken only when both its kind passes `wanted`
// and its side matches.
SegmentList WordListsOfSide(const MergedDictState& state, int side,
                            bool (*wanted)(uint32_t kind)) {
  SegmentList result;
  for (const SegmentArea& area : state.segments) {
    const uint32_t kind = area.segment->segment;
    if (wanted(kind) && static_cast<int>(SegmentSide(kind)) == side) {
      result.push_back(area.segment);
    }
  }
  return result;
}

bool IsSourceDefinitionKind(uint32_t kind) {
  // Relies on the kind constants being contiguous, from the shared words of A through the
  // source-only words of B.
  return kind >= kSegSharedWordsLangA && kind <= kSegSourceOnlyWordsLangB;
}

bool IsTargetDefinitionKind(uint32_t kind) {
  return (kind >= kSegSharedWordsLangA && kind <= kSegSharedWordsLangB) ||
         (kind >= kSegTargetOnlyWordsLangA && kind <= kSegTargetOnlyWordsLangB);
}

}  // namespace

// Searches the half-open range [low, high), so count 0 gives -1 at once. Table entries promote to
// int, so a negative code point never matches.
int BinarySearchFromUni(const uint16_t* table, uint32_t count, int codepoint) {
  uint32_t low = 0;
  uint32_t high = count;
  while (low < high) {
    const uint32_t mid = low + (high - low) / 2;
    if (table[mid] == codepoint) return static_cast<int>(mid);
    if (table[mid] < codepoint) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return -1;
}

int ToInternal(const EncodingSegment* enc, int codepoint) {
  // Caps the search at 256 entries, which keeps a one-byte result index within the tables.
  const uint32_t count = enc->fromunicount < 256 ? enc->fromunicount : 256;
  if (IsTwoByte(enc)) {
    if (codepoint < 0) return -1;
    // Two-byte codes look up only the 256-code-point page. Example: 0x4E2D searches page 0x4E and,
    // if it is at index i, returns from_unicode_code[i] << 8 | 0x2D.
    const int index = BinarySearchFromUni(enc->from_unicode, count, codepoint >> 8);
    if (index < 0) return -1;
    return (enc->from_unicode_code[index] << 8) | (codepoint & 0xFF);
  }
  // One-byte printable ASCII needs no table. Codes below 0x20 still go through the search.
  if (codepoint >= 0x20 && codepoint <= 0x7F) return codepoint;
  const int index = BinarySearchFromUni(enc->from_unicode, count, codepoint);
  return index < 0 ? -1 : enc->from_unicode_code[index];
}

int ToInternal(const EncodingSegment* enc, absl::string_view text) {
  if (text.empty()) return -1;
  // Decodes only the first character; the rest of `text` is ignored.
  return ToInternal(enc, GetUTF8Char(text.data(), text.data() + text.size()));
}

int ToUnicode(const EncodingSegment* enc, int code) {
  if (IsTwoByte(enc)) {
    // Two-byte codes outside 16 bits are returned unchanged rather than indexing to_unicode.
    if (code < 0 || code > 0xFFFF) return code;
    // Reverses ToInternal: the high byte maps to its page, and the low byte is kept as is.
    return (enc->to_unicode[code >> 8] << 8) | (code & 0xFF);
  }
  return IsByteCode(code) ? enc->to_unicode[code] : code;
}

int ToUpper(const EncodingSegment* enc, int code) {
  return IsByteCode(code) ? enc->to_upper[code] : code;
}

int ToLower(const EncodingSegment* enc, int code) {
  return IsByteCode(code) ? enc->to_lower[code] : code;
}

int ToUnaccented(const EncodingSegment* enc, int code) {
  return IsByteCode(code) ? enc->to_unaccented[code] : -1;
}

int ToHash(const EncodingSegment* enc, int code) {
  return IsByteCode(code) ? enc->to_hash[code] : -1;
}

int ToHashClamp(const EncodingSegment* enc, int code) {
  const int hash_class = ToHash(enc, code);
  // Example: -1 and 0 both give 0, while 5 stays 5.
  return hash_class > 0 ? hash_class : 0;
}

int FromHash(const EncodingSegment* enc, int hash_class) {
  if (hash_class < 0 || hash_class >= 32) return kUnknownHashCode;
  return enc->from_hash[hash_class];
}

int GetUTF8Char(const char* p, const char* end) {
  if (p >= end) return 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(p);
  const int length = SequenceLength(bytes[0]);
  if (length == 1) return bytes[0];
  // Indexed by sequence length, each mask keeps the payload bits of the lead byte; entries 0 and 1
  // are never used.
  static constexpr uint8_t kLeadMask[5] = {0, 0, 0x1F, 0x0F, 0x07};
  int codepoint = bytes[0] & kLeadMask[length];
  const ptrdiff_t available = end - p;
  for (int i = 1; i < length; ++i) {
    codepoint <<= 6;
    // Bytes missing before `end` still shift, leaving zero low bits. Example: E4 B8 with end after
    // it gives 4, then 0x138, then 0x4E00.
    if (i < available) codepoint |= bytes[i] & 0x3F;
  }
  return codepoint;
}

int NextUTF8Char(const char** p, const char* end) {
  if (*p >= end) return 0;
  const int codepoint = GetUTF8Char(*p, end);
  const ptrdiff_t length = SequenceLength(static_cast<uint8_t>(**p));
  *p += length < end - *p ? length : end - *p;
  return codepoint;
}

void AppendUTF8Char(int codepoint, std::string* out) {
  if (codepoint == kCapitalSharpS) {
    out->append("SS");
    return;
  }
  AppendStandardUTF8(static_cast<uint32_t>(codepoint), out);
}

std::string ToUTF8(int codepoint) {
  std::string out;
  AppendStandardUTF8(static_cast<uint32_t>(codepoint), &out);
  return out;
}

int UTF8CharCount(absl::string_view text) {
  int count = 0;
  for (char c : text) {
    const uint8_t byte = static_cast<uint8_t>(c);
    // Lead bytes and ASCII bytes start a character; every byte from 0xC0 up counts as a start.
    if (byte < 0x80 || byte > 0xBF) ++count;
  }
  return count;
}

std::string OcrWordToUTF8(absl::string_view text) {
  std::string out(text);
  // Example: byte 0x01 becomes 0x61, 'a'.
  for (char& c : out) c = static_cast<char>(static_cast<uint8_t>(c) | 0x60);
  return out;
}

std::string UTF8ToInternal(const EncodingSegment* enc, absl::string_view utf8) {
  if (utf8.empty()) return std::string();
  // Empty input returns "" before the encoding is checked, even for a null encoding.
  if (!IsValidEncoding(enc)) return kBogusCharacterSize;
  std::string out;
  out.reserve(utf8.size() * enc->charactersize);
  const char* p = utf8.data();
  const char* end = p + utf8.size();
  while (p < end) {
    const int code = ToInternal(enc, NextUTF8Char(&p, end));
    // The partial result is dropped at the first character that has no code.
    if (code < 0) return kBogus;
    // Two-byte codes are written high byte first, the order InternalToUTF8 reads them back.
    if (IsTwoByte(enc)) out.push_back(static_cast<char>((code >> 8) & 0xFF));
    out.push_back(static_cast<char>(code & 0xFF));
  }
  return out;
}

std::string InternalToUTF8(const EncodingSegment* enc, absl::string_view internal) {
  // Unlike UTF8ToInternal, the encoding is checked first, so an empty text still gives the
  // invalid-size marker here.
  if (!IsValidEncoding(enc)) return kBogusCharacterSize;
  std::string out;
  out.reserve(internal.size() * 2);
  const auto* bytes = reinterpret_cast<const uint8_t*>(internal.data());
  if (IsTwoByte(enc)) {
    // Stops when fewer than two bytes remain, which is how a trailing odd byte is skipped.
    for (size_t i = 0; i + 1 < internal.size(); i += 2) {
      AppendUTF8Char((enc->to_unicode[bytes[i]] << 8) | bytes[i + 1], &out);
    }
  } else {
    for (size_t i = 0; i < internal.size(); ++i) AppendUTF8Char(enc->to_unicode[bytes[i]], &out);
  }
  return out;
}

std::string UTF8ToCapsUTF8(const EncodingSegment* enc, absl::string_view utf8) {
  if (enc == nullptr || enc->charactersize != 1) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size());
  const char* p = utf8.data();
  const char* end = p + utf8.size();
  while (p < end) {
    const int codepoint = NextUTF8Char(&p, end);
    const int code = ToInternal(enc, codepoint);
    // A represented character is upper-cased through to_upper and mapped back. An unrepresented
    // code point goes to ToUnicode as is, so one above 255 passes through unchanged.
    AppendUTF8Char(code >= 0 ? ToUnicode(enc, enc->to_upper[code]) : ToUnicode(enc, codepoint),
                   &out);
  }
  return out;
}

const uint8_t* WordNumToPointer(const SegmentList& list, uint32_t n, uint32_t* length) {
  // Numbers 0 and 1 are reserved texts with no stored bytes, so they have no address.
  if (n < 2) return nullptr;
  const uint8_t* text;
  uint32_t bytes;
  if (LocateWord(list, n, &text, &bytes) != WordLookup::kFound) return nullptr;
  if (length != nullptr) *length = bytes;
  return text;
}

std::string WordNumToInternal(const SegmentList& list, uint32_t n) {
  // Reserved numbers are answered before any segment is searched.
  if (n == 1) return kIdentity;
  if (n == 0) return std::string();
  const uint8_t* text;
  uint32_t bytes;
  switch (LocateWord(list, n, &text, &bytes)) {
    // No segment holds n, so the unknown-number marker is returned.
    case WordLookup::kNoSegment:
      return kUnknownNumber;
    // A segment holds n but gives no text inside it, which reads as "".
    case WordLookup::kNotInSegment:
      return std::string();
    case WordLookup::kFound:
      break;
  }
  return std::string(reinterpret_cast<const char*>(text), bytes);
}

std::string SrcNumToInternal(const MergedDictState& state, uint32_t n) {
  return WordNumToInternal(state.src_words, n);
}

std::string TargNumToInternal(const MergedDictState& state, uint32_t n) {
  // Target words come from trg_segments, not from a word list of their own.
  return WordNumToInternal(state.trg_segments, n);
}

std::string SrcNumToUTF8(const MergedDictState& state, uint32_t n) {
  return InternalToUTF8(state.src_encoding, SrcNumToInternal(state, n));
}

std::string TargNumToUTF8(const MergedDictState& state, uint32_t n, int caps) {
  std::string internal = TargNumToInternal(state, n);
  const EncodingSegment* enc = state.trg_encoding;
  // Casing works on internal bytes, not characters: caps 1 changes byte 0 only and caps 2 every
  // byte. Other caps values, an empty text or a null encoding leave the text as stored, and a null
  // encoding then yields the invalid-size marker.
  if (enc != nullptr && !internal.empty() && (caps == 1 || caps == 2)) {
    const size_t upper_count = caps == 1 ? 1 : internal.size();
    for (size_t i = 0; i < upper_count; ++i) {
      internal[i] = static_cast<char>(enc->to_upper[static_cast<uint8_t>(internal[i])]);
    }
  }
  return InternalToUTF8(enc, internal);
}

std::string ABNumToUTF8(const EncodingSegment* enc, const SegmentList& list, uint32_t n) {
  return InternalToUTF8(enc, WordNumToInternal(list, n));
}

const EncodingSegment* GetEncAB(const MergedDictState& state, const SegmentHeaderFull* segment) {
  // A segment on the source side takes the source encoding; every other side takes the target one.
  return static_cast<int>(SegmentSide(segment->segment)) == state.src_side ? state.src_encoding
                                                                          : state.trg_encoding;
}

const EncodingSegment* GetEncBA(const MergedDictState& state, const SegmentHeaderFull* segment) {
  return static_cast<int>(SegmentSide(segment->segment)) == state.src_side ? state.trg_encoding
                                                                          : state.src_encoding;
}

SegmentList GetSrcDefVecAB(const MergedDictState& state, int side) {
  return WordListsOfSide(state, side, IsSourceDefinitionKind);
}

SegmentList GetTargDefVecAB(const MergedDictState& state, int side) {
  return WordListsOfSide(state, side, IsTargetDefinitionKind);
}

const SegmentHeaderFull* GetTransAB(const MergedDictState& state,
                                    const SegmentHeaderFull* segment) {
  for (const SegmentHeaderFull* translates : state.translate_segments) {
    // Returns the first match in translate_segments order.
    if (SegmentSide(translates->segment) == SegmentSide(segment->segment)) return translates;
  }
  return nullptr;
}

bool IsUnsegmentedLanguageChar(int codepoint) {
  // Code points from U+3000 to U+FFFF are all included.
  return (codepoint >= 0x0E00 && codepoint <= 0x0EFF) ||
         (codepoint >= 0x3000 && codepoint <= 0xFFFF);
}

std::string MakePhraseCharPerWord(absl::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() * 2);
  const char* p = utf8.data();
  const char* end = p + utf8.size();
  while (p < end) {
    const int codepoint = NextUTF8Char(&p, end);
    AppendUTF8Char(codepoint, &out);
    // Example: two such characters in a row become the first, a space, then the second. Nothing is
    // added after the last character.
    if (IsUnsegmentedLanguageChar(codepoint) && p < end && *p != ' ') out.push_back(' ');
  }
  return out;
}

std::string GetNmtDictTimestamp(const MergedDictState& state) {
  const std::string& timestamp = state.nmt_decoder_options.timestamp();
  // "_N" is appended to the stored timestamp and to the default alike.
  return (timestamp.empty() ? std::string(kDefaultNmtTimestamp) : timestamp) + "_N";
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
