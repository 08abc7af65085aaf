/*
 * Formats the standard line prefix into a caller's fixed buffer without allocating, and cuts a
 * path down to its base name. FormatLogPrefix reads the zone once through LogTimeZone() and splits
 * the timestamp into civil fields. It writes each field through a BoundedWriter that holds the
 * caller's span by reference, so every byte written also advances that span. Once the span is
 * full, later writes are dropped, and the count returned is only what fitted.
 */
#include "absl/log/internal/log_format.h"

#include <cstdint>
#include <cstring>

#include "absl/log/internal/globals.h"

namespace absl {
ABSL_NAMESPACE_BEGIN
namespace log_internal {
namespace {

// Appends to a fixed span, silently dropping what does not fit.
class BoundedWriter {
 public:
  // The span is held by reference, so remove_prefix here moves the caller's view; the writer must
  // not outlive that span.
  explicit BoundedWriter(absl::Span<char>& buf) : buf_(buf) {}

  size_t written() const { return written_; }

  void Put(char c) {
    if (buf_.empty()) return;
    buf_[0] = c;
    buf_.remove_prefix(1);
    ++written_;
  }

  void Put(absl::string_view text) {
    // Copies only the part of `text` that fits; the rest is lost and is not counted in written_.
    const size_t n = text.size() < buf_.size() ? text.size() : buf_.size();
    if (n == 0) return;
    std::memcpy(buf_.data(), text.data(), n);
    buf_.remove_prefix(n);
    written_ += n;
  }

  // `value` in decimal, zero-padded to `width` digits.
  void PutZeroPadded(uint64_t value, int width) { PutNumber(value, width, '0', false); }

  // `value` in decimal, right-aligned with spaces in `width` columns.
  void PutRightAligned(int64_t value, int width) {
    PutNumber(value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value), width,
              ' ', value < 0);
  }

 private:
  void PutNumber(uint64_t magnitude, int width, char fill, bool negative) {
    char digits[24];
    int n = 0;
    // Digits come out least significant first and are put back in reverse; the do-while makes zero
    // print as "0". For example, 42 with width 7 and fill ' ' gives five spaces and then "42".
    do {
      digits[n++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    // The minus counts toward the width and sits right after the padding, so -5 in width 3 gives "
    // -5".
    if (negative && fill == ' ') digits[n++] = '-';
    for (int i = n; i < width; ++i) Put(fill);
    while (n > 0) Put(digits[--n]);
  }

  absl::Span<char>& buf_;
  size_t written_ = 0;
};

}  // namespace

absl::string_view Basename(absl::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == absl::string_view::npos ? path : path.substr(slash + 1);
}

size_t FormatLogPrefix(absl::LogSeverity severity, absl::Time timestamp, Tid tid,
                       absl::string_view basename, int line, PrefixFormat format,
                       absl::Span<char>& buf) {
  static constexpr char kSeverityLetters[] = "IWEF";
  const absl::TimeZone::CivilInfo civil = LogTimeZone().At(timestamp);

  BoundedWriter out(buf);
  // The severity is normalised before indexing, so the index stays within the four letters; the
  // test table shows severity 9 printed as E.
  out.Put(kSeverityLetters[static_cast<int>(absl::NormalizeLogSeverity(severity))]);
  out.PutZeroPadded(static_cast<uint64_t>(civil.cs.month()), 2);
  out.PutZeroPadded(static_cast<uint64_t>(civil.cs.day()), 2);
  out.Put(' ');
  out.PutZeroPadded(static_cast<uint64_t>(civil.cs.hour()), 2);
  out.Put(':');
  out.PutZeroPadded(static_cast<uint64_t>(civil.cs.minute()), 2);
  out.Put(':');
  out.PutZeroPadded(static_cast<uint64_t>(civil.cs.second()), 2);
  out.Put('.');
  // Truncates to whole microseconds, so 999999999 ns prints as 999999.
  out.PutZeroPadded(static_cast<uint64_t>(absl::ToInt64Microseconds(civil.subsecond)), 6);
  out.Put(' ');
  // The width is a minimum: a nine-digit id such as 123456789 is written in full and pushes the
  // rest to the right.
  out.PutRightAligned(static_cast<int64_t>(tid), 7);
  out.Put(' ');
  out.Put(basename);
  out.Put(':');
  // Width 0 adds no padding, only the digits.
  out.PutRightAligned(line, 0);
  out.Put("] ");
  if (format == PrefixFormat::kRaw) out.Put("RAW: ");
  return out.written();
}

}  // namespace log_internal
ABSL_NAMESPACE_END
}  // namespace absl
