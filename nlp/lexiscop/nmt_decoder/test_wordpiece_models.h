// Small word-piece models for tests, written with the model schema.
#ifndef NLP_LEXISCOP_NMT_DECODER_TEST_WORDPIECE_MODELS_H_
#define NLP_LEXISCOP_NMT_DECODER_TEST_WORDPIECE_MODELS_H_

#include <string>
#include <vector>

#include "absl/strings/string_view.h"

namespace nlp {
namespace testing_wpm {

// A serialized model whose basic units are the two markers (U+2581, U+2585) and the characters
// of `alphabet` (UTF-8), and whose symbols also hold each of `pieces` (which may begin with
// U+2581), each built by merging its characters from left to right. Merges of earlier pieces
// take priority.
std::string WordPieceModel(absl::string_view alphabet, const std::vector<std::string>& pieces);

// The characters of `text`, one UTF-8 string each (a malformed byte is one character).
std::vector<std::string> Utf8Chars(absl::string_view text);

}  // namespace testing_wpm
}  // namespace nlp

#endif  // NLP_LEXISCOP_NMT_DECODER_TEST_WORDPIECE_MODELS_H_
