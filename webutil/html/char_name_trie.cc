/*
 * `CharNameTrie` walks a double-array trie one byte at a time, mapping a name to an entry in a
 * text blob. Each entry is a length byte followed by that many bytes. `GetData` binds the two
 * embedded blobs once per process. `Advance` moves `node_` to a child by XOR and records the
 * outcome in `value_`: -2 means no match, -1 means a prefix, and a non-negative value is the text
 * offset. Every index is bounds-checked before it is read.
 */
#include "webutil/html/char_name_trie.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "absl/base/internal/endian.h"
#include "absl/log/log.h"
#include "absl/strings/string_view.h"
#include "file/memfile/file_toc.h"
#include "webutil/html/char_name_trie_embed.h"

namespace webutil {
namespace html {
namespace {

// The unit format of the double array: a byte label (bit 31 set on value units, so that they
// match no byte), a leaf flag, and the XOR offset from a node to its children's block.
constexpr uint32_t kLeafFlag = 0x100;
// When set, the stored offset is shifted left by 8.
constexpr uint32_t kOffsetShiftFlag = 0x200;
constexpr uint32_t kLabelMask = 0x800000FF;
constexpr uint32_t kValueMask = 0x7FFFFFFF;

uint32_t Label(uint32_t unit) { return unit & kLabelMask; }
bool HasLeaf(uint32_t unit) { return (unit & kLeafFlag) != 0; }
// Bits 10 and up hold the offset. For example, 3 in those bits with the shift flag set gives 3<<8
// = 768.
size_t Offset(uint32_t unit) {
  return static_cast<size_t>(unit >> 10) << ((unit & kOffsetShiftFlag) != 0 ? 8 : 0);
}

constexpr char kTrieFileName[] = "char_name_trie.dat";

}  // namespace

const CharNameTrie::Data& CharNameTrie::GetData() {
  // The static local is initialised once, on first call.
  static const Data data = [] {
    Data bound;
    const FileToc* toc = char_name_trie_embed_create();
    // The table of contents ends at a null name. Any entry other than the trie file is taken as
    // the text blob.
    for (; toc->name != nullptr; ++toc) {
      if (std::strcmp(toc->name, kTrieFileName) == 0) {
        bound.trie_data = toc->data;
        bound.trie_size = toc->size;
      } else {
        bound.text_data = toc->data;
        bound.text_size = toc->size;
      }
    }
    return bound;
  }();
  return data;
}

// Units are 4 bytes, so trailing bytes short of a unit are ignored.
CharNameTrie::CharNameTrie() : data_(GetData()), num_units_(data_.trie_size / 4) {}

uint32_t CharNameTrie::Unit(size_t index) const {
  return absl::little_endian::Load32(data_.trie_data + 4 * index);
}

// The entry is valid only if its length byte fits in the blob. With `text_size` 10 and offset 7,
// the length may be at most 2.
bool CharNameTrie::IsTextEntry(uint32_t offset) const {
  if (offset >= data_.text_size) return false;
  const size_t length = static_cast<unsigned char>(data_.text_data[offset]);
  return length <= data_.text_size - offset - 1;
}

// Setting -2 makes `state()` report `kNoMatch`.
CharNameTrie::State CharNameTrie::Reject() {
  value_ = -2;
  return kNoMatch;
}

CharNameTrie::State CharNameTrie::Advance(uint8_t byte) {
  if (node_ >= num_units_) return Reject();
  // The child index is the node XOR its offset XOR the byte. The child's label must equal the
  // byte, and value units have bit 31 set in their label, so they never match.
  const size_t next = node_ ^ Offset(Unit(node_)) ^ byte;
  if (next >= num_units_ || Label(Unit(next)) != byte) return Reject();
  node_ = next;
  const uint32_t unit = Unit(next);
  if (!HasLeaf(unit)) {
    value_ = -1;
    return kPrefix;
  }
  // The value unit sits at the leaf node XOR its own offset.
  const size_t value_index = next ^ Offset(unit);
  if (value_index >= num_units_) return Reject();
  // Masks off bit 31, the value-unit marker, leaving the text offset.
  const uint32_t text_offset = Unit(value_index) & kValueMask;
  if (!IsTextEntry(text_offset)) return Reject();
  value_ = text_offset;
  return kAccept;
}

CharNameTrie::State CharNameTrie::state() const {
  if (value_ >= 0) return kAccept;
  return value_ == -2 ? kNoMatch : kPrefix;
}

absl::string_view CharNameTrie::GetText() const {
  // Outside `kAccept`, this logs and returns an empty view.
  if (value_ < 0) {
    LOG(ERROR) << "GetText() called when State is not kAccept";
    return absl::string_view();
  }
  const char* entry = data_.text_data + value_;
  return absl::string_view(entry + 1, static_cast<unsigned char>(entry[0]));
}

}  // namespace html
}  // namespace webutil
