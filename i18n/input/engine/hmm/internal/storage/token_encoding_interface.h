// TokenEncodingInterface: one-byte-per-character coding of token text, for dictionaries of
// languages whose letters lie in one Unicode block, so that stored keys stay short. Two kinds:
// UnicodeBlockEncoding (a 128-character window, tokens joined by a separator byte) and
// UnicodeBlock256Encoding (a 256-character window with ASCII indicator bytes).
//
// A dictionary stores its encoding behind a type-name header and recreates it by that name:
//
//   std::unique_ptr<TokenEncodingInterface> encoding(
//       storage_utils::CreateModelWithNameHeaderAligned<TokenEncodingInterface,
//                                                       TokenEncodingFactory>(chunk, 8, &offset));
//   std::string encoded;
//   if (encoding != nullptr && encoding->Encode(text, &encoded)) ...
//
// Errors: coding operations answer false and leave what they appended so far in the output
// (callers pass empty outputs and discard them on false); nothing throws. An encoding whose
// language is not supported fails every coding operation.
// Thread-safety: after SetLanguage or Load, coding operations only read and may run on several
// threads; SetLanguage and Load need exclusive access.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_ENCODING_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_ENCODING_INTERFACE_H_

#include <cstddef>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "util/registration/registerer.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class TokenEncodingInterface {
 public:
  virtual ~TokenEncodingInterface() = default;

  // Selects the window of `language` (a proto::Language value); false for an unsupported one.
  virtual bool SetLanguage(int language) = 0;
  // Appends the encoded form of the UTF-8 `text`.
  virtual bool Encode(absl::string_view text, std::string* encoded) const = 0;
  // Appends the UTF-8 text of `encoded`, with no token boundaries.
  virtual bool Decode(absl::string_view encoded, std::string* text) const = 0;
  // Appends one UTF-8 string per encoded token.
  virtual bool DecodeToTokens(absl::string_view encoded,
                              std::vector<std::string>* tokens) const = 0;
  virtual std::string GetClassName() const = 0;
  // Reads the stored form at the start of `chunk`; the bytes consumed, or 0.
  virtual size_t Load(const MemoryChunk& chunk) = 0;
  virtual bool Persist(StoragePersisterInterface* persister) const = 0;
  virtual size_t GetSerializedSizeInBytes() const = 0;
};

// The registry of encodings: creators take nothing and return a new encoding.
using TokenEncodingRegisterer = util_registration::FactoryRegisterer<TokenEncodingInterface*>;

// Makes encodings by stored type name for the type-name header loader.
class TokenEncodingFactory {
 public:
  // A new encoding of class `name` (owned by the caller), or null with an error logged when the
  // name is not registered: stored names are outside data.
  static TokenEncodingInterface* CreateByTypeName(const std::string& name);
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#define TOKEN_ENCODING_REGISTRATION_CONCAT_INNER_(a, b) a##b
#define TOKEN_ENCODING_REGISTRATION_CONCAT_(a, b) TOKEN_ENCODING_REGISTRATION_CONCAT_INNER_(a, b)

// Registers encoding class `type` under `name` at load time, with this file as its defining file.
#define REGISTER_TOKEN_ENCODING(name, type)                                    \
  static const ::util_registration::internal::StaticRegistrationToken          \
  TOKEN_ENCODING_REGISTRATION_CONCAT_(kTokenEncodingRegistration_, __LINE__) = \
      ::util_registration::internal::RegisterStatically<                       \
          ::i18n_input::engine::hmm::TokenEncodingRegisterer>(                 \
          name, __FILE__,                                                      \
          ::util_registration::ClassRegisterer<                                \
              ::i18n_input::engine::hmm::TokenEncodingInterface>::Create<type>)

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TOKEN_ENCODING_INTERFACE_H_
