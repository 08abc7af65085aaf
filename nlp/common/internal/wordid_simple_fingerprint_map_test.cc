/*
 * Pins the ids the fingerprint map gives at several widths, its digit masking, and how it refuses
 * descriptions. Spec builds serialized descriptions and InitializeErrors captures the logged
 * errors. Each refusal is checked for exactly one error line and a false result. The constructor
 * is checked to stop the process.
 */
#include "nlp/common/internal/wordid_simple_fingerprint_map.h"

#include <cstdint>
#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/prodlm/internal/fingerprint_vocab_info.pb.h"
#include "nlp/varok/base/hash.h"
#include "testing/scoped_log_collector.h"

namespace nlp {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Sets all three fields explicitly, so a test built with it never depends on the protocol's
// defaults.
std::string Spec(int num_bits, bool map_digits = true,
                 const std::string& function = "Thumbprint") {
  FingerprintVocabInfoProtocol info;
  info.set_num_bits(num_bits);
  info.set_map_digits(map_digits);
  info.set_fingerprint_function(function);
  return info.SerializeAsString();
}

// The error lines logged while initialising a fresh map from `spec`, and its result.
std::vector<std::string> InitializeErrors(const std::string& spec, bool* ok) {
  // The collector gathers lines only while it is in scope, so it must outlive the Initialize call
  // below.
  testing_util::ScopedLogCollector log;
  WordIdSimpleFingerprintMap map;
  *ok = map.Initialize(spec);
  return log.texts(absl::LogSeverity::kError);
}

TEST(WordIdSimpleFingerprintMapTest, IdsOfThirtyOneBits) {
  WordIdSimpleFingerprintMap map(Spec(31));
  // These exact ids hold only while the Thumbprint function and the fold into 5 and above stay
  // unchanged.
  EXPECT_EQ(map.WordToId("abc"), 243400856u);
  EXPECT_EQ(map.WordToId(""), 5u);
  EXPECT_EQ(map.WordToId("abc"),
            varok::base::Thumbprint("abc", 3, 0) % 2147483643u + 5);
  EXPECT_FALSE(map.HasIdToWord());
  std::string word = "kept";
  // A map without a word list must leave the output untouched when it declines.
  EXPECT_FALSE(map.IdToWord(5, &word));
  EXPECT_EQ(word, "kept");
}

TEST(WordIdSimpleFingerprintMapTest, MapsDigitsOfWordsWithTwoOrMore) {
  const WordIdSimpleFingerprintMap map(Spec(31));
  struct Case {
    std::string word;
    std::string mapped;
  };
  // "a1" has one digit and stays unchanged. "1.5" has two digits, so both become '#' and the dot
  // stays. Non-ASCII bytes never count as digits.
  for (const Case& c : std::vector<Case>{{"2024", "####"},
                                         {"a1", "a1"},
                                         {"x", "x"},
                                         {"1.5", "#.#"},
                                         {"", ""},
                                         {"\xd9\xa1\xd9\xa2", "\xd9\xa1\xd9\xa2"}}) {
    EXPECT_EQ(map.MapDigits(c.word), c.mapped) << c.word;
  }
}

TEST(WordIdSimpleFingerprintMapTest, DigitMaskingDecidesTheId) {
  WordIdSimpleFingerprintMap masked(Spec(31, true));
  WordIdSimpleFingerprintMap plain(Spec(31, false));
  // With masking on, any two four-digit words share an id.
  EXPECT_EQ(masked.WordToId("2024"), masked.WordToId("1999"));
  // A masked map hashes exactly the '#' form, so it agrees with an unmasked map given that form.
  EXPECT_EQ(masked.WordToId("2024"), plain.WordToId("####"));
  EXPECT_NE(plain.WordToId("2024"), plain.WordToId("1999"));
  // A single digit is not masked, so the digit flag makes no difference here.
  EXPECT_EQ(masked.WordToId("a1"), plain.WordToId("a1"));
}

TEST(WordIdSimpleFingerprintMapTest, ThreeBitsGiveIdsFiveToSeven) {
  WordIdSimpleFingerprintMap map(Spec(3));
  // Mask 7 leaves modulus 3, so every word must land on 5, 6 or 7.
  for (const char* word : {"a", "b", "abc", "", "hello", "world", "zz", "the"}) {
    const uint32_t id = map.WordToId(word);
    EXPECT_GE(id, 5u) << word;
    EXPECT_LE(id, 7u) << word;
  }
}

TEST(WordIdSimpleFingerprintMapTest, ThirtyTwoBitsUseTheFullMask) {
  WordIdSimpleFingerprintMap map(Spec(32));
  // The 32-bit modulus is 4294967295 - 4 = 4294967291, and the largest id it allows, 4294967295,
  // still fits.
  EXPECT_EQ(map.WordToId("abc"), varok::base::Thumbprint("abc", 3, 0) % 4294967291u + 5);
}

TEST(WordIdSimpleFingerprintMapTest, OnlyTheFunctionFieldGivesTheDefaults) {
  FingerprintVocabInfoProtocol info;
  info.set_fingerprint_function("Thumbprint");
  WordIdSimpleFingerprintMap map(info.SerializeAsString());
  // These values come from the protocol's defaults for unset fields, not from the map.
  EXPECT_EQ(map.num_bits(), 31);
  EXPECT_TRUE(map.map_digits());
  EXPECT_EQ(map.WordToId("abc"), 243400856u);
}

TEST(WordIdSimpleFingerprintMapTest, RefusesUnusableDescriptions) {
  struct Case {
    std::string spec;
    std::string error;
  };
  FingerprintVocabInfoProtocol no_function;
  no_function.set_num_bits(31);
  const std::string kBits = "Invalid number of bits for fingerprint: ";
  const std::string kReserved =
      "Number of bits for fingerprint insufficient to avoid collisions with reserved ids.";
  const std::string kFunction =
      "Invalid fingerprinting function, only 'Thumbprint' defined in 'nlp/varok/base/hash' is "
      "used.";
  // The cases follow Initialize's check order: parsing, then width, then function name, then the
  // reserved-id mask. A description missing the function also fails the name check. The name check
  // is case-sensitive and byte-exact.
  for (const Case& c : std::vector<Case>{
           {Spec(0), kBits + "0"},
           {Spec(33), kBits + "33"},
           {Spec(-1), kBits + "-1"},
           {Spec(1), kReserved},
           {Spec(2), kReserved},
           {no_function.SerializeAsString(), kFunction},
           {Spec(31, true, "thumbprint"), kFunction},
           {Spec(31, true, std::string("Thumbprint\0", 11)), kFunction},
           {"\xff\xff\xff", "Failed to parse spec string: \xff\xff\xff Only serialized string of "
                            "FingerprintVocabInfoProtocol is supported."}}) {
    bool ok = true;
    // Exactly one error line is expected, because each check returns as soon as it logs.
    EXPECT_THAT(InitializeErrors(c.spec, &ok), ElementsAre(c.error));
    EXPECT_FALSE(ok);
  }
}

TEST(WordIdSimpleFingerprintMapTest, ConstructorStopsOnAnUnusableDescription) {
  // The pattern needs both the failed CHECK expression and the constructor's message.
  EXPECT_DEATH(WordIdSimpleFingerprintMap(Spec(2)), "Initialize\\(spec\\).*Initialization failed.");
}

}  // namespace
}  // namespace nlp
