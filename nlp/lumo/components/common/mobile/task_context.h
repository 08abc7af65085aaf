// The bag of named parameters and named input files that configures a text-analysis component.
// Values are kept as text and converted on every read; a missing or unreadable value gives the
// caller's default, so no read fails. Not thread-safe to fill; read-only use may be shared.
#ifndef NLP_LUMO_COMPONENTS_COMMON_MOBILE_TASK_CONTEXT_H_
#define NLP_LUMO_COMPONENTS_COMMON_MOBILE_TASK_CONTEXT_H_

#include <map>
#include <string>

namespace nlp_lumo {
namespace mobile {

class TaskContext {
 public:
  TaskContext() = default;
  virtual ~TaskContext() = default;

  // The file name stored for input `name`, or "" when there is none.
  std::string GetInputPath(const std::string& name) const;
  void SetInputPath(const std::string& name, const std::string& path);

  void SetParameter(const std::string& name, const std::string& value);

  // The value, or `default_value` when absent.
  std::string Get(const std::string& name, const char* default_value) const;
  // The value read with LiteAtoi; the default when absent or unreadable.
  int Get(const std::string& name, int default_value) const;
  // The value read with LiteAtof; the default when absent or unreadable.
  float Get(const std::string& name, float default_value) const;
  // The default when absent or empty; otherwise true exactly for "true".
  bool Get(const std::string& name, bool default_value) const;

 private:
  // The value of `name`, or null when absent.
  const std::string* Find(const std::string& name) const;

  std::map<std::string, std::string> inputs_;
  std::map<std::string, std::string> parameters_;
};

}  // namespace mobile
}  // namespace nlp_lumo

#endif  // NLP_LUMO_COMPONENTS_COMMON_MOBILE_TASK_CONTEXT_H_
