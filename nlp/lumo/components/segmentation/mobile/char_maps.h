// The character and character-pair maps of a segmenter model: from the UTF-8 bytes of one
// character (or of two neighbouring characters) to an id. They are built from compiled-in token
// lists: UTF-8 entries each followed by a zero byte, ended by an empty entry (two zero bytes in a
// row); entry p gets id p. The views point into the list, which must outlive the map.
// Read-only after construction; lookups may run on several threads.
#ifndef NLP_LUMO_COMPONENTS_SEGMENTATION_MOBILE_CHAR_MAPS_H_
#define NLP_LUMO_COMPONENTS_SEGMENTATION_MOBILE_CHAR_MAPS_H_

#include <cstddef>
#include <cstdint>
#include "absl/container/flat_hash_map.h"
#include "absl/strings/string_view.h"

namespace nlp_lumo {
namespace mobile {

// A map from entries of a token list to their positions.
class TokenListMap {
 public:
  // Maps the entries of the list at `list`, which spans at most `size` bytes (the list ends at
  // its empty entry or at `size`, whichever comes first). A repeated entry is a fatal check
  // ("duplicate key: "): the lists are compiled in.
  TokenListMap(const char* list, size_t size);
  TokenListMap(const TokenListMap&) = delete;
  TokenListMap& operator=(const TokenListMap&) = delete;

  // The id of `key`, or -1.
  int32_t Find(absl::string_view key) const {
    const auto it = ids_.find(key);
    return it == ids_.end() ? -1 : it->second;
  }
  int size() const { return static_cast<int>(ids_.size()); }

 private:
  absl::flat_hash_map<absl::string_view, int32_t> ids_;
};

// Single characters (one to three bytes each).
class CJKTCharacterMap : public TokenListMap {
 public:
  using TokenListMap::TokenListMap;
};

// Pairs of neighbouring characters.
class CJKTCharBigramMap : public TokenListMap {
 public:
  using TokenListMap::TokenListMap;
};

}  // namespace mobile
}  // namespace nlp_lumo

#endif  // NLP_LUMO_COMPONENTS_SEGMENTATION_MOBILE_CHAR_MAPS_H_
