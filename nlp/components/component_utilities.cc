#include "nlp/components/component_utilities.h"

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/functional/function_ref.h"
#include "absl/log/log.h"
#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_replace.h"
#include "absl/strings/str_split.h"
#include "strings/split.h"

namespace {

constexpr absl::string_view kBinDataPrefix = ComponentUtilities::kBinDataPrefix;

// Longest part of a text quoted in logs and fault messages: specs may carry megabytes.
constexpr size_t kMaxQuotedBytes = 100;

// Texts up to 100 bytes come back whole; longer ones are cut to 100 bytes plus "...". A 250-byte
// text therefore becomes 103 characters.
std::string Clip(absl::string_view text) {
  if (text.size() <= kMaxQuotedBytes) return std::string(text);
  return absl::StrCat(text.substr(0, kMaxQuotedBytes), "...");
}

// Records the first fault only.
void SetFault(absl::Status* status, std::string message) {
  // status must not be null. Later faults are dropped, so the message names the first problem met.
  if (status->ok()) *status = absl::InvalidArgumentError(message);
}

bool StartsWithEscape(absl::string_view text, size_t pos) {
  // The size check comes first so that compare never runs past the end of the text.
  return text.size() - pos >= kBinDataPrefix.size() &&
         text.compare(pos, kBinDataPrefix.size(), kBinDataPrefix) == 0;
}

// A binary escape read at the start of a text: its digits, payload and total length.
struct BinaryEscape {
  // The text between the prefix and the colon that ends the length.
  absl::string_view digits;
  // Exactly the declared number of bytes after that colon; they may include separators, quotes or
  // NULs.
  absl::string_view payload;
  // How far a caller skips: the prefix, the digits, the colon and the payload. For "<prefix>8:"
  // followed by 8 bytes, this is the prefix size plus 10.
  size_t length = 0;
};

// Reads the escape at the start of `text` (which begins with kBinDataPrefix). `context` is the
// text that fault messages quote. Never reads past `text`.
bool ReadBinaryEscape(absl::string_view text, absl::string_view context, BinaryEscape* escape,
                      absl::Status* status) {
  const size_t colon = text.find(':', kBinDataPrefix.size());
  if (colon == absl::string_view::npos) {
    SetFault(status, absl::StrCat("Found invalid #BINDATA# escape in '", Clip(context), "'"));
    return false;
  }
  escape->digits = text.substr(kBinDataPrefix.size(), colon - kBinDataPrefix.size());
  int32_t length = 0;
  // Empty digits, non-digits and values beyond int32 fail to parse, and a negative length is
  // rejected as well.
  if (!absl::SimpleAtoi(escape->digits, &length) || length < 0) {
    SetFault(status, absl::StrCat("Could not parse length in '", Clip(escape->digits), "'"));
    return false;
  }
  const size_t payload_start = colon + 1;
  // Comparing against the bytes that remain, instead of adding to the offset, cannot overflow. For
  // "#BINDATA#5:ab", 5 is more than the 2 bytes left, so this is a fault.
  if (static_cast<size_t>(length) > text.size() - payload_start) {
    SetFault(status, absl::StrCat("Length encoding exceeds actual string '", Clip(context), "'"));
    return false;
  }
  escape->payload = text.substr(payload_start, length);
  escape->length = payload_start + length;
  return true;
}

// The raw text of the value at the start of `text`: up to the first separator outside quotes
// and escapes, or the whole text. False at a broken escape.
bool ScanRawValue(absl::string_view text, char separator, absl::string_view* raw,
                  absl::Status* status) {
  bool quoted = false;
  size_t i = 0;
  while (i < text.size()) {
    // An escape is skipped whole before quotes are checked, so a quote or separator inside a
    // payload neither toggles quoting nor ends the value.
    if (StartsWithEscape(text, i)) {
      BinaryEscape escape;
      if (!ReadBinaryEscape(text.substr(i), text.substr(i), &escape, status)) return false;
      i += escape.length;
      continue;
    }
    const char c = text[i];
    if (c == '"') {
      // A doubled "" toggles twice and leaves the quoting as it was. An unclosed quote runs the
      // value to the end of the text.
      quoted = !quoted;
    } else if (c == separator && !quoted) {
      break;
    }
    ++i;
  }
  *raw = text.substr(0, i);
  return true;
}

// The value that a raw value stands for (see the header). `raw` has been scanned, so its
// escapes are whole.
std::string ConvertRawValue(absl::string_view raw) {
  // A value written as "" alone stands for the empty string.
  if (raw == "\"\"") return std::string();
  absl::Status ignored;
  BinaryEscape escape;
  // A value that starts with an escape becomes exactly that payload, with its prefix and length
  // removed.
  if (raw.size() > 8 && absl::StartsWith(raw, kBinDataPrefix)) {
    if (!ReadBinaryEscape(raw, raw, &escape, &ignored)) return std::string();
    return std::string(escape.payload);
  }
  // Values starting with "--" are returned as written, quotes included.
  if (absl::StartsWith(raw, "--")) return std::string(raw);
  std::string value;
  value.reserve(raw.size());
  size_t i = 0;
  while (i < raw.size()) {
    // An escape in the middle of a value is copied whole, prefix and length included.
    if (StartsWithEscape(raw, i) && ReadBinaryEscape(raw.substr(i), raw, &escape, &ignored)) {
      value.append(raw.data() + i, escape.length);
      i += escape.length;
    } else if (raw[i] == '"') {
      // A doubled quote gives one literal quote, and a single quote is dropped. So `"a,b"` becomes
      // a,b and x""y becomes x"y.
      if (i + 1 < raw.size() && raw[i + 1] == '"') {
        value.push_back('"');
        i += 2;
      } else {
        ++i;
      }
    } else {
      value.push_back(raw[i++]);
    }
  }
  return value;
}

// Walks the items of an option string, handing each key and raw value to `visit`. Stops at the
// first fault, after the items before it.
void ForEachOption(absl::string_view text, char separator,
                   absl::FunctionRef<void(absl::string_view key, absl::string_view raw)> visit,
                   absl::Status* status) {
  size_t p = 0;
  while (p < text.size()) {
    VLOG(1) << "str: " << Clip(text.substr(p));
    size_t q = p;
    while (q < text.size() && text[q] != '=' && text[q] != separator) ++q;
    // When neither follows, the rest of the text is one last key with no value.
    if (q == text.size()) {
      visit(text.substr(p), absl::string_view());
      return;
    }
    if (text[q] == separator) {
      // Handles a key with no '='. An empty item, as from doubled separators, is skipped.
      if (q > p) visit(text.substr(p, q - p), absl::string_view());
      p = q + 1;
      continue;
    }
    const absl::string_view key = text.substr(p, q - p);
    // For "=x", the items before it have already been visited and the walk stops here.
    if (key.empty()) {
      SetFault(status, absl::StrCat("Found empty key in '", Clip(text.substr(p)), "'"));
      return;
    }
    absl::string_view raw;
    if (!ScanRawValue(text.substr(q + 1), separator, &raw, status)) return;
    visit(key, raw);
    // Moves past the key, the '=', the raw value and the separator. For "a=1:b", p goes from 0 to
    // 4, which is "b". At the end of the text p can pass the size, and that ends the loop.
    p = q + 1 + raw.size() + 1;
  }
}

// Collects the items of an option string being written as views and joins them with one
// allocation at the end, so that a megabyte payload is copied exactly once.
class OptionStringWriter {
 public:
  explicit OptionStringWriter(char separator) : separator_(separator) {}

  // Writes the key and, when the value is not empty or `equals_when_empty` is set, "=" and the
  // value, quoted when NeedsEscaping says so. `value` must outlive the writer (see Keep).
  void Add(absl::string_view key, absl::string_view value, bool equals_when_empty) {
    // An empty value without equals_when_empty is written as a bare key, so "a=" becomes "a".
    if (value.empty() && !equals_when_empty) {
      AddVerbatim(key, value);
      return;
    }
    StartItem(key);
    fragments_.push_back("=");
    if (ComponentUtilities::NeedsEscaping(value, separator_)) {
      fragments_.insert(fragments_.end(), {"\"", value, "\""});
    } else {
      fragments_.push_back(value);
    }
  }

  // Writes the key and, when the value is not empty, "=" and the value as it stands.
  void AddVerbatim(absl::string_view key, absl::string_view value) {
    StartItem(key);
    if (!value.empty()) fragments_.insert(fragments_.end(), {"=", value});
  }

  // Holds `value` until the writer is done and returns a view of it.
  absl::string_view Keep(std::string value) {
    // Used when a value is computed inside a visitor, as ReplaceStringsInValues does, because
    // fragments_ holds only views.
    kept_.push_back(std::move(value));
    return kept_.back();
  }

  // Every view must still be alive here, meaning the caller's input text and the values held by
  // Keep.
  std::string Finish() const { return absl::StrJoin(fragments_, ""); }

 private:
  void StartItem(absl::string_view key) {
    // The separator goes before every item but the first, as a view of separator_, which lives as
    // long as the writer.
    if (!fragments_.empty()) fragments_.push_back(absl::string_view(&separator_, 1));
    fragments_.push_back(key);
  }

  const char separator_;
  std::vector<absl::string_view> fragments_;
  std::deque<std::string> kept_;  // A deque never moves its elements.
};

template <typename T>
absl::StatusOr<T> ResultOrFault(T result, absl::Status status) {
  // On a fault, the partial result is dropped and only the status is returned.
  if (!status.ok()) return status;
  return result;
}

void LogFault(const absl::Status& status) {
  if (!status.ok()) LOG(ERROR) << status.message();
}

// A set or list as "name = [a, b]" for diagnostic lines.
template <typename Container>
std::string Printed(absl::string_view name, const Container& items) {
  std::vector<std::string> clipped;
  // Each item passes through BinEscapedSpec, so payloads print as "<...>".
  for (const auto& item : items) clipped.push_back(ComponentUtilities::BinEscapedSpec(item));
  return absl::StrCat(name, " = [", absl::StrJoin(clipped, ", "), "]");
}

std::vector<absl::string_view> TodoSteps(absl::string_view todo) {
  return absl::StrSplit(todo, ':', absl::SkipEmpty());
}

bool IsVariableName(absl::string_view name) {
  // The first character must be a letter and the rest letters, digits, '_' or '-', so "x-1" passes
  // and "1x" does not.
  if (name.empty() || !absl::ascii_isalpha(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name) {
    if (!absl::ascii_isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') {
      return false;
    }
  }
  return true;
}

}  // namespace

// ---- Options ------------------------------------------------------------------------------

ComponentUtilities::OptionList ComponentUtilities::ParseOptions(absl::string_view text,
                                                                char separator,
                                                                absl::Status* status) {
  // Each item becomes a key and a converted value, and a bare key gets an empty value. Duplicate
  // keys are all kept, in order. After a fault, the items before it are still returned.
  OptionList options;
  ForEachOption(
      text, separator,
      [&options](absl::string_view key, absl::string_view raw) {
        VLOG(1) << "Get value from '" << Clip(raw) << "'";
        options.emplace_back(std::string(key), ConvertRawValue(raw));
        VLOG(1) << "Value: " << Clip(options.back().second);
      },
      status);
  // The listing is built only when verbose logging is on, so quiet runs do not pay for the copies.
  if (VLOG_IS_ON(1)) {
    std::vector<std::string> items;
    for (const auto& [key, value] : options) items.push_back(absl::StrCat(key, "=", Clip(value)));
    VLOG(1) << "Options: " << absl::StrJoin(items, ", ");
  }
  return options;
}

ComponentUtilities::OptionList ComponentUtilities::ParseOptions(absl::string_view text,
                                                                char separator) {
  absl::Status status;
  OptionList options = ParseOptions(text, separator, &status);
  LogFault(status);
  return options;
}

// Unlike the logging form, a fault here replaces the partial list.
absl::StatusOr<ComponentUtilities::OptionList> ComponentUtilities::ParseOptionsWithStatus(
    absl::string_view text, char separator) {
  absl::Status status;
  OptionList options = ParseOptions(text, separator, &status);
  return ResultOrFault(std::move(options), status);
}

void ComponentUtilities::ParseOptionsString(absl::string_view text, OptionList* options) {
  *options = ParseOptions(text, ':');
}

ComponentUtilities::OptionList ComponentUtilities::ParseOptionsStringWithComma(
    absl::string_view text) {
  return ParseOptions(text, ',');
}

// The first matching key wins. The reference points into options or into default_value, so the
// caller must keep whichever one is returned alive.
const std::string& ComponentUtilities::FindOptionValue(absl::string_view key,
                                                       const OptionList& options,
                                                       const std::string& default_value) {
  for (const auto& option : options) {
    if (option.first == key) return option.second;
  }
  return default_value;
}

bool ComponentUtilities::NeedsEscaping(absl::string_view value, char separator) {
  if (value.empty()) return false;
  // Escaped values carry their length, so they are left bare even when they hold separators.
  if (value.size() > 8 && absl::StartsWith(value, kBinDataPrefix)) return false;
  // A value already wrapped in quotes is left as it is, unless it starts with a doubled quote.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"' && value[1] != '"') {
    return false;
  }
  for (char c : value) {
    // Otherwise a comma, an '=' or the separator anywhere in the value calls for quotes.
    if (c == ',' || c == '=' || c == separator) return true;
  }
  return false;
}

// ---- Rewriting option strings ---------------------------------------------------------------

std::string ComponentUtilities::ReduceOptionsString(absl::string_view text, char separator,
                                                    const KeySet& include,
                                                    const KeySet& exclude,
                                                    absl::Status* status) {
  OptionStringWriter out(separator);
  ForEachOption(
      text, separator,
      [&](absl::string_view key, absl::string_view raw) {
        VLOG(1) << "Include key '" << key << "'";
        // Exclusion wins over inclusion, and an empty include keeps every key that is not
        // excluded.
        if (exclude.contains(key)) return;
        if (!include.empty() && !include.contains(key)) return;
        // Raw values go through Add, so a value with an unquoted comma gets wrapped in quotes.
        // With separator ':' and m excluded, "k=x,y:m" becomes `k="x,y"`.
        out.Add(key, raw, /*equals_when_empty=*/false);
      },
      status);
  return out.Finish();
}

std::string ComponentUtilities::ReduceOptionsString(absl::string_view text, char separator,
                                                    const KeySet& include,
                                                    const KeySet& exclude) {
  absl::Status status;
  std::string out = ReduceOptionsString(text, separator, include, exclude, &status);
  LogFault(status);
  return out;
}

absl::StatusOr<std::string> ComponentUtilities::ReduceOptionsStringWithStatus(
    absl::string_view text, char separator, const KeySet& include, const KeySet& exclude) {
  absl::Status status;
  std::string out = ReduceOptionsString(text, separator, include, exclude, &status);
  return ResultOrFault(std::move(out), status);
}

std::string ComponentUtilities::SetValuesInOptionsString(absl::string_view text,
                                                         char separator,
                                                         const ValueMap& values,
                                                         absl::Status* status) {
  // Only keys already in the text change; keys that appear only in values are not added. Every
  // occurrence of a duplicate key is set, and other items are copied as written.
  OptionStringWriter out(separator);
  ForEachOption(
      text, separator,
      [&](absl::string_view key, absl::string_view raw) {
        auto found = values.find(std::string(key));
        if (found != values.end()) {
          // The new value is written as given, quoted when needed, and an empty one as "key=".
          // With separator ':', setting a to ":" in "a=1:b" gives `a=":":b`.
          out.Add(key, found->second, /*equals_when_empty=*/true);
        } else {
          out.AddVerbatim(key, raw);
        }
      },
      status);
  return out.Finish();
}

std::string ComponentUtilities::SetValuesInOptionsString(absl::string_view text, char separator,
                                                         const ValueMap& values) {
  absl::Status status;
  std::string out = SetValuesInOptionsString(text, separator, values, &status);
  LogFault(status);
  return out;
}

absl::StatusOr<std::string> ComponentUtilities::SetValuesInOptionsStringWithStatus(
    absl::string_view text, char separator, const ValueMap& values) {
  absl::Status status;
  std::string out = SetValuesInOptionsString(text, separator, values, &status);
  return ResultOrFault(std::move(out), status);
}

std::string ComponentUtilities::ReplaceStringsInValues(absl::string_view text, char separator,
                                                       const ValueMap& replacements,
                                                       absl::Status* status) {
  OptionStringWriter out(separator);
  ForEachOption(
      text, separator,
      [&](absl::string_view key, absl::string_view raw) {
        // Bare keys, and values holding an escape, are copied as they are, so declared lengths
        // still match their payloads.
        if (raw.empty() || absl::StrContains(raw, kBinDataPrefix)) {
          out.AddVerbatim(key, raw);
        } else {
          // Replacement runs on the raw text, quotes included. Replacing `"` with "," in `"a"`
          // gives ,a, which then needs quotes, so the output is `",a,"`.
          out.Add(key, out.Keep(absl::StrReplaceAll(raw, replacements)),
                  /*equals_when_empty=*/true);
        }
      },
      status);
  return out.Finish();
}

std::string ComponentUtilities::ReplaceStringsInValues(absl::string_view text, char separator,
                                                       const ValueMap& replacements) {
  absl::Status status;
  std::string out = ReplaceStringsInValues(text, separator, replacements, &status);
  LogFault(status);
  return out;
}

std::string ComponentUtilities::ReplaceStringsInValues(absl::string_view text, char separator,
                                                       const OptionList& replacements) {
  return ReplaceStringsInValues(text, separator,
                                ValueMap(replacements.begin(), replacements.end()));
}

absl::StatusOr<std::string> ComponentUtilities::ReplaceStringsInValuesWithStatus(
    absl::string_view text, char separator, const ValueMap& replacements) {
  absl::Status status;
  std::string out = ReplaceStringsInValues(text, separator, replacements, &status);
  return ResultOrFault(std::move(out), status);
}

std::set<std::string> ComponentUtilities::GetVariables(absl::string_view text,
                                                       std::set<std::string>* variables) {
  std::set<std::string> found;
  // Values are parsed with ':' as the separator, and any fault is logged; "${" is searched in the
  // converted values.
  for (const auto& option : ParseOptions(text, ':')) {
    const absl::string_view value = option.second;
    size_t pos = 0;
    while ((pos = value.find("${", pos)) != absl::string_view::npos) {
      const size_t close = value.find('}', pos + 2);
      // An unclosed "${" ends the search in this value.
      if (close == absl::string_view::npos) break;
      const absl::string_view name = value.substr(pos + 2, close - pos - 2);
      // Names that fail IsVariableName are skipped, and the search goes on after their '}'. So
      // "a=${x}-${1y}:b=${y_2}" gives x and y_2.
      if (IsVariableName(name)) found.emplace(name);
      pos = close + 1;
    }
  }
  // Names are added to the caller's set without clearing it; the return value holds only this
  // call's names.
  if (variables != nullptr) variables->insert(found.begin(), found.end());
  return found;
}

bool ComponentUtilities::HasVariables(absl::string_view text) {
  return !GetVariables(text).empty();
}

// ---- Specs --------------------------------------------------------------------------------

namespace {

absl::string_view IdOf(absl::string_view spec, char separator) {
  // The text before the first separator, or the whole spec when there is none.
  return spec.substr(0, spec.find(separator));
}

}  // namespace

std::string ComponentUtilities::GetComponentName(absl::string_view spec, char separator) {
  const absl::string_view id = IdOf(spec, separator);
  // "T/s:a=1" gives "T", and an id with no slash is returned whole.
  return std::string(id.substr(0, id.find('/')));
}

std::string ComponentUtilities::GetComponentShortName(absl::string_view spec, char separator,
                                                      absl::Status* status) {
  const absl::string_view id = IdOf(spec, separator);
  const size_t slash = id.find('/');
  // A spec with no slash uses its whole id, so "T" gives "T".
  if (slash == absl::string_view::npos) return std::string(id);
  // "T/" and "/" end in the slash, so they fault and give an empty short name.
  if (slash + 1 == id.size()) {
    SetFault(status, absl::StrCat("The separator '/' is not followed by a short name in ",
                                  BinEscapedSpec(spec)));
    return std::string();
  }
  return std::string(id.substr(slash + 1));
}

std::string ComponentUtilities::GetComponentShortName(absl::string_view spec, char separator) {
  absl::Status status;
  std::string short_name = GetComponentShortName(spec, separator, &status);
  LogFault(status);
  return short_name;
}

absl::StatusOr<std::string> ComponentUtilities::GetComponentShortNameWithStatus(
    absl::string_view spec, char separator) {
  absl::Status status;
  std::string short_name = GetComponentShortName(spec, separator, &status);
  return ResultOrFault(std::move(short_name), status);
}

std::string ComponentUtilities::GetComponentId(absl::string_view spec, char separator) {
  const absl::string_view id = IdOf(spec, separator);
  if (absl::StrContains(id, '/')) return std::string(id);
  // An id with no slash is doubled, so "T" becomes "T/T".
  return absl::StrCat(id, "/", id);
}

std::string ComponentUtilities::GetComponentOptions(absl::string_view spec, char separator) {
  const size_t pos = spec.find(separator);
  // Everything after the first separator: "T/s" and "T/s:" both give the empty string.
  return pos == absl::string_view::npos ? std::string() : std::string(spec.substr(pos + 1));
}

void ComponentUtilities::SplitArguments(absl::string_view text, char separator,
                                        std::vector<std::string>* pieces,
                                        absl::Status* status) {
  // A piece keeps every byte but the separators that end it, so it is one run of the text.
  size_t start = 0;
  bool quoted = false;
  size_t i = 0;
  while (i < text.size()) {
    // Escapes are skipped whole, so separators inside payloads never split a piece.
    if (StartsWithEscape(text, i)) {
      BinaryEscape escape;
      // The pieces found before the broken escape are kept, and the rest of the text is dropped.
      if (!ReadBinaryEscape(text.substr(i), text, &escape, status)) return;
      i += escape.length;
      continue;
    }
    const char c = text[i];
    if (c == separator && !quoted) {
      // Empty pieces are skipped and quotes are kept. `A/a:k="x,y",B/b` splits at ',' into
      // `A/a:k="x,y"` and `B/b`.
      if (i > start) pieces->emplace_back(text.substr(start, i - start));
      start = i + 1;
    } else if (c == '"') {
      quoted = !quoted;
    }
    ++i;
  }
  if (i > start) pieces->emplace_back(text.substr(start, i - start));
}

void ComponentUtilities::SplitArguments(absl::string_view text, char separator,
                                        std::vector<std::string>* pieces) {
  absl::Status status;
  SplitArguments(text, separator, pieces, &status);
  LogFault(status);
}

absl::StatusOr<std::vector<std::string>> ComponentUtilities::SplitArgumentsWithStatus(
    absl::string_view text, char separator) {
  absl::Status status;
  std::vector<std::string> pieces;
  SplitArguments(text, separator, &pieces, &status);
  return ResultOrFault(std::move(pieces), status);
}

std::set<std::string> ComponentUtilities::GetComponentSpecs(absl::string_view spec_list) {
  std::vector<std::string> pieces;
  SplitArguments(spec_list, ',', &pieces);
  // Duplicates collapse and the specs come out in sorted order; split faults are logged.
  return std::set<std::string>(std::make_move_iterator(pieces.begin()),
                               std::make_move_iterator(pieces.end()));
}

absl::StatusOr<std::set<std::string>> ComponentUtilities::GetComponentSpecsWithStatus(
    absl::string_view spec_list) {
  absl::StatusOr<std::vector<std::string>> pieces = SplitArgumentsWithStatus(spec_list, ',');
  if (!pieces.ok()) return pieces.status();
  return std::set<std::string>(std::make_move_iterator(pieces->begin()),
                               std::make_move_iterator(pieces->end()));
}

void ComponentUtilities::GetComponentListFromString(absl::string_view spec_list,
                                                    std::vector<std::string>* specs) {
  // Pieces are appended to *specs without clearing it first.
  SplitArguments(spec_list, ',', specs);
}

absl::StatusOr<std::vector<std::string>> ComponentUtilities::GetComponentListFromStringWithStatus(
    absl::string_view spec_list) {
  return SplitArgumentsWithStatus(spec_list, ',');
}

void ComponentUtilities::SplitEscapedStringUsing(absl::string_view text,
                                                 absl::string_view delimiters, bool skip_empty,
                                                 bool unescape, bool strip,
                                                 std::vector<std::string>* pieces) {
  // An empty text gives no pieces, even when skip_empty is false.
  if (text.empty()) return;
  std::vector<std::string> found;
  std::string piece;
  bool quoted = false;
  auto end_piece = [&]() {
    if (!piece.empty() || !skip_empty) found.push_back(std::move(piece));
    piece.clear();
    quoted = false;
  };
  for (char c : text) {
    // Outside quotes, any character in delimiters ends a piece; quote characters stay in the
    // piece.
    if (!quoted && delimiters.find(c) != absl::string_view::npos) {
      end_piece();
      continue;
    }
    piece.push_back(c);
    if (c == '"') quoted = !quoted;
  }
  // An unclosed quote only logs, and the rest of the text becomes one piece.
  if (quoted) LOG(ERROR) << "Unclosed quotation in '" << Clip(text) << "'";
  end_piece();
  for (std::string& p : found) {
    if (unescape) p = absl::StrReplaceAll(p, {{"\"\"", "\""}});
    // Unescaping comes first. Stripping removes one pair of surrounding quotes only when more than
    // two characters remain, so `""` is kept. `"a,b",c` split on "," gives `"a,b"` and `c`, and
    // stripping turns the first into a,b.
    if (strip && p.size() > 2 && p.front() == '"' && p.back() == '"') {
      p = p.substr(1, p.size() - 2);
    }
    if (!p.empty() || !skip_empty) pieces->push_back(std::move(p));
  }
}

std::vector<std::string> ComponentUtilities::SplitEscapedStringUsing(absl::string_view text,
                                                                     absl::string_view delimiters,
                                                                     bool skip_empty,
                                                                     bool unescape, bool strip) {
  std::vector<std::string> pieces;
  SplitEscapedStringUsing(text, delimiters, skip_empty, unescape, strip, &pieces);
  return pieces;
}

std::string ComponentUtilities::BinEscapedSpec(absl::string_view spec) {
  if (!absl::StrContains(spec, kBinDataPrefix)) return std::string(spec);
  std::string out;
  absl::string_view rest = spec;
  size_t pos;
  while ((pos = rest.find(kBinDataPrefix)) != absl::string_view::npos) {
    // Each escape keeps its prefix, while its digits and payload become "<...>".
    // "m=<prefix>8:abcdefgh:x=1" turns into "m=<prefix><...>:x=1".
    absl::StrAppend(&out, rest.substr(0, pos), kBinDataPrefix, "<...>");
    rest.remove_prefix(pos);
    absl::Status status;
    BinaryEscape escape;
    // At a broken escape, the fault is logged and the text after the placeholder is dropped.
    if (!ReadBinaryEscape(rest, rest, &escape, &status)) {
      LogFault(status);
      return out;
    }
    rest.remove_prefix(escape.length);
  }
  out.append(rest.data(), rest.size());
  return out;
}

// ---- Spec sets and todos ------------------------------------------------------------------

bool ComponentUtilities::MergeComponentSets(const std::set<std::string>& set1,
                                            const std::set<std::string>& set2,
                                            std::set<std::string>* merged) {
  // Specs are keyed by short name, taken with ':' as the separator.
  std::map<std::string, std::string> spec_by_short_name;
  for (const std::string& spec : set1) {
    const std::string short_name = GetComponentShortName(spec, ':');
    VLOG(1) << short_name << "\t" << BinEscapedSpec(spec);
    auto [it, inserted] = spec_by_short_name.emplace(short_name, spec);
    // Two different specs in set1 with the same short name fail the merge, and *merged is left
    // untouched.
    if (!inserted && it->second != spec) {
      LOG(ERROR) << "Double inclusion of short_name: " << short_name
                 << "\nOffending component set: " << Printed("set1", set1);
      return false;
    }
  }
  for (const std::string& spec : set2) {
    const std::string short_name = GetComponentShortName(spec, ':');
    auto [it, inserted] = spec_by_short_name.emplace(short_name, spec);
    // A set2 spec whose short name is already taken must match the existing spec exactly; specs
    // with new short names are added.
    if (!inserted && it->second != spec) {
      LOG(ERROR) << "Reused short_name has different spec: " << short_name
                 << "\nOriginal spec: " << BinEscapedSpec(it->second)
                 << "\nOffending component set: " << Printed("set2", set2);
      return false;
    }
  }
  // *merged is cleared only on success and then holds one spec per short name. For set1 {A/a} and
  // set2 {A/a, B/b:x=1}, it holds both specs.
  merged->clear();
  for (auto& entry : spec_by_short_name) merged->insert(std::move(entry.second));
  return true;
}

bool ComponentUtilities::HasValidComponentSpecs(const std::set<std::string>& specs,
                                                absl::string_view todo) {
  // Every spec and every step is checked and each problem is logged at WARNING; the checks do not
  // stop at the first one.
  bool valid = true;
  std::map<std::string, std::string, std::less<>> spec_by_short_name;
  for (const std::string& spec : specs) {
    const absl::string_view id = IdOf(spec, ':');
    const size_t slash = id.find('/');
    const absl::string_view type = id.substr(0, slash);
    const absl::string_view short_name =
        slash == absl::string_view::npos ? type : id.substr(slash + 1);
    // Specs such as "", "/x" or "T/" have an empty type or short name and make the set invalid.
    if (type.empty() || short_name.empty()) {
      LOG(WARNING) << "Bad component spec: " << BinEscapedSpec(spec);
      valid = false;
      continue;
    }
    auto [it, inserted] = spec_by_short_name.emplace(short_name, spec);
    if (!inserted && it->second != spec) {
      LOG(WARNING) << "Could not insert: " << BinEscapedSpec(spec) << "\n"
                   << "List of components: " << Printed("component_specs", specs);
      valid = false;
    }
  }
  for (absl::string_view step : TodoSteps(todo)) {
    if (spec_by_short_name.find(step) == spec_by_short_name.end()) {
      LOG(WARNING) << "WARNING: Did not find component spec for operation '" << step << "'\n"
                   << "List of components: " << Printed("component_specs", specs);
      valid = false;
    }
  }
  return valid;
}

std::string ComponentUtilities::GetOverrideTodo(absl::string_view todo,
                                                absl::string_view override_todo,
                                                absl::Status* status) {
  std::vector<absl::string_view> steps = TodoSteps(todo);
  std::vector<std::pair<std::string, std::string>> override_parts;
  // Every item needs text on both sides of "/"; an empty item (an empty override, or a stray
  // ":") is malformed too.
  bool parsed = NUVIOx_strings::SplitStringIntoKeyValuePairs(std::string(override_todo), "/",
                                                             ":", &override_parts);
  for (absl::string_view item : absl::StrSplit(override_todo, ':')) {
    parsed = parsed && !item.empty() && item.front() != '/';
  }
  if (!parsed) {
    SetFault(status,
             absl::StrCat("Could not parse key-value list. Expected a string of form: "
                          "'shortname1/replace1:shortname2/replace2:...' but got ",
                          Clip(override_todo)));
    return absl::StrJoin(steps, ":");
  }
  // For a repeated short name, the first pair is kept, since the map ignores later equal keys.
  std::map<std::string, std::string, std::less<>> replacements(override_parts.begin(),
                                                               override_parts.end());
  std::vector<std::string> result;
  for (absl::string_view step : steps) {
    auto found = replacements.find(step);
    result.push_back(found == replacements.end() ? std::string(step) : found->second);
  }
  return absl::StrJoin(result, ":");
}

std::string ComponentUtilities::GetOverrideTodo(absl::string_view todo,
                                                absl::string_view override_todo) {
  absl::Status status;
  std::string result = GetOverrideTodo(todo, override_todo, &status);
  LogFault(status);
  return result;
}

absl::StatusOr<std::string> ComponentUtilities::GetOverrideTodoWithStatus(
    absl::string_view todo, absl::string_view override_todo) {
  absl::Status status;
  std::string result = GetOverrideTodo(todo, override_todo, &status);
  return ResultOrFault(std::move(result), status);
}

std::string ComponentUtilities::ReduceComponentList(absl::string_view spec_list,
                                                    absl::string_view todo,
                                                    absl::Status* status) {
  std::vector<std::string> specs;
  // A split fault is recorded, but the reduction goes on with the pieces found before it.
  SplitArguments(spec_list, ',', &specs, status);
  // Repeated steps collapse, so each short name is looked for once.
  std::set<std::string, std::less<>> ops;
  for (absl::string_view step : TodoSteps(todo)) ops.emplace(step);
  std::vector<absl::string_view> kept;
  // The output follows the order of the spec list. Each step is used by the first spec with that
  // short name, so later specs sharing it are dropped.
  for (const std::string& spec : specs) {
    auto found = ops.find(GetComponentShortName(spec, ':', status));
    if (found == ops.end()) continue;
    kept.push_back(spec);
    ops.erase(found);
  }
  // Any leftover steps are named in sorted order.
  if (!ops.empty()) {
    SetFault(status, absl::StrCat("Could not find component specs for operations: '",
                                  absl::StrJoin(ops, ":"), "' while parsing ",
                                  "component specs: ", Clip(BinEscapedSpec(spec_list))));
  }
  return absl::StrJoin(kept, ",");
}

std::string ComponentUtilities::ReduceComponentList(absl::string_view spec_list,
                                                    absl::string_view todo) {
  absl::Status status;
  std::string result = ReduceComponentList(spec_list, todo, &status);
  LogFault(status);
  return result;
}

absl::StatusOr<std::string> ComponentUtilities::ReduceComponentListWithStatus(
    absl::string_view spec_list, absl::string_view todo) {
  absl::Status status;
  std::string result = ReduceComponentList(spec_list, todo, &status);
  return ResultOrFault(std::move(result), status);
}
