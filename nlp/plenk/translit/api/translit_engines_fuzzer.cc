// Text from apps reaches the FST decoder and the hiragana-to-romaji converter as any bytes: a
// fixed cascade and the converter must cope with all of them. The first byte picks k for the
// top-k path (1 at most for long texts) and whether the digit-space rule is on; the rest is
// the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "nlp/plenk/translit/api/fst_decoder.h"
#include "nlp/plenk/translit/api/hiragana_to_romaji_translit_model.h"
#include "testing/fst/translit_fsts.h"

namespace {

using translit::api::FstDecoder;

constexpr size_t kMaxTopKTextBytes = 256;

// Two FSTs: letters with alternatives, a rule with an empty output and a two-letter rule, then
// a pass through every ASCII letter.
FstDecoder* MakeDecoder(bool space_after_digits) {
  std::vector<fst_testing::TranslitRule> rules = {
      {"क", "ka", 0}, {"क", "k", 1}, {"्", "", 0}, {"ab", "x", 0.5f}, {"a", "a", 0},
      {"b", "bb", 0}, {"か", "ka", 0}, {"ー", "-", 0}};
  std::vector<fst_testing::TranslitRule> latin;
  for (char c = 'a'; c <= 'z'; ++c) latin.push_back({std::string(1, c), std::string(1, c), 0});
  latin.push_back({"-", "-", 0});
  std::stringstream first;
  std::stringstream second;
  fst_testing::ModelFileFst(latin).Write(first, nlp_fst::FstWriteOptions("latin"));
  fst_testing::ModelFileFst(rules).Write(second, nlp_fst::FstWriteOptions("rules"));
  auto* decoder = new FstDecoder;
  std::vector<std::reference_wrapper<std::istream>> streams = {first, second};
  if (!decoder->Load(streams, /*invert=*/true).ok()) std::abort();
  decoder->set_space_after_digits(space_after_digits);
  return decoder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FstDecoder* const kPlain = MakeDecoder(false);
  static const FstDecoder* const kDigitSpace = MakeDecoder(true);
  if (size == 0) return 0;
  const absl::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  // Lists of more than one result search 150 paths per result over the whole lattice; keep
  // them to short texts so that fuzzing stays fast (long runs still go through k = 1).
  const int k = text.size() <= kMaxTopKTextBytes ? data[0] % 5 : (data[0] % 5 == 0 ? 0 : 1);
  const FstDecoder& decoder = (data[0] & 0x80) != 0 ? *kDigitSpace : *kPlain;
  decoder.Transduce(text);
  decoder.TransduceTopK(text, k);
  std::string romaji;
  translit::api::HiraganaToRomajiTranslitModel().GetTransliteration(text, &romaji);
  return 0;
}
