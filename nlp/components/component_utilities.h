// The text forms that configure NLP components, and the stateless helpers that split, parse,
// rewrite and check them.
//
//   spec       "PreprocDecompounder/decomp_src:mode=annotate:model_spec=#BINDATA#5:a:b,c"
//              an id (type, optionally "/" and a short name), then ":" and an option string
//   options    items separated by ":" (or another separator): "key" or "key=value"; empty items
//              are skipped
//   value      double quotes protect separators and are removed ("" inside stands for one
//              quote, a value of exactly "" is empty); a value beginning "--" is kept verbatim
//   escape     "#BINDATA#", a decimal length n, ":" and exactly n bytes of any content; its
//              bytes are never scanned, and a value beginning with one reads as the n bytes
//   spec list  specs separated by "," outside quotes and escapes
//   todo       short names separated by ":"
//
// Specs come from packages and model configurations: outside data. No operation here stops the
// process on malformed text and none reads past it. Each fallible operation has two forms:
//   - the plain form logs the fault at ERROR and returns what it parsed before the fault;
//   - the `...WithStatus` form returns INVALID_ARGUMENT with the fault's text.
// The fault texts are "Found empty key in '...'", "Found invalid #BINDATA# escape in '...'",
// "Could not parse length in '...'" (also for a negative length) and "Length encoding exceeds
// actual string '...'"; quoted texts longer than 100 bytes are cut there and end in "...".
//
// Escapes are jumped over in one step, so the cost of scanning a spec does not grow with its
// payloads; verbose logs print at most 100 bytes of a value.
//
// Thread-safety: every operation is a pure function of its arguments.
#ifndef NLP_COMPONENTS_COMPONENT_UTILITIES_H_
#define NLP_COMPONENTS_COMPONENT_UTILITIES_H_

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"

namespace nlp {
class ComponentBaseSpec;
}  // namespace nlp

class ComponentUtilities {
 public:
  using OptionList = std::vector<std::pair<std::string, std::string>>;
  using KeySet = absl::flat_hash_set<std::string>;
  using ValueMap = std::map<std::string, std::string>;

  // The start of a binary escape.
  static constexpr absl::string_view kBinDataPrefix = "#BINDATA#";

  // ---- Options ----------------------------------------------------------------------------

  // The (key, value) items of an option string, in text order, duplicates kept; values are read
  // as the file comment says. An empty key before "=" or a broken escape is a fault.
  static OptionList ParseOptions(absl::string_view text, char separator);
  static absl::StatusOr<OptionList> ParseOptionsWithStatus(absl::string_view text,
                                                           char separator);

  // ParseOptions with ":" into `*options` (replacing its contents).
  static void ParseOptionsString(absl::string_view text, OptionList* options);

  // ParseOptions with ",".
  static OptionList ParseOptionsStringWithComma(absl::string_view text);

  // The value of the first item with `key`, or `default_value`.
  static const std::string& FindOptionValue(absl::string_view key, const OptionList& options,
                                            const std::string& default_value);

  // Whether `value` must be double-quoted when written into an option string: it holds ",", "="
  // or the separator, and is neither empty, nor already quoted, nor a binary escape.
  static bool NeedsEscaping(absl::string_view value, char separator);

  // ---- Rewriting option strings -------------------------------------------------------------
  // Each walks the items like ParseOptions and writes a new option string with the same
  // separator: "key" when the value is empty, else "key=value", the value quoted when
  // NeedsEscaping says so.

  // Keeps the items whose key is not in `exclude` and, when `include` is not empty, is in it.
  static std::string ReduceOptionsString(absl::string_view text, char separator,
                                         const KeySet& include, const KeySet& exclude);
  static absl::StatusOr<std::string> ReduceOptionsStringWithStatus(absl::string_view text,
                                                                   char separator,
                                                                   const KeySet& include,
                                                                   const KeySet& exclude);

  // Gives the items whose key is in `values` the new value, written "key=" even when it is
  // empty. Keys that occur nowhere in `text` are not added.
  static std::string SetValuesInOptionsString(absl::string_view text, char separator,
                                              const ValueMap& values);
  static absl::StatusOr<std::string> SetValuesInOptionsStringWithStatus(absl::string_view text,
                                                                        char separator,
                                                                        const ValueMap& values);

  // Replaces, in one left-to-right pass, every source text of `replacements` by its target
  // inside each value; values holding a binary escape are left as they are.
  static std::string ReplaceStringsInValues(absl::string_view text, char separator,
                                            const ValueMap& replacements);
  static std::string ReplaceStringsInValues(absl::string_view text, char separator,
                                            const OptionList& replacements);
  static absl::StatusOr<std::string> ReplaceStringsInValuesWithStatus(
      absl::string_view text, char separator, const ValueMap& replacements);

  // The sorted names of the variables ("${name}", the name a letter followed by letters, digits,
  // "_" or "-") used in the values of a ":" option string; also added to `*variables` when
  // given. A "${" without a later "}" ends the search in that value.
  static std::set<std::string> GetVariables(absl::string_view text,
                                            std::set<std::string>* variables = nullptr);
  static bool HasVariables(absl::string_view text);

  // ---- Specs -----------------------------------------------------------------------------------
  // `separator` ends the id of the component description (":" for descriptions).

  // The type name: the id up to its first "/".
  static std::string GetComponentName(absl::string_view spec, char separator);
  // The short name: the id after its first "/", or the whole id without one. A "/" ending the
  // id is a fault ("The separator '/' is not followed by a short name in ..."), with an empty
  // short name from the plain form.
  static std::string GetComponentShortName(absl::string_view spec, char separator);
  static absl::StatusOr<std::string> GetComponentShortNameWithStatus(absl::string_view spec,
                                                                     char separator);
  // The id, with "/" and the type repeated when it has no "/".
  static std::string GetComponentId(absl::string_view spec, char separator);
  // The text after the first separator, or empty.
  static std::string GetComponentOptions(absl::string_view spec, char separator);

  // Appends the pieces of `text` split at `separator` outside double quotes and binary escapes;
  // quotes are kept and empty pieces dropped. A broken escape is a fault: the pieces before it
  // are appended.
  static void SplitArguments(absl::string_view text, char separator,
                             std::vector<std::string>* pieces);
  static absl::StatusOr<std::vector<std::string>> SplitArgumentsWithStatus(absl::string_view text,
                                                                           char separator);

  // The specs of a spec list, sorted, duplicates folded.
  static std::set<std::string> GetComponentSpecs(absl::string_view spec_list);
  static absl::StatusOr<std::set<std::string>> GetComponentSpecsWithStatus(
      absl::string_view spec_list);

  // Appends the specs of a spec list in text order.
  static void GetComponentListFromString(absl::string_view spec_list,
                                         std::vector<std::string>* specs);
  static absl::StatusOr<std::vector<std::string>> GetComponentListFromStringWithStatus(
      absl::string_view spec_list);

  // Splits at any of `delimiters` outside double quotes. `skip_empty` drops empty pieces,
  // `unescape` turns each "" into ", `strip` removes the enclosing quotes of a piece longer than
  // two bytes. An unclosed quote is logged at ERROR; the last piece then runs to the end.
  static void SplitEscapedStringUsing(absl::string_view text, absl::string_view delimiters,
                                      bool skip_empty, bool unescape, bool strip,
                                      std::vector<std::string>* pieces);
  static std::vector<std::string> SplitEscapedStringUsing(absl::string_view text,
                                                          absl::string_view delimiters,
                                                          bool skip_empty, bool unescape,
                                                          bool strip);

  // The spec with every escape's length and payload shown as "#BINDATA#<...>", for logs. At a
  // broken escape the rest is hidden the same way and the fault is logged.
  static std::string BinEscapedSpec(absl::string_view spec);

  // ---- Spec sets and todos ------------------------------------------------------------------

  // Replaces `*merged` by the union of two spec sets and returns true, unless one short name has
  // two different specs (logged at ERROR; false, `*merged` unchanged).
  static bool MergeComponentSets(const std::set<std::string>& set1,
                                 const std::set<std::string>& set2,
                                 std::set<std::string>* merged);

  // Whether every spec has a type and a short name, short names are unique, and every step of
  // `todo` names a spec. Each problem is logged at WARNING.
  static bool HasValidComponentSpecs(const std::set<std::string>& specs, absl::string_view todo);

  // The todo with steps replaced per "shortname1/replace1:shortname2/replace2:..."; the first
  // pair wins for a repeated name. A malformed override (empty, or an item without text on both
  // sides of "/") is a fault: the plain form returns the todo's steps unchanged.
  static std::string GetOverrideTodo(absl::string_view todo, absl::string_view override_todo);
  static absl::StatusOr<std::string> GetOverrideTodoWithStatus(absl::string_view todo,
                                                               absl::string_view override_todo);

  // The specs of `spec_list` whose short names are steps of `todo`, in the list's order, joined
  // with ",". A step without a spec is a fault: the plain form returns the specs found.
  static std::string ReduceComponentList(absl::string_view spec_list, absl::string_view todo);
  static absl::StatusOr<std::string> ReduceComponentListWithStatus(absl::string_view spec_list,
                                                                   absl::string_view todo);

 private:
  friend class nlp::ComponentBaseSpec;

  // The forms the public ones are built on: each returns what it parsed before a fault and, at a
  // fault, stores it in `*status` (which the caller initialises to OK). Nothing is logged.
  static OptionList ParseOptions(absl::string_view text, char separator, absl::Status* status);
  static std::string ReduceOptionsString(absl::string_view text, char separator,
                                         const KeySet& include, const KeySet& exclude,
                                         absl::Status* status);
  static std::string SetValuesInOptionsString(absl::string_view text, char separator,
                                              const ValueMap& values, absl::Status* status);
  static std::string ReplaceStringsInValues(absl::string_view text, char separator,
                                            const ValueMap& replacements, absl::Status* status);
  static std::string GetComponentShortName(absl::string_view spec, char separator,
                                           absl::Status* status);
  static void SplitArguments(absl::string_view text, char separator,
                             std::vector<std::string>* pieces, absl::Status* status);
  static std::string GetOverrideTodo(absl::string_view todo, absl::string_view override_todo,
                                     absl::Status* status);
  static std::string ReduceComponentList(absl::string_view spec_list, absl::string_view todo,
                                         absl::Status* status);
};

#endif  // NLP_COMPONENTS_COMPONENT_UTILITIES_H_
