/*
 * Turns words into ids without keeping a word list. Initialize parses the description and checks
 * its width and function name, then stores the digit flag, the width and the id mask. WordToId can
 * pass the word through MapDigits first, then fingerprints its bytes and folds the result into the
 * range above the reserved ids. Initialize must succeed before WordToId is called.
 */
#include "nlp/common/internal/wordid_simple_fingerprint_map.h"

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "nlp/prodlm/internal/fingerprint_vocab_info.pb.h"
#include "nlp/varok/base/hash.h"

namespace nlp {
namespace {

// Ids below this are reserved for sentence markers and other special words.
constexpr uint32_t kFirstWordId = 5;

}  // namespace

WordIdSimpleFingerprintMap::WordIdSimpleFingerprintMap(const std::string& spec) {
  CHECK(Initialize(spec)) << "Initialization failed.";
}

bool WordIdSimpleFingerprintMap::Initialize(const std::string& spec) {
  FingerprintVocabInfoProtocol info;
  if (!info.ParseFromString(spec)) {
    LOG(ERROR) << "Failed to parse spec string: " << spec
               << " Only serialized string of FingerprintVocabInfoProtocol is supported.";
    return false;
  }
  map_digits_ = info.map_digits();
  num_bits_ = info.num_bits();
  if (num_bits_ < 1 || num_bits_ > 32) {
    LOG(ERROR) << "Invalid number of bits for fingerprint: " << num_bits_;
    return false;
  }
  if (info.fingerprint_function() != "Thumbprint") {
    LOG(ERROR) << "Invalid fingerprinting function, only 'Thumbprint' defined in "
                  "'nlp/varok/base/hash' is used.";
    return false;
  }
  // Shifting a 32-bit 1 by 32 is undefined, so the full width takes the all-ones mask directly; 31
  // bits give 2147483647.
  id_mask_ = num_bits_ == 32 ? 0xffffffffu : (uint32_t{1} << num_bits_) - 1;
  // Widths 1 and 2 give masks 1 and 3, which leave no id above the reserved 0 to 4; 3 bits (mask
  // 7) is the narrowest width accepted.
  if (id_mask_ <= 4) {
    LOG(ERROR) << "Number of bits for fingerprint insufficient to avoid collisions with reserved "
                  "ids.";
    return false;
  }
  return true;
}

uint32_t WordIdSimpleFingerprintMap::WordToId(const std::string& word) {
  const std::string w = map_digits_ ? MapDigits(word) : word;
  VLOG(2) << "processed word: " << w;
  const uint64_t fingerprint = varok::base::Thumbprint(w.data(), w.size(), 0);
  // Taking the fingerprint modulo mask - 4 and adding 5 keeps every id between 5 and the mask:
  // with 3 bits, fingerprint % 3 + 5 gives 5, 6 or 7.
  return static_cast<uint32_t>(fingerprint % (id_mask_ - 4)) + kFirstWordId;
}

std::string WordIdSimpleFingerprintMap::MapDigits(absl::string_view word) const {
  std::string mapped(word);
  int digits = 0;
  for (char& c : mapped) {
    if (c >= '0' && c <= '9') {
      c = '#';
      ++digits;
    }
  }
  // A single digit is kept, so "a1" and "a2" stay distinct while "2024" and "1999" both become
  // "####".
  return digits < 2 ? std::string(word) : mapped;
}

}  // namespace nlp
