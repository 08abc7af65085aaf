// Writes the seed corpus of graph_blob_fuzzer into the directory given as the only argument:
// a well-formed tiny model, each malformed blob variant, and options the decoders refuse.
// Each seed is the options' length (2 bytes, little-endian), the serialized options, then the
// blob.
#include <cstdio>
#include <fstream>
#include <string>

#include "testing/nmt_decoder/graph_blob_writer.h"

namespace {

std::string Seed(const nlp::NMTDecoderOptions& options, const std::string& blob) {
  const std::string bytes = options.SerializeAsString();
  std::string seed;
  seed.push_back(static_cast<char>(bytes.size() & 0xff));
  seed.push_back(static_cast<char>(bytes.size() >> 8));
  return seed + bytes + blob;
}

bool Write(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_graph_blob_seeds <directory>\n");
    return 2;
  }
  const std::string dir = argv[1];
  const nmt_decoder_testing::GraphShape shape{4, 8, 8};
  const nlp::NMTDecoderOptions options = nmt_decoder_testing::GraphOptions(shape);
  const std::string blob =
      nmt_decoder_testing::WriteGraphBlob(nmt_decoder_testing::RandomGraphBlocks(shape, 7));
  bool ok = Write(dir, "valid", Seed(options, blob));
  nlp::NMTDecoderOptions three_layers = options;
  three_layers.set_num_lstms(3);
  ok &= Write(dir, "three_layers", Seed(three_layers, blob));
  ok &= Write(dir, "empty_options", Seed(nlp::NMTDecoderOptions(), blob));
  int index = 0;
  for (const auto& variant : nmt_decoder_testing::MalformedGraphBlobs(shape, 7)) {
    ok &= Write(dir, "malformed_" + std::to_string(index++), Seed(options, variant.blob));
  }
  return ok ? 0 : 1;
}
