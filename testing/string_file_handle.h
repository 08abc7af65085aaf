// A model file held in memory, for tests that hand models over as file handles.
#ifndef TESTING_STRING_FILE_HANDLE_H_
#define TESTING_STRING_FILE_HANDLE_H_

#include <cstddef>
#include <string>
#include <utility>

#include "quillmere/device/mt/embedded/file_handle.h"

namespace model_file_testing {

// The bytes of a string, as a model file handle.
class StringFileHandle : public ::quillmere::device::mt::embedded::FileHandle {
 public:
  explicit StringFileHandle(std::string bytes) : bytes_(std::move(bytes)) {}
  const char* data() const override { return bytes_.data(); }
  size_t length() const override { return bytes_.size(); }

 private:
  const std::string bytes_;
};

}  // namespace model_file_testing

#endif  // TESTING_STRING_FILE_HANDLE_H_
