/*
 * Reads and writes the compact serialized form of an ICU edit list and maps offsets through it.
 * Serialize walks the fine iterator and writes one tagged entry per unchanged run or change;
 * Deserialize checks each entry and the int32 running totals and rebuilds the list with
 * addUnchanged and addReplace. Mapping reuses a cached fine iterator, which every change to
 * edit_log_ marks stale through iterator_current_. The aligned forms snap a mapped offset to a
 * UTF-8 character start, and composition merges two lists with icu::Edits::mergeAndAppend.
 */
#include "util/utf8/internal/offset_map.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "absl/log/log.h"
#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "google/protobuf/io/coded_stream.h"
#include "unicode/utypes.h"

namespace {

constexpr absl::string_view kMagic = "OffEdits1";
// Unchanged runs of 0 to 190 bytes are stored in the tag byte itself.
constexpr int kMaxShortUnchanged = 190;
// Tag 191 (0xBF) stands for an unchanged run whose length follows as a varint; every tag below
// 0xC0 is therefore an unchanged run.
constexpr uint8_t kLongUnchanged = 191;
// Tags 0xC0 to 0xFF are changes, with the old length in bits 5 to 3 and the new length in bits 2
// to 0.
constexpr uint8_t kChangeTag = 0xC0;
constexpr int kLengthInVarint = 7;  // a change's 3-bit length field that means "varint follows"

void AppendVarint32(uint32_t value, std::string* out) {
  uint8_t buffer[5];  // the longest varint32
  // The returned pointer is one past the last byte written, so end - buffer is the varint's length
  // (1 to 5 bytes).
  uint8_t* end = google::protobuf::io::CodedOutputStream::WriteVarint32ToArray(value, buffer);
  out->append(reinterpret_cast<const char*>(buffer), end - buffer);
}

// Reads a varint32 that must fit an int32 length.
bool ReadLength(google::protobuf::io::CodedInputStream* in, int32_t* length) {
  uint32_t value;
  // icu::Edits takes int32_t lengths, so larger values are rejected rather than wrapped.
  if (!in->ReadVarint32(&value) || value > INT32_MAX) return false;
  *length = static_cast<int32_t>(value);
  return true;
}

// Where the character holding the byte before `offset` starts in `text`, or `offset` itself when
// that character ends exactly there.
int AlignToCharacterStart(int offset, absl::string_view text) {
  // Offsets at or before 0 snap to 0.
  if (offset <= 0) return 0;
  if (static_cast<size_t>(offset) > text.size()) return offset;  // nothing to align against
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text.data());
  int start = offset - 1;
  while (start > 0 && (s[start] & 0xC0) == 0x80) --start;
  if ((s[start] & 0xC0) == 0x80) return 0;  // no character starts before the offset
  const uint8_t lead = s[start];
  // The lead byte gives the character's length; an ASCII byte is 1. For "a\xC3\xA9" and offset 2:
  // start 1, lead 0xC3, length 2, and 1 + 2 != 2, so 1 is returned.
  const int length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return start + length == offset ? offset : start;
}

}  // namespace

// The cached iterator is not copied: iterator_current_ starts false, so the first mapping call
// rebuilds it over this map's own list.
OffsetMap::OffsetMap(const OffsetMap& other) : edit_log_(other.edit_log_) {}

OffsetMap& OffsetMap::operator=(const OffsetMap& other) {
  if (this != &other) {
    edit_log_ = other.edit_log_;
    iterator_current_ = false;
  }
  return *this;
}

OffsetMap::OffsetMap(OffsetMap&& other) noexcept : edit_log_(std::move(other.edit_log_)) {
  // The list has moved away from other, so its cached iterator no longer describes it.
  other.iterator_current_ = false;
}

OffsetMap& OffsetMap::operator=(OffsetMap&& other) noexcept {
  if (this != &other) {
    edit_log_ = std::move(other.edit_log_);
    iterator_current_ = false;
    other.iterator_current_ = false;
  }
  return *this;
}

absl::StatusOr<OffsetMap> OffsetMap::Deserialize(absl::string_view serialized) {
  // substr clamps to the text's size, so a text shorter than the prefix compares unequal and is
  // rejected.
  if (serialized.substr(0, kMagic.size()) != kMagic) {
    return absl::InvalidArgumentError("Serialized offset map does not begin with \"OffEdits1\"");
  }
  const absl::string_view body = serialized.substr(kMagic.size());
  google::protobuf::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(body.data()),
                                            static_cast<int>(body.size()));
  uint32_t count;
  // Each entry takes at least one byte, so a count above the body's size cannot be met and is
  // rejected before the loop.
  if (!in.ReadVarint32(&count) || count > body.size()) {
    return absl::InvalidArgumentError("Serialized offset map has a bad entry count");
  }
  OffsetMap map;
  // Offsets are int32 in the edit list: the texts it describes must fit.
  int64_t old_total = 0, new_total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t tag;
    if (!in.ReadRaw(&tag, 1)) {
      return absl::InvalidArgumentError(absl::StrCat("Serialized offset map ends at entry ", i));
    }
    if (tag < kChangeTag) {
      int32_t unchanged = tag;
      // For example, a run of 300 arrives as 0xBF, then 0xAC 0x02.
      if (tag == kLongUnchanged && !ReadLength(&in, &unchanged)) {
        return absl::InvalidArgumentError(absl::StrCat("Bad unchanged length in entry ", i));
      }
      old_total += unchanged;
      new_total += unchanged;
      if (old_total > INT32_MAX || new_total > INT32_MAX) {
        return absl::InvalidArgumentError("Serialized offset map describes a text over 2 GiB");
      }
      map.edit_log_.addUnchanged(unchanged);
      continue;
    }
    // For example, 0xC8 decodes to old 1 and new 0, a one-byte deletion.
    int32_t old_length = (tag >> 3) & 7;
    int32_t new_length = tag & 7;
    // The old length's varint is read before the new one's, in the order Serialize writes them.
    if ((old_length == kLengthInVarint && !ReadLength(&in, &old_length)) ||
        (new_length == kLengthInVarint && !ReadLength(&in, &new_length))) {
      return absl::InvalidArgumentError(absl::StrCat("Bad change length in entry ", i));
    }
    old_total += old_length;
    new_total += new_length;
    if (old_total > INT32_MAX || new_total > INT32_MAX) {
      return absl::InvalidArgumentError("Serialized offset map describes a text over 2 GiB");
    }
    map.edit_log_.addReplace(old_length, new_length);
  }
  // CurrentPosition counts the bytes consumed from body, so any bytes left over after the counted
  // entries are an error.
  if (in.CurrentPosition() != static_cast<int>(body.size())) {
    return absl::InvalidArgumentError("Serialized offset map has bytes after its entries");
  }
  UErrorCode status = U_ZERO_ERROR;
  // copyErrorTo reports an error the edit list recorded while entries were added, beyond the
  // per-entry checks above.
  if (map.edit_log_.copyErrorTo(status)) {  // lengths that overflow the edit list
    return absl::InvalidArgumentError(
        absl::StrCat("Serialized offset map is out of range: ", u_errorName(status)));
  }
  return map;
}

std::string OffsetMap::Serialize() const {
  // Entries are built separately because the count that precedes them is known only after the
  // walk.
  std::string entries;
  uint32_t count = 0;
  UErrorCode status = U_ZERO_ERROR;
  for (icu::Edits::Iterator it = edit_log_.getFineIterator(); it.next(status); ++count) {
    const int32_t old_length = it.oldLength();
    const int32_t new_length = it.newLength();
    if (!it.hasChange()) {
      if (old_length <= kMaxShortUnchanged) {
        entries.push_back(static_cast<char>(old_length));
      } else {
        entries.push_back(static_cast<char>(kLongUnchanged));
        AppendVarint32(old_length, &entries);
      }
      continue;
    }
    // << binds tighter than |, so each min is placed in its field. For old 10 and new 2 the tag is
    // 0xC0 | 0x38 | 2 = 0xFA, followed by 0x0A.
    entries.push_back(static_cast<char>(kChangeTag | std::min(old_length, kLengthInVarint) << 3 |
                                        std::min(new_length, kLengthInVarint)));
    // The test is >= 7 because field value 7 means a varint follows: a length of exactly 7 is also
    // written as a varint, so Change(7, 7) becomes 0xFF 0x07 0x07.
    if (old_length >= kLengthInVarint) AppendVarint32(old_length, &entries);
    if (new_length >= kLengthInVarint) AppendVarint32(new_length, &entries);
  }
  std::string out(kMagic);
  AppendVarint32(count, &out);
  out += entries;
  return out;
}

void OffsetMap::AppendAll(const OffsetMap& other) {
  UErrorCode status = U_ZERO_ERROR;
  // The fine iterator replays each run and change of other, in order, through the same add calls
  // that built other.
  for (icu::Edits::Iterator it = other.edit_log_.getFineIterator(); it.next(status);) {
    if (it.hasChange()) {
      edit_log_.addReplace(it.oldLength(), it.newLength());
    } else {
      edit_log_.addUnchanged(it.oldLength());
    }
  }
  // The list grew, so the cached iterator must be rebuilt before the next mapping.
  iterator_current_ = false;
}

void OffsetMap::RefreshIterator() {
  // The cached iterator is reused until something marks it stale: mutable_edit_log, assignment,
  // AppendAll or ComposeOffsetMap.
  if (iterator_current_) return;
  iterator_ = edit_log_.getFineIterator();
  iterator_current_ = true;
}

int OffsetMap::MapForward(int offset) {
  RefreshIterator();
  UErrorCode status = U_ZERO_ERROR;
  const int mapped = iterator_.destinationIndexFromSourceIndex(offset, status);
  if (U_FAILURE(status)) {
    LOG(ERROR) << "OffsetMap::MapForward(" << offset << "): " << u_errorName(status);
    return 0;
  }
  return mapped;
}

int OffsetMap::MapBack(int offset) {
  RefreshIterator();
  UErrorCode status = U_ZERO_ERROR;
  const int mapped = iterator_.sourceIndexFromDestinationIndex(offset, status);
  if (U_FAILURE(status)) {
    LOG(ERROR) << "OffsetMap::MapBack(" << offset << "): " << u_errorName(status);
    return 0;
  }
  return mapped;
}

int OffsetMap::MapForwardAligned(int offset, absl::string_view /*source*/,
                                 absl::string_view rewritten) {
  // The mapped offset lies in the rewritten text, so that is the text it is aligned against;
  // source is not read.
  return AlignToCharacterStart(MapForward(offset), rewritten);
}

int OffsetMap::MapBackAligned(int offset, absl::string_view source,
                              absl::string_view /*rewritten*/) {
  return AlignToCharacterStart(MapBack(offset), source);
}

bool OffsetMap::ComposeOffsetMap(const OffsetMap& second, const OffsetMap& first,
                                 OffsetMap* result) {
  // The reset below would clear an input before the merge reads it, so the result is built in a
  // temporary and moved in.
  if (result == &first || result == &second) {  // resetting the result would lose an input
    OffsetMap composed;
    const bool ok = ComposeOffsetMap(second, first, &composed);
    *result = std::move(composed);
    return ok;
  }
  result->edit_log_.reset();
  result->iterator_current_ = false;
  UErrorCode status = U_ZERO_ERROR;
  // first maps source to middle and second maps middle to final, so first is passed as the first
  // argument to mergeAndAppend.
  result->edit_log_.mergeAndAppend(first.edit_log_, second.edit_log_, status);
  // ICU reports this error when the lengths do not chain: for example, first turns 3 bytes into 4,
  // so a second map over 5 bytes fails here.
  if (status == U_ILLEGAL_ARGUMENT_ERROR) return false;
  if (U_FAILURE(status)) {
    LOG(ERROR) << "OffsetMap::ComposeOffsetMap: " << u_errorName(status);
  }
  return true;
}

std::string OffsetMap::DebugString() const {
  std::string out = "{Offsetmap icu::Edits:";
  UErrorCode status = U_ZERO_ERROR;
  for (icu::Edits::Iterator it = edit_log_.getFineIterator(); it.next(status);) {
    // An unchanged run is checked first; a change is then shown as a deletion when it has no new
    // bytes and as an insertion when it has no old bytes. For example, =2 -1 =4 +2.
    if (!it.hasChange()) {
      absl::StrAppend(&out, " =", it.oldLength());
    } else if (it.newLength() == 0) {
      absl::StrAppend(&out, " -", it.oldLength());
    } else if (it.oldLength() == 0) {
      absl::StrAppend(&out, " +", it.newLength());
    } else {
      absl::StrAppend(&out, " ", it.oldLength(), "->", it.newLength());
    }
  }
  out += "}";
  return out;
}
