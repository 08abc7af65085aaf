/*
 * Clamps fiber stack sizes and interns fiber names. Interned names are copied into an arena inside
 * one process-wide table that is made on first use and never destroyed, so a returned name stays
 * valid for the life of the process. The table is a hash set whose hash and equality both work on
 * the characters, so a plain string view can find an interned copy without building one. `Intern`
 * looks under a reader lock first and takes the writer lock only for a name it has not seen.
 */
#include "thread/fiber/fiber_options.h"

#include <cstddef>

#include "absl/container/flat_hash_set.h"
#include "absl/hash/hash.h"
#include "absl/log/check.h"
#include "absl/synchronization/mutex.h"
#include "base/arena.h"

namespace thread {
namespace {

constexpr size_t kMinStackSize = 4096;
constexpr size_t kNameArenaBlockSize = 4096;

// Hashing and equality by content, so that a plain view finds its interned copy.
struct NameHash {
  using is_transparent = void;
  size_t operator()(absl::string_view name) const { return absl::Hash<absl::string_view>()(name); }
  // Hashes through the view, so an interned copy and a plain view with the same characters land in
  // the same bucket.
  size_t operator()(const NUVIOx_strings::ArenaString& name) const { return (*this)(name.view()); }
};
struct NameEq {
  using is_transparent = void;
  static absl::string_view View(absl::string_view name) { return name; }
  static absl::string_view View(const NUVIOx_strings::ArenaString& name) { return name.view(); }
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    return View(a) == View(b);
  }
};

// The process-wide name table: names live in the arena and are never freed.
struct NameTable {
  absl::Mutex mu;
  UnsafeArena arena ABSL_GUARDED_BY(mu){kNameArenaBlockSize};
  absl::flat_hash_set<NUVIOx_strings::ArenaString, NameHash, NameEq> names ABSL_GUARDED_BY(mu);
};

NameTable* GetNameTable() {
  // Made once and never deleted, so names copied into its arena outlive every fiber that points at
  // them.
  static NameTable* const table = new NameTable;
  return table;
}

NUVIOx_strings::ArenaString Intern(absl::string_view name) {
  NameTable* table = GetNameTable();
  {
    absl::ReaderMutexLock hold(&table->mu);
    auto it = table->names.find(name);
    if (it != table->names.end()) return *it;
  }
  absl::MutexLock hold(&table->mu);
  // Looks again under the writer lock: another thread may have interned the same name between the
  // two locks, and a second copy would give equal names different pointers.
  auto it = table->names.find(name);
  if (it != table->names.end()) return *it;
  NUVIOx_strings::ArenaString copy;
  copy.assign(name, &table->arena);
  table->names.insert(copy);
  return copy;
}

}  // namespace

void FiberOptions::SetStackSize(size_t stack_size) {
  // The bound is 1 << 16 = 65536 bytes: 65536 passes and 65537 stops the process.
  CHECK(stack_size <= (1u << internal::kMaxStackSizeLog2))
      << "Stack size must be less than or equal to 2^" << internal::kMaxStackSizeLog2 << " bytes";
  // 0 is kept as the request for the default size; 1 or 4095 becomes 4096, while 4097 stays as it
  // is.
  if (stack_size != 0 && stack_size < kMinStackSize) stack_size = kMinStackSize;
  stack_size_ = stack_size;
}

void FiberOptions::SetInternedName(absl::string_view name) {
  // A cleared name holds a default arena string, whose data pointer the tests show is null.
  if (name.empty()) {
    name_ = NUVIOx_strings::ArenaString();
    return;
  }
  name_ = Intern(name);
}

}  // namespace thread
