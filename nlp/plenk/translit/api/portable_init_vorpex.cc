#include "nlp/plenk/translit/api/portable_init_vorpex.h"

#include <atomic>

#include "absl/base/call_once.h"
#include "base/init_vorpex.h"
#include "base/vorpex_initializer.h"

namespace nlp_plenk {
namespace utils {

std::atomic<bool> kInitVorpexDone{false};

void PortableInitVorpex() {
  if (kInitVorpexDone.load(std::memory_order_acquire)) return;
  // InitVorpex may run only once per process, so racing first callers go through one gate.
  static absl::once_flag once;
  absl::call_once(once, [] {
    if (kInitVorpexDone.load(std::memory_order_acquire)) return;
    static char program_name[] = "util_cc";
    static char* args[] = {program_name, nullptr};
    int argc = 1;
    char** argv = args;
    InitVorpex(program_name, &argc, &argv, /*remove_flags=*/true);
  });
}

}  // namespace utils
}  // namespace nlp_plenk

REGISTER_MODULE_INITIALIZER(CheckVorpexInitDone, {
  nlp_plenk::utils::kInitVorpexDone.store(true, std::memory_order_release);
});
