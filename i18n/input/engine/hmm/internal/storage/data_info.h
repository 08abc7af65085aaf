// DataInfo: where one enrolled data item of the input engine lives and what kind of model it
// holds: a file path, a byte range of an open descriptor, or bytes already in memory.
//
//   DataInfo info(proto::STATIC_DICTIONARY_DATA, "/data/dict.bin");    // mapped read-only
//   DataInfo blob(proto::WORD_ID_TABLE_DATA, chunk);                    // bytes in memory
//   if (!info.IsValid()) ...                                            // reason logged
//
// A plain value: copies share the chunk's bytes. Nothing here locks or opens anything.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DATA_INFO_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DATA_INFO_H_

#include <cstdint>
#include <string>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input {
namespace engine {
namespace hmm {

struct DataInfo {
  enum FileType : int32_t {
    MMAP_FILE = 0,      // the file at data_path is mapped read-only
    NON_MMAP_FILE = 1,  // the file would be read into memory; refused by IsValid
    MEMORY_CHUNK = 2,   // the bytes are in `memory_chunk`
    UNKNOWN_FILE_TYPE = 3,
  };

  DataInfo() = default;
  DataInfo(proto::DataType type, absl::string_view path, FileType file_type = MMAP_FILE);
  // A model named by a registered type name or alias (data type SPECIFIED_TYPE_NAME).
  DataInfo(absl::string_view type_name, absl::string_view path, FileType file_type = MMAP_FILE);
  // `length` bytes at `offset` of the file open on `fd`; the descriptor stays the caller's.
  DataInfo(proto::DataType type, int32_t fd, int32_t offset, int32_t length);
  DataInfo(proto::DataType type, const MemoryChunk& chunk);

  // Whether the item can be turned into a model; logs the reason at error severity when not.
  bool IsValid() const;
  // Every field but the load options, one per line, for logs.
  std::string DebugString() const;

  proto::DataType data_type = proto::UNKNOWN_DATA_TYPE;
  std::string type_name;
  // Registered name of the model creator; empty means "GenericDataModelCreator".
  std::string creator_type_name;
  FileType file_type = UNKNOWN_FILE_TYPE;
  std::string data_path;
  int32_t fd = -1;
  int32_t offset = 0;
  int32_t length = 0;
  MemoryChunk memory_chunk;
  // The item's serialized LoadOption, handed unchanged to the model's load.
  std::string serialized_load_option;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DATA_INFO_H_
