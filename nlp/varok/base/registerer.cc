#include "nlp/varok/base/registerer.h"

namespace varok {
namespace base {

absl::Mutex& RegistryMutex() {
  static absl::Mutex* const mutex = new absl::Mutex;
  return *mutex;
}

}  // namespace base
}  // namespace varok
