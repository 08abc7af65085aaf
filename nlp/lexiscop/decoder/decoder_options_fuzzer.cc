// Parses arbitrary bytes as stored phrase-decoder options and prints the result. A failed parse
// must leave the options empty; a successful one must print.
#include <stddef.h>
#include <stdint.h>

#include <sstream>

#include "absl/log/check.h"
#include "absl/strings/string_view.h"
#include "nlp/lexiscop/decoder/lexiscop_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bool ok = false;
  DecoderOptions options(absl::string_view(reinterpret_cast<const char*>(data), size), &ok);
  if (!ok) CHECK(options.mode_options.empty());
  std::ostringstream out;
  out << options;
  CHECK(!out.str().empty());
  return 0;
}
