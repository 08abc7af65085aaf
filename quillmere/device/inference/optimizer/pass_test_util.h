// Helpers for the optimiser passes' tests: a sink that collects the passes' log lines, and small
// constructors of host tensors and command type lists.
//
//   PassLog log;                       // verbose level 2 for every "*_pass" source file
//   RunPass();
//   EXPECT_THAT(log.lines(), Contains(HasSubstr("RAW resolved: ")));
#ifndef QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_PASS_TEST_UTIL_H_
#define QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_PASS_TEST_UTIL_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/log/check.h"
#include "absl/log/globals.h"
#include "absl/log/log_entry.h"
#include "absl/log/log_sink.h"
#include "absl/log/log_sink_registry.h"
#include "quillmere/device/inference/ir/block.h"
#include "quillmere/device/inference/ir/command.h"
#include "quillmere/device/inference/tensor.h"
#include "quillmere/device/inference/tensor_attr.h"

namespace quillmere {
namespace device {
namespace inference {

// Collects every line logged while it lives, with the passes' verbosity raised to `level`.
class PassLog : public absl::LogSink {
 public:
  explicit PassLog(int level = 2) {
    old_level_ = absl::SetVLogLevel("*_pass", level);
    absl::AddLogSink(this);
  }
  ~PassLog() override {
    absl::RemoveLogSink(this);
    absl::SetVLogLevel("*_pass", old_level_);
  }
  void Send(const absl::LogEntry& entry) override {
    lines_.emplace_back(entry.text_message());
    if (entry.log_severity() == absl::LogSeverity::kError) {
      errors_.emplace_back(entry.text_message());
    }
  }
  const std::vector<std::string>& lines() const { return lines_; }
  const std::vector<std::string>& errors() const { return errors_; }

 private:
  int old_level_ = 0;
  std::vector<std::string> lines_;
  std::vector<std::string> errors_;
};

inline std::vector<Command::Type> CommandTypes(const Block& block) {
  std::vector<Command::Type> types;
  for (Command* command : block.commands()) types.push_back(command->type());
  return types;
}

// A host tensor holding `values` (quantised into `attr`).
inline std::unique_ptr<Tensor> HostTensor(TensorAttr attr, std::vector<float> values = {}) {
  auto tensor = Tensor::Allocate(std::move(attr));
  CHECK_OK(tensor.status());
  if (!values.empty()) CHECK_OK((*tensor)->WriteQuantized(values));
  return *std::move(tensor);
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_PASS_TEST_UTIL_H_
