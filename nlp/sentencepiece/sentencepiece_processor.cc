/*
 * Implements SentencePieceProcessor by forwarding each call to a separately built shim library,
 * loaded once with dlopen, whose exported C functions are resolved into a Shim table. Loading
 * hands the model bytes to the shim, which returns an opaque processor handle that this object
 * owns and releases through the shim's free; the same bytes are parsed here to learn the model
 * type. Encoding and decoding let the shim write records into a buffer sized here, retry once with
 * the size the shim reports, and then unpack the little-endian records into Piece values. Shim
 * failures come back as an integer code plus a message buffer, which ShimStatus turns into an
 * absl::Status.
 */
#include "nlp/sentencepiece/sentencepiece_processor.h"

#include <dlfcn.h>

#include <cstring>
#include <utility>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "file/base/helpers.h"
#include "file/base/options.h"
#include "nlp/sentencepiece/spm_shim.h"

#if defined(__SANITIZE_ADDRESS__)
// Set under AddressSanitizer, detected either by GCC's macro or by Clang's feature test; GetShim
// then returns null without trying to load anything.
#define NVO_SPM_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NVO_SPM_UNDER_ASAN 1
#endif
#endif

namespace nlp {
namespace {

// Function pointers typed after the shim's own declarations; GetShim hands out a Shim only when
// all eight resolve.
struct Shim {
  decltype(&nvo_spm_load_bytes) load_bytes = nullptr;
  decltype(&nvo_spm_free) free = nullptr;
  decltype(&nvo_spm_set_encode_extra_options) set_encode_extra_options = nullptr;
  decltype(&nvo_spm_encode) encode = nullptr;
  decltype(&nvo_spm_decode_ids) decode_ids = nullptr;
  decltype(&nvo_spm_piece_size) piece_size = nullptr;
  decltype(&nvo_spm_eos_id) eos_id = nullptr;
  decltype(&nvo_spm_is_unknown) is_unknown = nullptr;
};

// Looks up `name` in the opened shim and stores it cast to the pointer type F; returns false when
// the symbol is absent.
template <typename F>
bool Resolve(void* handle, const char* name, F* function) {
  *function = reinterpret_cast<F>(dlsym(handle, name));
  return *function != nullptr;
}

// A status of SentencePiece's code (numbered as absl's) and message.
absl::Status ShimStatus(int code, const char* message) {
  // Codes outside absl's range 1 to kUnauthenticated (16) become INTERNAL. This includes 0, which
  // would mean OK, so a failure is never reported as success.
  if (code <= 0 || code > static_cast<int>(absl::StatusCode::kUnauthenticated)) {
    code = static_cast<int>(absl::StatusCode::kInternal);
  }
  return absl::Status(static_cast<absl::StatusCode>(code), message);
}

// The shim's functions, or null when it cannot be loaded. Loaded once and never unloaded.
const Shim* GetShim() {
  // A function-local static, so the lambda runs once and every later call, from any thread, sees
  // the same pointer; a failed load is cached too and not retried.
  static const Shim* const shim = []() -> const Shim* {
#ifdef NVO_SPM_UNDER_ASAN
    LOG(WARNING) << "SentencePiece is not available under AddressSanitizer";
    return nullptr;
#else
    void* handle = nullptr;
    // The shim built beside the library first, then the loader's search path.
    for (const char* name : {NVO_SPM_SHIM_PATH, "libnvo_spm_shim.so"}) {
      // RTLD_NOW resolves all of the shim's symbols up front, so an incomplete library fails here
      // rather than at first call; RTLD_LOCAL keeps its symbols out of the global namespace.
      handle = dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
      if (handle != nullptr) break;
      LOG(INFO) << "Could not load the SentencePiece shim " << name << ": " << dlerror();
    }
    // Neither name loaded; callers see null and report UNAVAILABLE.
    if (handle == nullptr) return nullptr;
    auto* result = new Shim;
    // && stops at the first symbol that is missing, and the partly filled table is then discarded.
    const bool complete =
        Resolve(handle, "nvo_spm_load_bytes", &result->load_bytes) &&
        Resolve(handle, "nvo_spm_free", &result->free) &&
        Resolve(handle, "nvo_spm_set_encode_extra_options", &result->set_encode_extra_options) &&
        Resolve(handle, "nvo_spm_encode", &result->encode) &&
        Resolve(handle, "nvo_spm_decode_ids", &result->decode_ids) &&
        Resolve(handle, "nvo_spm_piece_size", &result->piece_size) &&
        Resolve(handle, "nvo_spm_eos_id", &result->eos_id) &&
        Resolve(handle, "nvo_spm_is_unknown", &result->is_unknown);
    if (!complete) {
      LOG(ERROR) << "The SentencePiece shim lacks a function";
      delete result;
      return nullptr;
    }
    return result;
#endif
  }();
  return shim;
}

// Reads four bytes as a little-endian unsigned value, the order the shim's PutU32 writes: bytes 01
// 00 00 00 give 1.
uint32_t GetU32(const char* p) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(p[i]);
  return value;
}

}  // namespace

SentencePieceProcessor::~SentencePieceProcessor() {
  // GetShim() cannot be null here, since processor_ is only ever set from a handle the loaded shim
  // returned.
  if (processor_ != nullptr) GetShim()->free(processor_);
}

bool SentencePieceProcessor::IsAvailable() { return GetShim() != nullptr; }

absl::Status SentencePieceProcessor::Load(absl::string_view path) {
  std::string bytes;
  // The file layer reads the whole model into memory; a read failure is returned unchanged and
  // leaves the current model in place.
  const absl::Status read = file::GetContents(path, &bytes, file::Defaults());
  if (!read.ok()) return read;
  return LoadFromSerializedProto(bytes);
}

absl::Status SentencePieceProcessor::LoadFromSerializedProto(absl::string_view serialized) {
  const Shim* shim = GetShim();
  if (shim == nullptr) return absl::UnavailableError("The SentencePiece library is not available");
  // Zero-filled so the message is terminated even when the shim writes nothing.
  char error[512] = {0};
  int code = 0;
  NvoSpmProcessor* processor =
      shim->load_bytes(serialized.data(), serialized.size(), &code, error, sizeof(error));
  return Adopt(processor, serialized, code, error);
}

absl::Status SentencePieceProcessor::Adopt(NvoSpmProcessor* processor,
                                           absl::string_view serialized, int code,
                                           const std::string& error) {
  // A null handle means the shim refused the bytes; its code and message are passed on and the
  // earlier model is kept.
  if (processor == nullptr) return ShimStatus(code, error.c_str());
  nvo_spm::ModelProto model;
  // The model type comes from a second parse of the same bytes; if that parse fails, the new
  // handle is freed and the earlier model is kept.
  if (!model.ParseFromArray(serialized.data(), static_cast<int>(serialized.size()))) {
    GetShim()->free(processor);
    return absl::InvalidArgumentError("Could not parse the SentencePiece model");
  }
  // The previous processor is released only now, so every failure path above leaves the object
  // unchanged.
  if (processor_ != nullptr) GetShim()->free(processor_);
  processor_ = processor;
  model_type_ = model.trainer_spec().model_type();
  return absl::OkStatus();
}

absl::Status SentencePieceProcessor::Encode(absl::string_view text,
                                            std::vector<Piece>* pieces) const {
  return Run(text, false, 1, 0.0f, pieces);
}

absl::Status SentencePieceProcessor::SampleEncode(absl::string_view text, int nbest_size,
                                                  float alpha, std::vector<Piece>* pieces) const {
  return Run(text, true, nbest_size, alpha, pieces);
}

absl::Status SentencePieceProcessor::Run(absl::string_view text, bool sample, int nbest_size,
                                         float alpha, std::vector<Piece>* pieces) const {
  pieces->clear();
  if (processor_ == nullptr) return absl::FailedPreconditionError("No model loaded");
  const Shim* shim = GetShim();
  // First guess at the output size: 64 bytes plus 24 per input byte, so 11 bytes of text give 328.
  // A buffer that is too small is handled by the retry below.
  std::string buffer(64 + text.size() * 24, '\0');
  char error[512] = {0};
  int code = 0;
  size_t used = 0;
  auto encode = [&] {
    return shim->encode(processor_, text.data(), text.size(), sample ? 1 : 0, nbest_size, alpha,
                        buffer.data(), buffer.size(), &used, &code, error, sizeof(error));
  };
  int result = encode();
  // A result of 1 means the records did not fit and `used` holds the size needed; the buffer is
  // grown to exactly that and encoding runs again. If the second run needs still more room, as a
  // different sample can, the "grew" error below is returned.
  if (result == 1) {
    buffer.resize(used);
    result = encode();
  }
  if (result < 0) return ShimStatus(code, error);
  if (result != 0) return absl::InternalError("Encoder output grew");
  // The shim writes whole records; still read only what lies inside the buffer.
  size_t pos = 0;
  // Each record is a 20-byte header (begin, end, id, piece length, surface length) followed by the
  // piece bytes and then the surface bytes.
  while (pos + 20 <= used) {
    Piece piece;
    piece.begin = GetU32(&buffer[pos]);
    piece.end = GetU32(&buffer[pos + 4]);
    piece.id = static_cast<int>(GetU32(&buffer[pos + 8]));
    const uint32_t piece_length = GetU32(&buffer[pos + 12]);
    const uint32_t surface_length = GetU32(&buffer[pos + 16]);
    pos += 20;
    // The lengths are compared against the remaining space by subtraction, so adding them cannot
    // overflow; pos <= used holds here because the loop checked pos + 20 <= used.
    if (piece_length > used - pos || surface_length > used - pos - piece_length) {
      return absl::InternalError("Malformed encoder output");
    }
    piece.piece.assign(&buffer[pos], piece_length);
    pos += piece_length;
    piece.surface.assign(&buffer[pos], surface_length);
    pos += surface_length;
    pieces->push_back(std::move(piece));
  }
  return absl::OkStatus();
}

absl::Status SentencePieceProcessor::SetEncodeExtraOptions(absl::string_view options) {
  if (processor_ == nullptr) return absl::FailedPreconditionError("No model loaded");
  char error[512] = {0};
  int code = 0;
  // Copied so the shim gets a NUL-terminated string, which a string_view need not be.
  const std::string terminated(options);
  if (GetShim()->set_encode_extra_options(processor_, terminated.c_str(), &code, error,
                                          sizeof(error)) != 0) {
    return ShimStatus(code, error);
  }
  return absl::OkStatus();
}

absl::Status SentencePieceProcessor::DecodeIds(absl::Span<const int> ids,
                                               std::vector<Piece>* pieces) const {
  pieces->clear();
  if (processor_ == nullptr) return absl::FailedPreconditionError("No model loaded");
  const Shim* shim = GetShim();
  // The shim takes int32_t ids, so the ints are copied into that type.
  std::vector<int32_t> ids32(ids.begin(), ids.end());
  // First guess: 64 bytes plus 32 per id, so 3 ids give 160; a short buffer is retried just as in
  // Run.
  std::string buffer(64 + ids.size() * 32, '\0');
  char error[512] = {0};
  int code = 0;
  size_t used = 0;
  auto decode = [&] {
    return shim->decode_ids(processor_, ids32.data(), ids32.size(), buffer.data(), buffer.size(),
                            &used, &code, error, sizeof(error));
  };
  int result = decode();
  if (result == 1) {
    buffer.resize(used);
    result = decode();
  }
  if (result < 0) return ShimStatus(code, error);
  if (result != 0) return absl::InternalError("Decoder output grew");
  size_t pos = 0;
  // Each record is an 8-byte header (id, surface length) followed by the surface bytes.
  while (pos + 8 <= used) {
    Piece piece;
    piece.id = static_cast<int>(GetU32(&buffer[pos]));
    const uint32_t length = GetU32(&buffer[pos + 4]);
    pos += 8;
    if (length > used - pos) return absl::InternalError("Malformed decoder output");
    piece.surface.assign(&buffer[pos], length);
    pos += length;
    pieces->push_back(std::move(piece));
  }
  return absl::OkStatus();
}

int SentencePieceProcessor::GetPieceSize() const {
  // Unlike the Status-returning methods, these three abort the process when no model is loaded.
  CHECK(processor_ != nullptr) << "No SentencePiece model loaded";
  return GetShim()->piece_size(processor_);
}

int SentencePieceProcessor::eos_id() const {
  CHECK(processor_ != nullptr) << "No SentencePiece model loaded";
  return GetShim()->eos_id(processor_);
}

bool SentencePieceProcessor::IsUnknown(int id) const {
  CHECK(processor_ != nullptr) << "No SentencePiece model loaded";
  return GetShim()->is_unknown(processor_, id) != 0;
}

}  // namespace nlp
