// `ExportedVariableList`: the base of every exported variable, a named value that the process
// publishes so that it can be printed on request. A subclass supplies the value (`PrintMe`) and
// registers itself with the process-wide registry (global_state.h) as the last step of its
// constructor (`Initialize`), and unregisters as the first step of its destructor (`Destroy`).
//
// Names may carry labels in braces, as in requests{method=get}. The registry keys variables by
// their canonical name, in which text after the label block moves in front of it
// (rpc{a=b}count becomes rpccount{a=b}), and by the name without labels (rpccount).
//
// Docstrings are written with EV_DOC("text"), which puts the marker byte 0x01 in front.
//
// This file also holds the rules by which values become text: `PrintQuotedString` for strings and
// `ConvertValue` for variable messages.
#ifndef STATS_IO_INTERNAL_EXPORTED_VARIABLE_LIST_H_
#define STATS_IO_INTERNAL_EXPORTED_VARIABLE_LIST_H_

#include <cstdint>
#include <string>

#include "absl/flags/declare.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "stats/io/internal/variable.pb.h"
#include "strings/bytestream.h"

// A docstring of an exported variable.
#define EV_DOC(text) "\001" text

// When true, PrintQuotedString keeps newlines instead of turning them into blanks.
ABSL_DECLARE_FLAG(bool, expvar_retain_newlines_in_varz_output);

class ExportedVariableList {
 public:
  ExportedVariableList(const ExportedVariableList&) = delete;
  ExportedVariableList& operator=(const ExportedVariableList&) = delete;
  // Frees the names only: subclasses unregister with Destroy() first.
  virtual ~ExportedVariableList();

  // Appends the variable's current value as text.
  virtual void PrintMe(NUVIOx_strings::ByteSink* out) = 0;

  const std::string& name() const { return name_; }
  const std::string& name_without_labels() const { return name_without_labels_; }
  // The text after the EV_DOC marker, or null.
  const char* docstring() const { return docstring_; }
  // Held while the value is read; may be null.
  absl::Mutex* mutex() const { return mutex_; }
  // Names beginning with "hidden" are left out of listings unless asked for.
  bool hidden() const { return hidden_; }
  // The registry id; -1 while not registered.
  int32_t id() const { return id_; }

  // The canonical form of `name`.
  static std::string CanonicalizeName(absl::string_view name);
  // `name` up to its first '{'.
  static absl::string_view DropLabels(absl::string_view name);

  // Writes `text` for a listing: nothing when empty; quoted when it holds whitespace; double
  // quotes dropped and each run of newlines (with any quotes in it) turned into one blank, unless
  // expvar_retain_newlines_in_varz_output keeps the newlines. Special bytes at the end vanish.
  static void PrintQuotedString(absl::string_view text, NUVIOx_strings::ByteSink* out);
  // The same up to the NUL; "(null)" for a null pointer.
  static void PrintQuotedString(const char* text, NUVIOx_strings::ByteSink* out);
  // Writes the first value present in `variable` (integer, floating, string, map); false when it
  // has none.
  static bool ConvertValue(const expvar::VariableProto& variable, NUVIOx_strings::ByteSink* out);

 protected:
  // `mutex` (may be null) is held while the value is read; `docstring` (null, empty or in the
  // EV_DOC form) must outlive the variable. Does not register.
  ExportedVariableList(absl::string_view name, absl::Mutex* mutex, const char* docstring);

  // Registers the variable. Subclasses call it last in their constructor, once the value can be
  // printed.
  void Initialize();
  // Unregisters the variable, waiting until no sweep is printing it. Subclasses call it first in
  // their destructor, without holding the variable's mutex. Calling it twice is fatal.
  void Destroy();

 private:
  absl::Mutex* mutex_;
  const char* docstring_ = nullptr;
  std::string name_;
  std::string name_without_labels_;
  int32_t id_ = -1;
  bool hidden_;
};

// Holds the registry mutex while formatters print, for tests that need a fixed order of events.
void SetExportedVariableFormatTestMode();

#endif  // STATS_IO_INTERNAL_EXPORTED_VARIABLE_LIST_H_
