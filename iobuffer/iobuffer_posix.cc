// Gathered reads and writes of an IOBuffer on POSIX descriptors.
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "absl/log/log.h"
#include "iobuffer/iobuffer.h"

namespace {

// Pieces per readv call grow from 1 up to this while reads come back full.
constexpr int kMaxReadPieces = 4;
// Pieces per writev call.
constexpr int kMaxWritePieces = 16;

}  // namespace

int64_t IOBuffer::ReadFD(int fd, int64_t n) {
  if (n < 0) {
    LOG(ERROR) << "Invalid length: " << n;
    return -1;
  }
  int64_t wanted = n;
  if (max_unread_ >= 0) wanted = std::min(wanted, max_unread_ - UnreadLength());
  if (n > 0 && wanted <= 0) {
    errno = ENOMEM;
    return -1;
  }

  int pieces_per_call = 1;
  int64_t total = 0;
  while (wanted > 0) {
    // Claim up to `pieces_per_call` pieces of free room, together at most `wanted` bytes.
    struct iovec pieces[kMaxReadPieces];
    int count = 0;
    int64_t claimed = 0;
    while (count < pieces_per_call && claimed < wanted) {
      if (WritableTailRoom() == 0) AppendEmptyBlock();
      const int64_t take = std::min(WritableTailRoom(), wanted - claimed);
      pieces[count].iov_base = AppendN(take);
      pieces[count].iov_len = static_cast<size_t>(take);
      ++count;
      claimed += take;
    }
    const ssize_t got = count == 1 ? read(fd, pieces[0].iov_base, pieces[0].iov_len)
                                   : readv(fd, pieces, count);
    if (got <= 0) {
      const int read_errno = errno;
      RemoveLast(claimed);
      errno = read_errno;
      if (total == 0) return got;
      break;
    }
    if (got < claimed) {
      RemoveLast(claimed - got);
      pieces_per_call = 1;
    } else {
      pieces_per_call = std::min(pieces_per_call + 1, kMaxReadPieces);
    }
    total += got;
    wanted -= got;
  }
  SnarfLineFeed();
  return total;
}

int64_t IOBuffer::WriteFD(int fd, int64_t n) {
  if (n < 0) {
    LOG(ERROR) << "Invalid length: " << n;
    return -1;
  }
  int64_t total = 0;
  int64_t result = 0;
  while (n > 0) {
    struct iovec pieces[kMaxWritePieces];
    int count = 0;
    int64_t gathered = 0;
    DataPosition walker(read_pos_);
    while (count < kMaxWritePieces && gathered < n) {
      const absl::string_view piece = walker.Peek();
      if (piece.empty()) break;
      const int64_t take = std::min<int64_t>(piece.size(), n - gathered);
      pieces[count].iov_base = const_cast<char*>(piece.data());
      pieces[count].iov_len = static_cast<size_t>(take);
      ++count;
      gathered += take;
      walker.Skip(take);
    }
    if (count == 0) break;  // fewer than n bytes were unread
    const ssize_t written = count == 1 ? write(fd, pieces[0].iov_base, pieces[0].iov_len)
                                       : writev(fd, pieces, count);
    if (written <= 0) {
      if (total == 0) result = written;
      break;
    }
    read_pos_.Skip(written);
    n -= written;
    total += written;
  }
  DiscardWritten();
  return total > 0 ? total : result;
}
