// Tiny SentencePiece models for tests, written with our copy of the model schema.
#ifndef NLP_SENTENCEPIECE_TEST_MODELS_H_
#define NLP_SENTENCEPIECE_TEST_MODELS_H_

#include <string>
#include <utility>
#include <vector>

#include "absl/strings/string_view.h"

namespace nlp {
namespace testing_spm {

// A serialized unigram model with "<unk>", "<s>", "</s>" and the given normal pieces and scores.
std::string UnigramModel(const std::vector<std::pair<std::string, float>>& pieces);

// The same pieces as a BPE model (scores order the merges: higher merges first).
std::string BpeModel(const std::vector<std::pair<std::string, float>>& pieces);

// "▁hello", "▁wor" and "ld", so that "hello world" encodes as those three pieces.
std::string HelloWorldModel();

// Whether tests that need the SentencePiece library must skip (AddressSanitizer builds).
bool SkipSentencePieceTests();

}  // namespace testing_spm
}  // namespace nlp

#endif  // NLP_SENTENCEPIECE_TEST_MODELS_H_
