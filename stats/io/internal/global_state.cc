/*
 * A process-wide registry of exported variables and exporter callbacks behind one mutex, mu_.
 * Variables sit in a slot vector indexed by id, with a free list for reuse. They are also indexed
 * by full name (a vector, newest first) and by name without labels (a set), and both index keys
 * view a member's own name. Exporters and selective exporters use Table, which has the same slot
 * and free-list scheme. alternatives_ maps an exporter id to the selective exporter that stands in
 * for it. Each entry is wrapped in a state with an in_use count and a removed flag. Sweeps raise
 * in_use while formatting, normally with mu_ released. Removal marks the state, unlinks it, then
 * waits on idle until in_use reaches zero before deleting it.
 */
#include "stats/io/internal/global_state.h"

#include <algorithm>
#include <utility>

#include "absl/log/check.h"

namespace expvar {
namespace internal {
namespace {

// Both indexes start this large, so that a usual population of variables never rehashes.
constexpr size_t kInitialBuckets = 1024;

// Removes `state` from the entry of `key` in `index`. When the entry empties it is erased; when
// its key viewed `own_key` (the leaving variable's own name), it is re-keyed to view the name of
// a remaining member, read with `key_of`.
template <typename Index, typename Erase, typename KeyOf>
void Unlink(Index& index, absl::string_view own_key, Erase erase, KeyOf key_of) {
  // The lookup is by content, so the entry found may have a key that views another variable's
  // name.
  auto it = index.find(own_key);
  if (it == index.end()) return;
  erase(it->second);
  if (it->second.empty()) {
    index.erase(it);
    return;
  }
  // The key's storage belongs to another member, so it stays valid after this variable leaves.
  if (it->first.data() != own_key.data()) return;
  // The members are moved out before the erase destroys the entry, then re-inserted under a key
  // that views a remaining member's name.
  auto members = std::move(it->second);
  index.erase(it);
  const absl::string_view new_key = key_of(members);
  index.emplace(new_key, std::move(members));
}

}  // namespace

GlobalState* GlobalState::Get() {
  // Allocated once and never destroyed.
  static GlobalState* const state = new GlobalState;
  return state;
}

GlobalState::GlobalState() {
  absl::MutexLock lock(&mu_);
  by_name_.reserve(kInitialBuckets);
  by_base_name_.reserve(kInitialBuckets);
}

int32_t GlobalState::AddExportedVariableList(ExportedVariableList* variable) {
  // Allocated before the lock is taken, keeping the allocation out of the critical section.
  auto* state = new VariableState(variable);
  absl::MutexLock lock(&mu_);
  int32_t id;
  // Freed ids are reused last-freed first. For example, with ids 0 to 3 live and 1 removed, the
  // next add gets 1.
  if (!free_ids_.empty()) {
    id = free_ids_.back();
    free_ids_.pop_back();
    variables_[id] = state;
  } else {
    id = static_cast<int32_t>(variables_.size());
    variables_.push_back(state);
  }
  // operator[] creates the entry when the name is new, and its key then views this variable's
  // name.
  auto& same_name = by_name_[variable->name()];  // a new key views this variable's name
  // Inserted at the front, so the newest variable with a name comes first, and a single-variable
  // lookup formats it.
  same_name.insert(same_name.begin(), state);
  by_base_name_[variable->name_without_labels()].insert(state);
  return id;
}

void GlobalState::RemoveExportedVariableList(int32_t id, ExportedVariableList* variable) {
  absl::MutexLock lock(&mu_);
  // An unknown or already-cleared id returns without effect.
  if (id < 0 || static_cast<size_t>(id) >= variables_.size() || variables_[id] == nullptr) return;
  VariableState* state = variables_[id];
  // Marked first, so a sweep that still holds this state in a snapshot skips it.
  state->removed = true;
  Unlink(
      by_name_, variable->name(),
      [state](std::vector<VariableState*>& list) {
        list.erase(std::find(list.begin(), list.end(), state));
      },
      [](const std::vector<VariableState*>& list) -> absl::string_view {
        return list.front()->object->name();
      });
  Unlink(
      by_base_name_, variable->name_without_labels(),
      [state](absl::flat_hash_set<VariableState*>& set) { set.erase(state); },
      [](const absl::flat_hash_set<VariableState*>& set) -> absl::string_view {
        return (*set.begin())->object->name_without_labels();
      });
  // The slot is cleared and its id freed inside the same locked section, so no sweep sees a freed
  // id with a live slot.
  variables_[id] = nullptr;
  free_ids_.push_back(id);
  while (state->in_use > 0) state->idle.Wait(&mu_);
  delete state;
}

template <typename T>
void GlobalState::Release(ProtectedState<T>* state) {
  // Runs with mu_ held; the last user wakes removers waiting on idle.
  if (--state->in_use == 0) state->idle.SignalAll();
}

template <typename T, typename Run>
void GlobalState::RunProtected(ProtectedState<T>* state, Run run) {
  // Raised before mu_ is released, so a removal that starts meanwhile waits for this run.
  ++state->in_use;
  // Releasing mu_ lets other threads register, remove and sweep while one variable formats or one
  // callback runs.
  if (unlock_while_formatting_) {
    mu_.Unlock();
    run(state->object);
    mu_.Lock();
  } else {
    run(state->object);
  }
  Release(state);
}

template <typename T>
void GlobalState::Retire(ProtectedState<T>* state) {
  // The same wait as in RemoveExportedVariableList: waiting on idle releases mu_, and the state is
  // deleted only after the last run ends.
  state->removed = true;
  while (state->in_use > 0) state->idle.Wait(&mu_);
  delete state;
}

void GlobalState::Format(VariableState* state, ExpVarFormatter* formatter) {
  RunProtected(state, [formatter](ExportedVariableList* variable) { formatter->Add(variable); });
}

// The states arrive by value, as a copy of the index entry, so changes to the entry during
// formatting do not disturb the loop.
void GlobalState::FormatAll(std::vector<VariableState*> states, ExpVarFormatter* formatter) {
  // The entry these states came from may change while the mutex is released; the raised counts
  // keep every state of the snapshot alive until it has had its turn.
  for (VariableState* state : states) ++state->in_use;
  for (VariableState* state : states) {
    // A state removed while it waited its turn is skipped but still released, so its remover is
    // woken.
    if (!state->removed) Format(state, formatter);
    Release(state);
  }
}

int GlobalState::SweepExportedVariableList(ExpVarFormatter* formatter) {
  absl::MutexLock lock(&mu_);
  int visited = 0;
  // The table may grow or shrink while the mutex is released: re-read it for every slot.
  for (size_t i = 0; i < variables_.size(); ++i) {
    VariableState* state = variables_[i];
    if (state == nullptr) continue;
    // Counts live slots, whether or not they are formatted.
    ++visited;
    if (!state->removed) Format(state, formatter);
  }
  return visited;
}

int GlobalState::SweepExportedVariableListNames(ExpVarFormatter* formatter,
                                                const std::vector<std::string>& names,
                                                bool all_with_same_name,
                                                std::vector<std::string>* missing) {
  absl::MutexLock lock(&mu_);
  int found = 0;
  // found counts names that matched, not variables formatted; names absent or with an empty entry
  // go to missing.
  for (const std::string& name : names) {
    const auto it = by_name_.find(name);
    if (it == by_name_.end() || it->second.empty()) {
      missing->push_back(name);
      continue;
    }
    ++found;
    if (all_with_same_name) {
      FormatAll(it->second, formatter);
    } else {
      // Only the front, the newest variable registered under that name.
      FormatAll({it->second.front()}, formatter);
    }
  }
  return found;
}

int GlobalState::SweepExportedVariableListRawNames(ExpVarFormatter* formatter,
                                                   const std::vector<std::string>& names,
                                                   std::vector<std::string>* missing) {
  absl::MutexLock lock(&mu_);
  int found = 0;
  for (const std::string& name : names) {
    const auto it = by_base_name_.find(name);
    if (it == by_base_name_.end() || it->second.empty()) {
      missing->push_back(name);
      continue;
    }
    ++found;
    // Every variable sharing the base name, in the set's unspecified order.
    FormatAll(std::vector<VariableState*>(it->second.begin(), it->second.end()), formatter);
  }
  return found;
}

int GlobalState::SweepExportedVariableListRE(ExpVarFormatter* formatter, const RE2& pattern) {
  absl::MutexLock lock(&mu_);
  int matched = 0;
  for (size_t i = 0; i < variables_.size(); ++i) {
    VariableState* state = variables_[i];
    // Full match on the whole name, labels included; the name is read with mu_ held.
    if (state == nullptr || !RE2::FullMatch(state->object->name(), pattern)) continue;
    ++matched;
    if (!state->removed) Format(state, formatter);
  }
  return matched;
}

template <typename T>
int32_t GlobalState::Table<T>::Add(ProtectedState<T>* state) {
  // Same reuse rule as for variables: the last freed id first, otherwise a new slot at the end.
  if (free_ids.empty()) {
    slots.push_back(state);
    return static_cast<int32_t>(slots.size() - 1);
  }
  const int32_t id = free_ids.back();
  free_ids.pop_back();
  slots[id] = state;
  return id;
}

template <typename T>
ProtectedState<T>* GlobalState::Table<T>::Remove(int32_t id, T* object, const char* kind) {
  // Aborts on a second unregister of the same id, or when the id's slot holds a different object.
  CHECK(id >= 0 && static_cast<size_t>(id) < slots.size() && slots[id] != nullptr &&
        slots[id]->object == object)
      << "Unregistering " << kind << " " << id
      << " that is not registered: the handle was already unregistered";
  ProtectedState<T>* state = slots[id];
  slots[id] = nullptr;
  free_ids.push_back(id);
  return state;
}

int32_t GlobalState::AddExporterCallback(ExporterCallback* callback) {
  auto* state = new ProtectedState<ExporterCallback>(callback);
  absl::MutexLock lock(&mu_);
  return exporters_.Add(state);
}

void GlobalState::RemoveExporterCallback(int32_t id, ExporterCallback* callback) {
  absl::MutexLock lock(&mu_);
  auto* state = exporters_.Remove(id, callback, "exporter");
  // Drops any alternative registered for this exporter.
  alternatives_.erase(id);
  Retire(state);
}

int32_t GlobalState::AddSelectiveExporterCallback(int32_t alternative_of,
                                                  SelectiveExporterCallback* callback) {
  auto* state = new ProtectedState<SelectiveExporterCallback>(callback);
  absl::MutexLock lock(&mu_);
  const int32_t id = selective_exporters_.Add(state);
  // emplace does not overwrite, so an exporter keeps the first alternative registered for it.
  if (alternative_of >= 0) alternatives_.emplace(alternative_of, id);  // the first one stays
  return id;
}

void GlobalState::RemoveSelectiveExporterCallback(int32_t id,
                                                  SelectiveExporterCallback* callback) {
  absl::MutexLock lock(&mu_);
  auto* state = selective_exporters_.Remove(id, callback, "selective exporter");
  // Each selective id enters alternatives_ at most once, when it is added, so removing the first
  // mapping found removes the only one.
  for (auto it = alternatives_.begin(); it != alternatives_.end(); ++it) {
    if (it->second == id) {
      alternatives_.erase(it);
      break;
    }
  }
  Retire(state);
}

template <typename T, typename Run, typename Skip>
int GlobalState::SweepTable(Table<T>& table, Run run, Skip skip) {
  int ran = 0;
  // The table may change while the mutex is released: re-read it for every slot.
  for (size_t i = 0; i < table.slots.size(); ++i) {
    ProtectedState<T>* state = table.slots[i];
    if (state == nullptr || skip(static_cast<int32_t>(i))) continue;
    ++ran;
    if (!state->removed) RunProtected(state, run);
  }
  return ran;
}

int GlobalState::SweepAllExporterCallback(ListProto* list) {
  absl::MutexLock lock(&mu_);
  return SweepTable(
      exporters_, [list](ExporterCallback* callback) { callback->Run(list); },
      [](int32_t) { return false; });
}

int GlobalState::SweepExporterCallbackWithoutAlternatives(ListProto* list) {
  absl::MutexLock lock(&mu_);
  return SweepTable(
      exporters_, [list](ExporterCallback* callback) { callback->Run(list); },
      [this](int32_t id) ABSL_NO_THREAD_SAFETY_ANALYSIS { return alternatives_.contains(id); });
}

int GlobalState::SweepSelectiveExporterCallback(const std::vector<absl::string_view>& names,
                                                ListProto* list) {
  absl::MutexLock lock(&mu_);
  return SweepTable(
      selective_exporters_,
      [&names, list](SelectiveExporterCallback* callback) { callback->Run(names, list); },
      [](int32_t) { return false; });
}

void GlobalState::SetTestMode() {
  absl::MutexLock lock(&mu_);
  // Formatting then runs with mu_ held, so sweeps and registrations wait for each other.
  unlock_while_formatting_ = false;
}

}  // namespace internal
}  // namespace expvar

// Public entry point; it affects every formatting sweep that follows in the process.
void SetExportedVariableFormatTestMode() { expvar::internal::GlobalState::Get()->SetTestMode(); }
