// Feeds arbitrary bytes to the fragment parser, prints what it accepts and parses the print
// again. Nothing may stop the process or read outside the input; an accepted fragment prints
// and reparses without fault whether or not the second parse succeeds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "absl/strings/string_view.h"
#include "podvault/file/fragment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view text(reinterpret_cast<const char*>(data), size);
  absl::StatusOr<podvault::Fragment> fragment = podvault::Fragment::Parse(text);
  if (!fragment.ok()) return 0;
  // A parse succeeds with at least one parameter: the text has at least one '&'-piece.
  if (fragment->params().empty()) abort();
  const podvault::Fragment rebuilt = podvault::Fragment::Builder(*fragment).Build();
  if (!(rebuilt == *fragment)) abort();
  static_cast<void>(podvault::Fragment::Parse(fragment->ToString()));
  for (const podvault::Param& param : fragment->params()) {
    static_cast<void>(fragment->FindParam(param.key()));
    for (const podvault::ParamValue& value : param.values()) {
      static_cast<void>(podvault::FindSubParam("level", value.sub_params()));
    }
  }
  return 0;
}
