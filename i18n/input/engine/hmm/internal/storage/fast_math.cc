/*
 * Fills, once at static initialisation, the lookup tables that FastMathClass and FastMathDClass
 * read in their inline approximations. Each table is laid out to match how those functions split a
 * float's or double's bits into an interval index and a fraction. Both caches are defined before
 * the two instances, so the tables are filled before the instances exist.
 */
#include "i18n/input/engine/hmm/internal/storage/fast_math.h"

#include <cmath>
#include <cstdint>

namespace {

// Logarithms are taken as natural logarithms divided by ln 2 in double precision.
double Log2(double x) { return std::log(x) / std::log(2.0); }

}  // namespace

FastMathClass::Table FastMathClass::GenerateTable() {
  Table table;
  for (int i = 0; i < 128; ++i) table.log[i] = static_cast<float>(Log2(1.0 + i / 128.0));
  for (int i = 0; i < 128; ++i) {
    const double next = Log2(1.0 + (i + 1) / 128.0);
    // The slope is scaled by 2^-16 because FastLog2 multiplies it by the low 16 mantissa bits, the
    // offset inside a 1/128 interval.
    table.log_slope[i] = static_cast<float>((next - table.log[i]) * std::ldexp(1.0, -16));
  }
  for (int i = 0; i < 128; ++i) {
    // Scaling by 2^23 gives the float's 23-bit mantissa field; for i = 64, (sqrt 2 - 1) x 2^23
    // truncates to about 3474675.
    table.exp_mantissa[i] =
        static_cast<int32_t>((std::exp2(i / 128.0) - 1.0) * std::ldexp(1.0, 23));
  }
  for (int k = 0; k < 256; ++k) {
    // Steps of 2^-15 cover the 8 fraction bits below the 1/128 step taken from exp_mantissa.
    table.fine_exp[k] = static_cast<float>(std::exp2(k * std::ldexp(1.0, -15)));
  }
  return table;
}

FastMathDClass::Table FastMathDClass::GenerateTable() {
  Table table;
  for (int i = 0; i < 128; ++i) {
    const double low = Log2(1.0 + i / 128.0);
    const double difference = Log2(1.0 + (i + 1) / 128.0) - low;
    table.log[i] = low;
    // m13 holds mantissa bits 32 to 44 and m31 holds bits 1 to 31 of the 45 bits below the index.
    // Their weights inside the interval are therefore 2^-13 and 2^-44.
    table.coarse_slope[i] = difference * std::ldexp(1.0, -13);
    table.fine_slope[i] = difference * std::ldexp(1.0, -44);
    table.exp_mantissa[i] =
        static_cast<int32_t>((std::exp2(i / 128.0) - 1.0) * std::ldexp(1.0, 20));
    table.exp[i] = std::exp2(i / 128.0);
  }
  table.slope = (std::exp2(1.0 / 128.0) - 1.0) * std::ldexp(1.0, -31);
  return table;
}

const FastMathClass::Table FastMathClass::cache_ = FastMathClass::GenerateTable();
const FastMathDClass::Table FastMathDClass::cache_ = FastMathDClass::GenerateTable();

const FastMathClass FastMathInstance;
const FastMathDClass FastMathDInstance;
