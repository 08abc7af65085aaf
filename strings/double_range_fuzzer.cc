// Feeds arbitrary bytes to the range parser under several option sets: it must answer without
// reading past the given length, and its end pointer must stay inside the text.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "absl/log/check.h"
#include "strings/double_range.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  // A copy of exactly `size - 1` bytes, so that the sanitizer sees any read past them.
  const std::vector<char> text(data + 1, data + size);
  NUVIOx_strings::DoubleRangeOptions options = {};
  options.range_separators = (flags & 1) ? "-." : "-";
  options.stop_chars = (flags & 2) ? " ." : " ";
  options.min_bounds = (flags >> 2) % 3;
  options.separator_required = flags & 16;
  options.end_is_ok = true;
  options.question_mark_ok = flags & 32;
  options.dollar_ok = flags & 64;
  options.comparison_ok = flags & 128;
  const char* end = nullptr;
  double from = 0, to = 0;
  bool currency = false;
  NUVIOx_strings::ParseDoubleRange(text.data(), static_cast<int64_t>(text.size()), &end, &from,
                                   &to, &currency, options);
  CHECK(end == nullptr || (end >= text.data() && end <= text.data() + text.size()));
  return 0;
}
