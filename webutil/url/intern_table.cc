/*
 * Implements InternTable. The public calls take the lock, when the table was made thread-safe, and
 * hand off to InternLocked or FindLocked. Those pick the set for the string's length, which is
 * created on sets_arena_ on first use, and look the string up by its bytes. A new string is copied
 * once onto strings_arena_, and the set stores the pointer to that copy. The empty string is
 * tracked by a flag and answered with a static view.
 */
#include "webutil/url/intern_table.h"

#include <cstring>
#include <new>

#include "absl/hash/hash.h"
#include "absl/log/log.h"

namespace NUVIOx_strings {
namespace {

// The non-null view of the interned empty string.
constexpr char kEmpty[] = "";

}  // namespace

// Each set's hash and equality carry its length, so the set can hold bare pointers and compare
// exactly `length` bytes without needing a NUL.
size_t InternTable::SizedSetHash::operator()(const char* s) const {
  if (s == nullptr) return 0;
  return absl::Hash<absl::string_view>()(absl::string_view(s, length));
}

bool InternTable::SizedSetEqual::operator()(const char* a, const char* b) const {
  if (a == nullptr || b == nullptr) return a == b;
  return std::memcmp(a, b, length) == 0;
}

InternTable::InternTable(bool thread_safe)
    : strings_arena_(128), sets_arena_(128), thread_safe_(thread_safe) {}

InternTable::~InternTable() {
  // The sets were built with placement new on an arena that does not run destructors. Each one is
  // destroyed here so that its own heap storage is released, while its memory stays with the
  // arena.
  for (auto& entry : sets_by_length_) entry.second->~SizedSet();
}

absl::string_view InternTable::InternStringPiece(absl::string_view s) {
  if (thread_safe_) {
    absl::WriterMutexLock lock(&mutex_);
    return InternLocked(s);
  }
  return InternLocked(s);
}

absl::string_view InternTable::FindStringPiece(absl::string_view s) const {
  if (thread_safe_) {
    absl::ReaderMutexLock lock(&mutex_);
    return FindLocked(s);
  }
  return FindLocked(s);
}

absl::string_view InternTable::InternLocked(absl::string_view s) {
  // Only logs; the intern still happens.
  if (frozen_) LOG(ERROR) << "Cannot 'intern' in a frozen InternTable";
  ++intern_calls_;
  if (s.empty()) {
    // The empty string counts once toward distinct_strings_, however often it is interned.
    if (!empty_interned_) ++distinct_strings_;
    empty_interned_ = true;
    return absl::string_view(kEmpty, 0);
  }
  // operator[] inserts a null entry for a new length, and the assignment through this reference
  // stores the new set in the map.
  SizedSet*& set = sets_by_length_[s.size()];
  if (set == nullptr) {
    void* memory = sets_arena_.AllocAligned(sizeof(SizedSet), alignof(SizedSet));
    set = new (memory) SizedSet(0, SizedSetHash{s.size()}, SizedSetEqual{s.size()});
  }
  auto found = set->find(s.data());
  if (found != set->end()) return absl::string_view(*found, s.size());
  // The copy gets no NUL terminator; every view handed out carries the length.
  char* copy = strings_arena_.Alloc(s.size());
  std::memcpy(copy, s.data(), s.size());
  set->insert(copy);
  ++distinct_strings_;
  return absl::string_view(copy, s.size());
}

absl::string_view InternTable::FindLocked(absl::string_view s) const {
  if (frozen_) LOG(ERROR) << "Cannot 'find' in a frozen InternTable";
  // The non-null empty view is returned only after "" has been interned; otherwise the result has
  // null data.
  if (s.empty()) return empty_interned_ ? absl::string_view(kEmpty, 0) : absl::string_view();
  const auto set = sets_by_length_.find(s.size());
  if (set == sets_by_length_.end()) return absl::string_view();
  const auto found = set->second->find(s.data());
  if (found == set->second->end()) return absl::string_view();
  return absl::string_view(*found, s.size());
}

}  // namespace NUVIOx_strings
