// Fixtures of the first-generation neural decoders for tests, benchmarks and fuzz seeds: model
// blobs of 15 blocks for chosen sizes, ranges and bytes, malformed variants of them, vocabulary
// texts and decoder options. Never linked into the library.
//
//   const nmt_decoder_testing::GraphShape shape{/*num_nodes=*/4, /*src=*/8, /*trg=*/8};
//   nmt_decoder_testing::GraphBlocks blocks = nmt_decoder_testing::RandomGraphBlocks(shape, 1);
//   nmt_decoder_testing::ForcePrediction({eos_id}, &blocks);  // every step predicts eos_id
//   std::string blob = nmt_decoder_testing::WriteGraphBlob(blocks);
//
// A block is a 16-byte header (float min, float max, int32 size, 4 reserved bytes,
// little-endian), its data and zero padding up to a multiple of 16.
#ifndef TESTING_NMT_DECODER_GRAPH_BLOB_WRITER_H_
#define TESTING_NMT_DECODER_GRAPH_BLOB_WRITER_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "nlp/lexiscop/nmt_decoder/nmt_decoder_options.pb.h"
#include "nlp/lexiscop/nmt_decoder/offline_decoder_spec.h"

namespace nmt_decoder_testing {

// N, S and T of a model.
struct GraphShape {
  int num_nodes = 4;
  int src_vocab_size = 8;
  int trg_vocab_size = 8;
};

// The blocks in blob order.
enum GraphBlockIndex {
  kEncEmb,
  kEncLstm0BUpper,
  kEncLstm0BLower,
  kEncLstm0FUpper,
  kEncLstm0FLower,
  kEncLstm1,
  kAttenU,
  kAttenW,
  kAttenV,
  kDecEmb,
  kDecLstm0Upper,
  kDecLstm0Lower,
  kDecLstm1,
  kSoftmaxW,
  kSoftmaxB,
  kNumGraphBlocks,
};

struct GraphBlock {
  float min = -1.0f;
  float max = 1.0f;
  std::string data;
  // The size written in the header instead of the data's, for malformed blocks.
  std::optional<int32_t> declared_size;
};

using GraphBlocks = std::array<GraphBlock, kNumGraphBlocks>;

// The data size each block of `shape` must have.
int64_t GraphBlockSize(const GraphShape& shape, int block);

// Blocks of `shape` with random data bytes (deterministic for `seed`; narrow-range blocks avoid
// byte 0) and every range [-1, 1].
GraphBlocks RandomGraphBlocks(const GraphShape& shape, uint32_t seed);

// Makes every step predict the lowest of `ids`: the output weights all stand for 0 and the
// output bias is largest, equally, for `ids`. Ranges must be [-1, 1].
void ForcePrediction(const std::vector<int>& ids, GraphBlocks* blocks);

// Makes every attention score 0, so every position weighs the same and the lowest is attended.
void FlattenAttention(GraphBlocks* blocks);

std::string WriteGraphBlock(const GraphBlock& block);
std::string WriteGraphBlob(const GraphBlocks& blocks);

// A malformed blob and the error message creation gives for it.
struct MalformedGraphBlob {
  std::string description;
  std::string blob;
  std::string error;
};

// One malformed variant of a well-formed blob of `shape` per kind of fault: trailing or missing
// bytes, a block with a negative or wrong size, a range differing from its group's, an empty
// range.
std::vector<MalformedGraphBlob> MalformedGraphBlobs(const GraphShape& shape, uint32_t seed);

// Vocabulary text: "<unk>", "<s>", "</s>" (ids 0, 1, 2), then `words`, one per line.
std::string VocabText(const std::vector<std::string>& words);
// A vocabulary of `size` entries (at least 3): the special words, then "w3", "w4", ...
std::string NumberedVocabText(int size);

// Options of a model of `shape`: 2 LSTM layers, max_length_factor 2, 4 buckets from min length
// 10 with log length factor 0.5, no batch size limit.
nlp::NMTDecoderOptions GraphOptions(const GraphShape& shape);

// Everything a batch decoder is made from. `BatchSpec` points into the strings, so the model
// must outlive the decoder description and the decoder.
struct DecoderModel {
  nlp::NMTDecoderOptions options;
  std::string blob;
  std::string src_vocab;
  // Empty: the source vocabulary serves both sides.
  std::string trg_vocab;

  varok_nmt::OfflineBatchDecoderSpec BatchSpec() const;
};

// A model of `shape` with random blocks and numbered vocabularies of the model's sizes.
DecoderModel RandomDecoderModel(const GraphShape& shape, uint32_t seed);

}  // namespace nmt_decoder_testing

#endif  // TESTING_NMT_DECODER_GRAPH_BLOB_WRITER_H_
