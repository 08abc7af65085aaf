/*
 * Tests the hash classes against expected hex digests of the empty message and "abc", then checks
 * Reset, piecewise feeding, the misuse log and its severity flag, Clone, CopyState and the 2^30
 * split of the string_view Update. NewHash builds each algorithm by name, so table-driven tests
 * can loop over KnownAnswers. PieceRecorder is a hash that only notes the sizes it is fed. Tests
 * that change the flag set it back to 2, or change it only inside a death test's child process.
 */
#include <sys/mman.h>

#include <memory>
#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/strings/escaping.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "security/util/md5.h"
#include "security/util/merkle_damgaard.h"
#include "security/util/sha.h"

namespace security {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Must match the text in LogUpdateAfterDigest word for word, since the tests search captured
// stderr for it.
constexpr char kMisuseMessage[] =
    "Calling Update on a MerkleDamgaard hash function after finalization (a call to Digest) is "
    "undefined.";

std::string Hex(const std::string& bytes) { return absl::BytesToHexString(bytes); }

// Resets first, so the result covers only `message`, whatever the hash was fed or finalised
// before.
std::string HexDigest(MerkleDamgaard& hash, absl::string_view message) {
  hash.Reset();
  hash.Update(message);
  return Hex(hash.Digest());
}

// Any name not listed yields an MD5 object, and the table's last entry relies on this.
std::unique_ptr<MerkleDamgaard> NewHash(const std::string& name) {
  if (name == "SHA1") return std::make_unique<SHA1>();
  if (name == "SHA224") return std::make_unique<SHA224>();
  if (name == "SHA256") return std::make_unique<SHA256>();
  if (name == "SHA384") return std::make_unique<SHA384>();
  if (name == "SHA512") return std::make_unique<SHA512>();
  return std::make_unique<MD5>();
}

struct KnownAnswer {
  std::string name;
  int size;
  std::string empty;
  std::string abc;
};

const std::vector<KnownAnswer>& KnownAnswers() {
  static const auto* answers = new std::vector<KnownAnswer>{
      {"SHA1", 20, "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"SHA224", 28, "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f",
       "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
      {"SHA256", 32, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"SHA384", 48,
       "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f1"
       "4898b95b",
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca1"
       "34c825a7"},
      {"SHA512", 64,
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2"
       "877eec2f63b931bd47417a81a538327af927da3e",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23"
       "a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {"MD5", 16, "d41d8cd98f00b204e9800998ecf8427e", "900150983cd24fb0d6963f7d28e17f72"},
  };
  return *answers;
}

TEST(MerkleDamgaardTest, KnownAnswers) {
  for (const KnownAnswer& answer : KnownAnswers()) {
    const std::unique_ptr<MerkleDamgaard> hash = NewHash(answer.name);
    EXPECT_EQ(hash->GetName(), answer.name);
    EXPECT_EQ(hash->DigestSize(), answer.size) << answer.name;
    EXPECT_EQ(hash->GetTraits()->digest_size(), answer.size) << answer.name;
    // Compares pointers: two objects of one algorithm must share the single static traits record.
    EXPECT_EQ(hash->GetTraits(), NewHash(answer.name)->GetTraits()) << "one record per algorithm";
    // A fresh object digests the empty message.
    EXPECT_EQ(Hex(hash->Digest()), answer.empty) << answer.name;
    EXPECT_EQ(hash->Digest().size(), static_cast<size_t>(answer.size)) << answer.name;
    EXPECT_EQ(HexDigest(*hash, "abc"), answer.abc) << answer.name;
    // Hashing "" after "abc" checks that Reset clears both the context and the finalised flag.
    EXPECT_EQ(HexDigest(*hash, ""), answer.empty) << answer.name << " after Reset";
  }
}

TEST(SHA256Test, EmptyMessageAgainAfterReset) {
  SHA256 sha;
  const std::string empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  EXPECT_EQ(Hex(sha.Digest()), empty);
  sha.Reset();
  EXPECT_EQ(Hex(sha.Digest()), empty);
}

TEST(SHA256Test, LargeInputInPiecesEqualsOneUpdate) {
  std::string data(10 << 20, '\0');
  // Fills the 10 MiB with bytes that vary with the index, so a misplaced or repeated piece would
  // change the digest.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 2654435761u >> 24);
  SHA256 whole;
  whole.Update(data.data(), static_cast<int>(data.size()));
  SHA256 pieces;
  size_t offset = 0;
  // Piece sizes run 1, 4, 13, 40, 121 and so on, each three times the last plus one. The final
  // piece is clipped to what remains.
  for (size_t piece = 1; offset < data.size(); piece = piece * 3 + 1) {
    const size_t size = std::min(piece, data.size() - offset);
    pieces.Update(absl::string_view(data).substr(offset, size));
    offset += size;
  }
  EXPECT_EQ(Hex(pieces.Digest()), Hex(whole.Digest()));
}

TEST(SHA256Test, DigestStaysFixedUntilResetAndFeedingIsLogged) {
  SHA256 sha;
  sha.Update("abc");
  const std::string first = sha.Digest();
  // Stderr is captured only around the second Update, so the log holds just the misuse message.
  testing::internal::CaptureStderr();
  sha.Update("more");
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr(kMisuseMessage));
  // The first character of a log line is its severity letter, so "E" means ERROR, the flag's
  // default.
  EXPECT_EQ(log.substr(0, 1), "E") << log;
  EXPECT_EQ(sha.Digest(), first);
  // Repeated DigestData calls return the same buffer rather than finalising again.
  EXPECT_EQ(sha.DigestData(), sha.DigestData());
}

TEST(SHA256Test, MisuseSeverityFollowsTheFlag) {
  struct Case {
    int32_t level;
    const char* letter;
  };
  // Levels -1 and 0 both give INFO, and 4, above FATAL's 3, falls back to ERROR.
  for (const Case& c : std::vector<Case>{{-1, "I"}, {0, "I"}, {1, "W"}, {2, "E"}, {4, "E"}}) {
    absl::SetFlag(&FLAGS_update_after_digest_log_level, c.level);
    SHA256 sha;
    sha.Digest();
    testing::internal::CaptureStderr();
    sha.Update("x");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.substr(0, 1), c.letter) << "level " << c.level << ": " << log;
  }
  // Restores the default so later tests see ERROR.
  absl::SetFlag(&FLAGS_update_after_digest_log_level, 2);
}

TEST(SHA256DeathTest, MisuseIsFatalAtLevelThree) {
  // The flag is set inside the death statement, so level 3 holds only in the child process that
  // dies.
  EXPECT_DEATH(
      {
        absl::SetFlag(&FLAGS_update_after_digest_log_level, 3);
        SHA256 sha;
        sha.Digest();
        sha.Update("x");
      },
      "Calling Update on a MerkleDamgaard hash function after finalization");
}

TEST(MerkleDamgaardTest, CloneOfAnOpenHashContinuesIndependently) {
  for (const KnownAnswer& answer : KnownAnswers()) {
    const std::unique_ptr<MerkleDamgaard> hash = NewHash(answer.name);
    hash->Update("a");
    // The clone is taken after "a", and both objects are then fed "bc". Each must give the digest
    // of "abc" without disturbing the other.
    const std::unique_ptr<MerkleDamgaard> clone = hash->Clone();
    EXPECT_EQ(clone->GetName(), answer.name);
    hash->Update("bc");
    clone->Update("bc");
    EXPECT_EQ(Hex(hash->Digest()), answer.abc) << answer.name;
    EXPECT_EQ(Hex(clone->Digest()), answer.abc) << answer.name;
  }
}

TEST(MerkleDamgaardTest, CopyStateCarriesTheDigest) {
  SHA256 finished;
  finished.Update("abc");
  finished.Digest();
  SHA256 copy;
  // Unlike Clone, CopyState also copies a finalised digest and flag, so the copy returns the same
  // digest without being fed.
  copy.CopyState(finished);
  EXPECT_EQ(copy.Digest(), finished.Digest());
}

TEST(MerkleDamgaardDeathTest, MisuseIsFatal) {
  SHA256 finished;
  finished.Digest();
  // The regular expression escapes the parentheses of the CHECK condition text that appears in the
  // failure message.
  EXPECT_DEATH(finished.Clone(), "!h_->finalized\\(\\)");
  SHA256 sha;
  SHA1 other;
  // A SHA1 is a different ForwardingHash instantiation, so the dynamic_cast fails and the CHECK
  // message names both algorithms.
  EXPECT_DEATH(sha.CopyState(other), "CopyState from a SHA1 into a SHA256");
}

// Records the sizes of the pieces it is fed without reading them.
class PieceRecorder : public MerkleDamgaard {
 public:
  using MerkleDamgaard::Update;
  void Reset() override {}
  // Records the size only. `data` is never read, so it may point at inaccessible memory.
  void Update(const void*, int size) override { sizes.push_back(size); }
  const uint8_t* DigestData() override { return nullptr; }
  int DigestSize() const override { return 0; }
  const MerkleDamgaardTraits* GetTraits() const override { return nullptr; }
  void CopyState(const MerkleDamgaard&) override {}
  std::unique_ptr<MerkleDamgaard> Clone() const override { return nullptr; }
  std::string GetName() const override { return "recorder"; }

  std::vector<int> sizes;
};

TEST(MerkleDamgaardTest, LongRangesGoInPiecesOfTwoToTheThirty) {
  // Reserves 2^30 + 1 bytes of address space with PROT_NONE and MAP_NORESERVE, so no memory is
  // committed and any read would fault.
  constexpr size_t kPiece = size_t{1} << 30;
  // Address space only: the recorder never touches the bytes.
  void* reserved = mmap(nullptr, kPiece + 1, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                        -1, 0);
  ASSERT_NE(reserved, MAP_FAILED);
  const char* bytes = static_cast<const char*>(reserved);
  PieceRecorder recorder;
  recorder.Update(absl::string_view(bytes, kPiece + 1));
  // One byte over the limit yields a full piece followed by a 1-byte piece.
  EXPECT_THAT(recorder.sizes, ElementsAre(1 << 30, 1));
  recorder.sizes.clear();
  recorder.Update(absl::string_view(bytes, kPiece));
  EXPECT_THAT(recorder.sizes, ElementsAre(1 << 30));
  recorder.sizes.clear();
  recorder.Update(absl::string_view());
  // An empty range still reaches the subclass once, with size 0.
  EXPECT_THAT(recorder.sizes, ElementsAre(0));
  munmap(reserved, kPiece + 1);
}

}  // namespace
}  // namespace security
