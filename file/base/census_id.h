// `stats_census::CID`: a census id for request tracing, three text parts (isolation, service,
// rest) joined by '+'. The file operation record carries one; nothing in this library sends it
// anywhere.
#ifndef FILE_BASE_CENSUS_ID_H_
#define FILE_BASE_CENSUS_ID_H_

#include <cstdint>
#include <string>

#include "absl/strings/string_view.h"

namespace stats_census {

// Owns its bytes once built or copied into; a default CID owns nothing. Not thread-safe.
class CID {
 public:
  // The id of three empty parts.
  static constexpr char kCIDEmpty[] = "++";
  static constexpr int kCIDEmptyLength = 2;

  CID() = default;
  CID(const CID&) = delete;
  CID& operator=(const CID&) = delete;
  ~CID();

  // Replaces the content with isolation + '+' + service + '+' + rest, cut to at most 32767 bytes:
  // when the joined text is longer, each part keeps only what fits before its separator.
  void Build(absl::string_view isolation, absl::string_view service, absl::string_view rest);

  // Recomputes the offsets from the data: each is one past the next '+', or the total length when
  // there is no further '+'.
  void FindOffsets();

  // Deep copy. Copying an empty CID frees an owned buffer and leaves no data.
  void CopyFrom(const CID& other);

  // True for no data at all and for the data "++".
  bool Empty() const;

  // "CID: " followed by the offsets, the length, whether the data is owned and the data.
  std::string DebugString() const;

  absl::string_view data() const { return absl::string_view(data_, total_length_); }
  int isolation_offset() const { return isolation_offset_; }
  int service_offset() const { return service_offset_; }
  int total_length() const { return total_length_; }
  bool owns_data() const { return capacity_ >= 0; }

 private:
  void FreeOwnedBuffer();

  char* data_ = nullptr;
  // Size of the owned buffer; negative when the CID owns none.
  int16_t capacity_ = -1;
  // Index just after the first '+'.
  int16_t isolation_offset_ = 0;
  // Index just after the second '+'.
  int16_t service_offset_ = 0;
  int16_t total_length_ = 0;
};

}  // namespace stats_census

#endif  // FILE_BASE_CENSUS_ID_H_
