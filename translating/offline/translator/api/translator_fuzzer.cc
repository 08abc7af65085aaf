// Fuzz target of the neural translator's use of package data and model output. The input is a
// behaviour byte for the fake model followed by a serialized `TranslationModelSpec`: creation
// must fail with a status or give a translator that answers one result per text, whatever the
// model settings hold about back-ends, tokenizers, shapes and file names, and whatever the model
// answers (ids outside the vocabulary, too many or too few attention rows and entries).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/check.h"
#include "nlp/lexiscop/nmt_decoder/test_wordpiece_models.h"
#include "quillmere/device/mt/embedded/batch.h"
#include "quillmere/device/mt/embedded/decoded_sequence.h"
#include "quillmere/device/mt/embedded/file_handle.h"
#include "testing/string_file_handle.h"
#include "translating/offline/translator/api/model_factory.h"
#include "translating/offline/translator/api/translator.h"

namespace {

using ::quillmere::device::mt::embedded::Batch;
using ::quillmere::device::mt::embedded::DecodedSequence;
using ::translating::offline::translator::Translator;

using ::model_file_testing::StringFileHandle;

// Echoes each sequence's ids, bent as the behaviour byte says: bits 0-1 add 0 to 3 to every id
// (3 leaves the vocabulary), bits 2-3 drop or add attention rows, bits 4-5 shorten or lengthen
// every row, bit 6 answers no hypothesis, bit 7 fails the batch.
class FuzzModel : public translating::offline::translator::base::MTModel {
 public:
  explicit FuzzModel(uint8_t behaviour) : behaviour_(behaviour) {}

  absl::Status Run(const Batch& batch, std::vector<std::vector<DecodedSequence>>* output) override {
    if (behaviour_ & 0x80) return absl::InternalError("fuzz model failed");
    output->clear();
    for (int slot = 0; slot < batch.size(); ++slot) {
      std::vector<DecodedSequence>& hypotheses = output->emplace_back();
      if (behaviour_ & 0x40) continue;
      DecodedSequence& best = hypotheses.emplace_back();
      const int length = batch.lengths()[slot];
      for (int position = 0; position < length; ++position) {
        const size_t cell = batch.time_major()
                                ? static_cast<size_t>(position) * batch.batch_size_ub() + slot
                                : static_cast<size_t>(slot) * batch.sequence_length_ub() + position;
        best.ids.push_back(batch.ids()[cell] + (behaviour_ & 0x3));
      }
      const int rows = static_cast<int>(best.ids.size()) + ((behaviour_ >> 2) & 0x3) - 1;
      const int columns = length + ((behaviour_ >> 4) & 0x3) - 1;
      for (int row = 0; row < rows; ++row) {
        best.atten_probs.emplace_back(std::max(columns, 0), 0.5f);
      }
    }
    return absl::OkStatus();
  }

 private:
  const uint8_t behaviour_;
};

const Translator::FileHandleMap& Files() {
  static const auto* const files = new Translator::FileHandleMap{
      {"wpm.model", std::make_shared<StringFileHandle>(nlp::testing_wpm::WordPieceModel(
                        "abcdefghijklmnopqrstuvwxyz ", {"\u2581hello", "\u2581world"}))},
      {"vocab.txt",
       std::make_shared<StringFileHandle>("<unk>\n<s>\n</s>\n\u2581hello\n\u2581world\n")}};
  return *files;
}

translating::offline::prepostprocessor::PrePostProcessorSpec ProcessorSpec() {
  translating::offline::prepostprocessor::PrePostProcessorSpec spec;
  spec.add_source_languages("en");
  spec.add_target_languages("de");
  auto* config = spec.add_configs();
  config->set_source_language("en");
  config->set_target_language("de");
  return spec;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t behaviour = data[0];
  quillmere::device::mt::embedded::TranslationModelSpec model_spec;
  if (!model_spec.ParseFromArray(data + 1, static_cast<int>(size - 1))) return 0;
  translating::offline::translator::ScopedModelFactoryForTesting factory(
      [behaviour](const auto&, const auto&) {
        return absl::StatusOr<std::unique_ptr<translating::offline::translator::base::MTModel>>(
            std::make_unique<FuzzModel>(behaviour));
      });
  absl::StatusOr<std::unique_ptr<Translator>> translator =
      Translator::Create(model_spec, ProcessorSpec(), Files(), "", 1);
  if (!translator.ok()) {
    CHECK(!translator.status().ok());
    return 0;
  }
  const std::vector<absl::string_view> texts = {"hello world", "", "hello xyz hello world"};
  absl::StatusOr<std::vector<translating::offline::translator::base::TranslationResult>> results =
      (*translator)->Translate("en", "de", texts);
  if (results.ok()) CHECK_EQ(results->size(), texts.size());
  return 0;
}
