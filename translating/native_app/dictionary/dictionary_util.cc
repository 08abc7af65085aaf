/*
 * Loads a dictionary file whole into a new heap array after fstat shows its size is above zero and
 * within kMaxDictFileSize. It also turns a byte range into a hexadecimal SHA-256 string.
 */
#include "translating/native_app/dictionary/dictionary_util.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "absl/strings/escaping.h"
#include "security/util/sha.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

// Lets unique_ptr close the stream on every return of ReadDictFile, the failing ones included.
struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

bool DictionaryUtil::ReadDictFile(const std::string& path, const char** buffer, unsigned* size) {
  *buffer = nullptr;
  *size = 0;
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (file == nullptr) {
    std::fprintf(stderr, "  %s did not open\n", path.c_str());
    return false;
  }
  struct stat info;
  if (fstat(fileno(file.get()), &info) != 0) return false;
  // The comparison is made as unsigned long long, so a size beyond the range of unsigned cannot be
  // cut short before the limit check.
  if (info.st_size <= 0 || static_cast<unsigned long long>(info.st_size) > kMaxDictFileSize) {
    return false;
  }
  const unsigned length = static_cast<unsigned>(info.st_size);
  std::unique_ptr<char[]> bytes(new char[length]);
  // On a short read the array is freed and the outputs keep the null and 0 set on entry.
  if (std::fread(bytes.get(), 1, length, file.get()) != length) return false;
  *buffer = bytes.release();
  *size = length;
  return true;
}

std::string DictionaryUtil::GetSHA256Checksum(const void* data, int length) {
  security::SHA256 sha;
  sha.Update(data, length);
  return absl::BytesToHexString(sha.Digest());
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
