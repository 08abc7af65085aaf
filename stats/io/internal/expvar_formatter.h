// `ExpVarFormatter`: what a query hands the selected variables to, one at a time. Registered
// variables arrive as `ExportedVariableList` objects, exporters' variables as
// `expvar::VariableProto` messages, names found nowhere as not-found notices. Each subclass is one
// output form:
//
//   ExpVarTextFormat               one line per variable: name, value, docstring
//   ExpVarHtmlFormat               an HTML fragment, complete after Finalize
//   ExpVarPrintFormat              one line of blank-separated values (or names)
//   ExpVarAccumulateToKeyValuePB   one EV_KeyValuePair per variable
//   ExpVarAccumulateToListProto    one expvar::VariableProto per variable
//
// Hidden variables are left out unless the query shows them (or docstrings alone are asked
// for); with docstrings alone, variables without one are left out. A variable message without a
// value is never half-written. Formatters do not own their output and serve one query, on the
// querying thread.
#ifndef STATS_IO_INTERNAL_EXPVAR_FORMATTER_H_
#define STATS_IO_INTERNAL_EXPVAR_FORMATTER_H_

#include <cstdint>
#include <string>

#include "absl/strings/string_view.h"
#include "absl/types/optional.h"
#include "iobuffer/iobuffer.h"
#include "stats/io/internal/exported_variable_list.h"
#include "stats/io/internal/key_value.pb.h"
#include "stats/io/internal/variable.pb.h"

class ExpVarFormatter {
 public:
  explicit ExpVarFormatter(ExportedVariableList::EmitChoice choice);
  ExpVarFormatter(const ExpVarFormatter&) = delete;
  ExpVarFormatter& operator=(const ExpVarFormatter&) = delete;
  virtual ~ExpVarFormatter();

  // Writes `variable` (valid for the call); false when it was skipped.
  virtual bool Add(ExportedVariableList* variable) = 0;
  // Writes an exporter's variable; false when it was skipped or has no value.
  virtual bool Add(const expvar::VariableProto* variable) = 0;
  // Reports a name that was asked for and found nowhere.
  virtual void AddNotFound(const std::string& name) = 0;
  // Completes the output; returns how many variables were written.
  virtual int Finalize() { return count_; }

  // Adds every variable of `list` in order.
  void AddListProto(const expvar::ListProto& list);

  void set_show_hidden(bool show_hidden) { show_hidden_ = show_hidden; }
  bool show_hidden() const { return show_hidden_; }
  ExportedVariableList::EmitChoice choice() const { return choice_; }

 protected:
  static absl::string_view GetName(const expvar::VariableProto& variable);
  // Writes the value (ExportedVariableList::ConvertValue); false when there is none.
  static bool GetValue(const expvar::VariableProto& variable, NUVIOx_strings::ByteSink* out);
  static bool HasDocstring(const expvar::VariableProto& variable);
  static absl::string_view Docstring(const expvar::VariableProto& variable);

  bool emit_values() const { return (choice_ & 1) != 0; }
  bool emit_docstrings() const { return (choice_ & 2) != 0; }
  bool docstrings_only() const { return choice_ == ExportedVariableList::kEmitDocstrings; }
  // The skip rules: hidden variables unless shown, and without a docstring when only
  // docstrings are asked for.
  bool Skips(const ExportedVariableList& variable) const;
  bool Skips(const expvar::VariableProto& variable) const;

  // What the variable prints, rendered in the scratch buffer.
  std::string RenderValue(ExportedVariableList* variable);
  // The message's value text; false when it has none.
  bool RenderValue(const expvar::VariableProto& variable, std::string* text);

  void Count() { ++count_; }
  int count() const { return count_; }

 private:
  const ExportedVariableList::EmitChoice choice_;
  bool show_hidden_ = false;
  IOBuffer scratch_;
  int count_ = 0;
};

// One line per variable: the name, a blank, the value, and with docstrings a blank and the
// quoted docstring ("(null)" for a registered variable without one).
class ExpVarTextFormat : public ExpVarFormatter {
 public:
  ExpVarTextFormat(ExportedVariableList::EmitChoice choice, IOBuffer* out);

  bool Add(ExportedVariableList* variable) override;
  bool Add(const expvar::VariableProto* variable) override;
  // "<name> (Variable not found)"; names with other bytes than letters, digits and {}()=/+*?!_-
  // are left out of the line.
  void AddNotFound(const std::string& name) override;

 private:
  IOBuffer* const out_;
};

// "<tt>" then one "<b>name</b> value<br>" line per variable; with values and docstrings the
// docstring becomes a tooltip over the name, styled by a block written first. Names and values
// are HTML-escaped. Finalize writes the closing "</tt>".
class ExpVarHtmlFormat : public ExpVarFormatter {
 public:
  ExpVarHtmlFormat(IOBuffer* out, ExportedVariableList::EmitChoice choice);

  bool Add(ExportedVariableList* variable) override;
  bool Add(const expvar::VariableProto* variable) override;
  void AddNotFound(const std::string& name) override;
  int Finalize() override;

  // Writes `name` with `docstring` as its tooltip; the docstring's first ": " becomes a line
  // break, so its source position is the tooltip's first line.
  static void EmitNameWithTooltip(IOBuffer* out, absl::string_view name,
                                  absl::string_view docstring);

 private:
  // Writes one line: the name part, then with docstrings alone the escaped docstring, otherwise
  // the escaped `value`.
  void AddLine(absl::string_view name, bool has_docstring, absl::string_view docstring,
               absl::string_view value);

  IOBuffer* const out_;
};

// The values (or, with docstrings alone, the docstrings) on one line, separated by blanks;
// Finalize ends a non-empty line. In names-only mode the names are written instead.
class ExpVarPrintFormat : public ExpVarFormatter {
 public:
  ExpVarPrintFormat(ExportedVariableList::EmitChoice choice, IOBuffer* out);

  bool Add(ExportedVariableList* variable) override;
  bool Add(const expvar::VariableProto* variable) override;
  void AddNotFound(const std::string&) override {}
  int Finalize() override;

  void set_names_only(bool names_only) { names_only_ = names_only; }

 private:
  IOBuffer* const out_;
  bool names_only_ = false;
};

// Appends one pair per variable: name, printed value and (with docstrings) the docstring. With
// docstrings alone the value is empty. Not-found names get the value "(Variable not found)".
class ExpVarAccumulateToKeyValuePB : public ExpVarFormatter {
 public:
  ExpVarAccumulateToKeyValuePB(ExportedVariableList::EmitChoice choice, EV_KeyValueList* out);

  bool Add(ExportedVariableList* variable) override;
  bool Add(const expvar::VariableProto* variable) override;
  void AddNotFound(const std::string& name) override;

 private:
  EV_KeyValuePair* AddPair(absl::string_view name, absl::string_view value);

  EV_KeyValueList* const out_;
};

// Appends one typed variable message per variable. A registered variable's printed text is read
// back: "map:" text becomes a map value, an integer or floating text a number, anything else a
// string (one pair of enclosing double quotes removed).
class ExpVarAccumulateToListProto : public ExpVarFormatter {
 public:
  ExpVarAccumulateToListProto(ExportedVariableList::EmitChoice choice, expvar::ListProto* out);

  bool Add(ExportedVariableList* variable) override;
  bool Add(const expvar::VariableProto* variable) override;
  void AddNotFound(const std::string& name) override;

 private:
  // Appends a message named `name`, with the docstring when asked for and present.
  expvar::VariableProto* AddVariable(absl::string_view name,
                                     absl::optional<absl::string_view> docstring);

  expvar::ListProto* const out_;
};

#endif  // STATS_IO_INTERNAL_EXPVAR_FORMATTER_H_
