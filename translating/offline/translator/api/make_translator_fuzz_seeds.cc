// Writes the translator fuzz target's seed corpus: make_translator_fuzz_seeds <directory>.
// Each seed is a behaviour byte for the fake model followed by a serialized model spec: the
// embedded-runner and hybrid kinds with fixed and dynamic shapes, SentencePiece sides without
// files, unusable shapes, and a truncated spec.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "quillmere/device/mt/embedded/translation_model_spec.pb.h"

namespace {

using ::quillmere::device::mt::embedded::TranslationModelSpec;

// Names both files of a wpm params message; the seeds never ship these files.
void SetWordPiece(quillmere::device::ops::WpmProcessorParams* params) {
  params->set_wpm_filename("wpm.model");
  params->set_vocab_filename("vocab.txt");
}

// Every seed spec starts with "en" in the first aux string list and "de" in the second.
TranslationModelSpec Base() {
  TranslationModelSpec spec;
  spec.add_aux_strings_1("en");
  spec.add_aux_strings_2("de");
  return spec;
}

// A spec using `model_params`, the oneof case that `CreateModel` sends to the embedded-runner
// back-end. A length of 0, as in `Qnmt(0, 2)`, gives an unusable shape.
TranslationModelSpec Qnmt(int length, int batch) {
  TranslationModelSpec spec = Base();
  SetWordPiece(spec.mutable_model_params()->mutable_source_wpm_params());
  SetWordPiece(spec.mutable_model_params()->mutable_target_wpm_params());
  spec.mutable_model_params()->set_max_sequence_length(length);
  spec.mutable_model_params()->set_batch_size(batch);
  return spec;
}

// A spec using `hybrid_model_params` with a sequence length of 16 and the batch sizes and sequence
// lengths given, in that order; empty lists leave those repeated fields empty.
TranslationModelSpec Hybrid(std::vector<int> batches, std::vector<int> lengths) {
  TranslationModelSpec spec = Base();
  auto* hybrid = spec.mutable_hybrid_model_params();
  SetWordPiece(hybrid->mutable_source_wpm_params());
  SetWordPiece(hybrid->mutable_target_wpm_params());
  hybrid->mutable_inference_params()->set_sequence_length(16);
  for (int size : batches) hybrid->mutable_inference_params()->add_supported_batch_sizes(size);
  for (int length : lengths) {
    hybrid->mutable_inference_params()->add_supported_sequence_lengths(length);
  }
  return spec;
}

}  // namespace

int main(int argc, char** argv) {
  // Exits with 2 unless exactly one directory argument is given.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  int count = 0;
  // Writes `<directory>/seed_NN`, one behaviour byte followed by `bytes`. `count` is incremented
  // before formatting, so names start at seed_01.
  auto write = [&](unsigned char behaviour, const std::string& bytes) {
    char name[32];
    std::snprintf(name, sizeof(name), "/seed_%02d", ++count);
    std::ofstream(std::string(argv[1]) + name, std::ios::binary)
        << static_cast<char>(behaviour) << bytes;
  };
  // A hybrid spec that has SentencePiece model names on both sides in addition to its wpm params.
  TranslationModelSpec spm = Hybrid({}, {});
  spm.mutable_hybrid_model_params()->mutable_source_spm_params()->set_model_filename("es.spm");
  spm.mutable_hybrid_model_params()->mutable_target_spm_params()->set_model_filename("en.spm");
  const std::vector<TranslationModelSpec> specs = {
      Qnmt(8, 2), Qnmt(0, 2), Hybrid({}, {}), Hybrid({1, 4}, {4, 8}), Hybrid({0, 2}, {-1, 3}),
      Hybrid({}, {8}), spm};
  // Each of the 7 specs is written once per behaviour byte: 42 seeds, seed_01 to seed_42.
  for (const TranslationModelSpec& spec : specs) {
    for (unsigned char behaviour : {0x05, 0x00, 0x1b, 0x2e, 0x40, 0x80}) {
      write(behaviour, spec.SerializeAsString());
    }
  }
  const std::string whole = Qnmt(8, 2).SerializeAsString();
  // The 43rd seed is the first half of a valid spec, cut in the middle of the message.
  write(0x05, whole.substr(0, whole.size() / 2));
  return 0;
}
