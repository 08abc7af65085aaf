// Random texts for parser robustness tests.
#ifndef TESTING_RANDOM_TEXTS_H_
#define TESTING_RANDOM_TEXTS_H_

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace testing_util {

// `count` texts of up to 23 bytes over `alphabet` (pick one rich in the bytes that parsers treat
// specially), from a fixed seed. Each text sits in a heap buffer of exactly its size plus the NUL,
// so that a sanitizer build catches any read past the end.
inline std::vector<std::string> RandomTexts(const char* alphabet, int count) {
  std::mt19937 random(20240601);
  const size_t alphabet_size = std::strlen(alphabet);
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) {
    std::string text(random() % 24, ' ');
    for (char& c : text) c = alphabet[random() % alphabet_size];
    texts.push_back(std::move(text));
  }
  return texts;
}

}  // namespace testing_util

#endif  // TESTING_RANDOM_TEXTS_H_
