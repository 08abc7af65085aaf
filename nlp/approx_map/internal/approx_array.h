// Packed cell arrays: fixed-width values ("addresses") packed into 64-bit little-endian cells, the
// payload of every approximate table. An array is read once from its record in a container image
// and then only queried.
//
//   std::unique_ptr<nlp::ApproxArray> array(nlp::ApproxArray::LoadApproxArray(&reader, 8));
//   if (array != nullptr) uint64_t v = array->Get(17);
//
// Record (each group padded to the padding factor p): uint32 type code (1 ApproxVarWidthArray,
// 2 FastApproxVarWidthArray, 3 ApproxBitArray); header uint64 `addresses_`, int32 `width_`,
// uint64 `cells_`, int32 `cell_width_`, int32 `log_cell_width_` (28 bytes); with data used in
// place and p = 1, padding to an 8-byte memory address; `cells_` x 8 bytes of cells; trailer int32
// `padding_`, uint64 `mask_`, uint64 `ones_` (20 bytes), padded over the cells and the trailer.
//
// When the reader supports it the cells are used in place: the memory behind the reader must then
// outlive the array. Otherwise the array owns a copy with one spare zero cell.
//
// Records come from model packages: a short read, an unknown type code or a geometry that would
// let a query read outside the cells (cell width other than 64, width outside 1..64, more values
// than the cells hold) is logged at WARNING and the load fails. Get and GetBit trust addresses
// below `addresses()` (bit numbers below 64 x `cells()`); the tables check their hash ranges at
// load. Thread-safety: a loaded array is read-only and may be queried from any thread.
//
// The data pages are locked in memory (mlock) when the flag `approx_map_mlock_varwidtharray` is
// set (the default); a failed lock is logged at ERROR and never fails the load.
#ifndef NLP_APPROX_MAP_INTERNAL_APPROX_ARRAY_H_
#define NLP_APPROX_MAP_INTERNAL_APPROX_ARRAY_H_

#include <cstdint>
#include <cstring>
#include <memory>

#include "absl/flags/declare.h"
#include "nlp/approx_map/public/input_reader.h"

ABSL_DECLARE_FLAG(bool, approx_map_mlock_varwidtharray);

namespace nlp {

template <typename T>
class VarWidthArray;

// Values of up to 64 bits packed into 64-bit cells.
template <>
class VarWidthArray<unsigned long long> {
 public:
  VarWidthArray() = default;
  VarWidthArray(const VarWidthArray&) = delete;
  VarWidthArray& operator=(const VarWidthArray&) = delete;
  virtual ~VarWidthArray();

  // Reads one record (after its type code). False, with a WARNING, on a short or malformed record.
  virtual bool Load(approx_map::InputReader* reader, int padding_factor);

  // The value at address `i` (< addresses()).
  uint64_t Get(uint64_t i) const {
    const uint64_t pos = i * static_cast<uint64_t>(width_);
    const uint64_t w = pos >> log_cell_width_;
    const uint64_t b = pos & cell_mask_;
    uint64_t v = Cell(w) >> b;
    // An owned copy has a spare cell; in place, a value in the last cell reads no further.
    if (b != 0 && (!in_place_ || w + 1 < cells_)) v |= Cell(w + 1) << (cell_width_ - b);
    return v & mask_;
  }

  // Bit `i` of the data, counted from bit 0 of the first byte.
  bool GetBit(uint64_t i) const { return (Cell(i >> 6) >> (i & 63)) & 1; }

  // Releases the data and allocates `cells_` + 1 owned cells, zeroed when asked.
  void InitData(bool zero);
  // Unlocks the data pages and frees owned data.
  void ReleaseData();

  uint64_t addresses() const { return addresses_; }
  int32_t width() const { return width_; }
  uint64_t cells() const { return cells_; }
  int32_t cell_width() const { return cell_width_; }
  uint64_t mask() const { return mask_; }
  uint64_t ones() const { return ones_; }
  int32_t padding() const { return padding_; }
  bool in_place() const { return in_place_; }
  const char* data() const { return data_; }

 protected:
  uint64_t Cell(uint64_t w) const {
    uint64_t cell;
    std::memcpy(&cell, data_ + w * 8, sizeof(cell));  // in-place cells may be misaligned
    return cell;
  }

  uint64_t addresses_ = 0;
  int32_t width_ = 0;
  uint64_t cells_ = 0;
  int32_t cell_width_ = 0;
  uint64_t cell_mask_ = 0;
  int32_t log_cell_width_ = 0;
  const char* data_ = nullptr;
  bool in_place_ = false;
  int32_t padding_ = 0;
  uint64_t mask_ = 0;
  uint64_t ones_ = 0;

 private:
  bool LoadHeader(approx_map::InputReader* reader, int padding_factor);
  bool LoadCells(approx_map::InputReader* reader, int padding_factor);
  bool LoadTrailer(approx_map::InputReader* reader, int padding_factor);
  void LockData();

  std::unique_ptr<uint64_t[]> owned_;
  bool locked_ = false;
};

// A packed array as stored in a table record; the type code says how it is read.
class ApproxArray : public VarWidthArray<unsigned long long> {
 public:
  static constexpr int kApproxVarWidthArrayCode = 1;
  static constexpr int kFastApproxVarWidthArrayCode = 2;
  static constexpr int kApproxBitArrayCode = 3;

  virtual int GetType() const = 0;

  // A new empty array of type `type`; any other code is a programming error and stops the process.
  static ApproxArray* GetApproxArray(int type);
  // Reads a record (type code first) into a new array the caller owns; null, with a WARNING, on a
  // short or malformed record.
  static ApproxArray* LoadApproxArray(approx_map::InputReader* reader, int padding_factor);
};

class ApproxVarWidthArray : public ApproxArray {
 public:
  int GetType() const override { return kApproxVarWidthArrayCode; }
};

// Values of at most 56 bits, each read with one unaligned 8-byte load.
class FastApproxVarWidthArray : public ApproxArray {
 public:
  int GetType() const override { return kFastApproxVarWidthArrayCode; }
  bool Load(approx_map::InputReader* reader, int padding_factor) override;

  // Same value as Get. The 8 bytes read may run up to 7 bytes past the cells: into the spare cell
  // of an owned copy, into the record's trailer in place.
  uint64_t ReadFast(uint64_t i) const {
    const uint64_t pos = i * static_cast<uint64_t>(width_);
    uint64_t v;
    std::memcpy(&v, bytes_ + (pos >> 3), sizeof(v));
    return (v >> (pos & 7)) & mask_;
  }

 private:
  const uint8_t* bytes_ = nullptr;
};

// One-bit values.
class ApproxBitArray : public ApproxArray {
 public:
  int GetType() const override { return kApproxBitArrayCode; }
  // An owned, zeroed array of `n` bits.
  void Init(uint64_t n);
  // The fraction of set bits among the first `addresses()` bits. Stops the process without data.
  float Rho() const;
};

}  // namespace nlp

#endif  // NLP_APPROX_MAP_INTERNAL_APPROX_ARRAY_H_
