// Writes the hybrid model fuzz target's seed corpus: make_hybrid_fuzz_seeds <directory>.
// Each seed is a choice byte (which file, which layout) followed by a synthesized model file,
// whole, truncated or with corrupted bytes.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "translating/offline/translator/hybrid/hybrid_test_models.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  int count = 0;
  auto write = [&](char choice, const std::string& bytes) {
    char name[32];
    std::snprintf(name, sizeof(name), "/seed_%02d", ++count);
    std::ofstream(std::string(argv[1]) + name, std::ios::binary) << choice << bytes;
  };
  for (bool batch_major : {false, true}) {
    hybrid_testing::TestModelOptions options;
    options.batch_major = batch_major;
    const hybrid_testing::TestModel model = hybrid_testing::BuildTestModel(options);
    const std::vector<std::string> files = {model.encoder, model.decoder_init, model.decoder_step};
    for (int file = 0; file < 3; ++file) {
      const char choice = static_cast<char>(file + (batch_major ? 3 : 0));
      write(choice, files[file]);
      if (batch_major) continue;
      write(choice, files[file].substr(0, files[file].size() / 2));
      std::string corrupt = files[file];
      for (size_t i = corrupt.size() / 3; i < corrupt.size(); i += 97) corrupt[i] ^= 0x5a;
      write(choice, corrupt);
    }
  }
  // Broken variants whose bytes verify: wrong element types and missing names.
  hybrid_testing::TestModelOptions broken;
  broken.step_ids_type = tflite::TensorType_FLOAT32;
  broken.step_rnn_state = false;
  write(2, hybrid_testing::BuildDecoderStep(broken));
  broken.init_encodings_type = tflite::TensorType_INT32;
  write(1, hybrid_testing::BuildDecoderInit(broken));
  broken.encoder_ids_type = tflite::TensorType_FLOAT32;
  write(0, hybrid_testing::BuildEncoder(broken));
  return 0;
}
