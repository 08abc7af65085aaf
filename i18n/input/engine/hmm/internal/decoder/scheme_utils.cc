/*
 * Reads scheme files of an input-engine model as binary protocol-buffer messages and hands them to
 * the data manager or setting manager of an HmmEngineFactory. The format comes from the caller, or
 * from the file name's ending when the caller passes AUTO_SCHEME_FILE; only the binary format
 * passes on to parsing. For a data scheme, items whose relative location has a ".." component are
 * removed first, then relative items are made absolute under the base directory, and the
 * re-serialized scheme is enrolled with the model directory. For a setting scheme, the engine id
 * argument, or else the scheme's own, keys the enrolment.
 */
#include "i18n/input/engine/hmm/internal/decoder/scheme_utils.h"

#include <cstddef>
#include <limits>
#include <string>

#include "absl/log/log.h"
#include "absl/strings/match.h"
#include "absl/strings/str_split.h"
#include "absl/strings/string_view.h"
#include "file/base/path.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "util/proto2.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

struct SchemeFormatWord {
  absl::string_view word;
  SchemeFileFormat format;
};

// Looked up by exact, case-sensitive comparison; a word not listed here falls back to
// AUTO_SCHEME_FILE, the same as "auto".
constexpr SchemeFormatWord kStringToSchemeFileFormatMapping[] = {
    {"binary", BINARY_SCHEME_FILE}, {"BINARY_SCHEME_FILE", BINARY_SCHEME_FILE},
    {"text", TEXTPB_SCHEME_FILE},   {"TEXTPB_SCHEME_FILE", TEXTPB_SCHEME_FILE},
    {"auto", AUTO_SCHEME_FILE},
};

// `format` when given, else the format the file name's ending names; AUTO_SCHEME_FILE (logged)
// when it names none.
SchemeFileFormat ResolveSchemeFileFormat(absl::string_view file_name, SchemeFileFormat format) {
  // A format given by the caller wins over the name, so "s.txt" passed with BINARY_SCHEME_FILE is
  // read as binary.
  if (format != AUTO_SCHEME_FILE) return format;
  if (absl::EndsWith(file_name, ".textpb")) return TEXTPB_SCHEME_FILE;
  if (absl::EndsWith(file_name, ".txt")) return TEXTPB_SCHEME_FILE;
  // Endings are compared case-sensitively: "S.JPG" or "s.jpgx" names no format.
  if (absl::EndsWith(file_name, ".bin") || absl::EndsWith(file_name, ".jpg")) {
    return BINARY_SCHEME_FILE;
  }
  LOG(ERROR) << "Unknown scheme file format for: " << file_name;
  return AUTO_SCHEME_FILE;
}

// Whether a scheme of the resolved `format` can be parsed as a binary message; logs why not.
bool IsBinarySchemeFormat(SchemeFileFormat format) {
  if (format == AUTO_SCHEME_FILE) return false;
  if (format == TEXTPB_SCHEME_FILE) {
    LOG(ERROR) << "Text format is not supported.";
    return false;
  }
  return true;
}

// Both location types count as relative: each is rewritten by ResolveRelativeLocations and checked
// by DropItemsLeavingTheirBase.
bool IsRelativeLocation(const proto::DataInfo& item) {
  return item.location_type() == proto::RELATIVE_PATH_LOCATION ||
         item.location_type() == proto::VORPEXDATA_HMM_ENGINE_RELATIVE_PATH_LOCATION;
}

// Only a whole ".." component counts: "sub/../../etc/passwd" and ".." climb, while "a..b/c" does
// not.
bool ClimbsOutOfItsBase(absl::string_view location) {
  for (absl::string_view component : absl::StrSplit(location, '/')) {
    if (component == "..") return true;
  }
  return false;
}

// Drops every relative item whose location has a ".." component; false when any was dropped.
bool DropItemsLeavingTheirBase(proto::DataScheme* scheme) {
  bool kept_all = true;
  auto* items = scheme->mutable_data_info();
  // `i` advances only when the item is kept, because erase moves the next item into slot `i`. For
  // [good, bad, bad_engine, after], slot 1 is erased twice and the loop ends with [good, after].
  for (int i = 0; i < items->size();) {
    const proto::DataInfo& item = items->Get(i);
    if (IsRelativeLocation(item) && ClimbsOutOfItsBase(item.location())) {
      LOG(ERROR) << "Relative data location leaves the data directory: " << item.location();
      items->erase(items->begin() + i);
      kept_all = false;
    } else {
      ++i;
    }
  }
  return kept_all;
}

// Makes every relative item absolute under `base_directory`.
void ResolveRelativeLocations(absl::string_view base_directory, proto::DataScheme* scheme) {
  for (proto::DataInfo& item : *scheme->mutable_data_info()) {
    if (!IsRelativeLocation(item)) continue;
    // JoinPath("m", "d.bin") gives "m/d.bin".
    item.set_location(file::JoinPath(base_directory, item.location()));
    // Marking the item absolute keeps it from being treated as relative again once it is enrolled.
    item.set_location_type(proto::ABSOLUTE_PATH_LOCATION);
  }
}

// Parses `contents` as the binary encoding of `message`; false for bytes that do not parse or
// exceed the parser's size limit.
bool ParseBinaryScheme(absl::string_view contents, proto2::MessageLite* message) {
  // ParseFromArray takes an int size, so a larger buffer would be truncated by the cast; it is
  // refused instead.
  if (contents.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
  return message->ParseFromArray(contents.data(), static_cast<int>(contents.size()));
}

std::string ContentsOf(const MemoryChunk& chunk) {
  // An empty chunk, such as one left by a failed mapping, gives an empty string without reading
  // its base pointer.
  if (chunk.GetSize() == 0) return std::string();
  return std::string(chunk.GetConstBasePointer(), chunk.GetSize());
}

}  // namespace

// Linear search over the table; the first entry whose word equals `word` decides.
SchemeFileFormat SchemeFileFormatFromString(absl::string_view word) {
  for (const SchemeFormatWord& entry : kStringToSchemeFileFormatMapping) {
    if (entry.word == word) return entry.format;
  }
  return AUTO_SCHEME_FILE;
}

bool GetDataScheme(absl::string_view file_name, absl::string_view contents, SchemeFileFormat format,
                   proto::DataScheme* scheme) {
  if (!IsBinarySchemeFormat(ResolveSchemeFileFormat(file_name, format))) return false;
  if (!ParseBinaryScheme(contents, scheme)) {
    LOG(ERROR) << "Failed to parse binary data scheme file: " << file_name;
    return false;
  }
  return true;
}

bool EnrollDataSchemeFromFile(absl::string_view path, SchemeFileFormat format,
                              absl::string_view base_directory, HmmEngineFactory* factory) {
  DataManager* data_manager = factory->GetDataManager();
  MemoryChunk chunk;
  // A failed mapping is only a warning: the empty chunk parses as an empty scheme, and the call
  // can still answer true.
  if (!storage_utils::CreateMemoryChunkFromReadonlyFileMMap(std::string(path), &chunk)) {
    LOG(WARNING) << "Unable to load " << path;
  }
  proto::DataScheme scheme;
  if (!GetDataScheme(path, ContentsOf(chunk), format, &scheme)) return false;
  // Dropping must come before resolving: once resolved, an item is marked absolute and would no
  // longer be checked for "..".
  const bool kept_all = DropItemsLeavingTheirBase(&scheme);
  if (!base_directory.empty()) ResolveRelativeLocations(base_directory, &scheme);
  // The scheme comes from the model's files: it may name no file outside the model directory.
  const absl::string_view model_directory =
      base_directory.empty() ? file::Dirname(path) : base_directory;
  const bool enrolled =
      data_manager->EnrollModelDataScheme(scheme.SerializeAsString(), model_directory);
  // Enrolment still happens when items were dropped; the false result only reports the drop.
  return enrolled && kept_all;
}

bool EnrollSettingSchemeFromFile(absl::string_view path, SchemeFileFormat format,
                                 absl::string_view engine_id, absl::string_view user_id,
                                 HmmEngineFactory* factory) {
  MemoryChunk chunk;
  // Unlike the data-scheme path, a setting scheme that cannot be mapped is an error and stops
  // here.
  if (!storage_utils::CreateMemoryChunkFromReadonlyFileMMap(std::string(path), &chunk)) {
    LOG(ERROR) << "Unable to load " << path;
    return false;
  }
  return EnrollSettingSchemeFromBuffer(path, ContentsOf(chunk), format, engine_id, user_id,
                                       factory);
}

bool EnrollSettingSchemeFromBuffer(absl::string_view file_name, absl::string_view contents,
                                   SchemeFileFormat format, absl::string_view engine_id,
                                   absl::string_view user_id, HmmEngineFactory* factory) {
  SettingManagerInterface* setting_manager = factory->GetSettingManager();
  if (!IsBinarySchemeFormat(ResolveSchemeFileFormat(file_name, format))) return false;
  proto::SettingScheme scheme;
  if (!ParseBinaryScheme(contents, &scheme)) {
    LOG(ERROR) << "Failed to parse binary setting scheme file: " << file_name;
    return false;
  }
  // A non-empty `engine_id` argument wins over the id stored in the scheme.
  std::string id(engine_id.empty() ? absl::string_view(scheme.engine_id()) : engine_id);
  if (id.empty()) {
    LOG(ERROR) << "Engine id not specified.";
    return false;
  }
  return setting_manager->EnrollSettingScheme(id, std::string(user_id), scheme.SerializeAsString());
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
