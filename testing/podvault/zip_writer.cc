#include "testing/podvault/zip_writer.h"

#include <minizip/zip.h>

#include "absl/log/check.h"
#include "testing/podvault/temp_directory.h"

namespace podvault_testing {

void WriteZipOrDie(const std::string& path, const std::vector<ZipEntry>& entries, bool compress) {
  zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  CHECK(zip != nullptr) << "zipOpen " << path;
  for (const ZipEntry& entry : entries) {
    zip_fileinfo info = {};
    CHECK_EQ(zipOpenNewFileInZip(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                 compress ? Z_DEFLATED : 0, compress ? Z_DEFAULT_COMPRESSION : 0),
             ZIP_OK)
        << entry.name;
    if (!entry.contents.empty()) {
      CHECK_EQ(zipWriteInFileInZip(zip, entry.contents.data(), entry.contents.size()), ZIP_OK);
    }
    CHECK_EQ(zipCloseFileInZip(zip), ZIP_OK);
  }
  CHECK_EQ(zipClose(zip, nullptr), ZIP_OK);
}

void CorruptFileOrDie(const std::string& path, const std::string& needle) {
  std::string bytes = ReadFileOrMissing(path);
  const size_t at = bytes.find(needle);
  CHECK(at != std::string::npos) << needle << " not in " << path;
  bytes[at] ^= 0x01;
  WriteFileOrDie(path, bytes);
}

}  // namespace podvault_testing
