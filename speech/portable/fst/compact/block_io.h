// Stream helpers shared by the sections of a split-compact FST file: little-endian magic
// numbers, version and presence bytes, optional shrunk data columns, the bytes left in a stream,
// and whether a read may map the file it comes from.
//
// Every reader here returns nothing (or false) on a short read or a mismatch and logs nothing;
// writers leave failures in the stream's state.
#ifndef SPEECH_PORTABLE_FST_COMPACT_BLOCK_IO_H_
#define SPEECH_PORTABLE_FST_COMPACT_BLOCK_IO_H_

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "compat/nlp_fst/openfst.h"
#include "speech/portable/fst/compact/shrunk_data_and_reader.h"

namespace speech {
namespace block_io {

void WriteUint64(std::ostream& stream, uint64_t value);
void WriteByte(std::ostream& stream, uint8_t value);

std::optional<uint64_t> ReadUint64(std::istream& stream);
std::optional<uint8_t> ReadByte(std::istream& stream);

// Writes an 8-byte magic number and a 1-byte version.
void WriteMagicAndVersion(std::ostream& stream, uint64_t magic, uint8_t version);
// True when the next 9 bytes are `magic` and `version`.
bool ReadMagicAndVersion(std::istream& stream, uint64_t magic, uint8_t version);

// A presence byte (1 when `column` holds a column, else 0), then the column when there is one.
// False when the column fails to write.
bool WriteOptionalColumn(std::ostream& stream,
                         const std::optional<nlp_fst::ShrunkDataAndReader>& column);
// Reads a presence byte and, when it is nonzero, a column (with the aligned setting off) into
// `*column`. False on a short read or a failed column.
bool ReadOptionalColumn(std::istream& stream, bool memorymap, const std::string& source,
                        std::optional<nlp_fst::ShrunkDataAndReader>* column);

// The bytes between the stream's read position and its end; nothing when the stream cannot tell.
std::optional<uint64_t> BytesLeft(std::istream& stream);

// Whether a read with `options` may map its data from the file named by `options.source`: only
// when map mode is asked for and the stream reads that very file, as a read by path does. Mapping
// reads the named file at the stream's position, which is unsound for any other stream (a string
// stream, a pipe that only claims a file name, or another file).
bool MayMapFile(std::istream& stream, const nlp_fst::FstReadOptions& options);

// Whether the `size` bytes at the stream's read position may be mapped from the file named
// `source`: only when `size` is not 0, the stream reads that very file (the same file on disk,
// found from the stream's own descriptor) and the file holds those bytes, so that no mapped page
// lies past its end. A read that may not map reads into memory instead.
bool MayMapRegion(std::istream& stream, const std::string& source, uint64_t size);

}  // namespace block_io
}  // namespace speech

#endif  // SPEECH_PORTABLE_FST_COMPACT_BLOCK_IO_H_
