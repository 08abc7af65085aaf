// `nlp_fst::ShrunkDataAndReader`: one column of unsigned integers of a compact FST, stored as a
// shrunk array (util/coding/shrunk_array.h) together with the region that owns its words and a
// reader bound to them.
//
//   nlp_fst::ShrunkDataAndReader column(values, /*complexity=*/3);
//   column.Write(out);
//   std::optional<nlp_fst::ShrunkDataAndReader> read =
//       nlp_fst::ShrunkDataAndReader::Read(in, /*memorymap=*/true, path, /*aligned=*/true);
//   if (!read || !read->CanRead(num_arcs)) ...;  // refuse the file
//   uint64_t label = read->reader()->SharedGet(arc);
//
// A column block in a stream (integers little-endian): magic 0x7EAF929D, version 1 (4 bytes each),
// the data size in bytes (8), the two header words of the array (16), zero bytes up to the next
// stream position that is a multiple of 16, then the data words. Blocks of an older form without
// magic and version are still read.
//
// A column is built once, from values or from a stream, and then only read. `SharedGet` through
// the reader may run on many threads at once; `Get` keeps a cursor and belongs to one thread at a
// time. Copies share the words and have readers of their own.
//
// Errors: `Read` logs one ERROR line naming the source and gives an empty optional. A column read
// from a stream is outside data: before the first element is read, `CanRead` must confirm that the
// array holds the number of elements the caller expects inside its words.
#ifndef SPEECH_PORTABLE_FST_COMPACT_SHRUNK_DATA_AND_READER_H_
#define SPEECH_PORTABLE_FST_COMPACT_SHRUNK_DATA_AND_READER_H_

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compat/nlp_fst/openfst.h"
#include "util/coding/shrunk_array.h"

namespace nlp_fst {

class ShrunkDataAndReader {
 public:
  // Packs `values` with `complexity` (1 to 3, see `ShrunkArray::Write`; fatal outside). An empty
  // list gives an empty column: zero header words, no words and no reader.
  ShrunkDataAndReader(const std::vector<uint64_t>& values, int complexity);

  // Copies share the region and bind a reader of their own (a copy of an empty column has a reader
  // bound to no words). A moved-from column keeps its header words but has no reader or region.
  ShrunkDataAndReader(const ShrunkDataAndReader& other);
  ShrunkDataAndReader& operator=(const ShrunkDataAndReader& other);
  ShrunkDataAndReader(ShrunkDataAndReader&& other) noexcept = default;
  ShrunkDataAndReader& operator=(ShrunkDataAndReader&& other) noexcept = default;
  ~ShrunkDataAndReader();

  // Writes the column block at the stream's position. Returns false, with one ERROR line, when the
  // stream fails while aligning or writing the data.
  bool Write(std::ostream& stream) const;

  // Reads a column block from `stream`. With `memorymap` the data words stay in the file named
  // `source` when the stream reads that very file and the file holds the words; otherwise (a
  // string stream, another file) they are read into an aligned heap region. `aligned` says that a
  // block of the older form has its fields aligned to 16 bytes. Refuses a data size that is not a
  // whole number of words or exceeds what is left in the stream.
  static std::optional<ShrunkDataAndReader> Read(std::istream& stream, bool memorymap,
                                                 const std::string& source, bool aligned);

  // "shrunk".
  static const std::string& Type();

  // True when elements 0 to `num_elements` - 1 can be read within the column's words.
  bool CanRead(uint64_t num_elements) const;

  // The bound reader; null for a column built from no values.
  ShrunkArray::Reader* reader() const { return reader_.get(); }

  const uint64_t* header() const { return header_; }
  uint64_t num_words() const { return num_words_; }

 private:
  ShrunkDataAndReader() = default;
  void BindNewReader();

  uint64_t header_[2] = {0, 0};
  const uint64_t* words_ = nullptr;
  uint64_t num_words_ = 0;
  std::unique_ptr<ShrunkArray::Reader> reader_;
  std::shared_ptr<MappedFile> region_;
};

}  // namespace nlp_fst

#endif  // SPEECH_PORTABLE_FST_COMPACT_SHRUNK_DATA_AND_READER_H_
