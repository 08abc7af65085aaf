// Helpers for tests that pin the wire format of protocol-buffer messages: bytes written as hex
// (spaces allowed, "0a 03 61"), a message's serialisation shown the same way, and a capture of
// the lines the protobuf library logs through its own handler (it reports invalid UTF-8 there).
//
//   EXPECT_EQ(WireHex(metric), "0a 03 61 62 63");
//   ASSERT_TRUE(message.ParseFromString(WireBytes("08 09")));
#ifndef TESTING_PROTO_WIRE_BYTES_H_
#define TESTING_PROTO_WIRE_BYTES_H_

#include <string>
#include <utility>
#include <vector>

#include "absl/strings/escaping.h"
#include "absl/strings/str_replace.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "google/protobuf/message_lite.h"
#include "google/protobuf/stubs/logging.h"

namespace testing_util {

// The bytes that `hex` spells; spaces are ignored.
inline std::string WireBytes(absl::string_view hex) {
  return absl::HexStringToBytes(absl::StrReplaceAll(hex, {{" ", ""}}));
}

// `bytes` as lower-case hex pairs separated by single spaces ("" for no bytes).
inline std::string SpacedHex(absl::string_view bytes) {
  std::string hex = absl::BytesToHexString(bytes);
  std::string spaced;
  for (size_t i = 0; i < hex.size(); i += 2) {
    if (i > 0) spaced += ' ';
    spaced.append(hex, i, 2);
  }
  return spaced;
}

// The serialisation of `message` (required fields not checked) as `SpacedHex` gives it.
inline std::string WireHex(const google::protobuf::MessageLite& message) {
  return SpacedHex(message.SerializePartialAsString());
}

// While it lives, keeps the lines the protobuf library logs instead of printing them. One at a
// time; not for use from several threads at once.
class ScopedProtobufLogCapture {
 public:
  ScopedProtobufLogCapture() {
    absl::MutexLock lock(&Mutex());
    Lines().clear();
    previous_ = google::protobuf::SetLogHandler(&Keep);
  }
  ~ScopedProtobufLogCapture() { google::protobuf::SetLogHandler(previous_); }
  ScopedProtobufLogCapture(const ScopedProtobufLogCapture&) = delete;
  ScopedProtobufLogCapture& operator=(const ScopedProtobufLogCapture&) = delete;

  // The messages logged at ERROR so far, in order.
  std::vector<std::string> errors() const {
    absl::MutexLock lock(&Mutex());
    std::vector<std::string> errors;
    for (const auto& [level, text] : Lines()) {
      if (level == google::protobuf::LOGLEVEL_ERROR) errors.push_back(text);
    }
    return errors;
  }

 private:
  static absl::Mutex& Mutex() {
    static absl::Mutex mutex(absl::kConstInit);
    return mutex;
  }
  static std::vector<std::pair<google::protobuf::LogLevel, std::string>>& Lines() {
    static auto* lines = new std::vector<std::pair<google::protobuf::LogLevel, std::string>>;
    return *lines;
  }
  static void Keep(google::protobuf::LogLevel level, const char* /*file*/, int /*line*/,
                   const std::string& message) {
    absl::MutexLock lock(&Mutex());
    Lines().emplace_back(level, message);
  }

  google::protobuf::LogHandler* previous_;
};

}  // namespace testing_util

#endif  // TESTING_PROTO_WIRE_BYTES_H_
