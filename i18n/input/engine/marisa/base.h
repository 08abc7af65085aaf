// Constants of the succinct trie store: error codes, the fields of a configuration word, and the
// limits that every stored count obeys.
//
// A trie is configured by one integer that packs the number of trie levels, the cache level, the
// tail mode and the node order (see `grimoire::trie::Config`). The same word, without the cache
// level, is stored in every trie image, so the values below are part of the image format.
#ifndef I18N_INPUT_ENGINE_MARISA_BASE_H_
#define I18N_INPUT_ENGINE_MARISA_BASE_H_

#include <cstddef>
#include <cstdint>

namespace marisa {

constexpr std::uint32_t MARISA_UINT32_MAX = 0xFFFFFFFFu;
constexpr std::size_t MARISA_SIZE_MAX = static_cast<std::size_t>(-1);

// Codes of `marisa::Exception`. Values 0 and 6 are never thrown.
enum ErrorCode {
  MARISA_STATE_ERROR = 1,   // an object is in the wrong state for the call
  MARISA_NULL_ERROR = 2,    // a null pointer where data is required
  MARISA_BOUND_ERROR = 3,   // an index or position out of range
  MARISA_RANGE_ERROR = 4,   // an empty string where one byte at least is required
  MARISA_CODE_ERROR = 5,    // an undefined flag or mode, or a descriptor of -1
  MARISA_SIZE_ERROR = 7,    // a size beyond what the format can hold
  MARISA_MEMORY_ERROR = 8,  // an allocation failed
  MARISA_IO_ERROR = 9,      // a read, write, map or open failed, or an image is too short
  MARISA_FORMAT_ERROR = 10  // an image is malformed
};

// Bits 0-6 of a configuration word: the number of trie levels, 1 to 127 (0 keeps the default).
enum NumTries {
  MARISA_MIN_NUM_TRIES = 0x00001,
  MARISA_MAX_NUM_TRIES = 0x0007F,
  MARISA_DEFAULT_NUM_TRIES = 0x00003
};

// Bits 7-11: about one transition is cached per that many keys.
enum CacheLevel {
  MARISA_CACHE_1_IN_128 = 0x00080,
  MARISA_CACHE_1_IN_256 = 0x00100,
  MARISA_CACHE_1_IN_512 = 0x00200,
  MARISA_CACHE_1_IN_1024 = 0x00400,
  MARISA_CACHE_1_IN_2048 = 0x00800,
  MARISA_DEFAULT_CACHE = MARISA_CACHE_1_IN_512
};

// Bits 12-15: how the labels of the last level are stored. Text mode ends each label with a zero
// byte; binary mode marks the last byte of each label in a bit vector and allows zero bytes.
enum marisa_tail_mode_ {
  MARISA_TAIL_TEXT = 0x01000,
  MARISA_TAIL_BINARY = 0x02000,
  MARISA_DEFAULT_TAIL = MARISA_TAIL_TEXT
};
typedef marisa_tail_mode_ TailMode;

// Bits 16-19: the order of the children of a node, and so of node and key ids: by falling total
// weight (ties in byte order) or by byte.
enum NodeOrder {
  MARISA_ORDER_BY_LABEL = 0x10000,
  MARISA_ORDER_BY_WEIGHT = 0x20000,
  MARISA_DEFAULT_ORDER = MARISA_ORDER_BY_WEIGHT
};

enum ConfigMask {
  MARISA_NUM_TRIES_MASK = 0x0007F,
  MARISA_CACHE_LEVEL_MASK = 0x00F80,
  MARISA_TAIL_MODE_MASK = 0x0F000,
  MARISA_NODE_ORDER_MASK = 0xF0000,
  MARISA_CONFIG_MASK = 0xFFFFF
};

// What a search by node id returns: the label of the edge into the node, or the whole key from
// the root to the node.
enum ReverseLookupType {
  MARISA_REVERSE_LOOKUP_EDGE = 0,
  MARISA_REVERSE_LOOKUP_KEY = 1
};

}  // namespace marisa

#endif  // I18N_INPUT_ENGINE_MARISA_BASE_H_
