// Internationalised host names: conversion between the Unicode form ("bücher.example") and the
// ASCII form ("xn--bcher-kva.example") by UTS #46 (transitional processing, with the
// bidirectional check), and tests for labels in the ASCII form.
//
//   std::string ascii;
//   if (webutil_url::ToASCII("Bücher.example", &ascii)) ...   // "xn--bcher-kva.example"
//
// Host names are outside text: conversion failures are reported by the result (and a verbose
// log line), leaving the output as it was. The converter is made once, on first use, and never
// freed; all functions are thread-safe.
#ifndef WEBUTIL_URL_IDNA_H_
#define WEBUTIL_URL_IDNA_H_

#include <string>

#include "absl/strings/string_view.h"

namespace webutil_url {

// Converts `host` to its ASCII form (mapped: lower case, full-width dots...). On success replaces
// `*out` and returns true.
bool ToASCII(absl::string_view host, std::string* out);

// Converts `host` to its Unicode form. Fails (false, `*out` untouched) besides for conversion
// errors on an empty host or result, a result that begins with '.' or holds "..", and, for a host
// ending in "--", a result ending in '.'.
bool ToUTF8(absl::string_view host, std::string* out);

// True when the `size` bytes at `label` have the shape of an ASCII-form label: more than 4 bytes,
// two ASCII letters and then two hyphens ("xn--abc", but also "ab--c").
bool IsPunycodeLabel(const char* label, int size);

// True when some label of the `size` bytes at `host` (split at '.') passes IsPunycodeLabel.
bool IsPunycodeHost(const char* host, int size);

}  // namespace webutil_url

#endif  // WEBUTIL_URL_IDNA_H_
