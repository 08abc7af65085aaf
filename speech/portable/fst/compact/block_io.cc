/*
 * Implements the stream helpers declared in block_io.h. Numbers are stored little-endian whatever
 * the host order. The mapping checks hold only when the stream is backed by a standard file buffer
 * whose descriptor is the regular file found under the source name, same device and inode; the
 * region check also makes sure the file holds the bytes asked for.
 */
#include "speech/portable/fst/compact/block_io.h"

#include <sys/stat.h>

#include <fstream>

#include "absl/base/internal/endian.h"

namespace speech {
namespace block_io {
namespace {

// The descriptor of the open file a standard file buffer reads, or -1. The standard library
// offers no way to ask; libstdc++ keeps it in a protected member, reached here through a derived
// class. With another library every stream counts as not the named file, which only costs a copy.
int DescriptorOf(std::filebuf& buffer) {
#if defined(__GLIBCXX__)
  // Deriving from std::filebuf grants access to the protected member, and the pointer to member
  // formed that way is then applied to a plain filebuf.
  struct Descriptor : std::filebuf {
    static int Of(std::filebuf& file) { return (file.*&Descriptor::_M_file).fd(); }
  };
  return buffer.is_open() ? Descriptor::Of(buffer) : -1;
#else
  (void)buffer;
  return -1;
#endif
}

// The status of the file `stream` reads when that file is the regular file named `source`.
std::optional<struct stat> NamedFileOf(std::istream& stream, const std::string& source) {
  // Only streams backed by a standard file buffer qualify; a string stream gives nothing here.
  auto* const buffer = dynamic_cast<std::filebuf*>(stream.rdbuf());
  if (buffer == nullptr) return std::nullopt;
  const int descriptor = DescriptorOf(*buffer);
  struct stat read_file;
  struct stat named_file;
  if (descriptor < 0 || fstat(descriptor, &read_file) != 0 ||
      stat(source.c_str(), &named_file) != 0) {
    return std::nullopt;
  }
  // Equal device and inode show that the descriptor and the name are the same file, and a regular
  // file is needed for st_size to be its length.
  if (!S_ISREG(read_file.st_mode) || read_file.st_dev != named_file.st_dev ||
      read_file.st_ino != named_file.st_ino) {
    return std::nullopt;
  }
  return read_file;
}

}  // namespace

void WriteUint64(std::ostream& stream, uint64_t value) {
  char bytes[8];
  absl::little_endian::Store64(bytes, value);
  stream.write(bytes, sizeof(bytes));
}

void WriteByte(std::ostream& stream, uint8_t value) { stream.put(static_cast<char>(value)); }

std::optional<uint64_t> ReadUint64(std::istream& stream) {
  char bytes[8];
  // A short read sets the stream's fail state and gives nothing.
  if (!stream.read(bytes, sizeof(bytes))) return std::nullopt;
  return absl::little_endian::Load64(bytes);
}

std::optional<uint8_t> ReadByte(std::istream& stream) {
  char byte;
  if (!stream.get(byte)) return std::nullopt;
  return static_cast<uint8_t>(byte);
}

void WriteMagicAndVersion(std::ostream& stream, uint64_t magic, uint8_t version) {
  WriteUint64(stream, magic);
  WriteByte(stream, version);
}

bool ReadMagicAndVersion(std::istream& stream, uint64_t magic, uint8_t version) {
  const std::optional<uint64_t> read_magic = ReadUint64(stream);
  // A missing magic is nothing, which never equals `magic`, and on a mismatch the version byte is
  // left unread.
  if (read_magic != magic) return false;
  return ReadByte(stream) == version;
}

bool WriteOptionalColumn(std::ostream& stream,
                         const std::optional<nlp_fst::ShrunkDataAndReader>& column) {
  // The presence byte is written even when the column then fails to write.
  WriteByte(stream, column.has_value() ? 1 : 0);
  return !column.has_value() || column->Write(stream);
}

bool ReadOptionalColumn(std::istream& stream, bool memorymap, const std::string& source,
                        std::optional<nlp_fst::ShrunkDataAndReader>* column) {
  const std::optional<uint8_t> present = ReadByte(stream);
  if (!present.has_value()) return false;
  // The old column is cleared before reading, so a failed read leaves `*column` empty rather than
  // stale; any nonzero byte means a column follows.
  column->reset();
  if (*present == 0) return true;
  *column = nlp_fst::ShrunkDataAndReader::Read(stream, memorymap, source, /*aligned=*/false);
  return column->has_value();
}

std::optional<uint64_t> BytesLeft(std::istream& stream) {
  std::streambuf* buffer = stream.rdbuf();
  if (buffer == nullptr || !stream) return std::nullopt;
  // A stream that cannot seek reports -1 here and gives nothing.
  const std::streampos here = buffer->pubseekoff(0, std::ios::cur, std::ios::in);
  if (here == std::streampos(-1)) return std::nullopt;
  const std::streampos end = buffer->pubseekoff(0, std::ios::end, std::ios::in);
  // The read position is restored before `end` is checked, so a later read starts where it left
  // off.
  if (buffer->pubseekpos(here, std::ios::in) != here || end == std::streampos(-1) || end < here) {
    return std::nullopt;
  }
  return static_cast<uint64_t>(end - here);
}

bool MayMapFile(std::istream& stream, const nlp_fst::FstReadOptions& options) {
  return options.mode == nlp_fst::FstReadOptions::MAP &&
         NamedFileOf(stream, options.source).has_value();
}

bool MayMapRegion(std::istream& stream, const std::string& source, uint64_t size) {
  if (size == 0 || !stream) return false;
  const std::optional<struct stat> file = NamedFileOf(stream, source);
  if (!file.has_value()) return false;
  const std::streampos position = stream.tellg();
  if (position < 0) return false;
  const uint64_t file_size = static_cast<uint64_t>(file->st_size);
  const uint64_t start = static_cast<uint64_t>(static_cast<std::streamoff>(position));
  // Written as a subtraction so that start + size cannot overflow: with start 10 and size 2^64 -
  // 1, the sum would wrap, but the comparison with file_size - start still refuses.
  return start <= file_size && size <= file_size - start;
}

}  // namespace block_io
}  // namespace speech
