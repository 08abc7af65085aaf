/*
 * Gives OStringStream an unbuffered streambuf: the ostream half is built on the object's own
 * private streambuf base, and each write goes straight into the caller's string.
 */
#include "strings/ostringstream.h"

#include <string>

namespace NUVIOx_strings {

// The streambuf base is listed first in the class, so it is built before the ostream constructor
// receives it.
OStringStream::OStringStream(std::string* target)
    : std::ostream(static_cast<std::streambuf*>(this)), target_(target) {}

OStringStream::~OStringStream() = default;

std::streamsize OStringStream::xsputn(const char* s, std::streamsize n) {
  target_->append(s, static_cast<size_t>(n));
  return n;
}

OStringStream::int_type OStringStream::overflow(int_type c) {
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    target_->push_back(traits_type::to_char_type(c));
  }
  // Any result other than eof means success, so the stream never sets badbit.
  return 1;
}

}  // namespace NUVIOx_strings
