// Varint decoding tails of the byte-stream library.
//
// A varint is an unsigned integer in base 128, least significant group first; bit 7 of each byte
// says that another byte follows. Callers decode the first bytes of a varint inline, which covers
// the common short encodings, and hand the rare long ones to a tail that finishes the job.
//
// The running sum shared by the inline heads and the tails: the first byte is added whole,
// continuation bit included, and every later byte b at index i adds (b - 1) << (7 * i); the -1
// cancels the previous byte's continuation bit. Sums wrap modulo 2^32 (2^64).
#ifndef SKARNEL_BYTES_VARINT_READING_H_
#define SKARNEL_BYTES_VARINT_READING_H_

#include <cstdint>
#include <optional>

namespace skarnel {

class Reader;

namespace varint_internal {

// Finishes a 32-bit varint whose first three bytes all carried the continuation bit and whose
// running sum is `accumulated`; `src` points at the fourth byte. Reads at most two bytes and never
// reads at or past `limit` (a caller that knows the data is well formed may pass a limit the
// reading never reaches, such as null). Returns the position after the varint with `value` set, or
// nothing, leaving `value` alone, when `limit` comes first or the fifth byte exceeds 15.
std::optional<const char*> ReadVarint32Slow(const char* src, const char* limit,
                                            uint32_t accumulated, uint32_t& value);

// The same for a 64-bit varint (sums wrap modulo 2^64): reads at most seven bytes, the fourth to
// the tenth, and refuses a tenth byte above 1.
std::optional<const char*> ReadVarint64Slow(const char* src, const char* limit,
                                            uint64_t accumulated, uint64_t& value);

// Decode a whole varint at the reader's cursor, store it in `dest` and move the cursor past it,
// pulling more data when the buffer ends inside the varint (a reader that does not tolerate
// reading ahead is asked for no more bytes than the next byte needs). With `canonical`, an
// encoding of two or more bytes that ends in a zero byte is refused. Return false, with the
// cursor unmoved and `dest` not to be relied on, when no valid varint is there; the reader's
// status changes only if a pull fails it.
template <bool canonical>
bool ReadVarint32Slow(Reader& src, uint32_t& dest);
template <bool canonical>
bool ReadVarint64Slow(Reader& src, uint64_t& dest);

// The same within the bytes already buffered, never pulling.
template <bool canonical>
bool ReadVarint32Fast(Reader& src, uint32_t& dest);
template <bool canonical>
bool ReadVarint64Fast(Reader& src, uint64_t& dest);

extern template bool ReadVarint32Slow<false>(Reader& src, uint32_t& dest);
extern template bool ReadVarint32Slow<true>(Reader& src, uint32_t& dest);
extern template bool ReadVarint64Slow<false>(Reader& src, uint64_t& dest);
extern template bool ReadVarint64Slow<true>(Reader& src, uint64_t& dest);
extern template bool ReadVarint32Fast<false>(Reader& src, uint32_t& dest);
extern template bool ReadVarint32Fast<true>(Reader& src, uint32_t& dest);
extern template bool ReadVarint64Fast<false>(Reader& src, uint64_t& dest);
extern template bool ReadVarint64Fast<true>(Reader& src, uint64_t& dest);

}  // namespace varint_internal
}  // namespace skarnel

#endif  // SKARNEL_BYTES_VARINT_READING_H_
