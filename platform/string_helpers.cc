#include "platform/string_helpers.h"

#include <charconv>

#include "absl/strings/ascii.h"

namespace NUVIOx_strings {

long EscapeStrForCSV(const char* src, char* dest, long dest_size) {
  long written = 0;
  for (; *src != '\0'; ++src) {
    const long needed = (*src == '"') ? 2 : 1;
    if (written + needed >= dest_size) return -1;  // keeps one byte for the NUL
    if (*src == '"') dest[written++] = '"';
    dest[written++] = *src;
  }
  if (written >= dest_size) return -1;
  dest[written] = '\0';
  return written;
}

void RemoveLeadingWhitespace(absl::string_view* text) {
  size_t skip = 0;
  while (skip < text->size() && absl::ascii_isspace(static_cast<unsigned char>((*text)[skip]))) {
    ++skip;
  }
  text->remove_prefix(skip);
}

void RemoveWhitespaceContext(absl::string_view* text) {
  RemoveLeadingWhitespace(text);
  size_t keep = text->size();
  while (keep > 0 && absl::ascii_isspace(static_cast<unsigned char>((*text)[keep - 1]))) --keep;
  text->remove_suffix(text->size() - keep);
}

}  // namespace NUVIOx_strings

namespace {

// std::to_chars without a format gives the shortest round-trip digits, in plain notation when that
// is not longer than exponent notation.
template <typename Float>
size_t ShortestToBuffer(Float value, char* buffer, size_t buffer_size) {
  // The buffer sizes hold the longest text, so the conversion cannot run out of room; even if it
  // did, `ptr` would point at the last byte and the NUL would stay inside the buffer.
  const std::to_chars_result result = std::to_chars(buffer, buffer + buffer_size - 1, value);
  *result.ptr = '\0';
  return static_cast<size_t>(result.ptr - buffer);
}

}  // namespace

size_t RoundTripDoubleToBuffer(double value, char* buffer) {
  return ShortestToBuffer(value, buffer, kRoundTripDoubleBufferSize);
}

size_t RoundTripFloatToBuffer(float value, char* buffer) {
  return ShortestToBuffer(value, buffer, kRoundTripFloatBufferSize);
}
