// Quantizers map a non-negative float to an n-bit code and back. The n-gram language model stores
// one code per n-gram and decodes it with one `EqualSizeBinQuantizer` per order; the other kinds
// are alternatives of the same interface:
// - `UpTo8BitEqualSizeBinQuantizer`: 2^nbits equally spaced values 0..max in a table (nbits <= 8);
// - `EqualSizeBinQuantizer`: code = round(x / step), step = max / (2^nbits - 1) (nbits <= 32);
// - `TableQuantizer`: an explicit codebook of bin boundaries and bin values (at most 65536 codes);
// - `LogCountQuantizer`: logarithmic bins for counts (2 to 16 bits).
//
//   EqualSizeBinQuantizer q(/*max=*/10, /*nbits=*/8);
//   float value = q.Decode(51);  // 2.0
//
// Preconditions (max >= 0 and not NaN, nbits in range, codes in range) are fatal checks: callers
// that take these numbers from files check them first. Initialised quantizers are read-only;
// Encode and Decode may run on any thread. The flag quantizer_decode_mask is ANDed into the code
// by the equal-size-bin quantizers' Decode.
#ifndef NLP_COMMON_INTERNAL_QUANTIZER_H_
#define NLP_COMMON_INTERNAL_QUANTIZER_H_

#include <cstdint>
#include <memory>

#include "absl/flags/declare.h"

ABSL_DECLARE_FLAG(int32_t, quantizer_decode_mask);

class Quantizer {
 public:
  Quantizer() = default;
  Quantizer(const Quantizer&) = delete;
  Quantizer& operator=(const Quantizer&) = delete;
  virtual ~Quantizer() = default;

  // Fatal unless max >= 0 and 0 < nbits <= 32.
  virtual void init(float max, int nbits);
  virtual bool is_initialized() const { return nbits_ != 0; }
  virtual float max() const { return max_; }
  virtual int nbits() const { return nbits_; }
  virtual uint32_t Encode(float x) const = 0;
  virtual float Decode(uint32_t code) const = 0;

 protected:
  float max_ = 0;
  int nbits_ = 0;
};

class UpTo8BitEqualSizeBinQuantizer : public Quantizer {
 public:
  UpTo8BitEqualSizeBinQuantizer() = default;
  UpTo8BitEqualSizeBinQuantizer(float max, int nbits) { init(max, nbits); }

  void init(float max, int nbits) override;
  bool is_initialized() const override { return table_ != nullptr && nbits_ != 0; }
  // The nearest table value; ties go to the lower code.
  uint32_t Encode(float x) const override;
  // Fatal for a code of 2^nbits or more.
  float Decode(uint32_t code) const override;

 private:
  int num_ = 0;
  std::unique_ptr<float[]> table_;
};

class EqualSizeBinQuantizer : public Quantizer {
 public:
  EqualSizeBinQuantizer() = default;
  EqualSizeBinQuantizer(float max, int nbits) { init(max, nbits); }

  void init(float max, int nbits) override;
  // 0 for x <= 0 and NaN, max_encoded() for x >= max, else x / step rounded half up.
  uint32_t Encode(float x) const override;
  // Fatal for a code above max_encoded().
  float Decode(uint32_t code) const override;

  uint32_t max_encoded() const { return max_encoded_; }
  float step() const { return step_; }

 private:
  uint32_t max_encoded_ = 0;
  float step_ = 0;
};

class TableQuantizer : public Quantizer {
 public:
  static constexpr uint64_t kMaxNumCodes = 65536;

  TableQuantizer() = default;
  // Fatal for more than 16 bits.
  TableQuantizer(float max, int nbits);

  // Sets or checks the codebook size against nbits; logs and answers false when they disagree.
  bool CheckOrSetCodebookSize(int num_codes);
  // Each table can be set once; values must increase strictly (fatal otherwise).
  void InitDecodingTable(const float* values, int num_codes);
  // The lower boundary of each bin.
  void InitEncodingTable(const float* values, int num_codes);
  // The bin holding x; fatal below the first boundary or without an encoding table.
  uint32_t Encode(float x) const override;
  float Decode(uint32_t code) const override;

 private:
  uint32_t num_ = 0;
  std::unique_ptr<float[]> table_;
  std::unique_ptr<float[]> encoding_table_;
};

class LogCountQuantizer : public Quantizer {
 public:
  static constexpr int kMinNBits = 2;
  static constexpr int kMaxNBits = 16;

  LogCountQuantizer() = default;
  LogCountQuantizer(float max, int nbits) { init(max, nbits); }

  // Fatal when already initialised, for nbits outside 2..16, or when quantizer_decode_mask would
  // drop a code bit.
  void init(float max, int nbits) override;
  // The nearest table value; ties go to the higher code. Fatal for negative x.
  uint32_t Encode(float x) const override;
  float Decode(uint32_t code) const override;
  float RelativeErrorBound() const;

  // The bits needed so that consecutive bins differ by at most `error_rate` up to `max_count`, at
  // least 2. Fatal for max_count <= 0, and for error_rate <= 0 with max_count > 1 (no number of
  // bits suffices).
  static int GetNBitsForErrorRateAndMaxCount(float error_rate, float max_count);

 private:
  double base_ = 0;
  int num_ = 0;
  std::unique_ptr<float[]> table_;
};

#endif  // NLP_COMMON_INTERNAL_QUANTIZER_H_
