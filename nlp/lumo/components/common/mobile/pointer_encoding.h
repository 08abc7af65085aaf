// The text form of a pointer inside a component spec: lower-case hexadecimal digits without prefix,
// leading zeros or padding (the null pointer is "0").
//
//   std::string text = SimplePtoa(model);   // "7f3a2c001000"
//   void* pointer;
//   if (SimpleAtop(text, &pointer)) ...
//
// Parsing only turns text into an address; whether memory may be read there is for the caller to
// establish (see model_data_address.h). Thread-safe.
#ifndef NLP_LUMO_COMPONENTS_COMMON_MOBILE_POINTER_ENCODING_H_
#define NLP_LUMO_COMPONENTS_COMMON_MOBILE_POINTER_ENCODING_H_

#include <string>

#include "absl/strings/string_view.h"

namespace nlp_lumo {
namespace mobile {

std::string SimplePtoa(const void* pointer);

// Reads a radix-16 unsigned 64-bit number (surrounding white space and a "0x" prefix allowed) into
// `*pointer`. False at once for a null `pointer`; false with an ERROR for any other text.
bool SimpleAtop(absl::string_view text, void** pointer);

}  // namespace mobile
}  // namespace nlp_lumo

#endif  // NLP_LUMO_COMPONENTS_COMMON_MOBILE_POINTER_ENCODING_H_
