/*
 * Implements the in-memory File kinds behind the store: read-only files over a flat byte range, a
 * Cord or a DataBuffer, a writable file over a caller's string or fixed char buffer, and the two
 * store files opened by MemFileFactory. The read-only kinds guard their cursor with a per-file
 * mutex, and every positioned read is bounded by ValidatePReadBounds or, in its raw form, by
 * RawReadCount. MemFile reaches bytes only through WithBytes and NewView, so the store file can
 * serve the record's guarded bytes instead of a fixed range. Each Close deletes the file, and a
 * store file drops its record's reference when destroyed.
 */
#include "file/memfile/memfile_kinds.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "file/base/filesystem.h"

namespace {

// Seeking to exactly the end is allowed, which makes eof() true; negative positions are
// INVALID_ARGUMENT and positions beyond the end are OUT_OF_RANGE.
absl::Status CheckSeek(int64_t position, int64_t size) {
  if (position < 0) return absl::InvalidArgumentError("Seek position must be non-negative.");
  if (position > size) return absl::OutOfRangeError("Attempt to seek past eof.");
  return absl::OkStatus();
}

// True when [position, position + size) is a range inside `length` bytes.
bool RangeInside(int64_t position, int64_t size, int64_t length) {
  // Compares size with length - position rather than summing, so very large values cannot
  // overflow; e.g. length 10, position 8, size 3 fails because 3 > 2.
  return position >= 0 && size >= 0 && position <= length && size <= length - position;
}

// The size of a raw positioned read of `length` bytes at `offset` from `file_size` bytes: -1 for
// negative arguments, 0 past the end.
int64_t RawReadCount(int64_t offset, int64_t length, int64_t file_size) {
  if (offset < 0 || length < 0) return -1;
  if (offset > file_size) return 0;
  // e.g. offset 8, length 5 from 10 bytes gives 2; an offset equal to the size gives 0.
  return std::min(file_size - offset, length);
}

void StatProtoToFileStat(const absl::Status& status, const tech::file::StatProto& proto,
                         FileStat* stat) {
  // The FileStat is left untouched when the status failed or no output was given.
  if (status.ok() && stat != nullptr) file::ConvertStatProtoToFileStat(proto, stat);
}

// Appends the `n` bytes at the start of `position` to `out`, advancing it.
void AppendFromPosition(DataPosition* position, int64_t n, absl::Cord* out) {
  // Walks piece by piece because a DataBuffer need not be contiguous; an empty piece before n
  // bytes are taken means the buffer's stated length exceeds its data, which is fatal rather than
  // a silent short read.
  while (n > 0) {
    const absl::string_view piece = position->Peek();
    CHECK(!piece.empty()) << "DataBuffer shorter than its length";
    const size_t take = std::min(piece.size(), static_cast<size_t>(n));
    out->Append(piece.substr(0, take));
    position->Skip(take);
    n -= static_cast<int64_t>(take);
  }
}

// Sets the mutability that the close options ask for on the registered file `name`.
absl::Status MaybeFinalizeOnClose(const std::string& name, const file::Options& options) {
  // UNKNOWN leaves the status alone; MUTABLE and IMMUTABLE set only the immutable bit through the
  // generic file::SetStat on the name, which for a store name lands in the driver's overrides; any
  // other value is INVALID_ARGUMENT naming the file.
  const int mutability = options.close().mutability();
  switch (mutability) {
    case tech::file::CloseOptions::UNKNOWN:
      return absl::OkStatus();
    case tech::file::CloseOptions::MUTABLE:
    case tech::file::CloseOptions::IMMUTABLE: {
      tech::file::StatProto stat;
      stat.set_immutable(mutability == tech::file::CloseOptions::IMMUTABLE);
      return file::SetStat(name, tech::file::STAT_IMMUTABLE, stat, options);
    }
    default:
      return absl::InvalidArgumentError(absl::StrCat(
          "Unrecognized Close() mutability value: ", mutability, ", for ", name));
  }
}

}  // namespace

// ---- MemFile ----

MemFile::MemFile(absl::string_view name, absl::string_view contents, AllowMMap allow_mmap)
    : ReadOnlyFile(name),
      data_(contents.data()),
      length_(static_cast<int64_t>(contents.size())),
      owned_block_(nullptr),
      allow_mmap_(allow_mmap) {}

// Reads the block's bytes in place; with OWNED the destructor deletes the block, otherwise the
// block must outlive the file.
MemFile::MemFile(absl::string_view name, const NUVIOx_strings::MemBlock* block,
                 Ownership ownership, AllowMMap allow_mmap)
    : ReadOnlyFile(name),
      data_(block->data()),
      length_(static_cast<int64_t>(block->length())),
      owned_block_(ownership == OWNED ? block : nullptr),
      allow_mmap_(allow_mmap) {}

// Length only, with no bytes: for subclasses that override WithBytes and NewView, as the store
// file does.
MemFile::MemFile(absl::string_view name, int64_t length, AllowMMap allow_mmap)
    : ReadOnlyFile(name),
      data_(nullptr),
      length_(length),
      owned_block_(nullptr),
      allow_mmap_(allow_mmap) {}

MemFile::~MemFile() { delete owned_block_; }

// Every read path gets its bytes here, so a subclass that overrides this changes where all reads
// come from.
void MemFile::WithBytes(absl::FunctionRef<void(const char* data)> fn) { fn(data_); }

// The view frees nothing when deleted, so it stays valid only while the bytes do; TryMMap checks
// the range before calling.
NUVIOx_strings::MemBlock* MemFile::NewView(int64_t position, int64_t size) {
  return new NUVIOx_strings::NoCleanupMemBlock(const_cast<char*>(data_ + position),
                                               static_cast<size_t>(size));
}

// Options are ignored; the object deletes itself, so the caller's pointer is dangling afterwards.
absl::Status MemFile::Close(const file::Options& /*options*/) {
  delete this;
  return absl::OkStatus();
}

// Holds mu_ across the positioned read so the read and the cursor move happen together; the cursor
// advances by the bytes actually appended, so a short read near the end leaves it at the end.
absl::Status MemFile::Read(absl::Cord* out, int64_t length, const file::Options& options) {
  absl::MutexLock lock(&mu_);
  const size_t before = out->size();
  absl::Status status = PRead(position_, out, length, options);
  position_ += static_cast<int64_t>(out->size() - before);
  return status;
}

// Bounds are checked before locking because length_ never changes.
absl::Status MemFile::Seek(int64_t position, const file::Options& /*options*/) {
  absl::Status status = CheckSeek(position, length_);
  if (!status.ok()) return status;
  absl::MutexLock lock(&mu_);
  position_ = position;
  return absl::OkStatus();
}

absl::Status MemFile::Tell(int64_t* position, const file::Options& /*options*/) {
  absl::MutexLock lock(&mu_);
  *position = position_;
  return absl::OkStatus();
}

bool MemFile::eof() {
  absl::MutexLock lock(&mu_);
  return position_ >= length_;
}

absl::Status MemFile::PRead(int64_t offset, absl::Cord* out, int64_t length,
                            const file::Options& options) {
  int64_t n = 0;
  // The validator sets n to the bytes that fit and gives the status; bytes are appended only when
  // n is positive, and the status is returned as the validator set it.
  absl::Status status = ValidatePReadBounds(offset, length, length_, &n, options);
  if (n > 0) {
    WithBytes([&](const char* data) {
      out->Append(absl::string_view(data + offset, static_cast<size_t>(n)));
    });
  }
  return status;
}

absl::Status MemFile::Stat(tech::file::StatProto* stat, const file::Options& /*options*/) {
  // Built from the length alone; a plain MemFile has no per-name overrides.
  if (stat != nullptr) *stat = file::memfile::DefaultStatProto(Size());
  return absl::OkStatus();
}

absl::Status MemFile::Stat(FileStat* stat, const file::Options& options) {
  tech::file::StatProto proto;
  absl::Status status = Stat(&proto, options);
  StatProtoToFileStat(status, proto, stat);
  return status;
}

int64_t MemFile::Size() { return length_; }

int64_t MemFile::PRead(int64_t offset, void* buffer, int64_t length) {
  // Raw form: -1 for negative arguments, 0 at or past the end, otherwise the bytes copied through
  // WithBytes.
  const int64_t n = RawReadCount(offset, length, length_);
  if (n > 0) {
    WithBytes([&](const char* data) { memcpy(buffer, data + offset, static_cast<size_t>(n)); });
  }
  return n;
}

NUVIOx_strings::MemBlock* MemFile::TryMMap(int64_t position, int64_t size) {
  // Views are given only with ALLOW_MMAP and only for ranges inside the file; otherwise null, so
  // callers must be ready to copy instead.
  if (allow_mmap_ != ALLOW_MMAP || !RangeInside(position, size, length_)) return nullptr;
  return NewView(position, size);
}

NUVIOx_strings::MemBlock* MemFile::GetMemBlock(int64_t position, int64_t size,
                                               int64_t mlock_bytes) {
  NUVIOx_strings::MemBlock* block = TryMMap(position, size);
  // Without a view the base class builds the block; a failed memory lock on a view is logged and
  // the view is still returned.
  if (block == nullptr) return ReadOnlyFile::GetMemBlock(position, size, mlock_bytes);
  if (mlock_bytes != 0 && !block->MLockGeneral(false, 0, mlock_bytes)) {
    LOG(ERROR) << "GetMemBlock(): MLockGeneral failed and ignored";
  }
  return block;
}

// A plain MemFile reports itself not open; the store files return true.
bool MemFile::Open() { return false; }

// ---- CordMemFile ----

CordMemFile::CordMemFile(absl::string_view name, const absl::Cord& contents)
    : ReadOnlyFile(name),
      contents_(contents),
      length_(static_cast<int64_t>(contents_.size())) {}

CordMemFile::~CordMemFile() = default;

absl::Status CordMemFile::Close(const file::Options& /*options*/) {
  delete this;
  return absl::OkStatus();
}

// Subcord shares the Cord's storage rather than copying bytes; the cursor moves by exactly n.
absl::Status CordMemFile::Read(absl::Cord* out, int64_t length, const file::Options& options) {
  absl::MutexLock lock(&mu_);
  int64_t n = 0;
  absl::Status status = ValidatePReadBounds(position_, length, length_, &n, options);
  if (n > 0) {
    out->Append(contents_.Subcord(static_cast<size_t>(position_), static_cast<size_t>(n)));
    position_ += n;
  }
  return status;
}

absl::Status CordMemFile::Seek(int64_t position, const file::Options& /*options*/) {
  absl::Status status = CheckSeek(position, length_);
  if (!status.ok()) return status;
  absl::MutexLock lock(&mu_);
  position_ = position;
  return absl::OkStatus();
}

absl::Status CordMemFile::Tell(int64_t* position, const file::Options& /*options*/) {
  absl::MutexLock lock(&mu_);
  *position = position_;
  return absl::OkStatus();
}

bool CordMemFile::eof() {
  absl::MutexLock lock(&mu_);
  return position_ >= length_;
}

// Positioned reads never touch the cursor, so they take no lock; contents_ and length_ are fixed
// at construction.
absl::Status CordMemFile::PRead(int64_t offset, absl::Cord* out, int64_t length,
                                const file::Options& options) {
  int64_t n = 0;
  absl::Status status = ValidatePReadBounds(offset, length, length_, &n, options);
  if (n > 0) out->Append(contents_.Subcord(static_cast<size_t>(offset), static_cast<size_t>(n)));
  return status;
}

absl::Status CordMemFile::Stat(tech::file::StatProto* stat, const file::Options& /*options*/) {
  if (stat != nullptr) *stat = file::memfile::DefaultStatProto(Size());
  return absl::OkStatus();
}

absl::Status CordMemFile::Stat(FileStat* stat, const file::Options& options) {
  tech::file::StatProto proto;
  absl::Status status = Stat(&proto, options);
  StatProtoToFileStat(status, proto, stat);
  return status;
}

int64_t CordMemFile::Size() { return length_; }

int64_t CordMemFile::PRead(int64_t offset, void* buffer, int64_t length) {
  const int64_t n = RawReadCount(offset, length, length_);
  if (n <= 0) return n;
  char* out = static_cast<char*>(buffer);
  const absl::Cord range = contents_.Subcord(static_cast<size_t>(offset), static_cast<size_t>(n));
  // Copies chunk by chunk because a Cord need not be contiguous; the chunks of the n-byte Subcord
  // add up to exactly n.
  for (absl::string_view chunk : range.Chunks()) {
    memcpy(out, chunk.data(), chunk.size());
    out += chunk.size();
  }
  return n;
}

bool CordMemFile::Open() { return false; }

// ---- DataBufFile ----

DataBufFile::DataBufFile(absl::string_view name, const DataBuffer* buffer)
    : ReadOnlyFile(name), buffer_(buffer), position_(buffer) {}

DataBufFile::~DataBufFile() = default;

absl::Status DataBufFile::Close(const file::Options& /*options*/) {
  delete this;
  return absl::OkStatus();
}

// AppendFromPosition advances position_ itself, so the cursor needs no separate arithmetic.
absl::Status DataBufFile::Read(absl::Cord* out, int64_t length, const file::Options& options) {
  absl::MutexLock lock(&mu_);
  int64_t n = 0;
  absl::Status status =
      ValidatePReadBounds(position_.offset(), length, buffer_->length(), &n, options);
  if (n > 0) AppendFromPosition(&position_, n, out);
  return status;
}

// A DataPosition only skips forward, so every seek rebuilds it from the start of the buffer and
// skips the whole distance.
absl::Status DataBufFile::Seek(int64_t position, const file::Options& /*options*/) {
  absl::Status status = CheckSeek(position, buffer_->length());
  if (!status.ok()) return status;
  absl::MutexLock lock(&mu_);
  position_ = DataPosition(buffer_);
  position_.Skip(static_cast<size_t>(position));
  return absl::OkStatus();
}

absl::Status DataBufFile::Tell(int64_t* position, const file::Options& /*options*/) {
  absl::MutexLock lock(&mu_);
  *position = position_.offset();
  return absl::OkStatus();
}

bool DataBufFile::eof() {
  absl::MutexLock lock(&mu_);
  // Equality is enough because the position never passes the buffer's length.
  return position_.offset() == buffer_->length();
}

absl::Status DataBufFile::PRead(int64_t offset, absl::Cord* out, int64_t length,
                                const file::Options& options) {
  int64_t n = 0;
  absl::Status status = ValidatePReadBounds(offset, length, buffer_->length(), &n, options);
  if (n > 0) {
    // A local position keeps positioned reads from moving the shared cursor.
    DataPosition position(buffer_);
    position.Skip(static_cast<size_t>(offset));
    AppendFromPosition(&position, n, out);
  }
  return status;
}

absl::Status DataBufFile::Stat(tech::file::StatProto* stat, const file::Options& /*options*/) {
  if (stat != nullptr) *stat = file::memfile::DefaultStatProto(Size());
  return absl::OkStatus();
}

absl::Status DataBufFile::Stat(FileStat* stat, const file::Options& options) {
  tech::file::StatProto proto;
  absl::Status status = Stat(&proto, options);
  StatProtoToFileStat(status, proto, stat);
  return status;
}

int64_t DataBufFile::Size() { return buffer_->length(); }

int64_t DataBufFile::PRead(int64_t offset, void* buffer, int64_t length) {
  const int64_t n = RawReadCount(offset, length, buffer_->length());
  if (n <= 0) return n;
  DataPosition pos(buffer_);
  pos.Skip(static_cast<size_t>(offset));
  // Fatal if the buffer cannot supply the n bytes its length promises.
  CHECK(pos.ReadToBuffer(static_cast<char*>(buffer), n));
  return n;
}

int64_t DataBufFile::Read(void* buffer, uint64_t length) {
  absl::MutexLock lock(&mu_);
  // Lengths beyond the signed range are fatal; n is clamped to the bytes left, so a read at the
  // end returns 0.
  CHECK(length <= std::numeric_limits<int64_t>::max());
  const int64_t n =
      std::min(static_cast<int64_t>(length), buffer_->length() - position_.offset());
  CHECK(position_.ReadToBuffer(static_cast<char*>(buffer), n));
  return n;
}

bool DataBufFile::Open() { return false; }

// ---- MutableStrFile ----

MutableStrFile::MutableStrFile(absl::string_view name, std::string* contents,
                               Ownership ownership, AllowMMap allow_mmap)
    : File(name),
      is_string_(true),
      string_(contents),
      buffer_(nullptr),
      buffer_size_(0),
      ownership_(ownership),
      position_(static_cast<int64_t>(contents->size())),
      allow_mmap_(allow_mmap) {}

// Fixed capacity starting at 0; a negative size counts as 0. The string form instead starts at the
// string's end, so its first writes append.
MutableStrFile::MutableStrFile(absl::string_view name, char* buffer, int64_t size,
                               Ownership ownership, AllowMMap allow_mmap)
    : File(name),
      is_string_(false),
      string_(nullptr),
      buffer_(buffer),
      buffer_size_(size > 0 ? size : 0),
      ownership_(ownership),
      position_(0),
      allow_mmap_(allow_mmap) {}

// Frees only when OWNED, with delete or delete[] matching the form it was built with.
MutableStrFile::~MutableStrFile() {
  if (ownership_ != OWNED) return;
  if (is_string_) {
    delete string_;
  } else {
    delete[] buffer_;
  }
}

int64_t MutableStrFile::Size() {
  return is_string_ ? static_cast<int64_t>(string_->size()) : buffer_size_;
}

// Truncate can shrink the contents below the cursor; clamping pulls it back, e.g. a cursor at 10
// after truncating to 4 becomes 4.
int64_t MutableStrFile::ClampedPosition() {
  position_ = std::min(position_, Size());
  return position_;
}

char* MutableStrFile::MutableData() { return is_string_ ? &(*string_)[0] : buffer_; }

const char* MutableStrFile::Data() const { return is_string_ ? string_->data() : buffer_; }

// A string grows, so all n bytes fit; a buffer takes at most what remains, e.g. size 8, offset 6,
// n 5 gives 2.
int64_t MutableStrFile::Fitting(int64_t offset, int64_t n) {
  return is_string_ ? n : std::min(buffer_size_ - offset, n);
}

void MutableStrFile::CopyIn(int64_t offset, const char* data, int64_t n) {
  // Grows the string to cover the write before copying; the capacity at least doubles when it must
  // grow, so many small appends cost amortised constant time.
  if (is_string_ && offset + n > static_cast<int64_t>(string_->size())) {
    const size_t end = static_cast<size_t>(offset + n);
    if (end > string_->capacity()) string_->reserve(std::max(end, 2 * string_->capacity()));
    string_->resize(end);
  }
  if (n > 0) memcpy(MutableData() + offset, data, static_cast<size_t>(n));
}

absl::Status MutableStrFile::Close(const file::Options& /*options*/) {
  delete this;
  return absl::OkStatus();
}

// This kind has no mutex; the cursor is clamped first in case the contents shrank.
absl::Status MutableStrFile::Read(absl::Cord* out, int64_t length,
                                  const file::Options& options) {
  ClampedPosition();
  const size_t before = out->size();
  absl::Status status = PRead(position_, out, length, options);
  position_ += static_cast<int64_t>(out->size() - before);
  return status;
}

absl::Status MutableStrFile::Write(const absl::Cord& data, int64_t* written,
                                   const file::Options& options) {
  ClampedPosition();
  int64_t count = 0;
  absl::Status status = PWrite(position_, data, &count, options);
  if (written != nullptr) *written = count;
  // The cursor moves by whatever was written, even when the status reports that not everything
  // fit.
  if (count > 0) position_ += count;
  return status;
}

absl::Status MutableStrFile::Flush(const file::Options& /*options*/) { return absl::OkStatus(); }

absl::Status MutableStrFile::Seek(int64_t position, const file::Options& /*options*/) {
  if (position < 0) return absl::InvalidArgumentError("Seek position must be non-negative");
  if (position > Size()) return absl::OutOfRangeError("Attempt to seek past eof");
  position_ = position;
  return absl::OkStatus();
}

absl::Status MutableStrFile::Tell(int64_t* position, const file::Options& /*options*/) {
  *position = ClampedPosition();
  return absl::OkStatus();
}

bool MutableStrFile::eof() { return position_ >= Size(); }

absl::Status MutableStrFile::PRead(int64_t offset, absl::Cord* out, int64_t length,
                                   const file::Options& options) {
  int64_t n = 0;
  absl::Status status = ValidatePReadBounds(offset, length, Size(), &n, options);
  if (n > 0) out->Append(absl::string_view(Data() + offset, static_cast<size_t>(n)));
  return status;
}

absl::Status MutableStrFile::PWrite(int64_t offset, const absl::Cord& data, int64_t* written,
                                    const file::Options& options) {
  // Validation runs first; an empty write returns its status without copying.
  absl::Status status = ValidatePWriteBounds(offset, Size(), data, written, options);
  if (!status.ok() || data.empty()) return status;
  const int64_t wanted = static_cast<int64_t>(data.size());
  const int64_t fit = Fitting(offset, wanted);
  int64_t done = 0;
  for (absl::string_view chunk : data.Chunks()) {
    const int64_t take = std::min(static_cast<int64_t>(chunk.size()), fit - done);
    if (take <= 0) break;
    CopyIn(offset + done, chunk.data(), take);
    done += take;
  }
  // *written reports what fit. A shortfall is OUT_OF_RANGE unless partial writes are allowed and
  // at least one byte went in: size 8, offset 6, 5 bytes copies 2, reports 2, and errs without
  // partial writes.
  if (written != nullptr) *written = fit;
  if (fit < wanted && !(options.write().partial_write() && fit >= 1)) {
    return absl::OutOfRangeError("File size exceeded");
  }
  return absl::OkStatus();
}

absl::Status MutableStrFile::Stat(tech::file::StatProto* stat,
                                  const file::Options& /*options*/) {
  if (stat != nullptr) *stat = file::memfile::DefaultStatProto(Size());
  return absl::OkStatus();
}

absl::Status MutableStrFile::Stat(FileStat* stat, const file::Options& options) {
  tech::file::StatProto proto;
  absl::Status status = Stat(&proto, options);
  StatProtoToFileStat(status, proto, stat);
  return status;
}

absl::Status MutableStrFile::Truncate(int64_t size, const file::Options& /*options*/) {
  // Only the string form can change size, and only downwards.
  if (!is_string_) return absl::InternalError("Not supported for char[] implementation");
  if (size < 0 || size > Size()) {
    return absl::OutOfRangeError("Cannot truncate beyond file contents");
  }
  string_->resize(static_cast<size_t>(size));
  ClampedPosition();
  return absl::OkStatus();
}

int64_t MutableStrFile::Write(const void* buffer, uint64_t length) {
  // Lengths beyond the signed range return -1 before anything is written.
  if (length > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return -1;
  ClampedPosition();
  const int64_t result = PWrite(position_, buffer, static_cast<int64_t>(length));
  if (result > 0) position_ += result;
  return result;
}

int64_t MutableStrFile::PRead(int64_t offset, void* buffer, int64_t length) {
  // Unlike the read-only kinds' raw reads, an offset past the end gives -1 rather than 0.
  if (offset < 0 || length < 0 || offset > Size()) return -1;
  const int64_t n = std::min(Size() - offset, length);
  if (n > 0) memcpy(buffer, Data() + offset, static_cast<size_t>(n));
  return n;
}

int64_t MutableStrFile::PWrite(int64_t offset, const void* buffer, int64_t length) {
  if (offset < 0 || length < 0 || offset > Size()) return -1;
  const int64_t fit = Fitting(offset, length);
  // Returns what fit, which for a buffer may be less than asked, with no error.
  CopyIn(offset, static_cast<const char*>(buffer), fit);
  return fit;
}

NUVIOx_strings::MemBlock* MutableStrFile::TryMMap(int64_t position, int64_t size) {
  // The view points into the live contents; a later write that grows the string can reallocate and
  // leave it dangling.
  if (allow_mmap_ != ALLOW_MMAP || !RangeInside(position, size, Size())) return nullptr;
  return new NUVIOx_strings::NoCleanupMemBlock(MutableData() + position,
                                               static_cast<size_t>(size));
}

bool MutableStrFile::Open() { return false; }

// ---- Files of the store ----

MemFileFactoryFile::MemFileFactoryFile(absl::string_view name,
                                       MemFileFactory::BufferedFileContents* contents)
    : MemFile(name, contents->size(), contents->allow_mmap()), contents_(contents) {}

// Drops this file's reference under the driver's mutex; if the registration has already ended, the
// record is deleted here.
MemFileFactoryFile::~MemFileFactoryFile() { contents_->factory()->Unref(contents_); }

void MemFileFactoryFile::WithBytes(absl::FunctionRef<void(const char* data)> fn) {
  // The record guards its bytes with a shared lock, so a read never copies from the caller's bytes
  // after Detach has swapped in the copy.
  contents_->WithBytes(fn);
}

NUVIOx_strings::MemBlock* MemFileFactoryFile::NewView(int64_t position, int64_t size) {
  // After Detach the record's views share ownership of the copy, so they can outlive this file.
  return contents_->NewView(position, size);
}

absl::Status MemFileFactoryFile::Close(const file::Options& options) {
  // Applies the close mutability while filename() is still readable, then deletes; a mutability
  // failure is returned even though the file is gone.
  absl::Status status = MaybeFinalizeOnClose(filename(), options);
  delete this;
  return status;
}

absl::Status MemFileFactoryFile::Stat(tech::file::StatProto* stat,
                                      const file::Options& options) {
  // Uses the base File form instead of MemFile's default, so the status comes from the store and
  // SetStat overrides on the name are seen.
  return File::Stat(stat, options);
}

absl::Status MemFileFactoryFile::Stat(FileStat* stat, const file::Options& options) {
  return File::Stat(stat, options);
}

// Store files report themselves open until closed, unlike plain MemFile.
bool MemFileFactoryFile::Open() { return true; }

CordMemFileFactoryFile::CordMemFileFactoryFile(absl::string_view name,
                                               MemFileFactory::CordFileContents* contents)
    : CordMemFile(name, contents->contents()), contents_(contents) {}

// The Cord's storage is shared with the record, and this reference keeps the record alive until
// the file is destroyed.
CordMemFileFactoryFile::~CordMemFileFactoryFile() { contents_->factory()->Unref(contents_); }

// Same order as the buffered store file: mutability first, then delete.
absl::Status CordMemFileFactoryFile::Close(const file::Options& options) {
  absl::Status status = MaybeFinalizeOnClose(filename(), options);
  delete this;
  return status;
}

absl::Status CordMemFileFactoryFile::Stat(tech::file::StatProto* stat,
                                          const file::Options& options) {
  // Goes through the store, so SetStat overrides apply as for the buffered store file.
  return File::Stat(stat, options);
}

absl::Status CordMemFileFactoryFile::Stat(FileStat* stat, const file::Options& options) {
  return File::Stat(stat, options);
}

bool CordMemFileFactoryFile::Open() { return true; }
