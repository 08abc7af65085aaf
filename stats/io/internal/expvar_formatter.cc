/*
 * Turns the variables a query selects into one of five output forms: text lines, HTML, one print
 * line, key/value pairs or typed variable messages. The base class holds the emit choice, the
 * show-hidden switch, a scratch buffer for rendering values and a count of written variables. Each
 * Add first applies Skips and then writes one variable. A message with no value is taken back, by
 * truncating the buffer to a Mark or by removing the last message, so nothing half-written stays.
 * Finalize closes the output where needed and returns the count.
 */
#include "stats/io/internal/expvar_formatter.h"

#include <cstring>
#include <utility>
#include <vector>

#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_format.h"
#include "platform/string_replace.h"
#include "re2/re2.h"
#include "stats/io/internal/iobuffer_format.h"
#include "strings/split.h"
#include "webutil/html/html_escape.h"

namespace {

// Value shown for a name that was asked for and found nowhere.
constexpr absl::string_view kNotFound = "(Variable not found)";

// Underlines the tooltip's first line (the docstring's source position) and shows the tooltip
// while the pointer is over the name.
constexpr absl::string_view kTooltipStyle =
    "<style>\n"
    "span {\n  position: relative;\n  cursor: hand;\n}\n"
    "span b {\n  text-decoration: none;\n  color: #CC3300;\n}\n"
    "span div {\n  display: none;\n  z-index: 999;\n  position: absolute;\n  top: 2em;\n"
    "  left: 80px;\n  border: 1px solid #3333CC;\n  padding: 1px;\n"
    "  background-color: #CCCCFF;\n  font-size: smaller;\n  width: 400;\n}\n"
    "span div:first-line {\n  text-decoration: underline;\n}\n"
    "span:hover div {\n  display: block;\n}\n"
    "body {\n  padding-bottom: 100px;\n}\n"
    "</style>\n";

// Appends the view's bytes to the buffer without a terminating NUL.
void Write(IOBuffer* out, absl::string_view text) { out->Append(text.data(), text.size()); }

// Remembers where the output ended, to take back a line whose variable turns out to have no
// value.
class Mark {
 public:
  // Records the buffer length at construction. RollBack truncates back to it, removing everything
  // written since, such as a name and blank whose value then fails.
  explicit Mark(IOBuffer* out) : out_(out), length_(out->UnreadLength()) {}
  void RollBack() { out_->TruncateToLength(length_); }

 private:
  IOBuffer* out_;
  int64_t length_;
};

// Names that a not-found line may show as they are.
bool IsPlainName(const std::string& name) {
  // Built once and never freed. FullMatch needs every byte of the name to be in the set, so "a b"
  // fails on its blank.
  static const RE2* const kPlainName = new RE2("[a-zA-Z0-9{}()=/+*?!_-]+");
  return RE2::FullMatch(name, *kPlainName);
}

// Reads a printed value back: integer, then floating, then string without one pair of enclosing
// double quotes.
template <typename Message>
void ParseValue(absl::string_view text, Message* message) {
  int64_t integer;
  double floating;
  // Tried in order: "7" becomes an int, "2.5" and "1e+20" become doubles, and anything else is a
  // string. The empty checks send "" straight to the string case.
  if (!text.empty() && absl::SimpleAtoi(text, &integer)) {
    message->set_int_value(integer);
  } else if (!text.empty() && absl::SimpleAtod(text, &floating)) {
    message->set_double_value(floating);
  } else {
    // Only one pair of enclosing quotes is removed: "\"x y\"" becomes x y. A lone "\"" is shorter
    // than two characters and is kept as it is.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
      text = text.substr(1, text.size() - 2);
    }
    message->set_string_value(text.data(), text.size());
  }
}

// Reads "map:<label> key:value ..." into `map`; false when it does not split into pairs.
bool ParseMap(const std::string& text, expvar::MapProto* map) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // Splits on blanks into key:value pairs. The first pair is ("map", label), so "map:run_state
  // running:3 idle:5" gives the label run_state and the pairs running=3 and idle=5.
  if (!NUVIOx_strings::SplitStringIntoKeyValuePairs(text, ":", " ", &pairs) || pairs.empty()) {
    return false;
  }
  map->set_label(pairs[0].second);
  for (size_t i = 1; i < pairs.size(); ++i) {
    expvar::MapProto::Pairs* pair = map->add_pairs();
    pair->set_key(pairs[i].first);
    ParseValue(pairs[i].second, pair);
  }
  return true;
}

}  // namespace

// ---- ExpVarFormatter

ExpVarFormatter::ExpVarFormatter(ExportedVariableList::EmitChoice choice)
    : choice_(choice), scratch_(1024, 16, 0) {}

ExpVarFormatter::~ExpVarFormatter() = default;

// The results of Add are ignored, so skipped or valueless variables simply leave no output.
void ExpVarFormatter::AddListProto(const expvar::ListProto& list) {
  for (const expvar::VariableProto& variable : list.variable()) Add(&variable);
}

absl::string_view ExpVarFormatter::GetName(const expvar::VariableProto& variable) {
  return variable.name();
}

// ConvertValue writes the first present value, int before string, and returns false when there is
// none.
bool ExpVarFormatter::GetValue(const expvar::VariableProto& variable,
                               NUVIOx_strings::ByteSink* out) {
  return ExportedVariableList::ConvertValue(variable, out);
}

bool ExpVarFormatter::HasDocstring(const expvar::VariableProto& variable) {
  return variable.has_docstring();
}

absl::string_view ExpVarFormatter::Docstring(const expvar::VariableProto& variable) {
  return variable.docstring();
}

bool ExpVarFormatter::Skips(const ExportedVariableList& variable) const {
  // Hidden variables are skipped unless shown. A docstrings-only query lists them anyway, but like
  // every other variable they must have a docstring.
  if (variable.hidden() && !show_hidden_ && !docstrings_only()) return true;
  return docstrings_only() && variable.docstring() == nullptr;
}

bool ExpVarFormatter::Skips(const expvar::VariableProto& variable) const {
  // Messages carry no hidden flag, so only the docstring rule applies.
  return docstrings_only() && !HasDocstring(variable);
}

std::string ExpVarFormatter::RenderValue(ExportedVariableList* variable) {
  // The scratch buffer is cleared before and after use, so no bytes from an earlier variable leak
  // into this value and its storage is reused.
  scratch_.Clear();
  variable->PrintMe(&scratch_);
  std::string text = scratch_.ToString();
  scratch_.Clear();
  return text;
}

bool ExpVarFormatter::RenderValue(const expvar::VariableProto& variable, std::string* text) {
  scratch_.Clear();
  // `text` is set even when there is no value, so callers must check the result.
  const bool has_value = GetValue(variable, &scratch_);
  *text = scratch_.ToString();
  scratch_.Clear();
  return has_value;
}

// ---- ExpVarTextFormat

ExpVarTextFormat::ExpVarTextFormat(ExportedVariableList::EmitChoice choice, IOBuffer* out)
    : ExpVarFormatter(choice), out_(out) {}

// Writes "name value docstring\n". The blank before the docstring is written only when both are
// emitted. A registered variable without a docstring prints "(null)" through the const char*
// overload.
bool ExpVarTextFormat::Add(ExportedVariableList* variable) {
  if (Skips(*variable)) return false;
  Write(out_, variable->name());
  Write(out_, " ");
  if (emit_values()) {
    variable->PrintMe(out_);
    if (emit_docstrings()) Write(out_, " ");
  }
  if (emit_docstrings()) ExportedVariableList::PrintQuotedString(variable->docstring(), out_);
  Write(out_, "\n");
  // Only written lines are counted, so Finalize reports written variables and not attempts.
  Count();
  return true;
}

bool ExpVarTextFormat::Add(const expvar::VariableProto* variable) {
  if (Skips(*variable)) return false;
  // The mark is taken before the name, so a failing value takes back the whole line, name and
  // blank included.
  Mark mark(out_);
  Write(out_, GetName(*variable));
  Write(out_, " ");
  if (emit_values()) {
    if (!GetValue(*variable, out_)) {
      mark.RollBack();
      return false;
    }
    if (emit_docstrings()) Write(out_, " ");
  }
  // A message without a docstring writes nothing there, so a values-and-docstrings line ends with
  // a blank before the newline.
  if (emit_docstrings() && HasDocstring(*variable)) {
    ExportedVariableList::PrintQuotedString(Docstring(*variable), out_);
  }
  Write(out_, "\n");
  Count();
  return true;
}

void ExpVarTextFormat::AddNotFound(const std::string& name) {
  // Docstrings-only output has no lines for missing names.
  if (docstrings_only()) return;
  if (IsPlainName(name)) {
    absl::Format(out_, "%s %s\n", name, kNotFound);
  } else {
    // A name with other bytes, such as blanks or newlines, is left out, so it cannot break the
    // line format: "a b" gives just "(Variable not found)".
    absl::Format(out_, "%s\n", kNotFound);
  }
}

// ---- ExpVarHtmlFormat

ExpVarHtmlFormat::ExpVarHtmlFormat(IOBuffer* out, ExportedVariableList::EmitChoice choice)
    : ExpVarFormatter(choice), out_(out) {
  // The style block is needed only when tooltips can appear, and AddLine builds them only in this
  // mode.
  if (choice == ExportedVariableList::kEmitValuesAndDocstrings) Write(out_, kTooltipStyle);
  Write(out_, "<tt>\n");
}

bool ExpVarHtmlFormat::Add(ExportedVariableList* variable) {
  if (Skips(*variable)) return false;
  const char* docstring = variable->docstring();
  // A docstrings-only query never prints values, so the value is not rendered.
  const std::string value = docstrings_only() ? std::string() : RenderValue(variable);
  AddLine(variable->name(), docstring != nullptr,
          docstring != nullptr ? absl::string_view(docstring) : absl::string_view(), value);
  return true;
}

bool ExpVarHtmlFormat::Add(const expvar::VariableProto* variable) {
  if (Skips(*variable)) return false;
  std::string value;
  // In docstrings-only mode a message is written even without a value, because only its docstring
  // is shown.
  if (!docstrings_only() && !RenderValue(*variable, &value)) return false;
  AddLine(GetName(*variable), HasDocstring(*variable), Docstring(*variable), value);
  return true;
}

void ExpVarHtmlFormat::AddLine(absl::string_view name, bool has_docstring,
                               absl::string_view docstring, absl::string_view value) {
  // A tooltip needs both a docstring and the values-and-docstrings mode; otherwise the name is
  // written in bold without one.
  if (choice() == ExportedVariableList::kEmitValuesAndDocstrings && has_docstring) {
    EmitNameWithTooltip(out_, name, docstring);
  } else {
    // Names can come from settings and exporter messages: escaped like everything else.
    absl::Format(out_, "<b>%s</b> ", webutil::html::EscapeString(name));
  }
  if (docstrings_only()) {
    // The docstring is escaped first and then quoted, so the quoting rules apply to the escaped
    // text.
    ExportedVariableList::PrintQuotedString(webutil::html::EscapeString(docstring), out_);
  } else {
    Write(out_, webutil::html::EscapeString(value));
  }
  Write(out_, "<br>\n");
  Count();
}

void ExpVarHtmlFormat::AddNotFound(const std::string& name) {
  if (docstrings_only()) return;
  // The name is always shown, escaped, unlike the text form, which leaves out unusual names.
  absl::Format(out_, "<b>%s</b> %s<br>\n", webutil::html::EscapeString(name), kNotFound);
}

int ExpVarHtmlFormat::Finalize() {
  // Closes the "<tt>" opened by the constructor; output is incomplete without this call.
  Write(out_, "</tt>\n");
  return count();
}

void ExpVarHtmlFormat::EmitNameWithTooltip(IOBuffer* out, absl::string_view name,
                                           absl::string_view docstring) {
  // Escaping comes before the replacement, so the inserted "<br>" stays markup. Only the first ":
  // " is replaced: "file.cc:12: Requests waiting." becomes "file.cc:12:<br>Requests waiting.".
  const std::string tooltip = NUVIOx_StringReplace(webutil::html::EscapeString(docstring), ": ",
                                                   ":<br>", /*replace_all=*/false);
  absl::Format(out, "<span><b>%s</b><div>%s</div></span> ", webutil::html::EscapeString(name),
               tooltip);
}

// ---- ExpVarPrintFormat

ExpVarPrintFormat::ExpVarPrintFormat(ExportedVariableList::EmitChoice choice, IOBuffer* out)
    : ExpVarFormatter(choice), out_(out) {}

bool ExpVarPrintFormat::Add(ExportedVariableList* variable) {
  if (Skips(*variable)) return false;
  // The count works as a separator flag: each item but the first is preceded by a blank.
  if (count() > 0) Write(out_, " ");
  // Names-only takes precedence over the emit choice.
  if (names_only_) {
    Write(out_, variable->name());
  } else if (emit_values()) {
    variable->PrintMe(out_);
  } else {
    // Without values the quoted docstring is written; a registered variable without one prints
    // "(null)".
    ExportedVariableList::PrintQuotedString(variable->docstring(), out_);
  }
  Count();
  return true;
}

bool ExpVarPrintFormat::Add(const expvar::VariableProto* variable) {
  if (Skips(*variable)) return false;
  // The mark is taken before the separator, so a failed value also removes its blank, and the
  // count stays unchanged.
  Mark mark(out_);
  if (count() > 0) Write(out_, " ");
  if (names_only_) {
    Write(out_, GetName(*variable));
  } else if (emit_values()) {
    if (!GetValue(*variable, out_)) {
      mark.RollBack();
      return false;
    }
  } else {
    ExportedVariableList::PrintQuotedString(Docstring(*variable), out_);
  }
  Count();
  return true;
}

int ExpVarPrintFormat::Finalize() {
  // The newline is written only when the line holds at least one item.
  if (count() > 0) Write(out_, "\n");
  return count();
}

// ---- ExpVarAccumulateToKeyValuePB

ExpVarAccumulateToKeyValuePB::ExpVarAccumulateToKeyValuePB(
    ExportedVariableList::EmitChoice choice, EV_KeyValueList* out)
    : ExpVarFormatter(choice), out_(out) {}

EV_KeyValuePair* ExpVarAccumulateToKeyValuePB::AddPair(absl::string_view name,
                                                       absl::string_view value) {
  EV_KeyValuePair* pair = out_->add_pair();
  pair->set_key(name.data(), name.size());
  // Data and size are passed together, so values with embedded NULs are kept whole.
  pair->set_value(value.data(), value.size());
  return pair;
}

bool ExpVarAccumulateToKeyValuePB::Add(ExportedVariableList* variable) {
  if (Skips(*variable)) return false;
  if (docstrings_only()) {
    // Skips has already rejected a null docstring in this mode, so set_docstring gets a valid
    // pointer.
    AddPair(variable->name(), "")->set_docstring(variable->docstring());
    return true;
  }
  // A choice that is neither docstrings-only nor includes values produces no pair.
  if (!emit_values()) return false;
  EV_KeyValuePair* pair = AddPair(variable->name(), RenderValue(variable));
  if (emit_docstrings() && variable->docstring() != nullptr) {
    pair->set_docstring(variable->docstring());
  }
  return true;
}

bool ExpVarAccumulateToKeyValuePB::Add(const expvar::VariableProto* variable) {
  if (Skips(*variable)) return false;
  if (docstrings_only()) {
    AddPair(GetName(*variable), "")->set_docstring(variable->docstring());
    return true;
  }
  if (!emit_values()) return false;
  std::string value;
  // A message without a value produces no pair at all.
  if (!RenderValue(*variable, &value)) return false;
  EV_KeyValuePair* pair = AddPair(GetName(*variable), value);
  if (emit_docstrings() && HasDocstring(*variable)) pair->set_docstring(variable->docstring());
  return true;
}

void ExpVarAccumulateToKeyValuePB::AddNotFound(const std::string& name) {
  if (docstrings_only()) return;
  // The marker text takes the place of a value, so consumers see the name alongside it.
  AddPair(name, kNotFound);
}

// ---- ExpVarAccumulateToListProto

ExpVarAccumulateToListProto::ExpVarAccumulateToListProto(ExportedVariableList::EmitChoice choice,
                                                         expvar::ListProto* out)
    : ExpVarFormatter(choice), out_(out) {}

expvar::VariableProto* ExpVarAccumulateToListProto::AddVariable(
    absl::string_view name, absl::optional<absl::string_view> docstring) {
  expvar::VariableProto* message = out_->add_variable();
  message->set_name(name.data(), name.size());
  // The docstring is copied only when the choice emits docstrings and one exists.
  if (emit_docstrings() && docstring.has_value()) {
    message->set_docstring(docstring->data(), docstring->size());
  }
  return message;
}

bool ExpVarAccumulateToListProto::Add(ExportedVariableList* variable) {
  if (Skips(*variable)) return false;
  const char* docstring = variable->docstring();
  expvar::VariableProto* message =
      AddVariable(variable->name(), docstring != nullptr
                                        ? absl::make_optional(absl::string_view(docstring))
                                        : absl::nullopt);
  // Without values, the message keeps just the name and, when present, the docstring.
  if (!emit_values()) return true;
  const std::string text = RenderValue(variable);
  // A "map:" text is parsed back into a map value instead of being stored as a string.
  if (text.size() > 3 && absl::StartsWith(text, "map:")) {
    if (!ParseMap(text, message->mutable_value_map())) {
      // The unparsable map's message was already appended, so it is removed to leave no half-built
      // entry.
      out_->mutable_variable()->RemoveLast();
      return false;
    }
    return true;
  }
  // For example "-5" becomes int -5, a bool's "1" becomes int 1, "0.1" becomes a double and "\"x
  // y\"" becomes the string x y.
  ParseValue(text, message);
  return true;
}

bool ExpVarAccumulateToListProto::Add(const expvar::VariableProto* variable) {
  if (Skips(*variable)) return false;
  expvar::VariableProto* message =
      AddVariable(GetName(*variable), HasDocstring(*variable)
                                          ? absl::make_optional(Docstring(*variable))
                                          : absl::nullopt);
  if (!emit_values()) return true;
  // Copied in the same order ConvertValue uses, so an int set alongside a string wins here too.
  if (variable->has_int_value()) {
    message->set_int_value(variable->int_value());
  } else if (variable->has_double_value()) {
    message->set_double_value(variable->double_value());
  } else if (variable->has_string_value()) {
    message->set_string_value(variable->string_value());
  } else if (variable->has_value_map()) {
    *message->mutable_value_map() = variable->value_map();
  } else {
    // No value: the message appended above is removed, and false is returned.
    out_->mutable_variable()->RemoveLast();
    return false;
  }
  return true;
}

void ExpVarAccumulateToListProto::AddNotFound(const std::string& name) {
  if (docstrings_only()) return;
  expvar::VariableProto* message = out_->add_variable();
  message->set_name(name);
  // The not-found marker is stored as a string value, so the message keeps the requested name.
  message->set_string_value(kNotFound.data(), kNotFound.size());
}
