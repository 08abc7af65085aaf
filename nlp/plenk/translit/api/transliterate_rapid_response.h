// Rapid-response rules: exact word-to-output overrides applied before a transliteration model.
// They arrive as the serialized TransliterateRapidResponseRules of a model package.
//
//   ASSIGN_OR_RETURN(std::unique_ptr<const TransliterateRapidResponse> rules,
//                    CreateRapidResponse(package_bytes));
//   std::string out;
//   if (rules->ApplyRules(word, &out)) ...
#ifndef NLP_PLENK_TRANSLIT_API_TRANSLITERATE_RAPID_RESPONSE_H_
#define NLP_PLENK_TRANSLIT_API_TRANSLITERATE_RAPID_RESPONSE_H_

#include <memory>
#include <string>

#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"

namespace translit {
namespace api {

class TransliterateRapidResponse {
 public:
  TransliterateRapidResponse() = default;
  TransliterateRapidResponse(const TransliterateRapidResponse&) = delete;
  TransliterateRapidResponse& operator=(const TransliterateRapidResponse&) = delete;

  // Fills the rules from serialized TransliterateRapidResponseRules. INTERNAL when the bytes do
  // not parse or two rules share a source; the object must then not be used.
  absl::Status Init(absl::string_view serialized_rules_proto);

  // When `text` equals a rule's source byte for byte, sets `*out` to its target and returns true;
  // otherwise returns false and leaves `*out` alone.
  bool ApplyRules(absl::string_view text, std::string* out) const;

 private:
  absl::flat_hash_map<std::string, std::string> rules_;
};

// A rules object made from `serialized`, or Init's error.
absl::StatusOr<std::unique_ptr<const TransliterateRapidResponse>> CreateRapidResponse(
    absl::string_view serialized);

}  // namespace api
}  // namespace translit

#endif  // NLP_PLENK_TRANSLIT_API_TRANSLITERATE_RAPID_RESPONSE_H_
