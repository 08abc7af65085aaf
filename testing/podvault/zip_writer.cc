/*
 * Builds zip archives in two ways. `WriteZipOrDie` goes through minizip. `RawZipBytes` lays out
 * each local header, the central directory and the end records by hand, so a header may declare a
 * size, CRC or method that its data does not match. `TruthfulEntry`, `Deflate` and `Crc32` produce
 * matching values for that raw path. `CorruptFileOrDie` damages an archive already on disk. Every
 * failure aborts through CHECK.
 */
#include "testing/podvault/zip_writer.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <limits>

#include "absl/log/check.h"
#include "testing/podvault/temp_directory.h"

namespace podvault_testing {

void WriteZipOrDie(const std::string& path, const std::vector<ZipEntry>& entries, bool compress) {
  zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  CHECK(zip != nullptr) << "zipOpen " << path;
  for (const ZipEntry& entry : entries) {
    zip_fileinfo info = {};
    // Method 0 with level 0 stores the entry as is.
    CHECK_EQ(zipOpenNewFileInZip(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                 compress ? Z_DEFLATED : 0, compress ? Z_DEFAULT_COMPRESSION : 0),
             ZIP_OK)
        << entry.name;
    // An empty entry, such as "dir/", is still opened and closed, just with no data written.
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
  // Only the lowest bit of the first matched byte changes; for example, 'a' (0x61) becomes '`'
  // (0x60).
  bytes[at] ^= 0x01;
  WriteFileOrDie(path, bytes);
}

namespace {

constexpr uint32_t kMax32 = std::numeric_limits<uint32_t>::max();

// Writes little-endian, low byte first: Put16 of 0x1234 appends 0x34 then 0x12; higher bits are
// dropped.
void Put16(std::string* out, uint64_t value) {
  for (int i = 0; i < 2; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
}
void Put32(std::string* out, uint64_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
}
void Put64(std::string* out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
}

}  // namespace

RawZipEntry TruthfulEntry(const std::string& name, const std::string& contents, bool compress) {
  RawZipEntry entry;
  entry.name = name;
  entry.method = compress ? Z_DEFLATED : 0;
  // `stored` may be deflated, but the declared size and CRC always describe the uncompressed
  // `contents`.
  entry.stored = compress ? Deflate(contents) : contents;
  entry.declared_size = contents.size();
  entry.declared_crc = Crc32(contents);
  return entry;
}

std::string RawZipBytes(const std::vector<RawZipEntry>& entries) {
  std::string archive;
  std::string directory;
  for (const RawZipEntry& entry : entries) {
    // Recorded before the header is written, so the central directory record can point back at
    // this local header.
    const uint64_t offset = archive.size();
    CHECK_LT(entry.declared_size, kMax32) << "sizes are written in 32 bits";
    CHECK_LT(offset + entry.stored.size(), kMax32) << "archives are written in 32 bits";
    // Local header: signature, version needed, flags, method, time and date, CRC, stored size,
    // declared size, name length, extra length, then the name and stored bytes.
    Put32(&archive, 0x04034b50);
    Put16(&archive, 20);
    Put16(&archive, 0);  // flags
    Put16(&archive, entry.method);
    Put32(&archive, 0);  // time and date
    Put32(&archive, entry.declared_crc);
    Put32(&archive, entry.stored.size());
    Put32(&archive, entry.declared_size);
    Put16(&archive, entry.name.size());
    Put16(&archive, 0);  // extra field
    archive += entry.name;
    archive += entry.stored;

    // The central record repeats the local header's fields and adds version made by, comment,
    // disk, attributes and the local header's offset.
    Put32(&directory, 0x02014b50);
    Put16(&directory, 20);
    Put16(&directory, 20);
    Put16(&directory, 0);
    Put16(&directory, entry.method);
    Put32(&directory, 0);
    Put32(&directory, entry.declared_crc);
    Put32(&directory, entry.stored.size());
    Put32(&directory, entry.declared_size);
    Put16(&directory, entry.name.size());
    Put16(&directory, 0);  // extra field
    Put16(&directory, 0);  // comment
    Put16(&directory, 0);  // disk
    Put16(&directory, 0);  // internal attributes
    Put32(&directory, 0);  // external attributes
    Put32(&directory, offset);
    directory += entry.name;
  }
  const uint64_t directory_offset = archive.size();
  archive += directory;
  // A 16-bit count cannot hold 0xFFFF or more entries; with 70000 entries the zip64 record and
  // locator carry the real count.
  const bool many = entries.size() >= 0xFFFF;
  if (many) {
    const uint64_t record_offset = archive.size();
    Put32(&archive, 0x06064b50);
    // 44 is the record's size, not counting the signature and this size field.
    Put64(&archive, 44);
    Put16(&archive, 45);
    Put16(&archive, 45);
    Put32(&archive, 0);
    Put32(&archive, 0);
    Put64(&archive, entries.size());
    Put64(&archive, entries.size());
    Put64(&archive, directory.size());
    Put64(&archive, directory_offset);
    Put32(&archive, 0x07064b50);
    Put32(&archive, 0);
    Put64(&archive, record_offset);
    Put32(&archive, 1);
  }
  Put32(&archive, 0x06054b50);
  Put16(&archive, 0);
  Put16(&archive, 0);
  // 0xFFFF tells readers to take the count from the zip64 record.
  Put16(&archive, many ? 0xFFFF : entries.size());
  Put16(&archive, many ? 0xFFFF : entries.size());
  Put32(&archive, directory.size());
  Put32(&archive, directory_offset);
  Put16(&archive, 0);
  return archive;
}

std::string Deflate(const std::string& data) {
  z_stream stream = {};
  // Negative window bits give a raw deflate stream with no zlib header or trailer, as zip method 8
  // stores it.
  CHECK_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                        Z_DEFAULT_STRATEGY),
           Z_OK);
  // `deflateBound` makes the buffer large enough for a single Z_FINISH call to finish; the string
  // is then cut to `total_out`.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  CHECK_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

uint32_t Crc32(const std::string& data) {
  // `crc32(0, nullptr, 0)` yields zlib's initial CRC value, which the data is then folded into.
  return static_cast<uint32_t>(crc32(crc32(0, nullptr, 0),
                                     reinterpret_cast<const Bytef*>(data.data()),
                                     static_cast<uInt>(data.size())));
}

}  // namespace podvault_testing
