// A small pluggable base class used by the registry tests.
#ifndef UTIL_REGISTRATION_REGISTERER_TEST_BASE_H_
#define UTIL_REGISTRATION_REGISTERER_TEST_BASE_H_

#include "util/registration/registerer.h"

namespace registration_test {

class Widget {
 public:
  explicit Widget(int size) : size_(size) {}
  virtual ~Widget() = default;
  int size() const { return size_; }

 private:
  int size_;
};

using WidgetRegisterer = util_registration::FactoryRegisterer<Widget*, int>;

}  // namespace registration_test

#endif  // UTIL_REGISTRATION_REGISTERER_TEST_BASE_H_
