/*
 * Wraps binary-mode file streams. ReadableFile reads lines or the rest of a file, and WritableFile
 * writes bytes, strings and lines. A CHECK at construction stops the process, with the reason from
 * errno, when a file cannot be opened.
 */
#include "i18n/cjk/ja/i18n_kestrin/base/file.h"

#include <cerrno>
#include <cstring>
#include <iterator>

#include "absl/log/check.h"

namespace i18n_kestrin {

ReadableFile::ReadableFile(absl::string_view filename)
    : is_(std::make_unique<std::ifstream>(std::string(filename), std::ios::in | std::ios::binary)) {
  CHECK(*is_) << "\"" << filename << "\": " << std::strerror(errno);
}

ReadableFile::~ReadableFile() = default;

bool ReadableFile::ReadLine(std::string* line) {
  // Binary mode keeps a carriage return that comes before the line feed as part of the line.
  return static_cast<bool>(std::getline(*is_, *line));
}

bool ReadableFile::ReadAll(std::string* output) {
  output->assign(std::istreambuf_iterator<char>(*is_), std::istreambuf_iterator<char>());
  // Always true; at the end of the file the output becomes empty.
  return true;
}

WritableFile::WritableFile(absl::string_view filename)
    : os_(std::make_unique<std::ofstream>(std::string(filename),
                                          std::ios::out | std::ios::binary | std::ios::trunc)) {
  CHECK(*os_) << "\"" << filename << "\": " << std::strerror(errno);
}

WritableFile::~WritableFile() = default;

bool WritableFile::WriteString(absl::string_view text) {
  os_->write(text.data(), static_cast<std::streamsize>(text.size()));
  return !os_->fail();
}

bool WritableFile::Write(const char* data, int32_t length) {
  // The check runs before the write, so a negative count never reaches the stream.
  if (length < 0) return false;
  os_->write(data, length);
  return !os_->fail();
}

bool WritableFile::WriteLine(absl::string_view text) {
  if (!WriteString(text)) return false;
  os_->put('\n');
  return !os_->fail();
}

}  // namespace i18n_kestrin
