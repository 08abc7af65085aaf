/*
 * Builds the two model byte sources declared in the header: a borrowed caller buffer, and a whole
 * file mapped read-only and private. Each failure is reported through the error reporter and
 * leaves an allocation whose valid() is false; nothing is thrown.
 */
#include "tensorflow/lite/allocation.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tflite {

MemoryAllocation::MemoryAllocation(const void* ptr, size_t bytes, ErrorReporter* error_reporter)
    : buffer_(ptr), bytes_(bytes) {
  // A null buffer is reported and its size forced to 0, so bytes() never claims bytes that base()
  // cannot give.
  if (ptr == nullptr) {
    error_reporter->Report("The model buffer is null.");
    bytes_ = 0;
  }
}

MMAPAllocation::MMAPAllocation(const char* filename, ErrorReporter* error_reporter) {
  const int fd = open(filename, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error_reporter->Report("Could not open '%s': %s.", filename, std::strerror(errno));
    return;
  }
  struct stat info;
  // A size of 0 or less is rejected here, since mmap cannot map a zero-length region.
  if (fstat(fd, &info) != 0 || info.st_size <= 0) {
    error_reporter->Report("Could not map '%s': the file is empty or unreadable.", filename);
    close(fd);
    return;
  }
  void* mapped = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);  // the mapping stays valid without the descriptor
  if (mapped == MAP_FAILED) {
    error_reporter->Report("Could not map '%s': %s.", filename, std::strerror(errno));
    return;
  }
  // mapped_ is set only on success and stays null on every early return, so valid() is false and
  // the destructor skips munmap.
  mapped_ = mapped;
  bytes_ = static_cast<size_t>(info.st_size);
}

MMAPAllocation::~MMAPAllocation() {
  if (mapped_ != nullptr) munmap(mapped_, bytes_);
}

}  // namespace tflite
