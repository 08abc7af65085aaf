// Exporters: components that publish exported variables by computing them when a query runs,
// instead of keeping variable objects.
//
//   void ExportQueueSizes(expvar::ListProto* list) {
//     expvar::AddInt("queue-length", queue_length, list, EV_DOC("Requests waiting."));
//   }
//   RegisterVariableExporter exporter(ToPermanentCallback(&ExportQueueSizes), /*owned=*/true);
//
// A plain exporter appends every variable it knows to the list it is given; a selective exporter
// receives the names a query asks for and appends only those it knows. Queries run the exporters
// after the registered variables, in registration-id order. A selective exporter registered as
// the alternative of a plain one answers named queries in its place.
//
// Callbacks must be repeatable and stay valid while registered; the registry never owns them.
// They run on the querying thread without the registry mutex (so they may read or register
// variables), possibly on several threads at once, each run with its own list. Unregistering
// waits until every running invocation has returned, so an exporter must not unregister itself.
#ifndef STATS_IO_INTERNAL_EXPORTER_H_
#define STATS_IO_INTERNAL_EXPORTER_H_

#include <cstdint>

#include "absl/strings/string_view.h"
#include "stats/io/internal/global_state.h"
#include "stats/io/internal/variable.pb.h"
#include "util/functional/callback.h"

namespace expvar {

// Names a registered exporter. The default handle (id -1, no callback) names none.
class ExporterHandle {
 public:
  ExporterHandle() = default;
  ExporterHandle(int32_t id, ExporterCallback* callback) : id_(id), callback_(callback) {}

  int32_t id() const { return id_; }
  ExporterCallback* callback() const { return callback_; }

 private:
  int32_t id_ = -1;
  ExporterCallback* callback_ = nullptr;
};

// Names a registered selective exporter.
class SelectiveExporterHandle {
 public:
  SelectiveExporterHandle() = default;
  SelectiveExporterHandle(int32_t id, SelectiveExporterCallback* callback)
      : id_(id), callback_(callback) {}

  int32_t id() const { return id_; }
  SelectiveExporterCallback* callback() const { return callback_; }

 private:
  int32_t id_ = -1;
  SelectiveExporterCallback* callback_ = nullptr;
};

// Registers `callback` (not null; repeatable, checked through CheckIsRepeatable).
ExporterHandle RegisterExporter(ExporterCallback* callback);
// Unregisters the exporter, waiting for running invocations. False for the default handle
// (silently) and for a handle with a negative id or no callback (logged as corrupt).
// Unregistering a handle twice is fatal.
bool UnregisterExporter(ExporterHandle handle);

SelectiveExporterHandle RegisterSelectiveExporter(SelectiveExporterCallback* callback);
// Registers `callback` to answer named queries in place of `exporter`'s plain exporter. When
// the exporter already has an alternative, that first one keeps the place.
SelectiveExporterHandle RegisterSelectiveExporterAsAlternative(ExporterHandle exporter,
                                                               SelectiveExporterCallback* callback);
bool UnregisterSelectiveExporter(SelectiveExporterHandle handle);

// ---- Filling a list. Each appends one element; `docstring` is null or in the EV_DOC form.

void AddInt(absl::string_view name, int64_t value, ListProto* list,
            const char* docstring = nullptr);
void AddFloat(absl::string_view name, double value, ListProto* list,
              const char* docstring = nullptr);
void AddString(absl::string_view name, absl::string_view value, ListProto* list,
               const char* docstring = nullptr);
// Appends a map variable labelled `label` and returns its map, for the AddMap* helpers.
MapProto* AddMap(absl::string_view name, absl::string_view label, ListProto* list,
                 const char* docstring = nullptr);
void AddMapInt(absl::string_view key, int64_t value, MapProto* map);
void AddMapFloat(absl::string_view key, double value, MapProto* map);
void AddMapString(absl::string_view key, absl::string_view value, MapProto* map);
// Sets the docstring of `variable` from an EV_DOC text; null or empty sets nothing, and a text
// without the marker is logged and ignored.
void SetDocstring(const char* docstring, VariableProto* variable);

}  // namespace expvar

// Keeps an exporter registered for the object's lifetime, deleting the callback at the end when
// it owns it.
class RegisterVariableExporter {
 public:
  RegisterVariableExporter() = default;
  RegisterVariableExporter(expvar::ExporterCallback* callback, bool owned) {
    Init(callback, owned);
  }
  RegisterVariableExporter(const RegisterVariableExporter&) = delete;
  RegisterVariableExporter& operator=(const RegisterVariableExporter&) = delete;
  // Unregisters (fatal when that fails, for example when Init was never called).
  ~RegisterVariableExporter();

  // Registers `callback` on a default-constructed object.
  void Init(expvar::ExporterCallback* callback, bool owned);

 private:
  expvar::ExporterHandle handle_;
  expvar::ExporterCallback* owned_callback_ = nullptr;
};

// The same for a selective exporter.
class RegisterSelectiveVariableExporter {
 public:
  RegisterSelectiveVariableExporter() = default;
  RegisterSelectiveVariableExporter(expvar::SelectiveExporterCallback* callback, bool owned) {
    Init(callback, owned);
  }
  RegisterSelectiveVariableExporter(const RegisterSelectiveVariableExporter&) = delete;
  RegisterSelectiveVariableExporter& operator=(const RegisterSelectiveVariableExporter&) = delete;
  ~RegisterSelectiveVariableExporter();

  void Init(expvar::SelectiveExporterCallback* callback, bool owned);

 private:
  expvar::SelectiveExporterHandle handle_;
  expvar::SelectiveExporterCallback* owned_callback_ = nullptr;
};

#endif  // STATS_IO_INTERNAL_EXPORTER_H_
