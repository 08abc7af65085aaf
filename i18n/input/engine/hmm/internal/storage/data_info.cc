/*
 * Builds and checks DataInfo records, each naming the source of one data item: a file path, a
 * range of an open descriptor, or a memory chunk. IsValid checks, in order, the type name, the
 * data type, the creator name and then the source, logging the first failure and stopping there.
 */
#include "i18n/input/engine/hmm/internal/storage/data_info.h"

#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "i18n/input/engine/hmm/internal/storage/data_model_creator_interface.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {

DataInfo::DataInfo(proto::DataType type, absl::string_view path, FileType file_type)
    : data_type(type), file_type(file_type), data_path(path) {}

DataInfo::DataInfo(absl::string_view type_name, absl::string_view path, FileType file_type)
    : data_type(proto::SPECIFIED_TYPE_NAME),
      type_name(type_name),
      file_type(file_type),
      data_path(path) {}

DataInfo::DataInfo(proto::DataType type, int32_t fd, int32_t offset, int32_t length)
    : data_type(type), file_type(MMAP_FILE), fd(fd), offset(offset), length(length) {}

DataInfo::DataInfo(proto::DataType type, const MemoryChunk& chunk)
    : data_type(type), file_type(MEMORY_CHUNK), memory_chunk(chunk) {}

bool DataInfo::IsValid() const {
  // Checked first, so an unregistered name logs that name instead of the generic data-type error.
  if (data_type == proto::SPECIFIED_TYPE_NAME && !DataModelFactory::IsValidTypeName(type_name)) {
    LOG(ERROR) << "Invalid data type: " << type_name;
    return false;
  }
  if (data_type == proto::UNKNOWN_DATA_TYPE) {
    LOG(ERROR) << "Invalid data type.";
    return false;
  }
  // An empty creator name skips the registry lookup.
  if (!creator_type_name.empty() &&
      !DataModelCreatorInterfaceRegisterer::Contains(creator_type_name)) {
    LOG(ERROR) << "Invalid data model creator type: " << creator_type_name;
    return false;
  }
  // A path takes priority over the other sources, whatever fd or chunk also hold.
  if (!data_path.empty()) {
    // The unsigned cast also turns a negative file type into a large value, so MEMORY_CHUNK,
    // UNKNOWN_FILE_TYPE and negatives are all refused.
    if (static_cast<uint32_t>(file_type) > NON_MMAP_FILE) {
      LOG(ERROR) << "File type must be either MMAP_FILE or NON_MMAP_FILE.";
      return false;
    }
    if (fd != -1) {
      LOG(ERROR) << "Should not specify both file_path and fd.";
      return false;
    }
    if (file_type == NON_MMAP_FILE) {
      LOG(ERROR) << "NON_MMAP_FILE is only supported for server use.";
      return false;
    }
    return true;
  }
  // A negative descriptor other than -1 is refused silently.
  if (fd < 0) return fd == -1;
  // A descriptor needs a non-negative offset and a positive length: offset 0 with length 0 is
  // refused.
  if (offset < 0 || length <= 0) {
    LOG(ERROR) << "Invalid offset " << offset << " or length " << length;
    return false;
  }
  return true;
}

// Prints the struct's address, then the enums as plain integers, and leaves out
// serialized_load_option.
std::string DataInfo::DebugString() const {
  return absl::StrCat(absl::StrFormat("Data info %p", static_cast<const void*>(this)),
                      "\n  data_type: ", static_cast<int>(data_type), "\n  type_name: ", type_name,
                      "\n  creator_type_name: ", creator_type_name,
                      "\n  file_type: ", static_cast<int>(file_type), "\n  data_path: ", data_path,
                      "\n  fd: ", fd, " offset: ", offset, " length: ", length,
                      "\n  memory chunk size: ", memory_chunk.GetSize());
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
