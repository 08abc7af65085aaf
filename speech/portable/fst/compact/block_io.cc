#include "speech/portable/fst/compact/block_io.h"

#include <fstream>

#include "absl/base/internal/endian.h"

namespace speech {
namespace block_io {

void WriteUint64(std::ostream& stream, uint64_t value) {
  char bytes[8];
  absl::little_endian::Store64(bytes, value);
  stream.write(bytes, sizeof(bytes));
}

void WriteByte(std::ostream& stream, uint8_t value) { stream.put(static_cast<char>(value)); }

std::optional<uint64_t> ReadUint64(std::istream& stream) {
  char bytes[8];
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
  if (read_magic != magic) return false;
  return ReadByte(stream) == version;
}

bool WriteOptionalColumn(std::ostream& stream,
                         const std::optional<nlp_fst::ShrunkDataAndReader>& column) {
  WriteByte(stream, column.has_value() ? 1 : 0);
  return !column.has_value() || column->Write(stream);
}

bool ReadOptionalColumn(std::istream& stream, bool memorymap, const std::string& source,
                        std::optional<nlp_fst::ShrunkDataAndReader>* column) {
  const std::optional<uint8_t> present = ReadByte(stream);
  if (!present.has_value()) return false;
  column->reset();
  if (*present == 0) return true;
  *column = nlp_fst::ShrunkDataAndReader::Read(stream, memorymap, source, /*aligned=*/false);
  return column->has_value();
}

std::optional<uint64_t> BytesLeft(std::istream& stream) {
  std::streambuf* buffer = stream.rdbuf();
  if (buffer == nullptr || !stream) return std::nullopt;
  const std::streampos here = buffer->pubseekoff(0, std::ios::cur, std::ios::in);
  if (here == std::streampos(-1)) return std::nullopt;
  const std::streampos end = buffer->pubseekoff(0, std::ios::end, std::ios::in);
  if (buffer->pubseekpos(here, std::ios::in) != here || end == std::streampos(-1) || end < here) {
    return std::nullopt;
  }
  return static_cast<uint64_t>(end - here);
}

bool MayMapFile(std::istream& stream, const nlp_fst::FstReadOptions& options) {
  return options.mode == nlp_fst::FstReadOptions::MAP &&
         dynamic_cast<std::filebuf*>(stream.rdbuf()) != nullptr;
}

}  // namespace block_io
}  // namespace speech
