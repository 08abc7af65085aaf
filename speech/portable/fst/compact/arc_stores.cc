/*
 * Builds, reads and writes the one-bit-per-arc store of tree arcs. The bits are packed 64 to a
 * word and held through shared_ptr together with a BitmapIndex that points into those words, so
 * copies of a store share both.
 */
#include "speech/portable/fst/compact/arc_stores.h"

#include "absl/log/check.h"

namespace speech {
namespace {

constexpr uint64_t kWordBits = 64;

// Rounds up: 0 bits need 0 words, 64 need 1 and 65 need 2.
uint64_t WordsFor(uint64_t num_bits) {
  return num_bits / kWordBits + (num_bits % kWordBits != 0 ? 1 : 0);
}

}  // namespace

// An empty word vector with no rank index; Rank works here only at position 0.
BitVectorArcTypeStore::BitVectorArcTypeStore()
    : bits_(std::make_shared<const std::vector<uint64_t>>()) {}

BitVectorArcTypeStore::BitVectorArcTypeStore(const std::vector<bool>& is_tree_arc)
    : BitVectorArcTypeStore(
          [&is_tree_arc] {
            // Bit p goes to bit p % 64 of word p / 64; for example, p = 70 sets bit 6 of word 1.
            std::vector<uint64_t> words(WordsFor(is_tree_arc.size()), 0);
            for (size_t p = 0; p < is_tree_arc.size(); ++p) {
              if (is_tree_arc[p]) words[p / kWordBits] |= uint64_t{1} << (p % kWordBits);
            }
            return words;
          }(),
          is_tree_arc.size()) {}

BitVectorArcTypeStore::BitVectorArcTypeStore(std::vector<uint64_t> words, uint64_t num_bits)
    : num_bits_(num_bits) {
  // A mismatched word count stops the process rather than returning an error.
  CHECK_EQ(words.size(), WordsFor(num_bits));
  auto bits = std::make_shared<const std::vector<uint64_t>>(std::move(words));
  // The index points into the words, which the store keeps alive beside it.
  if (num_bits > 0) {
    // With zero bits no index is built and rank_index_ stays null, which Rank covers by answering
    // position 0 itself.
    rank_index_ = std::make_shared<const nlp_fst::BitmapIndex>(
        bits->data(), num_bits, /*enable_select_0_index=*/false,
        /*enable_select_1_index=*/false);
  }
  // Moving the shared_ptr leaves the vector and its data pointer in place, so the index built from
  // bits->data() stays valid.
  bits_ = std::move(bits);
}

uint64_t BitVectorArcTypeStore::Rank(uint64_t position) const {
  // Position 0 needs no index, so NumTreeArcs of an empty store is 0 without one.
  return position == 0 ? 0 : rank_index_->Rank1(position);
}

std::optional<BitVectorArcTypeStore> BitVectorArcTypeStore::Read(std::istream& stream) {
  if (!block_io::ReadMagicAndVersion(stream, kMagic, kVersion)) return std::nullopt;
  const std::optional<uint64_t> num_bits = block_io::ReadUint64(stream);
  const std::optional<uint64_t> num_words = block_io::ReadUint64(stream);
  if (!num_bits.has_value() || !num_words.has_value()) return std::nullopt;
  // Both counts come from the file: they must agree, and the words must be in the stream,
  // before a vector of that size is allocated.
  if (*num_words != WordsFor(*num_bits)) return std::nullopt;
  const std::optional<uint64_t> left = block_io::BytesLeft(stream);
  // Dividing the byte count by 8, rather than multiplying the word count, cannot overflow.
  if (!left.has_value() || *num_words > *left / sizeof(uint64_t)) return std::nullopt;
  std::vector<uint64_t> words(*num_words);
  for (uint64_t& word : words) {
    const std::optional<uint64_t> read = block_io::ReadUint64(stream);
    if (!read.has_value()) return std::nullopt;
    word = *read;
  }
  // The count check above guarantees that the constructor's CHECK holds.
  return BitVectorArcTypeStore(std::move(words), *num_bits);
}

bool BitVectorArcTypeStore::Write(std::ostream& stream) const {
  block_io::WriteMagicAndVersion(stream, kMagic, kVersion);
  block_io::WriteUint64(stream, num_bits_);
  block_io::WriteUint64(stream, bits_->size());
  for (const uint64_t word : *bits_) block_io::WriteUint64(stream, word);
  // Only the stream's final state is checked; a failed write part way sets it and stays set.
  return static_cast<bool>(stream);
}

}  // namespace speech
