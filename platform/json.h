// JSON and base64 as the class interface reads them from files and remote configuration.
//
// JSON is parsed by protobuf's JSON parser into a `google::protobuf::Value`, which keeps numbers
// and strings apart ("7" is a string, 7 a number), so a reader can insist on the JSON type of
// each member. The parser is protobuf's, with its small leniencies (a trailing comma is accepted).
// Base64 is the standard alphabet with padding, strictly: anything else in the text
// (white space, a missing or misplaced "=", bits left over) makes the text invalid.
//
// All functions are pure and thread-safe, and never fail on any input other than by returning an
// error or no value.
#ifndef PLATFORM_JSON_H_
#define PLATFORM_JSON_H_

#include <optional>
#include <string>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "google/protobuf/struct.pb.h"

// Parses one JSON value. INVALID_ARGUMENT when `text` is not JSON.
absl::StatusOr<google::protobuf::Value> NVOJSONObjectWithData(absl::string_view text);

// The member `key` of `value` when `value` is an object holding it; null otherwise.
const google::protobuf::Value* NVOJSONMember(const google::protobuf::Value& value,
                                             absl::string_view key);

// Decodes standard base64 with padding; no value when `text` is not strictly such.
std::optional<std::string> NVOBase64Decode(absl::string_view text);

// Encodes `data` as standard base64 with padding.
std::string NVOBase64Encode(absl::string_view data);

#endif  // PLATFORM_JSON_H_
