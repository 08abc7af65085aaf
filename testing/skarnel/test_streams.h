// Small readers and writers over strings for tests of the byte-stream library: the windows they
// expose have a chosen size, and they record the pulls and pushes asked of them.
//
//   skarnel_testing::WindowReader reader("abcdefg", {.window = 4});
//   std::string out;
//   reader.Read(10, out);  // false: 7 bytes read; reader.pulls() lists (min, recommended)
#ifndef TESTING_SKARNEL_TEST_STREAMS_H_
#define TESTING_SKARNEL_TEST_STREAMS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/string_view.h"
#include "skarnel/bytes/backward_writer.h"
#include "skarnel/bytes/reader.h"
#include "skarnel/bytes/writer.h"

namespace skarnel_testing {

struct WindowReaderOptions {
  // Bytes made available by each pull (more when a pull asks for more).
  size_t window = 4;
  // Whether callers may pull more than they need.
  bool tolerates_reading_ahead = false;
  // Whether the reader knows the size of its data.
  bool knows_size = false;
};

// Reads a string through windows of a chosen size.
class WindowReader : public skarnel::Reader {
 public:
  explicit WindowReader(std::string data, WindowReaderOptions options = {})
      : data_(std::move(data)), options_(options) {}

  const std::vector<std::pair<size_t, size_t>>& pulls() const { return pulls_; }

  using skarnel::Reader::NewReaderImpl;
  using skarnel::Reader::ReadSlow;
  using skarnel::Reader::SeekSlow;
  using skarnel::Reader::VerifyEndImpl;

  bool ToleratesReadingAhead() override { return options_.tolerates_reading_ahead; }
  bool SupportsSize() override { return options_.knows_size; }

  bool PullSlow(size_t min_length, size_t recommended_length) override {
    pulls_.emplace_back(min_length, recommended_length);
    if (!ok()) return false;
    const size_t position = static_cast<size_t>(pos());
    const size_t remaining = data_.size() - position;
    const size_t length = std::min(std::max(options_.window, min_length), remaining);
    set_buffer(data_.data() + position, length);
    set_limit_pos(position + length);
    return length >= min_length;
  }

  std::optional<uint64_t> SizeImpl() override {
    if (options_.knows_size) return data_.size();
    return skarnel::Reader::SizeImpl();
  }

 private:
  std::string data_;
  WindowReaderOptions options_;
  std::vector<std::pair<size_t, size_t>> pulls_;
};

// Appends to a string through windows of a chosen size.
class WindowWriter : public skarnel::Writer {
 public:
  explicit WindowWriter(size_t window = 30) : window_size_(window) {}

  // Everything written so far (the current window included).
  std::string written() const {
    return written_ + std::string(start(), static_cast<size_t>(cursor() - start()));
  }
  const std::vector<std::pair<size_t, size_t>>& pushes() const { return pushes_; }

  // Makes the first window without recording a push.
  void Start() { NewWindow(window_size_); }

  using skarnel::Writer::ReadModeImpl;
  using skarnel::Writer::SeekSlow;
  using skarnel::Writer::SizeImpl;
  using skarnel::Writer::TruncateImpl;

  bool PushSlow(size_t min_length, size_t recommended_length) override {
    pushes_.emplace_back(min_length, recommended_length);
    if (!ok()) return false;
    NewWindow(std::max(window_size_, min_length));
    return true;
  }

 protected:
  void Done() override {
    Flush();
    skarnel::Writer::Done();
  }

 private:
  void Flush() {
    if (start() == nullptr) return;
    written_.append(start(), static_cast<size_t>(cursor() - start()));
    set_start_pos(pos());
    set_buffer();
  }
  void NewWindow(size_t size) {
    Flush();
    window_.assign(size, '\0');
    set_buffer(window_.data(), size);
  }

  size_t window_size_;
  std::string window_;
  std::string written_;
  std::vector<std::pair<size_t, size_t>> pushes_;
};

// Prepends to a string through windows of a chosen size.
class WindowBackwardWriter : public skarnel::BackwardWriter {
 public:
  explicit WindowBackwardWriter(size_t window = 30) : window_size_(window) {}

  std::string written() const {
    return std::string(cursor(), static_cast<size_t>(start() - cursor())) + written_;
  }

  bool PushSlow(size_t min_length, size_t /*recommended_length*/) override {
    if (!ok()) return false;
    NewWindow(std::max(window_size_, min_length));
    return true;
  }

 private:
  void NewWindow(size_t size) {
    if (start() != nullptr) {
      written_.insert(0, cursor(), static_cast<size_t>(start() - cursor()));
      set_start_pos(pos());
    }
    window_.assign(size, '\0');
    set_buffer(&window_[0], size);
  }

  size_t window_size_;
  std::string window_;
  std::string written_;
};

}  // namespace skarnel_testing

#endif  // TESTING_SKARNEL_TEST_STREAMS_H_
