/*
 * Encodes text whose non-ASCII characters lie in a 256-code-point window as groups of one
 * indicator byte plus up to eight character bytes, and decodes such bytes back either as one
 * string or split into tokens at each terminator. SetLanguage, called directly or through Load,
 * must set the window base before Encode or Decode can succeed, because a zero base makes both
 * fail. Encode appends to its output, so several tokens can be concatenated, and Decode and
 * DecodeToTokens share the one group walker in DecodeGroups. Load and Persist move the language
 * and terminator as two 8-byte aligned fields.
 */
#include "i18n/input/engine/hmm/internal/storage/unicode_block_size256_encoding.h"

#include <cstdint>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "util/utf8/internal/rune.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

constexpr int kUrduBlockBase = 0x0600;
// Characters per indicator byte; it matches the bits in a char, so BuildASCIIIndicator can give
// each character its own flag.
constexpr size_t kGroupSize = 8;

// Writes the code point as UTF-8 into a UTFmax-byte stack buffer and appends exactly the byte
// count runetochar reports.
void AppendRune(int code_point, std::string* text) {
  char buffer[UTFmax];
  const Rune rune = code_point;
  text->append(buffer, runetochar(buffer, &rune));
}

}  // namespace

UnicodeBlock256Encoding::UnicodeBlock256Encoding() : language_(proto::UNKNOWN_LANGUAGE) {}

bool UnicodeBlock256Encoding::SetLanguage(int language) {
  // The language is stored even when rejected, so Persist writes it back, while block_base_ keeps
  // its earlier value.
  language_ = language;
  if (language == proto::URDU) {
    block_base_ = kUrduBlockBase;
    return true;
  }
  LOG(ERROR) << "Unsupported language : " << language;
  return false;
}

char UnicodeBlock256Encoding::BuildASCIIIndicator(const std::vector<bool>& is_asciis) const {
  CHECK(is_asciis.size() <= 8);
  unsigned indicator = 0;
  // Element k sets bit k: {true, true, true} gives 0x07 and {false, true} gives 0x02.
  for (size_t k = 0; k < is_asciis.size(); ++k) {
    if (is_asciis[k]) indicator |= 1u << k;
  }
  return static_cast<char>(indicator);
}

bool UnicodeBlock256Encoding::Encode(absl::string_view text, std::string* encoded) const {
  // A zero base means SetLanguage never succeeded.
  if (block_base_ == 0 || text.empty() || encoded == nullptr) return false;
  std::vector<bool> flags;
  size_t indicator = 0;
  for (size_t i = 0; i < text.size();) {
    // An empty flag list means a new group starts, so a placeholder indicator is reserved and its
    // index kept until the group's flags are known.
    if (flags.empty()) {
      indicator = encoded->size();
      encoded->push_back(0);
    }
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < Runeself) {
      encoded->push_back(text[i]);
      flags.push_back(true);
      ++i;
    } else {
      Rune rune = Runeerror;
      const int length = charntorune(&rune, text.data() + i, static_cast<int>(text.size() - i));
      // charntorune yields Runeerror on a bad or truncated sequence, so "a\xD8" fails here without
      // logging.
      if (rune == Runeerror || length <= 0) return false;
      // For example U+0627 minus 0x0600 gives the stored byte 0x27.
      const int offset = rune - block_base_;
      if (offset < 0 || offset > 0xFF) {
        LOG(ERROR) << "Unicode is out of range: " << rune << " in " << text;
        return false;
      }
      encoded->push_back(static_cast<char>(offset));
      flags.push_back(false);
      i += length;
    }
    if (flags.size() == kGroupSize) {
      (*encoded)[indicator] = BuildASCIIIndicator(flags);
      flags.clear();
    }
  }
  if (flags.empty()) {
    // The last group is full: the terminator opens a group of its own.
    encoded->push_back(0x01);
    encoded->push_back(terminator_);
  } else {
    // The terminator joins the open group as an ASCII flag: "ab" gives flags {1, 1, 1}, so the
    // indicator is 0x07, and "abcdefg" fills the group, giving 0xFF.
    encoded->push_back(terminator_);
    flags.push_back(true);
    (*encoded)[indicator] = BuildASCIIIndicator(flags);
  }
  return true;
}

bool UnicodeBlock256Encoding::DecodeGroups(absl::string_view encoded, std::string* text,
                                           std::vector<std::string>* tokens) const {
  size_t j = 0;  // the group's indicator
  size_t i = 1;  // the character
  while (i < encoded.size()) {
    // Chosen on each pass because emplace_back at a terminator changes which token is last.
    std::string* out = tokens != nullptr ? &tokens->back() : text;
    const auto indicator = static_cast<unsigned char>(encoded[j]);
    const auto byte = static_cast<unsigned char>(encoded[i]);
    // The bit tested is the character's index within its group: the first byte after the indicator
    // uses bit 0.
    if ((indicator >> (i - j - 1)) & 1) {
      if (byte < Runeself) {
        out->push_back(static_cast<char>(byte));
      } else if (byte == static_cast<unsigned char>(terminator_)) {
        // A new token starts only if at least an indicator and one character follow, so a trailing
        // terminator leaves no empty token.
        if (tokens != nullptr && i + 2 < encoded.size()) tokens->emplace_back();
        // The byte after a terminator is always a fresh indicator, even when the group was not
        // full.
        j = i + 1;
        i = i + 2;
        continue;
      } else {
        LOG(ERROR) << "Wrong encoding string: " << encoded;
        return false;
      }
    } else {
      // An unflagged byte is an offset into the window: 0x27 becomes U+0627.
      AppendRune(block_base_ + byte, out);
    }
    // The eighth character of a group has been read, so the next indicator sits nine bytes after
    // the current one.
    if (i == j + kGroupSize) {
      j += kGroupSize + 1;
      i = j + 1;
    } else {
      ++i;
    }
  }
  return true;
}

bool UnicodeBlock256Encoding::Decode(absl::string_view encoded, std::string* text) const {
  if (text == nullptr || block_base_ == 0) return false;
  // Fewer than two bytes cannot hold an indicator and a character, so nothing is appended.
  if (encoded.size() < 2) return true;
  return DecodeGroups(encoded, text, nullptr);
}

bool UnicodeBlock256Encoding::DecodeToTokens(absl::string_view encoded,
                                             std::vector<std::string>* tokens) const {
  if (tokens == nullptr || block_base_ == 0) return false;
  if (encoded.size() < 2) return true;
  // DecodeGroups writes into tokens->back(), so one token must exist first; tokens already in the
  // vector are kept.
  tokens->emplace_back();
  return DecodeGroups(encoded, nullptr, tokens);
}

// Returns 16 when both 8-byte aligned fields are read and 0 when the chunk is too short. A
// rejected language still loads.
size_t UnicodeBlock256Encoding::Load(const MemoryChunk& chunk) {
  const char* base = chunk.GetConstBasePointer();
  const size_t size = chunk.GetSize();
  size_t offset = 0;
  int32_t language = 0;
  char terminator = 0;
  if (!buffer_utils::ReadFromPtrAligned(base, size, 4, 8, &offset, &language) ||
      !buffer_utils::ReadFromPtrAligned(base, size, 1, 8, &offset, &terminator)) {
    return 0;
  }
  terminator_ = terminator;
  SetLanguage(language);
  return offset;
}

bool UnicodeBlock256Encoding::Persist(StoragePersisterInterface* persister) const {
  const int32_t language = language_;
  return persister != nullptr && buffer_utils::PersistAligned(&language, 4, 8, persister) &&
         buffer_utils::PersistAligned(&terminator_, 1, 8, persister);
}

REGISTER_TOKEN_ENCODING("UnicodeBlock256Encoding", UnicodeBlock256Encoding);

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
