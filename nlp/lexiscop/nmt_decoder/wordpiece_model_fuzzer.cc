// Feeds arbitrary bytes to the word-piece loader as a serialized model; a model that loads then
// encodes words taken from the same bytes, and the pieces are joined back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/strings/str_split.h"
#include "absl/strings/string_view.h"
#include "nlp/lexiscop/nmt_decoder/wordpiece_preprocessor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view bytes(reinterpret_cast<const char*>(data), size);
  nlp::WordPiecePreprocessor wpm;
  if (!wpm.LoadFromPbStr(bytes)) return 0;
  const std::vector<std::string> words = absl::StrSplit(bytes.substr(0, 256), ' ');
  for (const std::string& word : words) {
    std::vector<std::string> pieces;
    if (!wpm.Encode(word, &pieces)) continue;
    CHECK(!pieces.empty()) << "an encoded word has no pieces";
    wpm.JoinUnkChars(&pieces);
    std::vector<std::string> joined;
    std::vector<int32_t> starts;
    nlp::WordPiecePreprocessor::UndoSegmentation(pieces, &joined, &starts);
    CHECK_EQ(joined.size(), starts.size());
    for (int32_t start : starts) CHECK_LT(static_cast<size_t>(start), pieces.size());
  }
  return 0;
}
