// A cursor over the trie of the HTML standard's named character references: feed it the bytes
// after '&' one at a time, and it says whether they are a whole name, the start of one, or
// neither, and gives the replacement text of a whole name.
//
//   CharNameTrie trie;
//   for (char c : absl::string_view("hearts;")) {
//     if (trie.Advance(c) == CharNameTrie::kNoMatch) break;
//   }
//   if (trie.state() == CharNameTrie::kAccept) text = trie.GetText();  // "♥"
//
// The keys are the 2231 names without '&' and with their ';' ("amp;", "hearts;"); the 106 legacy
// names also appear without ';' ("amp"). The data are two files compiled into the library (the
// double-array trie and the replacement texts; see tools/html_entities/gen_html_entities.py),
// read in place, never copied, and bound on the first cursor constructed.
//
// Cursors are small values; each is used by one thread at a time, and any number may exist.
// Every index and text entry computed from the data is checked against the data's size, so a
// damaged table rejects a byte rather than reading outside it.
#ifndef WEBUTIL_HTML_CHAR_NAME_TRIE_H_
#define WEBUTIL_HTML_CHAR_NAME_TRIE_H_

#include <cstddef>
#include <cstdint>

#include "absl/strings/string_view.h"

namespace webutil {
namespace html {

class CharNameTrie {
 public:
  // How the bytes fed so far relate to the keys.
  enum State {
    kNoMatch = 0,  // the last byte was rejected: no key continues this way
    kPrefix = 1,   // some key begins with the bytes; they are not a whole key
    kAccept = 2,   // the bytes are a whole key
  };

  CharNameTrie();

  // Feeds one byte. On kNoMatch the cursor stays at the node before the byte.
  State Advance(uint8_t byte);
  State Advance(char byte) { return Advance(static_cast<uint8_t>(byte)); }

  // The state after the last Advance (kPrefix before the first).
  State state() const;

  // The replacement text (UTF-8, one or two code points) of the key just accepted; it lives for
  // the process. In any other state, logs an error and returns an empty view.
  absl::string_view GetText() const;

 private:
  // The two embedded files, bound once for the process.
  struct Data {
    const char* trie_data = nullptr;
    size_t trie_size = 0;
    const char* text_data = nullptr;
    size_t text_size = 0;
  };
  static const Data& GetData();

  // Unit `index`, which must be below num_units_.
  uint32_t Unit(size_t index) const;
  // Whether a text entry begins at `offset` and lies wholly inside the text file.
  bool IsTextEntry(uint32_t offset) const;
  State Reject();

  const Data& data_;
  size_t num_units_;
  size_t node_ = 0;
  // -1: no key ends here; -2: the last byte was rejected; otherwise the text offset of the key.
  int64_t value_ = -1;
};

}  // namespace html
}  // namespace webutil

#endif  // WEBUTIL_HTML_CHAR_NAME_TRIE_H_
