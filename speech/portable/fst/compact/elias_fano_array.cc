/*
 * Keeps a non-decreasing array of unsigned 64-bit values as one Elias-Fano string, held together
 * with its decoder in a shared, immutable `Impl`. `Build` encodes values into 16-byte aligned heap
 * memory. `Read` checks a block header, bounds the stored length by the bytes left in the stream,
 * then maps or reads the string before decoding it in place. `Write` emits the same header, pads
 * to the stream's next multiple of 16 and writes the raw string. Copies share `impl_`. A
 * moved-from array has a null `impl_`, which `Size`, `StorageBytes`, `LowerBound` and `Write`
 * treat as empty.
 */
#include "speech/portable/fst/compact/elias_fano_array.h"

#include <cstring>
#include <utility>

#include "absl/log/check.h"
#include "absl/status/statusor.h"
#include "compat/nlp_fst/openfst.h"
#include "speech/portable/fst/compact/block_io.h"
#include "util/coding/elias_fano/coding.h"

namespace speech {
namespace {

constexpr uint64_t kMagic = 0x16d557f502ee3699;
constexpr uint8_t kBlockVersion = 1;
// 8 bytes of magic, 1 byte of block version, then an 8-byte string length.
constexpr size_t kHeaderBytes = 17;
constexpr size_t kAlignment = 16;

// Writes the low byte first on any host; for example 0x0102 becomes 0x02, 0x01.
void PutLittleEndian64(uint64_t v, char* p) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<char>(v >> (8 * i));
}

uint64_t GetLittleEndian64(const char* p) {
  uint64_t v = 0;
  // Casting to unsigned char before widening keeps a byte such as 0xFF from sign-extending into
  // the upper bits.
  for (int i = 0; i < 8; ++i) v |= uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  return v;
}

}  // namespace

// The string's bytes and the decoder over them, which live and die together.
class EliasFanoArray::Impl {
 public:
  // `region_` is declared before `decoder_`, so the decoder, which points into the region's bytes,
  // is destroyed first.
  Impl(std::unique_ptr<nlp_fst::MappedFile> region, elias_fano::Decoder decoder)
      : region_(std::move(region)), decoder_(std::move(decoder)) {}

  const elias_fano::Decoder& decoder() const { return decoder_; }

  // An array of `values` in a 16-byte aligned heap region.
  static std::shared_ptr<const Impl> Build(absl::Span<const uint64_t> values,
                                           bool fast_lower_bound) {
    // `ALL` adds the index over zeros that speeds up `LowerBound`; `ONES` keeps only the index
    // over ones.
    elias_fano::Encoder2 encoder(
        fast_lower_bound ? elias_fano::Options::ALL : elias_fano::Options::ONES,
        elias_fano::Options::VERSION3);
    // One value is appended at a time; a value below its predecessor is left out, as the tests
    // check.
    for (size_t i = 0; i < values.size(); ++i) encoder.Append(values.subspan(i, 1));
    // These bytes belong to the encoder and die with it at the end of `Build`, hence the copy
    // below.
    const absl::Span<const char> bytes = encoder.Finalize();
    std::unique_ptr<nlp_fst::MappedFile> region(
        nlp_fst::MappedFile::Allocate(bytes.size(), kAlignment));
    std::memcpy(region->mutable_data(), bytes.data(), bytes.size());
    absl::StatusOr<elias_fano::Decoder> decoder = elias_fano::Decoder::Make(
        absl::MakeConstSpan(static_cast<const char*>(region->data()), bytes.size()));
    // The encoder's own output failing to decode is treated as a crash, not a recoverable error.
    CHECK_OK(decoder.status());
    return std::make_shared<const Impl>(std::move(region), *std::move(decoder));
  }

 private:
  std::unique_ptr<nlp_fst::MappedFile> region_;
  elias_fano::Decoder decoder_;
};

EliasFanoArray::EliasFanoArray() {
  // Built once on first use and never destroyed; every default array shares this one `Impl`
  // instead of encoding an empty string again.
  static const auto* const empty = new std::shared_ptr<const Impl>(Impl::Build({}, false));
  impl_ = *empty;
}

EliasFanoArray::EliasFanoArray(absl::Span<const uint64_t> values, bool fast_lower_bound)
    : impl_(Impl::Build(values, fast_lower_bound)) {}

// `impl_` is null only after a move, since a moved-from `shared_ptr` is null.
uint32_t EliasFanoArray::Size() const { return impl_ == nullptr ? 0 : impl_->decoder().size(); }

size_t EliasFanoArray::StorageBytes() const {
  return impl_ == nullptr ? 0 : impl_->decoder().RawBytes().size();
}

uint64_t EliasFanoArray::Get(uint32_t i) const {
  // There is no null check here, so this needs a non-moved array and `i < Size()`.
  return impl_->decoder().Get(elias_fano::Index(i));
}

uint32_t EliasFanoArray::LowerBound(uint64_t x) const {
  return impl_ == nullptr ? 0 : impl_->decoder().LowerBound(x);
}

bool EliasFanoArray::Write(std::ostream& stream) const {
  if (impl_ == nullptr) return false;
  const absl::Span<const char> bytes = impl_->decoder().RawBytes();
  char header[kHeaderBytes];
  PutLittleEndian64(kMagic, header);
  header[8] = static_cast<char>(kBlockVersion);
  PutLittleEndian64(bytes.size(), header + 9);
  stream.write(header, sizeof(header));
  // Pads with zeros from the stream position after the header. For example, a block written at
  // position 0 ends its header at 17 and gets 15 bytes of padding, so the string starts at 32.
  if (!nlp_fst::AlignOutput(stream)) return false;
  stream.write(bytes.data(), bytes.size());
  return true;
}

std::optional<EliasFanoArray> EliasFanoArray::Read(std::istream& stream, bool memorymap,
                                                   const std::string& source) {
  char header[kHeaderBytes];
  if (!stream.read(header, sizeof(header))) return std::nullopt;
  if (GetLittleEndian64(header) != kMagic) return std::nullopt;
  if (static_cast<uint8_t>(header[8]) != kBlockVersion) return std::nullopt;
  const uint64_t length = GetLittleEndian64(header + 9);
  // Skips the padding `Write` added, so the stream stands at the string's first byte.
  if (!nlp_fst::AlignInput(stream)) return std::nullopt;
  // The length comes from the file: it must not make the mapping allocate or map more than the
  // stream holds.
  const std::optional<uint64_t> left = block_io::BytesLeft(stream);
  // This refuses, for example, a length of 2^60 from a damaged header before any memory is
  // allocated or mapped.
  if (!left.has_value() || length > *left) return std::nullopt;
  // Mapping is used only when the stream reads the file named `source` and that file holds all
  // `length` bytes. Otherwise `Map` reads the bytes from the stream into memory.
  const bool map = memorymap && block_io::MayMapRegion(stream, source, length);
  std::unique_ptr<nlp_fst::MappedFile> region(
      nlp_fst::MappedFile::Map(&stream, map, source, length));
  if (region == nullptr) return std::nullopt;
  // The decoder sees exactly `length` bytes; a string that claims more fails here and logs.
  absl::StatusOr<elias_fano::Decoder> decoder = elias_fano::Decoder::Make(
      absl::MakeConstSpan(static_cast<const char*>(region->data()), length));
  if (!decoder.ok()) return std::nullopt;
  return EliasFanoArray(std::make_shared<const Impl>(std::move(region), *std::move(decoder)));
}

}  // namespace speech
