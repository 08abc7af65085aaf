// Sentence-to-sentence rules: a whole source sentence replaced by a fixed translation.
//
//   ASSIGN_OR_RETURN(auto rules, STTRapidResponse::Create(file_bytes));
//   std::string target;
//   if (rules->ApplyRules(normalized_sentence, &target)) ...
//
// Rule files come with downloaded packages: bytes that do not parse fail creation with
// INVALID_ARGUMENT, and a rule that repeats an earlier source is dropped with a warning (the
// first one stays). Immutable after creation; safe to share across threads.
#ifndef TRANSLATING_OFFLINE_RAPID_RESPONSE_STT_RAPID_RESPONSE_H_
#define TRANSLATING_OFFLINE_RAPID_RESPONSE_STT_RAPID_RESPONSE_H_

#include <memory>
#include <string>

#include "absl/container/flat_hash_map.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"

namespace translating {
namespace offline {

class STTRapidResponse {
 public:
  // The rules of a serialized STTRapidResponseRules message.
  static absl::StatusOr<std::unique_ptr<STTRapidResponse>> Create(
      absl::string_view serialized_rules);

  STTRapidResponse(const STTRapidResponse&) = delete;
  STTRapidResponse& operator=(const STTRapidResponse&) = delete;

  // When `text` equals a rule's source byte for byte, writes its target to `*target` (not null)
  // and returns true; otherwise returns false and leaves `*target` alone.
  bool ApplyRules(absl::string_view text, std::string* target) const;

  size_t size() const { return rules_.size(); }

 private:
  STTRapidResponse() = default;

  absl::flat_hash_map<std::string, std::string> rules_;
};

}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_RAPID_RESPONSE_STT_RAPID_RESPONSE_H_
