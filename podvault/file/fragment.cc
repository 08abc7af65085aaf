/*
 * Parses and prints the URI-fragment parameters declared in fragment.h. Parsing works at three
 * levels. Fragment::Parse splits on '&' and at each piece's first '='. ParseValue splits each
 * '+'-separated value into a name and a parenthesised list. ParseSubParams splits that list on ','
 * and at each entry's first '='. Every key, name and sub-value is percent-decoded along the way,
 * and the first failure ends the whole parse. The ToString methods rebuild the text in the same
 * order without re-escaping, and builders convert to and from the value classes.
 */
#include "podvault/file/fragment.h"

#include "absl/container/flat_hash_set.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "search/common/vorpex_uri/percent_encoder.h"
#include "util/task/status_macros.h"

namespace podvault {
namespace {

using search_common::PercentEncoder;

// Splits `text` at the first `separator`: the part before it, and the rest when there is one.
std::pair<absl::string_view, absl::optional<absl::string_view>> SplitAtFirst(
    absl::string_view text, char separator) {
  // "level=9" gives {"level", "9"}, "fast" gives {"fast", nothing}, and "a=b=c" gives {"a",
  // "b=c"}, since only the first separator splits.
  const size_t at = text.find(separator);
  if (at == absl::string_view::npos) return {text, absl::nullopt};
  return {text.substr(0, at), text.substr(at + 1)};
}

// Reads the text between the parentheses of a value named `name`.
absl::StatusOr<SubParams> ParseSubParams(absl::string_view text, const std::string& name) {
  SubParams sub_params;
  // Splitting empty text still yields one empty piece, so "gz()" fails with "SubParameter missing
  // key: ".
  for (absl::string_view written : absl::StrSplit(text, ',')) {
    const auto key_and_value = SplitAtFirst(written, '=');
    ASSIGN_OR_RETURN(std::string key, PercentEncoder::Decode(key_and_value.first));
    if (key.empty()) {
      return absl::InvalidArgumentError(absl::StrCat("SubParameter missing key: ", written));
    }
    std::string value;
    // Without '=' the value stays empty, which is also what "fast=" gives, so the two written
    // forms cannot be told apart after parsing.
    if (key_and_value.second.has_value()) {
      ASSIGN_OR_RETURN(value, PercentEncoder::Decode(*key_and_value.second));
    }
    // Duplicates are found among decoded keys by a linear scan, so "level=1,level=2" inside "gz"
    // fails with "Duplicate subparam key: level in gz".
    if (FindSubParam(key, sub_params).has_value()) {
      return absl::InvalidArgumentError(
          absl::StrCat("Duplicate subparam key: ", key, " in ", name));
    }
    sub_params.emplace_back(std::move(key), std::move(value));
  }
  return sub_params;
}

// Reads one '+'-separated value: a name, optionally with sub-parameters in parentheses that
// close at the value's last byte.
absl::StatusOr<ParamValue> ParseValue(absl::string_view text) {
  if (text.empty()) return absl::InvalidArgumentError("Param value empty");
  // Only the first '(' and the first ')' after it count. For "gz(level=9)", open is 2 and close is
  // 10, the last index, so the inner text is "level=9". "gz(a(b))" has its first ')' at index 6 of
  // 8 bytes and fails with text after the parens. A ')' with no '(' before it simply stays part of
  // the name.
  const size_t open = text.find('(');
  if (open == absl::string_view::npos) {
    ASSIGN_OR_RETURN(std::string name, PercentEncoder::Decode(text));
    return ParamValue(name);
  }
  // The name is decoded before the parens are checked, so a bad escape in the name is reported
  // ahead of any paren error.
  ASSIGN_OR_RETURN(std::string name, PercentEncoder::Decode(text.substr(0, open)));
  const size_t close = text.find(')', open + 1);
  if (close == absl::string_view::npos) {
    return absl::InvalidArgumentError("Mismatched parens in param value");
  }
  if (close != text.size() - 1) {
    return absl::InvalidArgumentError("Unexpected char after closing parens");
  }
  ASSIGN_OR_RETURN(SubParams sub_params,
                   ParseSubParams(text.substr(open + 1, close - open - 1), name));
  return ParamValue(name, sub_params);
}

}  // namespace

// Returns the first match in written order; a later duplicate, which only builders can add, is
// never found.
absl::optional<absl::string_view> FindSubParam(const std::string& key,
                                               const SubParams& sub_params) {
  for (const auto& sub_param : sub_params) {
    if (sub_param.first == key) return absl::string_view(sub_param.second);
  }
  return absl::nullopt;
}

std::string ParamValue::ToString() const {
  // A sub-parameter with an empty value prints as its bare key, which the parser reads back the
  // same way.
  if (sub_params_.empty()) return name_;
  return absl::StrCat(name_, "(",
                      absl::StrJoin(sub_params_, ",",
                                    [](std::string* out, const auto& sub_param) {
                                      absl::StrAppend(out, sub_param.first);
                                      if (!sub_param.second.empty()) {
                                        absl::StrAppend(out, "=", sub_param.second);
                                      }
                                    }),
                      ")");
}

ParamValue::Builder& ParamValue::Builder::set_name(const std::string& name) {
  name_ = name;
  return *this;
}

ParamValue::Builder& ParamValue::Builder::AddSubParam(
    const std::pair<std::string, std::string>& sub_param) {
  sub_params_.push_back(sub_param);
  return *this;
}

std::string Param::ToString() const {
  // A parameter without values prints as its bare key, which Parse reads back as a key with no
  // values.
  if (values_.empty()) return key_;
  return absl::StrCat(key_, "=",
                      absl::StrJoin(values_, "+", [](std::string* out, const ParamValue& value) {
                        absl::StrAppend(out, value.ToString());
                      }));
}

// Each value becomes a ParamValue::Builder through that class's explicit constructor.
Param::Builder::Builder(const Param& param) : key_(param.key()) {
  for (const ParamValue& value : param.values()) values_.emplace_back(value);
}

Param::Builder& Param::Builder::set_key(const std::string& key) {
  key_ = key;
  return *this;
}

Param::Builder& Param::Builder::AddValue(const ParamValue::Builder& value) {
  values_.push_back(value);
  return *this;
}

ParamValue::Builder* Param::Builder::FindValue(const std::string& name) {
  for (ParamValue::Builder& value : values_) {
    if (value.name() == name) return &value;
  }
  return nullptr;
}

Param Param::Builder::Build() const {
  std::vector<ParamValue> values;
  values.reserve(values_.size());
  for (const ParamValue::Builder& value : values_) values.push_back(value.Build());
  return Param(key_, values);
}

absl::StatusOr<Fragment> Fragment::Parse(absl::string_view text) {
  std::vector<Param> params;
  absl::flat_hash_set<std::string> keys;
  // The empty text still yields one empty piece, giving one parameter with an empty key and no
  // values.
  for (absl::string_view piece : absl::StrSplit(text, '&')) {
    const auto key_and_values = SplitAtFirst(piece, '=');
    ASSIGN_OR_RETURN(std::string key, PercentEncoder::Decode(key_and_values.first));
    // Keys are compared after decoding and checked before the values are parsed, so "a&a=x" fails
    // as a repeated key.
    if (!keys.insert(key).second) {
      return absl::InvalidArgumentError(absl::StrCat("Repeated param key: ", key));
    }
    std::vector<ParamValue> values;
    // Without '=' the parameter has no values. With "a=", the single empty value text fails in
    // ParseValue.
    if (key_and_values.second.has_value()) {
      for (absl::string_view value_text : absl::StrSplit(*key_and_values.second, '+')) {
        ASSIGN_OR_RETURN(ParamValue value, ParseValue(value_text));
        values.push_back(std::move(value));
      }
    }
    params.emplace_back(key, values);
  }
  return Fragment(std::move(params));
}

// Parse keeps keys unique, but a fragment built through Fragment::Builder may repeat a key; in
// that case only the first is found.
absl::optional<absl::Span<const ParamValue>> Fragment::FindParam(const std::string& key) const {
  for (const Param& param : params_) {
    if (param.key() == key) return absl::MakeConstSpan(param.values());
  }
  return absl::nullopt;
}

std::string Fragment::ToString() const {
  return absl::StrJoin(params_, "&", [](std::string* out, const Param& param) {
    absl::StrAppend(out, param.ToString());
  });
}

Fragment::Builder::Builder(const Fragment& fragment) {
  for (const Param& param : fragment.params()) params_.emplace_back(param);
}

Fragment::Builder& Fragment::Builder::AddParam(const Param::Builder& param) {
  params_.push_back(param);
  return *this;
}

Param::Builder* Fragment::Builder::FindParam(const std::string& key) {
  for (Param::Builder& param : params_) {
    if (param.key() == key) return &param;
  }
  return nullptr;
}

Fragment Fragment::Builder::Build() const {
  std::vector<Param> params;
  params.reserve(params_.size());
  for (const Param::Builder& param : params_) params.push_back(param.Build());
  return Fragment(std::move(params));
}

bool operator==(const ParamValue& a, const ParamValue& b) {
  return a.name() == b.name() && a.sub_params() == b.sub_params();
}

bool operator==(const ParamValue::Builder& a, const ParamValue::Builder& b) {
  return a.name() == b.name() && a.sub_params() == b.sub_params();
}

bool operator==(const Param& a, const Param& b) {
  return a.key() == b.key() && a.values() == b.values();
}

bool operator==(const Param::Builder& a, const Param::Builder& b) {
  return a.Build() == b.Build();
}

bool operator==(const Fragment& a, const Fragment& b) { return a.params() == b.params(); }

bool operator==(const Fragment::Builder& a, const Fragment::Builder& b) {
  return a.Build() == b.Build();
}

void PrintTo(const Param& param, std::ostream* os) {
  *os << param.key() << "." << param.values().size();
}

void PrintTo(const ParamValue& value, std::ostream* os) {
  *os << value.name() << "." << value.sub_params().size();
}

void PrintTo(const Fragment& fragment, std::ostream* os) { *os << fragment.ToString(); }

}  // namespace podvault
