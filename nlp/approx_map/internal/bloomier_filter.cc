/*
 * Loads and queries the Bloomier filter subtypes and the unary Bloom filter. BloomierFilter::Load
 * reads the header, the array and the hash functions through the ApproxTable helpers, then the
 * fingerprint hash and mask, and finally calls the virtual CheckAddressHashes, so the one-hash
 * subtypes apply their own address bound. The fast subtypes load through the base and then cast
 * the array so that their queries can use ReadFast. Each Bloomier query XORs three cells and
 * passes them to Answer. The unary filter instead counts a leading run of set bits and turns the
 * run length into a value.
 */
#include "nlp/approx_map/internal/bloomier_filter.h"

#include <algorithm>
#include <cstdint>

#include "absl/log/log.h"

namespace nlp {
namespace {

// The one-hash subtypes place their second and third cells up to this far after the first.
constexpr uint64_t kOneHashSpan = 0xFFFF;

// Shared by both CheckAddressHashes versions; the warning gives both counts.
bool CheckHashCount(size_t have, size_t need) {
  if (have >= need) return true;
  LOG(WARNING) << "Too few hash functions: " << have << " < " << need;
  return false;
}

}  // namespace

// The caller owns the new filter; the factory in approx_table.cc wraps it in a unique_ptr.
BloomierFilter* BloomierFilter::GetBloomierFilter(int subtype) {
  switch (subtype) {
    case 1:
      return new BloomierFilter;
    case 2:
      return new FastBloomierFilter;
    case 3:
      return new FastOneHashBloomierFilter;
    case 4:
      return new FastOneHashUseHighBitsBloomierFilter;
  }
  LOG(WARNING) << "Unrecognized Subtype of BloomierFilter.";
  return nullptr;
}

bool BloomierFilter::Load(approx_map::InputReader* reader, int padding_factor) {
  if (!LoadHeader(reader, padding_factor)) {
    LOG(WARNING) << "Failed to load header.";
    return false;
  }
  if (!LoadApproxArray(reader, padding_factor)) {
    LOG(WARNING) << "Failed to load ApproxArray.";
    return false;
  }
  if (!LoadHashFuncs(reader, padding_factor)) {
    LOG(WARNING) << "Failed to load hash functions.";
    return false;
  }
  // The fingerprint is a UniversalHash, read as three words plus its own padding.
  if (!fingerprint_.Load(reader, padding_factor)) {
    LOG(WARNING) << "Failed to load fingerprint parameters.";
    return false;
  }
  if (!reader->Read(&fingerprint_mask_, sizeof(fingerprint_mask_))) {
    LOG(WARNING) << "Failed to read fingerprint_mask";
    return false;
  }
  // CheckAddressHashes runs last because it needs both the hashes and the array; being virtual, it
  // dispatches to the one-hash override for subtypes 3 and 4.
  return approx_map::SkipPadding(reader, sizeof(fingerprint_mask_), padding_factor) &&
         CheckAddressHashes();
}

bool BloomierFilter::CheckAddressHashes() const {
  if (!CheckHashCount(hashes_.size(), kNumHashFuncs)) return false;
  for (int j = 0; j < kNumHashFuncs; ++j) {
    const uint64_t p = hashes_[j].p();
    // A modulus from 1 up to the array size keeps every hash value below that size; 0 would leave
    // the full 64-bit value.
    if (p == 0 || p > array_->addresses()) {
      LOG(WARNING) << "Hash " << j << " modulus " << p << " outside the array of "
                   << array_->addresses();
      return false;
    }
  }
  return true;
}

bool BloomierFilter::Query(const uint64_t& key, uint64_t* code) const {
  // For a stored key the three cells XOR with its fingerprint to its code, so no lookup beyond
  // these three reads is needed.
  const uint64_t cells = array_->Get(hashes_[0](key)) ^ array_->Get(hashes_[1](key)) ^
                         array_->Get(hashes_[2](key));
  return Answer(cells, fingerprint_(key), code);
}

bool BloomierFilter::IncreaseFalsePositiveRate(int n) {
  // Shifting a uint64 by 64 or more is undefined, hence the range.
  if (n < 0 || n >= 64) {
    LOG(WARNING) << "Invalid false positive rate increase: " << n;
    return false;
  }
  if (false_positive_rate_ < n) {
    LOG(WARNING) << "Can't have a negative false positive rate.";
    return false;
  }
  if (increased_) {
    LOG(WARNING) << "Can't call IncreaseFalsePositiveRate " << " more than once.";
    return false;
  }
  false_positive_rate_ -= n;
  // E.g. an 8-bit mask with max_code 9 lets a foreign key pass with chance 10/256; after n = 3 the
  // 5-bit mask gives 10/32.
  fingerprint_mask_ >>= n;
  LOG(INFO) << "reduced fingerprint_mask_ = " << fingerprint_mask_;
  increased_ = true;
  return true;
}

bool FastBloomierFilter::Load(approx_map::InputReader* reader, int padding_factor) {
  if (!BloomierFilter::Load(reader, padding_factor)) {
    LOG(WARNING) << "Failed to load BloomierFilter.";
    return false;
  }
  // dynamic_cast yields null for any other array kind, so the fast queries never call ReadFast on
  // the wrong type.
  fast_array_ = dynamic_cast<const FastApproxVarWidthArray*>(array_.get());
  if (fast_array_ == nullptr) {
    LOG(WARNING) << "Failed to cast to FastApproxVarWidthArray.";
    return false;
  }
  return true;
}

bool FastBloomierFilter::Query(const uint64_t& key, uint64_t* code) const {
  const uint64_t cells = fast_array_->ReadFast(hashes_[0](key)) ^
                         fast_array_->ReadFast(hashes_[1](key)) ^
                         fast_array_->ReadFast(hashes_[2](key));
  return Answer(cells, fingerprint_(key), code);
}

bool FastOneHashBloomierFilter::CheckAddressHashes() const {
  // One hash derives all three addresses.
  if (!CheckHashCount(hashes_.size(), 1)) return false;
  const uint64_t p = hashes_[0].p();
  const uint64_t addresses = array_->addresses();
  // Since base < p <= addresses - 65535 and each offset is at most 65535, every address stays
  // below the array size; the addresses <= span test comes first so the subtraction cannot wrap.
  // E.g. 100000 cells allow p up to 34465.
  if (p == 0 || addresses <= kOneHashSpan || p > addresses - kOneHashSpan) {
    LOG(WARNING) << "Hash modulus " << p << " leaves no room for the cell span in an array of "
                 << addresses;
    return false;
  }
  return true;
}

void FastOneHashBloomierFilter::Addresses(uint64_t key, uint64_t addresses[3]) const {
  const UniversalHash<unsigned long long>& hash = hashes_[0];
  // Computed directly rather than through operator(), because the addresses use the unreduced h;
  // the product and sum wrap at 2^64.
  const uint64_t h = hash.multiplier() * key + hash.offset();
  const uint64_t base = (h >> 32) % hash.p();
  addresses[0] = base;
  // E.g. h = 0x0000000500030007 gives base 5, then 5 + 3 = 8 and 5 + 7 = 12.
  addresses[1] = static_cast<uint32_t>(base + ((h >> 16) & 0xFFFF));
  addresses[2] = static_cast<uint32_t>(base + (h & 0xFFFF));
}

bool FastOneHashBloomierFilter::Query(const uint64_t& key, uint64_t* code) const {
  uint64_t a[3];
  Addresses(key, a);
  const uint64_t cells =
      fast_array_->ReadFast(a[0]) ^ fast_array_->ReadFast(a[1]) ^ fast_array_->ReadFast(a[2]);
  return Answer(cells, fingerprint_(key), code);
}

bool FastOneHashUseHighBitsBloomierFilter::Load(approx_map::InputReader* reader,
                                                int padding_factor) {
  if (!FastOneHashBloomierFilter::Load(reader, padding_factor)) {
    LOG(WARNING) << "Failed to load base class data.";
    return false;
  }
  // Read after the whole subtype 3 body, as its own padded group.
  if (!reader->Read(&max_table_index_bits_, sizeof(max_table_index_bits_))) {
    LOG(WARNING) << "Failed to read max_table_index_bits_ from file.";
    return false;
  }
  return approx_map::SkipPadding(reader, sizeof(max_table_index_bits_), padding_factor);
}

bool FastOneHashUseHighBitsBloomierFilter::Query(const uint64_t& key, uint64_t* code) const {
  uint64_t a[3];
  Addresses(key, a);
  const uint64_t cells =
      fast_array_->ReadFast(a[0]) ^ fast_array_->ReadFast(a[1]) ^ fast_array_->ReadFast(a[2]);
  // Uses the shifted key as the fingerprint instead of the fingerprint hash.
  return Answer(cells, key >> 10, code);
}

bool UnaryBloomFilter::Load(approx_map::InputReader* reader, int padding_factor) {
  if (!LoadHeader(reader, padding_factor)) {
    LOG(WARNING) << "Failed to load header.";
    return false;
  }
  if (!LoadApproxArray(reader, padding_factor)) {
    LOG(WARNING) << "Failed to load ApproxArray.";
    return false;
  }
  if (!LoadHashFuncs(reader, padding_factor)) {
    LOG(WARNING) << "Failed to load hash functions.";
    return false;
  }
  // bits_ is a non-owning view; array_ keeps ownership.
  bits_ = array_.get();
  if (bits_ == nullptr) {
    LOG(WARNING) << "ApproxArray was not initialized.";
    return false;
  }
  const int32_t t = false_positive_rate_;
  const int32_t s = misassignment_rate_;
  // Negative rates would become huge counts once cast to unsigned below.
  if (t < 0 || s < 0) {
    LOG(WARNING) << "Invalid unary filter rates t = " << t << ", s = " << s;
    return false;
  }
  // A query may test t + s x max_code bits; each needs its hash function.
  const unsigned __int128 needed =
      static_cast<unsigned __int128>(s) * max_code_ + static_cast<uint64_t>(t);
  if (needed > hashes_.size()) {
    LOG(WARNING) << "Too few hash functions for t + s x max_code: " << hashes_.size();
    return false;
  }
  for (size_t j = 0; j < hashes_.size(); ++j) {
    const uint64_t p = hashes_[j].p();
    // Every function is checked, since a query may test any of them.
    if (p == 0 || p > bits_->addresses()) {
      LOG(WARNING) << "Hash " << j << " modulus " << p << " outside the array of "
                   << bits_->addresses();
      return false;
    }
  }
  return true;
}

uint64_t UnaryBloomFilter::LeadingSetBits(uint64_t key, uint64_t limit) const {
  // The min keeps hashes_[k] in range when limit exceeds the number of functions.
  const uint64_t count = std::min<uint64_t>(limit, hashes_.size());
  uint64_t k = 0;
  while (k < count && bits_->GetBit(hashes_[k](key))) ++k;
  return k;
}

void UnaryBloomFilter::WriteValue(uint64_t set_bits, uint64_t* value) const {
  const int64_t t = false_positive_rate_;
  const int64_t s = misassignment_rate_;
  // v = (k - t) / s; e.g. t = 4, s = 2, k = 10 gives 3. With s = 0 the value is 0 and no division
  // happens.
  const int32_t quotient =
      s == 0 ? 0 : static_cast<int32_t>((static_cast<int64_t>(set_bits) - t) / s);
  *value = static_cast<uint64_t>(static_cast<int64_t>(quotient));
}

bool UnaryBloomFilter::Query(const uint64_t& key, uint64_t* value) const {
  if (bits_ == nullptr) {
    LOG(WARNING) << "Bloom filter was not initialized.";
    return false;
  }
  const uint64_t k = LeadingSetBits(key, hashes_.size());
  // A run shorter than the t bits that every stored key sets means the key is taken as absent.
  if (k < static_cast<uint64_t>(false_positive_rate_)) return false;
  WriteValue(k, value);
  return true;
}

bool UnaryBloomFilter::BoundedQuery(const uint64_t& key, const uint64_t& bound,
                                    uint64_t* value) const {
  if (bits_ == nullptr) {
    LOG(WARNING) << "Bloom filter was not initialized.";
    return false;
  }
  // Within the count checked at load: t + s x max_code <= number of hash functions.
  const uint64_t limit = static_cast<uint64_t>(false_positive_rate_) +
                         static_cast<uint64_t>(misassignment_rate_) * std::min(bound, max_code_);
  // A limit of 0 occurs only when t is 0, so k = 0 passes the test below and the answer is 0.
  const uint64_t k = limit < 1 ? 0 : LeadingSetBits(key, limit);
  if (k < static_cast<uint64_t>(false_positive_rate_)) return false;
  WriteValue(k, value);
  return true;
}

}  // namespace nlp
