// UnicodeBlock256Encoding: the token encoding of Urdu, whose letters fill the 256-character
// window U+0600..U+06FF. A token is stored as groups of one indicator byte and up to eight
// character bytes; bit k of the indicator says whether character k is ASCII (stored as itself) or
// a window character (stored as its code point minus the window base). Every token ends with the
// terminator byte (0xFF), flagged as ASCII; encoded tokens are simply concatenated.
//
//   "ab"        -> 07 61 62 FF
//   U+0627      -> 02 27 FF
//   "abcdefgh"  -> FF 61 62 63 64 65 66 67 68 01 FF   (a full group: the terminator opens a new
//   one)
//
// Stored form (16 bytes): i32 language, pad to 8; terminator byte, pad to 8. The window is set
// again from the language on Load.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_UNICODE_BLOCK_SIZE256_ENCODING_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_UNICODE_BLOCK_SIZE256_ENCODING_H_

#include <cstddef>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/token_encoding_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class UnicodeBlock256Encoding : public TokenEncodingInterface {
 public:
  UnicodeBlock256Encoding();

  // Only URDU is supported; another language logs "Unsupported language : <n>" and answers
  // false, keeping the previous window.
  bool SetLanguage(int language) override;
  // Fails on empty text, on invalid or cut-off UTF-8, and on a character outside the window
  // (logged as "Unicode is out of range: <code point> in <text>").
  bool Encode(absl::string_view text, std::string* encoded) const override;
  // Inputs shorter than 2 bytes decode to nothing. A flagged byte of 0x80 or above other than
  // the terminator logs "Wrong encoding string: <input>" and fails.
  bool Decode(absl::string_view encoded, std::string* text) const override;
  bool DecodeToTokens(absl::string_view encoded, std::vector<std::string>* tokens) const override;
  std::string GetClassName() const override { return "UnicodeBlock256Encoding"; }
  // 16 on success. A stored unsupported language loads but leaves an unusable encoding.
  size_t Load(const MemoryChunk& chunk) override;
  bool Persist(StoragePersisterInterface* persister) const override;
  size_t GetSerializedSizeInBytes() const override { return 16; }

  // The indicator byte of a group: bit k set where `is_asciis[k]` is true. At most 8 elements
  // (a fatal check).
  char BuildASCIIIndicator(const std::vector<bool>& is_asciis) const;

 private:
  // Walks the groups of `encoded`, appending the characters to `*text`, or, when `tokens` is
  // given, to its last token, starting a new token after each terminator that more bytes follow.
  // False on a wrongly flagged byte.
  bool DecodeGroups(absl::string_view encoded, std::string* text,
                    std::vector<std::string>* tokens) const;

  int language_;
  int block_base_ = 0;
  char terminator_ = static_cast<char>(0xFF);
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_UNICODE_BLOCK_SIZE256_ENCODING_H_
