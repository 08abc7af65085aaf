/*
 * Builds serialized SentencePiece models in memory for tests. UnigramModel and BpeModel share one
 * builder that differs only in the trainer's model type, and HelloWorldModel is a fixed unigram
 * model built on it. SkipSentencePieceTests lets tests bail out when the processor reports that
 * the library is unavailable.
 */
#include "nlp/sentencepiece/test_models.h"

#include "nlp/sentencepiece/sentencepiece_model.pb.h"
#include "nlp/sentencepiece/sentencepiece_processor.h"

namespace nlp {
namespace testing_spm {
namespace {

std::string Model(nvo_spm::TrainerSpec::ModelType type,
                  const std::vector<std::pair<std::string, float>>& pieces) {
  nvo_spm::ModelProto model;
  model.mutable_trainer_spec()->set_model_type(type);
  // The vocabulary size counts the three special pieces added below, so HelloWorldModel's three
  // pieces give 6.
  model.mutable_trainer_spec()->set_vocab_size(static_cast<int>(pieces.size()) + 3);
  model.mutable_normalizer_spec()->set_name("identity");
  const std::pair<const char*, nvo_spm::ModelProto::SentencePiece::Type> kSpecial[] = {
      {"<unk>", nvo_spm::ModelProto::SentencePiece::UNKNOWN},
      {"<s>", nvo_spm::ModelProto::SentencePiece::CONTROL},
      {"</s>", nvo_spm::ModelProto::SentencePiece::CONTROL},
  };
  // The special pieces go in first and in this order, so the given pieces follow them. Each
  // special piece has score 0.
  for (const auto& [piece, piece_type] : kSpecial) {
    auto* p = model.add_pieces();
    p->set_piece(piece);
    p->set_score(0);
    p->set_type(piece_type);
  }
  // The given pieces get no explicit type, and their scores are stored as passed.
  for (const auto& [piece, score] : pieces) {
    auto* p = model.add_pieces();
    p->set_piece(piece);
    p->set_score(score);
  }
  return model.SerializeAsString();
}

}  // namespace

std::string UnigramModel(const std::vector<std::pair<std::string, float>>& pieces) {
  return Model(nvo_spm::TrainerSpec::UNIGRAM, pieces);
}

std::string BpeModel(const std::vector<std::pair<std::string, float>>& pieces) {
  return Model(nvo_spm::TrainerSpec::BPE, pieces);
}

std::string HelloWorldModel() {
  return UnigramModel({{"\u2581hello", -1}, {"\u2581wor", -1}, {"ld", -1}});
}

// Skips whenever the processor reports that the library cannot be used.
bool SkipSentencePieceTests() { return !SentencePieceProcessor::IsAvailable(); }

}  // namespace testing_spm
}  // namespace nlp
