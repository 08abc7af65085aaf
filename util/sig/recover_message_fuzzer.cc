// Feeds arbitrary bytes to the legacy message recovery under a fixed 1024-bit RSA public key: it
// answers without reading past the input, and a recovered message is never longer than it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/log/check.h"
#include "util/sig/public_key.h"

namespace {
// A public key made for this fuzzer; its seeds were signed with the matching private key.
constexpr char kPublicKey[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQDgySNxifnnoMMEPK2tvLhD6kqf\n"
    "8ff7cBJG5ouXvQw8yYjaOfkrcT/Gr0HETgFOJfgtWQtfHXdwOPDoScuKr4ceRo2C\n"
    "W0cpBkw89/SE145BfVLRZI+bK5jQ+Vt0o80b4/O17sydEqbecm+J5UklOK1u1kF9\n"
    "goV0xEjT6YQP+xwxDQIDAQAB\n"
    "-----END PUBLIC KEY-----\n";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const PublicKey* key = new PublicKey(kPublicKey);
  CHECK(key->IsValid());
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string out = "untouched";
  if (key->VerifyAndRecoverMessage(input, &out)) {
    CHECK(!out.empty());
    CHECK_LE(out.size(), size);
  }
  return 0;
}
