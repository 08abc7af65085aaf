/*
 * Prints a value to standard error and passes it on unchanged. Append allocates an output with the
 * input's attributes and stores the mode and the message. Evaluate synchronises the queue, writes
 * the lines that the mode bits select, then copies the input into the output unless they share a
 * buffer.
 */
#include "quillmere/device/inference/ir/print_command.h"

#include <iostream>
#include <utility>

#include "absl/status/status.h"
#include "absl/strings/charset.h"
#include "quillmere/device/inference/ir/block.h"
#include "quillmere/device/inference/ir/copy_util.h"
#include "quillmere/device/inference/ir/value_allocator.h"
#include "quillmere/device/inference/tensor_util.h"
#include "strings/escaping.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {

absl::StatusOr<PrintCommand*> PrintCommand::Append(Block* block, PrintDisplayMode mode,
                                                   std::string message, Value* value) {
  ASSIGN_OR_RETURN(Value * output, block->value_allocator()->Allocate(value->attr()));
  ASSIGN_OR_RETURN(PrintCommand * command, block->AppendCommand<PrintCommand>(1, 1));
  command->set_input(0, value);
  command->set_output(0, output);
  command->print_display_mode_ = mode;
  command->message_ = std::move(message);
  return command;
}

void PrintCommand::SerializeDebugJsonFields(NUVIOx_strings::OStringStream* stream) const {
  Command::SerializeDebugJsonFields(stream);
  // Only backslash and double quote are escaped; a newline in the message is written raw into the
  // JSON.
  std::string escaped;
  NUVIOx_strings::BackslashEscape(message_, absl::CharSet("\\\""), &escaped);
  *stream << "\"printDisplayMode\": " << static_cast<int32_t>(print_display_mode_)
          << ", \"message\": \"" << escaped << "\", ";
}

absl::Status PrintCommand::Evaluate(DeviceQueue* queue) {
  // The value is read on the host, so queued work must finish first.
  RETURN_IF_ERROR(queue->Synchronize("PrintCommand"));
  const int32_t mode = print_display_mode_;
  // The message is printed only when bit 1 is set and the message is not empty.
  const bool message = (mode & kPrintMessage) != 0 && !message_.empty();
  Value* value = input(0);
  // Without the attribute bit, as in mode 1, the message goes on a line of its own.
  if ((mode & kPrintAttributes) == 0) {
    if (message) std::cerr << message_ << std::endl;
  } else {
    // The message shares a line with the attributes, for example "M float32 [1,4] (unquant)".
    if (message) std::cerr << message_ << " ";
    const TensorAttr& attr = value->attr();
    std::cerr << DataTypeString(attr.type) << " " << attr.shape.DebugString() << " "
              << attr.quantization.DebugString() << std::endl;
    // The test needs both bits 1 and 2, so modes 3 and 7 print the elements and mode 2 does not.
    if ((mode & kPrintValues) == kPrintValues) {
      RETURN_IF_ERROR(CheckHasBuffer(value));
      std::cerr << SummarizeDequantizedBuffer(attr, value->buffer().get(), kMaxSummaryElements)
                << std::endl;
      // Raw elements are printed only for a quantized value, one with a nonzero scale, so for an
      // unquantized value mode 7 writes the same lines as mode 3.
      if ((mode & kPrintRawValues) == kPrintRawValues && attr.quantization.scale != 0) {
        std::cerr << SummarizeBuffer(attr.type, attr.shape, value->buffer().get(),
                                     kMaxSummaryElements)
                  << std::endl;
      }
    }
  }
  // When the output shares the input's buffer, the bytes are already in place.
  if (!Value::AreBuffersIdentical(value, output(0))) {
    RETURN_IF_ERROR(CopyWholeBuffer(queue, value, output(0)));
  }
  return absl::OkStatus();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
