// `NUVIOx_strings::OStringStream`: a `std::ostream` that appends to a string the caller owns.
//
//   std::string text = "id=";
//   NUVIOx_strings::OStringStream stream(&text);
//   stream << 42;  // text is now "id=42"
//
// The stream keeps no buffer of its own: every write reaches the target at once, and the stream
// never goes bad. The target must outlive the stream. Not thread-safe.

#ifndef STRINGS_OSTRINGSTREAM_H_
#define STRINGS_OSTRINGSTREAM_H_

#include <ostream>
#include <streambuf>
#include <string>

namespace NUVIOx_strings {

class OStringStream : private std::streambuf, public std::ostream {
 public:
  // Appends to `*target`, which must outlive the stream.
  explicit OStringStream(std::string* target);
  OStringStream(const OStringStream&) = delete;
  OStringStream& operator=(const OStringStream&) = delete;
  ~OStringStream() override;

  // The string written to.
  std::string* str() { return target_; }
  const std::string* str() const { return target_; }

 protected:
  using int_type = std::streambuf::int_type;
  using traits_type = std::streambuf::traits_type;

  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int_type overflow(int_type c) override;

 private:
  std::string* target_;
};

}  // namespace NUVIOx_strings

#endif  // STRINGS_OSTRINGSTREAM_H_
