/*
 * Implements the bit writer and reader. BitEncoder gathers bits in a 64-bit word, the oldest in
 * bit 0, and hands each full word to its Encoder as 8 little-endian bytes. BitDecoder drains a
 * buffer of up to 8 loaded bytes from bit 0 and refills it once it is empty. Gamma codes for 1 to
 * 255 come from gamma_, which Initialize fills from the coding rule and checks when the library
 * loads.
 */
#include "util/coding/bitcoder.h"

#include <cstring>

#include "absl/base/internal/endian.h"
#include "absl/log/check.h"
#include "absl/numeric/bits.h"

uint32_t BitEncoder::gamma_[256];

void BitEncoder::PutBits64(int n, uint64_t v) {
  if (n == 0) return;
  v &= mask_[n];
  bits_ |= v << count_;
  if (count_ + n < 64) {
    count_ += n;
    return;
  }
  // The low 64 bits are complete: write them and keep what did not fit.
  encoder_.Ensure(8);
  absl::little_endian::Store64(encoder_.ptr(), bits_);
  encoder_.skip(8);
  const int kept = count_ + n - 64;
  // The left shift lost the top count_ bits of v, and they start the next word. Example: with
  // count_ 60 and n 8, 4 bits are written now and v >> 4 is kept. When count_ is 0, n was 64,
  // nothing is kept, and the branch avoids a shift by 64.
  bits_ = count_ == 0 ? 0 : v >> (64 - count_);
  bits_ &= mask_[kept];
  count_ = kept;
}

void BitEncoder::PutGamma(uint32_t v) {
  // Entry 0, values from 256 up, and every value looked up before the table is filled all read 0
  // here and take the rule, since the static table starts zeroed.
  const uint32_t entry = v < 256 ? gamma_[v] : 0;
  if (entry != 0) {
    PutBits(static_cast<int>(entry >> 24), entry & 0xFFFFFF);
  } else {
    PutGammaByRule(v);
  }
}

void BitEncoder::PutGammaByRule(uint32_t v) {
  // Example v 5: n is 2, which gives 1,1, then 0, then 5 − 4 = 1 as two bits, 1,0.
  const int n = absl::bit_width(v) - 1;
  PutBits(n, static_cast<uint32_t>(mask_[n]));
  PutBits(1, 0);
  PutBits(n, v - (uint32_t{1} << n));
}

void BitEncoder::Finish() {
  const int bytes = (count_ + 7) / 8;
  encoder_.Ensure(static_cast<size_t>(bytes));
  for (int i = 0; i < bytes; ++i) encoder_.put8(static_cast<uint8_t>(bits_ >> (8 * i)));
  bits_ = 0;
  count_ = 0;
}

uint32_t BitEncoder::ReverseBits(int n, uint32_t v) {
  if (n == 0) return 0;
  uint32_t reversed = 0;
  for (int i = 0; i < n; ++i) reversed |= ((v >> i) & 1) << (n - 1 - i);
  return reversed;
}

void BitEncoder::UnparseLSBFirst(char* out, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) out[i] = ((v >> i) & 1) ? '1' : '0';
  out[n] = '\0';
}

void BitEncoder::Initialize() {
  for (uint32_t v = 1; v < 256; ++v) {
    char bytes[8] = {};
    BitEncoder writer(bytes, sizeof(bytes));
    writer.PutGammaByRule(v);
    const int length = 2 * (absl::bit_width(v) - 1) + 1;
    writer.Finish();
    const uint32_t value =
        static_cast<uint32_t>(absl::little_endian::Load64(bytes) & mask_[length]);
    CHECK((value & 0xffffff) == value);
    gamma_[v] = value | (static_cast<uint32_t>(length) << 24);
  }
  // All 255 codes take at most 255 × 15 = 3825 bits, which fits inside 2048 bytes.
  char buffer[2048] = {};
  BitEncoder writer(buffer, sizeof(buffer));
  // Round-trips every entry through the now table-driven PutGamma and the decoder; a mismatch
  // stops the process at load time.
  for (uint32_t v = 1; v < 256; ++v) writer.PutGamma(v);
  writer.Finish();
  BitDecoder bd(buffer, writer.encoder().length());
  for (uint32_t i = 1; i < 256; ++i) {
    uint32_t v = 0;
    CHECK(bd.GetGamma(&v));
    CHECK(v == i);
  }
}

namespace {
// Fills the gamma table when the library is loaded.
struct GammaTableInitializer {
  GammaTableInitializer() { BitEncoder::Initialize(); }
} gamma_table_initializer;
}  // namespace

bool BitDecoder::Refill() {
  const ptrdiff_t remaining = end_ - next_;
  if (remaining <= 0) return false;
  if (remaining >= 8) {
    buffer_ = absl::little_endian::Load64(next_);
    next_ += 8;
    count_ = 64;
    return true;
  }
  buffer_ = 0;
  // A tail under 8 bytes is assembled byte by byte, so nothing past end_ is read and the bits
  // above count_ stay zero.
  for (ptrdiff_t i = 0; i < remaining; ++i) {
    buffer_ |= uint64_t{static_cast<unsigned char>(next_[i])} << (8 * i);
  }
  next_ = end_;
  count_ = static_cast<int32_t>(8 * remaining);
  return true;
}

bool BitDecoder::GetBitsNoInline(int n, uint32_t* v) {
  uint64_t value;
  if (!GetBits64NoInline(n, &value)) return false;
  *v = static_cast<uint32_t>(value);
  return true;
}

// Takes every held bit, refills once and places the rest above them. Example: with 5 held bits and
// n 12, 7 new bits go into bits 5-11. A tail that lacks them fails.
bool BitDecoder::GetBits64NoInline(int n, uint64_t* v) {
  const uint64_t held = buffer_;
  const int held_count = count_;
  Drop(held_count);
  if (!Refill()) return false;
  const int needed = n - held_count;
  if (needed > count_) return false;
  *v = held | ((buffer_ & BitEncoder::mask_[needed]) << held_count);
  Drop(needed);
  return true;
}

void BitDecoder::SkipBitsNoInline(int64_t n) {
  const int64_t remaining = n - count_;
  Drop(count_);
  // Never move past the end, whatever the caller asks.
  const int64_t whole_bytes = remaining / 8;
  next_ = whole_bytes >= end_ - next_ ? end_ : next_ + whole_bytes;
  const int rest = static_cast<int>(remaining % 8);
  // A short final refill may hold fewer bits than rest; dropping only those leaves the reader at
  // the end.
  if (rest > 0 && Refill()) Drop(rest < count_ ? rest : count_);
}

bool BitDecoder::GetGamma(uint32_t* v) {
  int ones = 0;
  for (;;) {
    if (count_ == 0 && !Refill()) return false;
    // Bits above count_ are 0, so the inverted buffer always has a set bit at or below count_.
    const int run = absl::countr_zero(~buffer_);
    if (run < count_) {
      ones += run;
      Drop(run + 1);
      break;
    }
    ones += count_;
    Drop(count_);
    // A code this long is refused anyway; stop before reading the rest of the run.
    if (ones > 31) return false;
  }
  if (ones > 31) return false;
  uint32_t low = 0;
  if (ones > 0 && !GetBits(ones, &low)) return false;
  *v = (uint32_t{1} << ones) | low;
  return true;
}
