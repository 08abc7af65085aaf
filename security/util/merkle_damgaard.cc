/*
 * Implements the two shared MerkleDamgaard methods and the misuse logger. Update on a string_view
 * splits long ranges into int-sized calls to the subclass's Update, Digest copies DigestData, and
 * the logger picks its severity from the flag.
 */
#include "security/util/merkle_damgaard.h"

#include <cstddef>

#include "absl/flags/flag.h"
#include "absl/log/log.h"

ABSL_FLAG(int32_t, update_after_digest_log_level, 2,
          "Severity of the message logged when a finalised hash is fed: 0 INFO, 1 WARNING, "
          "2 ERROR, 3 FATAL.");

namespace security {

void MerkleDamgaard::Update(absl::string_view data) {
  constexpr size_t kMaxPiece = size_t{1} << 30;
  // The test is strictly greater, so a range of exactly 2^30 bytes is one call. A range of 2^30 +
  // 1 bytes gives 2^30 then 1, and an empty range still makes one call of size 0.
  while (data.size() > kMaxPiece) {
    Update(data.data(), static_cast<int>(kMaxPiece));
    data.remove_prefix(kMaxPiece);
  }
  Update(data.data(), static_cast<int>(data.size()));
}

std::string MerkleDamgaard::Digest() {
  const uint8_t* digest = DigestData();
  return std::string(reinterpret_cast<const char*>(digest), DigestSize());
}

namespace internal {

void LogUpdateAfterDigest() {
  static constexpr char kMessage[] =
      "Calling Update on a MerkleDamgaard hash function after finalization (a call to Digest) "
      "is undefined.";
  // Any value other than 0 or less, 1 or 3, such as 2 or 4, falls through to ERROR.
  const int32_t level = absl::GetFlag(FLAGS_update_after_digest_log_level);
  if (level <= 0) {
    LOG(INFO) << kMessage;
  } else if (level == 1) {
    LOG(WARNING) << kMessage;
  } else if (level == 3) {
    LOG(FATAL) << kMessage;
  } else {
    LOG(ERROR) << kMessage;
  }
}

}  // namespace internal
}  // namespace security
