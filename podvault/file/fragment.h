// Named parameters carried in a URI's fragment: "transform=zip+gz(level=9,fast)&cache=on".
//
// A `Fragment` is a list of parameters (`Param`), each a key with a list of values; each value
// (`ParamValue`) is a name with an optional list of sub-parameters (key, value pairs, the value
// empty when the sub-parameter was written without '='). `Fragment::Parse` reads the text form
// and decodes percent escapes; `ToString` prints it without escaping anything, so a name that
// holds one of "%+,()&=" after decoding does not read back the same. The builders make and edit
// the values.
//
//   absl::StatusOr<Fragment> fragment = Fragment::Parse("transform=gz(level=9)");
//   absl::optional<absl::Span<const ParamValue>> values = fragment->FindParam("transform");
//   FindSubParam("level", (*values)[0].sub_params());  // "9"
//
// Every class here is a plain value; each thread uses its own copies.
#ifndef PODVAULT_FILE_FRAGMENT_H_
#define PODVAULT_FILE_FRAGMENT_H_

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/optional.h"
#include "absl/types/span.h"

namespace podvault {

// Sub-parameters of one value, in the order they were written.
using SubParams = std::vector<std::pair<std::string, std::string>>;

// The value of the first sub-parameter named `key`, or nothing. The view points into
// `sub_params`.
absl::optional<absl::string_view> FindSubParam(const std::string& key,
                                               const SubParams& sub_params);

// One value of a parameter: a name and its sub-parameters.
class ParamValue {
 public:
  class Builder;

  explicit ParamValue(const std::string& name, const SubParams& sub_params = {})
      : name_(name), sub_params_(sub_params) {}

  const std::string& name() const { return name_; }
  const SubParams& sub_params() const { return sub_params_; }

  // The name; then, when there are sub-parameters, "(" and each as "key" or "key=value" (for a
  // non-empty value), joined with ",", and ")".
  std::string ToString() const;

 private:
  std::string name_;
  SubParams sub_params_;
};

class ParamValue::Builder {
 public:
  Builder() = default;
  explicit Builder(const ParamValue& value)
      : name_(value.name()), sub_params_(value.sub_params()) {}

  Builder& set_name(const std::string& name);
  // Appends; a key already present is not checked for.
  Builder& AddSubParam(const std::pair<std::string, std::string>& sub_param);

  const std::string& name() const { return name_; }
  const SubParams& sub_params() const { return sub_params_; }
  ParamValue Build() const { return ParamValue(name_, sub_params_); }

 private:
  std::string name_;
  SubParams sub_params_;
};

// One parameter: a key and its values.
class Param {
 public:
  class Builder;

  explicit Param(const std::string& key, const std::vector<ParamValue>& values = {})
      : key_(key), values_(values) {}

  const std::string& key() const { return key_; }
  const std::vector<ParamValue>& values() const { return values_; }

  // The key; then, when there are values, "=" and the values joined with "+".
  std::string ToString() const;

 private:
  std::string key_;
  std::vector<ParamValue> values_;
};

class Param::Builder {
 public:
  Builder() = default;
  explicit Builder(const Param& param);
  Builder(const std::string& key, const std::vector<ParamValue::Builder>& values)
      : key_(key), values_(values) {}

  Builder& set_key(const std::string& key);
  // Appends.
  Builder& AddValue(const ParamValue::Builder& value);
  // The first value builder named `name`, or null. Valid until the next `AddValue`.
  ParamValue::Builder* FindValue(const std::string& name);

  const std::string& key() const { return key_; }
  const std::vector<ParamValue::Builder>& values() const { return values_; }
  Param Build() const;

 private:
  std::string key_;
  std::vector<ParamValue::Builder> values_;
};

class Fragment {
 public:
  class Builder;

  Fragment() = default;
  explicit Fragment(std::vector<Param> params) : params_(std::move(params)) {}

  // Reads `text` (an escaped fragment, without '#'):
  // - parameters are separated by '&', a key from its values by the first '=', values by '+';
  //   a value is a name, optionally followed by sub-parameters in parentheses, separated by ','
  //   and each split at its first '=';
  // - keys, names, sub-keys and sub-values are percent-decoded (the Internal errors of
  //   `PercentEncoder::Decode`);
  // - InvalidArgument: "Repeated param key: <key>", "Param value empty" (as in "a=" or
  //   "a=x++y"), "Mismatched parens in param value" (no ')'), "Unexpected char after closing
  //   parens" (text after the ')'), "SubParameter missing key: <sub-parameter as written>" and
  //   "Duplicate subparam key: <key> in <name>".
  // The empty text is one parameter with an empty key and no values. The first error ends the
  // parse.
  static absl::StatusOr<Fragment> Parse(absl::string_view text);

  const std::vector<Param>& params() const { return params_; }

  // The values of the first parameter with `key`, or nothing. The span points into this object.
  absl::optional<absl::Span<const ParamValue>> FindParam(const std::string& key) const;

  // The parameters' texts joined with "&".
  std::string ToString() const;

 private:
  std::vector<Param> params_;
};

class Fragment::Builder {
 public:
  Builder() = default;
  explicit Builder(const Fragment& fragment);

  // Appends; a key already present is not checked for.
  Builder& AddParam(const Param::Builder& param);
  // The first parameter builder with `key`, or null. Valid until the next `AddParam`.
  Param::Builder* FindParam(const std::string& key);

  const std::vector<Param::Builder>& params() const { return params_; }
  Fragment Build() const;

 private:
  std::vector<Param::Builder> params_;
};

// Equal names or keys and equal lists, element by element in order. Builders of `Param` and
// `Fragment` compare what they build.
bool operator==(const ParamValue& a, const ParamValue& b);
bool operator==(const ParamValue::Builder& a, const ParamValue::Builder& b);
bool operator==(const Param& a, const Param& b);
bool operator==(const Param::Builder& a, const Param::Builder& b);
bool operator==(const Fragment& a, const Fragment& b);
bool operator==(const Fragment::Builder& a, const Fragment::Builder& b);

// For test failure messages: "<key>.<number of values>", "<name>.<number of sub-parameters>"
// and the fragment's text.
void PrintTo(const Param& param, std::ostream* os);
void PrintTo(const ParamValue& value, std::ostream* os);
void PrintTo(const Fragment& fragment, std::ostream* os);

}  // namespace podvault

#endif  // PODVAULT_FILE_FRAGMENT_H_
