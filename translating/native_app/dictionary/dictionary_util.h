// Whole-file reading for the legacy dictionary loader and the package files' checksum.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_DICTIONARY_UTIL_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_DICTIONARY_UTIL_H_

#include <string>

namespace translating {
namespace native_app {
namespace mergeddict {

class DictionaryUtil {
 public:
  // Largest file ReadDictFile accepts.
  static constexpr unsigned kMaxDictFileSize = 1000000000;

  // Reads the whole file at `path` into a new byte array, which the caller owns and frees with
  // delete[]. False, with `*buffer` null and `*size` 0, when the file cannot be opened (a line on
  // standard error names it), is empty or larger than kMaxDictFileSize, or reads short.
  static bool ReadDictFile(const std::string& path, const char** buffer, unsigned* size);

  // SHA-256 of `length` bytes at `data` as 64 lower-case hexadecimal characters.
  static std::string GetSHA256Checksum(const void* data, int length);
};

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_DICTIONARY_UTIL_H_
