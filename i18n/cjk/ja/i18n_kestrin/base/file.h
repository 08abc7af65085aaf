// `ReadableFile` and `WritableFile`: a file read by lines or whole, and a file written, over the
// standard file streams in binary mode.
//
//   ReadableFile in(path);
//   std::string line;
//   while (in.ReadLine(&line)) Use(line);
//
// Errors: a file that cannot be opened stops the process (these classes serve tools whose inputs
// must exist); reads and writes report failure by their results.
//
// Thread-safety: one thread at a time.
#ifndef I18N_CJK_JA_I18N_KESTRIN_BASE_FILE_H_
#define I18N_CJK_JA_I18N_KESTRIN_BASE_FILE_H_

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "absl/strings/string_view.h"

namespace i18n_kestrin {

class ReadableFile {
 public:
  // Opens `filename` for reading; stops the process when it cannot.
  explicit ReadableFile(absl::string_view filename);
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;
  virtual ~ReadableFile();

  // Reads the next line without its line feed; false at the end of the file or on a read error.
  // A last line without a line feed is still returned.
  bool ReadLine(std::string* line);
  // Replaces `*output` by everything from the current position to the end of the file.
  bool ReadAll(std::string* output);

 private:
  std::unique_ptr<std::ifstream> is_;
};

class WritableFile {
 public:
  // Creates or truncates `filename`; stops the process when it cannot.
  explicit WritableFile(absl::string_view filename);
  WritableFile(const WritableFile&) = delete;
  WritableFile& operator=(const WritableFile&) = delete;
  virtual ~WritableFile();

  // Each returns true when the stream has no error after writing; a negative length writes
  // nothing and fails.
  bool WriteString(absl::string_view text);
  bool Write(const char* data, int32_t length);
  // Writes `text` and a line feed.
  bool WriteLine(absl::string_view text);

 private:
  std::unique_ptr<std::ofstream> os_;
};

}  // namespace i18n_kestrin

#endif  // I18N_CJK_JA_I18N_KESTRIN_BASE_FILE_H_
