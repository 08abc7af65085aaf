// `PrintCommand`: writes a value, its attributes and a message to standard error, passing the
// value through unchanged.
//
//   ASSIGN_OR_RETURN(PrintCommand* p,
//                    PrintCommand::Append(block, kPrintValues, "logits", logits));
//   Value* same = p->output(0);  // later uses read this, so the print is kept
//
// Modes are bits: 1 prints the message; 2 the value's type, shape and quantization (after the
// message); 3 also the dequantized elements; 7 also the raw elements of a quantized value. The
// print waits for its queue before reading the value on the host.
#ifndef QUILLMERE_DEVICE_INFERENCE_IR_PRINT_COMMAND_H_
#define QUILLMERE_DEVICE_INFERENCE_IR_PRINT_COMMAND_H_

#include <cstdint>
#include <string>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "quillmere/device/inference/ir/command.h"

namespace quillmere {
namespace device {
namespace inference {

// A bit set; the session encoder uses 1, 3 and 7.
enum PrintDisplayMode : int32_t {
  kPrintMessage = 1,
  kPrintAttributes = 2,
  kPrintValues = 3,
  kPrintRawValues = 7,
};

class PrintCommand : public Command {
 public:
  static constexpr Type kType = kPrint;
  // At most this many elements are summarised.
  static constexpr uint64_t kMaxSummaryElements = 1048576;

  PrintCommand(Block* block, int32_t ordinal, int32_t input_count, int32_t output_count)
      : Command(block, ordinal, kType, input_count, output_count) {}

  // Prints `value`; the output has its attributes. Only an output allocation can fail.
  static absl::StatusOr<PrintCommand*> Append(Block* block, PrintDisplayMode mode,
                                              std::string message, Value* value);

  PrintDisplayMode print_display_mode() const { return print_display_mode_; }
  const std::string& message() const { return message_; }

  BufferUsage buffer_usage() const override {
    return BufferUsage::kTransfer | BufferUsage::kMapping;
  }

 protected:
  void SerializeDebugJsonFields(NUVIOx_strings::OStringStream* stream) const override;
  // Synchronises the queue (its error ends the print), writes the lines the mode asks for, then
  // copies the input into the output unless they share their bytes.
  absl::Status Evaluate(DeviceQueue* queue) override;

 private:
  PrintDisplayMode print_display_mode_ = kPrintValues;
  std::string message_;
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_IR_PRINT_COMMAND_H_
