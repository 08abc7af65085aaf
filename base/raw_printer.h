// `base::RawPrinter`: printf-style formatting into a fixed caller buffer, for code that may run
// inside signal handlers or crash handlers and so must not allocate or lock.
//
//   char buffer[256];
//   base::RawPrinter printer(buffer, sizeof(buffer));
//   printer.Printf("--- Thread %lx ---\n", handle);
//   printer.Printf("note: %s\n", text);
//   write(2, buffer, printer.length());
//
// The buffer is always NUL-terminated. Text that does not fit is cut at the buffer's last byte,
// which stays the terminator; once the buffer is full further calls do nothing. Not thread-safe:
// one printer belongs to one thread at a time.
#ifndef BASE_RAW_PRINTER_H_
#define BASE_RAW_PRINTER_H_

#include "absl/base/attributes.h"

namespace base {

class RawPrinter {
 public:
  // Prints into `buffer[0..size)`; `size` must be at least 1.
  RawPrinter(char* buffer, int size);
  RawPrinter(const RawPrinter&) = delete;
  RawPrinter& operator=(const RawPrinter&) = delete;

  // Appends the formatted text after what is there.
  void Printf(const char* format, ...) ABSL_PRINTF_ATTRIBUTE(2, 3);

  // Bytes printed so far (without the terminator).
  int length() const { return static_cast<int>(next_ - base_); }
  // Bytes that can still be printed.
  int space_left() const { return static_cast<int>(limit_ - next_); }
  // The buffer start.
  const char* data() const { return base_; }

 private:
  char* base_;
  char* next_;
  char* limit_;  // The last byte, which always holds the terminator.
};

}  // namespace base

#endif  // BASE_RAW_PRINTER_H_
