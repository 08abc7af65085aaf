/*
 * Wraps a crypto-library key for signing and verifying. PublicKey owns a parsed key and a running
 * digest context: Reset restarts it with SHA-1 unless another engine was set, Update feeds it, and
 * the no-data Verify and Sign work on a copy so the running state survives. The one-shot overloads
 * hash their input in a fresh context, and DSA keys take an explicit digest-then-DSA path.
 * SignAndEmbedMessage and VerifyAndRecoverMessage are inverses. They pack the message head, a
 * random 16-byte R and a check value D into one raw RSA block. AES-OFB keyed by D hides the head
 * and any tail past the block, and D is masked with MD5 of the rest.
 */
#include "util/sig/public_key.h"

#include <openssl/aes.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/dsa.h>
#include <openssl/err.h>
#include <openssl/hmac.h>
#include <openssl/md5.h>
#include <openssl/mem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/status/status.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_format.h"
#include "security/util/constant_time.h"

namespace {

constexpr size_t kDigestBytes = 16;  // MD5, HMAC-MD5, R and the AES-128 key
// 64 bytes is the 512-bit modulus floor. 32767 is the largest 15-bit long-form length, and 127 the
// largest 7-bit short-form length byte.
constexpr size_t kMinModulusBytes = 64;
constexpr size_t kMaxEmbedLength = 32767;
constexpr size_t kMaxShortLength = 127;

// Wipes a secret buffer when it goes out of scope.
class Wiped {
 public:
  Wiped(void* data, size_t size) : data_(data), size_(size) {}
  Wiped(const Wiped&) = delete;
  Wiped& operator=(const Wiped&) = delete;
  ~Wiped() { OPENSSL_cleanse(data_, size_); }

 private:
  void* data_;
  size_t size_;
};

// Clears the crypto library's per-thread error queue when it goes out of scope.
struct ClearErrorsOnExit {
  ~ClearErrorsOnExit() { ERR_clear_error(); }
};

// Allocation failure stops the process, so each constructor starts with a non-null context.
EVP_MD_CTX* NewContext() {
  EVP_MD_CTX* ctx_ = EVP_MD_CTX_new();
  CHECK(ctx_ != nullptr);
  return ctx_;
}

// A contents read failure also gives an empty string, which callers cannot tell apart from an
// empty buffer.
std::string BioContents(BIO* bio) {
  const uint8_t* contents = nullptr;
  size_t length = 0;
  if (!BIO_mem_contents(bio, &contents, &length)) return "";
  return std::string(reinterpret_cast<const char*>(contents), length);
}

// AES-128-OFB with key D and the fixed IV; encryption and decryption are the same operation,
// and the key stream continues across calls.
class EmbedCipher {
 public:
  explicit EmbedCipher(const uint8_t* key) {
    CHECK(0 == AES_set_encrypt_key(key, 16 * 8, &aeskey_));
    std::memcpy(iv_, public_key_internal::kEmbedIv, sizeof(iv_));
  }
  EmbedCipher(const EmbedCipher&) = delete;
  EmbedCipher& operator=(const EmbedCipher&) = delete;
  ~EmbedCipher() {
    OPENSSL_cleanse(&aeskey_, sizeof(aeskey_));
    OPENSSL_cleanse(iv_, sizeof(iv_));
  }

  void Apply(uint8_t* data, size_t length) {
    // position_ carries the offset within the current key-stream block, so two calls equal one
    // call over the joined data. Both sides process the block first and the tail second, and must
    // keep that order.
    AES_ofb128_encrypt(data, data, length, &aeskey_, iv_, &position_);
  }

 private:
  AES_KEY aeskey_;
  uint8_t iv_[16];
  int position_ = 0;
};

// The last 16 bytes of the block become D xor MD5 of the rest; applied twice it gives D back.
void MaskDigest(uint8_t* block, size_t k) {
  uint8_t md5[MD5_DIGEST_LENGTH];
  MD5(block, k - kDigestBytes, md5);
  // XOR undoes itself, and the MD5 input excludes the last 16 bytes. Masking and unmasking
  // therefore use the same hash, as long as the rest of the block is unchanged in between.
  for (size_t i = 0; i < kDigestBytes; ++i) block[k - kDigestBytes + i] ^= md5[i];
  OPENSSL_cleanse(md5, sizeof(md5));
}

// HMAC-MD5 keyed with `key` over `first` then `second`.
void HmacMd5(const uint8_t* key, const uint8_t* first, size_t first_length, const uint8_t* second,
             size_t second_length, uint8_t* out) {
  HMAC_CTX hmac;
  HMAC_CTX_init(&hmac);
  unsigned written = 0;
  // The key length is fixed at 16 bytes, so `key` must point at 16 readable bytes such as R.
  CHECK(HMAC_Init_ex(&hmac, key, kDigestBytes, EVP_md5(), nullptr) == 1);
  HMAC_Update(&hmac, first, first_length);
  HMAC_Update(&hmac, second, second_length);
  HMAC_Final(&hmac, out, &written);
  HMAC_CTX_cleanup(&hmac);
}

bool IsDsa(const EVP_PKEY* key) { return EVP_PKEY_id(key) == EVP_PKEY_DSA; }

// Finishes `ctx` into a digest; false when the crypto library fails.
bool FinishDigest(EVP_MD_CTX* ctx, uint8_t* digest, unsigned* length) {
  return EVP_DigestFinal_ex(ctx, digest, length) == 1;
}

// Checks `signature` against the digest in `ctx`, which is cleaned afterwards.
bool VerifyContext(const EVP_PKEY* key, EVP_MD_CTX* ctx, absl::string_view signature) {
  bool ok;
  const auto* sig = reinterpret_cast<const uint8_t*>(signature.data());
  // DSA signatures are checked against a digest finished here rather than through EVP_VerifyFinal.
  if (IsDsa(key)) {
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    ok = FinishDigest(ctx, digest, &length) &&
         DSA_verify(0, digest, length, sig, signature.size(), EVP_PKEY_get0_DSA(key)) == 1;
  } else {
    ok = EVP_VerifyFinal(ctx, sig, signature.size(), const_cast<EVP_PKEY*>(key)) == 1;
  }
  // The context is cleaned on both paths, and the error queue is cleared so a failed check leaves
  // no queued errors behind.
  EVP_MD_CTX_cleanup(ctx);
  ERR_clear_error();
  return ok;
}

}  // namespace

PublicKey::PublicKey(absl::string_view key) : ctx_(NewContext()) {
  // Tries PEM first, then DER on the same bytes; errors from a failed attempt are cleared either
  // way.
  bssl::UniquePtr<BIO> bio(BIO_new_mem_buf(key.data(), key.size()));
  if (bio != nullptr) key_ = PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
  if (key_ == nullptr) {
    const auto* der = reinterpret_cast<const uint8_t*>(key.data());
    key_ = d2i_PUBKEY(nullptr, &der, static_cast<long>(key.size()));
  }
  ERR_clear_error();
  Reset();
}

PublicKey::PublicKey(EVP_PKEY* key) : key_(key), ctx_(NewContext()) { Reset(); }

// Leaves the context uninitialised; PrivateKey's constructors call Reset after setting key_.
PublicKey::PublicKey() : ctx_(NewContext()) {}

PublicKey::PublicKey(PublicKey&& other) noexcept
    : key_(std::exchange(other.key_, nullptr)),
      digest_(std::exchange(other.digest_, nullptr)),
      ctx_(std::exchange(other.ctx_, nullptr)) {}

// The self-check keeps a self-move from freeing the key and context it is about to take back.
PublicKey& PublicKey::operator=(PublicKey&& other) noexcept {
  if (this != &other) {
    EVP_PKEY_free(key_);
    EVP_MD_CTX_free(ctx_);
    key_ = std::exchange(other.key_, nullptr);
    digest_ = std::exchange(other.digest_, nullptr);
    ctx_ = std::exchange(other.ctx_, nullptr);
  }
  return *this;
}

PublicKey::~PublicKey() {
  EVP_PKEY_free(key_);
  EVP_MD_CTX_free(ctx_);
}

bool PublicKey::IsValid() const { return key_ != nullptr; }

// Both the running context and the one-shot overloads call this, so they use the same engine.
const EVP_MD* PublicKey::digest() const { return digest_ != nullptr ? digest_ : EVP_sha1(); }

void PublicKey::Reset() {
  EVP_MD_CTX_cleanup(ctx_);
  // Any data passed to Update before this point is discarded.
  CHECK(EVP_DigestInit_ex(ctx_, digest(), nullptr) == 1);
}

void PublicKey::SetNonDefaultDigestEngine(const EVP_MD* digest) {
  // Changing the engine restarts the running digest, so it belongs before the first Update.
  digest_ = digest;
  Reset();
}

int PublicKey::Update(const void* data, size_t length) {
  return EVP_DigestUpdate(ctx_, data, length);
}

bool PublicKey::Verify(absl::string_view signature) const {
  if (!IsValid()) return false;
  bssl::UniquePtr<EVP_MD_CTX> copy(EVP_MD_CTX_new());
  // Verifying a copy leaves the running digest intact, so more data can follow and Verify can be
  // called again.
  if (copy == nullptr || EVP_MD_CTX_copy_ex(copy.get(), ctx_) != 1) return false;
  return VerifyContext(key_, copy.get(), signature);
}

bool PublicKey::Verify(absl::string_view data, absl::string_view signature) const {
  if (!IsValid()) return false;
  bssl::UniquePtr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  if (ctx == nullptr || EVP_DigestInit_ex(ctx.get(), digest(), nullptr) != 1) return false;
  EVP_DigestUpdate(ctx.get(), data.data(), data.size());
  return VerifyContext(key_, ctx.get(), signature);
}

bool PublicKey::VerifyCord(const absl::Cord& data, absl::string_view signature) const {
  if (!IsValid()) return false;
  bssl::UniquePtr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  if (ctx == nullptr || EVP_DigestInit_ex(ctx.get(), digest(), nullptr) != 1) return false;
  for (absl::string_view chunk : data.Chunks()) {
    EVP_DigestUpdate(ctx.get(), chunk.data(), chunk.size());
  }
  return VerifyContext(key_, ctx.get(), signature);
}

// A non-RSA key gives null with a warning, and an invalid key stops the process.
const RSA* PublicKey::RsaOrWarn() const {
  CHECK(IsValid());
  const RSA* rsa = EVP_PKEY_get0_RSA(key_);
  if (rsa == nullptr) LOG(WARNING) << "Not a valid RSA key";
  return rsa;
}

bool PublicKey::VerifyAndRecoverMessage(absl::string_view signed_data, std::string* out) const {
  CHECK(out != nullptr);
  // Declared first so the error queue is cleared on every return path.
  ClearErrorsOnExit clear_errors;
  if (!IsValid()) return false;
  const RSA* rsa = EVP_PKEY_get0_RSA(key_);
  if (rsa == nullptr) {
    LOG(WARNING) << "Not a valid RSA key";
    return false;
  }
  const size_t k = RSA_size(rsa);
  if (k < kMinModulusBytes) {
    LOG(INFO) << "Modulus too small (< 512 bits)";
    return false;
  }
  // A short input cannot be a block; the raw operation would fail on it.
  if (signed_data.size() < k) return false;
  // Bytes past the first k form the tail, which is encrypted but lies outside the RSA block.
  const size_t tail_length = signed_data.size() - k;

  std::vector<uint8_t> block(k, 0);
  Wiped wipe_block(block.data(), block.size());
  const int raw = RSA_public_decrypt(k, reinterpret_cast<const uint8_t*>(signed_data.data()),
                                     block.data(), const_cast<RSA*>(rsa), RSA_NO_PADDING);
  // The raw public operation without padding must fill all k bytes; any other count rejects the
  // input.
  if (raw != static_cast<int>(k)) return false;

  // Unmasking first recovers D, which keys the cipher that decrypts the rest of the block.
  MaskDigest(block.data(), k);
  uint8_t d[kDigestBytes];
  Wiped wipe_d(d, sizeof(d));
  std::memcpy(d, block.data() + k - kDigestBytes, kDigestBytes);
  EmbedCipher cipher(d);
  cipher.Apply(block.data(), k - kDigestBytes);

  // The signer cleared the top bit of the encrypted first byte, so after decryption that bit may
  // be wrong. The original byte was at most 127 in short form or 0 in long form, so clearing the
  // bit restores it.
  block[0] &= 0x7F;
  size_t length, capacity, start;
  const bool short_form = block[0] != 0;
  if (short_form) {
    length = block[0];
    // Short form lays out 1 length byte, up to k - 33 data bytes, then R and D, which totals 1 +
    // (k - 33) + 16 + 16 = k.
    capacity = k - 33;
    start = 1;
    if (length > capacity) return false;
  } else {
    if (block[1] & 0x80) return false;
    // Long form has byte 0 zero and a 15-bit big-endian length. For example, bytes 0x01 0x2C give
    // 300, and the layout 3 + (k - 35) + 32 fills k.
    length = size_t{block[1]} * 256 + block[2];
    capacity = k - 35;
    start = 3;
  }
  const size_t head = std::min(length, capacity);
  // With k = 128 and a long-form length of 300, head is 93 and the tail must be exactly 207 bytes.
  // A zero head or any other tail size is rejected.
  if (head == 0 || head + tail_length != length) return false;

  std::vector<uint8_t> tail(signed_data.end() - tail_length, signed_data.end());
  Wiped wipe_tail(tail.data(), tail.size());
  cipher.Apply(tail.data(), tail.size());

  const uint8_t* data = block.data() + start;
  // R sits right after the head, where the signer wrote it.
  const uint8_t* r = data + head;
  uint8_t expected[kDigestBytes];
  Wiped wipe_expected(expected, sizeof(expected));
  if (short_form) {
    MD5(data, head + kDigestBytes, expected);  // the data followed by R
  } else {
    // Long form authenticates the whole message, head and decrypted tail, with R as the key.
    HmacMd5(r, data, head, tail.data(), tail.size(), expected);
  }
  if (!security::ConstantTime::AreEqualArrays(expected, sizeof(expected), d, sizeof(d))) {
    *out = "VERIFICATION FAILURE";
    return false;
  }
  out->assign(reinterpret_cast<const char*>(data), head);
  out->append(tail.begin(), tail.end());
  return true;
}

std::string PublicKey::GetID() const {
  CHECK(IsValid());
  bssl::UniquePtr<BIO> bio(BIO_new(BIO_s_mem()));
  CHECK(1 == PEM_write_bio_PUBKEY(bio.get(), key_));
  const std::string pem = BioContents(bio.get());
  // The ID is the raw 20-byte SHA-1 of the PEM encoding, not hex text.
  std::string id(SHA_DIGEST_LENGTH, '\0');
  SHA1(reinterpret_cast<const uint8_t*>(pem.data()), pem.size(),
       reinterpret_cast<uint8_t*>(id.data()));
  return id;
}

bool PublicKey::GetPublicKeyString(std::string* out) const {
  if (!IsValid()) return false;
  bssl::UniquePtr<BIO> bio(BIO_new(BIO_s_mem()));
  if (bio == nullptr || PEM_write_bio_PUBKEY(bio.get(), key_) != 1) return false;
  std::string pem = BioContents(bio.get());
  // An empty PEM counts as failure and leaves out unchanged.
  if (pem.empty()) return false;
  *out = std::move(pem);
  return true;
}

bool PublicKey::GetPublicKeyBinaryString(std::string* out) const {
  if (!IsValid()) return false;
  uint8_t* der = nullptr;
  const int length = i2d_PUBKEY(key_, &der);
  if (length <= 0) return false;
  out->assign(reinterpret_cast<const char*>(der), static_cast<size_t>(length));
  // i2d_PUBKEY allocated the DER buffer, which is released after the copy.
  OPENSSL_free(der);
  return true;
}

size_t PublicKey::RawSize() const {
  if (!IsValid()) return 0;
  const RSA* rsa = EVP_PKEY_get0_RSA(key_);
  return rsa == nullptr ? 0 : RSA_size(rsa);
}

int PublicKey::PrecomputedArrayInitializer(uint32_t* values, int count) const {
  if (!IsValid()) return 0;
  const RSA* rsa = EVP_PKEY_get0_RSA(key_);
  if (rsa == nullptr) return 0;
  // values[0] holds −N⁻¹ mod 2³². Then, for each 32-bit modulus word j, comes word j of R² mod N,
  // followed by N's word j minus that word. A 2048-bit key has 64 words and needs 129 values.
  const size_t words = RSA_size(rsa) / 4;
  const int needed = static_cast<int>(2 * words + 1);
  // A null array asks for the needed count; a count that is too small gives 0 and writes nothing.
  if (values == nullptr) return needed;
  if (count < needed) return 0;

  const BIGNUM* n = RSA_get0_n(rsa);
  std::vector<uint8_t> n_bytes(4 * words);
  BN_bn2le_padded(n_bytes.data(), n_bytes.size(), n);
  auto word = [](const std::vector<uint8_t>& bytes, size_t j) {
    return uint32_t{bytes[4 * j]} | uint32_t{bytes[4 * j + 1]} << 8 |
           uint32_t{bytes[4 * j + 2]} << 16 | uint32_t{bytes[4 * j + 3]} << 24;
  };
  // −N⁻¹ mod 2³² by Newton's iteration (N is odd): each step doubles the correct low bits.
  const uint32_t n0 = word(n_bytes, 0);
  uint32_t inverse = n0;
  // For odd n0, starting from n0 gives 3 correct low bits. Five doublings reach 96 bits, well past
  // 32.
  for (int i = 0; i < 5; ++i) inverse *= 2 - n0 * inverse;
  values[0] = 0 - inverse;

  bssl::UniquePtr<BIGNUM> rr(BN_new());
  bssl::UniquePtr<BN_CTX> ctx(BN_CTX_new());
  CHECK(rr != nullptr && ctx != nullptr);
  CHECK(BN_set_word(rr.get(), 1) == 1);
  CHECK(BN_lshift(rr.get(), rr.get(), static_cast<int>(64 * words)) == 1);
  CHECK(BN_mod(rr.get(), rr.get(), n, ctx.get()) == 1);
  std::vector<uint8_t> rr_bytes(4 * words);
  BN_bn2le_padded(rr_bytes.data(), rr_bytes.size(), rr.get());
  for (size_t j = 0; j < words; ++j) {
    values[1 + 2 * j] = word(rr_bytes, j);
    // The subtraction wraps modulo 2³² within each word, with no borrow carried between words.
    values[2 + 2 * j] = word(n_bytes, j) - values[1 + 2 * j];
  }
  return needed;
}

int PublicKey::get_evp_pkey_type() const {
  CHECK(IsValid());
  return EVP_PKEY_id(key_);
}

// An invalid key stops the process in get_evp_pkey_type, and unlisted key types map to
// kKeyTypeUndefined.
std::string PublicKey::get_public_key_type() const {
  switch (get_evp_pkey_type()) {
    case EVP_PKEY_RSA:
      return kKeyTypeRsa;
    case EVP_PKEY_DH:
      return kKeyTypeDh;
    case EVP_PKEY_DSA:
      return kKeyTypeDsa;
    case EVP_PKEY_EC:
      return kKeyTypeEc;
    default:
      return kKeyTypeUndefined;
  }
}

namespace {

absl::StatusOr<std::string> Hex(const BIGNUM* number) {
  char* hex = BN_bn2hex(number);
  if (hex == nullptr) return absl::InternalError("Could not print the number");
  std::string text = absl::AsciiStrToLower(hex);
  OPENSSL_free(hex);
  return text;
}

}  // namespace

absl::StatusOr<std::string> PublicKey::get_rsa_exponent_hex() const {
  const RSA* rsa = RsaOrWarn();
  if (rsa == nullptr) return absl::InternalError("Not a valid RSA key");
  return Hex(RSA_get0_e(rsa));
}

absl::StatusOr<std::string> PublicKey::get_rsa_modulus_hex() const {
  const RSA* rsa = RsaOrWarn();
  if (rsa == nullptr) return absl::InternalError("Not a valid RSA key");
  return Hex(RSA_get0_n(rsa));
}

int PublicKey::get_rsa_key_size_in_bits() const {
  const RSA* rsa = RsaOrWarn();
  return rsa == nullptr ? 0 : static_cast<int>(RSA_bits(rsa));
}

std::string PublicKey::ToString() const {
  bssl::UniquePtr<BIO> bio(BIO_new(BIO_s_mem()));
  if (bio != nullptr && key_ != nullptr &&
      EVP_PKEY_print_public(bio.get(), key_, 0, nullptr) == 1) {
    return BioContents(bio.get());
  }
  // Reached for a null key_ or a print failure. Draining the queue lists each queued error with
  // its file and line and leaves the queue empty.
  std::string text = "Key could not be printed.\n";
  const char* file = nullptr;
  int line = 0;
  while (const uint32_t error = ERR_get_error_line(&file, &line)) {
    char reason[120];
    ERR_error_string_n(error, reason, sizeof(reason));
    absl::StrAppendFormat(&text, "\nOpenSSL error (file: %s, line: %d): %s", file, line, reason);
  }
  LOG(WARNING) << text;
  return text;
}

// Errors from a failed parse are cleared, and the digest context is initialised either way.
PrivateKey::PrivateKey(absl::string_view pem, pem_password_cb* password_callback) {
  bssl::UniquePtr<BIO> bio(BIO_new_mem_buf(pem.data(), pem.size()));
  if (bio != nullptr) {
    key_ = PEM_read_bio_PrivateKey(bio.get(), nullptr, password_callback, nullptr);
  }
  ERR_clear_error();
  Reset();
}

PrivateKey::PrivateKey(EVP_PKEY* pkey) : PublicKey() {
  CHECK(pkey != nullptr);
  key_ = pkey;
  Reset();
}

// Cleans ctx on every path; signature is written only on success.
bool PrivateKey::SignContext(EVP_MD_CTX* ctx, std::string* signature) const {
  if (!IsValid()) {
    EVP_MD_CTX_cleanup(ctx);
    return false;
  }
  // EVP_PKEY_size bounds the signature, and `length` trims the buffer to what was produced.
  std::vector<uint8_t> buffer(static_cast<size_t>(EVP_PKEY_size(key_)));
  int result;
  unsigned length = 0;
  if (IsDsa(key_)) {
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned digest_length = 0;
    result = FinishDigest(ctx, digest, &digest_length)
                 ? DSA_sign(0, digest, digest_length, buffer.data(), &length,
                            EVP_PKEY_get0_DSA(key_))
                 : 0;
  } else {
    result = EVP_SignFinal(ctx, buffer.data(), &length, key_);
  }
  EVP_MD_CTX_cleanup(ctx);
  ERR_clear_error();
  if (result != 1) return false;
  signature->assign(reinterpret_cast<const char*>(buffer.data()), length);
  return true;
}

bool PrivateKey::Sign(std::string* signature) const {
  bssl::UniquePtr<EVP_MD_CTX> copy(EVP_MD_CTX_new());
  // Signs a copy so the running digest can keep growing.
  if (copy == nullptr || EVP_MD_CTX_copy_ex(copy.get(), ctx_) != 1) return false;
  return SignContext(copy.get(), signature);
}

bool PrivateKey::Sign(absl::string_view data, std::string* signature) const {
  bssl::UniquePtr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  if (ctx == nullptr || EVP_DigestInit_ex(ctx.get(), digest(), nullptr) != 1) return false;
  EVP_DigestUpdate(ctx.get(), data.data(), data.size());
  return SignContext(ctx.get(), signature);
}

bool PrivateKey::SignAndEmbedMessage(absl::string_view message, std::string* out) const {
  CHECK(out != nullptr);
  ClearErrorsOnExit clear_errors;
  if (message.empty()) {
    LOG(WARNING) << "Invalid empty input";
    return false;
  }
  if (!IsValid() || EVP_PKEY_id(key_) != EVP_PKEY_RSA) {
    LOG(WARNING) << "Invalid key type";
    return false;
  }
  const RSA* rsa = EVP_PKEY_get0_RSA(key_);
  if (rsa == nullptr) {
    LOG(WARNING) << "Not a valid RSA key";
    return false;
  }
  const size_t k = RSA_size(rsa);
  if (k < kMinModulusBytes) {
    LOG(WARNING) << "Modulus too small (< 512 bits)";
    return false;
  }
  const size_t length = message.size();
  if (length > kMaxEmbedLength) {
    LOG(WARNING) << "Input too large (>= 32K)";
    return false;
  }
  // Short form needs both a 7-bit length and room in the block. With k = 64 only 31 bytes fit, so
  // a 40-byte message needs long form.
  const bool short_form = length <= kMaxShortLength && length <= k - 33;
  // Long form, where the message may spill past the block, has to be enabled explicitly.
  if (!short_form && !allow_embed_overflow_) {
    LOG(WARNING) << "Embed overflow rejected";
    return false;
  }

  std::vector<uint8_t> block(k, 0);
  Wiped wipe_block(block.data(), block.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(message.data());
  const size_t capacity = short_form ? k - 33 : k - 35;
  const size_t head = std::min(length, capacity);
  const size_t start = short_form ? 1 : 3;
  if (short_form) {
    block[0] = static_cast<uint8_t>(length);
  } else {
    // Long form leaves byte 0 zero and stores the length big-endian in bytes 1 and 2.
    block[1] = static_cast<uint8_t>(length >> 8);
    block[2] = static_cast<uint8_t>(length);
  }
  std::memcpy(block.data() + start, bytes, head);
  // R follows the head; in short form it is also hashed, since the MD5 input covers head + 16
  // bytes.
  uint8_t* r = block.data() + start + head;
  CHECK(1 == RAND_bytes(r, 16));
  // D fills the last 16 bytes and is computed over the plaintext, before encryption.
  uint8_t* d = block.data() + k - kDigestBytes;
  if (short_form) {
    MD5(block.data() + start, head + kDigestBytes, d);  // the message followed by R
  } else {
    // Long form keys HMAC-MD5 with R over the whole message, which matches the verifier's
    // head-then-tail input.
    HmacMd5(r, bytes, length, nullptr, 0, d);
  }

  std::vector<uint8_t> tail(bytes + head, bytes + length);
  Wiped wipe_tail(tail.data(), tail.size());
  {
    // Encrypts the block first and the tail second, the order the verifier decrypts them; the
    // cipher's key copy is wiped when the scope ends.
    EmbedCipher cipher(d);
    cipher.Apply(block.data(), k - kDigestBytes);
    cipher.Apply(tail.data(), tail.size());
  }
  // Clearing the top bit before masking means MD5 covers the exact block the verifier will unmask.
  block[0] &= 0x7F;
  MaskDigest(block.data(), k);

  std::vector<uint8_t> signed_block(k, 0);
  // The raw private operation without padding turns the prepared block into the signature, and the
  // public operation in VerifyAndRecoverMessage reverses it.
  const int raw = RSA_private_decrypt(k, block.data(), signed_block.data(), const_cast<RSA*>(rsa),
                                      RSA_NO_PADDING);
  if (raw <= 0) {
    LOG(WARNING) << "RSA_private_decrypt failed, perhaps "
                 << "modulus is not a multiple of 8 bits long?";
    return false;
  }
  // A result shorter than k is left-padded with zero bytes to exactly k, so the verifier can split
  // block from tail at k.
  std::string result(k - static_cast<size_t>(raw), '\0');
  result.append(reinterpret_cast<const char*>(signed_block.data()), static_cast<size_t>(raw));
  result.append(tail.begin(), tail.end());
  *out = std::move(result);
  return true;
}
