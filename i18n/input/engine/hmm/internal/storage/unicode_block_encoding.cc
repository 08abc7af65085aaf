/*
 * Encodes text of one language as one byte per character. A language table gives each supported
 * language a base code point. A character whose offset from that base falls in 0x80..0xFF becomes
 * that offset byte, ASCII passes through, and a few outside characters are mapped onto ASCII
 * bytes. SetLanguage must run before Encode and Decode (Load calls it), because a zero base makes
 * both fail. Two lookups are kept in step: individual_encodings_ (code point to byte) serves
 * Encode, and individual_strings_ (byte to UTF-8 text) serves decoding.
 */
#include "i18n/input/engine/hmm/internal/storage/unicode_block_encoding.h"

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

// Bytes below this value are ASCII or individual slots. Bytes at or above it are window offsets.
constexpr size_t kAsciiCount = 0x80;

enum IndividualEncodings { kNone, kZeroWidthJoiners, kBopomofoToneMarks };

struct LanguageWindow {
  int language;
  int block_base;
  IndividualEncodings individual;
};

// Several languages share one base; for example, Hindi, Nepali, Marathi and Sanskrit all use
// 0x0880, so U+0915 encodes as 0x0915 - 0x0880 = 0x95.
constexpr LanguageWindow kLanguageWindows[] = {
    {proto::KOREAN, 0x30B0, kNone},
    {proto::HINDI, 0x0880, kNone},
    {proto::BENGALI, 0x0900, kZeroWidthJoiners},
    {proto::MALAYALAM, 0x0C80, kZeroWidthJoiners},
    {proto::NEPALI, 0x0880, kNone},
    {proto::TELUGU, 0x0B80, kZeroWidthJoiners},
    {proto::TAMIL, 0x0B00, kNone},
    {proto::GUJARATI, 0x0A00, kNone},
    {proto::KANNADA, 0x0C00, kZeroWidthJoiners},
    {proto::PUNJABI, 0x0980, kNone},
    {proto::MARATHI, 0x0880, kNone},
    {proto::CHINESE_T, 0x3085, kBopomofoToneMarks},
    // The Oriya window starts one code point late.
    {proto::ORIYA, 0x0A81, kNone},
    {proto::ASSAMESE, 0x0900, kZeroWidthJoiners},
    {proto::SANSKRIT, 0x0880, kNone},
};

// runetochar writes the UTF-8 form into the buffer and returns its length, so exactly those bytes
// are appended.
void AppendRune(int code_point, std::string* text) {
  char buffer[UTFmax];
  const Rune rune = code_point;
  text->append(buffer, runetochar(buffer, &rune));
}

}  // namespace

UnicodeBlockEncoding::UnicodeBlockEncoding() : UnicodeBlockEncoding(true) {}

// individual_strings_ starts with one empty slot per ASCII byte. block_base_ stays 0 until
// SetLanguage succeeds.
UnicodeBlockEncoding::UnicodeBlockEncoding(bool use_separator)
    : language_(proto::UNKNOWN_LANGUAGE),
      use_separator_(use_separator),
      individual_strings_(kAsciiCount) {}

void UnicodeBlockEncoding::ClearIndividualUnicodeEncoding() {
  individual_encodings_.clear();
  individual_strings_.assign(kAsciiCount, std::string());
}

// Aborts through CHECK on a byte of 0x80 or above, since those bytes are window offsets. A byte
// that is assigned again gets its decoded text replaced.
void UnicodeBlockEncoding::AddIndividualUnicodeEncoding(int code_point, char byte) {
  const auto index = static_cast<unsigned char>(byte);
  CHECK_LT(index, kAsciiCount);
  individual_encodings_[code_point] = byte;
  individual_strings_[index].clear();
  AppendRune(code_point, &individual_strings_[index]);
}

// language_ and the individual encodings are reset before the table search. A failed call
// therefore leaves block_base_ as it was, but with no individual encodings. The first matching row
// wins.
bool UnicodeBlockEncoding::SetLanguage(int language) {
  language_ = language;
  ClearIndividualUnicodeEncoding();
  for (const LanguageWindow& window : kLanguageWindows) {
    if (window.language != language) continue;
    if (window.individual == kZeroWidthJoiners) {
      AddIndividualUnicodeEncoding(0x200C, 1);
      AddIndividualUnicodeEncoding(0x200D, 2);
    } else if (window.individual == kBopomofoToneMarks) {
      AddIndividualUnicodeEncoding(0x02C9, 1);
      AddIndividualUnicodeEncoding(0x02CA, 2);
      AddIndividualUnicodeEncoding(0x02C7, 3);
      AddIndividualUnicodeEncoding(0x02CB, 4);
      AddIndividualUnicodeEncoding(0x02D9, 5);
    }
    block_base_ = window.block_base;
    return true;
  }
  LOG(ERROR) << "Unsupported language : " << language;
  return false;
}

bool UnicodeBlockEncoding::Encode(absl::string_view text, std::string* encoded) const {
  if (block_base_ == 0 || encoded == nullptr) return false;
  const auto separator = static_cast<unsigned char>(separator_);
  for (size_t i = 0; i < text.size();) {
    if (use_separator_ && i > 0) encoded->push_back(separator_);
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < kAsciiCount) {
      // An ASCII byte is refused when it equals the separator or is taken by an individual
      // mapping, so decoding stays unambiguous.
      if ((use_separator_ && byte == separator) || !individual_strings_[byte].empty()) {
        return false;
      }
      encoded->push_back(text[i]);
      ++i;
      continue;
    }
    Rune rune = Runeerror;
    const int length = charntorune(&rune, text.data() + i, static_cast<int>(text.size() - i));
    // Invalid or cut-off UTF-8 is refused, and so is a literal U+FFFD, since it equals Runeerror.
    if (rune == Runeerror || length <= 0) return false;
    const int offset = rune - block_base_;
    // The map is consulted only when the offset falls outside the window. Korean U+3131 lies 0x81
    // past its base of 0x30B0, so it takes the window path.
    if (offset >= 0x80 && offset <= 0xFF) {
      encoded->push_back(static_cast<char>(offset));
    } else {
      const auto found = individual_encodings_.find(rune);
      if (found == individual_encodings_.end()) return false;
      encoded->push_back(found->second);
    }
    i += length;
  }
  return true;
}

void UnicodeBlockEncoding::DecodeByte(unsigned char byte, std::string* text) const {
  if (byte >= kAsciiCount) {
    AppendRune(block_base_ + byte, text);
  } else if (!individual_strings_[byte].empty()) {
    text->append(individual_strings_[byte]);
  } else {
    text->push_back(static_cast<char>(byte));
  }
}

bool UnicodeBlockEncoding::Decode(absl::string_view encoded, std::string* text) const {
  if (block_base_ == 0 || text == nullptr) return false;
  for (char c : encoded) {
    // Every separator byte is skipped, whether or not separators are on.
    if (c == separator_) continue;
    DecodeByte(static_cast<unsigned char>(c), text);
  }
  return true;
}

bool UnicodeBlockEncoding::DecodeToTokens(absl::string_view encoded,
                                          std::vector<std::string>* tokens) const {
  if (block_base_ == 0 || !use_separator_ || tokens == nullptr) return false;
  // A non-separator byte starts a new token. A separator glues the byte after it onto the last
  // token, so "a\t\x95" is one token and "a\x95" is two. `tokens` is appended to, not cleared.
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != separator_) {
      tokens->emplace_back();
      DecodeByte(static_cast<unsigned char>(encoded[i]), &tokens->back());
      continue;
    }
    if (i == 0 || i + 1 == encoded.size() || encoded[i + 1] == separator_) return false;
    ++i;
    DecodeByte(static_cast<unsigned char>(encoded[i]), &tokens->back());
  }
  return true;
}

size_t UnicodeBlockEncoding::Load(const MemoryChunk& chunk) {
  const char* base = chunk.GetConstBasePointer();
  const size_t size = chunk.GetSize();
  size_t offset = 0;
  int32_t language = 0;
  char separator = 0;
  uint8_t use_separator = 0;
  // Each field is padded to 8 bytes, giving offsets 0, 8 and 16 and 24 bytes in all. If any read
  // fails, nothing has been changed yet.
  if (!buffer_utils::ReadFromPtrAligned(base, size, 4, 8, &offset, &language) ||
      !buffer_utils::ReadFromPtrAligned(base, size, 1, 8, &offset, &separator) ||
      !buffer_utils::ReadFromPtrAligned(base, size, 1, 8, &offset, &use_separator)) {
    return 0;
  }
  separator_ = separator;
  use_separator_ = use_separator != 0;
  // Rebuilds the window and individual encodings from the stored language. Its result does not
  // affect the returned count.
  SetLanguage(language);
  return offset;
}

bool UnicodeBlockEncoding::Persist(StoragePersisterInterface* persister) const {
  const int32_t language = language_;
  const uint8_t use_separator = use_separator_ ? 1 : 0;
  // Writes the same three padded fields in the same order Load reads them. Writing stops at the
  // first failure.
  return persister != nullptr && buffer_utils::PersistAligned(&language, 4, 8, persister) &&
         buffer_utils::PersistAligned(&separator_, 1, 8, persister) &&
         buffer_utils::PersistAligned(&use_separator, 1, 8, persister);
}

// Registers the class under the name that TokenEncodingFactory::CreateByTypeName matches.
REGISTER_TOKEN_ENCODING("UnicodeBlockEncoding", UnicodeBlockEncoding);

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
