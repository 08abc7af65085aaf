// Feeds arbitrary bytes to the vocabulary reader; a vocabulary that reads must have its three
// special words, answer every id and map words taken from the same bytes to ids inside it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/strings/str_split.h"
#include "absl/strings/string_view.h"
#include "nlp/lexiscop/nmt_decoder/vocab.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::StatusOr<std::unique_ptr<varok_nmt::Vocab>> vocab =
      varok_nmt::Vocab::Create(reinterpret_cast<const char*>(data), size);
  if (!vocab.ok()) {
    CHECK_EQ(vocab.status().code(), absl::StatusCode::kInvalidArgument);
    return 0;
  }
  const varok_nmt::Vocab& v = **vocab;
  CHECK_EQ(v.IdToWord(v.unk_id()), "<unk>");
  CHECK_EQ(v.IdToWord(v.bos_id()), "<s>");
  CHECK_EQ(v.IdToWord(v.eos_id()), "</s>");
  CHECK(v.IdToWord(v.size()).empty());
  const absl::string_view bytes(reinterpret_cast<const char*>(data), size < 256 ? size : 256);
  const std::vector<std::string> words = absl::StrSplit(bytes, absl::ByAnyChar(" \n\t"));
  for (const int32_t id : v.WordsToIds(words)) {
    CHECK_GE(id, 0);
    CHECK_LT(id, v.size());
  }
  return 0;
}
