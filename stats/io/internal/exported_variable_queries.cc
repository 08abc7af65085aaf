// The queries of ExportedVariableList: registered variables from the registry, then the
// variables that exporters produce, handed to one formatter.
#include <string>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "absl/flags/flag.h"
#include "absl/strings/string_view.h"
#include "google/protobuf/arena.h"
#include "iobuffer/iobuffer.h"
#include "re2/re2.h"
#include "stats/io/internal/exported_variable_list.h"
#include "stats/io/internal/expvar_formatter.h"
#include "stats/io/internal/global_state.h"
#include "stats/io/internal/key_value.pb.h"
#include "stats/io/internal/variable.pb.h"
#include "webutil/html/html_escape.h"

// Read once at the start of each SweepSelectedVariables call, so a change made while a query runs
// does not affect that query.
ABSL_FLAG(bool, output_all_variables_with_same_name, false, "");

namespace {

using expvar::internal::GlobalState;

// The pseudo-name that, asked for with others, suppresses not-found notices.
constexpr absl::string_view kIgnoreMissing = "ignore_missing_vars";

using NameSet = absl::flat_hash_set<std::string>;

// A requested name as the registry keys it: labels followed by text are moved to the end.
std::string CanonicalRequestName(absl::string_view name) {
  // Only the first '{' and the first '}' are looked at. A name with no label block, or whose first
  // '}' ends the name, is returned unchanged: "rpc{a=b}" stays as it is, while "rpc{a=b}x" goes
  // through CanonicalizeName and becomes "rpcx{a=b}".
  const size_t open = name.find('{');
  const size_t close = name.find('}');
  if (open == absl::string_view::npos || close == absl::string_view::npos ||
      close + 1 == name.size()) {
    return std::string(name);
  }
  return ExportedVariableList::CanonicalizeName(name);
}

// An empty list on `arena`, for one run of the exporters.
expvar::ListProto* NewList(google::protobuf::Arena* arena) {
  // The list belongs to the arena and is freed with it, so it lives only as long as the caller's
  // arena.
  return google::protobuf::Arena::CreateMessage<expvar::ListProto>(arena);
}

void AppendSerialized(const google::protobuf::MessageLite& message, IOBuffer* out) {
  std::string bytes;
  // AppendPartialToString serializes without checking that required fields are set, so an
  // incomplete message still yields bytes.
  message.AppendPartialToString(&bytes);
  out->Append(bytes.data(), bytes.size());
}

void ReportMissing(const NameSet& remaining, ExpVarFormatter* formatter) {
  // The names come from a hash set, so the order of the not-found notices does not follow the
  // order of the request.
  for (const std::string& name : remaining) formatter->AddNotFound(name);
}

}  // namespace

// The registry hands registered variables straight to the formatter. Exporter output is gathered
// into one arena list and added with a single AddListProto call, so exporters' variables always
// follow registered ones. No Finalize is done here; callers that need it call it themselves.
void ExportedVariableList::SweepAllVariables(ExpVarFormatter* formatter) {
  GlobalState* registry = GlobalState::Get();
  registry->SweepExportedVariableList(formatter);
  google::protobuf::Arena arena;
  expvar::ListProto* list = NewList(&arena);
  registry->SweepAllExporterCallback(list);
  formatter->AddListProto(*list);
}

bool ExportedVariableList::SweepSelectedVariables(ExpVarFormatter* formatter,
                                                  const std::vector<absl::string_view>& names) {
  // Selected names print even when hidden, overriding whatever the caller set on the formatter.
  formatter->set_show_hidden(true);
  std::vector<std::string> canonical;
  canonical.reserve(names.size());
  // Each requested name is canonicalised once, so "rpc{a=b}x" is looked up as "rpcx{a=b}" in every
  // stage below.
  for (absl::string_view name : names) canonical.push_back(CanonicalRequestName(name));

  const bool all_with_same_name = absl::GetFlag(FLAGS_output_all_variables_with_same_name);
  GlobalState* registry = GlobalState::Get();
  std::vector<std::string> missing;
  // The registry prints what it holds and fills `missing` with the names it could not serve; the
  // flag is passed on so that it can print every registered variable of a name.
  registry->SweepExportedVariableListNames(formatter, canonical, all_with_same_name, &missing);
  // Fast path: every name was registered and duplicates are not wanted, so no exporter runs at
  // all.
  if (!all_with_same_name && missing.empty()) return true;

  // Duplicate requests collapse here. `remaining` holds what is still unfound after each stage.
  NameSet remaining(missing.begin(), missing.end());
  google::protobuf::Arena arena;
  if (!missing.empty()) {
    const std::vector<absl::string_view> missing_views(missing.begin(), missing.end());
    expvar::ListProto* answers = NewList(&arena);
    // Selective exporters are asked only about the missing names. An answer is added only while
    // its canonical name is still in `remaining`, so a second answer for the same name is dropped,
    // because the first one erased it.
    registry->SweepSelectiveExporterCallback(missing_views, answers);
    for (const expvar::VariableProto& variable : answers->variable()) {
      if (remaining.erase(CanonicalizeName(variable.name())) > 0) formatter->Add(&variable);
    }
  }
  // With all_with_same_name, plain exporters are asked even when every name was found, so that
  // their variables print beside registered ones of the same name.
  if (remaining.empty() && !all_with_same_name) return true;

  // Only plain exporters without a selective alternative run here, since any alternative was
  // already asked. With the flag on and "q_both" registered, `wanted` is {"q_both"}, and each
  // exporter variable of that name is added after the registered one.
  expvar::ListProto* exported = NewList(&arena);
  registry->SweepExporterCallbackWithoutAlternatives(exported);
  NameSet wanted = remaining;
  if (all_with_same_name) wanted.insert(canonical.begin(), canonical.end());
  for (const expvar::VariableProto& variable : exported->variable()) {
    // Without the flag `wanted` shrinks as names are found, so the loop stops once nothing is left
    // to look for. With the flag it never shrinks, and every matching variable is added.
    if (wanted.empty()) break;
    const std::string name = CanonicalizeName(variable.name());
    if (!wanted.contains(name)) continue;
    remaining.erase(name);
    formatter->Add(&variable);
    if (!all_with_same_name) wanted.erase(name);
  }
  // The pseudo-name is never a variable, so it always stays in `remaining`. It silences the
  // notices but also makes the result false.
  if (!remaining.contains(kIgnoreMissing)) ReportMissing(remaining, formatter);
  return remaining.empty();
}

bool ExportedVariableList::SweepSelectedRawVariables(
    ExpVarFormatter* formatter, const std::vector<absl::string_view>& names) {
  // Names are compared as given, with no canonicalisation, against names with their labels
  // removed.
  const std::vector<std::string> requested_names(names.begin(), names.end());
  GlobalState* registry = GlobalState::Get();
  std::vector<std::string> missing;
  registry->SweepExportedVariableListRawNames(formatter, requested_names, &missing);

  const NameSet requested(requested_names.begin(), requested_names.end());
  NameSet remaining(missing.begin(), missing.end());
  google::protobuf::Arena arena;
  expvar::ListProto* exported = NewList(&arena);
  // All exporters run here, including those with selective alternatives. Every match is added even
  // when the registry already found that name, so all labelled variants print.
  registry->SweepAllExporterCallback(exported);
  for (const expvar::VariableProto& variable : exported->variable()) {
    const absl::string_view name = variable.name();
    // Exporter names are reduced the way the registry keys them: canonicalise, then drop the
    // labels. "q_raw{c=3}" gives "q_raw", but "q_raw{c=3}x" becomes "q_rawx{c=3}" and then
    // "q_rawx", so it does not match a request for "q_raw".
    const std::string key = name.find('{') == absl::string_view::npos
                                ? std::string(name)
                                : std::string(DropLabels(CanonicalizeName(name)));
    if (!requested.contains(key)) continue;
    formatter->Add(&variable);
    remaining.erase(key);
  }
  // When ignore_missing_vars is requested and some name is unfound, the result is false and
  // nothing is reported.
  if (remaining.empty() || remaining.contains(kIgnoreMissing)) return remaining.empty();
  ReportMissing(remaining, formatter);
  return false;
}

bool ExportedVariableList::SweepMatchedVariables(ExpVarFormatter* formatter,
                                                 const RE2& pattern) {
  // An invalid pattern returns before Finalize, so the formatter is left unfinished. The matched
  // entry points do not finalize after this call.
  if (!pattern.ok()) return false;
  GlobalState* registry = GlobalState::Get();
  // A positive return from the registry counts as a match. Exporter variables are matched against
  // their names exactly as the exporter wrote them, with no canonicalisation.
  const int registered = registry->SweepExportedVariableListRE(formatter, pattern);
  google::protobuf::Arena arena;
  expvar::ListProto* exported = NewList(&arena);
  registry->SweepAllExporterCallback(exported);
  bool exporter_matched = false;
  for (const expvar::VariableProto& variable : exported->variable()) {
    if (!RE2::FullMatch(variable.name(), pattern)) continue;
    exporter_matched = true;
    formatter->Add(&variable);
  }
  // Finalize runs here for every valid pattern, which is why the matched entry points never call
  // it themselves.
  formatter->Finalize();
  return registered > 0 || exporter_matched;
}

// ---- Entry points

void ExportedVariableList::PrintAll(IOBuffer* out, EmitChoice choice) {
  ExpVarTextFormat formatter(choice, out);
  SweepAllVariables(&formatter);
}

void ExportedVariableList::PrintAllInHTML(IOBuffer* out, EmitChoice choice) {
  // The HTML formatter needs Finalize after the sweep to finish its fragment.
  ExpVarHtmlFormat formatter(out, choice);
  SweepAllVariables(&formatter);
  formatter.Finalize();
}

void ExportedVariableList::PrintAllToPB(IOBuffer* out, EmitChoice choice) {
  EV_KeyValueList list;
  ExpVarAccumulateToKeyValuePB formatter(choice, &list);
  SweepAllVariables(&formatter);
  // The list is serialized only once the sweep has filled it.
  AppendSerialized(list, out);
}

bool ExportedVariableList::PrintSelected(const std::vector<absl::string_view>& names,
                                         IOBuffer* out, EmitChoice choice) {
  ExpVarTextFormat formatter(choice, out);
  return SweepSelectedVariables(&formatter, names);
}

bool ExportedVariableList::PrintSelectedInHTML(const std::vector<absl::string_view>& names,
                                               IOBuffer* out, EmitChoice choice) {
  ExpVarHtmlFormat formatter(out, choice);
  const bool found = SweepSelectedVariables(&formatter, names);
  formatter.Finalize();
  return found;
}

bool ExportedVariableList::PrintSelectedToPB(const std::vector<absl::string_view>& names,
                                             IOBuffer* out) {
  EV_KeyValueList list;
  // The list is serialized even when some name was not found; the test expects a pair keyed by
  // each missing name.
  const bool found = ExtractSelected(names, &list);
  AppendSerialized(list, out);
  return found;
}

bool ExportedVariableList::ExtractSelected(const std::vector<absl::string_view>& names,
                                           EV_KeyValueList* out) {
  // The extract forms always emit values only.
  ExpVarAccumulateToKeyValuePB formatter(kEmitValues, out);
  return SweepSelectedVariables(&formatter, names);
}

bool ExportedVariableList::ExtractSelected(const std::vector<absl::string_view>& names,
                                           expvar::ListProto* out) {
  ExpVarAccumulateToListProto formatter(kEmitValues, out);
  return SweepSelectedVariables(&formatter, names);
}

bool ExportedVariableList::PrintSelectedRawNames(const std::vector<absl::string_view>& names,
                                                 IOBuffer* out, EmitChoice choice) {
  ExpVarTextFormat formatter(choice, out);
  return SweepSelectedRawVariables(&formatter, names);
}

bool ExportedVariableList::PrintSelectedRawNamesInHTML(
    const std::vector<absl::string_view>& names, IOBuffer* out, EmitChoice choice) {
  ExpVarHtmlFormat formatter(out, choice);
  const bool found = SweepSelectedRawVariables(&formatter, names);
  formatter.Finalize();
  return found;
}

bool ExportedVariableList::PrintSelectedRawNamesToPB(const std::vector<absl::string_view>& names,
                                                     IOBuffer* out) {
  EV_KeyValueList list;
  ExpVarAccumulateToKeyValuePB formatter(kEmitValues, &list);
  const bool found = SweepSelectedRawVariables(&formatter, names);
  AppendSerialized(list, out);
  return found;
}

bool ExportedVariableList::PrintMatched(const RE2& pattern, bool show_hidden, IOBuffer* out,
                                        EmitChoice choice) {
  ExpVarTextFormat formatter(choice, out);
  // Hidden variables appear only when `show_hidden` is true, unlike in selected queries, which
  // always show them.
  formatter.set_show_hidden(show_hidden);
  return SweepMatchedVariables(&formatter, pattern);
}

bool ExportedVariableList::PrintMatched(const RE2& pattern, IOBuffer* out, EmitChoice choice) {
  return PrintMatched(pattern, false, out, choice);
}

bool ExportedVariableList::PrintMatchedInHTML(const RE2& pattern, bool show_hidden,
                                              IOBuffer* out, EmitChoice choice) {
  ExpVarHtmlFormat formatter(out, choice);
  formatter.set_show_hidden(show_hidden);
  return SweepMatchedVariables(&formatter, pattern);
}

bool ExportedVariableList::PrintMatchedInHTML(const RE2& pattern, IOBuffer* out,
                                              EmitChoice choice) {
  return PrintMatchedInHTML(pattern, false, out, choice);
}

bool ExportedVariableList::ExtractMatched(const RE2& pattern, bool show_hidden,
                                          EV_KeyValueList* out) {
  ExpVarAccumulateToKeyValuePB formatter(kEmitValues, out);
  formatter.set_show_hidden(show_hidden);
  return SweepMatchedVariables(&formatter, pattern);
}

bool ExportedVariableList::ExtractMatched(const RE2& pattern, EV_KeyValueList* out) {
  return ExtractMatched(pattern, false, out);
}

bool ExportedVariableList::ExtractMatched(const RE2& pattern, expvar::ListProto* out) {
  // There is no set_show_hidden call here, so the formatter's own default decides whether hidden
  // variables appear.
  ExpVarAccumulateToListProto formatter(kEmitValues, out);
  return SweepMatchedVariables(&formatter, pattern);
}

void ExportedVariableList::ExtractAll(EV_KeyValueList* out) {
  ExpVarAccumulateToKeyValuePB formatter(kEmitValues, out);
  SweepAllVariables(&formatter);
}

void ExportedVariableList::ExtractAll(expvar::ListProto* out) {
  ExpVarAccumulateToListProto formatter(kEmitValues, out);
  SweepAllVariables(&formatter);
}

bool ExportedVariableList::Print(absl::string_view name, IOBuffer* out, EmitChoice choice) {
  ExpVarPrintFormat formatter(choice, out);
  // Hidden variables print here in both branches; the names-only listing relies on this setting.
  formatter.set_show_hidden(true);
  bool found = true;
  // The name "hidden" is not looked up. It switches to a names-only listing of every variable, and
  // the result is then always true.
  if (name == "hidden") {
    formatter.set_names_only(true);
    SweepAllVariables(&formatter);
  } else {
    // The list has one element, so the result tells whether this single name was found.
    found = SweepSelectedVariables(&formatter, {name});
  }
  formatter.Finalize();
  return found;
}

bool ExportedVariableList::PrintInHTML(absl::string_view name, IOBuffer* out, EmitChoice choice) {
  // The whole output is collected first because escaping works on the finished text. For example,
  // a value "<a>" ends up as "&lt;a&gt;".
  IOBuffer printed(1024, 16, 0);
  const bool found = Print(name, &printed, choice);
  const std::string escaped = webutil::html::EscapeStringForPRE(printed.ToString());
  out->Append(escaped.data(), escaped.size());
  return found;
}
