/*
 * Implements the table engine. The constructor walks the compiled-in table list, builds one
 * SortedArrayBT view per recognised name and asserts that all four tables exist with 3- or 6-byte
 * keys and values. Convert walks the input one character at a time and writes each result at the
 * offset it read from, so the output length equals the input length.
 */
#include "i18n/cjk/c2c/c2c_converter_021606.h"

#include <cstring>

#include "file/memfile/file_toc.h"
#include "i18n/cjk/c2c/c2c_assert.h"
#include "i18n/cjk/c2c/c2c_dictionary.h"

namespace c2c_021606_production {
namespace {

// Length of the character at `p`: its first byte and the continuation bytes after it, at most
// `remaining`.
int CharLength(const unsigned char* p, int remaining) {
  // The first byte always counts, so the result lies between 1 and `remaining`. In structurally
  // valid UTF-8, a length of 3 means a character from U+0800 to U+FFFF.
  int n = 1;
  while (n < remaining && (p[n] & 0xC0) == 0x80) ++n;
  return n;
}

}  // namespace

C2CConverter021606::C2CConverter021606(const char* /*arg*/) {
  bool sc2tc_unigram_loaded = false;
  bool sc2tc_bigram_loaded = false;
  bool tc2sc_unigram_loaded = false;
  bool tc2sc_bigram_loaded = false;
  // Each name must be one of the four; any other name aborts, and a repeated name replaces the
  // earlier view.
  for (const FileToc* toc = c2c_dictionary_create(); toc->name != nullptr; ++toc) {
    const int size = static_cast<int>(toc->size);
    if (std::strcmp(toc->name, "V_C2C.dic.sc2tc_unigram") == 0) {
      sc2tc_unigram_.reset(SortedArrayBT::CreateSortedArray(toc->data, size));
      sc2tc_unigram_loaded = true;
    } else if (std::strcmp(toc->name, "V_C2C.dic.sc2tc_bigram") == 0) {
      sc2tc_bigram_.reset(SortedArrayBT::CreateSortedArray(toc->data, size));
      sc2tc_bigram_loaded = true;
    } else if (std::strcmp(toc->name, "V_C2C.dic.tc2sc_unigram") == 0) {
      tc2sc_unigram_.reset(SortedArrayBT::CreateSortedArray(toc->data, size));
      tc2sc_unigram_loaded = true;
    } else if (std::strcmp(toc->name, "V_C2C.dic.tc2sc_bigram") == 0) {
      tc2sc_bigram_.reset(SortedArrayBT::CreateSortedArray(toc->data, size));
      tc2sc_bigram_loaded = true;
    } else {
      C2C_ASSERT(false);
    }
  }
  C2C_ASSERT(sc2tc_unigram_loaded && sc2tc_bigram_loaded && tc2sc_unigram_loaded &&
             tc2sc_bigram_loaded);
  // The scan below reads fixed 3- and 6-byte keys and writes values of the same length.
  C2C_ASSERT(sc2tc_unigram_->key_bytes() == 3 && sc2tc_unigram_->value_bytes() == 3);
  C2C_ASSERT(tc2sc_unigram_->key_bytes() == 3 && tc2sc_unigram_->value_bytes() == 3);
  C2C_ASSERT(sc2tc_bigram_->key_bytes() == 6 && sc2tc_bigram_->value_bytes() == 6);
  C2C_ASSERT(tc2sc_bigram_->key_bytes() == 6 && tc2sc_bigram_->value_bytes() == 6);
}

C2CConverter021606::~C2CConverter021606() = default;

bool C2CConverter021606::Convert(const char* src, int src_len, char* dst, int* dst_len,
                                 C2CDirection direction) const {
  // Results match their input one to one, so exactly src_len bytes are written.
  if (*dst_len < src_len) return false;
  *dst_len = src_len;
  // Any direction other than SC2TC selects the Traditional-to-Simplified tables.
  const SortedArrayBT& unigram = direction == SC2TC ? *sc2tc_unigram_ : *tc2sc_unigram_;
  const SortedArrayBT& bigram = direction == SC2TC ? *sc2tc_bigram_ : *tc2sc_bigram_;
  const auto* in = reinterpret_cast<const unsigned char*>(src);
  auto* out = reinterpret_cast<unsigned char*>(dst);
  int pos = 0;
  while (pos < src_len) {
    const int remaining = src_len - pos;
    const int length = CharLength(in + pos, remaining);
    // ASCII bytes and 2- or 4-byte sequences are copied unchanged and never take part in a pair.
    if (length != 3) {
      std::memcpy(out + pos, in + pos, length);
      pos += length;
      continue;
    }
    // The second CharLength can return 3 only when at least 6 bytes remain, so the 6-byte key read
    // stays in range. For "头发", a hit writes both characters and advances pos by 6.
    if (remaining >= 5 && CharLength(in + pos + 3, remaining - 3) == 3 &&
        bigram.GetValueByteAligned(in + pos, out + pos)) {
      pos += 6;
      continue;
    }
    // Without a pair hit the first character is looked up alone and copied on a miss. For "皇后后",
    // the first two characters pair and the third converts alone.
    if (!unigram.GetValueByteAligned(in + pos, out + pos)) std::memcpy(out + pos, in + pos, 3);
    pos += 3;
  }
  return true;
}

namespace {

// The argument after "+" is passed on, and the constructor ignores it.
C2CConverterInterface* CreateC2CConverter021606(const char* arg) {
  return new C2CConverter021606(arg);
}

// Initialising this token registers the creator under "C2CConverter021606", which is what lets
// IsValidName accept that name.
const util_registration::internal::StaticRegistrationToken kRegistered =
    util_registration::internal::RegisterStatically<C2CConverterInterfaceRegisterer>(
        "C2CConverter021606", __FILE__, &CreateC2CConverter021606);

}  // namespace
}  // namespace c2c_021606_production
