// Writes small zip archives for the tests of the model file facade's `Unzip`.
#ifndef TESTING_PODVAULT_ZIP_WRITER_H_
#define TESTING_PODVAULT_ZIP_WRITER_H_

#include <cstdint>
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

// An entry laid down byte by byte as given, so that its headers may say what its data does not.
struct RawZipEntry {
  std::string name;
  // The bytes stored for the entry: the data itself, or a raw deflate stream (`Deflate`).
  std::string stored;
  // 0 stored, 8 deflated.
  uint16_t method = 0;
  // What the headers declare of the data.
  uint64_t declared_size = 0;
  uint32_t declared_crc = 0;
};

// An entry whose headers tell the truth about `contents`, deflated when `compress` is set.
RawZipEntry TruthfulEntry(const std::string& name, const std::string& contents,
                          bool compress = true);

// The bytes of an archive of `entries` in order. More than 65534 entries go into zip64 end
// records, as zip readers expect; sizes must fit 32 bits (the system's minizip reads no zip64
// size fields on 64-bit machines).
std::string RawZipBytes(const std::vector<RawZipEntry>& entries);

// The raw deflate stream of `data` and the zip format's CRC-32 of it.
std::string Deflate(const std::string& data);
uint32_t Crc32(const std::string& data);

}  // namespace podvault_testing

#endif  // TESTING_PODVAULT_ZIP_WRITER_H_
