/*
 * Checks the SHA-1 wrappers against the expected digest of "abc". One-shot and incremental hashing
 * agree, `Digest` can be read twice, a clone carries the state it was made from, and `Reset`
 * returns to the empty-message digest. `HMACer` gives the same 20-byte tag over two rounds and
 * accepts an empty key.
 */
#include "util/sig/sha1.h"

#include <memory>
#include <string>

#include "absl/strings/escaping.h"
#include "gtest/gtest.h"

namespace {

std::string Hex(const std::string& bytes) { return absl::BytesToHexString(bytes); }

constexpr char kAbcSha1[] = "a9993e364706816aba3e25717850c26c9cd0d89d";

TEST(Sha1Test, DigestsAndClones) {
  EXPECT_EQ(Hex(Sha1_Hash("abc", 3)), kAbcSha1);
  Sha1 sha;
  EXPECT_EQ(sha.GetDigestLength(), 20);
  EXPECT_EQ(sha.GetMDBlockSize(), 64);
  sha.Update("a", 1);
  std::unique_ptr<Sha1> clone(sha.Clone());
  sha.Update("bc", 2);
  EXPECT_EQ(Hex(sha.Digest()), kAbcSha1);
  EXPECT_EQ(Hex(sha.Digest()), kAbcSha1);  // digesting does not finish the object
  // The clone was made after "a" only, so it digests to the hash of "a" until it is given "bc" as
  // well.
  EXPECT_EQ(clone->Digest(), Sha1_Hash("a", 1));
  clone->Update("bc", 2);
  EXPECT_EQ(Hex(clone->Digest()), kAbcSha1);
  sha.Reset();
  EXPECT_EQ(sha.Digest(), Sha1_Hash("", 0));
}

TEST(HMACerTest, Rfc2202FirstCase) {
  const std::string key(20, '\x0b');
  HMACer hmac(key.data(), static_cast<unsigned>(key.size()));
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(hmac.AddAllData("Hi There", 8), 1);
    unsigned length = 0;
    const unsigned char* sig = hmac.GetSig(&length);
    ASSERT_EQ(length, 20u);
    EXPECT_EQ(Hex(std::string(reinterpret_cast<const char*>(sig), length)),
              "b617318655057264e28bc0b6fb378c8ef146be00");
    // Restarts the HMAC with the same key, so the second round yields the same tag as the first.
    hmac.Init();
  }
}

TEST(HMACerTest, EmptyKey) {
  // A null key of length 0 is accepted; `GetSig` with no data added gives the tag of the empty
  // message.
  HMACer hmac(nullptr, 0);
  unsigned length = 0;
  const unsigned char* sig = hmac.GetSig(&length);
  ASSERT_EQ(length, 20u);
  // HMAC-SHA1 with an empty key over an empty message.
  EXPECT_EQ(Hex(std::string(reinterpret_cast<const char*>(sig), length)),
            "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d");
}

}  // namespace
