// InternTable keeps one copy of each distinct string and hands out views of it: interning a
// string twice returns the same bytes. Copies live on an arena, one bump allocation each, and are
// never freed; the table only grows. Strings are kept in one hash set per length, so a lookup
// hashes and compares only strings of the looked-up length.
//
//   NUVIOx_strings::InternTable table(/*thread_safe=*/false);
//   absl::string_view a = table.InternStringPiece("abc");
//   absl::string_view b = table.InternStringPiece(std::string("abc"));  // a.data() == b.data()
//   table.FindStringPiece("xyz").data();                                  // null: not interned
//
// Thread-safety: a table made thread-safe takes a reader/writer lock (exclusive to intern, shared
// to find); otherwise it serves one thread at a time, or any number of readers once filled.
#ifndef WEBUTIL_URL_INTERN_TABLE_H_
#define WEBUTIL_URL_INTERN_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "base/arena.h"

namespace NUVIOx_strings {

class InternTable {
 public:
  // Hash and equality of strings of one fixed length, given by pointer to their first byte.
  struct SizedSetHash {
    size_t length;
    size_t operator()(const char* s) const;
  };
  struct SizedSetEqual {
    size_t length;
    bool operator()(const char* a, const char* b) const;
  };
  using SizedSet = absl::flat_hash_set<const char*, SizedSetHash, SizedSetEqual>;

  explicit InternTable(bool thread_safe = false);
  InternTable(const InternTable&) = delete;
  InternTable& operator=(const InternTable&) = delete;
  ~InternTable();

  // A view of the stored copy of `s`, made on first use. The empty string gives a non-null view
  // of length 0. A frozen table logs an error and interns all the same.
  absl::string_view InternStringPiece(absl::string_view s);
  // A view of the stored copy of `s`, or a view with null data and length 0 when `s` was never
  // interned ("" included).
  absl::string_view FindStringPiece(absl::string_view s) const;

  // After `Freeze`, every call logs an error (the table still answers).
  void Freeze() { frozen_ = true; }

  int64_t intern_calls() const { return intern_calls_; }
  int64_t distinct_strings() const { return distinct_strings_; }

 private:
  absl::string_view InternLocked(absl::string_view s);
  absl::string_view FindLocked(absl::string_view s) const;

  UnsafeArena strings_arena_;
  UnsafeArena sets_arena_;
  // The per-length sets live on `sets_arena_`; the destructor runs them.
  absl::flat_hash_map<size_t, SizedSet*> sets_by_length_;
  const bool thread_safe_;
  mutable absl::Mutex mutex_;
  int64_t intern_calls_ = 0;
  int64_t distinct_strings_ = 0;
  bool frozen_ = false;
  bool empty_interned_ = false;
};

}  // namespace NUVIOx_strings

#endif  // WEBUTIL_URL_INTERN_TABLE_H_
