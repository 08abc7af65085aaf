/*
 * Base of every exported variable: it canonicalizes the name, takes the docstring, and registers
 * the object with the process-wide GlobalState. A subclass calls Initialize at the end of its
 * constructor and Destroy in its destructor. Destroy unregisters the object and clears the mutex,
 * and a second call is fatal. PrintQuotedString and ConvertValue write string values and
 * VariableProto values in the text forms the variables print.
 */
#include "stats/io/internal/exported_variable_list.h"

#include <cstring>

#include "absl/flags/flag.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "base/stack_trace.h"
#include "stats/io/internal/global_state.h"

// When true, newlines inside string values are kept in the output instead of being collapsed into
// a blank.
ABSL_FLAG(bool, expvar_retain_newlines_in_varz_output, false, "");

namespace {

// A docstring is accepted only when its first byte is this marker, which is dropped when the
// docstring is stored.
constexpr char kDocstringMarker = '\001';

void Write(absl::string_view text, NUVIOx_strings::ByteSink* out) {
  out->Append(text.data(), text.size());
}

// The bytes of a string value up to its first NUL.
absl::string_view UpToNul(absl::string_view text) { return text.substr(0, text.find('\0')); }

// Map labels and keys are printed with whitespace replaced, so that a map stays one line of
// blank-separated pairs.
std::string EscapeMapText(absl::string_view text) {
  std::string escaped(text);
  for (char& c : escaped) {
    if (absl::ascii_isspace(static_cast<unsigned char>(c))) c = '_';
  }
  return escaped;
}

// The value of a map pair: integer, then floating, then string; nothing when none is present.
void WritePairValue(const expvar::MapProto::Pairs& pair, NUVIOx_strings::ByteSink* out) {
  if (pair.has_int_value()) {
    Write(absl::StrCat(pair.int_value()), out);
  } else if (pair.has_double_value()) {
    Write(absl::StrFormat("%.12g", pair.double_value()), out);
  } else if (pair.has_string_value()) {
    ExportedVariableList::PrintQuotedString(UpToNul(pair.string_value()), out);
  }
}

}  // namespace

// The canonical name is computed first, and both the label-free name and the hidden check derive
// from it.
ExportedVariableList::ExportedVariableList(absl::string_view name, absl::Mutex* mutex,
                                           const char* docstring)
    : mutex_(mutex),
      name_(CanonicalizeName(name)),
      name_without_labels_(DropLabels(name_)),
      hidden_(name_.size() >= 6 && absl::StartsWith(name_, "hidden")) {
  // A null or empty docstring leaves the variable without one.
  if (docstring == nullptr || docstring[0] == '\0') return;
  if (docstring[0] == kDocstringMarker) {
    docstring_ = docstring + 1;
    return;
  }
  // A docstring without the marker is logged and ignored, never stored.
  LOG(ERROR) << "/varz docstrings should be created with the EV_DOC macro."
             << "  Ignoring " << name << ": \"" << docstring << "\"";
}

ExportedVariableList::~ExportedVariableList() = default;

void ExportedVariableList::Initialize() {
  VLOG(8) << "Creating exported variable list: " << static_cast<const void*>(this)
          << "\nStacktrace is: " << base::CurrentStackTrace();
  // The returned id is what Destroy hands back to GlobalState, so Initialize must run before
  // Destroy.
  id_ = expvar::internal::GlobalState::Get()->AddExportedVariableList(this);
}

void ExportedVariableList::Destroy() {
  CHECK(id_ >= 0) << "Destroy() called twice, maybe an ODR problem. ";
  expvar::internal::GlobalState::Get()->RemoveExportedVariableList(id_, this);
  // Resetting the id makes a second Destroy fail the CHECK above. Clearing the mutex means nothing
  // locks it after this point.
  id_ = -1;
  mutex_ = nullptr;
}

// Moves the first "{" to last "}" block to the end of the name: for "a{x=1}b", open is 1 and close
// is 5, giving "a" + "b" + "{x=1}" = "ab{x=1}".
std::string ExportedVariableList::CanonicalizeName(absl::string_view name) {
  const size_t open = name.find('{');
  const size_t close = name.rfind('}');
  // Names without a complete block, with "}" before "{", or already ending in the block are
  // returned unchanged.
  if (open == absl::string_view::npos || close == absl::string_view::npos || close < open ||
      close + 1 == name.size()) {
    return std::string(name);
  }
  return absl::StrCat(name.substr(0, open), name.substr(close + 1),
                      name.substr(open, close + 1 - open));
}

absl::string_view ExportedVariableList::DropLabels(absl::string_view name) {
  // Everything before the first "{": "ab{x=1}" gives "ab", and a name without "{" is returned
  // whole.
  return name.substr(0, name.find('{'));
}

void ExportedVariableList::PrintQuotedString(absl::string_view text,
                                             NUVIOx_strings::ByteSink* out) {
  // Empty text writes nothing, not even quotes.
  if (text.empty()) return;
  // Any whitespace byte, newline included, makes the whole value quoted.
  const bool quoted = std::any_of(text.begin(), text.end(), [](char c) {
    return absl::ascii_isspace(static_cast<unsigned char>(c));
  });
  const absl::string_view special =
      absl::GetFlag(FLAGS_expvar_retain_newlines_in_varz_output) ? "\"" : "\"\n";
  if (quoted) Write("\"", out);
  // Runs of special bytes are dropped, and a run holding a newline is replaced by one blank. For
  // "a\n\nb", "a" is written, the run of two newlines becomes " ", and "b" follows, giving "a b"
  // in quotes.
  while (!text.empty()) {
    const size_t run_start = std::min(text.find_first_of(special), text.size());
    Write(text.substr(0, run_start), out);
    const size_t run_end = std::min(text.find_first_not_of(special, run_start), text.size());
    // A special run that reaches the end, or text with no special byte left, ends the loop, so
    // trailing quotes and newlines leave no blank.
    if (run_end == text.size()) break;
    if (text.substr(run_start, run_end - run_start).find('\n') != absl::string_view::npos) {
      Write(" ", out);
    }
    text.remove_prefix(run_end);
  }
  if (quoted) Write("\"", out);
}

void ExportedVariableList::PrintQuotedString(const char* text, NUVIOx_strings::ByteSink* out) {
  // A null C string prints as the unquoted text (null).
  if (text == nullptr) {
    Write("(null)", out);
    return;
  }
  PrintQuotedString(absl::string_view(text, std::strlen(text)), out);
}

// The first field present wins, in the order int, double, string, map. A map prints as
// "map:<label>" followed by " <key>:<value>" per pair, in the order of the proto.
bool ExportedVariableList::ConvertValue(const expvar::VariableProto& variable,
                                        NUVIOx_strings::ByteSink* out) {
  if (variable.has_int_value()) {
    Write(absl::StrCat(variable.int_value()), out);
  } else if (variable.has_double_value()) {
    Write(absl::StrFormat("%.12g", variable.double_value()), out);
  } else if (variable.has_string_value()) {
    PrintQuotedString(UpToNul(variable.string_value()), out);
  } else if (variable.has_value_map()) {
    const expvar::MapProto& map = variable.value_map();
    Write("map:", out);
    Write(EscapeMapText(map.label()), out);
    for (const expvar::MapProto::Pairs& pair : map.pairs()) {
      Write(absl::StrCat(" ", EscapeMapText(pair.key()), ":"), out);
      // A pair with no value still prints its key and colon.
      WritePairValue(pair, out);
    }
  } else {
    // A proto with none of the four fields writes nothing and reports false.
    return false;
  }
  return true;
}
