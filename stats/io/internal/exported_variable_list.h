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
// This file also holds the rules by which values become text (`PrintQuotedString` for strings,
// `ConvertValue` for variable messages) and the queries that read the variables of the process,
// registered ones and those that exporters (exporter.h) produce, through a formatter
// (expvar_formatter.h):
//
//   IOBuffer out;
//   ExportedVariableList::PrintSelected({"uptime"}, &out, ExportedVariableList::kEmitValues);
//
// Queries run on any thread, concurrently with each other and with registrations.
#ifndef STATS_IO_INTERNAL_EXPORTED_VARIABLE_LIST_H_
#define STATS_IO_INTERNAL_EXPORTED_VARIABLE_LIST_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/flags/declare.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "stats/io/internal/variable.pb.h"
#include "strings/bytestream.h"

// A docstring of an exported variable.
#define EV_DOC(text) "\001" text

// When true, PrintQuotedString keeps newlines instead of turning them into blanks.
ABSL_DECLARE_FLAG(bool, expvar_retain_newlines_in_varz_output);
// When true, a query by name prints every variable of that name (registered ones, newest first,
// and those of plain exporters), not just the newest.
ABSL_DECLARE_FLAG(bool, output_all_variables_with_same_name);

class EV_KeyValueList;
class ExpVarFormatter;
class IOBuffer;
namespace re2 {
class RE2;
}  // namespace re2

class ExportedVariableList {
 public:
  // What a query writes per variable: bits, value in bit 0 and docstring in bit 1.
  enum EmitChoice : int32_t {
    kEmitValues = 1,
    kEmitDocstrings = 2,
    kEmitValuesAndDocstrings = 3,
  };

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

  // ---- Queries. Each hands registered variables first, then exporters' variables, to the
  // formatter. Names asked for are canonicalised (rpc{a=b}x asks for rpcx{a=b}).

  // Every variable, registered ones in id order, then exporters' in exporter order.
  static void SweepAllVariables(ExpVarFormatter* formatter);
  // The variables named in `names` (hidden ones included): registered ones, else what selective
  // exporters answer, else what plain exporters without a selective alternative produce. Names
  // found nowhere are reported to AddNotFound unless "ignore_missing_vars" is among them. True
  // when every name was found.
  static bool SweepSelectedVariables(ExpVarFormatter* formatter,
                                     const std::vector<absl::string_view>& names);
  // Variables and exporter variables whose canonical name fully matches `pattern`, then
  // Finalize. False without writing anything for an invalid pattern, and when nothing matched.
  static bool SweepMatchedVariables(ExpVarFormatter* formatter, const re2::RE2& pattern);
  // Variables whose name without labels is one of `names`. True when every name was found.
  static bool SweepSelectedRawVariables(ExpVarFormatter* formatter,
                                        const std::vector<absl::string_view>& names);

  // ---- Query entry points. Text forms append one line per variable, HTML forms a finished
  // fragment, ToPB forms a serialized EV_KeyValueList.

  static void PrintAll(IOBuffer* out, EmitChoice choice);
  static void PrintAllInHTML(IOBuffer* out, EmitChoice choice);
  static void PrintAllToPB(IOBuffer* out, EmitChoice choice);
  static bool PrintSelected(const std::vector<absl::string_view>& names, IOBuffer* out,
                            EmitChoice choice);
  static bool PrintSelectedInHTML(const std::vector<absl::string_view>& names, IOBuffer* out,
                                  EmitChoice choice);
  static bool PrintSelectedToPB(const std::vector<absl::string_view>& names, IOBuffer* out);
  static bool ExtractSelected(const std::vector<absl::string_view>& names, EV_KeyValueList* out);
  static bool ExtractSelected(const std::vector<absl::string_view>& names,
                              expvar::ListProto* out);
  static bool PrintSelectedRawNames(const std::vector<absl::string_view>& names, IOBuffer* out,
                                    EmitChoice choice);
  static bool PrintSelectedRawNamesInHTML(const std::vector<absl::string_view>& names,
                                          IOBuffer* out, EmitChoice choice);
  static bool PrintSelectedRawNamesToPB(const std::vector<absl::string_view>& names,
                                        IOBuffer* out);
  static bool PrintMatched(const re2::RE2& pattern, bool show_hidden, IOBuffer* out,
                           EmitChoice choice);
  static bool PrintMatched(const re2::RE2& pattern, IOBuffer* out, EmitChoice choice);
  static bool PrintMatchedInHTML(const re2::RE2& pattern, bool show_hidden, IOBuffer* out,
                                 EmitChoice choice);
  static bool PrintMatchedInHTML(const re2::RE2& pattern, IOBuffer* out, EmitChoice choice);
  static bool ExtractMatched(const re2::RE2& pattern, bool show_hidden, EV_KeyValueList* out);
  static bool ExtractMatched(const re2::RE2& pattern, EV_KeyValueList* out);
  static bool ExtractMatched(const re2::RE2& pattern, expvar::ListProto* out);
  static void ExtractAll(EV_KeyValueList* out);
  static void ExtractAll(expvar::ListProto* out);
  // One line of the values (or with `choice` 2 the docstrings) of the variable `name`, hidden
  // ones included. The name "hidden" lists the names of all variables instead.
  static bool Print(absl::string_view name, IOBuffer* out, EmitChoice choice);
  // Print, escaped for a preformatted HTML block.
  static bool PrintInHTML(absl::string_view name, IOBuffer* out, EmitChoice choice);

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
