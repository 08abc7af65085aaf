/*
 * Keeps a table that maps a pair of jamo indices of one kind to a result index. Init fills it from
 * text rules and Load fills it from a little-endian byte block. Persist writes the table back out
 * as that same block. The table is a std::map keyed by (first, second), so Persist writes entries
 * in ascending pair order, and size_ matches the map's entry count, which goes into the block
 * header.
 */
#include "i18n/input/engine/hmm/internal/storage/korean_jamo_combiner.h"

#include <vector>

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

uint16_t ReadUint16(const char* bytes) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes);
  // Little-endian: the bytes 0x34 0x12 give 0x1234. Reading through unsigned char stops a byte
  // above 0x7F from being sign-extended into the high byte.
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

void WriteUint16(uint16_t value, std::vector<char>* out) {
  out->push_back(static_cast<char>(value & 0xFF));
  out->push_back(static_cast<char>(value >> 8));
}

}  // namespace

void KoreanJamoCombiner::Init(const Rules& rules) {
  for (const auto& rule : rules) {
    const std::string& first = rule.first.first;
    // Rules whose first part is of another kind are skipped, so the same rule set can be passed to
    // a combiner of each kind.
    if (KoreanDataUtils::GetHangulJamoType(first, /*extended=*/true) != jamo_type_) continue;
    int32_t indices[3] = {0, 0, 0};
    const std::string* texts[3] = {&first, &rule.first.second, &rule.second};
    for (int i = 0; i < 3; ++i) {
      if (!KoreanDataUtils::GetJamoIndex(*texts[i], jamo_type_, &indices[i])) indices[i] = 0;
    }
    // A later rule with the same index pair overwrites the result of an earlier one.
    combinations_[{static_cast<uint16_t>(indices[0]), static_cast<uint16_t>(indices[1])}] =
        static_cast<uint16_t>(indices[2]);
  }
  size_ = static_cast<uint16_t>(combinations_.size());
}

bool KoreanJamoCombiner::CombineTwoJamos(uint16_t first, uint16_t second,
                                         uint16_t* result) const {
  auto it = combinations_.find({first, second});
  if (it == combinations_.end()) return false;
  *result = it->second;
  return true;
}

size_t KoreanJamoCombiner::Load(const MemoryChunk& chunk) {
  const char* bytes = chunk.GetConstBasePointer();
  const size_t available = chunk.GetSize();
  if (bytes == nullptr || available < 2) return 0;
  const uint16_t count = ReadUint16(bytes);
  const size_t block_size = BlockSize(count);
  // BlockSize rounds 2 + 6 * count up to a multiple of 8. For example, count 3 needs 20 bytes, so
  // 24 must be available and 24 are returned.
  if (available < block_size) return 0;
  std::map<std::pair<uint16_t, uint16_t>, uint16_t> combinations;
  for (size_t i = 0; i < count; ++i) {
    const char* entry = bytes + 2 + 6 * i;
    combinations[{ReadUint16(entry), ReadUint16(entry + 2)}] = ReadUint16(entry + 4);
  }
  // A repeated pair keeps its later result, so the map may hold fewer entries than the count.
  combinations_ = std::move(combinations);
  size_ = static_cast<uint16_t>(combinations_.size());
  return block_size;
}

bool KoreanJamoCombiner::Persist(StoragePersisterInterface* persister) const {
  std::vector<char> block;
  block.reserve(GetSerializedSizeInBytes());
  WriteUint16(size_, &block);
  for (const auto& entry : combinations_) {
    WriteUint16(entry.first.first, &block);
    WriteUint16(entry.first.second, &block);
    WriteUint16(entry.second, &block);
  }
  // Pads with zero bytes up to the 8-byte multiple that Load consumes. Since size_ equals the map
  // size, the entries fill exactly 2 + 6 * size_ bytes before the padding.
  block.resize(GetSerializedSizeInBytes(), 0);
  return persister->Append(block.data(), block.size());
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
