// Feeds arbitrary bytes to the key reader (PEM, then DER): text that is no key leaves the object
// without one; a key that is read exports and reads back to the same identifier.
#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/log/check.h"
#include "absl/strings/string_view.h"
#include "util/sig/public_key.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const PublicKey key(absl::string_view(reinterpret_cast<const char*>(data), size));
  if (!key.IsValid()) return 0;
  std::string der;
  CHECK(key.GetPublicKeyBinaryString(&der));
  const PublicKey again(der);
  CHECK(again.IsValid());
  CHECK_EQ(again.GetID(), key.GetID());
  key.ToString();
  key.RawSize();
  return 0;
}
