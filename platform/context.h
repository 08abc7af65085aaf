// The kit's context: the scope an app's models, settings and loggers belong to. Most apps use the
// default context only. Immutable, so shared freely between threads.
#ifndef PLATFORM_CONTEXT_H_
#define PLATFORM_CONTEXT_H_

#include <memory>
#include <string>

class NVOContext {
 public:
  explicit NVOContext(std::string name) : name_(std::move(name)) {}

  // The process-wide default context, named "__DEFAULT__".
  static std::shared_ptr<NVOContext> defaultContext();

  // Used in keys and directory names.
  const std::string& name() const { return name_; }

 private:
  const std::string name_;
};

#endif  // PLATFORM_CONTEXT_H_
