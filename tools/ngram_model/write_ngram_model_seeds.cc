// Writes the seed corpus of ngram_model_reader_fuzzer into DIR (the storage directory's
// testdata/fuzz/ngram_model_reader_fuzzer): one small model of each reader's format, a truncated
// and a corrupt copy of some.
//
//   write_ngram_model_seeds i18n/input/engine/hmm/internal/storage/testdata/fuzz/ngram_model_reader_fuzzer
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/simple_array.h"
#include "testing/ngram_model_writers.h"

namespace {

namespace hmm = ::i18n_input::engine::hmm;
using namespace ::input_engine_testing;  // NOLINT: the writers

// Builds small n-gram model images with the testing writers and saves each one under a fixed name
// in DIR. Every builder below except Class embeds the same word-id table from Table. main then
// makes fuzz variants from the finished images: copies cut short, a copy with one byte
// overwritten, and a LOUDS model whose last backoff link points at itself. Write opens DIR/name in
// binary mode, replaces any existing file and does not create DIR.
void Write(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out << bytes;
}

std::string Table() { return WordIdTableImage({9, 1, 2, 0, 8, 7}, {"a", "b"}, 3); }

std::string Sparse() {
  SparseBigramModelWriter writer(10);
  writer.AddBigram(3, 4, 10);
  writer.AddBigram(3, 9, 12);
  writer.AddBigram(4, 3, 0);
  writer.SetBackoff(3, 100);
  writer.SetUnigram(4, 40);
  return writer.Image(Table());
}

std::string Array() {
  ArrayBigramModelWriter writer(10);
  writer.SetBigram(3, 4, 10);
  writer.SetUnigram(4, 40);
  writer.SetBackoff(3, 5);
  return writer.Image(Table());
}

std::string Class() {
  SparseBigramModelWriter internal(13);
  internal.AddBigram(3, 4, 10);
  internal.AddBigram(3, 11, 15);
  std::vector<int16_t> deltas(10, 0);
  deltas[5] = -1;
  // The internal sparse model gets its own table, Table's id list with 10 and 12 appended; every
  // delta is zero except entry 5.
  return ClassNGramModelImage("ClassBigramModel", 10, 3, deltas, std::vector<uint8_t>(10, 7),
                              internal.Image(WordIdTableImage({9, 1, 2, 0, 8, 7, 10, 12})));
}

LoudsNgramParts Louds() {
  LoudsNgramModelWriter writer(9);
  writer.Add({3, 4}, 10);
  writer.Add({4, 5}, 8);
  writer.Add({3, 4, 5}, 7);
  writer.SetBackoff({3}, 5);
  writer.SetBackoff({3, 4}, 9);
  return writer.Parts(3, Table(), /*use_unk_score=*/true);
}

LoudsReverseParts LoudsReverse() {
  LoudsReverseNgramModelWriter writer;
  writer.Add({0}, 60);
  writer.Add({3}, 30);
  writer.Add({4}, 40);
  writer.Add({3, 4}, 10);
  writer.Add({3, 5}, 11);
  writer.Add({3, 4, 5}, 7);
  writer.SetBackoff({3}, 5);
  writer.SetBackoff({3, 4}, 9);
  writer.SetBackoff({5}, 2);
  return writer.Parts(3, Table());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const std::string sparse = Sparse();
  Write(dir, "sparse_bigram", sparse);
  // Drops the last 8 bytes, so a 100-byte image yields a 92-byte seed.
  Write(dir, "sparse_bigram_truncated", sparse.substr(0, sparse.size() - 8));
  Write(dir, "array_bigram", Array());
  Write(dir, "class_ngram", Class());
  const std::string composed =
      ComposedNGramModelImage(sparse, {{WithNameHeader("BigramModel", sparse), 100, 199, 9}});
  Write(dir, "composed", composed);
  std::string corrupt_composed = composed;
  corrupt_composed[4] = '\x7F';  // the main model's offset
  // Only byte 4 differs from the composed seed.
  Write(dir, "composed_corrupt", corrupt_composed);
  const LoudsNgramParts louds = Louds();
  // One set of parts gives three seeds that differ only in the image's storage type: 8-bit
  // SimpleArray, 16-bit SimpleArray and FlatVector<32>.
  Write(dir, "louds8", louds.Image<hmm::SimpleArray<unsigned char>>());
  const std::string louds16 = louds.Image<hmm::SimpleArray<unsigned short>>();
  Write(dir, "louds16", louds16);
  // Integer halving: a 101-byte image keeps 50 bytes.
  Write(dir, "louds16_truncated", louds16.substr(0, louds16.size() / 2));
  Write(dir, "louds_compact", louds.Image<hmm::FlatVector<32>>());
  LoudsNgramParts self_linked = louds;
  // back() needs at least one backoff node; with four nodes, the last is set to 3, its own index.
  self_linked.backoff_nodes.back() = static_cast<uint32_t>(self_linked.backoff_nodes.size() - 1);
  Write(dir, "louds16_self_linked", self_linked.Image<hmm::SimpleArray<unsigned short>>());
  const LoudsReverseParts reverse = LoudsReverse();
  Write(dir, "louds_reverse8", reverse.Image<hmm::SimpleArray<unsigned char>>());
  const std::string reverse16 = reverse.Image<hmm::SimpleArray<unsigned short>>();
  Write(dir, "louds_reverse16", reverse16);
  Write(dir, "louds_reverse16_truncated", reverse16.substr(0, reverse16.size() - 20));
  Write(dir, "louds_reverse_compact", reverse.Image<hmm::FlatVector<32>>());
  return 0;
}
