// Parses arbitrary bytes as a message from an I/O buffer, in one piece and spread over blocks,
// through the message bridge. Parsing never crashes, both layouts agree, the bytes read are
// consumed, and what parses re-encodes to a message that parses to the same thing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/log/check.h"
#include "google/protobuf/struct.pb.h"
#include "iobuffer/bridge.h"
#include "iobuffer/iobuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the size of the pieces of the spread layout.
  const size_t piece = 1 + data[0] % 64;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  IOBuffer flat;
  std::string flat_bytes = bytes;
  flat.AppendStringDestructive(&flat_bytes);
  google::protobuf::ListValue from_flat;
  const bool flat_ok = proto2::bridge::ParsePartialFromIOBuffer(&flat, &from_flat);
  CHECK(flat.IsEmpty()) << "a flat parse consumes every byte";

  IOBuffer spread;
  for (size_t i = 0; i < bytes.size(); i += piece) {
    std::string part = bytes.substr(i, piece);
    spread.AppendStringDestructive(&part);
  }
  google::protobuf::ListValue from_spread;
  const bool spread_ok = proto2::bridge::ParsePartialFromIOBuffer(&spread, &from_spread);
  CHECK_EQ(flat_ok, spread_ok);
  CHECK_LE(spread.UnreadLength(), static_cast<int64_t>(bytes.size()));
  if (flat_ok) {
    CHECK(spread.IsEmpty());
    CHECK_EQ(from_flat.SerializeAsString(), from_spread.SerializeAsString());
    IOBuffer again;
    proto2::bridge::OutputPartialToIOBuffer(&again, from_flat);
    google::protobuf::ListValue reparsed;
    CHECK(proto2::bridge::ParsePartialFromIOBuffer(&again, &reparsed));
    CHECK_EQ(reparsed.SerializeAsString(), from_flat.SerializeAsString());
  }
  return 0;
}
