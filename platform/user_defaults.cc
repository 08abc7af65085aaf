/*
 * Keeps the user defaults in memory behind one mutex. The JSON file is loaded lazily on the first
 * call to any accessor, and the whole map is written back after each change. Loading accepts only
 * a JSON object whose fields are all strings; anything else leaves the map empty, so the next
 * write replaces the file.
 */
#include "platform/user_defaults.h"

#include <filesystem>
#include <utility>

#include "absl/strings/str_cat.h"
#include "google/protobuf/util/json_util.h"
#include "platform/file_manager.h"
#include "platform/json.h"
#include "platform/nvo_log.h"
#include "platform/settings.h"

VPUUserDefaults& VPUUserDefaults::standardUserDefaults() {
  // Allocated once and never deleted, so the object outlives every caller; a function-local static
  // makes the first initialization thread-safe.
  static VPUUserDefaults* const defaults = new VPUUserDefaults(
      absl::StrCat(NVOGetPlatformSettings().applicationSupportDirectory, "/user_defaults.json"));
  return *defaults;
}

VPUUserDefaults::VPUUserDefaults(std::string path) : path_(std::move(path)) {}

void VPUUserDefaults::LoadLocked() {
  if (loaded_) return;
  // Set before reading, so a missing or damaged file is not retried on every call; the map simply
  // stays empty.
  loaded_ = true;
  if (!NVOFileManager::isFileReachableAtURL(path_)) return;
  NVOErrorPtr error;
  std::optional<std::string> contents = NVOFileManager::contentsAtPath(path_, &error);
  if (!contents) {
    NVOLog(NVOLogLevelError, 0, "Failed to read user defaults: %s", error->description());
    return;
  }
  absl::StatusOr<google::protobuf::Value> parsed = NVOJSONObjectWithData(*contents);
  if (!parsed.ok() || parsed->kind_case() != google::protobuf::Value::kStructValue) {
    NVOLog(NVOLogLevelError, 0, "User defaults at %s are damaged and read as empty", path_);
    return;
  }
  // Fields go to a local map first, so a single non-string field discards the whole file rather
  // than keeping part of it.
  std::map<std::string, std::string> values;
  for (const auto& [key, value] : parsed->struct_value().fields()) {
    if (value.kind_case() != google::protobuf::Value::kStringValue) {
      NVOLog(NVOLogLevelError, 0, "User defaults at %s are damaged and read as empty", path_);
      return;
    }
    values[key] = value.string_value();
  }
  values_ = std::move(values);
}

bool VPUUserDefaults::SaveLocked() {
  google::protobuf::Struct file;
  for (const auto& [key, value] : values_) (*file.mutable_fields())[key].set_string_value(value);
  std::string text;
  google::protobuf::util::JsonPrintOptions options;
  options.add_whitespace = true;
  if (!google::protobuf::util::MessageToJsonString(file, &text, options).ok()) {
    NVOLog(NVOLogLevelError, 0, "Failed to encode user defaults for %s", path_);
    return false;
  }
  NVOErrorPtr error;
  // The parent directory of path_, when the path has one, is created before the atomic write;
  // either failure is logged with its error and returns false.
  const std::string directory = std::filesystem::path(path_).parent_path().string();
  if ((!directory.empty() && !NVOFileManager::createDirectoryAtURL(directory, true, &error)) ||
      !NVOFileManager::writeData(text, path_, /*atomically=*/true, &error)) {
    NVOLog(NVOLogLevelError, 0, "Failed to save user defaults: %s", error->description());
    return false;
  }
  return true;
}

bool VPUUserDefaults::setObject(absl::string_view value, absl::string_view key) {
  absl::MutexLock lock(&mutex_);
  LoadLocked();
  // The value stays in values_ even when SaveLocked fails, so later reads in this process still
  // see it.
  values_[std::string(key)] = std::string(value);
  return SaveLocked();
}

std::optional<std::string> VPUUserDefaults::objectForKey(absl::string_view key) {
  absl::MutexLock lock(&mutex_);
  LoadLocked();
  auto it = values_.find(std::string(key));
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

bool VPUUserDefaults::removeObjectForKey(absl::string_view key) {
  absl::MutexLock lock(&mutex_);
  LoadLocked();
  // Removing an absent key changes nothing, so nothing is written and true is returned.
  if (values_.erase(std::string(key)) == 0) return true;
  return SaveLocked();
}
