// A component group for the registry and factory tests: each instance counts its construction
// and remembers the options it was initialised with.
#ifndef NLP_COMMON_INTERNAL_TEST_COMPONENT_H_
#define NLP_COMMON_INTERNAL_TEST_COMPONENT_H_

#include <atomic>
#include <string>

#include "nlp/common/internal/nlp_component_registrar.h"
#include "nlp/common/public/nlp_component_registrar.h"

namespace nlp_test {

class TestComponent : public RegistrableNLPComponent {
 public:
  TestComponent() { constructed.fetch_add(1); }

  bool Initialize(const std::string& options) {
    ++initialize_calls;
    initialized_options = options;
    return true;
  }

  int initialize_calls = 0;
  std::string initialized_options;

  static inline std::atomic<int> constructed{0};
};

}  // namespace nlp_test

DEFINE_NLP_COMPONENT_REGISTRAR_GROUP(nlp_test::TestComponent, "nlp_test::TestComponent");

#endif  // NLP_COMMON_INTERNAL_TEST_COMPONENT_H_
