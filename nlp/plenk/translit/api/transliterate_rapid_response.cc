/*
 * Turns serialized rapid-response rules into a hash map from source word to target and answers
 * exact-match lookups. CreateRapidResponse runs Init on a fresh object and hands back a const
 * pointer only when Init succeeds, so callers never see partly filled rules.
 */
#include "nlp/plenk/translit/api/transliterate_rapid_response.h"

#include <climits>
#include <cstddef>
#include <memory>
#include <string>

#include "nlp/plenk/translit/api/transliterate_rapid_response.pb.h"
#include "util/task/contrib/status_macros/ret_check.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace translit {
namespace api {

absl::Status TransliterateRapidResponse::Init(absl::string_view serialized_rules_proto) {
  // The parser takes an int length; larger input would wrap around.
  RET_CHECK_LE(serialized_rules_proto.size(), static_cast<size_t>(INT_MAX))
      << "Failed to parse rapid response rules proto";
  TransliterateRapidResponseRules rules;
  // Bytes that do not parse fail with INTERNAL and the parse message, as the tests expect.
  RET_CHECK(rules.ParseFromArray(serialized_rules_proto.data(),
                                 static_cast<int>(serialized_rules_proto.size())))
      << "Failed to parse rapid response rules proto";
  for (const TransliterateRapidResponseRule& rule : rules.rule()) {
    // try_emplace does not overwrite, so a repeated source leaves the first target in place and
    // fails Init; the whole object is then discarded by CreateRapidResponse.
    RET_CHECK(rules_.try_emplace(rule.source(), rule.target()).second)
        << "Duplication of source: " << rule.source();
  }
  return absl::OkStatus();
}

bool TransliterateRapidResponse::ApplyRules(absl::string_view text, std::string* out) const {
  // The map's string hash accepts a string_view key, so the lookup does not build a std::string.
  auto it = rules_.find(text);
  if (it == rules_.end()) return false;
  *out = it->second;
  return true;
}

absl::StatusOr<std::unique_ptr<const TransliterateRapidResponse>> CreateRapidResponse(
    absl::string_view serialized) {
  auto rules = std::make_unique<TransliterateRapidResponse>();
  absl::Status status = rules->Init(serialized);
  // The builder keeps Init's code and message, and the half-filled object is freed here.
  if (!status.ok()) return util::StatusBuilder(status);
  // Conversion to a pointer to const stops callers from changing the rules after Init.
  return std::unique_ptr<const TransliterateRapidResponse>(std::move(rules));
}

}  // namespace api
}  // namespace translit
