// Writes the model fuzz target's seed corpus into the directory given as the only argument:
//   make_fuzz_seeds compat/tensorflow/lite/testdata/fuzz/model_fuzzer

#include <cstdio>
#include <fstream>
#include <string>

#include "tensorflow/lite/testing/seed_models.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIRECTORY\n", argv[0]);
    return 2;
  }
  for (const auto& [name, bytes] : tflite::testing::SeedModels()) {
    const std::string path = std::string(argv[1]) + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "could not write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
