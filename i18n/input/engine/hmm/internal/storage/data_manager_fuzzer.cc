// Enrols arbitrary bytes as a data scheme and asks for the model of every item. Locations are
// moved into an empty temporary directory first, so that no item finds a file: every model must
// then be null, except a user dictionary's, which starts empty when it has no file, and
// withdrawing the scheme must forget every id.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "absl/container/flat_hash_set.h"
#include "absl/strings/match.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/generic_data_model_creator.h"
#include "i18n/input/engine/hmm/public/reffed_ptr.h"

namespace {

using ::i18n_input::engine::hmm::DataManager;
using ::i18n_input::engine::hmm::DataModelInterface;
using ::i18n_input::engine::hmm::GenericDataModelCreator;
using ::i18n_input::engine::hmm::TaggedRefcountedPtr;
namespace proto = ::i18n_input::engine::hmm::proto;

using ModelPtr = ::refcount::reffed_ptr<TaggedRefcountedPtr<DataModelInterface>>;

// Items whose model can be a user dictionary, which is made empty when there is no file.
bool CanStartEmpty(const proto::DataInfo& item) {
  if (item.data_type() == proto::SPECIFIED_TYPE_NAME) return true;
  const std::string* name = GenericDataModelCreator::TypeNameOfDataType(item.data_type());
  return name != nullptr && absl::EndsWith(*name, "UserDictionary");
}

void Require(bool condition) {
  if (!condition) std::abort();
}

const std::string& EmptyDirectory();

// Nothing is ever written into the directory, so it is still empty when the process ends.
void RemoveEmptyDirectory() { rmdir(EmptyDirectory().c_str()); }

const std::string& EmptyDirectory() {
  static const std::string* const directory = [] {
    std::string pattern = "/tmp/data_manager_fuzzer.XXXXXX";
    Require(mkdtemp(pattern.data()) != nullptr);
    std::atexit(RemoveEmptyDirectory);
    return new std::string(pattern);
  }();
  return *directory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  DataManager manager;
  proto::DataScheme scheme;
  if (!scheme.ParseFromString(bytes)) {
    Require(!manager.EnrollDataScheme(bytes));
    return 0;
  }
  scheme.set_data_directory(EmptyDirectory());
  for (proto::DataInfo& item : *scheme.mutable_data_info()) {
    if (item.location_type() == proto::ABSOLUTE_PATH_LOCATION) {
      item.set_location(EmptyDirectory() + "/" + item.location());
    }
  }
  const std::string rewritten = scheme.SerializeAsString();
  manager.EnrollDataScheme(rewritten);
  // Ids may repeat; whichever item an id ends up naming, only a user dictionary has a model.
  absl::flat_hash_set<std::string> ids_that_can_start_empty;
  for (const proto::DataInfo& item : scheme.data_info()) {
    if (CanStartEmpty(item)) ids_that_can_start_empty.insert(item.data_id());
  }
  for (const proto::DataInfo& item : scheme.data_info()) {
    const ModelPtr model(manager.RefAndGetDataModel(item.data_id()));
    Require(model == nullptr || ids_that_can_start_empty.contains(item.data_id()));
    manager.GetDataInfo(item.data_id());
  }
  manager.WithdrawDataScheme(rewritten);
  for (const proto::DataInfo& item : scheme.data_info()) {
    Require(!manager.IsDataEnrolled(item.data_id()));
  }
  return 0;
}
