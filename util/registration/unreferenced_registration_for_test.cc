// Registers a class from a file that nothing references; the registry test checks that the
// registration survives linking.
#include "util/registration/registerer_test_base.h"

namespace {

class UnreferencedWidget : public registration_test::Widget {
 public:
  explicit UnreferencedWidget(int size) : registration_test::Widget(size * 10) {}
};

const auto kToken =
    util_registration::internal::RegisterStatically<registration_test::WidgetRegisterer>(
        "UnreferencedWidget", __FILE__,
        util_registration::ClassRegisterer<registration_test::Widget, int>::Create<
            UnreferencedWidget>);

}  // namespace
