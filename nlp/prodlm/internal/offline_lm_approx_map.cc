/*
 * Loads an n-gram language model from an image in place. The constructor runs Load, which checks
 * the header and metadata, opens the structured affix map over the following bytes and builds one
 * quantizer per order. Any failed check logs through Refuse, and the constructor then resets every
 * member, so a failed model answers every lookup false. The uint64 lookups read the map directly;
 * the float lookups add Decode, using the quantizer of the order actually matched.
 */
#include "nlp/prodlm/internal/offline_lm_approx_map.h"

#include <cmath>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "nlp/approx_map/internal/approx_params.pb.h"
#include "nlp/approx_map/public/mem_reader.h"
#include "nlp/prodlm/internal/fingerprint_vocab_info.pb.h"

namespace {

// Logs a failed image check the way a failed assertion reads, and answers false.
bool Refuse(const char* check, const std::string& message = "") {
  // The message reads "Check failed: <check> <message>", with the separating space only when a
  // message is given; the tests match on this exact text.
  LOG(ERROR) << "Check failed: " << check << (message.empty() ? "" : " ") << message;
  return false;
}

// 8 + 8 + 8 + 4 bytes of fixed fields. With metadata size S, the container starts after 28 + S
// rounded up to padding_factor.
constexpr uint64_t kHeaderBytes = 28;  // file code, subtype, metadata size, order word

}  // namespace

OfflineLMApproxMap::OfflineLMApproxMap(void* image, uint64_t size, int padding_factor, bool* ok,
                                       uint64_t* bytes_read) {
  nlp::approx_map::MemReader reader(image, size);
  // padding_factor is checked first because LoadHeader uses it as a modulus, and zero would divide
  // by zero.
  const bool loaded = padding_factor > 0 ? Load(&reader, padding_factor)
                                         : Refuse("padding_factor > 0");
  // A partly loaded model, for example one with parsed metadata but no map, is reset so that it
  // shows empty metadata and max order 0 and fails every lookup.
  if (!loaded) {
    metadata_.Clear();
    max_order_ = 0;
    map_.reset();
    quantizers_.clear();
  }
  *ok = loaded;
  *bytes_read = reader.GetNumLoadedBytes();
  LOG(INFO) << *bytes_read << " bytes actually loaded.";
}

OfflineLMApproxMap::~OfflineLMApproxMap() = default;

bool OfflineLMApproxMap::LoadHeader(nlp::approx_map::InputReader* reader, int padding_factor) {
  uint64_t code = 0;
  if (!reader->Read(&code, sizeof(code))) return Refuse("reader->Read(&code, sizeof(code))");
  if (code != kApproxMapLMFileCode) {
    return Refuse("code == kApproxMapLMFileCode", "LM file does not contain correct implementation.");
  }
  uint64_t subtype_code = 0;
  if (!reader->Read(&subtype_code, sizeof(subtype_code))) {
    return Refuse("reader->Read(&subtype_code, sizeof(subtype_code))");
  }
  if (subtype_code != kDefaultSubTypeCode) {
    return Refuse("subtype_code == kDefaultSubTypeCode",
                  "subtype code error: " + std::to_string(subtype_code));
  }
  uint64_t metadata_size = 0;
  if (!reader->Read(&metadata_size, sizeof(metadata_size))) {
    return Refuse("reader->Read(&metadata_size, sizeof(metadata_size))");
  }
  std::string metadata_string;
  // The size from the image is compared with the remaining bytes first, so an oversized value
  // fails here without asking ReadToString for more than remains.
  if (metadata_size > reader->GetNumAvailableBytes() ||
      !reader->ReadToString(&metadata_string, metadata_size)) {
    return Refuse("reader->ReadToString(&metadata_string, metadata_size)");
  }
  if (!metadata_.ParseFromString(metadata_string)) {
    return Refuse("metadata_.ParseFromString(metadata_string)");
  }
  if (!reader->Read(&max_order_, sizeof(max_order_))) {
    return Refuse("reader->Read(&max_order_, sizeof(max_order_))");
  }
  // Example: S = 101 and padding 8 give (101 + 28) % 8 = 1, so 7 bytes are skipped and the
  // container begins at 136. With padding 1 the remainder is 0 and the container begins at 129.
  const uint64_t modulo_bytes = (metadata_size + kHeaderBytes) % padding_factor;
  if (modulo_bytes != 0 && !reader->Advance(padding_factor - modulo_bytes)) {
    return Refuse("reader->Advance(padding_factor - modulo_bytes)");
  }
  // The order word must agree with the metadata because max_order_ sets both the number of
  // quantizers and the lookup bound.
  if (max_order_ != metadata_.maxorder()) return Refuse("max_order_ == metadata_.maxorder()");
  if (metadata_.tagged_model_id_size() != 0) {
    return Refuse("metadata_.tagged_model_id_size() == 0", "Offline lm should not be tagged model.");
  }
  return true;
}

bool OfflineLMApproxMap::Load(nlp::approx_map::InputReader* reader, int padding_factor) {
  if (!LoadHeader(reader, padding_factor)) return false;
  map_.reset(Map::GetStructuredMap(reader, padding_factor, nlp::StructuredParams::Affix, true));
  if (map_ == nullptr) return Refuse("map_");
  if (metadata_.valuetype() != ProdLMMetaData::Quantized) {
    return Refuse("metadata_.valuetype() == ProdLMMetaData::Quantized");
  }
  // One nbits and one maxvalue are required per order, since MakeQuantizers reads both by order -
  // 1.
  if (metadata_.nbits_size() != max_order_) return Refuse("metadata_.nbits_size() == max_order_");
  if (metadata_.maxvalue_size() != max_order_) {
    return Refuse("metadata_.maxvalue_size() == max_order_");
  }
  return MakeQuantizers();
}

bool OfflineLMApproxMap::MakeQuantizers() {
  quantizers_.clear();
  for (int order = 1; order <= max_order_; ++order) {
    const float max = metadata_.maxvalue(order - 1);
    const int nbits = metadata_.nbits(order - 1);
    // The quantizer's own checks would end the process on such numbers.
    if (!(max >= 0.0f)) return Refuse("max >= 0.0", "maxvalue of order " + std::to_string(order));
    if (nbits <= 0) return Refuse("nbits > 0", "nbits of order " + std::to_string(order));
    if (nbits > 32) return Refuse("nbits <= 32", "nbits of order " + std::to_string(order));
    quantizers_.push_back(std::make_unique<EqualSizeBinQuantizer>(max, nbits));
  }
  return true;
}

bool OfflineLMApproxMap::Lookup(const uint32_t* ids, int n, uint64_t* value) const {
  // Casting both sides to uint32_t turns a negative n into a large value, so it fails the same
  // test as an n above the maximum order. A null map is how a failed model answers false.
  if (map_ == nullptr || static_cast<uint32_t>(n) > static_cast<uint32_t>(max_order_)) {
    return false;
  }
  return map_->GetExtension(ids, n, 0, value);
}

bool OfflineLMApproxMap::LookupWithBackoff(const uint32_t* ids, int n, int* matched_order,
                                           uint64_t* value) const {
  if (map_ == nullptr || static_cast<uint32_t>(n) > static_cast<uint32_t>(max_order_)) {
    return false;
  }
  return map_->GetLongestExtension(ids, n, 0, value, matched_order);
}

bool OfflineLMApproxMap::Lookup(const uint32_t* ids, int n, float* value) const {
  uint64_t stored;
  // Decode runs only after a raw hit, with n as the order, because an exact lookup matches all n
  // words.
  return Lookup(ids, n, &stored) && Decode(stored, n, value);
}

bool OfflineLMApproxMap::LookupWithBackoff(const uint32_t* ids, int n, int* matched_order,
                                           float* value) const {
  uint64_t stored;
  if (!LookupWithBackoff(ids, n, matched_order, &stored)) return false;
  // A found match has order at least 1, which keeps Decode's index matched_order - 1 in range.
  CHECK(*matched_order > 0) << "*nfound > 0";
  return Decode(stored, *matched_order, value);
}

bool OfflineLMApproxMap::Decode(uint64_t stored, int order, float* value) const {
  const EqualSizeBinQuantizer& quantizer = *quantizers_[order - 1];
  // Only the low 32 bits hold the code. A code beyond the quantizer's largest, such as 51 with
  // 2-bit codes that stop at 3, counts as a miss rather than being decoded.
  const uint32_t code = static_cast<uint32_t>(stored);
  if (code > quantizer.max_encoded()) return false;
  *value = quantizer.Decode(code);
  return true;
}

std::string OfflineLMApproxMap::GetVocabFingerprintingName() const {
  // An empty field means no fingerprint function is named; a field that fails to parse is logged
  // and also yields "".
  if (metadata_.fingerprint_vocabinfo().empty()) return "";
  nlp::FingerprintVocabInfoProtocol info;
  if (!info.ParseFromString(metadata_.fingerprint_vocabinfo())) {
    LOG(ERROR) << "Failed to parse spec string: " << metadata_.fingerprint_vocabinfo()
               << " Only serialized string of FingerprintVocabInfoProtocol is "
               << "supported.";
    return "";
  }
  return info.fingerprint_function();
}
