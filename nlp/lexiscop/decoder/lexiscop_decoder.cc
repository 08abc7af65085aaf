#include "nlp/lexiscop/decoder/lexiscop_decoder.h"

DecoderOptions::DecoderOptions(absl::string_view /*data*/, bool* ok) { *ok = false; }

LexiscopDecoder::LexiscopDecoder(const DecoderOptions& options) : options_(options) {}

LexiscopDecoder::~LexiscopDecoder() = default;
