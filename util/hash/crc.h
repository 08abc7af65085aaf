// Cyclic redundancy checks of any degree from 8 to 128 bits over any generator polynomial.
//
// A CRC value travels as two 64-bit words, lo and hi; engines of degree 64 or less use lo only.
// Everything is in the reflected (least significant bit first) form: a polynomial of degree d is
// stored with its x^0 coefficient in bit d - 1 and its x^(d-1) coefficient in bit 0, the x^d term
// implied. The CRC of the empty string is the polynomial itself and there is no final inversion,
// so values differ from the published check values of the standards named in CRCName.
//
//   const CRC* crc = CRC::Default(32, 0);
//   uint64_t lo, hi;
//   crc->Empty(&lo, &hi);
//   crc->Extend(&lo, &hi, text.data(), text.size());
//
// Engines are immutable once made: one engine may be used by many threads at once. The shared
// engines of Default and Standard live until the process ends and must not be deleted.
#ifndef UTIL_HASH_CRC_H_
#define UTIL_HASH_CRC_H_

#include <cstddef>
#include <cstdint>

class CRC {
 public:
  // A generator polynomial in reflected form (see above); `hi` holds bits 64 and up.
  struct Poly {
    uint64_t lo;
    uint64_t hi;
    int32_t degree;
  };

  // The standard polynomials. Only the generator polynomial is standard: start value, bit order
  // and final step are always this library's.
  enum CRCName {
    CRC8_ATM = 0,       // x^8 + x^2 + x + 1 (ITU-T I.432.1)
    CRC8_8D = 1,        // 0x8D
    CRC8_DALLAS = 2,    // 0x31 (Dallas/Maxim)
    CRC8_DVB_S2 = 3,    // 0xD5
    CRC8_SAE_J1850 = 4, // 0x1D
    CRC10_ATM = 5,      // 0x233
    CRC11_FLEXRAY = 6,  // 0x385
    CRC12_TELECOM = 7,  // 0x80F
    CRC15_CAN = 8,      // 0x4599
    CRC16_CCITT = 9,    // 0x1021
    CRC16_DNP = 10,     // 0x3D65
    CRC16_IBM = 11,     // 0x8005 (ANSI)
    CRC24_OPENPGP = 12, // 0x864CFB
    CRC30_CDMA = 13,    // 0x2030B9C7
    CRC32_IEEE = 14,    // 0x04C11DB7 (IEEE 802.3)
    CRC32C = 15,        // 0x1EDC6F41 (Castagnoli)
    CRC32K = 16,        // 0x741B8CD7 (Koopman)
    CRC64_ISO = 17,     // 0x1B
    CRC64_ECMA = 18,    // 0x42F0E1EBA9EA3693 (ECMA-182)
  };

  // The shared engine over the default polynomial of `degree` (8 to 128) for windows of
  // `roll_length` bytes (see Roll; 0 when rolling is not used). Made on the first request,
  // thread-safely; later requests return the same engine. A degree outside 8 to 128 is a fatal
  // check.
  static CRC* Default(int degree, size_t roll_length);

  // The shared engine over a standard polynomial. An unknown name is a fatal check.
  static CRC* Standard(CRCName name, size_t roll_length);

  // A new engine over the polynomial (`lo`, `hi`) of `degree` (8 to 128, polynomial not zero;
  // fatal checks otherwise). The caller owns it.
  static CRC* New(uint64_t lo, uint64_t hi, int degree, size_t roll_length);

  virtual ~CRC();

  // The CRC of the empty string: the polynomial.
  virtual void Empty(uint64_t* lo, uint64_t* hi) const = 0;

  // Extends the CRC in (*lo, *hi) by the `length` bytes at `bytes`. `length` must not be negative.
  virtual void Extend(uint64_t* lo, uint64_t* hi, const void* bytes, int64_t length) const = 0;

  // Extends the CRC by `length` zero bytes, in time logarithmic in `length`.
  virtual void ExtendByZeroes(uint64_t* lo, uint64_t* hi, int64_t length) const = 0;

  // Given the CRC of A in (*lo, *hi) and the CRC of B in (b_lo, b_hi), with B `b_length` bytes
  // long, stores the CRC of A followed by B.
  virtual void Concat(uint64_t* lo, uint64_t* hi, uint64_t b_lo, uint64_t b_hi,
                      int64_t b_length) const;

  // A bijection on CRC values of this degree, and its inverse.
  virtual void Scramble(uint64_t* lo, uint64_t* hi) const = 0;
  virtual void Unscramble(uint64_t* lo, uint64_t* hi) const = 0;

  // Given the CRC of a window of exactly roll-length bytes whose first byte is `byte_out`, stores
  // the CRC of the window moved on by one byte, `byte_in` appended.
  virtual void Roll(uint64_t* lo, uint64_t* hi, uint8_t byte_out, uint8_t byte_in) const = 0;
};

#endif  // UTIL_HASH_CRC_H_
