#include "nlp/plenk/translit/api/portable_init_vorpex.h"

#include <atomic>

#include "absl/base/call_once.h"
#include "base/init_vorpex.h"
#include "base/vorpex_initializer.h"

namespace nlp_plenk {
namespace utils {

std::atomic<bool> kInitVorpexDone{false};

namespace {

// Set on the thread that runs start-up through the gate, so that an initializer calling back in
// returns instead of waiting on its own gate.
thread_local bool running_start_up = false;

}  // namespace

void PortableInitVorpex() {
  if (running_start_up) return;
  // The flag is raised by an initializer while InitVorpex still runs the others, so only a
  // finished start-up lets a caller through without waiting at the gate.
  if (kInitVorpexDone.load(std::memory_order_acquire) && base::InitVorpexState::IsDone()) return;
  // InitVorpex may run only once per process, so racing first callers go through one gate.
  static absl::once_flag once;
  absl::call_once(once, [] {
    if (kInitVorpexDone.load(std::memory_order_acquire)) return;
    static char program_name[] = "util_cc";
    static char* args[] = {program_name, nullptr};
    int argc = 1;
    char** argv = args;
    running_start_up = true;
    InitVorpex(program_name, &argc, &argv, /*remove_flags=*/true);
    running_start_up = false;
  });
}

}  // namespace utils
}  // namespace nlp_plenk

REGISTER_MODULE_INITIALIZER(CheckVorpexInitDone, {
  nlp_plenk::utils::kInitVorpexDone.store(true, std::memory_order_release);
});
