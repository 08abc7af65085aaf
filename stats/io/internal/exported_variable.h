// `ExportedVariable<T>`: an exported variable that publishes one value of type T, read through a
// pointer to the owner's storage or by calling a function, and printed when a query asks.
//
//   static ExportedVariable<int64_t> requests("requests", &mu, &request_count,
//                                             EV_DOC("Requests served."));
//
// The variable never owns its value. The value, and the mutex that guards it (may be null), must
// outlive the variable; writers of a pointed-to value hold the same mutex. The variable registers
// itself at the end of construction and unregisters, waiting for running queries, when destroyed.
//
// Values print as: strings through ExportedVariableList::PrintQuotedString (up to the first NUL),
// integers in decimal, bools as 1 or 0, doubles as "%.12g", floats as "%g".
#ifndef STATS_IO_INTERNAL_EXPORTED_VARIABLE_H_
#define STATS_IO_INTERNAL_EXPORTED_VARIABLE_H_

#include <functional>
#include <string>
#include <utility>

#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "stats/io/internal/exported_variable_list.h"
#include "strings/bytestream.h"

void WriteExportedValue(NUVIOx_strings::ByteSink* out, const std::string& value);
void WriteExportedValue(NUVIOx_strings::ByteSink* out, absl::string_view value);
void WriteExportedValue(NUVIOx_strings::ByteSink* out, long value);
void WriteExportedValue(NUVIOx_strings::ByteSink* out, long long value);
void WriteExportedValue(NUVIOx_strings::ByteSink* out, int value);
void WriteExportedValue(NUVIOx_strings::ByteSink* out, unsigned int value);
void WriteExportedValue(NUVIOx_strings::ByteSink* out, bool value);
void WriteExportedValue(NUVIOx_strings::ByteSink* out, double value);
void WriteExportedValue(NUVIOx_strings::ByteSink* out, float value);

template <typename T>
class ExportedVariable : public ExportedVariableList {
 public:
  // Reads `*value` under `mutex` (which may be null).
  ExportedVariable(absl::string_view name, absl::Mutex* mutex, const T* value,
                   const char* docstring = nullptr)
      : ExportedVariableList(name, mutex, docstring), value_(value) {
    Initialize();
  }
  // Calls `value` under `mutex` (which may be null) each time the variable is printed.
  ExportedVariable(absl::string_view name, absl::Mutex* mutex, std::function<T()> value,
                   const char* docstring = nullptr)
      : ExportedVariableList(name, mutex, docstring), value_function_(std::move(value)) {
    Initialize();
  }
  ~ExportedVariable() override { Destroy(); }

  void PrintMe(NUVIOx_strings::ByteSink* out) override {
    absl::Mutex* mu = mutex();
    if (mu != nullptr) mu->Lock();
    if (value_ != nullptr) {
      WriteExportedValue(out, *value_);
    } else {
      WriteExportedValue(out, value_function_());
    }
    if (mu != nullptr) mu->Unlock();
  }

 private:
  const T* value_ = nullptr;
  std::function<T()> value_function_;
};

#endif  // STATS_IO_INTERNAL_EXPORTED_VARIABLE_H_
