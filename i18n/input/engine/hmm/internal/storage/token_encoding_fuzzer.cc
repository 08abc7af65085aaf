// Runs the token encodings over arbitrary bytes. The first byte picks the encoding and how it is
// set up: from a language number (the second byte) on a fresh encoding, whose text round-trips
// through Encode and Decode; or from the stored item at the start of the rest, after which every
// coding operation runs on what follows without expectations beyond not crashing and not reading
// outside the input.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_join.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/token_encoding_interface.h"
#include "i18n/input/engine/hmm/internal/storage/unicode_block_encoding.h"
#include "i18n/input/engine/hmm/internal/storage/unicode_block_size256_encoding.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"

namespace {

using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::hmm::TokenEncodingInterface;
using ::i18n_input::engine::hmm::UnicodeBlock256Encoding;
using ::i18n_input::engine::hmm::UnicodeBlockEncoding;

void Require(bool condition) {
  if (!condition) std::abort();
}

std::unique_ptr<TokenEncodingInterface> NewEncoding(uint8_t selector) {
  switch (selector % 3) {
    case 0:
      return std::make_unique<UnicodeBlockEncoding>(true);
    case 1:
      return std::make_unique<UnicodeBlockEncoding>(false);
    default:
      return std::make_unique<UnicodeBlock256Encoding>();
  }
}

// Every operation on `input`; only safety is checked.
void Exercise(const TokenEncodingInterface& encoding, absl::string_view input) {
  std::string out;
  encoding.Encode(input, &out);
  out.clear();
  encoding.Decode(input, &out);
  std::vector<std::string> tokens;
  encoding.DecodeToTokens(input, &tokens);
}

// A text that encodes decodes back to itself; one token of it decodes as that one token.
void RoundTrip(const TokenEncodingInterface& encoding, uint8_t selector, absl::string_view text) {
  std::string encoded;
  if (!encoding.Encode(text, &encoded)) return;
  std::string decoded;
  Require(encoding.Decode(encoded, &decoded));
  const bool separators_off = selector % 3 == 1;
  if (!separators_off) Require(decoded == text);
  std::vector<std::string> tokens;
  if (separators_off) {
    Require(!encoding.DecodeToTokens(encoded, &tokens));
    return;
  }
  Require(encoding.DecodeToTokens(encoded, &tokens));
  if (selector % 3 == 2) {
    Require(tokens.size() == 1 && tokens[0] == text);
  } else {
    Require(absl::StrJoin(tokens, "") == text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t selector = data[0];
  std::unique_ptr<TokenEncodingInterface> encoding = NewEncoding(selector);
  if (selector < 128) {
    encoding->SetLanguage(data[1]);
    const absl::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
    RoundTrip(*encoding, selector, text);
    Exercise(*encoding, text);
    return 0;
  }
  MemoryChunk chunk;
  if (!::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(data, size, 1, &chunk)) return 0;
  const size_t consumed = encoding->Load(chunk);
  if (consumed == 0) return 0;
  Require(consumed == encoding->GetSerializedSizeInBytes());
  if (consumed >= size - 1) return 0;
  Exercise(*encoding, absl::string_view(reinterpret_cast<const char*>(data) + 1 + consumed,
                                        size - 1 - consumed));
  return 0;
}
