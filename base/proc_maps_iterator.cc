/*
 * Reads a process's memory map from /proc line by line through a fixed-size buffer, and parses
 * each line into addresses, flags, offset, device, inode and file name. NextExt pulls lines from
 * NextLine, which calls Refill to compact and top up the buffer, and skips lines that ParseLine
 * rejects. The returned flag and name pointers point into the buffer, so they hold only until the
 * next call.
 */
#include "base/proc_maps_iterator.h"

#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace {

// Skips blanks and reads a number of `base` (16 or 10); false when there is none.
bool ReadNumber(char** cursor, int base, uint64_t* value) {
  char* p = *cursor;
  while (*p == ' ') ++p;
  // strtoull accepts a leading sign and negates the result, so "-1" would read as the largest
  // value; signs are refused instead.
  if (*p == '-' || *p == '+') return false;
  errno = 0;
  char* end;
  const unsigned long long v = strtoull(p, &end, base);
  if (end == p || errno != 0) return false;
  *value = v;
  *cursor = end;
  return true;
}

}  // namespace

ProcMapsIterator::ProcMapsIterator(int pid) { Init(pid, nullptr); }

ProcMapsIterator::ProcMapsIterator(int pid, Buffer* buffer) { Init(pid, buffer); }

ProcMapsIterator::~ProcMapsIterator() {
  if (fd_ >= 0) close(fd_);
  if (owns_buffer_) delete buffer_;
}

void ProcMapsIterator::Init(int pid, Buffer* buffer) {
  if (fd_ >= 0) close(fd_);
  // A caller-supplied buffer replaces an owned one, which is freed; when no buffer is given, an
  // already owned one is reused.
  if (owns_buffer_ && buffer != nullptr) {
    delete buffer_;
    owns_buffer_ = false;
  }
  if (buffer != nullptr) {
    buffer_ = buffer;
  } else if (!owns_buffer_) {
    buffer_ = new Buffer;
    owns_buffer_ = true;
  }
  pid_ = pid;
  begin_ = end_ = 0;
  at_eof_ = false;
  const std::string path =
      pid == 0 ? std::string("/proc/self/maps") : "/proc/" + std::to_string(pid) + "/maps";
  do {
    // Retried while a signal interrupts it; on failure fd_ stays negative and Valid() returns
    // false.
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
}

bool ProcMapsIterator::Valid() const { return fd_ >= 0; }

bool ProcMapsIterator::Refill() {
  if (at_eof_ || fd_ < 0) return false;
  memmove(buffer_->buf, buffer_->buf + begin_, end_ - begin_);
  end_ -= begin_;
  begin_ = 0;
  // One byte stays free for the terminating NUL of a last line without a newline.
  const int room = kBufferSize - 1 - end_;
  // A full buffer cannot be refilled; this returns false without marking end of file.
  if (room <= 0) return false;
  ssize_t n;
  do {
    n = read(fd_, buffer_->buf + end_, room);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    at_eof_ = true;
    return false;
  }
  end_ += static_cast<int>(n);
  return true;
}

bool ProcMapsIterator::NextLine(char** line) {
  bool skipping = false;  // inside a line too long for the buffer
  for (;;) {
    char* text = buffer_->buf + begin_;
    char* newline = static_cast<char*>(memchr(text, '\n', end_ - begin_));
    if (newline != nullptr) {
      *newline = '\0';
      begin_ = static_cast<int>(newline + 1 - buffer_->buf);
      // While skipping, the text up to this newline is the tail of an overlong line and is
      // discarded.
      if (skipping) {
        skipping = false;
        continue;
      }
      *line = text;
      return true;
    }
    if (begin_ == 0 && end_ >= kBufferSize - 1) {
      // No newline in a full buffer: drop the text and the rest of that line.
      begin_ = end_ = 0;
      skipping = true;
    }
    if (!Refill()) {
      if (skipping || begin_ == end_) {
        begin_ = end_ = 0;
        return false;
      }
      // A last line without a newline is terminated in the byte that Refill keeps free.
      buffer_->buf[end_] = '\0';
      *line = buffer_->buf + begin_;
      begin_ = end_;
      return true;
    }
  }
}

bool ProcMapsIterator::ParseLine(char* line, uint64_t* start, uint64_t* end, char** flags,
                                 uint64_t* offset, int64_t* inode, char** filename, int* dev) {
  char* p = line;
  uint64_t major, minor, inode_value;
  // Example: "00400000-00452000 r-xp 00000000 08:02 173521 /bin/x" gives start 0x400000, end
  // 0x452000, flags "r-xp", dev 8 * 256 + 2 = 2050, inode 173521 and the name.
  if (!ReadNumber(&p, 16, start) || *p++ != '-' || !ReadNumber(&p, 16, end) || *p != ' ') {
    return false;
  }
  while (*p == ' ') ++p;
  *flags = p;
  while (*p != '\0' && *p != ' ') ++p;
  // Flags must be non-empty and followed by a space, which is then overwritten with NUL to end
  // them.
  if (*p != ' ' || p == *flags) return false;
  *p++ = '\0';
  if (!ReadNumber(&p, 16, offset) || !ReadNumber(&p, 16, &major) || *p++ != ':' ||
      !ReadNumber(&p, 16, &minor) || !ReadNumber(&p, 10, &inode_value)) {
    return false;
  }
  // Anything joined to the inode, as in "123abc", rejects the line.
  if (*p != ' ' && *p != '\0') return false;
  if (major > 0xfff || minor > 0xfffff || inode_value > INT64_MAX) return false;
  *dev = static_cast<int>(major * 256 + minor);
  *inode = static_cast<int64_t>(inode_value);
  while (*p == ' ') ++p;
  *filename = p;
  return true;
}

bool ProcMapsIterator::Next(uint64_t* start, uint64_t* end, char** flags, uint64_t* offset,
                            int64_t* inode, char** filename) {
  return NextExt(start, end, flags, offset, inode, filename, nullptr);
}

bool ProcMapsIterator::NextExt(uint64_t* start, uint64_t* end, char** flags, uint64_t* offset,
                               int64_t* inode, char** filename, int* dev) {
  char* line;
  while (NextLine(&line)) {
    uint64_t s, e, o;
    int64_t i;
    char* f;
    char* name;
    int d;
    // Malformed lines are skipped. Outputs are written only for a parsed line, and only where the
    // pointer is non-null.
    if (!ParseLine(line, &s, &e, &f, &o, &i, &name, &d)) continue;
    if (start != nullptr) *start = s;
    if (end != nullptr) *end = e;
    if (flags != nullptr) *flags = f;
    if (offset != nullptr) *offset = o;
    if (inode != nullptr) *inode = i;
    if (filename != nullptr) *filename = name;
    if (dev != nullptr) *dev = d;
    return true;
  }
  return false;
}

int ProcMapsIterator::FormatLine(char* buffer, int size, uint64_t start, uint64_t end,
                                 const char* flags, uint64_t offset, int64_t inode,
                                 const char* filename, int dev) {
  char r = '-', w = '-', x = '-', p = 'p';
  // Each flag position keeps its expected letter, and any other character becomes '-'. A short
  // string leaves the remaining positions at their defaults, which is 'p' for the last.
  if (flags != nullptr && flags[0] != '\0') {
    r = flags[0] == 'r' ? 'r' : '-';
    if (flags[1] != '\0') {
      w = flags[1] == 'w' ? 'w' : '-';
      if (flags[2] != '\0') {
        x = flags[2] == 'x' ? 'x' : '-';
        if (flags[3] != '\0') p = flags[3] == 'p' ? 'p' : '-';
      }
    }
  }
  const int written = snprintf(buffer, size, "%08" PRIx64 "-%08" PRIx64 " %c%c%c%c %08" PRIx64
                               " %02x:%02x %-11" PRId64 " %s\n",
                               start, end, r, w, x, p, offset, dev / 256, dev % 256, inode,
                               filename != nullptr ? filename : "");
  // snprintf returns the length it needed; a value at or above size means the output was cut
  // short, which is reported as 0, the same as an error.
  return written >= 0 && written < size ? written : 0;
}
