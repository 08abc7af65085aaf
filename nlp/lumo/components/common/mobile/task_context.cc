/*
 * Stores parameters and input paths as text in two separate maps and converts parameter text on
 * each typed Get. Every Get goes through Find, so an absent name or an unreadable value falls back
 * to the caller's default.
 */
#include "nlp/lumo/components/common/mobile/task_context.h"

#include "nlp/lumo/components/common/mobile/lite_strings.h"

namespace nlp_lumo {
namespace mobile {

std::string TaskContext::GetInputPath(const std::string& name) const {
  const auto it = inputs_.find(name);
  return it == inputs_.end() ? std::string() : it->second;
}

void TaskContext::SetInputPath(const std::string& name, const std::string& path) {
  // operator[] overwrites an earlier path under the same name, so the last Set wins.
  inputs_[name] = path;
}

void TaskContext::SetParameter(const std::string& name, const std::string& value) {
  parameters_[name] = value;
}

const std::string* TaskContext::Find(const std::string& name) const {
  const auto it = parameters_.find(name);
  return it == parameters_.end() ? nullptr : &it->second;
}

std::string TaskContext::Get(const std::string& name, const char* default_value) const {
  const std::string* value = Find(name);
  return value != nullptr ? *value : std::string(default_value);
}

int TaskContext::Get(const std::string& name, int default_value) const {
  const std::string* value = Find(name);
  int result = 0;
  // The parsed result is returned only when LiteAtoi succeeds, so unreadable text yields
  // default_value rather than a partial number.
  if (value == nullptr || !LiteAtoi(value->c_str(), &result)) return default_value;
  return result;
}

float TaskContext::Get(const std::string& name, float default_value) const {
  const std::string* value = Find(name);
  float result = 0;
  if (value == nullptr || !LiteAtof(value->c_str(), &result)) return default_value;
  return result;
}

bool TaskContext::Get(const std::string& name, bool default_value) const {
  const std::string* value = Find(name);
  // The match is exact and case-sensitive: "True" or "1" give false, not the default; only a
  // missing or empty value gives the default.
  if (value == nullptr || value->empty()) return default_value;
  return *value == "true";
}

}  // namespace mobile
}  // namespace nlp_lumo
