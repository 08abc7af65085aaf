// The process-wide registry of exported variables: gives out ids, finds variables by canonical
// name, by name without labels and by pattern, and hands them to formatters while other threads
// register and destroy variables. It also holds the exporters (exporter.h): callbacks that
// produce variables as messages when a query runs them.
//
// One mutex guards every table. Formatters and exporters run with it released (unless test mode
// is on), and a variable or exporter being removed waits until no sweep is inside it; a removed
// one is never run again.
#ifndef STATS_IO_INTERNAL_GLOBAL_STATE_H_
#define STATS_IO_INTERNAL_GLOBAL_STATE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "re2/re2.h"
#include "stats/io/internal/exported_variable_list.h"
#include "stats/io/internal/expvar_formatter.h"
#include "stats/io/internal/variable.pb.h"
#include "util/functional/callback.h"

namespace expvar {

// Appends the variables it knows to the list; run by every query that reads exporters.
using ExporterCallback = Callback1<ListProto*>;
// Appends those of the requested names (the first argument) that it knows.
using SelectiveExporterCallback = Callback2<const std::vector<absl::string_view>&, ListProto*>;

namespace internal {

// One registered object as the registry holds it. The object stays owned by its creator.
template <typename T>
struct ProtectedState {
  explicit ProtectedState(T* object) : object(object) {}

  T* object;
  // Sweeps formatting the object right now.
  int32_t in_use = 0;
  // Signalled when `in_use` returns to zero.
  absl::CondVar idle;
  bool removed = false;
};

class GlobalState {
 public:
  // The registry, created on first use (safe under concurrent first use) and never destroyed.
  static GlobalState* Get();

  GlobalState(const GlobalState&) = delete;
  GlobalState& operator=(const GlobalState&) = delete;

  // Registers `variable` and returns its id: the most recently freed id, or the next new one.
  int32_t AddExportedVariableList(ExportedVariableList* variable);
  // Unregisters the variable of `id`; returns once no sweep is formatting it.
  void RemoveExportedVariableList(int32_t id, ExportedVariableList* variable);

  // Formats every variable in id order; returns the number visited.
  int SweepExportedVariableList(ExpVarFormatter* formatter);
  // Formats the variables of each canonical name in `names`: the newest only, or with
  // `all_with_same_name` every one, newest first. Names not registered go to `*missing`. Returns
  // the number of names found.
  int SweepExportedVariableListNames(ExpVarFormatter* formatter,
                                     const std::vector<std::string>& names,
                                     bool all_with_same_name, std::vector<std::string>* missing);
  // Formats every variable whose name without labels is in `names`.
  int SweepExportedVariableListRawNames(ExpVarFormatter* formatter,
                                        const std::vector<std::string>& names,
                                        std::vector<std::string>* missing);
  // Formats every variable whose canonical name fully matches `pattern`; returns how many.
  int SweepExportedVariableListRE(ExpVarFormatter* formatter, const RE2& pattern);

  // Registers an exporter and returns its id (a freed id first).
  int32_t AddExporterCallback(ExporterCallback* callback);
  // Unregisters the exporter of `id`, dropping the alternative registered for it; returns once
  // no sweep is running it. The slot must hold `callback` (fatal otherwise: the handle was
  // already unregistered or its id reused).
  void RemoveExporterCallback(int32_t id, ExporterCallback* callback);
  // Registers a selective exporter; when `alternative_of` is an exporter id, the selective
  // exporter answers named queries in that exporter's place (the first alternative stays).
  int32_t AddSelectiveExporterCallback(int32_t alternative_of, SelectiveExporterCallback* callback);
  // As RemoveExporterCallback, for a selective exporter; drops the mapping to it.
  void RemoveSelectiveExporterCallback(int32_t id, SelectiveExporterCallback* callback);

  // Runs every exporter on `list`, in id order; returns how many ran.
  int SweepAllExporterCallback(ListProto* list);
  // The same, leaving out exporters that have a selective alternative.
  int SweepExporterCallbackWithoutAlternatives(ListProto* list);
  // Runs every selective exporter with `names` on `list`.
  int SweepSelectiveExporterCallback(const std::vector<absl::string_view>& names,
                                     ListProto* list);

  // From now on formatters and exporters run with the registry mutex held.
  void SetTestMode();

 private:
  using VariableState = ProtectedState<ExportedVariableList>;

  // Slots indexed by id; a freed slot is null and its id is reused, most recently freed first.
  template <typename T>
  struct Table {
    int32_t Add(ProtectedState<T>* state);
    // Empties the slot of `id` (which must hold `object`) and returns its state.
    ProtectedState<T>* Remove(int32_t id, T* object, const char* kind);

    std::vector<ProtectedState<T>*> slots;
    std::vector<int32_t> free_ids;
  };

  GlobalState();

  // Formats one state that is not removed, with its in-use count raised.
  void Format(VariableState* state, ExpVarFormatter* formatter) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  // Formats a snapshot of states, each kept alive by a raised in-use count while the mutex may
  // be released.
  void FormatAll(std::vector<VariableState*> states, ExpVarFormatter* formatter)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  template <typename T>
  void Release(ProtectedState<T>* state) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  // Runs `run` on the object of a state that is not removed, as Format does.
  template <typename T, typename Run>
  void RunProtected(ProtectedState<T>* state, Run run) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  // Runs the exporters of `table` whose id `skip` rejects.
  template <typename T, typename Run, typename Skip>
  int SweepTable(Table<T>& table, Run run, Skip skip) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  // Marks `state` removed, waits until no sweep is inside it and frees it.
  template <typename T>
  void Retire(ProtectedState<T>* state) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  absl::Mutex mu_;
  // Canonical name -> states, newest first. Keys view the name of a variable in their own list.
  absl::flat_hash_map<absl::string_view, std::vector<VariableState*>> by_name_
      ABSL_GUARDED_BY(mu_);
  // Name without labels -> states. Keys view the name of a variable in their own set.
  absl::flat_hash_map<absl::string_view, absl::flat_hash_set<VariableState*>> by_base_name_
      ABSL_GUARDED_BY(mu_);
  // Indexed by id; a free id's slot is null.
  std::vector<VariableState*> variables_ ABSL_GUARDED_BY(mu_);
  std::vector<int32_t> free_ids_ ABSL_GUARDED_BY(mu_);
  Table<ExporterCallback> exporters_ ABSL_GUARDED_BY(mu_);
  Table<SelectiveExporterCallback> selective_exporters_ ABSL_GUARDED_BY(mu_);
  // Exporter id -> id of the selective exporter that answers named queries in its place.
  absl::flat_hash_map<int32_t, int32_t> alternatives_ ABSL_GUARDED_BY(mu_);
  bool unlock_while_formatting_ ABSL_GUARDED_BY(mu_) = true;
};

}  // namespace internal
}  // namespace expvar

#endif  // STATS_IO_INTERNAL_GLOBAL_STATE_H_
