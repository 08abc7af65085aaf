// BackwardWriter: the abstract base of writers that prepend. Each write lands before everything
// written earlier, so the output is built from its end: writing "ab" and then "cd" gives "cdab".
//
// The window is [limit, start) with the cursor moving down from `start()` towards `limit()`;
// a write of n bytes moves the cursor down by n and copies the bytes to the new cursor.
// Failures, annotation and the window's life are as for `Writer`.
//
// Thread-safety: a writer is used by one thread at a time.
#ifndef SKARNEL_BYTES_BACKWARD_WRITER_H_
#define SKARNEL_BYTES_BACKWARD_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "absl/strings/cord.h"
#include "absl/strings/string_view.h"
#include "skarnel/base/chain.h"
#include "skarnel/base/object.h"
#include "skarnel/bytes/writer.h"

namespace skarnel {

class BackwardWriter : public Object {
 public:
  // The upper end of the window, where writing into it began.
  char* start() const { return start_; }
  char* cursor() const { return cursor_; }
  // The lower end of the window.
  char* limit() const { return limit_; }
  size_t available() const { return static_cast<size_t>(cursor_ - limit_); }
  void move_cursor(size_t length) { cursor_ -= length; }
  void set_cursor(char* cursor) { cursor_ = cursor; }
  uint64_t pos() const { return start_pos_ + static_cast<size_t>(start_ - cursor_); }
  uint64_t start_pos() const { return start_pos_; }

  bool Push(size_t min_length = 1, size_t recommended_length = 0) {
    if (available() >= min_length) return true;
    return PushSlow(min_length, recommended_length);
  }

  bool Write(char src) {
    if (!Push()) return false;
    *--cursor_ = src;
    return true;
  }
  bool Write(absl::string_view src) {
    if (src.size() <= available()) {
      cursor_ -= src.size();
      if (!src.empty()) std::memcpy(cursor_, src.data(), src.size());
      return true;
    }
    return WriteSlow(src);
  }
  bool Write(const char* src) { return Write(absl::string_view(src)); }
  bool Write(std::string&& src);
  bool Write(const Chain& src) { return WriteSlow(src); }
  bool Write(Chain&& src) { return WriteSlow(std::move(src)); }
  bool Write(const absl::Cord& src) { return WriteSlow(src); }
  bool Write(absl::Cord&& src) { return WriteSlow(std::move(src)); }
  bool Write(float src);
  bool Write(double src);
  bool Write(long double src);
  bool WriteZeros(uint64_t length);
  bool WriteChars(uint64_t length, char src);

  bool Flush(FlushType flush_type = FlushType::kFromProcess) { return FlushImpl(flush_type); }
  bool Truncate(uint64_t new_size) { return TruncateImpl(new_size); }
  void SetWriteSizeHint(std::optional<uint64_t> write_size_hint) {
    SetWriteSizeHintImpl(write_size_hint);
  }

  virtual bool PrefersCopying() const { return false; }
  virtual bool SupportsTruncate() { return false; }

  // Fails with RESOURCE_EXHAUSTED "BackwardWriter position overflow"; returns false.
  bool FailOverflow();

  virtual bool PushSlow(size_t min_length, size_t recommended_length) = 0;
  virtual bool WriteSlow(absl::string_view src);
  virtual bool WriteSlow(const Chain& src);
  virtual bool WriteSlow(Chain&& src);
  virtual bool WriteSlow(const absl::Cord& src);
  virtual bool WriteSlow(absl::Cord&& src);
  virtual bool WriteZerosSlow(uint64_t length);
  bool WriteStringSlow(std::string&& src);
  bool WriteCharsSlow(uint64_t length, char src);

 protected:
  BackwardWriter() = default;

  // The window is [limit, limit + length), with `used` bytes at its top already written.
  void set_buffer(char* limit = nullptr, size_t length = 0, size_t used = 0) {
    limit_ = limit;
    start_ = limit + length;
    cursor_ = start_ - used;
  }
  void set_start_pos(uint64_t start_pos) { start_pos_ = start_pos; }
  void move_start_pos(uint64_t length) { start_pos_ += length; }

  void Done() override;
  void OnFail() override;
  absl::Status AnnotateStatusImpl(absl::Status status) override;

  virtual void SetWriteSizeHintImpl(std::optional<uint64_t> /*write_size_hint*/) {}
  virtual bool FlushImpl(FlushType /*flush_type*/) { return ok(); }
  virtual bool TruncateImpl(uint64_t new_size);

 private:
  char* start_ = nullptr;
  char* cursor_ = nullptr;
  char* limit_ = nullptr;
  uint64_t start_pos_ = 0;
};

}  // namespace skarnel

#endif  // SKARNEL_BYTES_BACKWARD_WRITER_H_
