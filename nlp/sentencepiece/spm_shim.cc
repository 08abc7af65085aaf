// The SentencePiece shim. It is compiled apart from the rest of the project: the system's
// SentencePiece header clashes with the project's Abseil headers, and its library carries its own
// protobuf runtime, so nothing else may include or link it.
#include "spm_shim.h"

#include <sentencepiece_processor.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

struct NvoSpmProcessor {
  sentencepiece::SentencePieceProcessor processor;
};

namespace {

void SetError(const std::string& message, char* error, size_t error_size) {
  if (error == nullptr || error_size == 0) return;
  const size_t n = message.size() < error_size - 1 ? message.size() : error_size - 1;
  std::memcpy(error, message.data(), n);
  error[n] = '\0';
}

NvoSpmProcessor* Finish(std::unique_ptr<NvoSpmProcessor> processor,
                        const sentencepiece::util::Status& status, char* error,
                        size_t error_size) {
  if (!status.ok()) {
    SetError(status.ToString(), error, error_size);
    return nullptr;
  }
  return processor.release();
}

void PutU32(uint32_t value, char* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

extern "C" {

NvoSpmProcessor* nvo_spm_load_file(const char* path, char* error, size_t error_size) {
  auto processor = std::make_unique<NvoSpmProcessor>();
  const auto status = processor->processor.Load(path);
  return Finish(std::move(processor), status, error, error_size);
}

NvoSpmProcessor* nvo_spm_load_bytes(const char* data, size_t size, char* error,
                                    size_t error_size) {
  auto processor = std::make_unique<NvoSpmProcessor>();
  const auto status =
      processor->processor.LoadFromSerializedProto(std::string(data, data + size));
  return Finish(std::move(processor), status, error, error_size);
}

void nvo_spm_free(NvoSpmProcessor* processor) { delete processor; }

int nvo_spm_encode(const NvoSpmProcessor* processor, const char* text, size_t text_size,
                   int sample, int nbest_size, float alpha, char* out, size_t out_size,
                   size_t* used, char* error, size_t error_size) {
  sentencepiece::ImmutableSentencePieceText spt;
  const std::string input(text, text + text_size);
  const auto status = sample != 0
                          ? processor->processor.SampleEncode(input, nbest_size, alpha, spt.mutable_proto())
                          : processor->processor.Encode(input, spt.mutable_proto());
  if (!status.ok()) {
    SetError(status.ToString(), error, error_size);
    return -1;
  }
  size_t needed = 0;
  for (const auto& piece : spt.pieces()) needed += 12 + piece.piece().size();
  *used = needed;
  if (needed > out_size) return 1;
  char* p = out;
  for (const auto& piece : spt.pieces()) {
    PutU32(piece.begin(), p);
    PutU32(piece.end(), p + 4);
    PutU32(static_cast<uint32_t>(piece.piece().size()), p + 8);
    std::memcpy(p + 12, piece.piece().data(), piece.piece().size());
    p += 12 + piece.piece().size();
  }
  return 0;
}

}  // extern "C"
