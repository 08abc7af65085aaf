/*
 * Builds and hands out CRC engines. Default and Standard find a polynomial, in a per-degree table
 * derived from one 128-bit constant or in the named table, and go through MakeDefault, which keeps
 * one shared engine per slot and roll length under crc_mu and creates it with NewInternal on first
 * use. New returns an unshared engine the caller owns. NewInternal picks the engine class from
 * polynomial and degree, configures it, then builds its tables. Concat, Scramble and Unscramble
 * are built here on top of the engines' primitives.
 */
#include "util/hash/crc.h"

#include <array>

#include "absl/base/call_once.h"
#include "absl/base/const_init.h"
#include "absl/base/internal/raw_logging.h"
#include "absl/base/macros.h"
#include "util/hash/crc32c.h"
#include "util/hash/crc_internal.h"

namespace crc_internal {
namespace {

// The degree-128 default, whose low bits give the defaults of the degrees no caller pins.
constexpr uint64_t kPoly128Lo = 0x21FE865C87BC0E61ULL;
constexpr uint64_t kPoly128Hi = 0xECA61DCA77452C88ULL;

// For degree 64 or less, the low degree bits of kPoly128Lo are kept and bit degree - 1 is forced;
// degree 10 gives 0x261. Degree 64 skips the mask because shifting by 64 is out of range. Degrees
// 65 to 127 mask and set bits in hi instead, and degree 128 keeps the constant whole.
constexpr std::array<CRC::Poly, kMaxDegree + 1> BuildPolyList() {
  std::array<CRC::Poly, kMaxDegree + 1> list{};
  for (int degree = kMinDegree; degree <= kMaxDegree; ++degree) {
    uint64_t lo = kPoly128Lo;
    uint64_t hi = kPoly128Hi;
    if (degree <= 64) {
      hi = 0;
      if (degree < 64) lo &= (uint64_t{1} << degree) - 1;
      lo |= uint64_t{1} << (degree - 1);  // The x^0 coefficient.
    } else if (degree < 128) {
      hi &= (uint64_t{1} << (degree - 64)) - 1;
      hi |= uint64_t{1} << (degree - 65);
    }
    list[degree] = {lo, hi, degree};
  }
  list[8] = {0xAF, 0, 8};
  list[16] = {0x9F18, 0, 16};
  list[32] = {0xB9E50C1D, 0, 32};
  list[64] = {0xAB0547580DAAC74EULL, 0, 64};
  return list;
}

// Added by Scramble modulo 2^128 before the rotation; any constant serves.
constexpr uint64_t kScrambleLo = 0xF39CC0605CEDC835ULL;
constexpr uint64_t kScrambleHi = 0x9E3779B97F4A7C15ULL;

// The table entry is looked up once and cached; CRC32C is always in standard_poly_list, so the
// pointer is never null.
bool IsCrc32c(uint64_t lo, uint64_t hi, int degree) {
  static absl::once_flag once;
  static const CRC::Poly* crc32c = nullptr;
  absl::call_once(once, [] { crc32c = LookupStandardPolyByName(CRC::CRC32C); });
  return lo == crc32c->lo && hi == crc32c->hi && degree == crc32c->degree;
}

// The caller must Reduce first: bits at or above degree would otherwise shift back down into the
// result.
absl::uint128 RotateRight(absl::uint128 value, int rotation, int degree) {
  return (value >> rotation) | (value << (degree - rotation));
}

}  // namespace

const std::array<CRC::Poly, kMaxDegree + 1> poly_list = BuildPolyList();

const StandardPoly standard_poly_list[19] = {
    {CRC::CRC8_ATM, {0xE0, 0, 8}},
    {CRC::CRC8_8D, {0xB1, 0, 8}},
    {CRC::CRC8_DALLAS, {0x8C, 0, 8}},
    {CRC::CRC8_DVB_S2, {0xAB, 0, 8}},
    {CRC::CRC8_SAE_J1850, {0xB8, 0, 8}},
    {CRC::CRC10_ATM, {0x331, 0, 10}},
    {CRC::CRC11_FLEXRAY, {0x50E, 0, 11}},
    {CRC::CRC12_TELECOM, {0xF01, 0, 12}},
    {CRC::CRC15_CAN, {0x4CD1, 0, 15}},
    {CRC::CRC16_CCITT, {0x8408, 0, 16}},
    {CRC::CRC16_DNP, {0xA6BC, 0, 16}},
    {CRC::CRC16_IBM, {0xA001, 0, 16}},
    {CRC::CRC24_OPENPGP, {0xDF3261, 0, 24}},
    {CRC::CRC30_CDMA, {0x38E74301, 0, 30}},
    {CRC::CRC32_IEEE, {0xEDB88320, 0, 32}},
    {CRC::CRC32C, {kCrc32cPoly, 0, 32}},
    {CRC::CRC32K, {0xEB31D82E, 0, 32}},
    {CRC::CRC64_ISO, {0xD800000000000000ULL, 0, 64}},
    {CRC::CRC64_ECMA, {0xC96C5795D7870F42ULL, 0, 64}},
};

ABSL_CONST_INIT absl::Mutex crc_mu(absl::kConstInit);
CRCImpl* crc_defaults[kDefaultListCount] = {};

const CRC::Poly* LookupStandardPolyByName(CRC::CRCName name) {
  for (const StandardPoly& entry : standard_poly_list) {
    if (entry.name == name) return &entry.poly;
  }
  return nullptr;
}

// Slots are indexed by degree for Default and from kMaxDegree + 1 on for Standard. A reader lock
// serves the common hit; on a miss the list is searched again under the writer lock before a new
// engine is pushed at its head. Engines are never removed, so returned pointers stay valid.
CRCImpl* MakeDefault(int index, const CRC::Poly& poly, size_t roll_length) {
  {
    absl::ReaderMutexLock lock(&crc_mu);
    for (CRCImpl* engine = crc_defaults[index]; engine != nullptr; engine = engine->next_) {
      if (engine->roll_length_ == roll_length) return engine;
    }
  }
  absl::MutexLock lock(&crc_mu);
  // Another thread may have made it between the two locks.
  for (CRCImpl* engine = crc_defaults[index]; engine != nullptr; engine = engine->next_) {
    if (engine->roll_length_ == roll_length) return engine;
  }
  CRCImpl* engine = CRCImpl::NewInternal(poly.lo, poly.hi, poly.degree, roll_length);
  engine->is_default_ = true;
  engine->next_ = crc_defaults[index];
  crc_defaults[index] = engine;
  return engine;
}

CRCImpl* CRCImpl::NewInternal(uint64_t lo, uint64_t hi, int degree, size_t roll_length) {
  ABSL_RAW_CHECK(8 <= degree && degree <= 128, "precondition");
  ABSL_RAW_CHECK(lo != 0 || hi != 0, "precondition");
  CRCImpl* engine;
  if (IsCrc32c(lo, hi, degree)) {
    engine = new CRC32AcceleratedX86ARMCombined;
  } else if (degree <= 32) {
    engine = new CRC32;
  } else if (degree <= 64) {
    engine = new CRC64;
  } else {
    engine = new CRC128;
  }
  engine->Configure(lo, hi, degree, roll_length);
  engine->InitTables();
  return engine;
}

// Stops the process if a shared default engine is deleted.
CRCImpl::~CRCImpl() { ABSL_RAW_CHECK(!this->is_default_, ""); }

void CRCImpl::Configure(uint64_t lo, uint64_t hi, int degree, size_t roll_length) {
  is_default_ = false;
  next_ = nullptr;
  roll_length_ = roll_length;
  poly_lo_ = lo;
  poly_hi_ = hi;
  degree_ = degree;
  // Rotates by just over half the width: degree 32 gives 17, degree 8 gives 5, degree 128 gives
  // 65.
  scramble_rotation_ = degree / 2 + 1;
}

absl::uint128 CRCImpl::Reduce(absl::uint128 value) const {
  // At degree 128 no mask is needed, and 1 << 128 would be out of range.
  if (degree_ == 128) return value;
  return value & ((absl::uint128(1) << degree_) - 1);
}

void CRCImpl::Empty(uint64_t* lo, uint64_t* hi) const {
  *lo = poly_lo_;
  *hi = poly_hi_;
}

// Each step is invertible modulo 2^degree: adding a constant, then rotating within degree bits.
// Unscramble rotates by degree minus the rotation and subtracts the same constant.
void CRCImpl::Scramble(uint64_t* lo, uint64_t* hi) const {
  absl::uint128 value = absl::MakeUint128(*hi, *lo);
  value = Reduce(value + absl::MakeUint128(kScrambleHi, kScrambleLo));
  value = Reduce(RotateRight(value, scramble_rotation_, degree_));
  *lo = absl::Uint128Low64(value);
  *hi = absl::Uint128High64(value);
}

void CRCImpl::Unscramble(uint64_t* lo, uint64_t* hi) const {
  absl::uint128 value = Reduce(absl::MakeUint128(*hi, *lo));
  value = Reduce(RotateRight(value, degree_ - scramble_rotation_, degree_));
  value = Reduce(value - absl::MakeUint128(kScrambleHi, kScrambleLo));
  *lo = absl::Uint128Low64(value);
  *hi = absl::Uint128High64(value);
}

// Configured for CRC32C with roll length 0; no tables are built here, and the caller owns the
// engine.
std::unique_ptr<CRCImpl> NewCRC32AcceleratedX86ARMCombinedAll() {
  auto engine = std::make_unique<CRC32AcceleratedX86ARMCombined>();
  engine->Configure(kCrc32cPoly, 0, 32, 0);
  return engine;
}

}  // namespace crc_internal

CRC::~CRC() = default;

// In GF(2), subtracting Empty is an XOR, and the zero bytes shift A's part past B's length.
void CRC::Concat(uint64_t* lo, uint64_t* hi, uint64_t b_lo, uint64_t b_hi,
                 int64_t b_length) const {
  // CRC(A B) = (CRC(A) - Empty) x^(8 |B|) + CRC(B): the start value of B's CRC is already in it.
  uint64_t empty_lo, empty_hi;
  Empty(&empty_lo, &empty_hi);
  *lo ^= empty_lo;
  *hi ^= empty_hi;
  ExtendByZeroes(lo, hi, b_length);
  *lo ^= b_lo;
  *hi ^= b_hi;
}

CRC* CRC::Default(int degree, size_t roll_length) {
  ABSL_RAW_CHECK(8 <= degree && degree <= 128, "precondition");
  return crc_internal::MakeDefault(degree, crc_internal::poly_list[degree], roll_length);
}

CRC* CRC::Standard(CRCName name, size_t roll_length) {
  size_t i = 0;
  while (i != ABSL_ARRAYSIZE(crc_internal::standard_poly_list) &&
         crc_internal::standard_poly_list[i].name != name) {
    ++i;
  }
  ABSL_RAW_CHECK(i != ABSL_ARRAYSIZE(crc_internal::standard_poly_list),
                 "CRC implementation doesn't know CRC name");
  // The search is linear, so the slot comes from the entry's position, not from the enum value.
  return crc_internal::MakeDefault(crc_internal::kMaxDegree + 1 + static_cast<int>(i),
                                   crc_internal::standard_poly_list[i].poly, roll_length);
}

CRC* CRC::New(uint64_t lo, uint64_t hi, int degree, size_t roll_length) {
  return crc_internal::CRCImpl::NewInternal(lo, hi, degree, roll_length);
}
