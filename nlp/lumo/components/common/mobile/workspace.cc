/*
 * Assigns process-wide type ids, prints the registry's requested workspaces, and manages a set's
 * slots. Reset sizes the lists from the registry, Clear deletes the owned workspaces, and the slot
 * accessors check bounds before indexing.
 */
#include "nlp/lumo/components/common/mobile/workspace.h"

#include <atomic>

namespace nlp_lumo {
namespace mobile {

int GetFreshTypeId() {
  static std::atomic<int> counter{0};
  // fetch_add returns the value before the increment, so ids start at 0 and each call yields a
  // distinct id, even across threads.
  return counter.fetch_add(1);
}

std::string WorkspaceRegistry::DebugString() const {
  std::string text;
  for (const auto& entry : workspace_names_) {
    const auto type = workspace_types_.find(entry.first);
    // find rather than operator[] keeps this const method from inserting; a missing type entry
    // prints as an empty name.
    const std::string type_name = type == workspace_types_.end() ? std::string() : type->second;
    for (const std::string& name : entry.second) {
      LiteStrAppend(&text, "\n  ", type_name, " :: ", name);
    }
  }
  return text;
}

void WorkspaceSet::Reset(const WorkspaceRegistry& registry) {
  // Clearing first deletes the previous object's workspaces, so they are not leaked when the lists
  // are resized.
  Clear();
  // There is one list per id from 0 to the largest requested id. Ids never requested keep empty
  // lists: a registry holding only id 3 gives four lists, three of them empty.
  workspaces_.resize(registry.max_workspace_id() + 1);
  for (const auto& entry : registry.WorkspaceNames()) {
    // Slots start null, so Has reports false until Set stores a workspace.
    workspaces_[entry.first].resize(entry.second.size(), nullptr);
  }
}

void WorkspaceSet::Clear() {
  for (std::vector<Workspace*>& slots : workspaces_) {
    for (Workspace* workspace : slots) delete workspace;
  }
  workspaces_.clear();
}

Workspace* WorkspaceSet::Slot(int type_id, int index) const {
  // The check stops the process with "Workspace not requested" when the index lies outside what
  // Reset made.
  LUMO_LITE_CHECK(type_id < static_cast<int>(workspaces_.size()) && index >= 0 &&
                  index < static_cast<int>(workspaces_[type_id].size()))
      << "Workspace not requested";
  return workspaces_[type_id][index];
}

Workspace*& WorkspaceSet::MutableSlot(int type_id, int index) {
  LUMO_LITE_CHECK(type_id < static_cast<int>(workspaces_.size()) && index >= 0 &&
                  index < static_cast<int>(workspaces_[type_id].size()))
      << "Workspace not requested";
  return workspaces_[type_id][index];
}

}  // namespace mobile
}  // namespace nlp_lumo
