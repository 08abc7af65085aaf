/*
 * Implements the pieces both stored expander kinds share. One is the category and language test
 * that decides whether an expander applies to a token. The others write, size and read the
 * length-prefixed, 8-aligned meta-data message that opens every stored expander.
 */
#include "i18n/input/engine/hmm/internal/storage/token_expander_interface.h"

#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {

using token_utils::kAnyCategory;

namespace token_expander_utils {
namespace {

// Either side being 26 matches any language.
constexpr int32_t kAnyLanguage = 26;

}  // namespace

bool AppliesTo(const proto::TokenExpanderMetaData& meta_data, const TokenValue& token) {
  const int32_t category = meta_data.expansion_category();
  // For example, id (1 << 29) | 7 gives category 1; an expander category equal to kAnyCategory
  // skips this test.
  if (category != kAnyCategory && category != static_cast<int32_t>((token.id >> 29) & 7)) {
    return false;
  }
  const int32_t language = meta_data.expansion_language();
  return language == kAnyLanguage || token.language == kAnyLanguage || token.language == language;
}

bool PersistMetaData(const proto::TokenExpanderMetaData& meta_data,
                     StoragePersisterInterface* persister) {
  std::string bytes;
  return meta_data.SerializeToString(&bytes) &&
         buffer_utils::PersistStringAligned(bytes, 8, persister);
}

size_t MetaDataSerializedSize(const proto::TokenExpanderMetaData& meta_data) {
  // A 4-byte length plus the message, padded to 8, e.g. a 10-byte message gives 14, plus 2 zeros,
  // so 16.
  const size_t piece = 4 + meta_data.ByteSizeLong();
  return piece + buffer_utils::PaddingSize(piece, 8);
}

bool ReadMetaData(const MemoryChunk& chunk, size_t* offset,
                  proto::TokenExpanderMetaData* meta_data) {
  // Reading works on a copy, so `*offset` moves only when the read and the parse both succeed.
  size_t position = *offset;
  std::string bytes;
  if (!buffer_utils::ReadStringFromPtrWithLengthHeaderAligned(
          chunk.GetConstBasePointer(), chunk.GetSize(), 8, &position, &bytes) ||
      !meta_data->ParseFromString(bytes)) {
    return false;
  }
  *offset = position;
  return true;
}

}  // namespace token_expander_utils
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
