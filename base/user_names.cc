/*
 * Answers user and group questions through four reentrant directory calls, reached through a
 * replaceable function table. Each kind of question has its own process-wide cache in front of the
 * calls. Each public lookup builds an NSSInfo of the matching kind on the stack. Its Lookup checks
 * the cache under cache_lock; on a miss or an expired record it runs the directory call under
 * call_lock with no cache lock held, then stores the fresh record. Answers are shared_ptrs into
 * cache records, so an entry survives its eviction. The effective user's name is kept separately
 * and refreshed only when the uid asked for changes.
 */
#include "base/user_names.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <utility>

#include "absl/debugging/leak_check.h"
#include "absl/flags/flag.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"

ABSL_FLAG(int32_t, nsscache_timeout, 2, "Seconds for which a user or group lookup is cached.");

namespace {

using user_names_internal::DirectoryCalls;

constexpr DirectoryCalls kSystemCalls = {getpwuid_r, getgrgid_r, getpwnam_r, getgrnam_r};
// Atomic so tests can swap the table while lookups run. Each Call* wrapper loads it once per
// directory call.
std::atomic<const DirectoryCalls*> directory_calls{&kSystemCalls};

// How the key of each kind of question is passed to the directory call.
uid_t SystemKey(uid_t id) { return id; }
// The pointer refers into the caller's key string, which outlives the call because Ask takes the
// key by reference.
const char* SystemKey(const std::string& name) { return name.c_str(); }

int CallGetpwuid(uid_t k, passwd* e, char* b, size_t n, passwd** r) {
  return directory_calls.load()->getpwuid(k, e, b, n, r);
}
int CallGetgrgid(gid_t k, group* e, char* b, size_t n, group** r) {
  return directory_calls.load()->getgrgid(k, e, b, n, r);
}
int CallGetpwnam(const char* k, passwd* e, char* b, size_t n, passwd** r) {
  return directory_calls.load()->getpwnam(k, e, b, n, r);
}
int CallGetgrnam(const char* k, group* e, char* b, size_t n, group** r) {
  return directory_calls.load()->getgrnam(k, e, b, n, r);
}

// One kind of question (entry by uid, gid, user name or group name), with its process-wide cache.
// An object lives on the caller's stack for one question and holds the answer it found.
template <typename Entry, typename Key, typename SystemKeyType,
          int (*SystemCall)(SystemKeyType, Entry*, char*, size_t, Entry**)>
class NSSInfo {
 public:
  struct CacheRec {
    bool found = false;
    Entry entry{};
    // Starts at 1024 bytes and is grown by Ask on ERANGE. Because the buffer belongs to the shared
    // record, its strings stay valid while any shared_entry copy lives.
    std::string buffer = std::string(1024, '\0');  // the entry's strings point in here
    // Set after the directory call returns, so the timeout counts from the answer, not from the
    // question.
    absl::Time expiry;
  };

  // The flag is read per lookup object. A changed nsscache_timeout affects records stored from
  // then on; cached records keep their old expiry.
  NSSInfo() : timeout_(absl::Seconds(absl::GetFlag(FLAGS_nsscache_timeout))) {}

  // True when an entry exists; it is then held by this object.
  bool Lookup(const Key& key) {
    {
      absl::MutexLock lock(&state().cache_lock);
      // Drops any earlier answer, so a false return leaves no record held.
      record_.reset();
      auto it = state().cache.find(key);
      if (it != state().cache.end()) {
        // A record is fresh while now <= expiry. With a timeout of 0, a record stored at time T is
        // reused only at T; at T+1ms the key is fetched again.
        if (absl::Now() <= it->second->expiry) {
          // A cached absence answers false without a directory call.
          if (!it->second->found) return false;
          record_ = it->second;
          return true;
        }
        // The expired record leaves the map here. Callers holding its shared_ptr keep it alive.
        state().cache.erase(it);
      }
    }
    // The directory call runs outside cache_lock, so two threads may ask for the same key at once.
    // Each uses its own answer, but the map keeps whichever was stored first.
    auto record = std::make_shared<CacheRec>();
    Ask(key, record.get());
    record->expiry = absl::Now() + timeout_;
    {
      absl::MutexLock lock(&state().cache_lock);
      state().cache.emplace(key, record);  // a record another thread stored meanwhile is kept
    }
    if (!record->found) return false;
    record_ = std::move(record);
    return true;
  }

  const Entry& entry() const { return record_->entry; }
  // The entry, sharing ownership of its record.
  std::shared_ptr<Entry> shared_entry() const {
    // Aliasing constructor: the pointer addresses the entry but owns the whole record, including
    // the buffer its strings point into.
    return std::shared_ptr<Entry>(record_, &record_->entry);
  }

  static void ClearCache() {
    absl::MutexLock lock(&state().cache_lock);
    state().cache.clear();
  }

 private:
  struct State {
    absl::Mutex cache_lock;
    std::map<Key, std::shared_ptr<CacheRec>> cache;
    absl::Mutex call_lock;  // calls of one kind never overlap
  };

  // Never destroyed: lookups may run while the process exits.
  static State& state() {
    static State* state = new State;
    return *state;
  }

  // Runs the directory call, growing the buffer while it answers ERANGE.
  static void Ask(const Key& key, CacheRec* record) {
    for (;;) {
      Entry* result = nullptr;
      int error;
      {
        absl::MutexLock lock(&state().call_lock);
        absl::LeakCheckDisabler no_leak_reports;  // the directory service may cache allocations
        error = SystemCall(SystemKey(key), &record->entry, record->buffer.data(),
                           record->buffer.size(), &result);
      }
      // Success needs both a zero return and a non-null result. Zero with a null result means no
      // such entry and leaves found false.
      if (error == 0 && result != nullptr) {
        record->found = true;
        return;
      }
      // Any error other than ERANGE ends the lookup as not found.
      if (error != ERANGE) return;
      const size_t size = record->buffer.size();
      // Grows eightfold below 512 KiB and doubles from there: 1024, 8192, 65536, 524288, 1048576,
      // then 2, 4, 8 and 16 MiB.
      const size_t grown = size < 524288 ? size * 8 : size * 2;
      // A size equal to kMaxBufferSize is still tried. Only the step past it, 32 MiB, gives up
      // with found still false.
      if (grown > user_names_internal::kMaxBufferSize) return;
      record->buffer.assign(grown, '\0');
    }
  }

  const absl::Duration timeout_;
  std::shared_ptr<CacheRec> record_;
};

using UserByUID = NSSInfo<passwd, uid_t, uid_t, CallGetpwuid>;
using GroupByGID = NSSInfo<group, gid_t, gid_t, CallGetgrgid>;
using UserByName = NSSInfo<passwd, std::string, const char*, CallGetpwnam>;
using GroupByName = NSSInfo<group, std::string, const char*, CallGetgrnam>;

struct EffectiveUserName {
  uid_t uid;
  std::string name;
};

absl::Mutex effective_user_name_lock(absl::kConstInit);
// Replaced whenever a different uid is asked for. An empty name from a failed lookup is cached
// like any other.
EffectiveUserName* effective_user_name ABSL_GUARDED_BY(effective_user_name_lock) = nullptr;

}  // namespace

std::string UserName(uid_t uid) {
  if (uid == 0) return "root";
  // Only the effective uid goes to the process-long cache; any other uid uses the timed cache for
  // its kind.
  if (uid == geteuid()) return MyUserName_Cached(uid);
  return UserName_UnCached(uid);
}

std::string MyUserName() { return MyUserName_Cached(geteuid()); }

std::string MyUserName_Cached(uid_t uid) {
  absl::MutexLock lock(&effective_user_name_lock);
  // The lookup runs while effective_user_name_lock is held, so concurrent callers wait for it
  // instead of asking twice.
  if (effective_user_name == nullptr || effective_user_name->uid != uid) {
    delete effective_user_name;
    effective_user_name = new EffectiveUserName{uid, UserName_UnCached(uid)};
  }
  return effective_user_name->name;
}

std::string UserName_UnCached(uid_t uid) {
  std::string name;
  // The result is ignored, so a failed lookup returns the empty string.
  LookupNameByUID(uid, &name);
  return name;
}

bool LookupNameByUID(uid_t uid, std::string* name) {
  UserByUID info;
  if (!info.Lookup(uid)) return false;
  *name = info.entry().pw_name;
  return true;
}

bool LookupGroupNameByGID(gid_t gid, std::string* name) {
  GroupByGID info;
  if (!info.Lookup(gid)) return false;
  *name = info.entry().gr_name;
  return true;
}

bool LookupUIDByName(const std::string& name, uid_t* uid) {
  UserByName info;
  if (!info.Lookup(name)) return false;
  *uid = info.entry().pw_uid;
  return true;
}

bool LookupGIDByGroupName(const std::string& name, gid_t* gid) {
  GroupByName info;
  if (!info.Lookup(name)) return false;
  *gid = info.entry().gr_gid;
  return true;
}

std::shared_ptr<passwd> LookupUserByUID(uid_t uid) {
  UserByUID info;
  return info.Lookup(uid) ? info.shared_entry() : nullptr;
}

std::shared_ptr<passwd> LookupUserByName(const std::string& name) {
  UserByName info;
  return info.Lookup(name) ? info.shared_entry() : nullptr;
}

std::shared_ptr<group> LookupGroupByGID(gid_t gid) {
  GroupByGID info;
  return info.Lookup(gid) ? info.shared_entry() : nullptr;
}

std::shared_ptr<group> LookupGroupByGroupName(const std::string& name) {
  GroupByName info;
  return info.Lookup(name) ? info.shared_entry() : nullptr;
}

namespace user_names_internal {

void SetDirectoryCallsForTesting(const DirectoryCalls* calls) {
  // Clears all four caches and the effective user's name, so answers from the previous table are
  // not reused.
  directory_calls.store(calls == nullptr ? &kSystemCalls : calls);
  UserByUID::ClearCache();
  GroupByGID::ClearCache();
  UserByName::ClearCache();
  GroupByName::ClearCache();
  absl::MutexLock lock(&effective_user_name_lock);
  delete effective_user_name;
  effective_user_name = nullptr;
}

}  // namespace user_names_internal
