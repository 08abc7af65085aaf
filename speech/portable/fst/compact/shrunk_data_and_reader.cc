/*
 * Packs a list of unsigned integers into a shrunk array, and writes and reads that array as a
 * block of a stream. Each column keeps its two header words, a shared region that owns the data
 * words, and a reader bound to those words. The values constructor and Read both fill header_,
 * words_ and num_words_ first and call BindNewReader last, because the reader is bound to those
 * fields. Copies share the region through the shared pointer, so the words outlive the original,
 * but each copy binds a new reader. Read recognizes the current form by its leading magic, and
 * otherwise reads the older form. In both forms the stored size is checked against the bytes left
 * before any region is allocated.
 */
#include "speech/portable/fst/compact/shrunk_data_and_reader.h"

#include <cstring>
#include <istream>
#include <ostream>

#include "absl/base/internal/endian.h"
#include "absl/log/log.h"
#include "speech/portable/fst/compact/block_io.h"

namespace nlp_fst {
namespace {

// Read tells the two forms apart by comparing the first four bytes of a block with this value.
constexpr uint32_t kMagic = 0x7EAF929D;
constexpr int32_t kVersion = 1;
// Sizes in a stream are counted in bytes, while num_words_ counts 8-byte words.
constexpr size_t kWordBytes = sizeof(uint64_t);

// Stores in little-endian order whatever the host's order, so a block reads the same on any
// machine.
void WriteLittleEndian32(std::ostream& stream, uint32_t value) {
  char bytes[4];
  absl::little_endian::Store32(bytes, value);
  stream.write(bytes, sizeof(bytes));
}

void WriteLittleEndian64(std::ostream& stream, uint64_t value) {
  char bytes[8];
  absl::little_endian::Store64(bytes, value);
  stream.write(bytes, sizeof(bytes));
}

uint32_t ReadLittleEndian32(std::istream& stream) {
  // The buffer is zeroed so that a short read yields zero bits, not stack contents; callers check
  // the stream state afterwards.
  char bytes[4] = {0, 0, 0, 0};
  stream.read(bytes, sizeof(bytes));
  return absl::little_endian::Load32(bytes);
}

uint64_t ReadLittleEndian64(std::istream& stream) {
  char bytes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  stream.read(bytes, sizeof(bytes));
  return absl::little_endian::Load64(bytes);
}

}  // namespace

ShrunkDataAndReader::ShrunkDataAndReader(const std::vector<uint64_t>& values, int complexity) {
  // An empty list leaves both header words at zero, no region and no reader, so CanRead accepts
  // only a count of 0.
  if (values.empty()) return;
  std::vector<uint64_t> words;
  ShrunkArray::Write(values.data(), values.size(), complexity, header_, &words);
  const size_t bytes = words.size() * kWordBytes;
  // The region is aligned to the word size, so words_ can point into it as 64-bit words.
  region_.reset(MappedFile::Allocate(bytes, kWordBytes));
  if (bytes > 0) std::memcpy(region_->mutable_data(), words.data(), bytes);
  // words_ points into region_, which any copy shares, so the pointer stays valid while any copy
  // lives.
  words_ = static_cast<const uint64_t*>(region_->data());
  num_words_ = words.size();
  BindNewReader();
}

// The shared region keeps words_ valid; the reader is not shared but rebound, because Get keeps a
// cursor of its own.
ShrunkDataAndReader::ShrunkDataAndReader(const ShrunkDataAndReader& other)
    : words_(other.words_), num_words_(other.num_words_), region_(other.region_) {
  header_[0] = other.header_[0];
  header_[1] = other.header_[1];
  BindNewReader();
}

ShrunkDataAndReader& ShrunkDataAndReader::operator=(const ShrunkDataAndReader& other) {
  // Self-assignment would only replace the reader with an identical one, so it returns at once.
  if (this == &other) return *this;
  header_[0] = other.header_[0];
  header_[1] = other.header_[1];
  words_ = other.words_;
  num_words_ = other.num_words_;
  region_ = other.region_;
  BindNewReader();
  return *this;
}

ShrunkDataAndReader::~ShrunkDataAndReader() = default;

// Each call replaces the reader; it must come after words_ and header_ hold their final values.
void ShrunkDataAndReader::BindNewReader() {
  reader_ = ShrunkArray::Reader::New();
  reader_->Bind(words_, header_);
}

// The fixed part is 4 + 4 + 8 + 16 = 32 bytes. AlignOutput then pads to a multiple of 16 of the
// stream position, so a block written at position 0 needs no padding.
bool ShrunkDataAndReader::Write(std::ostream& stream) const {
  WriteLittleEndian32(stream, kMagic);
  WriteLittleEndian32(stream, static_cast<uint32_t>(kVersion));
  WriteLittleEndian64(stream, num_words_ * kWordBytes);
  WriteLittleEndian64(stream, header_[0]);
  WriteLittleEndian64(stream, header_[1]);
  // A stream that has already failed is caught here, before any data is written.
  if (!AlignOutput(stream)) {
    LOG(ERROR) << "ShrunkDataAndReader::Write: Alignment failed.";
    return false;
  }
  if (num_words_ > 0) {
    stream.write(reinterpret_cast<const char*>(words_),
                 static_cast<std::streamsize>(num_words_ * kWordBytes));
  }
  // Flushing first means fail() also reports errors in buffered bytes.
  stream.flush();
  if (stream.fail()) {
    LOG(ERROR) << "ShrunkDataAndReader::Write: Write failed.";
    return false;
  }
  return true;
}

std::optional<ShrunkDataAndReader> ShrunkDataAndReader::Read(std::istream& stream,
                                                             bool memorymap,
                                                             const std::string& source,
                                                             bool aligned) {
  // Every refusal goes through this: one ERROR line ending with the source, then an empty
  // optional.
  auto fail = [&source](const char* message) {
    LOG(ERROR) << "ShrunkDataAndReader::Read: " << message << source;
    return std::nullopt;
  };
  // OpenFst's alignment reports a failed stream on its own; a stream that has already failed is
  // reported here instead, as a failed read.
  auto align = [&stream, aligned]() { return !aligned || (stream && AlignInput(stream)); };

  ShrunkDataAndReader column;
  uint64_t size = 0;
  char magic[4] = {0, 0, 0, 0};
  // Reads the raw bytes instead of using ReadLittleEndian32, so that they can be pushed back for
  // the older form.
  stream.read(magic, sizeof(magic));
  if (!stream) return fail("Read failed: ");
  if (absl::little_endian::Load32(magic) == kMagic) {
    const int32_t version = static_cast<int32_t>(ReadLittleEndian32(stream));
    if (version != kVersion) return fail("Incorrect file version: ");
    size = ReadLittleEndian64(stream);
    column.header_[0] = ReadLittleEndian64(stream);
    column.header_[1] = ReadLittleEndian64(stream);
    if (!stream) return fail("Read failed: ");
    // The current form is always aligned, whatever `aligned` says, because Write always pads.
    if (!AlignInput(stream)) return fail("Alignment failed: ");
  } else {
    // The older form: no magic and no version.
    for (int i = 0; i < 4; ++i) stream.unget();
    if (!stream || !align()) return fail("Alignment failed: ");
    size = ReadLittleEndian64(stream);
    if (stream.fail()) return fail("Failed to read size of region: ");
    // In the aligned older form, the 8-byte size is followed by 8 zero bytes before the header
    // words.
    if (!align()) return fail("Alignment failed: ");
    column.header_[0] = ReadLittleEndian64(stream);
    column.header_[1] = ReadLittleEndian64(stream);
    if (!stream) return fail("Read failed: ");
    if (!align()) return fail("Alignment failed: ");
  }
  // The size comes from the file: check it before a region of that size is allocated.
  const std::optional<uint64_t> left = speech::block_io::BytesLeft(stream);
  // Refuses sizes such as 4 (not whole words) or 2^62 (more than the stream holds) before Map
  // allocates anything. A stream whose remaining length is unknown is also refused.
  if (size % kWordBytes != 0 || !left.has_value() || size > *left) {
    return fail("Invalid size of region: ");
  }
  // Maps only when the caller asks for it and block_io agrees for this stream and source;
  // otherwise the words are read from the stream itself.
  const bool map = memorymap && speech::block_io::MayMapRegion(stream, source, size);
  column.region_.reset(MappedFile::Map(&stream, map, source, size));
  // Map can fail on its own or leave the stream failed; either case is refused.
  if (!stream || column.region_ == nullptr) return fail("Read failed: ");
  column.words_ = static_cast<const uint64_t*>(column.region_->data());
  column.num_words_ = size / kWordBytes;
  // Read binds a reader even for a zero-size block, unlike the values constructor with an empty
  // list.
  column.BindNewReader();
  return column;
}

const std::string& ShrunkDataAndReader::Type() {
  // Allocated and never freed, so the reference stays valid through static destruction.
  static const std::string* const type = new std::string("shrunk");
  return *type;
}

bool ShrunkDataAndReader::CanRead(uint64_t num_elements) const {
  // With no reader (built from an empty list, or moved from), only zero elements are readable.
  if (reader_ == nullptr) return num_elements == 0;
  return reader_->CanRead(num_elements, num_words_);
}

}  // namespace nlp_fst
