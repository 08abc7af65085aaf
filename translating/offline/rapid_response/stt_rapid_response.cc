/*
 * Loads sentence-to-sentence rules from a serialized `STTRapidResponseRules` message into a hash
 * map from source sentence to target sentence. `Create` parses the bytes and inserts the rules in
 * file order. After that, `ApplyRules` only reads the map.
 */
#include "translating/offline/rapid_response/stt_rapid_response.h"

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/status/status.h"
#include "translating/offline/rapid_response/rapid_response_rules.pb.h"

namespace translating {
namespace offline {

absl::StatusOr<std::unique_ptr<STTRapidResponse>> STTRapidResponse::Create(
    absl::string_view serialized_rules) {
  STTRapidResponseRules rules;
  if (!rules.ParseFromArray(serialized_rules.data(), static_cast<int>(serialized_rules.size()))) {
    return absl::InvalidArgumentError("Cannot parse the sentence rules (STTRapidResponseRules).");
  }
  // The constructor is private, so `std::make_unique` cannot reach it and `new` is used here.
  std::unique_ptr<STTRapidResponse> result(new STTRapidResponse());
  for (const STTRapidResponseRule& rule : rules.rules()) {
    // `emplace` never overwrites, and `.second` is false for a key already present, so the first
    // rule for a source wins and each later repeat is only logged.
    if (!result->rules_.emplace(rule.source(), rule.target()).second) {
      LOG(WARNING) << "Duplication of source: " << rule.source();
    }
  }
  return result;
}

bool STTRapidResponse::ApplyRules(absl::string_view text, std::string* target) const {
  CHECK(target != nullptr) << "target";
  // The map's `std::string` keys use absl's transparent string hashing, so `text` is looked up
  // without building a temporary string.
  const auto it = rules_.find(text);
  // On a miss `*target` keeps its previous contents.
  if (it == rules_.end()) return false;
  *target = it->second;
  return true;
}

}  // namespace offline
}  // namespace translating
