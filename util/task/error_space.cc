/*
 * Keeps a process-wide registry from space names to `ErrorSpace` objects and defines the generic,
 * POSIX and unknown spaces. Registrations made before the first `Find` queue as factories. That
 * `Find` runs them once under `space_lock` and publishes a read-only table. After that, new
 * registrations call their factory at once and go into a mutable table, which `Find` reads under a
 * shared lock. The generic name is answered directly and never stored, and a name matching no
 * space yields null.
 */
#include "util/task/error_space.h"

#include <atomic>
#include <string>
#include <vector>

#include "absl/base/attributes.h"
#include "absl/base/const_init.h"
#include "absl/base/internal/strerror.h"
#include "absl/container/flat_hash_map.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "absl/synchronization/mutex.h"
#include "util/task/codes.h"

namespace util {
namespace {

using SpaceFactory = const ErrorSpace* (*)();
using SpaceMap = absl::flat_hash_map<std::string, const ErrorSpace*>;

constexpr absl::string_view kGenericSpaceName = "generic";

// The space table. Spaces registered by static initialisers wait as factories in
// `pending_static_spaces` until the first `Find` calls them all and publishes `static_spaces`,
// which never changes afterwards and is read without a lock. Later registrations, and all
// registrations by name, go to `dynamic_spaces`, read under the shared lock. Neither table holds
// the generic space, which `Find` answers first.
ABSL_CONST_INIT absl::Mutex space_lock(absl::kConstInit);
// Null when no factory is waiting, and set back to null once the queued factories have run.
std::vector<SpaceFactory>* pending_static_spaces ABSL_GUARDED_BY(space_lock) = nullptr;
std::atomic<const SpaceMap*> static_spaces{nullptr};
// Created on the first dynamic store and never replaced, so a non-null value seen without the lock
// still points at the live table.
std::atomic<SpaceMap*> dynamic_spaces{nullptr};

// Writes go through operator[], so a later registration under the same name replaces the earlier
// one.
void StoreDynamicSpace(absl::string_view name, const ErrorSpace* space)
    ABSL_EXCLUSIVE_LOCKS_REQUIRED(space_lock) {
  if (name == kGenericSpaceName) return;
  // A relaxed load is enough here, because this pointer is only stored by threads that hold the
  // lock.
  SpaceMap* table = dynamic_spaces.load(std::memory_order_relaxed);
  if (table == nullptr) {
    table = new SpaceMap;
    dynamic_spaces.store(table, std::memory_order_release);
  }
  (*table)[std::string(name)] = space;
}

void BuildStaticSpaces() {
  absl::MutexLock lock(&space_lock);
  // Checking again under the lock means that when two threads race into their first `Find`, the
  // table is built once.
  if (static_spaces.load(std::memory_order_acquire) != nullptr) return;
  auto* table = new SpaceMap;
  if (pending_static_spaces != nullptr) {
    // The generic space is expected among the factories but is not stored.
    if (!pending_static_spaces->empty()) table->reserve(pending_static_spaces->size() - 1);
    for (SpaceFactory factory : *pending_static_spaces) {
      const ErrorSpace* space = factory();
      // Each factory is called once here; a space whose name repeats one earlier in the list
      // overwrites it.
      if (space->SpaceName() == kGenericSpaceName) continue;
      (*table)[std::string(space->SpaceName())] = space;
    }
    delete pending_static_spaces;
    pending_static_spaces = nullptr;
  }
  // This release store pairs with the acquire loads in `Register` and `Find`, so readers see a
  // fully filled table.
  static_spaces.store(table, std::memory_order_release);
}

class UnknownErrorSpaceImpl : public ErrorSpaceImpl<UnknownErrorSpaceImpl> {
 public:
  static absl::string_view space_name() { return "UnknownErrorSpace"; }
  // 0 gives "OK"; any other code, say 7, gives "UNKNOWN (code=7)".
  static std::string code_to_string(int code) {
    if (code == 0) return "OK";
    return absl::StrCat("UNKNOWN (code=", code, ")");
  }
  static absl::StatusCode canonical_code(int code) {
    return code == 0 ? absl::StatusCode::kOk : absl::StatusCode::kUnknown;
  }
};

// The built-in spaces register at load time.
ABSL_ATTRIBUTE_UNUSED const bool generic_registered =
    ErrorSpace::Registerer<GenericErrorSpace>::register_token;
ABSL_ATTRIBUTE_UNUSED const bool posix_registered =
    ErrorSpace::Registerer<PosixErrorSpaceImpl>::register_token;
ABSL_ATTRIBUTE_UNUSED const bool unknown_registered =
    ErrorSpace::Registerer<UnknownErrorSpaceImpl>::register_token;

}  // namespace

bool ErrorSpace::Register(const ErrorSpace* (*factory)()) {
  absl::MutexLock lock(&space_lock);
  // Once the static table is published it no longer changes, so the factory runs now and its space
  // lands in the dynamic table.
  if (static_spaces.load(std::memory_order_acquire) != nullptr) {
    const ErrorSpace* space = factory();
    StoreDynamicSpace(space->SpaceName(), space);
    return true;
  }
  if (pending_static_spaces == nullptr) pending_static_spaces = new std::vector<SpaceFactory>;
  pending_static_spaces->push_back(factory);
  return true;
}

void ErrorSpace::Register(absl::string_view name, const ErrorSpace* space) {
  absl::MutexLock lock(&space_lock);
  StoreDynamicSpace(name, space);
}

const ErrorSpace* ErrorSpace::Find(absl::string_view name) {
  if (name == kGenericSpaceName) return CanonicalErrorSpace();
  const SpaceMap* statics = static_spaces.load(std::memory_order_acquire);
  if (statics == nullptr) {
    BuildStaticSpaces();
    statics = static_spaces.load(std::memory_order_acquire);
  }
  if (auto it = statics->find(name); it != statics->end()) return it->second;
  // This unlocked null check skips the shared lock when nothing has ever been stored dynamically.
  if (dynamic_spaces.load(std::memory_order_acquire) == nullptr) return nullptr;
  absl::ReaderMutexLock lock(&space_lock);
  const SpaceMap* dynamics = dynamic_spaces.load(std::memory_order_relaxed);
  auto it = dynamics->find(name);
  return it == dynamics->end() ? nullptr : it->second;
}

absl::string_view GenericErrorSpace::space_name() { return kGenericSpaceName; }

// 0 gives "OK" and 20 is shown as "unknown". Invalid values such as 17 print as their digits, and
// valid codes are lower-cased, so 5 gives "not_found".
std::string GenericErrorSpace::code_to_string(int code) {
  if (code == 0) return "OK";
  if (code == error::DO_NOT_USE_RESERVED_FOR_FUTURE_EXPANSION_USE_DEFAULT_IN_SWITCH_INSTEAD_) {
    return code_to_string(error::UNKNOWN);
  }
  if (!error::Code_IsValid(code)) return absl::StrCat(code);
  return absl::AsciiStrToLower(error::Code_Name(static_cast<error::Code>(code)));
}

absl::StatusCode GenericErrorSpace::canonical_code(int code) {
  // Codes 0 to 16 keep their number; everything else, including the reserved 20, maps to kUnknown.
  if (code >= 0 && code <= static_cast<int>(absl::StatusCode::kUnauthenticated)) {
    return static_cast<absl::StatusCode>(code);
  }
  return absl::StatusCode::kUnknown;
}

absl::string_view PosixErrorSpaceImpl::space_name() { return "util::PosixErrorSpace"; }

std::string PosixErrorSpaceImpl::code_to_string(int code) {
  return absl::base_internal::StrError(code);
}

absl::StatusCode PosixErrorSpaceImpl::canonical_code(int code) {
  return ErrnoToCanonicalCode(code);
}

const ErrorSpace* CanonicalErrorSpace() { return GenericErrorSpace::GetBase(); }

const ErrorSpace* PosixErrorSpace() { return PosixErrorSpaceImpl::GetBase(); }

absl::StatusCode ErrnoToCanonicalCode(int errno_value) {
  return absl::ErrnoToStatusCode(errno_value);
}

namespace status_internal {
const ErrorSpace* UnknownErrorSpace() { return UnknownErrorSpaceImpl::GetBase(); }
}  // namespace status_internal

}  // namespace util
