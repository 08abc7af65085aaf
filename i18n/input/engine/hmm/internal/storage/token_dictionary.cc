/*
 * Implements a token dictionary over three parts: a trie of token texts, two parallel tables of
 * token ids and trie node ids, and a category, language and case flag. It loads and persists them
 * as one aligned image. Its iterator answers exact-match source queries from the trie, and answers
 * single-character target queries by building a character token id from the code point.
 * UpdateEncodedString turns token ids into a varint string, and GetTokenStringsFromEncodedString
 * turns it back into texts by way of the sorted id table and trie keys. The id of the empty token
 * is found again after each load and encodes to an empty string.
 */
#include "i18n/input/engine/hmm/internal/storage/token_dictionary.h"

#include <cstring>
#include <utility>

#include "absl/status/status.h"
#include "absl/strings/ascii.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector_search.h"
#include "i18n/input/engine/hmm/internal/storage/marisa_trie.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/coding_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "i18n/input/engine/lib/internal/string_utils.h"
#include "util/coding/varint.h"
#include "util/utf8/internal/rune.h"

namespace i18n_input {
namespace engine {
namespace hmm {

using token_utils::kTokenCodeMask;
using token_utils::kCharacterTokenBit;
using token_utils::kUnknownTokenBit;
using token_utils::kCategoryShift;
using token_utils::kAnyCategory;
using token_utils::kNoCategory;
using token_utils::kUnknownLanguage;

namespace {

// The id bits of a category, formed in 32 bits as stored ids are.
uint64_t CategoryBits(int32_t category) {
  // The category is cast to unsigned before the shift, so a negative category contributes its
  // two's-complement bits; anything shifted past bit 31 is dropped.
  return static_cast<uint32_t>(static_cast<uint32_t>(category) << kCategoryShift);
}

}  // namespace

// Works in two modes. Without target_, pushes go to the exact-match trie iterator. With target_,
// it holds one code point and yields a single value until Next or Pop clears it. A source push
// after a target push is refused, and so is a target push after any source segment.
class TokenDictionary::Iterator : public TokenDictionaryIterator {
 public:
  // The case flag is read once; a case-insensitive dictionary lowercases ASCII in every source
  // query.
  Iterator(const TokenDictionary* dictionary, TrieInterface::Iterator* trie_iterator)
      : trie_iterator_(trie_iterator),
        dictionary_(dictionary),
        case_sensitive_(dictionary->case_sensitive_ != 0) {}
  ~Iterator() override = default;

  bool PushSource(int category, int language, const absl::string_view& text) override {
    if (!Accepts(category, language) || target_) return false;
    if (case_sensitive_) return trie_iterator_->Push(text);
    return trie_iterator_->Push(absl::AsciiStrToLower(text));
  }

  bool PushTarget(int category, int language, const absl::string_view& text) override {
    if (!Accepts(category, language) || target_ || trie_iterator_->GetNumQuerySegments() > 0) {
      return false;
    }
    Rune rune = 0;
    int length = 0;
    // The text must be exactly one valid UTF-8 character: "カ" is accepted, while "カナ" fails
    // because the decoded length is shorter than the text.
    if (!isvalidcharntorune(text.data(), static_cast<int>(text.size()), &rune, &length) ||
        static_cast<size_t>(length) != text.size()) {
      return false;
    }
    target_ = true;
    target_code_point_ = rune;
    target_language_ = language;
    return true;
  }

  bool PushSeparator() override { return false; }

  bool Pop() override {
    if (!target_) return trie_iterator_->Pop();
    target_ = false;
    target_code_point_ = 0;
    return true;
  }

  int GetNumQuerySegments() const override {
    return target_ ? 1 : trie_iterator_->GetNumQuerySegments();
  }

  bool GetTokenValue(TokenValue* value) const override {
    if (value == nullptr || Done()) return false;
    if (target_) {
      value->language = static_cast<int16_t>(target_language_);
      // Example: a target "カ" gives its code point with this dictionary's category bits and the
      // character bit set. The language is the one passed to PushTarget, not the dictionary's.
      value->id = static_cast<uint32_t>(target_code_point_) | CategoryBits(dictionary_->category_) |
                  kCharacterTokenBit;
    } else {
      MemoryChunk stored;
      uint64_t id = 0;
      // The trie stores each token's id as at least 8 raw bytes; a shorter value, or an id of 0,
      // counts as no token.
      if (!trie_iterator_->GetValue(&stored) || stored.GetSize() < sizeof(id)) return false;
      std::memcpy(&id, stored.GetConstBasePointer(), sizeof(id));
      if (id == 0) return false;
      value->id = id;
      value->language = static_cast<int16_t>(dictionary_->language_);
    }
    // Every returned value also gets its encoded string here.
    return dictionary_->UpdateEncodedString(value);
  }

  float GetScore() const override { return 0.0f; }

  // A target query is done once its code point is cleared, which Next does, so it yields exactly
  // one value.
  bool Done() const override { return target_ ? target_code_point_ == 0 : trie_iterator_->Done(); }

  void Next() override {
    if (target_) {
      target_code_point_ = 0;
    } else {
      trie_iterator_->Next();
    }
  }

  void Reset() override {
    trie_iterator_->Reset();
    target_ = false;
    target_code_point_ = 0;
  }

  void Destroy() override { delete this; }

 private:
  // Whether a query of `category` and `language` may match; -1 and 26 match anything.
  bool Accepts(int category, int language) const {
    const int32_t own_category = dictionary_->GetCategory();
    const int32_t own_language = dictionary_->GetLanguage();
    if (own_category != kAnyCategory && category != kAnyCategory && own_category != category) {
      return false;
    }
    return own_language == kUnknownLanguage || language == kUnknownLanguage ||
           own_language == language;
  }

  std::unique_ptr<TrieInterface::Iterator, TrieObjectDeleter> trie_iterator_;
  const TokenDictionary* dictionary_;
  // Set means the query is a single character answered without the trie.
  bool target_ = false;
  int32_t target_code_point_ = 0;
  int32_t target_language_ = kUnknownLanguage;
  bool case_sensitive_;
};

// The default dictionary is not loaded, so GetIterator gives nothing and the empty token id stays
// 0.
TokenDictionary::TokenDictionary() { InitializeEmptyTokenId(); }

TokenDictionary::TokenDictionary(int category, bool case_sensitive, int language,
                                 TrieInterface* trie, FlatVector<64>* token_ids,
                                 FlatVector<32>* token_node_ids)
    : category_(category),
      case_sensitive_(case_sensitive ? 1 : 0),
      language_(language),
      trie_(trie),
      token_ids_(token_ids),
      token_node_ids_(token_node_ids) {
  // Sizes are checked before InitializeEmptyTokenId, which needs loaded_ set to get an iterator.
  loaded_ = HasConsistentSizes();
  InitializeEmptyTokenId();
}

TokenDictionary::~TokenDictionary() = default;

bool TokenDictionary::HasConsistentSizes() const {
  return trie_ != nullptr && token_ids_ != nullptr && token_node_ids_ != nullptr &&
         token_ids_->size() == token_node_ids_->size() && trie_->Size() == token_ids_->size();
}

absl::StatusOr<size_t> TokenDictionary::LoadFromMemoryChunk(const MemoryChunk& chunk,
                                                            const std::string& /*name*/) {
  // The image holds the trie, the 64-bit id table and the 32-bit node id table, each aligned to 8
  // bytes, followed by category, language and case flag as 4-byte values. Persist writes the same
  // order.
  size_t offset = 0;
  auto trie = std::make_unique<MarisaTrie>();
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &offset, trie.get()) == 0) {
    return absl::InternalError("[TokenDictionary] Failed to load the underlying trie.");
  }
  auto token_ids = std::make_unique<FlatVector<64>>();
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &offset, token_ids.get()) == 0) {
    return absl::InternalError("[TokenDictionary] Failed to load the token IDs table.");
  }
  auto token_node_ids = std::make_unique<FlatVector<32>>();
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &offset, token_node_ids.get()) ==
      0) {
    return absl::InternalError("[TokenDictionary] Failed to load the token node IDs table.");
  }
  const char* base = chunk.GetConstBasePointer();
  const size_t size = chunk.GetSize();
  int32_t category = 0;
  int32_t language = 0;
  int32_t case_sensitive = 0;
  if (!buffer_utils::ReadFromPtr(base, size, 4, &offset, &category)) {
    return absl::InternalError("[TokenDictionary] Failed to read in the category.");
  }
  if (!buffer_utils::ReadFromPtr(base, size, 4, &offset, &language)) {
    return absl::InternalError("[TokenDictionary] Failed to read in the language id.");
  }
  if (!buffer_utils::ReadFromPtr(base, size, 4, &offset, &case_sensitive)) {
    return absl::InternalError("[TokenDictionary] Failed to read in the case_sensitive.");
  }
  // Each trie key must have exactly one id and one node id.
  if (token_ids->size() != token_node_ids->size() || trie->Size() != token_ids->size()) {
    return absl::InternalError("[TokenDictionary] Unmatched trie and tables.");
  }
  // Members change only after every read and check has passed, so a failed load leaves the
  // dictionary as it was.
  category_ = category;
  language_ = language;
  case_sensitive_ = case_sensitive;
  trie_ = std::move(trie);
  token_ids_ = std::move(token_ids);
  token_node_ids_ = std::move(token_node_ids);
  loaded_ = true;
  InitializeEmptyTokenId();
  // The offset is the number of bytes the image used.
  return offset;
}

bool TokenDictionary::Persist(StoragePersisterInterface* persister) const {
  if (persister == nullptr || !loaded_) return false;
  return storage_utils::PersistModelAligned(*trie_, 8, persister) &&
         storage_utils::PersistModelAligned(*token_ids_, 8, persister) &&
         storage_utils::PersistModelAligned(*token_node_ids_, 8, persister) &&
         persister->Append(&category_, 4) && persister->Append(&language_, 4) &&
         persister->Append(&case_sensitive_, 4);
}

size_t TokenDictionary::GetSerializedSizeInBytes() const {
  if (!loaded_) return 0;
  const size_t trie_size = trie_->GetSerializedSizeInBytes();
  // Only the trie gets padding in this sum; the 12 covers the three 4-byte fields.
  return trie_size + buffer_utils::PaddingSize(trie_size, 8) +
         token_ids_->GetSerializedSizeInBytes() + token_node_ids_->GetSerializedSizeInBytes() + 12;
}

int32_t TokenDictionary::GetCategory() const { return loaded_ ? category_ : kNoCategory; }

int32_t TokenDictionary::GetLanguage() const { return loaded_ ? language_ : kUnknownLanguage; }

TokenDictionaryIterator* TokenDictionary::GetIterator() const {
  if (!loaded_) return nullptr;
  TrieInterface::Iterator* trie_iterator = trie_->GetKeyIterator(TrieInterface::EXACT_MATCH);
  if (trie_iterator == nullptr) return nullptr;
  return new Iterator(this, trie_iterator);
}

// Looks up kEmptyToken once. An id of 0 means there is no empty token, and UpdateEncodedString
// then treats no id as empty.
void TokenDictionary::InitializeEmptyTokenId() {
  empty_token_id_ = 0;
  std::unique_ptr<TokenDictionaryIterator, TokenDictionaryIteratorDeleter> it(GetIterator());
  if (it == nullptr || !it->PushSource(GetCategory(), language_, kEmptyToken) || it->Done()) {
    return;
  }
  TokenValue token;
  it->GetTokenValue(&token);
  empty_token_id_ = token.id;
}

int32_t TokenDictionary::GetPosByTokenId(uint64_t token_id) const {
  if (!loaded_ || token_ids_->size() == 0) return -1;
  // Bits outside kTokenCodeMask are ignored in the binary search, which needs the id table sorted;
  // a negative result means the id is absent.
  return FindInSortedFlatVector(*token_ids_, token_id & kTokenCodeMask);
}

bool TokenDictionary::GetNodeIdByTokenId(uint64_t token_id, uint32_t* node_id) const {
  const int32_t pos = GetPosByTokenId(token_id);
  if (pos < 0 || node_id == nullptr) return false;
  *node_id = token_node_ids_->at(static_cast<size_t>(pos));
  return true;
}

bool TokenDictionary::GetToken(const TokenValue& token, std::string* text) const {
  if (!loaded_ || text == nullptr) return false;
  // Character and unknown tokens carry their code point in the id and need no table lookup.
  if ((token.id & (kCharacterTokenBit | kUnknownTokenBit)) != 0) {
    *text = string_utils::Char32ToUtf8String(static_cast<int>(token.id & kTokenCodeMask));
    return true;
  }
  uint32_t node_id = 0;
  // Other ids go from their position in the id table, to the node id at that position, to the trie
  // key of that node.
  return GetNodeIdByTokenId(token.id, &node_id) && trie_->GetKey(node_id, text);
}

bool TokenDictionary::UpdateEncodedString(TokenValue* token) const {
  if (token == nullptr) return false;
  token->encoded_string.clear();
  // The empty token encodes to an empty string, so it adds nothing to a key.
  if (empty_token_id_ != 0 && token->id == empty_token_id_) return true;
  // Example: an id whose masked code is 5 becomes 10 with bit 24 clear, or 11 with it set; either
  // fits in one varint byte.
  const uint32_t code =
      static_cast<uint32_t>(((token->id & kTokenCodeMask) << 1) | ((token->id >> 24) & 1));
  Varint::Append32Slow(&token->encoded_string, code);
  return true;
}

bool TokenDictionary::GetTokenStringsFromEncodedString(int /*category*/, const std::string& encoded,
                                                       int* pos, std::vector<std::string>* texts,
                                                       std::vector<int>* languages) const {
  if (pos == nullptr || texts == nullptr || languages == nullptr) return false;
  // Marks the end of the last token that decoded fully.
  int last = *pos;
  while (true) {
    uint32_t code = 0;
    if (!coding_utils::DecodeUint32FromString(encoded, pos, &code)) {
      last = *pos;
      break;
    }
    TokenValue token;
    // Reverses UpdateEncodedString: code 11 gives code 5 with bit 24 set, plus this dictionary's
    // category bits.
    token.id =
        static_cast<uint32_t>(CategoryBits(GetCategory()) | (code >> 1) | ((code & 1u) << 24));
    std::string text;
    if (!GetToken(token, &text)) {
      *pos = last;
      break;
    }
    last = *pos;
    texts->push_back(std::move(text));
    languages->push_back(GetLanguage());
  }
  // Succeeds only when decoding consumed the whole string. texts and languages keep the tokens
  // decoded before a failure.
  return last >= 0 && static_cast<size_t>(last) == encoded.size();
}

REGISTER_DATA_MODEL("TokenDictionary", TokenDictionary, "TrieTokenDictionary");

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
