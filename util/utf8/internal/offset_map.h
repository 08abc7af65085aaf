// OffsetMap: the record of how a rewrite changed lengths, so that offsets can be mapped between a
// text and its rewritten form.
//
// The record is an ICU edit list (icu::Edits): runs of unchanged bytes and changes of an old
// length to a new length, in text order. Rewriting code appends to it as it goes (see
// mutable_edit_log()); readers map offsets forward (source to rewritten) or back, possibly
// snapped to a character start, and compose the maps of successive rewrites.
//
// Serialized form: "OffEdits1", a varint32 count of entries, then per entry either an unchanged
// run (one byte n <= 190, or 191 and n as a varint32) or a change (0xC0 | min(old, 7) << 3 |
// min(new, 7), then old as a varint32 when old >= 7, then new when new >= 7).
//
// Not thread-safe: mapping rebuilds a cached iterator, so even mapping calls need one thread or
// external locking.
#ifndef UTIL_UTF8_INTERNAL_OFFSET_MAP_H_
#define UTIL_UTF8_INTERNAL_OFFSET_MAP_H_

#include <string>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "unicode/edits.h"

class OffsetMap {
 public:
  OffsetMap() = default;
  OffsetMap(const OffsetMap& other);
  OffsetMap& operator=(const OffsetMap& other);
  OffsetMap(OffsetMap&& other) noexcept;
  OffsetMap& operator=(OffsetMap&& other) noexcept;

  // Reads a map from its serialized form. INVALID_ARGUMENT when the text does not begin with
  // "OffEdits1" or its entries are truncated, out of range or followed by extra bytes.
  static absl::StatusOr<OffsetMap> Deserialize(absl::string_view serialized);

  // The serialized form described above.
  std::string Serialize() const;

  // Appends every entry of `other` (unchanged runs and changes) to this map.
  void AppendAll(const OffsetMap& other);

  // The offset in the rewritten text of source offset `offset`, or back. Inside an unchanged run an
  // offset moves with the run; an offset inside a change (not at its start) maps to the change's
  // end; an offset past the end maps to the other side's end and a negative one to 0. A failure
  // that ICU reports is logged and gives 0.
  int MapForward(int offset);
  int MapBack(int offset);

  // As MapForward / MapBack, then moved back to the start of the character of the target text
  // (`rewritten` / `source`) that the mapped offset falls inside; an offset at the end of a
  // character stays. 0 when the mapped offset is 0 or no character starts before it.
  int MapForwardAligned(int offset, absl::string_view source, absl::string_view rewritten);
  int MapBackAligned(int offset, absl::string_view source, absl::string_view rewritten);

  // Sets `*result` to the map of `first` (source to middle) followed by `second` (middle to
  // final). Returns false when the maps do not chain (first's new length differs from second's
  // old length); other ICU failures are logged and count as composed.
  static bool ComposeOffsetMap(const OffsetMap& second, const OffsetMap& first, OffsetMap* result);

  // "{Offsetmap icu::Edits:" then " =n" per unchanged run, " o->n" per change, " -o" per pure
  // deletion, " +n" per pure insertion, and "}".
  std::string DebugString() const;

  const icu::Edits& edit_log() const { return edit_log_; }
  // For appending runs and changes; marks the cached iterator stale.
  icu::Edits* mutable_edit_log() {
    iterator_current_ = false;
    return &edit_log_;
  }

 private:
  // Makes iterator_ walk the current edit_log_.
  void RefreshIterator();

  // First member, so that a pointer to the map can serve as an icu::Edits*.
  icu::Edits edit_log_;
  icu::Edits::Iterator iterator_;
  bool iterator_current_ = false;
};

#endif  // UTIL_UTF8_INTERNAL_OFFSET_MAP_H_
