// Loads one fuzzed "_both" package file through a merged dictionary and reads its build date.
// Whatever the bytes, the load must answer with a code without reading outside the file.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "absl/log/check.h"
#include "nlp/preproc/internal/extended_preprocessor.h"
#include "translating/native_app/dictionary/merged_dict_model_factory.h"
#include "translating/native_app/dictionary/merged_dictionary.h"

namespace md = translating::native_app::mergeddict;

namespace {

// An empty preprocessor: building the real components on every run would only slow the search.
class FuzzModelFactory : public md::MergedDictModelFactory {
 public:
  std::unique_ptr<nlp::ExtendedPreprocessor> CreatePreprocessor(
      const std::string& /*spec*/) const override {
    return std::make_unique<nlp::ExtendedPreprocessor>("", "", "", "", false, false);
  }
};

const std::string& PackageDirectory() {
  static const std::string* directory = [] {
    std::string pattern = "/tmp/merged_dictionary_fuzzerXXXXXX";
    CHECK(mkdtemp(pattern.data()) != nullptr);
    return new std::string(pattern);
  }();
  return *directory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = PackageDirectory() + "/merged_dict_en_es_25_both.bin";
  FILE* file = std::fopen(path.c_str(), "wb");
  CHECK(file != nullptr);
  CHECK_EQ(std::fwrite(data, 1, size, file), size);
  std::fclose(file);

  // With the lexicon package named, the other files are optional.
  translating::offline::service::DictSpec spec;
  spec.set_source_language("en");
  spec.set_target_language("es");
  spec.mutable_packages()->mutable_dictionary()->set_package_dir(PackageDirectory());
  spec.mutable_packages()->mutable_offline_dictionary()->set_package_dir("/nonexistent-package");
  static const FuzzModelFactory* factory = new FuzzModelFactory;
  md::MergedDictionary dictionary(spec);
  dictionary.mutable_state()->model_factory = factory;
  const md::DictErr code = dictionary.Load();
  CHECK(code == md::DICT_OK || code == md::DICT_CORRUPTED || code == md::DICT_FILE_NOT_FOUND);
  dictionary.GetBuildDateCarefully();
  dictionary.Unload();
  return 0;
}
