// Small writer-made models that cover every kernel, a custom-free signature model and several
// subgraphs: the seed corpus of the model fuzz target (written by make_fuzz_seeds) and fixtures
// of the tests that check it.

#ifndef TENSORFLOW_LITE_TESTING_SEED_MODELS_H_
#define TENSORFLOW_LITE_TESTING_SEED_MODELS_H_

#include <string>
#include <utility>
#include <vector>

namespace tflite {
namespace testing {

// File name and model bytes of each seed.
std::vector<std::pair<std::string, std::string>> SeedModels();

}  // namespace testing
}  // namespace tflite

#endif  // TENSORFLOW_LITE_TESTING_SEED_MODELS_H_
