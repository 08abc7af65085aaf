// Fuzz target: the bytes as one FST model file, loaded through a stream both inverted and not. A
// decoder that loads transliterates one short text, best path and top-k. Every load and call
// ends with a result or an error: a load error names the stream, a call fails only for lack of
// steps (kept low here, so that fuzzing stays fast) or memory.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "absl/flags/flag.h"
#include "absl/log/check.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/match.h"
#include "nlp/plenk/translit/api/fst_decoder.h"

namespace {

using translit::api::FstDecoder;

// Meets the alphabets of the seed models in both directions.
constexpr char kText[] = "कक्ab か- x ka hh";

void CheckCallResult(const absl::Status& status) {
  CHECK(status.ok() || status.code() == absl::StatusCode::kResourceExhausted) << status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool kFewSteps = [] {
    absl::SetFlag(&FLAGS_translit_fst_max_search_steps, 200 * 1000);
    return true;
  }();
  (void)kFewSteps;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (bool invert : {true, false}) {
    FstDecoder decoder;
    std::istringstream stream(bytes);
    const absl::Status status = decoder.Load(stream, invert);
    if (!status.ok()) {
      CHECK(absl::StrContains(status.message(), "FST file <unspecified>: ") ||
            absl::StrContains(status.message(), "Could not load empty FST."))
          << status;
      continue;
    }
    CheckCallResult(decoder.TryTransduce(kText).status());
    absl::StatusOr<FstDecoder::Results> top = decoder.TryTransduceTopK(kText, 2);
    CheckCallResult(top.status());
    if (top.ok()) CHECK_LE(top->size(), 2u);
  }
  return 0;
}
