// Number handling for stored decoder data: byte-order reversal, truncation of a double to a
// number of significant decimal digits, and a nudge of a double's base-2 mantissa.
//
//   double q = varok_base::Quantize(123.456, 2);  // 120
#ifndef NLP_VAROK_BASE_NUMERIC_H_
#define NLP_VAROK_BASE_NUMERIC_H_

namespace varok_base {

// Reverses the first `size` bytes at `data` in place; a size below 2 changes nothing.
void SwapByteOrder(void* data, int size);

// `value` truncated toward zero to `digits` significant decimal digits. Digits below 0 return
// the value unchanged, digits 0 return 0. The decimal exponent is derived from the base-2 one in
// double precision, so a value whose decimal mantissa rounds to just below a power of ten keeps
// one digit fewer.
double Quantize(double value, int digits);

// With value = m * 2^e and 0.5 <= |m| < 1 (or m = 0), returns (m + epsilon) * 2^e.
double IncreaseMantissaByEpsilon(double value, double epsilon);

}  // namespace varok_base

#endif  // NLP_VAROK_BASE_NUMERIC_H_
