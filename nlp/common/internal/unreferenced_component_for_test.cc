// Registers a component from a file that nothing references; the registry test checks that the
// registration survives linking.
#include "nlp/common/internal/test_component.h"
#include "nlp/common/public/nlp_component_registrar.h"

namespace nlp_test {

class UnreferencedTestComponent : public TestComponent {};

REGISTER_NLP_COMPONENT(nlp_test::TestComponent, UnreferencedTestComponent);

}  // namespace nlp_test
