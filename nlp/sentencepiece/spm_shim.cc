// The SentencePiece shim. It is compiled apart from the rest of the project: the system's
// SentencePiece header clashes with the project's Abseil headers, and its library carries its own
// protobuf runtime, so nothing else may include or link it.
#include "spm_shim.h"

#include <sentencepiece_processor.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

// The handle type of the C interface; callers outside this library hold only pointers to it, never
// the library's processor.
struct NvoSpmProcessor {
  sentencepiece::SentencePieceProcessor processor;
};

namespace {

// Records the failure of `status`; returns false for an error status.
bool Check(const sentencepiece::util::Status& status, int* code, char* error,
           size_t error_size) {
  // On failure it copies the library's code, plus as much of the message as fits and always
  // NUL-terminated: a 512-byte buffer holds at most 511 message bytes. Null code or error pointers
  // are skipped.
  if (status.ok()) return true;
  if (code != nullptr) *code = static_cast<int>(status.code());
  if (error != nullptr && error_size > 0) {
    const std::string message = status.error_message();
    const size_t n = message.size() < error_size - 1 ? message.size() : error_size - 1;
    std::memcpy(error, message.data(), n);
    error[n] = '\0';
  }
  return false;
}

// On success ownership passes to the caller; on failure the unique_ptr deletes the processor and
// null is returned.
NvoSpmProcessor* Finish(std::unique_ptr<NvoSpmProcessor> processor,
                        const sentencepiece::util::Status& status, int* code, char* error,
                        size_t error_size) {
  if (!Check(status, code, error, error_size)) return nullptr;
  return processor.release();
}

// Writes `value` as four little-endian bytes, the order GetU32 reads back: 0x01020304 becomes 04
// 03 02 01.
char* PutU32(uint32_t value, char* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return out + 4;
}

char* PutBytes(const std::string& bytes, char* out) {
  std::memcpy(out, bytes.data(), bytes.size());
  return out + bytes.size();
}

}  // namespace

extern "C" {

NvoSpmProcessor* nvo_spm_load_file(const char* path, int* code, char* error, size_t error_size) {
  auto processor = std::make_unique<NvoSpmProcessor>();
  const auto status = processor->processor.Load(path);
  return Finish(std::move(processor), status, code, error, error_size);
}

NvoSpmProcessor* nvo_spm_load_bytes(const char* data, size_t size, int* code, char* error,
                                    size_t error_size) {
  auto processor = std::make_unique<NvoSpmProcessor>();
  // The library takes a std::string, so the bytes are copied here.
  const auto status =
      processor->processor.LoadFromSerializedProto(std::string(data, data + size));
  return Finish(std::move(processor), status, code, error, error_size);
}

// Handles from the nvo_spm_load_* functions are released here, matching the new done inside this
// library.
void nvo_spm_free(NvoSpmProcessor* processor) { delete processor; }

int nvo_spm_set_encode_extra_options(NvoSpmProcessor* processor, const char* options, int* code,
                                     char* error, size_t error_size) {
  // Returns 0 on success and -1 on failure, with the code and message filled in.
  return Check(processor->processor.SetEncodeExtraOptions(options), code, error, error_size) ? 0
                                                                                              : -1;
}

int nvo_spm_encode(const NvoSpmProcessor* processor, const char* text, size_t text_size,
                   int sample, int nbest_size, float alpha, char* out, size_t out_size,
                   size_t* used, int* code, char* error, size_t error_size) {
  sentencepiece::ImmutableSentencePieceText spt;
  const std::string input(text, text + text_size);
  const auto status =
      sample != 0 ? processor->processor.SampleEncode(input, nbest_size, alpha, spt.mutable_proto())
                  : processor->processor.Encode(input, spt.mutable_proto());
  if (!Check(status, code, error, error_size)) return -1;
  // A first pass sizes the output: each record costs 20 header bytes plus its piece and surface
  // bytes, so "▁hello" (8 UTF-8 bytes) with surface "hello" needs 33.
  size_t needed = 0;
  for (const auto& piece : spt.pieces()) {
    needed += 20 + piece.piece().size() + piece.surface().size();
  }
  *used = needed;
  // `used` is set before this check, so a caller that gets 1 knows how large a buffer to retry
  // with; nothing has been written to `out` at that point.
  if (needed > out_size) return 1;
  char* p = out;
  for (const auto& piece : spt.pieces()) {
    p = PutU32(piece.begin(), p);
    p = PutU32(piece.end(), p);
    // The id is written as an unsigned 32-bit value, and the reader casts it back to int.
    p = PutU32(piece.id(), p);
    p = PutU32(static_cast<uint32_t>(piece.piece().size()), p);
    p = PutU32(static_cast<uint32_t>(piece.surface().size()), p);
    p = PutBytes(piece.piece(), p);
    p = PutBytes(piece.surface(), p);
  }
  return 0;
}

int nvo_spm_decode_ids(const NvoSpmProcessor* processor, const int32_t* ids, size_t id_count,
                       char* out, size_t out_size, size_t* used, int* code, char* error,
                       size_t error_size) {
  const int piece_size = processor->processor.GetPieceSize();
  std::vector<int> id_list(ids, ids + id_count);
  // The first bad id stops the call, with OUT_OF_RANGE and its value in the message, before
  // anything is decoded.
  for (const int id : id_list) {
    // Older library versions do not range-check ids before looking them up.
    if (id < 0 || id >= piece_size) {
      Check(sentencepiece::util::Status(sentencepiece::util::StatusCode::kOutOfRange,
                                        "Invalid id: " + std::to_string(id)),
            code, error, error_size);
      return -1;
    }
  }
  sentencepiece::ImmutableSentencePieceText spt;
  if (!Check(processor->processor.Decode(id_list, spt.mutable_proto()), code, error,
             error_size)) {
    return -1;
  }
  size_t needed = 0;
  // Each decoded record needs 8 header bytes plus its surface.
  for (const auto& piece : spt.pieces()) needed += 8 + piece.surface().size();
  *used = needed;
  if (needed > out_size) return 1;
  char* p = out;
  for (const auto& piece : spt.pieces()) {
    p = PutU32(piece.id(), p);
    p = PutU32(static_cast<uint32_t>(piece.surface().size()), p);
    p = PutBytes(piece.surface(), p);
  }
  return 0;
}

int nvo_spm_piece_size(const NvoSpmProcessor* processor) {
  return processor->processor.GetPieceSize();
}

int nvo_spm_eos_id(const NvoSpmProcessor* processor) { return processor->processor.eos_id(); }

int nvo_spm_is_unknown(const NvoSpmProcessor* processor, int id) {
  // Ids outside the vocabulary answer 0 without reaching the library's lookup.
  if (id < 0 || id >= processor->processor.GetPieceSize()) return 0;
  return processor->processor.IsUnknown(id) ? 1 : 0;
}

}  // extern "C"
