// Writes small zip archives for the tests of the model file facade's `Unzip`.
#ifndef TESTING_PODVAULT_ZIP_WRITER_H_
#define TESTING_PODVAULT_ZIP_WRITER_H_

#include <string>
#include <vector>

namespace podvault_testing {

struct ZipEntry {
  std::string name;  // as stored: "a/b.txt", "dir/", "../x" ...
  std::string contents;
};

// Writes an archive at `path` holding `entries` in order, deflated or (with `compress` false)
// stored as they are. Aborts on failure.
void WriteZipOrDie(const std::string& path, const std::vector<ZipEntry>& entries,
                   bool compress = true);

// Flips one bit of the first occurrence of `needle` in the file at `path` (to corrupt the stored
// bytes of an entry). Aborts when the text is not found.
void CorruptFileOrDie(const std::string& path, const std::string& needle);

}  // namespace podvault_testing

#endif  // TESTING_PODVAULT_ZIP_WRITER_H_
