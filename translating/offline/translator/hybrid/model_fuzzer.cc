// Reads arbitrary bytes as one of the three files of a hybrid model: the first byte picks the
// file (encoder, decoder_init or decoder_step) and the layout of the synthesized model whose
// other two files stay intact; the rest are the file's bytes. Creation must fail with an error
// or succeed; a model that loads translates a fixed batch into one list per sequence held, or
// fails with an error.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/status/status.h"
#include "quillmere/device/mt/embedded/batch.h"
#include "translating/offline/translator/hybrid/hybrid_test_models.h"
#include "translating/offline/translator/hybrid/model.h"

namespace {

namespace embedded = ::quillmere::device::mt::embedded;
using ::translating::offline::translator::hybrid::FileHandleMap;
using ::translating::offline::translator::hybrid::Model;

const hybrid_testing::TestModel& BaseModel(bool batch_major) {
  static const auto* const models = [] {
    auto* built = new std::vector<hybrid_testing::TestModel>();
    for (bool major : {false, true}) {
      hybrid_testing::TestModelOptions options;
      options.batch_major = major;
      built->push_back(hybrid_testing::BuildTestModel(options));
    }
    return built;
  }();
  return (*models)[batch_major ? 1 : 0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  const hybrid_testing::TestModel& base = BaseModel((choice / 3) % 2 == 1);
  static const char* const kFiles[] = {hybrid_testing::kEncoderFile, hybrid_testing::kInitFile,
                                       hybrid_testing::kStepFile};
  FileHandleMap files = base.Files();
  files[kFiles[choice % 3]] = std::make_shared<hybrid_testing::StringFileHandle>(
      std::string(reinterpret_cast<const char*>(data) + 1, size - 1));

  auto model = Model::Create(files, base.params);
  if (!model.ok()) {
    CHECK(!model.status().message().empty());
    return 0;
  }
  embedded::Batch batch(4, 2, /*reverse_ids=*/false, /*time_major=*/false);
  CHECK(batch.AddSequence({"a", "b", "c"}, {1, 2, 3}));
  std::vector<std::vector<embedded::DecodedSequence>> out;
  const absl::Status status = (*model)->Run(batch, &out);
  if (status.ok()) {
    CHECK_EQ(out.size(), 1u);
  } else {
    CHECK(out.empty());
  }
  return 0;
}
