/*
 * Builds decoder graph blobs byte by byte for tests. RandomGraphBlocks fills every block with
 * seeded random bytes, sized by GraphBlockSize. ForcePrediction and FlattenAttention then
 * overwrite chosen blocks, and WriteGraphBlob serialises the blocks in enum order, each as header,
 * data and padding. MalformedGraphBlobs derives each bad variant from one good random block set.
 * It either edits the finished bytes or edits a copy of the blocks and rewrites it.
 * RandomDecoderModel bundles a blob with numbered vocabularies and fixed options.
 */
#include "testing/nmt_decoder/graph_blob_writer.h"

#include <cmath>
#include <cstring>
#include <random>

#include "absl/strings/str_cat.h"

namespace nmt_decoder_testing {
namespace {

// The blocks whose bytes are narrow range (1 to 255).
bool IsNarrow(int block) {
  // Relies on the enum's blob order. The first range is indices 1 to 5 (the encoder LSTM blocks)
  // and the second is 10 to 13 (decoder LSTM blocks and kSoftmaxW). Embeddings, attention blocks
  // and kSoftmaxB stay full range.
  return (block >= kEncLstm0BUpper && block <= kEncLstm1) ||
         (block >= kDecLstm0Upper && block <= kSoftmaxW);
}

void AppendLittleEndian32(uint32_t value, std::string* out) {
  // Least significant byte first, e.g. 0x01020304 is written as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

void AppendFloat(float value, std::string* out) {
  uint32_t bits;
  // Copies the float's bit pattern rather than converting its value, e.g. 1.0f is 0x3f800000,
  // written as 00 00 80 3f.
  std::memcpy(&bits, &value, sizeof(bits));
  AppendLittleEndian32(bits, out);
}

// The expected error for a block that cannot be read, spelling out its variables from `name`.
// `spaced` puts a space after the opening parenthesis, which only the negative-size variant uses.
std::string ReadCheck(const std::string& name, bool spaced) {
  return absl::StrCat("ReadGraphDataBlock(", spaced ? " " : "", "current_address, remain_size, &",
                      name, "_min, &", name, "_max, &", name, "_size, &", name, "_data, &", name,
                      "_block_size)");
}

}  // namespace

// Byte counts. With the default shape (N=4, S=T=8): kEncEmb 32, each LSTM0 half 64, LSTM1 192,
// kAttenU and kAttenW 16, kAttenV 4, kDecLstm0Lower 128, kSoftmaxW 32, kSoftmaxB 8.
int64_t GraphBlockSize(const GraphShape& shape, int block) {
  const int64_t n = shape.num_nodes;
  switch (block) {
    case kEncEmb:
      return shape.src_vocab_size * n;
    case kEncLstm0BUpper:
    case kEncLstm0BLower:
    case kEncLstm0FUpper:
    case kEncLstm0FLower:
    case kDecLstm0Upper:
      return 4 * n * n;
    case kEncLstm1:
    case kDecLstm1:
      return 12 * n * n;
    case kAttenU:
    case kAttenW:
      return n * n;
    case kAttenV:
      return n;
    case kDecEmb:
    case kSoftmaxW:
      return shape.trg_vocab_size * n;
    case kDecLstm0Lower:
      return 8 * n * n;
    case kSoftmaxB:
      return shape.trg_vocab_size;
  }
  // Any index outside the enum, kNumGraphBlocks included, gives 0.
  return 0;
}

GraphBlocks RandomGraphBlocks(const GraphShape& shape, uint32_t seed) {
  // One generator draws block by block, byte by byte, so resizing an earlier block shifts every
  // later block's bytes for the same seed.
  std::mt19937 random(seed);
  GraphBlocks blocks;
  for (int i = 0; i < kNumGraphBlocks; ++i) {
    std::uniform_int_distribution<int> byte(IsNarrow(i) ? 1 : 0, 255);
    std::string& data = blocks[i].data;
    data.resize(GraphBlockSize(shape, i));
    for (char& c : data) c = static_cast<char>(byte(random));
  }
  return blocks;
}

void ForcePrediction(const std::vector<int>& ids, GraphBlocks* blocks) {
  // [-1, 1] in narrow range has zero point 128; in full range byte 255 is the largest value.
  std::string& weights = (*blocks)[kSoftmaxW].data;
  weights.assign(weights.size(), static_cast<char>(128));
  std::string& bias = (*blocks)[kSoftmaxB].data;
  bias.assign(bias.size(), '\0');
  for (int id : ids) bias[id] = static_cast<char>(255);
}

void FlattenAttention(GraphBlocks* blocks) {
  // [-1, 1] in full range has zero point 127: a score vector of zeros.
  std::string& v = (*blocks)[kAttenV].data;
  v.assign(v.size(), static_cast<char>(127));
}

std::string WriteGraphBlock(const GraphBlock& block) {
  std::string out;
  AppendFloat(block.min, &out);
  AppendFloat(block.max, &out);
  // A negative declared_size is written in two's complement, e.g. -1 becomes ff ff ff ff.
  AppendLittleEndian32(
      static_cast<uint32_t>(block.declared_size.value_or(static_cast<int32_t>(block.data.size()))),
      &out);
  AppendLittleEndian32(0, &out);
  out += block.data;
  // Rounds up to 16. With N=4, kAttenV is 16 header bytes plus 4 data bytes, so 20 becomes 32 with
  // 12 zero bytes.
  out.resize((out.size() + 15) / 16 * 16, '\0');
  return out;
}

std::string WriteGraphBlob(const GraphBlocks& blocks) {
  std::string blob;
  // Blocks are simply concatenated; there is no count or separator, so a reader finds each block
  // only through the sizes in the headers.
  for (const GraphBlock& block : blocks) blob += WriteGraphBlock(block);
  return blob;
}

std::vector<MalformedGraphBlob> MalformedGraphBlobs(const GraphShape& shape, uint32_t seed) {
  const GraphBlocks good = RandomGraphBlocks(shape, seed);
  const std::string blob = WriteGraphBlob(good);
  std::vector<MalformedGraphBlob> variants;
  // Each variant edits its own copy of `good` and rewrites the whole blob, so it differs from the
  // good blob only in the edited block.
  const auto add_changed = [&](std::string description, std::string error, auto change) {
    GraphBlocks blocks = good;
    change(&blocks);
    variants.push_back({std::move(description), WriteGraphBlob(blocks), std::move(error)});
  };
  variants.push_back(
      {"one byte after the last block", blob + std::string(1, '\0'),
       "remain_size == softmax_b_block_size"});
  // With the default shape, kSoftmaxB is 16 + 8 = 24 bytes padded to 32, so the dropped byte is
  // padding; the read of that last block still fails.
  variants.push_back({"one byte short", blob.substr(0, blob.size() - 1),
                      ReadCheck("softmax_b", false)});
  variants.push_back({"empty", "", ReadCheck("enc_emb", false)});
  add_changed("dec_emb min one float step off", "clamp_min_ == dec_emb_min",
              [](GraphBlocks* b) { (*b)[kDecEmb].min = std::nextafter(-1.0f, 0.0f); });
  add_changed("atten_w max off", "atten_w_max == atten_max",
              [](GraphBlocks* b) { (*b)[kAttenW].max = 2.0f; });
  add_changed("enc_lstm_1_trans min off", "enc_lstm_1_trans_min == lstm_min",
              [](GraphBlocks* b) { (*b)[kEncLstm1].min = -2.0f; });
  add_changed("negative size", ReadCheck("enc_lstm_0_b_upper_trans", true),
              [](GraphBlocks* b) { (*b)[kEncLstm0BUpper].declared_size = -1; });
  add_changed("size beyond the blob", ReadCheck("enc_emb", false),
              [](GraphBlocks* b) { (*b)[kEncEmb].declared_size = 0x7fffffff; });
  add_changed("enc_lstm_1_trans one byte short",
              "enc_lstm_1_trans_size == 3 * spec_.num_nodes * 4 * spec_.num_nodes",
              [](GraphBlocks* b) { (*b)[kEncLstm1].data.pop_back(); });
  add_changed("empty LSTM range", "real_min != real_max", [](GraphBlocks* b) {
    for (int i : {kEncLstm0BUpper, kEncLstm0BLower, kEncLstm0FUpper, kEncLstm0FLower, kEncLstm1,
                  kDecLstm0Upper, kDecLstm0Lower, kDecLstm1}) {
      (*b)[i].min = 0.0f;
      (*b)[i].max = 0.0f;
    }
  });
  return variants;
}

std::string VocabText(const std::vector<std::string>& words) {
  std::string text = "<unk>\n<s>\n</s>\n";
  for (const std::string& word : words) absl::StrAppend(&text, word, "\n");
  return text;
}

std::string NumberedVocabText(int size) {
  std::vector<std::string> words;
  // Starting at 3 makes each word's id equal its number. A `size` of 3 or less yields only the
  // three special words.
  for (int id = 3; id < size; ++id) words.push_back(absl::StrCat("w", id));
  return VocabText(words);
}

nlp::NMTDecoderOptions GraphOptions(const GraphShape& shape) {
  nlp::NMTDecoderOptions options;
  options.set_num_lstms(2);
  options.set_num_nodes(shape.num_nodes);
  options.set_src_vocab_size(shape.src_vocab_size);
  options.set_trg_vocab_size(shape.trg_vocab_size);
  options.set_max_length_factor(2.0f);
  options.set_num_buckets(4);
  options.set_min_length(10);
  options.set_log_length_factor(0.5f);
  options.set_max_batch_size(0);
  return options;
}

varok_nmt::OfflineBatchDecoderSpec DecoderModel::BatchSpec() const {
  varok_nmt::OfflineBatchDecoderSpec spec(options);
  spec.greedy_spec.graph_spec.graph_data = reinterpret_cast<const uint8_t*>(blob.data());
  spec.greedy_spec.graph_spec.graph_data_size = blob.size();
  spec.greedy_spec.src_vocab_data = src_vocab.data();
  spec.greedy_spec.src_vocab_size = src_vocab.size();
  // With an empty target vocabulary, the target fields keep whatever OfflineBatchDecoderSpec sets
  // by default.
  if (!trg_vocab.empty()) {
    spec.greedy_spec.trg_vocab_data = trg_vocab.data();
    spec.greedy_spec.trg_vocab_size = trg_vocab.size();
  }
  return spec;
}

DecoderModel RandomDecoderModel(const GraphShape& shape, uint32_t seed) {
  DecoderModel model;
  model.options = GraphOptions(shape);
  model.blob = WriteGraphBlob(RandomGraphBlocks(shape, seed));
  model.src_vocab = NumberedVocabText(shape.src_vocab_size);
  model.trg_vocab = NumberedVocabText(shape.trg_vocab_size);
  return model;
}

}  // namespace nmt_decoder_testing
