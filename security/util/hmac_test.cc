/*
 * Tests the HMAC classes against known answers for each digest. It checks the reported name and
 * traits, that split updates equal one update, that data added after finishing is ignored, and
 * Reset and rekeying. It also checks that use before a key is logged, is not fatal and gives a
 * zero digest. Finally, it checks that clones, copies and assigned objects carry on from the same
 * mid-message point independently.
 */
#include "security/util/hmac.h"

#include <memory>
#include <string>
#include <vector>

#include "absl/strings/escaping.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace security {
namespace {

using ::testing::HasSubstr;

// Lowercase hex, to match the expected strings in the table.
std::string Hex(const std::string& bytes) { return absl::BytesToHexString(bytes); }

// Expected values for one algorithm: its name, its traits and two hex MACs.
struct KnownAnswer {
  std::string name;
  int32_t block_size;
  int32_t digest_size;
  std::string jefe;   // RFC 4231 / RFC 2202 test case 2.
  std::string later;  // Key "key", message "later".
};

// Any name other than the first two falls through to SHA-512.
std::unique_ptr<MAC> NewMac(const std::string& name) {
  if (name == "HMAC-SHA1") return std::make_unique<HMAC_SHA1>();
  if (name == "HMAC-SHA256") return std::make_unique<HMAC_SHA256>();
  return std::make_unique<HMAC_SHA512>();
}

// Built once and never freed, like the registration table.
const std::vector<KnownAnswer>& KnownAnswers() {
  static const auto* answers = new std::vector<KnownAnswer>{
      {"HMAC-SHA1", 64, 20, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79",
       "13ffdf647d15c7a222ea4ad87f015b9171b48684"},
      {"HMAC-SHA256", 64, 32, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
       "343a2353449276bf8fcee8d6e23e340698983aac1bc61ec380e04d2c32567759"},
      {"HMAC-SHA512", 128, 64,
       "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65"
       "f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737",
       "624b1f91af15e2e3ba96beea0b33979d564561c74ab0d5783ff36adc1c90bbe44c5474521fa9297e209f84c8"
       "88254552bb76d7d9ec999e156707b15b78297686"},
  };
  return *answers;
}

TEST(HMACTest, KnownAnswers) {
  for (const KnownAnswer& answer : KnownAnswers()) {
    const std::unique_ptr<MAC> mac = NewMac(answer.name);
    EXPECT_EQ(mac->GetName(), answer.name);
    EXPECT_EQ(mac->GetTraits()->input_block_size(), answer.block_size) << answer.name;
    EXPECT_EQ(mac->GetTraits()->digest_size(), answer.digest_size) << answer.name;
    mac->SetKey("Jefe");
    mac->Update("what do ya ");
    mac->Update("want for nothing?");
    // Two updates produce the same MAC as one update over the joined text.
    EXPECT_EQ(Hex(mac->Digest()), answer.jefe) << answer.name;
    // Finished: more data changes nothing until Reset.
    mac->Update("ignored");
    // Digest returns the cached buffer once the MAC is finished, so "ignored" does not change the
    // result.
    EXPECT_EQ(Hex(mac->Digest()), answer.jefe) << answer.name;
    // Reset authenticates a new message under the same key.
    mac->Reset();
    mac->Update("what do ya want for nothing?");
    EXPECT_EQ(Hex(mac->Digest()), answer.jefe) << answer.name << " after Reset";
    // SetKey replaces the key and drops data fed so far.
    mac->Update("dropped");
    // The new key restarts the context, so "dropped" has no effect on the "later" MAC.
    mac->SetKey("key");
    mac->Update("later");
    EXPECT_EQ(Hex(mac->Digest()), answer.later) << answer.name;
  }
}

TEST(HMACTest, UseBeforeSetKeyIsLoggedAndNotFatal) {
  for (const KnownAnswer& answer : KnownAnswers()) {
    const std::unique_ptr<MAC> mac = NewMac(answer.name);
    // Reset before any key returns early and writes nothing to the log.
    mac->Reset();  // Silent.
    testing::internal::CaptureStderr();
    mac->Update("dropped");
    const std::string digest = mac->Digest();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_THAT(log, HasSubstr("] Called BoringSSLHmac::Update before SetKey"));
    EXPECT_THAT(log, HasSubstr("] Called BoringSSLHmac::DigestData before SetKey"));
    // The log line starts with E, the ERROR severity letter.
    EXPECT_EQ(log.substr(0, 1), "E") << log;
    // The digest is the zero-initialized buffer, digest_size bytes long.
    EXPECT_EQ(digest, std::string(answer.digest_size, '\0')) << answer.name;
    // The dropped data is not part of the MAC once a key is set.
    mac->SetKey("key");
    mac->Update("later");
    EXPECT_EQ(Hex(mac->Digest()), answer.later) << answer.name;
  }
}

TEST(HMACTest, CloneAndCopiesContinueIndependently) {
  HMAC_SHA256 mac;
  mac.SetKey("key");
  mac.Update("lat");
  // The clone, the copy and the assigned object all take the context after "lat". Each then adds
  // "er" on its own and reaches the same MAC as "later" under "key".
  const std::unique_ptr<MAC> clone = mac.Clone();
  HMAC_SHA256 copy(mac);
  HMAC_SHA256 assigned;
  assigned = mac;
  mac.Update("er");
  clone->Update("er");
  copy.Update("er");
  assigned.Update("er");
  const std::string want = "343a2353449276bf8fcee8d6e23e340698983aac1bc61ec380e04d2c32567759";
  EXPECT_EQ(Hex(mac.Digest()), want);
  EXPECT_EQ(clone->GetName(), "HMAC-SHA256");
  EXPECT_EQ(Hex(clone->Digest()), want);
  EXPECT_EQ(Hex(copy.Digest()), want);
  EXPECT_EQ(Hex(assigned.Digest()), want);
}

// Copying an unkeyed object copies no context, so the copy is still unkeyed: it gives 20 zero
// bytes and logs an error.
TEST(HMACTest, CopyOfAnUnkeyedMacStaysUnkeyed) {
  HMAC_SHA1 unkeyed;
  HMAC_SHA1 copy(unkeyed);
  testing::internal::CaptureStderr();
  EXPECT_EQ(copy.Digest(), std::string(20, '\0'));
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("before SetKey"));
}

}  // namespace
}  // namespace security
