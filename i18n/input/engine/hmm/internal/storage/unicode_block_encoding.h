// UnicodeBlockEncoding: the token encoding of fifteen languages whose letters lie in one
// 128-character Unicode window. A byte b in 0x80..0xFF stands for the code point base + b; bytes
// below 0x80 stand for themselves (ASCII) unless a language maps a few characters outside its
// window onto them (zero-width joiners, Bopomofo tone marks).
//
// With separators on (the default), the characters of one token are joined by the separator byte
// (0x09), so an encoded string of several tokens can be cut back into them: "ab" as one token is
// 61 09 62, while the tokens "a" and "b" concatenated are 61 62.
//
//   UnicodeBlockEncoding encoding;
//   encoding.SetLanguage(proto::HINDI);     // window U+0900..U+097F
//   std::string bytes;
//   encoding.Encode("\u0915", &bytes);      // "\x95"
//
// Stored form (24 bytes): i32 language, pad to 8; separator byte, pad to 8; separator flag byte,
// pad to 8. The window and the individual encodings are set again from the language on Load.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_UNICODE_BLOCK_ENCODING_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_UNICODE_BLOCK_ENCODING_H_

#include <cstddef>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/token_encoding_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class UnicodeBlockEncoding : public TokenEncodingInterface {
 public:
  // Separators on.
  UnicodeBlockEncoding();
  explicit UnicodeBlockEncoding(bool use_separator);

  // Supported: KOREAN, HINDI, BENGALI, MALAYALAM, NEPALI, TELUGU, TAMIL, GUJARATI, KANNADA,
  // PUNJABI, MARATHI, CHINESE_T, ORIYA, ASSAMESE, SANSKRIT. Another language logs
  // "Unsupported language : <n>" and answers false, keeping the previous window.
  bool SetLanguage(int language) override;
  // Fails on a character outside the window and the individual encodings, on invalid or cut-off
  // UTF-8, on an ASCII byte that a language took for a character, and, with separators on, on
  // the separator byte itself.
  bool Encode(absl::string_view text, std::string* encoded) const override;
  // Drops every separator byte.
  bool Decode(absl::string_view encoded, std::string* text) const override;
  // Fails with separators off, and on a separator at either end or two in a row.
  bool DecodeToTokens(absl::string_view encoded, std::vector<std::string>* tokens) const override;
  std::string GetClassName() const override { return "UnicodeBlockEncoding"; }
  // 24 on success. A stored unsupported language loads but leaves an unusable encoding.
  size_t Load(const MemoryChunk& chunk) override;
  bool Persist(StoragePersisterInterface* persister) const override;
  size_t GetSerializedSizeInBytes() const override { return 24; }

  // Forgets every character mapped onto an ASCII byte.
  void ClearIndividualUnicodeEncoding();
  // Maps `code_point` onto `byte`, which must lie below 0x80.
  void AddIndividualUnicodeEncoding(int code_point, char byte);

 private:
  // Appends the text a byte stands for.
  void DecodeByte(unsigned char byte, std::string* text) const;

  int language_;
  int block_base_ = 0;
  char separator_ = '\t';
  bool use_separator_;
  absl::flat_hash_map<int, char> individual_encodings_;
  std::vector<std::string> individual_strings_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_UNICODE_BLOCK_ENCODING_H_
