/*
 * Decodes HTML character references. Unescape copies the text up to each '&' and passes the rest
 * to DecodeReference, which sends a '#' to DecodeNumeric and anything else to DecodeNamed. Each
 * helper advances the view past what it used and appends to `out`; on failure Unescape puts the
 * '&' back as plain text. UnescapeDataChar does one such step, and LookupCharName asks the trie
 * about a name followed by ';'.
 */
#include "webutil/html/char_refs.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/strings/ascii.h"
#include "absl/strings/string_view.h"
#include "util/utf8/internal/rune.h"
#include "webutil/html/char_name_trie.h"
#include "webutil/html/numeric_char_ref.h"

namespace webutil {
namespace html {
namespace {

void AppendCodePoint(int32_t code_point, std::string* out) {
  char utf8[UTFmax];
  const Rune rune = code_point;
  // runetochar returns the number of UTF-8 bytes it wrote, and UTFmax bounds the buffer.
  out->append(utf8, runetochar(utf8, &rune));
}

// `*text` begins after "&#". Appends the code point and drops the digits and a following ';'.
bool DecodeNumeric(absl::string_view* text, std::string* out) {
  // Index 0 is the '#', so only the byte after it can mark hex.
  const bool hex = text->size() >= 2 && ((*text)[1] == 'x' || (*text)[1] == 'X');
  const char* digits = text->data() + (hex ? 2 : 1);
  const char* end = text->data() + text->size();
  const char* stop = nullptr;
  const int32_t code_point =
      hex ? strto32_base16(digits, end, &stop) : strto32_base10(digits, end, &stop);
  // A negative value means there is no reference. "&#0;", "&#x0;" and "&#x;" stay text this way,
  // with the view still at '#' and nothing appended.
  if (code_point < 0) return false;
  // `stop` points past the digits that were used, so this drops '#', any 'x' and the digits.
  text->remove_prefix(static_cast<size_t>(stop - text->data()));
  if (!text->empty() && text->front() == ';') text->remove_prefix(1);
  AppendCodePoint(code_point, out);
  return true;
}

// `*text` begins after '&'. Finds the longest key the name bytes reach.
bool DecodeNamed(absl::string_view* text, bool attribute, std::string* out) {
  CharNameTrie trie;
  size_t accepted_end = 0;
  absl::string_view accepted_text;
  // The loop records the end of the latest accepted key and keeps going for a longer one. In
  // "notit;", the bytes "not" are accepted (end 3), "i" is a prefix and the second "t" is
  // rejected, so "¬" is appended and "it;" is left as text.
  for (size_t i = 0; i < text->size(); ++i) {
    const char byte = (*text)[i];
    const CharNameTrie::State state = trie.Advance(byte);
    if (state == CharNameTrie::kNoMatch) break;
    if (state != CharNameTrie::kAccept) continue;
    accepted_end = i + 1;
    accepted_text = trie.GetText();
    // An accepted key ending in ';' ends the match at once, so no longer match is sought.
    if (byte == ';') break;
  }
  // No byte reached a key, so the view is left just after the '&' and nothing is appended.
  if (accepted_end == 0) return false;
  // A legacy name without ';' inside an attribute value is text when a name-like byte follows.
  if (attribute && (*text)[accepted_end - 1] != ';' && accepted_end < text->size()) {
    const char next = (*text)[accepted_end];
    // Returning before remove_prefix makes the caller treat only the '&' as text, so "&amp=" stays
    // whole in attributes.
    if (next == '=' || absl::ascii_isalnum(static_cast<unsigned char>(next))) return false;
  }
  text->remove_prefix(accepted_end);
  out->append(accepted_text.data(), accepted_text.size());
  return true;
}

// `*text` begins with '&'. On success appends the decoded text and drops the reference; on
// failure only the '&' has been dropped and nothing appended.
bool DecodeReference(absl::string_view* text, bool attribute, std::string* out) {
  // The size is kept with the '&' for the numeric check. Fewer than 4 bytes in all, as in "&#9",
  // stays text.
  const size_t size_with_ampersand = text->size();
  text->remove_prefix(1);
  if (text->empty()) return false;
  if (text->front() == '#') {
    if (size_with_ampersand < 4) return false;
    return DecodeNumeric(text, out);
  }
  return DecodeNamed(text, attribute, out);
}

std::string Unescape(absl::string_view text, bool attribute) {
  std::string out;
  // Decoding never lengthens the text, so one reservation of the input size is enough.
  out.reserve(text.size());
  while (true) {
    const size_t amp = text.find('&');
    if (amp == absl::string_view::npos) {
      out.append(text.data(), text.size());
      return out;
    }
    out.append(text.data(), amp);
    text.remove_prefix(amp);
    // On failure the view is already past the '&', so scanning resumes after it. For example
    // "&&amp;&" gives "&&&".
    if (!DecodeReference(&text, attribute, &out)) out.push_back('&');
  }
}

}  // namespace

std::string UnescapeData(absl::string_view text) { return Unescape(text, false); }

std::string UnescapeAttribute(absl::string_view text) { return Unescape(text, true); }

// False covers a plain byte, an empty view and a failed '&'; in the last case the view has moved
// past the '&' only, so "&zz&" leaves "zz&".
bool UnescapeDataChar(absl::string_view* text, std::string* out) {
  if (text->empty()) return false;
  if (text->front() == '&') {
    if (DecodeReference(text, false, out)) return true;
    out->push_back('&');
    return false;
  }
  out->push_back(text->front());
  text->remove_prefix(1);
  return false;
}

// Only the ';' form of a name counts. "amp" succeeds through "amp;", while "hearts;" fails because
// "hearts;;" is rejected at its second ';'.
bool LookupCharName(absl::string_view name, absl::string_view* text) {
  CharNameTrie trie;
  for (char byte : name) {
    if (trie.Advance(byte) == CharNameTrie::kNoMatch) return false;
  }
  if (trie.Advance(';') != CharNameTrie::kAccept) return false;
  *text = trie.GetText();
  return true;
}

}  // namespace html
}  // namespace webutil
