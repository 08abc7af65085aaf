// Parses any bytes as neural rules: creation fails with INVALID_ARGUMENT or gives rules that,
// applied to sentences made of the rules' own bytes, keep one alignment row per source token and
// one entry per target token. Sanitizers catch any read outside the lists.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/strings/str_split.h"
#include "absl/strings/string_view.h"
#include "translating/offline/rapid_response/nmt_rapid_response.h"
#include "translating/offline/translator/base/translate_instance.h"

namespace {

using translating::offline::NMTRapidResponse;

// Tokens cut from the input at spaces and NULs, so that phrases of the rules can match them.
std::vector<std::string> Tokens(absl::string_view bytes, size_t limit) {
  std::vector<std::string> tokens = absl::StrSplit(bytes, absl::ByAnyChar(std::string(" \0", 2)));
  if (tokens.size() > limit) tokens.resize(limit);
  return tokens;
}

std::vector<std::vector<float>> Uniform(size_t rows, size_t columns) {
  return std::vector<std::vector<float>>(rows, std::vector<float>(columns, 0.5f));
}

void CheckShape(const std::vector<std::vector<float>>& align_prob, size_t rows, size_t columns) {
  CHECK_EQ(align_prob.size(), rows);
  for (const std::vector<float>& row : align_prob) CHECK_EQ(row.size(), columns);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto rules = NMTRapidResponse::Create(bytes, /*skip_spaces=*/size % 2 == 0);
  if (!rules.ok()) {
    CHECK(rules.status().code() == absl::StatusCode::kInvalidArgument);
    CHECK_EQ(NMTRapidResponse(bytes, true).size(), 0u);
    return 0;
  }

  const std::vector<std::string> source = Tokens(bytes, 32);
  std::vector<std::string> target = Tokens(bytes.substr(size / 2), 32);
  std::vector<std::vector<float>> align_prob = Uniform(source.size(), target.size());
  (*rules)->ApplyRules(source, &target, &align_prob);
  CheckShape(align_prob, source.size(), target.size());

  translating::offline::translator::base::TranslateInstance instance;
  instance.preprocessor_output_tokens = source;
  instance.detokenizer_output_tokens = Tokens(bytes, 32);
  // One row more than there are source tokens: refused, never read past the source.
  instance.detokenizer_output_alignment_prob =
      Uniform(source.size() + 1, instance.detokenizer_output_tokens.size());
  CHECK(!(*rules)->ApplyRules(&instance));
  instance.detokenizer_output_alignment_prob =
      Uniform(source.size(), instance.detokenizer_output_tokens.size());
  if ((*rules)->ApplyRules(&instance)) {
    CheckShape(instance.rapid_response_output_alignment_prob, source.size(),
               instance.rapid_response_output_tokens.size());
  }
  return 0;
}
