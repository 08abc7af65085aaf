/*
 * Builds, parses and copies a census id held as one byte buffer of three '+'-joined parts, with
 * int16_t offsets marking where the second and third parts begin. Build and CopyFrom are the only
 * ways it comes to own memory. Both release any earlier owned buffer through FreeOwnedBuffer,
 * which tells owned storage from unowned storage by a non-negative capacity.
 */
#include "file/base/census_id.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"

namespace stats_census {
namespace {

// The largest value an int16_t can hold, since the capacity and offsets are stored as int16_t.
constexpr int kMaxLength = 32767;

// Copies at most `room` bytes of `part` to `dest`.
void CopyPart(absl::string_view part, int room, char* dest) {
  if (room <= 0) return;
  std::memcpy(dest, part.data(), std::min<size_t>(part.size(), room));
}

}  // namespace

constexpr char CID::kCIDEmpty[];
constexpr int CID::kCIDEmptyLength;

CID::~CID() { FreeOwnedBuffer(); }

// Once the buffer is gone the CID owns nothing, so a later copy allocates anew instead of writing
// through a null pointer.
void CID::FreeOwnedBuffer() {
  if (capacity_ >= 0) delete[] data_;
  data_ = nullptr;
  capacity_ = -1;
}

void CID::Build(absl::string_view isolation, absl::string_view service, absl::string_view rest) {
  // Lengths past the cap only matter up to the cap; clamping first keeps the int sums exact.
  const int a = static_cast<int>(std::min<size_t>(isolation.size(), kMaxLength));
  const int b = static_cast<int>(std::min<size_t>(service.size(), kMaxLength));
  const int c = static_cast<int>(std::min<size_t>(rest.size(), kMaxLength));
  // Two extra bytes hold the separators. Example: parts "ab", "cde" and "f" give a=2, b=3, c=1, a
  // total of 8, offsets 3 and 7, and the buffer "ab+cde+f".
  const int total = a + b + c + 2;
  int isolation_offset = a + 1;
  int service_offset = a + b + 2;
  // When the text is too long, the separators are pushed to at most the last two bytes. Example: a
  // 32767-byte isolation with empty other parts gives offsets 32766 and 32767, so isolation keeps
  // 32765 bytes and the separators fill indexes 32765 and 32766.
  if (total > kMaxLength) {
    isolation_offset = std::min(isolation_offset, kMaxLength - 1);
    service_offset = std::min(service_offset, kMaxLength);
  }
  const int total_length = std::min(total, kMaxLength);

  char* buffer = new char[total_length];
  CopyPart(isolation, isolation_offset - 1, buffer);
  CopyPart(service, service_offset - isolation_offset - 1, buffer + isolation_offset);
  CopyPart(rest, total_length - service_offset, buffer + service_offset);
  buffer[isolation_offset - 1] = '+';
  buffer[service_offset - 1] = '+';

  // The old buffer is released only after the new one is filled, so the arguments may view this
  // CID's own data.
  FreeOwnedBuffer();
  data_ = buffer;
  capacity_ = static_cast<int16_t>(total_length);
  isolation_offset_ = static_cast<int16_t>(isolation_offset);
  service_offset_ = static_cast<int16_t>(service_offset);
  total_length_ = static_cast<int16_t>(total_length);
}

void CID::FindOffsets() {
  const absl::string_view text = data();
  const size_t first = text.find('+');
  if (first == absl::string_view::npos) {
    isolation_offset_ = total_length_;
    service_offset_ = total_length_;
    return;
  }
  isolation_offset_ = static_cast<int16_t>(first + 1);
  const size_t second = text.find('+', first + 1);
  service_offset_ =
      second == absl::string_view::npos ? total_length_ : static_cast<int16_t>(second + 1);
}

void CID::CopyFrom(const CID& other) {
  if (&other == this) return;
  if (other.total_length_ == 0) {
    FreeOwnedBuffer();
    isolation_offset_ = 0;
    service_offset_ = 0;
    total_length_ = 0;
    return;
  }
  // An owned buffer that is large enough is reused. An unowned one has capacity -1, so it always
  // gets a new allocation.
  if (capacity_ < other.total_length_) {
    FreeOwnedBuffer();
    data_ = new char[other.total_length_];
    capacity_ = other.total_length_;
  }
  std::memcpy(data_, other.data_, other.total_length_);
  isolation_offset_ = other.isolation_offset_;
  service_offset_ = other.service_offset_;
  total_length_ = other.total_length_;
}

bool CID::Empty() const {
  return total_length_ == 0 || data() == absl::string_view(kCIDEmpty, kCIDEmptyLength);
}

std::string CID::DebugString() const {
  return absl::StrCat("CID: ", "\n isolation_offset = ", isolation_offset_,
                      "\n service_offset = ", service_offset_, "\n total_length = ", total_length_,
                      "\n we_own_data = ", owns_data() ? 1 : 0, "\n data = ", data());
}

}  // namespace stats_census
