/*
 * Reads packed arrays from an approx_map input reader and supports their queries. LoadApproxArray
 * reads and range-checks a type code, builds the matching subclass through GetApproxArray, and
 * calls its Load. Load reads and validates the header, attaches the cells either in place in the
 * reader's memory or as an owned zeroed copy, optionally mlocks them, and reads the trailer.
 * ReleaseData clears the lock, the owned copy and the data pointer together; it runs on
 * destruction and before new cells are attached. FastApproxVarWidthArray adds a width limit after
 * the base load, and ApproxBitArray builds an owned one-bit array and measures its fill.
 */
#include "nlp/approx_map/internal/approx_array.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <memory>

#include "absl/flags/flag.h"
#include "absl/log/check.h"
#include "absl/log/log.h"

ABSL_FLAG(bool, approx_map_mlock_varwidtharray, true,
          "Lock the data pages of approximate-map arrays in memory.");

namespace nlp {
namespace {

using approx_map::ReadOrWarn;

// 28 = 8 + 4 + 8 + 4 + 4, the sizes of the five header fields in read order; used as the group
// size for padding.
constexpr uint64_t kHeaderBytes = 28;
// 20 = 4 + 8 + 8, the sizes of padding_, mask_ and ones_.
constexpr uint64_t kTrailerBytes = 20;

bool SkipPaddingLogged(approx_map::InputReader* reader, uint64_t group, int padding_factor) {
  if (approx_map::SkipPadding(reader, group, padding_factor)) return true;
  LOG(WARNING) << "reader->Advance(padding_factor - modulo_bytes)";
  return false;
}

}  // namespace

VarWidthArray<unsigned long long>::~VarWidthArray() { ReleaseData(); }

bool VarWidthArray<unsigned long long>::Load(approx_map::InputReader* reader,
                                             int padding_factor) {
  // Rejected before anything is read, so the reader's position is unchanged on this failure.
  if (padding_factor < 1) {
    LOG(WARNING) << "Invalid padding factor " << padding_factor;
    return false;
  }
  if (!LoadHeader(reader, padding_factor)) return false;
  // Drops data from any earlier load before new cells are attached. The in-place path never calls
  // InitData, so it would not release that data otherwise.
  ReleaseData();
  if (!LoadCells(reader, padding_factor)) return false;
  if (absl::GetFlag(FLAGS_approx_map_mlock_varwidtharray)) LockData();
  return LoadTrailer(reader, padding_factor);
}

bool VarWidthArray<unsigned long long>::LoadHeader(approx_map::InputReader* reader,
                                                   int padding_factor) {
  if (!ReadOrWarn(reader, &addresses_, "reader->Read(&addresses_, sizeof(addresses_))") ||
      !ReadOrWarn(reader, &width_, "reader->Read(&width_, sizeof(width_))") ||
      !ReadOrWarn(reader, &cells_, "reader->Read(&cells_, sizeof(cells_))") ||
      !ReadOrWarn(reader, &cell_width_, "reader->Read(&cell_width_, sizeof(cell_width_))") ||
      !ReadOrWarn(reader, &log_cell_width_,
                 "reader->Read(&log_cell_width_, sizeof(log_cell_width_))")) {
    return false;
  }
  // Derived before validation but used only once the checks below pass, where a cell width of 64
  // gives a mask of 63.
  cell_mask_ = static_cast<uint64_t>(cell_width_) - 1;
  if (!SkipPaddingLogged(reader, kHeaderBytes, padding_factor)) return false;
  // Every query trusts these, so a record must not let one read past its cells.
  if (cell_width_ != 64 || log_cell_width_ != 6 || width_ < 1 || width_ > 64) {
    LOG(WARNING) << "Invalid ApproxArray layout: cell width " << cell_width_ << ", log "
                 << log_cell_width_ << ", value width " << width_;
    return false;
  }
  // Dividing keeps cells_ * 8 from overflowing: with 40 bytes left, at most 5 cells pass.
  if (cells_ > reader->GetNumAvailableBytes() / 8) {
    LOG(WARNING) << "ApproxArray of " << cells_ << " cells exceeds the "
                 << reader->GetNumAvailableBytes() << " bytes left";
    return false;
  }
  // The 128-bit products cannot overflow. For example, 100 values of 7 bits need 700 bits, so 11
  // cells (704 bits) pass and 10 cells (640 bits) fail.
  if (static_cast<unsigned __int128>(addresses_) * static_cast<uint64_t>(width_) >
      static_cast<unsigned __int128>(cells_) * 64) {
    LOG(WARNING) << "ApproxArray of " << addresses_ << " values of " << width_
                 << " bits exceeds its " << cells_ << " cells";
    return false;
  }
  return true;
}

bool VarWidthArray<unsigned long long>::LoadCells(approx_map::InputReader* reader,
                                                  int padding_factor) {
  const uint64_t data_size = cells_ * 8;
  if (reader->SupportUseDataInPlace()) {
    if (padding_factor == 1) {
      const uintptr_t address = reinterpret_cast<uintptr_t>(reader->GetCurrent());
      // An address that is 5 mod 8 advances 3 bytes, so the cells start on an 8-byte boundary.
      if (address % 8 != 0 && !reader->Advance(8 - address % 8)) return false;
    }
    data_ = reader->GetCurrent();
    in_place_ = true;
    if (!reader->Advance(data_size)) {
      // Clears the pointer so a failed load keeps no pointer to cells that were not all present.
      data_ = nullptr;
      return false;
    }
    return true;
  }
  // Zeroing also clears the spare cell, which Read does not fill and which Get may read for a
  // value ending in the last cell.
  InitData(/*zero=*/true);
  if (!reader->Read(owned_.get(), data_size)) {
    LOG(WARNING) << "reader->Read(data_, data_size)";
    ReleaseData();
    return false;
  }
  return true;
}

bool VarWidthArray<unsigned long long>::LoadTrailer(approx_map::InputReader* reader,
                                                    int padding_factor) {
  if (!ReadOrWarn(reader, &padding_, "reader->Read(&padding_, sizeof(padding_))") ||
      !ReadOrWarn(reader, &mask_, "reader->Read(&mask_, sizeof(mask_))") ||
      !ReadOrWarn(reader, &ones_, "reader->Read(&ones_, sizeof(ones_))")) {
    return false;
  }
  // The group is the cells plus the trailer; for example, 3 cells give 24 + 20 = 44 bytes to pad.
  return SkipPaddingLogged(reader, cells_ * 8 + kTrailerBytes, padding_factor);
}

// Locking goes to the kernel directly: a sanitizer runtime replaces mlock and munlock with stubs
// that lock nothing and report success.
void VarWidthArray<unsigned long long>::LockData() {
  // With no data or no cells there is nothing to lock.
  if (data_ == nullptr || cells_ == 0) return;
  const int rc = static_cast<int>(syscall(SYS_mlock, data_, cells_ * 8));
  if (rc != 0) {
    LOG(ERROR) << "Unable to mlock filter data: " << rc;
    return;
  }
  // Set only after a successful lock, so ReleaseData unlocks only what was locked.
  locked_ = true;
  LOG(INFO) << "mlock'ed varwidtharray data successfully.";
}

void VarWidthArray<unsigned long long>::InitData(bool zero) {
  ReleaseData();
  // The trailing () value-initialises every cell to zero; without it the cells start
  // indeterminate.
  owned_.reset(zero ? new uint64_t[cells_ + 1]() : new uint64_t[cells_ + 1]);
  data_ = reinterpret_cast<const char*>(owned_.get());
  in_place_ = false;
}

void VarWidthArray<unsigned long long>::ReleaseData() {
  if (locked_) syscall(SYS_munlock, data_, cells_ * 8);
  locked_ = false;
  owned_.reset();
  data_ = nullptr;
  in_place_ = false;
}

ApproxArray* ApproxArray::GetApproxArray(int type) {
  switch (type) {
    case kApproxVarWidthArrayCode:
      return new ApproxVarWidthArray;
    case kFastApproxVarWidthArrayCode:
      return new FastApproxVarWidthArray;
    case kApproxBitArrayCode:
      return new ApproxBitArray;
  }
  LOG(FATAL) << "Unrecognized array type: " << type;
}

ApproxArray* ApproxArray::LoadApproxArray(approx_map::InputReader* reader, int padding_factor) {
  CHECK(reader != nullptr);
  uint32_t type = 0;
  if (!ReadOrWarn(reader, &type, "reader->Read(&type, sizeof(type))") ||
      !SkipPaddingLogged(reader, sizeof(type), padding_factor)) {
    return nullptr;
  }
  // Checked here because GetApproxArray treats an unknown code as fatal; this way a bad code in
  // the data yields null instead of stopping the process.
  if (type < kApproxVarWidthArrayCode || type > kApproxBitArrayCode) {
    LOG(WARNING) << "Unrecognized array type: " << type;
    return nullptr;
  }
  // The unique_ptr deletes the array if Load fails; release hands ownership to the caller only on
  // success.
  std::unique_ptr<ApproxArray> array(GetApproxArray(static_cast<int>(type)));
  if (!array->Load(reader, padding_factor)) {
    LOG(WARNING) << "array->Load(reader, padding_factor)";
    return nullptr;
  }
  return array.release();
}

bool FastApproxVarWidthArray::Load(approx_map::InputReader* reader, int padding_factor) {
  if (!VarWidthArray::Load(reader, padding_factor)) {
    LOG(WARNING) << "Failed to load ApproxArray.";
    return false;
  }
  // ReadFast's 8-byte load starts at byte pos / 8 and shifts by pos % 8 (0..7), which leaves at
  // least 57 bits, so any width up to 56 fits. For example, i = 3 with width 20 gives pos 60, byte
  // 7 and shift 4.
  if (width_ > 56) {
    LOG(WARNING) << "Addresses are too large to read via ReadFast.";
    return false;
  }
  bytes_ = reinterpret_cast<const uint8_t*>(data_);
  if (bytes_ == nullptr) {
    LOG(WARNING) << "Failed to cast data_ to uint8*.";
    return false;
  }
  return true;
}

void ApproxBitArray::Init(uint64_t n) {
  addresses_ = n;
  width_ = 1;
  // Rounds up: 65 bits need 2 cells.
  cells_ = (n + 63) / 64;
  cell_width_ = 64;
  cell_mask_ = 63;
  log_cell_width_ = 6;
  // A mask of 1 makes Get return a single bit.
  mask_ = 1;
  InitData(/*zero=*/true);
}

float ApproxBitArray::Rho() const {
  CHECK(data_ != nullptr) << "data_";
  // Avoids dividing by zero. Otherwise the result is the count over the total, e.g. 3 set bits out
  // of 8 give 0.375.
  if (addresses_ == 0) return 0;
  uint64_t set = 0;
  for (uint64_t i = 0; i < addresses_; ++i) set += GetBit(i);
  return static_cast<float>(set) / static_cast<float>(addresses_);
}

}  // namespace nlp
