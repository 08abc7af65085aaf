/*
 * Tests the signing-key classes with keys made in the process rather than stored key files. A
 * suite-wide pair of RSA keys (1024 and 2048 bits) is generated once and shared, and each test
 * rebuilds verifiers from exported PEM text, so only public halves verify. `WarningSink` captures
 * log text so refusals can be checked by their warning. `LongFormSignature` builds the long
 * embedded form, with a tail, by hand, because `SignAndEmbedMessage` only writes the short form. A
 * death test confirms that programming errors stop the process.
 */
#include "util/sig/public_key.h"

#include <openssl/aes.h>
#include <openssl/bn.h>
#include <openssl/dsa.h>
#include <openssl/ec_key.h>
#include <openssl/hmac.h>
#include <openssl/md5.h>
#include <openssl/nid.h>
#include <openssl/rsa.h>

#include <cstring>
#include <string>
#include <vector>

#include "absl/log/log_sink.h"
#include "absl/log/log_sink_registry.h"
#include "absl/strings/cord.h"
#include "absl/strings/cord_test_helpers.h"
#include "absl/strings/match.h"
#include "gtest/gtest.h"

namespace {

// Collects warning texts while alive.
class WarningSink : public absl::LogSink {
 public:
  // Registering in the constructor and removing in the destructor limits collection to the sink's
  // scope, so each block in `EmbeddingRefusals` sees only its own warnings.
  WarningSink() { absl::AddLogSink(this); }
  ~WarningSink() override { absl::RemoveLogSink(this); }
  // Messages are appended without separators; tests only look for substrings.
  void Send(const absl::LogEntry& entry) override { texts += std::string(entry.text_message()); }
  std::string texts;
};

// The caller owns the returned key. `set1` adds a reference, so the `UniquePtr` dropping `rsa`
// does not free the key's RSA.
EVP_PKEY* NewRsaKey(unsigned bits) {
  bssl::UniquePtr<RSA> rsa(RSA_new());
  bssl::UniquePtr<BIGNUM> e(BN_new());
  BN_set_word(e.get(), RSA_F4);
  // `EXPECT` rather than `ASSERT`, since `ASSERT` needs a function returning void.
  EXPECT_EQ(RSA_generate_key_ex(rsa.get(), bits, e.get(), nullptr), 1);
  EVP_PKEY* key = EVP_PKEY_new();
  EVP_PKEY_set1_RSA(key, rsa.get());
  return key;
}

EVP_PKEY* NewEcKey() {
  bssl::UniquePtr<EC_KEY> ec(EC_KEY_new_by_curve_name(NID_X9_62_prime256v1));
  EXPECT_EQ(EC_KEY_generate_key(ec.get()), 1);
  EVP_PKEY* key = EVP_PKEY_new();
  EVP_PKEY_set1_EC_KEY(key, ec.get());
  return key;
}

EVP_PKEY* NewDsaKey() {
  bssl::UniquePtr<DSA> dsa(DSA_new());
  EXPECT_EQ(DSA_generate_parameters_ex(dsa.get(), 1024, nullptr, 0, nullptr, nullptr, nullptr),
            1);
  EXPECT_EQ(DSA_generate_key(dsa.get()), 1);
  EVP_PKEY* key = EVP_PKEY_new();
  EVP_PKEY_set1_DSA(key, dsa.get());
  return key;
}

// A 384-bit RSA key from fixed numbers (key generators may refuse this size).
EVP_PKEY* NewSmallRsaKey() {
  BIGNUM* n = nullptr;
  BIGNUM* d = nullptr;
  BN_hex2bn(&n,
            "e9a0c1d17ec31a2c9f9dcefbd6511a31d58ebe64c8dab4f7a0e4cfb2653ccad6a7d4ed12d7e3c18bae2aab"
            "7dd52ca91d");
  BN_hex2bn(&d,
            "bbab94261a62d552c5417a3498bb7b844e9da4d9c6f2d0ec959cfaf9881d8ffe8738697b1f86e4a48e598b"
            "e4b823fb41");
  BIGNUM* e = BN_new();
  BN_set_word(e, RSA_F4);
  RSA* rsa = RSA_new();
  // `RSA_set0_key` takes ownership of n, e and d, and `EVP_PKEY_assign_RSA` takes `rsa`, so the
  // returned key owns everything and nothing is freed here. The modulus has 96 hex digits, which
  // is 384 bits, below the 512-bit floor of the embedded form.
  RSA_set0_key(rsa, n, e, d);
  EVP_PKEY* key = EVP_PKEY_new();
  EVP_PKEY_assign_RSA(key, rsa);
  return key;
}

// Round-trips through PEM so the verifier holds only the public key, as a peer would.
std::string PublicPem(const PublicKey& key) {
  std::string pem;
  EXPECT_TRUE(key.GetPublicKeyString(&pem));
  return pem;
}

class SigningKeyTest : public ::testing::Test {
 protected:
  // Key generation is slow, so two keys are made once and shared. Tests that stream data or select
  // a digest build their own key instead.
  static void SetUpTestSuite() {
    rsa1024_ = new PrivateKey(NewRsaKey(1024));
    rsa2048_ = new PrivateKey(NewRsaKey(2048));
  }
  static void TearDownTestSuite() {
    delete rsa1024_;
    delete rsa2048_;
  }
  static PrivateKey* rsa1024_;
  static PrivateKey* rsa2048_;
};
PrivateKey* SigningKeyTest::rsa1024_ = nullptr;
PrivateKey* SigningKeyTest::rsa2048_ = nullptr;

TEST_F(SigningKeyTest, SignAndVerifyWithEveryKeyType) {
  PrivateKey ec(NewEcKey());
  PrivateKey dsa(NewDsaKey());
  // ECDSA and DSA signatures vary between runs, so only verification results are compared, never
  // signature bytes.
  for (const PrivateKey* signer : {rsa1024_, rsa2048_, &ec, &dsa}) {
    std::string signature;
    ASSERT_TRUE(signer->Sign("some data", &signature)) << signer->get_public_key_type();
    PublicKey verifier(PublicPem(*signer));
    ASSERT_TRUE(verifier.IsValid());
    EXPECT_TRUE(verifier.Verify("some data", signature)) << signer->get_public_key_type();
    EXPECT_FALSE(verifier.Verify("other data", signature)) << signer->get_public_key_type();
    // A fragmented cord checks that data split across chunks digests the same as the contiguous
    // string.
    EXPECT_TRUE(verifier.VerifyCord(absl::MakeFragmentedCord({"some ", "da", "ta"}), signature));
  }
  EXPECT_EQ(ec.get_public_key_type(), "PK_EC");
  EXPECT_EQ(dsa.get_public_key_type(), "PK_DSA");
  EXPECT_EQ(rsa1024_->get_public_key_type(), "PK_RSA");
}

TEST_F(SigningKeyTest, StreamingVerifyLeavesTheStream) {
  std::string signature;
  ASSERT_TRUE(rsa1024_->Sign("hello world", &signature));
  PublicKey verifier(PublicPem(*rsa1024_));
  verifier.Update("hello ", 6);
  verifier.Update("world", 5);
  EXPECT_TRUE(verifier.Verify(signature));
  // A second identical result shows that `Verify` does not consume the streamed digest.
  EXPECT_TRUE(verifier.Verify(signature));
  // The stream now holds "hello world!", which no longer matches the signature.
  verifier.Update("!", 1);
  EXPECT_FALSE(verifier.Verify(signature));
  // `Reset` drops the streamed bytes, so streaming the same text again matches.
  verifier.Reset();
  verifier.Update("hello world", 11);
  EXPECT_TRUE(verifier.Verify(signature));

  PrivateKey streaming(NewRsaKey(1024));
  streaming.Update("abc", 3);
  std::string first, second;
  ASSERT_TRUE(streaming.Sign(&first));
  ASSERT_TRUE(streaming.Sign(&second));
  EXPECT_EQ(first, second);  // PKCS#1 v1.5 is deterministic, and the stream was not consumed
}

TEST_F(SigningKeyTest, SelectedDigest) {
  PrivateKey signer(NewRsaKey(1024));
  signer.SetNonDefaultDigestEngine(EVP_sha256());
  std::string signature;
  ASSERT_TRUE(signer.Sign("data", &signature));
  PublicKey sha1_verifier(PublicPem(signer));
  // A fresh verifier digests with SHA-1, so a SHA-256 signature fails until the same digest is
  // selected.
  EXPECT_FALSE(sha1_verifier.Verify("data", signature));
  sha1_verifier.SetNonDefaultDigestEngine(EVP_sha256());
  EXPECT_TRUE(sha1_verifier.Verify("data", signature));
}

TEST_F(SigningKeyTest, KeyTextsAndIdentifiers) {
  const std::string pem = PublicPem(*rsa1024_);
  std::string der;
  ASSERT_TRUE(rsa1024_->GetPublicKeyBinaryString(&der));
  PublicKey from_pem(pem);
  PublicKey from_der(der);
  ASSERT_TRUE(from_pem.IsValid());
  ASSERT_TRUE(from_der.IsValid());
  // 20 bytes is a SHA-1 digest. The PEM and DER readings give the same ID because it hashes
  // re-exported PEM text, not the input bytes.
  EXPECT_EQ(from_pem.GetID().size(), 20u);
  EXPECT_EQ(from_pem.GetID(), from_der.GetID());
  // A 1024-bit modulus is 128 bytes, or 256 hex characters. `RSA_F4` is 65537, which prints as
  // 010001.
  EXPECT_EQ(from_pem.RawSize(), 128u);
  EXPECT_EQ(from_pem.get_rsa_key_size_in_bits(), 1024);
  EXPECT_EQ(*from_pem.get_rsa_exponent_hex(), "010001");
  EXPECT_EQ(from_pem.get_rsa_modulus_hex()->size(), 256u);
  EXPECT_TRUE(absl::StrContains(from_pem.ToString(), "Public-Key: (1024 bit)"));

  PublicKey garbage(std::string("not a key at all"));
  EXPECT_FALSE(garbage.IsValid());
  // A failed export must leave the output string as it was.
  std::string unchanged = "x";
  EXPECT_FALSE(garbage.GetPublicKeyString(&unchanged));
  EXPECT_EQ(unchanged, "x");
  EXPECT_EQ(garbage.RawSize(), 0u);
  EXPECT_FALSE(garbage.Verify("data", "sig"));
  EXPECT_TRUE(absl::StartsWith(garbage.ToString(), "Key could not be printed.\n"));

  PublicKey ec(NewEcKey());
  WarningSink warnings;
  EXPECT_EQ(ec.get_rsa_exponent_hex().status().message(), "Not a valid RSA key");
  EXPECT_EQ(ec.get_rsa_key_size_in_bits(), 0);
  EXPECT_TRUE(absl::StrContains(warnings.texts, "Not a valid RSA key"));
  EXPECT_EQ(ec.RawSize(), 0u);
  // Null values with count 0 would ask for the needed count, but a non-RSA key yields 0.
  EXPECT_EQ(ec.PrecomputedArrayInitializer(nullptr, 0), 0);
}

TEST_F(SigningKeyTest, MovesTransferTheKey) {
  PublicKey source(PublicPem(*rsa1024_));
  const std::string id = source.GetID();
  PublicKey target(std::move(source));
  EXPECT_FALSE(source.IsValid());  // NOLINT(bugprone-use-after-move): moved-from state is defined
  EXPECT_EQ(target.GetID(), id);
  PublicKey assigned(PublicPem(*rsa2048_));
  // Move assignment drops the 2048-bit key and takes the 1024-bit one, so the ID follows it.
  assigned = std::move(target);
  EXPECT_EQ(assigned.GetID(), id);
}

TEST_F(SigningKeyTest, EncryptedPrivateKeyNeedsItsPassPhrase) {
  bssl::UniquePtr<BIO> bio(BIO_new(BIO_s_mem()));
  static const char kPhrase[] = "correct horse";
  // Writes the shared key as AES-128-CBC encrypted PEM. The length excludes the terminating NUL of
  // the phrase.
  ASSERT_EQ(PEM_write_bio_PrivateKey(bio.get(), rsa1024_->get_evp_pkey(), EVP_aes_128_cbc(),
                                     reinterpret_cast<uint8_t*>(const_cast<char*>(kPhrase)),
                                     sizeof(kPhrase) - 1, nullptr, nullptr),
            1);
  const uint8_t* contents;
  size_t length;
  BIO_mem_contents(bio.get(), &contents, &length);
  const std::string pem(reinterpret_cast<const char*>(contents), length);
  // These follow `pem_password_cb`: write at most `size` bytes into `buf` and return the count, or
  // 0 to fail. They capture nothing, so they convert to the plain function pointer, and they can
  // read `kPhrase` because it is static.
  auto give_phrase = [](char* buf, int size, int, void*) -> int {
    const int n = static_cast<int>(sizeof(kPhrase) - 1);
    if (n > size) return 0;
    std::memcpy(buf, kPhrase, n);
    return n;
  };
  auto wrong_phrase = [](char* buf, int size, int, void*) -> int {
    if (size < 5) return 0;
    std::memcpy(buf, "wrong", 5);
    return 5;
  };
  PrivateKey unlocked(pem, give_phrase);
  ASSERT_TRUE(unlocked.IsValid());
  // The same ID shows the decrypted key is the shared key.
  EXPECT_EQ(unlocked.GetID(), rsa1024_->GetID());
  EXPECT_FALSE(PrivateKey(pem, wrong_phrase).IsValid());
  EXPECT_FALSE(PrivateKey(pem, nullptr).IsValid());
}

TEST_F(SigningKeyTest, PrecomputedArray) {
  // 2048 bits is 256 bytes, so w = 64 and 2·64 + 1 = 129.
  EXPECT_EQ(rsa2048_->PrecomputedArrayInitializer(nullptr, 0), 129);
  std::vector<uint32_t> values(129, 7);
  // 128 is less than 129, so the call returns 0 and writes nothing; `values[0]` keeps its 7.
  EXPECT_EQ(rsa2048_->PrecomputedArrayInitializer(values.data(), 128), 0);
  EXPECT_EQ(values[0], 7u);
  ASSERT_EQ(rsa2048_->PrecomputedArrayInitializer(values.data(), 129), 129);
  const RSA* rsa = EVP_PKEY_get0_RSA(rsa2048_->get_evp_pkey());
  const BIGNUM* n = RSA_get0_n(rsa);
  std::vector<uint8_t> n_bytes(256);
  // Little-endian padding puts the lowest 32-bit word of N in the first four bytes.
  ASSERT_EQ(BN_bn2le_padded(n_bytes.data(), n_bytes.size(), n), 1);
  uint32_t n0;
  std::memcpy(&n0, n_bytes.data(), 4);
  // `values[0]` is −N⁻¹ mod 2^32, so its product with N's lowest word is −1, that is 0xFFFFFFFF.
  EXPECT_EQ(static_cast<uint32_t>(values[0] * n0), 0xFFFFFFFFu);  // −N⁻¹ · N ≡ −1
  // Words of RR plus the words of N − RR give back the words of N, modulo 2^32.
  for (int j = 0; j < 64; ++j) {
    uint32_t word;
    std::memcpy(&word, n_bytes.data() + 4 * j, 4);
    EXPECT_EQ(static_cast<uint32_t>(values[1 + 2 * j] + values[2 + 2 * j]), word);
  }
}

TEST_F(SigningKeyTest, EmbeddedMessagesComeBack) {
  PublicKey verifier(PublicPem(*rsa1024_));
  // 95 bytes is the longest message the short form takes under a 128-byte modulus; 96 is refused
  // below.
  for (size_t length : {1, 17, 95}) {
    const std::string message(length, static_cast<char>('a' + length % 26));
    std::string signed_data;
    ASSERT_TRUE(rsa1024_->SignAndEmbedMessage(message, &signed_data)) << length;
    EXPECT_EQ(signed_data.size(), 128u);
    std::string out;
    ASSERT_TRUE(verifier.VerifyAndRecoverMessage(signed_data, &out)) << length;
    EXPECT_EQ(out, message);
  }
}

TEST_F(SigningKeyTest, EmbeddingRefusals) {
  std::string out = "untouched";
  {
    WarningSink warnings;
    // 96 bytes is one past the short-form limit for a 1024-bit key.
    EXPECT_FALSE(rsa1024_->SignAndEmbedMessage(std::string(96, 'x'), &out));
    EXPECT_TRUE(absl::StrContains(warnings.texts, "Embed overflow rejected"));
  }
  {
    WarningSink warnings;
    EXPECT_FALSE(rsa1024_->SignAndEmbedMessage("", &out));
    EXPECT_TRUE(absl::StrContains(warnings.texts, "Invalid empty input"));
  }
  {
    WarningSink warnings;
    PrivateKey ec(NewEcKey());
    EXPECT_FALSE(ec.SignAndEmbedMessage("m", &out));
    EXPECT_TRUE(absl::StrContains(warnings.texts, "Invalid key type"));
  }
  {
    WarningSink warnings;
    PrivateKey small(NewSmallRsaKey());
    EXPECT_FALSE(small.SignAndEmbedMessage("m", &out));
    EXPECT_TRUE(absl::StrContains(warnings.texts, "Modulus too small (< 512 bits)"));
  }
  {
    WarningSink warnings;
    // 40000 is at least 32768, the 32 KiB limit.
    EXPECT_FALSE(rsa1024_->SignAndEmbedMessage(std::string(40000, 'x'), &out));
    EXPECT_TRUE(absl::StrContains(warnings.texts, "Input too large (>= 32K)"));
  }
  // No refusal wrote to `out`.
  EXPECT_EQ(out, "untouched");
}

TEST_F(SigningKeyTest, AlteredSignaturesAreRejected) {
  PublicKey verifier(PublicPem(*rsa1024_));
  std::string signed_data;
  ASSERT_TRUE(rsa1024_->SignAndEmbedMessage("attack at dawn", &signed_data));
  // Flipping the low bit of each byte must fail every time. `out` is either untouched or the
  // failure text, depending on which check stops it.
  for (size_t i = 0; i < signed_data.size(); ++i) {
    std::string altered = signed_data;
    altered[i] ^= 0x01;
    std::string out = "untouched";
    EXPECT_FALSE(verifier.VerifyAndRecoverMessage(altered, &out)) << i;
    EXPECT_TRUE(out == "untouched" || out == "VERIFICATION FAILURE") << i;
  }
  std::string out = "untouched";
  // Wrong lengths are refused, and so is a 2048-bit key, whose block size differs.
  EXPECT_FALSE(verifier.VerifyAndRecoverMessage(signed_data.substr(0, 127), &out));
  EXPECT_FALSE(verifier.VerifyAndRecoverMessage(signed_data + "x", &out));
  EXPECT_FALSE(verifier.VerifyAndRecoverMessage("", &out));
  PublicKey other(PublicPem(*rsa2048_));
  EXPECT_FALSE(other.VerifyAndRecoverMessage(signed_data, &out));
}

// Builds the long form by hand: byte 0 zero, the length in bytes 1 and 2, the head, R, zeros and
// HMAC-MD5 of the whole message keyed with R; the tail follows the RSA block, encrypted with the
// continuing key stream.
std::string LongFormSignature(const PrivateKey& key, const std::string& message) {
  const RSA* rsa = EVP_PKEY_get0_RSA(key.get_evp_pkey());
  const size_t k = RSA_size(rsa);
  // The block keeps 3 header bytes, 16 of R and 16 of HMAC, leaving k − 35 for the head. For k =
  // 128 and 200 bytes that is a 93-byte head and a 107-byte tail.
  const size_t head = std::min(message.size(), k - 35);
  std::vector<uint8_t> block(k, 0);
  block[1] = static_cast<uint8_t>(message.size() >> 8);
  block[2] = static_cast<uint8_t>(message.size());
  std::memcpy(block.data() + 3, message.data(), head);
  uint8_t* r = block.data() + 3 + head;
  // A fixed R keeps the test repeatable; the verifier reads R from the block.
  for (int i = 0; i < 16; ++i) r[i] = static_cast<uint8_t>(0x40 + i);
  uint8_t d[16];
  unsigned d_length = 0;
  // The HMAC covers the whole message, tail included, so a changed tail byte fails.
  HMAC(EVP_md5(), r, 16, reinterpret_cast<const uint8_t*>(message.data()), message.size(), d,
       &d_length);
  std::memcpy(block.data() + k - 16, d, 16);
  std::vector<uint8_t> tail(message.begin() + head, message.end());
  AES_KEY aes;
  // The HMAC output d also serves as the AES-128 key.
  AES_set_encrypt_key(d, 128, &aes);
  uint8_t iv[16];
  std::memcpy(iv, public_key_internal::kEmbedIv, 16);
  int position = 0;
  // `position` and `iv` carry the OFB state across both calls, so the tail continues the same key
  // stream.
  AES_ofb128_encrypt(block.data(), block.data(), k - 16, &aes, iv, &position);
  AES_ofb128_encrypt(tail.data(), tail.data(), tail.size(), &aes, iv, &position);
  // Clearing the top bit keeps the block's integer below a modulus whose top bit is set, as raw
  // RSA needs.
  block[0] &= 0x7F;
  uint8_t md5[16];
  MD5(block.data(), k - 16, md5);
  // The last 16 bytes are d masked with the MD5 of the encrypted part, so the verifier can unmask
  // d.
  for (int i = 0; i < 16; ++i) block[k - 16 + i] = d[i] ^ md5[i];
  std::vector<uint8_t> signed_block(k);
  // A private-key operation without padding is the raw exponentiation by d that forms the
  // signature.
  const int raw = RSA_private_decrypt(k, block.data(), signed_block.data(),
                                      const_cast<RSA*>(rsa), RSA_NO_PADDING);
  EXPECT_EQ(raw, static_cast<int>(k));
  std::string result(reinterpret_cast<const char*>(signed_block.data()), k);
  result.append(tail.begin(), tail.end());
  return result;
}

TEST_F(SigningKeyTest, LongFormWithATailIsRecovered) {
  std::string message;
  for (int i = 0; i < 200; ++i) message += static_cast<char>(i * 7);
  const std::string signed_data = LongFormSignature(*rsa1024_, message);
  // 128 bytes of block plus the 107-byte tail.
  ASSERT_EQ(signed_data.size(), 128u + 107u);
  PublicKey verifier(PublicPem(*rsa1024_));
  std::string out;
  ASSERT_TRUE(verifier.VerifyAndRecoverMessage(signed_data, &out));
  EXPECT_EQ(out, message);
  // A changed tail byte breaks the HMAC.
  std::string altered = signed_data;
  altered.back() ^= 0x20;
  EXPECT_FALSE(verifier.VerifyAndRecoverMessage(altered, &out));
  EXPECT_EQ(out, "VERIFICATION FAILURE");
  // A missing tail byte breaks the length check.
  out = "untouched";
  // The header still says 200 bytes with only 199 present, so the length check refuses before
  // anything is written.
  EXPECT_FALSE(verifier.VerifyAndRecoverMessage(signed_data.substr(0, signed_data.size() - 1), &out));
  EXPECT_EQ(out, "untouched");
}

TEST(SigningKeyDeathTest, ProgrammingErrorsStop) {
  PublicKey empty;
  // The parentheses are escaped because the pattern is a regular expression.
  EXPECT_DEATH(empty.GetID(), "IsValid\\(\\)");
  // A null key breaks this constructor's precondition.
  EXPECT_DEATH(PrivateKey(static_cast<EVP_PKEY*>(nullptr)), "pkey != nullptr");
}

}  // namespace
