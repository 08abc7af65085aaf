// `Thumbprint`: the decoder's seeded 64-bit fingerprint of a byte string. It makes the word ids of
// the n-gram store and the sparse ids of named features, so its values are part of stored model
// data and must never change.
#ifndef NLP_VAROK_BASE_HASH_H_
#define NLP_VAROK_BASE_HASH_H_

#include <stddef.h>
#include <stdint.h>

namespace varok {
namespace base {

// The fingerprint of `length` bytes at `data` (which need not be aligned). Every use in the
// decoder passes seed 0. Thumbprint("abc", 3, 0) is 0xa60d425111fd6928; of no bytes, 0.
uint64_t Thumbprint(const void* data, size_t length, int seed);

}  // namespace base
}  // namespace varok

#endif  // NLP_VAROK_BASE_HASH_H_
