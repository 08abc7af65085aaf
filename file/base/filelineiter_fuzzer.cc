// Fuzz target: the line iterator over a file of any bytes, with option bits and a maximum line
// length chosen by the first two bytes. Every line keeps to the options (no line feed unless kept,
// no carriage return or comment when removed, no empty line when skipped) and to the maximum
// length, and with the line feeds kept and nothing removed the lines give back the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/log/check.h"
#include "file/base/filelineiter.h"
#include "file/memfile/memfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int options = data[0] & 0x0F;  // kDoNotClose is not fuzzed: the iterator owns the file
  const int max_line_length = 1 + data[1];
  const std::string contents(reinterpret_cast<const char*>(data) + 2, size - 2);
  const bool keep_line_feed = (options & FileLineIterator::kKeepLineFeed) != 0;

  std::string rejoined;
  bool truncated = false;
  size_t lines = 0;
  FileLineIterator it(StringFile("/fuzz", contents, DISALLOW_MMAP), options, max_line_length);
  for (; it != FileLineIterator(); ++it) {
    const std::string& line = *it;
    CHECK_LE(++lines, contents.size() + 1);
    const size_t body = line.size() - (keep_line_feed && !line.empty() && line.back() == '\n');
    CHECK_LE(body, static_cast<size_t>(max_line_length)) << "line longer than the maximum";
    CHECK(line.substr(0, body).find('\n') == std::string::npos);
    if (!keep_line_feed) CHECK(line.find('\n') == std::string::npos);
    if (options & FileLineIterator::kRemoveCarriageReturns)
      CHECK(line.find('\r') == std::string::npos);
    if (options & FileLineIterator::kStripComments) CHECK(line.find('#') == std::string::npos);
    if (options & FileLineIterator::kSkipEmptyLines) CHECK(line != "" && line != "\n");
    truncated |= it.line_truncated();
    rejoined += line;
  }
  CHECK(it.status().ok()) << it.status();
  if (options == FileLineIterator::kKeepLineFeed && !truncated) {
    CHECK(rejoined == contents) << "the lines do not give back the file";
  }
  return 0;
}
