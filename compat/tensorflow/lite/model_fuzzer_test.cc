// Runs the model fuzz target's input path over its committed seeds and over every truncation
// and deterministic byte flips of them; under AddressSanitizer any out-of-bounds read fails.

#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "gtest/gtest.h"
#include "tensorflow/lite/interpreter_builder.h"
#include "tensorflow/lite/kernels/register.h"
#include "tensorflow/lite/testing/seed_models.h"
#include "tensorflow/lite/testing/test_interpreter.h"

// The fuzz target is called directly, so these tests follow the same input path as the fuzzer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace tflite {
namespace {

// If the file is missing, nothing is copied and an empty string comes back, so a missing seed
// fails the comparison below instead of throwing.
std::string ReadSeed(const std::string& name) {
  const char* root = std::getenv("TEST_SRCDIR");
  const std::string path = std::string(root != nullptr ? root : ".") +
                           "/compat/tensorflow/lite/testdata/fuzz/model_fuzzer/" + name;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

int RunFuzzer(const std::string& bytes) {
  return LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(ModelFuzzerTest, CommittedSeedsMatchTheWriterAndRun) {
  ops::builtin::BuiltinOpResolver resolver;
  for (const auto& [name, bytes] : testing::SeedModels()) {
    SCOPED_TRACE(name);
    // The committed seed file must match the writer's bytes exactly.
    EXPECT_EQ(ReadSeed(name), bytes) << "regenerate the seeds with make_fuzz_seeds";
    testing::ErrorCollector errors;
    auto built = testing::BuildTestInterpreter(bytes, resolver, &errors);
    // Each seed must build without error, so the mutations below start from valid models.
    EXPECT_EQ(built->build_status, kTfLiteOk) << errors.all();
    EXPECT_EQ(RunFuzzer(bytes), 0);
  }
}

TEST(ModelFuzzerTest, EveryTruncationFailsCleanly) {
  ops::builtin::BuiltinOpResolver resolver;
  for (const auto& [name, bytes] : testing::SeedModels()) {
    // Lengths run from 0 to size minus 1, so every proper prefix is tried but never the full
    // model. Each prefix must fail, either at verification or at the interpreter build.
    for (size_t length = 0; length < bytes.size(); ++length) {
      testing::ErrorCollector errors;
      auto built = testing::BuildTestInterpreter(bytes.substr(0, length), resolver, &errors);
      EXPECT_TRUE(built->model == nullptr || built->build_status != kTfLiteOk)
          << name << " cut to " << length << " bytes";
    }
  }
}

TEST(ModelFuzzerTest, ByteFlipsNeverCrash) {
  // The fixed seed replays the same mutations on every run, so a crash reproduces.
  std::mt19937 random(71);
  for (const auto& [name, bytes] : testing::SeedModels()) {
    for (int round = 0; round < 400; ++round) {
      std::string mutated = bytes;
      // Each round makes 1 to 4 flips, because random() % 4 gives 0 to 3.
      const int flips = 1 + static_cast<int>(random() % 4);
      for (int i = 0; i < flips; ++i) {
        // Both the position and the new value are random, so a flip may rewrite the same byte. The
        // target's result is ignored; only a crash or a sanitizer report fails the test.
        mutated[random() % mutated.size()] = static_cast<char>(random() & 0xff);
      }
      RunFuzzer(mutated);
    }
  }
}

}  // namespace
}  // namespace tflite
