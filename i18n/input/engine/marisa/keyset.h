// The set of keys from which a succinct trie is built.
//
// A key set copies every pushed key into its own blocks (short keys share 4096-byte blocks, keys
// longer than 1024 bytes get a block of their own), so the caller's bytes need not outlive the
// push. `Trie::build` reads the keys and writes each key's id back into its record: after a build,
// `keyset[i].id()` is the key id of the i-th pushed key (equal strings share one id).
//
// Not thread-safe. Throws MARISA_MEMORY_ERROR when a block cannot be allocated.
#ifndef I18N_INPUT_ENGINE_MARISA_KEYSET_H_
#define I18N_INPUT_ENGINE_MARISA_KEYSET_H_

#include <cstddef>

#include "i18n/input/engine/marisa/key.h"
#include "i18n/input/engine/marisa/scoped_ptr.h"

namespace marisa {

class Keyset {
 public:
  enum {
    BASE_BLOCK_SIZE = 4096,
    EXTRA_BLOCK_SIZE = 1024,
    KEY_BLOCK_SIZE = 256
  };

  Keyset();
  Keyset(const Keyset&) = delete;
  Keyset& operator=(const Keyset&) = delete;

  // Copies the key's bytes and keeps its id/weight word.
  void push_back(const Key& key);
  // The same, with one extra byte `end_marker` stored after the copy (not counted in the length).
  void push_back(const Key& key, char end_marker);
  // The zero-terminated string with weight 1.0. Throws MARISA_NULL_ERROR for a null string.
  void push_back(const char* str);
  // Throws MARISA_NULL_ERROR for a null pointer with a non-zero length and MARISA_SIZE_ERROR for a
  // length above 0xFFFFFFFF.
  void push_back(const char* ptr, std::size_t length, float weight = 1.0);

  const Key& operator[](std::size_t i) const {
    return key_blocks_[i / KEY_BLOCK_SIZE][i % KEY_BLOCK_SIZE];
  }
  Key& operator[](std::size_t i) { return key_blocks_[i / KEY_BLOCK_SIZE][i % KEY_BLOCK_SIZE]; }

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  std::size_t total_length() const { return total_length_; }

  // Forgets the keys but keeps the allocated blocks for reuse.
  void reset();
  // Frees everything.
  void clear();
  void swap(Keyset& rhs);

 private:
  // Room for `size` bytes of a new key, and a record for it.
  char* reserve(std::size_t size);

  void append_base_block();
  void append_extra_block(std::size_t size);
  void append_key_block();

  scoped_array<scoped_array<char> > base_blocks_;
  std::size_t base_blocks_size_;
  std::size_t base_blocks_capacity_;
  scoped_array<scoped_array<char> > extra_blocks_;
  std::size_t extra_blocks_size_;
  std::size_t extra_blocks_capacity_;
  scoped_array<scoped_array<Key> > key_blocks_;
  std::size_t key_blocks_size_;
  std::size_t key_blocks_capacity_;
  char* ptr_;
  std::size_t avail_;
  std::size_t size_;
  std::size_t total_length_;
};

}  // namespace marisa

#endif  // I18N_INPUT_ENGINE_MARISA_KEYSET_H_
