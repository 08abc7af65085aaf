/*
 * Registers plain and selective exporter callbacks with the global registry and helps exporters
 * fill variable lists. Each registration first logs the callback and checks it, then stores it in
 * GlobalState. The returned handle pairs the registry id with the callback, and unregistering
 * needs both of them. The Add* helpers append named variables or map pairs. SetDocstring accepts
 * only docstrings that start with the marker byte. The RegisterVariableExporter classes tie one
 * registration to an object's lifetime.
 */
#include "stats/io/internal/exporter.h"


#include "absl/log/check.h"
#include "absl/log/log.h"
#include "base/stack_trace.h"

namespace expvar {
namespace {

// Leading byte of a docstring in the EV_DOC form; SetDocstring strips it before storing the text.
constexpr char kDocstringMarker = '\001';

internal::GlobalState* Registry() { return internal::GlobalState::Get(); }

// Logs and checks a callback about to be registered.
template <typename Callback>
void CheckRegistrable(Callback* callback, const char* what) {
  // The log line comes before the null check, so the stack trace of a bad registration is still
  // logged at verbosity 8.
  VLOG(8) << what << static_cast<const void*>(callback)
          << "\nStacktrace is: " << base::CurrentStackTrace();
  CHECK(callback != nullptr);
  // The callback is run repeatedly, once per query, so a callback that can run only once is
  // rejected here.
  callback->CheckIsRepeatable();
}

// True for a handle that names a registration; logs a handle that is neither that nor default.
template <typename Handle>
bool IsRegisteredHandle(const Handle& handle, const char* kind) {
  // The default handle (id -1, no callback) quietly names nothing.
  if (handle.id() == -1 && handle.callback() == nullptr) return false;
  if (handle.id() >= 0 && handle.callback() != nullptr) return true;
  // A handle with a valid id but no callback, or the reverse, is logged with a stack trace and
  // rejected.
  LOG(WARNING) << "Attempting to unregister a corrupt " << kind << ".\n"
               << base::CurrentStackTrace();
  return false;
}

VariableProto* AddVariable(absl::string_view name, ListProto* list) {
  VariableProto* variable = list->add_variable();
  // Data and size are passed together, so names with embedded NULs are kept whole.
  variable->set_name(name.data(), name.size());
  return variable;
}

MapProto::Pairs* AddPair(absl::string_view key, MapProto* map) {
  MapProto::Pairs* pair = map->add_pairs();
  pair->set_key(key.data(), key.size());
  return pair;
}

}  // namespace

ExporterHandle RegisterExporter(ExporterCallback* callback) {
  CheckRegistrable(callback, "Registering exported variable exporter: ");
  return ExporterHandle(Registry()->AddExporterCallback(callback), callback);
}

bool UnregisterExporter(ExporterHandle handle) {
  if (!IsRegisteredHandle(handle, "ExporterHandle")) return false;
  Registry()->RemoveExporterCallback(handle.id(), handle.callback());
  return true;
}

SelectiveExporterHandle RegisterSelectiveExporter(SelectiveExporterCallback* callback) {
  CheckRegistrable(callback, "Registering exported selective variable exporter: ");
  // An id of -1, the default handle's id, ties this selective exporter to no plain exporter.
  return SelectiveExporterHandle(Registry()->AddSelectiveExporterCallback(-1, callback),
                                 callback);
}

SelectiveExporterHandle RegisterSelectiveExporterAsAlternative(
    ExporterHandle exporter, SelectiveExporterCallback* callback) {
  CheckRegistrable(callback, "Registering exported selective variable exporter: ");
  // Passing a default ExporterHandle gives -1 here, which registers the same way as
  // RegisterSelectiveExporter.
  return SelectiveExporterHandle(
      Registry()->AddSelectiveExporterCallback(exporter.id(), callback), callback);
}

bool UnregisterSelectiveExporter(SelectiveExporterHandle handle) {
  if (!IsRegisteredHandle(handle, "SelectiveExporterHandle")) return false;
  Registry()->RemoveSelectiveExporterCallback(handle.id(), handle.callback());
  return true;
}

void AddInt(absl::string_view name, int64_t value, ListProto* list, const char* docstring) {
  VariableProto* variable = AddVariable(name, list);
  variable->set_int_value(value);
  SetDocstring(docstring, variable);
}

void AddFloat(absl::string_view name, double value, ListProto* list, const char* docstring) {
  VariableProto* variable = AddVariable(name, list);
  variable->set_double_value(value);
  SetDocstring(docstring, variable);
}

void AddString(absl::string_view name, absl::string_view value, ListProto* list,
               const char* docstring) {
  VariableProto* variable = AddVariable(name, list);
  variable->set_string_value(value.data(), value.size());
  SetDocstring(docstring, variable);
}

MapProto* AddMap(absl::string_view name, absl::string_view label, ListProto* list,
                 const char* docstring) {
  VariableProto* variable = AddVariable(name, list);
  SetDocstring(docstring, variable);
  // The value is set by creating the map message, so the variable holds a map value even before
  // any pair is added.
  MapProto* map = variable->mutable_value_map();
  map->set_label(label.data(), label.size());
  return map;
}

void AddMapInt(absl::string_view key, int64_t value, MapProto* map) {
  AddPair(key, map)->set_int_value(value);
}

void AddMapFloat(absl::string_view key, double value, MapProto* map) {
  AddPair(key, map)->set_double_value(value);
}

void AddMapString(absl::string_view key, absl::string_view value, MapProto* map) {
  AddPair(key, map)->set_string_value(value.data(), value.size());
}

void SetDocstring(const char* docstring, VariableProto* variable) {
  // Null or empty means no docstring, and the field stays unset.
  if (docstring == nullptr || docstring[0] == '\0') return;
  if (docstring[0] == kDocstringMarker) {
    // `docstring + 1` skips the marker byte, so only the text is stored.
    variable->set_docstring(docstring + 1);
    return;
  }
  // Text without the marker is logged with the variable's name and dropped; the variable gets no
  // docstring.
  LOG(ERROR) << "/varz docstrings should be created with the EV_DOC macro.  "
             << "name = [" << variable->name() << "]. "
             << "Ignoring: " << docstring;
}

}  // namespace expvar

RegisterVariableExporter::~RegisterVariableExporter() {
  // A default handle (Init never called) makes unregistering return false, which is fatal here.
  // Unregistering waits for running invocations, so the callback is deleted only after none can
  // still use it.
  CHECK(expvar::UnregisterExporter(handle_));
  // Null when the callback is not owned, which makes this delete do nothing.
  delete owned_callback_;
}

void RegisterVariableExporter::Init(expvar::ExporterCallback* callback, bool owned) {
  handle_ = expvar::RegisterExporter(callback);
  // Only an owned callback is remembered, because only it is deleted by the destructor.
  if (owned) owned_callback_ = callback;
}

RegisterSelectiveVariableExporter::~RegisterSelectiveVariableExporter() {
  // Same as the plain form: fatal unless a registration made by Init is removed.
  CHECK(expvar::UnregisterSelectiveExporter(handle_));
  delete owned_callback_;
}

void RegisterSelectiveVariableExporter::Init(expvar::SelectiveExporterCallback* callback,
                                             bool owned) {
  handle_ = expvar::RegisterSelectiveExporter(callback);
  if (owned) owned_callback_ = callback;
}
