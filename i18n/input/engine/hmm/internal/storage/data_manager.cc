/*
 * Keeps the engine's data items and the models built from them, keyed by data id, behind one
 * mutex. A serialized scheme is parsed, each item is turned into a DataInfo by SchemeItemDataInfo
 * (path joining, symbol lookup in the process image, optional model-directory containment), and
 * each is then enrolled through EnrollData one at a time. Enrolling or withdrawing an id tags any
 * model already built for it as obsolete and drops the manager's reference. RefAndGetDataModel
 * answers the cached handle or builds one through the item's creator while the lock is held, so
 * creators may call back only the Unlocked methods. Descriptors are duplicated on enrolment and
 * closed on replacement, withdrawal and destruction.
 */
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"

#include <dlfcn.h>
#include <unistd.h>

#include <memory>
#include <optional>

#include "absl/log/log.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "file/base/path.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/data_installer_interface.h"
#include "i18n/input/engine/hmm/internal/storage/install_data_params.pb.h"
#include "i18n/input/engine/hmm/internal/storage/pointer_wrapper_mmap.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// A scheme without format_version is accepted; any other value refuses the whole scheme in
// EnrollScheme.
constexpr int kSupportedFormatVersion = 2;
// Used by RefAndGetDataModelUnlocked when an item names no creator.
constexpr char kDefaultCreatorTypeName[] = "GenericDataModelCreator";

// Compares whole components, so "a..b/c" has none and "a/../x" has one; an empty string is one
// empty component and answers false.
bool HasParentComponent(absl::string_view location) {
  for (absl::string_view component : absl::StrSplit(location, '/')) {
    if (component == "..") return true;
  }
  return false;
}

// The built-in bytes between "_binary_<location>_start" and "_binary_<location>_end", looked up
// in the process image. A scheme's bundle library is not loaded: loading it would run its code,
// and a scheme is outside data.
std::optional<DataInfo> BuiltInDataInfo(const proto::DataScheme& scheme,
                                        const proto::DataInfo& item) {
  const std::string& library = scheme.bundle_library_file();
  if (!library.empty()) {
    LOG(ERROR) << "Error when loading " << library << ": "
               << "bundle libraries are not loaded; searching the process image instead";
  }
  // For example, location "data_manager_test_blob" gives "_binary_data_manager_test_blob_start"
  // and "_binary_data_manager_test_blob_end".
  const std::string start_name = absl::StrCat("_binary_", item.location(), "_start");
  const std::string end_name = absl::StrCat("_binary_", item.location(), "_end");
  // Clears any pending dlerror state before the two lookups.
  dlerror();
  // RTLD_DEFAULT searches symbols already loaded into the process, so the pair must be exported by
  // the binary or by a library loaded elsewhere.
  const char* start = static_cast<const char*>(dlsym(RTLD_DEFAULT, start_name.c_str()));
  const char* end = static_cast<const char*>(dlsym(RTLD_DEFAULT, end_name.c_str()));
  // end == start is accepted and gives an empty chunk; a missing or reversed pair fails only this
  // item.
  if (start == nullptr || end == nullptr || end < start) {
    LOG(ERROR) << "Unable to load build-in data at: " << item.location()
               << " with bundle library file: '" << library << "'.";
    return std::nullopt;
  }
  // Wraps the image's bytes in place, end - start long (8 for the test's "built-in" blob).
  return DataInfo(item.data_type(),
                  MemoryChunk(new PointerWrapperMMap(const_cast<char*>(start),
                                                     static_cast<size_t>(end - start))));
}

// Whether the file `path` lies inside `directory`, read lexically: `path` has no ".."
// component and, once cleaned, starts with the cleaned directory. An empty directory is the
// current one, which holds every relative path.
bool IsInsideDirectory(absl::string_view path, absl::string_view directory) {
  // Checked on the raw path, before CleanPath can fold ".." components away.
  if (HasParentComponent(path)) return false;
  const std::string clean_directory = file::CleanPath(directory.empty() ? "." : directory);
  const std::string clean_path = file::CleanPath(path);
  // Relative to the current directory, every relative path is inside and every absolute one
  // outside.
  if (clean_directory == ".") return !file::IsAbsolutePath(clean_path);
  if (clean_directory == "/") return file::IsAbsolutePath(clean_path);
  // The appended slash keeps "/models/hint/x" out of "/models/hi"; a path equal to the directory
  // itself is not inside.
  return absl::StartsWith(clean_path, absl::StrCat(clean_directory, "/"));
}

// The DataInfo of one scheme item, or nothing (logged) when it cannot be located. With a
// `model_directory`, a file outside it is refused.
std::optional<DataInfo> SchemeItemDataInfo(const proto::DataScheme& scheme,
                                           const proto::DataInfo& item,
                                           const std::string* model_directory) {
  std::optional<DataInfo> info;
  switch (item.location_type()) {
    case proto::RELATIVE_PATH_LOCATION:
      // Only the location is checked here, not the scheme's data directory.
      if (HasParentComponent(item.location())) {
        LOG(ERROR) << "Relative data location leaves the data directory: " << item.location();
        return std::nullopt;
      }
      // Joined with one slash and not cleaned: directory "d" gives "d/loc", "d/" gives "d//loc",
      // and "" gives "/loc".
      info.emplace(item.data_type(), absl::StrCat(scheme.data_directory(), "/", item.location()));
      break;
    case proto::SYMBOL_NAME_LOCATION:
      // Exempt from the model-directory check below, since the bytes come from the process image
      // rather than a file.
      info = BuiltInDataInfo(scheme, item);
      if (!info.has_value()) return std::nullopt;
      break;
    case proto::ABSOLUTE_PATH_LOCATION:
      info.emplace(item.data_type(), item.location());
      break;
    // For example MEMORY_FILE_LOCATION, logged as 4 in the tests.
    default:
      LOG(ERROR) << "Unsupported data location type: " << static_cast<int>(item.location_type());
      return std::nullopt;
  }
  // For a relative item the joined path is tested, so a data directory outside the model directory
  // refuses every relative item.
  if (model_directory != nullptr && item.location_type() != proto::SYMBOL_NAME_LOCATION &&
      !IsInsideDirectory(info->data_path, *model_directory)) {
    LOG(ERROR) << "Data location leaves the model directory " << *model_directory << ": "
               << info->data_path;
    return std::nullopt;
  }
  info->type_name = item.type_name();
  // The load option is kept serialized; an absent creator name stays empty so the default is
  // chosen when the model is made.
  if (item.has_load_option()) info->serialized_load_option = item.load_option().SerializeAsString();
  if (item.has_creator_type_name()) info->creator_type_name = item.creator_type_name();
  return info;
}

}  // namespace

// Only the manager's references are dropped; holders of a handle keep it alive past the manager.
DataManager::~DataManager() {
  absl::MutexLock lock(&mutex_);
  for (auto& [id, handle] : data_models_) {
    if (handle != nullptr) handle->DecRef();
  }
  data_models_.clear();
  for (auto& [id, info] : data_infos_) {
    if (info.fd != -1) close(info.fd);
  }
}

bool DataManager::EnrollData(const std::string& data_id, const DataInfo& info) {
  VLOG(1) << "Enroll data with data id: " << data_id << "\n" << info.DebugString();
  // Checked before locking; an invalid item leaves any existing entry for the id untouched.
  if (!info.IsValid()) return false;
  absl::MutexLock lock(&mutex_);
  return EnrollDataUnlocked(data_id, info);
}

bool DataManager::EnrollDataUnlocked(const std::string& data_id, const DataInfo& info) {
  DataInfo stored = info;
  if (info.fd >= 0) {
    // The manager keeps a descriptor of its own, so that the caller may close theirs.
    stored.fd = dup(info.fd);
    // Returns before the map is touched, so a new id gets no entry and an enrolled id keeps its
    // item.
    if (stored.fd < 0) {
      LOG(ERROR) << "Dup fd failed.";
      return false;
    }
  }
  // Assigned in place, so the node's address that GetDataInfo handed out stays the same across
  // re-enrolment.
  DataInfo& entry = data_infos_[data_id];
  const int previous_fd = entry.fd;
  entry = std::move(stored);
  // The replaced item's descriptor is closed only after the new item is stored.
  if (previous_fd != -1) close(previous_fd);
  // Runs even when the new item equals the old one, so the next request always builds a fresh
  // model.
  MarkModelObsolete(data_id);
  return true;
}

void DataManager::MarkModelObsolete(const std::string& data_id) {
  auto it = data_models_.find(data_id);
  if (it == data_models_.end() || it->second == nullptr) return;
  // Holders read tag 1 as "stale, fetch again"; their references stay valid.
  it->second->set_tag(1);
  it->second->DecRef();
  // Left null rather than erased; RefAndGetDataModelUnlocked treats null as no model.
  it->second = nullptr;
}

bool DataManager::EnrollDataScheme(const std::string& serialized_scheme) {
  return EnrollScheme(serialized_scheme, /*model_directory=*/nullptr);
}

bool DataManager::EnrollModelDataScheme(const std::string& serialized_scheme,
                                        absl::string_view model_directory) {
  const std::string directory(model_directory);
  // A non-null directory turns on the containment check; EnrollDataScheme passes null.
  return EnrollScheme(serialized_scheme, &directory);
}

bool DataManager::EnrollScheme(const std::string& serialized_scheme,
                               const std::string* model_directory) {
  proto::DataScheme scheme;
  if (!scheme.ParseFromString(serialized_scheme)) {
    LOG(ERROR) << "Unable to parse data scheme.";
    return false;
  }
  // Refused before any item is looked at, so nothing of the scheme is enrolled.
  if (scheme.has_format_version() && scheme.format_version() != kSupportedFormatVersion) {
    LOG(ERROR) << "The format version of the model(" << scheme.format_version()
               << ") is incompatible with the hmm engine(" << kSupportedFormatVersion << ").";
    return false;
  }
  bool all_enrolled = true;
  for (const proto::DataInfo& item : scheme.data_info()) {
    std::optional<DataInfo> info = SchemeItemDataInfo(scheme, item, model_directory);
    // EnrollData locks per item, and a later item with a repeated id replaces the earlier one.
    if (!info.has_value() || !EnrollData(item.data_id(), *info)) all_enrolled = false;
  }
  return all_enrolled;
}

bool DataManager::WithdrawData(const std::string& data_id) {
  absl::MutexLock lock(&mutex_);
  auto it = data_infos_.find(data_id);
  if (it == data_infos_.end()) {
    LOG(ERROR) << "Failed to find the data id: " << data_id;
    return false;
  }
  MarkModelObsolete(data_id);
  if (it->second.fd != -1) close(it->second.fd);
  data_infos_.erase(it);
  return true;
}

bool DataManager::WithdrawDataScheme(const std::string& serialized_scheme) {
  proto::DataScheme scheme;
  if (!scheme.ParseFromString(serialized_scheme)) {
    LOG(ERROR) << "Unable to parse data scheme.";
    return false;
  }
  bool all_withdrawn = true;
  for (const proto::DataInfo& item : scheme.data_info()) {
    // Every id is tried; a repeated id fails its second withdrawal and makes the call answer
    // false.
    if (!WithdrawData(item.data_id())) all_withdrawn = false;
  }
  return all_withdrawn;
}

bool DataManager::IsDataEnrolled(const std::string& data_id) {
  absl::MutexLock lock(&mutex_);
  return data_infos_.contains(data_id);
}

const DataInfo* DataManager::GetDataInfo(const std::string& data_id) const {
  absl::ReaderMutexLock lock(&mutex_);
  auto it = data_infos_.find(data_id);
  if (it == data_infos_.end() || !it->second.IsValid()) return nullptr;
  // Returned after the lock is released; node storage keeps the address valid until the id is
  // erased.
  return &it->second;
}

TaggedRefcountedPtr<DataModelInterface>* DataManager::RefAndGetDataModel(
    const std::string& data_id) {
  absl::MutexLock lock(&mutex_);
  return RefAndGetDataModelUnlocked(data_id);
}

TaggedRefcountedPtr<DataModelInterface>* DataManager::RefAndGetDataModelUnlocked(
    const std::string& data_id) {
  auto model_it = data_models_.find(data_id);
  // Only an absent or obsoleted model reaches the creator below.
  if (model_it != data_models_.end() && model_it->second != nullptr) {
    model_it->second->IncRef();
    return model_it->second;
  }
  auto info_it = data_infos_.find(data_id);
  if (info_it == data_infos_.end() || !info_it->second.IsValid() ||
      info_it->second.data_type == proto::UNKNOWN_DATA_TYPE) {
    return nullptr;
  }
  const DataInfo& info = info_it->second;
  const std::string& creator_name =
      info.creator_type_name.empty() ? kDefaultCreatorTypeName : info.creator_type_name;
  std::unique_ptr<DataModelCreatorInterface> creator(
      DataModelCreatorInterfaceRegisterer::CreateByNameOrDie(creator_name, this));
  DataModelInterface* model = creator->Create(data_id, &info);
  // Nothing is cached on failure, so every later request calls the creator again.
  if (model == nullptr) return nullptr;
  auto* handle = new ModelHandle(model);
  data_models_[data_id] = handle;
  // The handle's first reference is the manager's; IncRef adds the caller's, so two requests leave
  // a count of 3.
  handle->IncRef();
  return handle;
}

bool DataManager::InstallDataInStorage(const std::string& serialized_params) {
  // Held for the whole installation, so it never overlaps any other call on this manager.
  absl::MutexLock lock(&mutex_);
  proto::InstallDataParams params;
  if (!params.ParseFromString(serialized_params)) {
    LOG(ERROR) << "Unable to parse data params to install.";
    return false;
  }
  if (!params.has_installer_type_name()) {
    LOG(ERROR) << "Data installer type is required.";
    return false;
  }
  // Checked first so an unknown name is refused with a log line before CreateByNameOrDie is
  // reached.
  if (!DataInstallerInterfaceRegisterer::Contains(params.installer_type_name())) {
    LOG(ERROR) << "The installer type name " << params.installer_type_name() << " is incorrect.";
    return false;
  }
  std::unique_ptr<DataInstallerInterface> installer(
      DataInstallerInterfaceRegisterer::CreateByNameOrDie(params.installer_type_name()));
  if (installer == nullptr || !installer->Install(params)) {
    LOG(ERROR) << "Unable to install the data.";
    return false;
  }
  return true;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
