/*
 * Builds, loads and reads the suffix store. build picks the mode, then build_ sorts the entries,
 * lays their strings into the byte buffer and returns each entry's offset, sharing bytes between
 * strings that end alike. map and read load the bytes and then the end flags, and validate that
 * every label ends inside the store. Each of these fills a temporary Tail and swaps it in, so a
 * throw leaves the tail as it was. restore, match and prefix_match walk one label from an offset
 * until ends_label marks its last byte.
 */
#include "i18n/input/engine/marisa/grimoire/trie/tail.h"

#include "i18n/input/engine/marisa/exception.h"
#include "i18n/input/engine/marisa/grimoire/algorithm/sort.h"
#include "i18n/input/engine/marisa/grimoire/trie/state.h"

namespace marisa {
namespace grimoire {
namespace trie {

void Tail::build(vector::Vector<Entry>& entries, vector::Vector<std::uint32_t>* offsets,
                 TailMode mode) {
  MARISA_THROW_IF(offsets == NULL, MARISA_NULL_ERROR);
  switch (mode) {
    case MARISA_TAIL_TEXT:
      // The scan stops at the first string that holds a zero byte, since such a byte would read as
      // a text-mode terminator.
      for (std::size_t i = 0; i < entries.size() && mode == MARISA_TAIL_TEXT; ++i) {
        const Entry entry = entries[i];
        for (std::size_t j = 0; j < entry.length(); ++j) {
          if (entry[j] == '\0') {
            mode = MARISA_TAIL_BINARY;
            break;
          }
        }
      }
      break;
    case MARISA_TAIL_BINARY:
      break;
    default:
      MARISA_THROW(MARISA_CODE_ERROR, "undefined tail mode");
  }
  Tail temp;
  temp.build_(entries, offsets, mode);
  swap(temp);
}

void Tail::map(io::Mapper& mapper) {
  Tail temp;
  temp.map_(mapper);
  swap(temp);
}

void Tail::read(io::Reader& reader) {
  Tail temp;
  temp.read_(reader);
  swap(temp);
}

void Tail::write(io::Writer& writer) const {
  write_(writer);
}

void Tail::restore(Agent& agent, std::size_t offset) const {
  vector::Vector<char>& key_buf = agent.state().key_buf();
  // At least one byte is appended, so `offset` must start a non-empty label.
  do {
    key_buf.push_back(buf_[offset]);
  } while (!ends_label(offset++));
}

bool Tail::match(Agent& agent, std::size_t offset) const {
  State& state = agent.state();
  const Query& query = agent.query();
  std::size_t query_pos = state.query_pos();
  do {
    const char byte = query[query_pos];
    if (buf_[offset] != byte && !state.is_wildcard(static_cast<unsigned char>(byte))) {
      return false;
    }
    // The query position advances after each matched byte and stays advanced even when a later
    // byte fails.
    state.set_query_pos(++query_pos);
    if (ends_label(offset)) {
      return true;
    }
    ++offset;
  } while (query_pos < query.length());
  // The query ran out before the label ended.
  return false;
}

bool Tail::prefix_match(Agent& agent, std::size_t offset) const {
  State& state = agent.state();
  const Query& query = agent.query();
  vector::Vector<char>& key_buf = state.key_buf();
  std::size_t query_pos = state.query_pos();
  do {
    // Bytes are compared exactly; no wildcard applies here.
    if (buf_[offset] != query[query_pos]) {
      return false;
    }
    key_buf.push_back(buf_[offset]);
    state.set_query_pos(++query_pos);
    if (ends_label(offset)) {
      return true;
    }
    ++offset;
  } while (query_pos < query.length());
  // The query ended inside the label: complete the label.
  do {
    key_buf.push_back(buf_[offset]);
  } while (!ends_label(offset++));
  return true;
}

bool Tail::is_label_offset(std::size_t offset) const {
  // In text mode a zero byte at `offset` is a terminator, that is, an empty label. In binary mode
  // validate has required the last end flag, so any in-range offset reaches an end.
  return (offset < buf_.size()) && (!end_flags_.empty() || buf_[offset] != '\0');
}

void Tail::swap(Tail& rhs) {
  buf_.swap(rhs.buf_);
  end_flags_.swap(rhs.end_flags_);
}

void Tail::build_(vector::Vector<Entry>& entries, vector::Vector<std::uint32_t>* offsets,
                  TailMode mode) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Ids record the original positions, because the sort reorders the entries while offsets are
    // written by id.
    entries[i].set_id(i);
  }
  algorithm::sort(entries.begin(), entries.end());

  vector::Vector<std::uint32_t> temp_offsets;
  temp_offsets.resize(entries.size(), 0);

  // Walking from the greatest string down, a string that is a prefix of the one before it (read
  // backwards: a suffix of it) takes its offset inside that one instead of new bytes.
  const Entry dummy;
  const Entry* last = &dummy;
  for (std::size_t i = entries.size(); i > 0; --i) {
    const Entry& current = entries[i - 1];
    // Empty strings are rejected, so every stored or shared label has at least one byte.
    MARISA_THROW_IF(current.length() == 0, MARISA_RANGE_ERROR);
    std::size_t match = 0;
    while ((match < current.length()) && (match < last->length()) &&
           ((*last)[match] == current[match])) {
      ++match;
    }
    // All of current matched the first bytes of a real previous string. With lengths 5 and 3, for
    // example, current takes the previous offset plus 2, where those shared bytes are stored; it
    // also reuses that string's terminator or end flag.
    if ((match == current.length()) && (last->length() != 0)) {
      temp_offsets[current.id()] =
          static_cast<std::uint32_t>(temp_offsets[last->id()] + (last->length() - match));
    } else {
      temp_offsets[current.id()] = static_cast<std::uint32_t>(buf_.size());
      for (std::size_t j = 1; j <= current.length(); ++j) {
        buf_.push_back(current[current.length() - j]);
      }
      // Text mode ends each label with a zero byte; binary mode adds one flag per byte, true only
      // on the last.
      if (mode == MARISA_TAIL_TEXT) {
        buf_.push_back('\0');
      } else {
        for (std::size_t j = 1; j < current.length(); ++j) {
          end_flags_.push_back(false);
        }
        end_flags_.push_back(true);
      }
      // Checked after each append so that every offset fits in 32 bits.
      MARISA_THROW_IF(buf_.size() > MARISA_UINT32_MAX, MARISA_SIZE_ERROR);
    }
    last = &current;
  }
  buf_.shrink();

  // `offsets` is replaced only once the whole build has succeeded.
  offsets->swap(temp_offsets);
}

void Tail::map_(io::Mapper& mapper) {
  buf_.map(mapper);
  end_flags_.map(mapper);
  validate();
}

void Tail::read_(io::Reader& reader) {
  buf_.read(reader);
  end_flags_.read(reader);
  validate();
}

void Tail::write_(io::Writer& writer) const {
  buf_.write(writer);
  end_flags_.write(writer);
}

void Tail::validate() const {
  if (end_flags_.empty()) {
    // In text mode a non-empty store must end with a terminator, so a scan of ends_label stops
    // inside it.
    MARISA_THROW_IF(!buf_.empty() && (buf_.back() != '\0'), MARISA_FORMAT_ERROR);
  } else {
    // In binary mode there must be one flag per byte, and the last byte must end a label.
    MARISA_THROW_IF(end_flags_.size() != buf_.size(), MARISA_FORMAT_ERROR);
    MARISA_THROW_IF(!end_flags_[end_flags_.size() - 1], MARISA_FORMAT_ERROR);
  }
}

}  // namespace trie
}  // namespace grimoire
}  // namespace marisa
