// Feeds arbitrary decoder options and model blobs to the creation of the first-generation batch
// decoder. Input: the options' length (2 bytes, little-endian), the serialized options, then the
// blob. Creation must either refuse with INVALID_ARGUMENT or give a decoder that translates small
// inputs into one result per input, with one attention row per source word and one weight per
// target token.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "nlp/lexiscop/nmt_decoder/nmt_decoder_options.pb.h"
#include "nlp/lexiscop/nmt_decoder/offline_batch_decoder_eigen.h"
#include "testing/nmt_decoder/graph_blob_writer.h"

namespace {

// Decoding time grows with the model and the length limit; only small models are run.
bool SmallEnoughToDecode(const nlp::NMTDecoderOptions& options) {
  return options.num_nodes() <= 32 && options.trg_vocab_size() <= 1024 &&
         options.max_length_factor() <= 8.0f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t options_size = std::min<size_t>(size - 2, data[0] | data[1] << 8);
  nlp::NMTDecoderOptions options;
  if (!options.ParseFromArray(data + 2, static_cast<int>(options_size))) return 0;
  // Copied, so that a read past the blob's end is a read past an allocation.
  const std::vector<uint8_t> blob(data + 2 + options_size, data + size);
  const std::string vocab = nmt_decoder_testing::VocabText({"a", "b"});

  varok_nmt::OfflineBatchDecoderSpec spec(options);
  spec.greedy_spec.graph_spec.graph_data = blob.data();
  spec.greedy_spec.graph_spec.graph_data_size = blob.size();
  spec.greedy_spec.src_vocab_data = vocab.data();
  spec.greedy_spec.src_vocab_size = vocab.size();
  absl::StatusOr<std::unique_ptr<varok_nmt::OfflineBatchDecoderEigen>> decoder =
      varok_nmt::OfflineBatchDecoderEigen::Create(spec);
  if (!decoder.ok()) {
    CHECK_EQ(decoder.status().code(), absl::StatusCode::kInvalidArgument) << decoder.status();
    CHECK(!decoder.status().message().empty());
    return 0;
  }
  if (!SmallEnoughToDecode(options)) return 0;
  for (const std::vector<std::string>& inputs :
       {std::vector<std::string>{"a b"}, std::vector<std::string>{"a b", "b a a </s>", " ", "x"}}) {
    std::vector<std::unique_ptr<translating::offline::DecodeOut>> outputs;
    (*decoder)->Decode(inputs, nullptr, &outputs);
    CHECK_EQ(outputs.size(), inputs.size());
    for (const auto& out : outputs) {
      CHECK(out != nullptr);
      for (const std::vector<float>& row : out->attention) {
        CHECK_EQ(row.size(), out->target_tokens.size());
      }
    }
  }
  return 0;
}
