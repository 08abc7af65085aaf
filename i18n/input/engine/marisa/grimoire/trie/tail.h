// The suffix store of a trie's last level: the labels that no further level takes.
//
// A label is addressed by the offset of its first byte. In text mode each label ends with a zero
// byte; in binary mode (used when a label holds a zero byte) a bit vector marks each label's last
// byte. Labels that end alike share their bytes: a label that is a suffix of another is stored as
// an offset into it.
//
// Loading checks that every label ends inside the store, and the trie checks that each of its
// links is the offset of a non-empty label, so the matching operations never read past the bytes.
// Const operations may run on several threads at once, each with its own agent.
#ifndef I18N_INPUT_ENGINE_MARISA_GRIMOIRE_TRIE_TAIL_H_
#define I18N_INPUT_ENGINE_MARISA_GRIMOIRE_TRIE_TAIL_H_

#include <cstddef>
#include <cstdint>

#include "i18n/input/engine/marisa/agent.h"
#include "i18n/input/engine/marisa/base.h"
#include "i18n/input/engine/marisa/grimoire/io/mapper.h"
#include "i18n/input/engine/marisa/grimoire/io/reader.h"
#include "i18n/input/engine/marisa/grimoire/io/writer.h"
#include "i18n/input/engine/marisa/grimoire/trie/entry.h"
#include "i18n/input/engine/marisa/grimoire/vector/bit_vector.h"
#include "i18n/input/engine/marisa/grimoire/vector/vector.h"

namespace marisa {
namespace grimoire {
namespace trie {

class Tail {
 public:
  Tail() = default;
  Tail(const Tail&) = delete;
  Tail& operator=(const Tail&) = delete;

  // Stores the strings of `entries` and writes, for entry i, the offset of its string into
  // `(*offsets)[i]`. Text mode falls back to binary mode when a string holds a zero byte. Throws
  // MARISA_NULL_ERROR for null offsets, MARISA_CODE_ERROR for an undefined mode, MARISA_RANGE_ERROR
  // for an empty string and MARISA_SIZE_ERROR when the store would pass 0xFFFFFFFF bytes.
  void build(vector::Vector<Entry>& entries, vector::Vector<std::uint32_t>* offsets,
             TailMode mode);

  // Loading: the errors of the vectors, and MARISA_FORMAT_ERROR when the last label does not end
  // inside the store. On failure the tail is unchanged.
  void map(io::Mapper& mapper);
  void read(io::Reader& reader);
  void write(io::Writer& writer) const;

  // Appends the label at `offset` to the agent's key buffer.
  void restore(Agent& agent, std::size_t offset) const;
  // Matches the label at `offset` against the query from the state's query position, advancing
  // it as bytes match (the query's wildcard byte matches any byte). True when the whole label
  // matched; false may leave the position advanced.
  bool match(Agent& agent, std::size_t offset) const;
  // The same without wildcard, appending what matched to the key buffer; when the query ends
  // inside the label, appends the rest of the label and answers true.
  bool prefix_match(Agent& agent, std::size_t offset) const;

  // Whether `offset` starts a non-empty label that ends inside the store.
  bool is_label_offset(std::size_t offset) const;

  char operator[](std::size_t offset) const { return buf_[offset]; }

  TailMode mode() const { return end_flags_.empty() ? MARISA_TAIL_TEXT : MARISA_TAIL_BINARY; }

  bool empty() const { return buf_.empty(); }
  std::size_t size() const { return buf_.size(); }
  std::size_t total_size() const { return buf_.total_size() + end_flags_.total_size(); }
  std::size_t io_size() const { return buf_.io_size() + end_flags_.io_size(); }

  void clear() { Tail().swap(*this); }
  void swap(Tail& rhs);

 private:
  void build_(vector::Vector<Entry>& entries, vector::Vector<std::uint32_t>* offsets,
              TailMode mode);

  void map_(io::Mapper& mapper);
  void read_(io::Reader& reader);
  void write_(io::Writer& writer) const;

  // Throws MARISA_FORMAT_ERROR unless every label ends inside the store.
  void validate() const;

  // Whether the byte at `offset` is the last of its label.
  bool ends_label(std::size_t offset) const {
    return end_flags_.empty() ? (buf_[offset + 1] == '\0') : end_flags_[offset];
  }

  vector::Vector<char> buf_;
  vector::BitVector end_flags_;
};

}  // namespace trie
}  // namespace grimoire
}  // namespace marisa

#endif  // I18N_INPUT_ENGINE_MARISA_GRIMOIRE_TRIE_TAIL_H_
