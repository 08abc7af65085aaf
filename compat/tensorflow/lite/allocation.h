// The bytes a model is read from: a caller's buffer (MemoryAllocation, borrowed) or a file mapped
// read-only and private (MMAPAllocation, owned). Both are immutable once made.

#ifndef TENSORFLOW_LITE_ALLOCATION_H_
#define TENSORFLOW_LITE_ALLOCATION_H_

#include <cstddef>

#include "tensorflow/lite/core/api/error_reporter.h"

namespace tflite {

class Allocation {
 public:
  virtual ~Allocation() = default;
  virtual const void* base() const = 0;
  virtual size_t bytes() const = 0;
  // False when the bytes could not be obtained; the reason went to the error reporter.
  virtual bool valid() const = 0;
};

// Borrows `bytes` bytes at `ptr`; the caller keeps them alive and unchanged.
class MemoryAllocation : public Allocation {
 public:
  MemoryAllocation(const void* ptr, size_t bytes, ErrorReporter* error_reporter);
  const void* base() const override { return buffer_; }
  size_t bytes() const override { return bytes_; }
  bool valid() const override { return buffer_ != nullptr; }

 private:
  const void* buffer_;
  size_t bytes_;
};

// Maps a whole file read-only; an empty or unreadable file gives an invalid allocation.
class MMAPAllocation : public Allocation {
 public:
  MMAPAllocation(const char* filename, ErrorReporter* error_reporter);
  ~MMAPAllocation() override;
  MMAPAllocation(const MMAPAllocation&) = delete;
  MMAPAllocation& operator=(const MMAPAllocation&) = delete;

  const void* base() const override { return mapped_; }
  size_t bytes() const override { return bytes_; }
  bool valid() const override { return mapped_ != nullptr; }

 private:
  void* mapped_ = nullptr;
  size_t bytes_ = 0;
};

}  // namespace tflite

#endif  // TENSORFLOW_LITE_ALLOCATION_H_
