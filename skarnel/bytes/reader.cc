/*
 * Implements the generic parts of Reader on top of its one required operation, PullSlow, together
 * with the status helpers that readers share. Each public entry point first tries to serve the
 * request from the window [cursor_, limit_) and otherwise falls to a Slow tail. The tail loops: it
 * copies the window, advances cursor_ and calls PullSlow for more, until the request is met or a
 * pull fails. Position bookkeeping rests on limit_pos_ and the window, since pos() is limit_pos_
 * minus available(). Tails therefore measure what they consumed by comparing pos() before and
 * after, and use that count to trim destinations after a short read.
 */
#include "skarnel/bytes/reader.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "absl/strings/cord_buffer.h"
#include "absl/strings/str_cat.h"
#include "skarnel/base/assert.h"
#include "skarnel/base/string_utils.h"
#include "skarnel/bytes/backward_writer.h"
#include "skarnel/bytes/writer.h"
#include "util/task/status_trail.h"

namespace skarnel {
namespace {

// Larger copies go through chains, cords or the virtual operations, so that a concrete reader
// can share its blocks instead of copying.
constexpr size_t kMaxBytesToCopy = 255;
// Capacity limit of each CordBuffer that ReadSlow(Cord&) creates, 64 KiB; a read of 100000 bytes
// into an empty cord therefore appends at least two buffers.
constexpr size_t kCordBufferBlockSize = size_t{64} << 10;

}  // namespace

// Builds a fresh status rather than editing `status`, so the message can be replaced. Payloads
// other than the source-location trail are copied across, and the trail is rebuilt with `location`
// first and the old entries after it in their old order.
absl::Status SetMessage(const absl::Status& status, absl::string_view message,
                        absl::SourceLocation location) {
  absl::Status result(status.code(), message);
  util::status_internal::AppendSourceLocation(&result, location);
  status.ForEachPayload([&](absl::string_view type_url, const absl::Cord& payload) {
    if (type_url != util::status_internal::kSourceLocationsUrl) {
      result.SetPayload(type_url, payload);
    }
  });
  for (const util::StatusSourceLocation& old : util::GetSourceLocations(status)) {
    util::status_internal::AppendSourceLocation(&result, old);
  }
  return result;
}

absl::Status Annotate(const absl::Status& status, absl::string_view detail,
                      absl::SourceLocation location) {
  // The early return leaves an OK status or an empty detail untouched, without adding `location`
  // to the trail.
  if (status.ok() || detail.empty()) return status;
  const absl::string_view message = status.message();
  return SetMessage(status,
                    message.empty() ? std::string(detail) : absl::StrCat(message, "; ", detail),
                    location);
}

// Several codes share one errno value: kUnknown, kInternal and kDataLoss all give EIO;
// kPermissionDenied and kUnauthenticated give EACCES; kInvalidArgument and kFailedPrecondition
// give EINVAL. The mapping therefore cannot be inverted.
int StatusCodeToErrno(absl::StatusCode code) {
  switch (code) {
    case absl::StatusCode::kOk:
      return 0;
    case absl::StatusCode::kCancelled:
      return ECANCELED;
    case absl::StatusCode::kUnknown:
      return EIO;
    case absl::StatusCode::kInvalidArgument:
      return EINVAL;
    case absl::StatusCode::kDeadlineExceeded:
      return ETIMEDOUT;
    case absl::StatusCode::kNotFound:
      return ENOENT;
    case absl::StatusCode::kAlreadyExists:
      return EEXIST;
    case absl::StatusCode::kPermissionDenied:
      return EACCES;
    case absl::StatusCode::kResourceExhausted:
      return ENOSPC;
    case absl::StatusCode::kFailedPrecondition:
      return EINVAL;
    case absl::StatusCode::kAborted:
      return EDEADLK;
    case absl::StatusCode::kOutOfRange:
      return ERANGE;
    case absl::StatusCode::kUnimplemented:
      return ENOTSUP;
    case absl::StatusCode::kInternal:
      return EIO;
    case absl::StatusCode::kUnavailable:
      return EAGAIN;
    case absl::StatusCode::kDataLoss:
      return EIO;
    case absl::StatusCode::kUnauthenticated:
      return EACCES;
    // Any value outside the enumerated codes, such as 17, also gives EIO.
    default:
      return EIO;
  }
}

// ---------------------------------------------------------------------------------------------
// Inline entry points

bool Reader::Read(size_t length, char* dest) {
  // Fast path: the whole request is in the window. The memcpy is skipped for a zero length, so an
  // empty read never hands possibly null pointers to memcpy.
  if (length <= available()) {
    if (length > 0) std::memcpy(dest, cursor_, length);
    move_cursor(length);
    return true;
  }
  return ReadSlow(length, dest);
}

bool Reader::Read(size_t length, std::string& dest) {
  if (length <= available()) {
    // The check runs before append, so an impossible size ends the process with this message
    // instead of the string throwing length_error.
    SKARNEL_CHECK_LE(length, dest.max_size() - dest.size())
        << "Failed precondition of Reader::ReadSlow(string&): string size overflow";
    dest.append(cursor_, length);
    move_cursor(length);
    return true;
  }
  return ReadSlow(length, dest);
}

bool Reader::Read(size_t length, Chain& dest) {
  // Even a 1000-byte request that lies wholly in the window goes to ReadSlowWithSizeCheck, which
  // checks the size and then calls the virtual ReadSlow.
  if (length <= available() && length <= kMaxBytesToCopy) {
    dest.Append(absl::string_view(cursor_, length));
    move_cursor(length);
    return true;
  }
  return ReadSlowWithSizeCheck(length, dest);
}

bool Reader::Read(size_t length, absl::Cord& dest) {
  if (length <= available() && length <= kMaxBytesToCopy) {
    dest.Append(absl::string_view(cursor_, length));
    move_cursor(length);
    return true;
  }
  return ReadSlowWithSizeCheck(length, dest);
}

// The forms with `length_read` measure what the plain form consumed.
#define SKARNEL_READ_WITH_LENGTH(call)        \
  const uint64_t pos_before = pos();           \
  const bool result = call;                    \
  length_read = static_cast<size_t>(pos() - pos_before); \
  return result

// Because the count is taken from pos(), it includes bytes consumed before a failure; for 7 bytes
// left and a request of 10 it gives 7.
bool Reader::Read(size_t length, char* dest, size_t& length_read) {
  SKARNEL_READ_WITH_LENGTH(Read(length, dest));
}
bool Reader::Read(size_t length, std::string& dest, size_t& length_read) {
  SKARNEL_READ_WITH_LENGTH(Read(length, dest));
}
bool Reader::Read(size_t length, Chain& dest, size_t& length_read) {
  SKARNEL_READ_WITH_LENGTH(Read(length, dest));
}
bool Reader::Read(size_t length, absl::Cord& dest, size_t& length_read) {
  SKARNEL_READ_WITH_LENGTH(Read(length, dest));
}
bool Reader::ReadSome(size_t max_length, char* dest, size_t& length_read) {
  SKARNEL_READ_WITH_LENGTH(ReadSome(max_length, dest));
}
bool Reader::ReadSome(size_t max_length, std::string& dest, size_t& length_read) {
  SKARNEL_READ_WITH_LENGTH(ReadSome(max_length, dest));
}
bool Reader::ReadSome(size_t max_length, Chain& dest, size_t& length_read) {
  SKARNEL_READ_WITH_LENGTH(ReadSome(max_length, dest));
}
bool Reader::ReadSome(size_t max_length, absl::Cord& dest, size_t& length_read) {
  SKARNEL_READ_WITH_LENGTH(ReadSome(max_length, dest));
}
bool Reader::CopySome(size_t max_length, Writer& dest, size_t& length_read) {
  SKARNEL_READ_WITH_LENGTH(CopySome(max_length, dest));
}

#undef SKARNEL_READ_WITH_LENGTH

bool Reader::ReadSome(size_t max_length, char* dest) {
  // A zero request succeeds without touching the window or pulling.
  if (max_length == 0) return true;
  // Any buffered byte satisfies ReadSome: with 2 bytes buffered and max_length 10 this copies 2
  // and returns true without pulling.
  if (available() > 0) {
    const size_t length = std::min(max_length, available());
    std::memcpy(dest, cursor_, length);
    move_cursor(length);
    return true;
  }
  return ReadSomeSlow(max_length, dest);
}

bool Reader::ReadSome(size_t max_length, std::string& dest) {
  if (max_length == 0) return true;
  // The string, chain and cord forms have no inline path; ReadSomeSlow handles both a filled and
  // an empty window.
  return ReadSomeSlow(max_length, dest);
}

bool Reader::ReadSome(size_t max_length, Chain& dest) {
  if (max_length == 0) return true;
  return ReadSomeSlow(max_length, dest);
}

bool Reader::ReadSome(size_t max_length, absl::Cord& dest) {
  if (max_length == 0) return true;
  return ReadSomeSlow(max_length, dest);
}

bool Reader::Copy(uint64_t length, Writer& dest) {
  // The cast cannot truncate, since length is at most available(). The cursor moves before the
  // write, so the reader's position covers these bytes even if dest.Write fails.
  if (length <= available() && length <= kMaxBytesToCopy) {
    const absl::string_view bytes(cursor_, static_cast<size_t>(length));
    move_cursor(bytes.size());
    return dest.Write(bytes);
  }
  return CopySlow(length, dest);
}

bool Reader::Copy(size_t length, BackwardWriter& dest) {
  if (length <= available() && length <= kMaxBytesToCopy) {
    const absl::string_view bytes(cursor_, length);
    move_cursor(length);
    return dest.Write(bytes);
  }
  return CopySlow(length, dest);
}

bool Reader::CopySome(size_t max_length, Writer& dest) {
  if (max_length == 0) return true;
  return CopySomeSlow(max_length, dest);
}

bool Reader::Seek(uint64_t new_position) {
  // Example: limit_pos_ 8 with a 4-byte window covers positions 4 to 8, and Seek(5) puts the
  // cursor 3 bytes before limit_. A position equal to limit_pos_ is accepted and leaves nothing
  // available.
  if (new_position >= start_pos() && new_position <= limit_pos_) {
    cursor_ = limit_ - static_cast<size_t>(limit_pos_ - new_position);
    return true;
  }
  return SeekSlow(new_position);
}

bool Reader::VerifyEnd() {
  // VerifyEndImpl records any failure in the reader itself, so the result is just the reader's
  // health afterwards.
  VerifyEndImpl();
  return ok();
}

bool Reader::FailOverflow() {
  return Fail(absl::ResourceExhaustedError("Reader position overflow"));
}

// ---------------------------------------------------------------------------------------------
// Tails

bool Reader::ReadSlow(size_t length, char* dest) {
  // Each pass copies the whole window, then pulls for at least one byte while recommending the
  // remainder. Example: 10 requested with 4 buffered and 3 more in the source copies 4, then 3,
  // then the pull fails with 3 still wanted. The 7 copied bytes stay in dest, and pos() counts
  // them.
  while (length > available()) {
    const size_t piece = available();
    if (piece > 0) std::memcpy(dest, cursor_, piece);
    move_cursor(piece);
    dest += piece;
    length -= piece;
    if (!PullSlow(1, length)) return false;
  }
  if (length > 0) std::memcpy(dest, cursor_, length);
  move_cursor(length);
  return true;
}

bool Reader::ReadSlow(size_t length, std::string& dest) {
  SKARNEL_CHECK_LE(length, dest.max_size() - dest.size())
      << "Failed precondition of Reader::ReadSlow(string&): string size overflow";
  // The string is grown to its final size and read into in place. On failure it is cut back to the
  // old size plus the bytes actually read, so "old" plus a 10-byte request with 7 bytes left ends
  // as "old0123456".
  const size_t old_size = dest.size();
  ResizeStringAmortized(dest, old_size + length);
  const uint64_t pos_before = pos();
  if (!ReadSlow(length, &dest[old_size])) {
    dest.erase(old_size + static_cast<size_t>(pos() - pos_before));
    return false;
  }
  return true;
}

bool Reader::ReadSlowWithSizeCheck(size_t length, Chain& dest) {
  // The sum dest.size() + length is checked here, before the virtual ReadSlow, so every override
  // receives a length that fits.
  SKARNEL_CHECK_LE(length, std::numeric_limits<size_t>::max() - dest.size())
      << "Failed precondition of Reader::ReadAndAppend(Chain&): Chain size overflow";
  return ReadSlow(length, dest);
}

bool Reader::ReadSlowWithSizeCheck(size_t length, absl::Cord& dest) {
  SKARNEL_CHECK_LE(length, std::numeric_limits<size_t>::max() - dest.size())
      << "Failed precondition of Reader::ReadAndAppend(Cord&): Cord size overflow";
  return ReadSlow(length, dest);
}

bool Reader::ReadSlow(size_t length, Chain& dest) {
  while (length > 0) {
    // Each pass fills the room the chain offers at its end, from the window when it holds enough,
    // or else through ReadSlow(char*), which pulls; length then drops by the room's size.
    const absl::Span<char> room = dest.AppendBuffer(1, length, length);
    if (available() < room.size()) {
      const uint64_t pos_before = pos();
      if (!ReadSlow(room.size(), room.data())) {
        // On a short read, only the filled prefix of the room is kept: the unfilled part is the
        // room's size minus the bytes consumed.
        dest.RemoveSuffix(room.size() - static_cast<size_t>(pos() - pos_before));
        return false;
      }
    } else {
      std::memcpy(room.data(), cursor_, room.size());
      move_cursor(room.size());
    }
    length -= room.size();
  }
  return true;
}

bool Reader::ReadSlow(size_t length, absl::Cord& dest) {
  // An empty cord gets a fresh buffer of up to min(length, 64 KiB). A non-empty cord first reuses
  // spare room at its tail through GetAppendBuffer.
  absl::CordBuffer buffer =
      dest.empty() ? absl::CordBuffer::CreateWithCustomLimit(
                         kCordBufferBlockSize, std::min(length, kCordBufferBlockSize))
                   : dest.GetAppendBuffer(length, 1);
  for (;;) {
    const size_t room = buffer.capacity() - buffer.length();
    // Each pass moves min(room, length) bytes, straight from the window when it holds them, or
    // else through ReadSlow(char*), which may pull and may stop short.
    const size_t piece = std::min(room, length);
    char* const target = buffer.data() + buffer.length();
    bool read_ok = true;
    size_t consumed = piece;
    if (available() >= piece) {
      if (piece > 0) std::memcpy(target, cursor_, piece);
      move_cursor(piece);
    } else {
      const uint64_t pos_before = pos();
      read_ok = ReadSlow(piece, target);
      consumed = static_cast<size_t>(pos() - pos_before);
    }
    // Only bytes actually consumed are counted, so a short read appends a buffer holding just
    // those bytes, and an empty buffer is never appended.
    buffer.IncreaseLengthBy(consumed);
    length -= consumed;
    if (buffer.length() > 0) dest.Append(std::move(buffer));
    if (!read_ok) return false;
    if (length == 0) return true;
    // Every later buffer is a new one sized for what is still wanted, capped at 64 KiB.
    buffer = absl::CordBuffer::CreateWithCustomLimit(kCordBufferBlockSize,
                                                     std::min(length, kCordBufferBlockSize));
  }
}

bool Reader::ReadOrPullSomeSlow(size_t max_length,
                                absl::FunctionRef<char*(size_t&)> /*get_dest*/) {
  // The base class never writes through get_dest, so the position never advances here and callers
  // always fall back to copying from the window.
  return PullSlow(1, max_length);
}

bool Reader::ReadSomeSlow(size_t max_length, char* dest) {
  if (available() == 0 && max_length > 0) {
    const uint64_t pos_before = pos();
    const bool pulled = ReadOrPullSomeSlow(max_length, [dest](size_t&) { return dest; });
    // Bytes that went straight into dest count as success even if the call reported failure; a
    // false result ends the call only when nothing was read.
    if (pos() > pos_before) return true;
    if (!pulled) return false;
  }
  const size_t length = std::min(max_length, available());
  if (length > 0) std::memcpy(dest, cursor_, length);
  move_cursor(length);
  return true;
}

bool Reader::ReadSomeSlow(size_t max_length, std::string& dest) {
  const size_t remaining = dest.max_size() - dest.size();
  SKARNEL_CHECK(remaining > 0u)
      << "Failed precondition of Reader::ReadSome(string&): string size overflow";
  max_length = std::min(max_length, remaining);
  const size_t old_size = dest.size();
  if (available() == 0) {
    const uint64_t pos_before = pos();
    size_t grown = 0;
    // The callback grows the string to hold the offered length and hands out its tail. Afterwards
    // the string is cut to the bytes actually written, so an unused offer leaves it at its old
    // size.
    const bool pulled = ReadOrPullSomeSlow(max_length, [&dest, old_size, &grown](size_t& length) {
      ResizeStringAmortized(dest, old_size + length);
      grown = length;
      return &dest[old_size];
    });
    const size_t read_directly = static_cast<size_t>(pos() - pos_before);
    if (grown > 0) dest.resize(old_size + read_directly);
    if (read_directly > 0) return true;
    if (!pulled) return false;
  }
  const size_t length = std::min(max_length, available());
  dest.append(cursor_, length);
  move_cursor(length);
  return true;
}

bool Reader::ReadSomeSlow(size_t max_length, Chain& dest) {
  const size_t remaining = std::numeric_limits<size_t>::max() - dest.size();
  SKARNEL_CHECK(remaining > 0u)
      << "Failed precondition of Reader::ReadSome(Chain&): Chain size overflow";
  max_length = std::min(max_length, remaining);
  if (available() == 0 && !PullSlow(1, max_length)) return false;
  const size_t length = std::min(max_length, available());
  // Here length never exceeds available(). A longer slice goes through ReadSlowWithSizeCheck, and
  // the base ReadSlow(Chain&) then copies it from the window without pulling.
  if (length <= kMaxBytesToCopy) {
    dest.Append(absl::string_view(cursor_, length));
    move_cursor(length);
    return true;
  }
  return ReadSlowWithSizeCheck(length, dest);
}

bool Reader::ReadSomeSlow(size_t max_length, absl::Cord& dest) {
  const size_t remaining = std::numeric_limits<size_t>::max() - dest.size();
  SKARNEL_CHECK(remaining > 0u)
      << "Failed precondition of Reader::ReadSome(Cord&): Cord size overflow";
  max_length = std::min(max_length, remaining);
  if (available() == 0 && !PullSlow(1, max_length)) return false;
  const size_t length = std::min(max_length, available());
  if (length <= kMaxBytesToCopy) {
    dest.Append(absl::string_view(cursor_, length));
    move_cursor(length);
    return true;
  }
  return ReadSlowWithSizeCheck(length, dest);
}

bool Reader::WriteToWriter(absl::string_view bytes, Writer& dest) {
  return dest.Write(bytes);
}

bool Reader::CopySomeSlow(size_t max_length, Writer& dest) {
  if (available() == 0 && max_length > 0) {
    const uint64_t pos_before = pos();
    bool push_failed = false;
    const bool pulled =
        ReadOrPullSomeSlow(max_length, [&dest, &push_failed](size_t& length) -> char* {
          if (dest.available() == 0 && !dest.PushSlow(1, length)) {
            push_failed = true;
            length = 0;
            return nullptr;
          }
          length = std::min(length, dest.available());
          return dest.cursor();
        });
    const size_t read_directly = static_cast<size_t>(pos() - pos_before);
    if (read_directly > 0) {
      // Bytes the reader placed into the writer's room are committed by moving the writer's cursor
      // over them.
      dest.move_cursor(read_directly);
      return true;
    }
    if (!pulled || push_failed) return false;
  }
  const size_t length = std::min(max_length, available());
  // A slice over 255 bytes goes through CopySlow; since it lies within the window, CopySlow skips
  // its loop and writes it once.
  if (length > kMaxBytesToCopy) return CopySlow(uint64_t{length}, dest);
  const absl::string_view bytes(cursor_, length);
  move_cursor(length);
  return WriteToWriter(bytes, dest);
}

bool Reader::CopySlow(uint64_t length, Writer& dest) {
  // Each window is written before more is pulled. The recommended pull length is clipped to size_t
  // because length is 64-bit. After a failed write or pull, bytes already handed to dest stay
  // there.
  while (length > available()) {
    const absl::string_view bytes(cursor_, available());
    move_cursor(bytes.size());
    if (!WriteToWriter(bytes, dest)) return false;
    length -= bytes.size();
    if (!PullSlow(1, static_cast<size_t>(std::min<uint64_t>(
                         length, std::numeric_limits<size_t>::max())))) {
      return false;
    }
  }
  const absl::string_view bytes(cursor_, static_cast<size_t>(length));
  move_cursor(bytes.size());
  return WriteToWriter(bytes, dest);
}

// A backward writer places each write before what it holds, so writing one piece per window would
// store the pieces in reverse order. Each branch below therefore delivers the bytes as one block.
bool Reader::CopySlow(size_t length, BackwardWriter& dest) {
  if (length <= available()) {
    const absl::string_view bytes(cursor_, length);
    move_cursor(length);
    return dest.Write(bytes);
  }
  if (length > kMaxBytesToCopy) {
    // Over 255 bytes, the data is gathered into a Chain first, which lets an overriding
    // ReadSlow(Chain&) supply blocks.
    Chain data;
    if (!ReadSlow(length, data)) return false;
    // A small chain that fits is copied into the room claimed by moving the writer's cursor;
    // otherwise WriteSlow takes the whole chain.
    if (data.size() > kMaxBytesToCopy || data.size() > dest.available()) {
      return dest.WriteSlow(std::move(data));
    }
    dest.move_cursor(data.size());
    data.CopyTo(dest.cursor());
    return true;
  }
  // For 255 bytes or fewer, room for length bytes is made, the cursor is moved over it, and the
  // reader reads straight into it. A failed read moves the cursor back, so the writer keeps none
  // of those bytes.
  if (dest.available() < length && !dest.PushSlow(length, 0)) return false;
  dest.move_cursor(length);
  if (!ReadSlow(length, dest.cursor())) {
    dest.set_cursor(dest.cursor() + length);
    return false;
  }
  return true;
}

bool Reader::SeekSlow(uint64_t new_position) {
  // SeekSlow is reached only for positions outside the window, so a position not past limit_pos_
  // lies before the window's start and cannot be reached by moving forward.
  if (new_position <= limit_pos_) {
    return Fail(absl::UnimplementedError("Reader::Seek() backwards not supported"));
  }
  for (;;) {
    // Dropping the window before each pull marks all buffered bytes as consumed. If a pull fails
    // at the end of the data, pos() is the end and the reader stays healthy; Seek(100) on 10 bytes
    // stops at 10.
    cursor_ = limit_;
    if (!PullSlow(1, 0)) return false;
    if (new_position <= limit_pos_) break;
  }
  cursor_ = limit_ - static_cast<size_t>(limit_pos_ - new_position);
  return true;
}

void Reader::VerifyEndImpl() {
  // With the window empty and a pull failing, the reader is at the end, or the pull's own failure
  // already stands; either way nothing is added.
  if (available() == 0 && !PullSlow(1, 0)) return;
  absl::Status status = absl::InvalidArgumentError("End of data expected");
  if (SupportsSize()) {
    const std::optional<uint64_t> size = SizeImpl();
    if (size.has_value()) {
      // Size is asked only when SupportsSize() is true. The remaining length is size minus
      // position, floored at 0, so size 7 at position 2 gives "remaining length: 5".
      status = Annotate(status,
                        absl::StrCat("remaining length: ", *size > pos() ? *size - pos() : 0));
    }
  }
  Fail(std::move(status));
}

std::optional<uint64_t> Reader::SizeImpl() {
  Fail(absl::UnimplementedError("Reader::Size() not supported"));
  return std::nullopt;
}

std::unique_ptr<Reader> Reader::NewReaderImpl(uint64_t /*initial_position*/) {
  Fail(absl::UnimplementedError("Reader::NewReader() not supported"));
  return nullptr;
}

void Reader::Done() {
  // limit_pos_ is set to the cursor's position before the window is dropped, because with an empty
  // window pos() equals limit_pos_; this keeps pos() unchanged after closing.
  limit_pos_ = pos();
  set_buffer();
}

absl::Status Reader::AnnotateStatusImpl(absl::Status status) {
  // After closing, the status passes through without a position.
  if (is_open()) return Annotate(status, absl::StrCat("at byte ", pos()));
  return status;
}

}  // namespace skarnel
