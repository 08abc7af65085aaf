/*
 * Encodes and decodes the part-of-speech and cost fields of a token record. A writer picks a
 * PosField with ChoosePosField and writes it with WritePos; a reader passes the same field to
 * ReadPos, which reads as many bytes as PosFieldSize gives. Costs go through WriteCost and
 * ReadCost, where bit 7 of the first byte tells the one-byte form from the two-byte form. Every
 * read goes through TokenReader, so a short record yields zeros and a false ok().
 */
#include "i18n/cjk/ja/i18n_kestrin/dictionary/token_fields.h"

#include "absl/log/check.h"

namespace i18n_kestrin {
namespace dictionary {
namespace token_fields {

PosField ChoosePosField(const std::vector<TokenInfo>& tokens, size_t index) {
  const TokenInfo& token_info = tokens[index];
  const Token& token = *token_info.token;
  // Ids must fit in 12 bits because the three-byte form packs two of them into 24 bits.
  CHECK(token.lid <= kMaxPosId && token.rid <= kMaxPosId)
      << "Too large pos id: lid " << token.lid << ", rid " << token.rid;
  switch (token_info.pos_kind) {
    case TokenInfo::kPosFrequent:
      return kPosFieldFrequent;
    case TokenInfo::kPosSameAsPrevious:
      // Same-as-previous needs an earlier token to copy from.
      CHECK_GT(index, 0) << "First token cannot become the SameAsPrevPos.";
      return kPosFieldSameAsPrevious;
    default:
      // With explicit ids, equal lid and rid take two bytes, otherwise three.
      return token.lid == token.rid ? kPosFieldLidEqualsRid : kPosFieldThreeBytes;
  }
}

void WritePos(PosField field, const TokenInfo& token_info, std::string* output) {
  const Token& token = *token_info.token;
  switch (field) {
    case kPosFieldFrequent: {
      const int32_t id = token_info.frequent_pos_index;
      CHECK(id >= 0);
      // One byte holds the index; a larger one would be stored as another index.
      CHECK(id <= 0xFF) << "frequent pos index " << id << " does not fit in one byte";
      output->push_back(static_cast<char>(id));
      break;
    }
    case kPosFieldThreeBytes:
      // Example: lid 0x123 and rid 0x456 give the bytes 0x23, 0x61, 0x45.
      output->push_back(static_cast<char>(token.lid & 0xFF));
      output->push_back(static_cast<char>((token.lid >> 8) | ((token.rid & 0x0F) << 4)));
      output->push_back(static_cast<char>(token.rid >> 4));
      break;
    case kPosFieldLidEqualsRid:
      // Low byte first.
      output->push_back(static_cast<char>(token.lid & 0xFF));
      output->push_back(static_cast<char>(token.lid >> 8));
      break;
    case kPosFieldSameAsPrevious:
      break;
  }
}

void ReadPos(PosField field, TokenReader* reader, TokenInfo* token_info) {
  Token* token = token_info->token.get();
  switch (field) {
    case kPosFieldFrequent:
      // Only the index is read; ResolveFrequentPos later looks the ids up in the frequent table.
      token_info->frequent_pos_index = reader->Next();
      token_info->pos_kind = TokenInfo::kPosFrequent;
      break;
    case kPosFieldThreeBytes: {
      const uint32_t byte0 = reader->Next();
      const uint32_t byte1 = reader->Next();
      const uint32_t byte2 = reader->Next();
      // Inverse of WritePos: the bytes 0x23, 0x61, 0x45 give lid 0x123 and rid 0x456.
      token->lid = byte0 | (byte1 & 0x0F) << 8;
      token->rid = byte1 >> 4 | byte2 << 4;
      break;
    }
    case kPosFieldLidEqualsRid: {
      const uint32_t byte0 = reader->Next();
      const uint32_t byte1 = reader->Next();
      token->lid = byte0 | byte1 << 8;
      token->rid = token->lid;
      break;
    }
    case kPosFieldSameAsPrevious:
      // lid and rid are not touched, so they keep whatever the Token held before.
      token_info->pos_kind = TokenInfo::kPosSameAsPrevious;
      break;
  }
}

int PosFieldSize(PosField field) {
  // Indexed by the PosField values 0 to 3, in enum order.
  static constexpr int kSizes[] = {1, 3, 2, 0};
  return kSizes[field];
}

void WriteCost(int32_t cost, bool high_byte_only, std::string* output) {
  // Fifteen bits, because the top bit of the first byte marks the one-byte form.
  CHECK(cost <= kCostMax) << "token->cost <= kCostMax: Assuming cost is within 15bits.";
  if (high_byte_only) {
    // Drops the low byte: a cost of 0x1234 is stored as 0x92 and reads back as 0x1200.
    output->push_back(static_cast<char>((cost >> 8) | 0x80));
  } else {
    output->push_back(static_cast<char>(cost >> 8));
    output->push_back(static_cast<char>(cost & 0xFF));
  }
}

int32_t ReadCost(TokenReader* reader) {
  const int32_t high = reader->Next();
  if (high & 0x80) return (high & 0x7F) << 8;
  return high << 8 | reader->Next();
}

// Reads and discards, so the reader advances by one or two bytes, matching how the cost was
// stored.
void SkipCost(TokenReader* reader) { ReadCost(reader); }

}  // namespace token_fields
}  // namespace dictionary
}  // namespace i18n_kestrin
