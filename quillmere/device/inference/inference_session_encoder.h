// `InferenceSessionEncoder`: a loaded pipeline stage that records its own work.
//
// Given a command encoder, a session appends the commands that zero its recurrent state, copy
// state from the previous step, load its feeds, dispatch the stage's executable set and store the
// results into its fetches. The recorded commands run later, when the scheduler executes the
// encoder. Recording changes no session state: one session records any number of steps into any
// number of encoders.
//
//   ASSIGN_OR_RETURN(std::unique_ptr<InferenceSessionEncoder> session,
//                    InferenceSessionEncoder::CreateDefaultSession(manager, std::move(file)));
//   auto encoder = std::make_unique<CommandEncoder>();
//   RETURN_IF_ERROR(session->EncodeWriteFeedTensor(encoder.get(), "ids", shape, ids));
//   RETURN_IF_ERROR(session->EncodeRun(encoder.get()));
//   RETURN_IF_ERROR(scheduler->Execute(std::move(encoder)));
//
// Recurrent state lives in the state fetches between steps: `EncodeBegin` resets it to zeros,
// `EncodeBeginWithStateCopies` and `EncodeBeginWithPackedState` start from another session's or a
// packed copy. A packed state is one buffer holding every state output, state edge after state
// edge, without padding.
//
// Only the dispatch names a placement (the session's first); every other command is placed later
// by the command buffer. Steps print trace lines when --trace_inference is set
// (inference_session_flags.h).
//
// Errors: the texts documented on each operation; recording, loading, placement, registration
// and allocation failures pass through with this location added. A failed recording leaves the
// commands recorded before it in the encoder.
//
// No locks: one thread at a time uses a session.
#ifndef QUILLMERE_DEVICE_INFERENCE_INFERENCE_SESSION_ENCODER_H_
#define QUILLMERE_DEVICE_INFERENCE_INFERENCE_SESSION_ENCODER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "quillmere/device/base/flatbuffer_file.h"
#include "quillmere/device/inference/buffer.h"
#include "quillmere/device/inference/command_encoder.h"
#include "quillmere/device/inference/device_executable_set.h"
#include "quillmere/device/inference/device_manager.h"
#include "quillmere/device/inference/device_placement.h"
#include "quillmere/device/inference/inference_session_state.h"
#include "quillmere/device/inference/pipeline_generated.h"
#include "quillmere/device/inference/shape.h"
#include "quillmere/device/inference/target.h"
#include "quillmere/device/inference/tensor.h"

namespace quillmere {
namespace device {
namespace inference {

class InferenceSessionEncoder : public InferenceSessionState {
 public:
  // Records the copy of one state edge from `source` (a fetch of the session that produced the
  // state) into `destination` (this session's feed).
  using StateCopyFn = std::function<absl::Status(CommandEncoder* encoder,
                                                 const ExecutableStateEdge& edge,
                                                 const Tensor& source, const Tensor& destination)>;

  // Packed-state buffers are made for these usages.
  static constexpr BufferUsage kPackedStateUsage = BufferUsage::kTransfer | BufferUsage::kDispatch;

  // A session for any device (one placement with an empty device type, any queue).
  static absl::StatusOr<std::unique_ptr<InferenceSessionEncoder>> CreateDefaultSession(
      std::shared_ptr<DeviceManager> device_manager,
      std::unique_ptr<FlatBufferFile<PipelineDef>> file);
  // Chooses the targets the flags allow, then `CreateSessionWithTargets`. NotFound "No compatible
  // targets found for pipeline <name> based on current --inference_* flags" when there is none.
  static absl::StatusOr<std::unique_ptr<InferenceSessionEncoder>> CreateSession(
      std::shared_ptr<DeviceManager> device_manager,
      std::unique_ptr<FlatBufferFile<PipelineDef>> file,
      absl::Span<const DevicePlacement> placements);
  // Registers the targets' device types, loads the pipeline for them (ranked by the flags) and
  // builds the session over the placements the loaded set serves. A session left without
  // placements is refused with InvalidArgument.
  static absl::StatusOr<std::unique_ptr<InferenceSessionEncoder>> CreateSessionWithTargets(
      std::shared_ptr<DeviceManager> device_manager,
      std::unique_ptr<FlatBufferFile<PipelineDef>> file, absl::Span<const Target> targets,
      absl::Span<const DevicePlacement> placements);
  // A session around one executable. InvalidArgument "No target specified" when it has none.
  static absl::StatusOr<std::unique_ptr<InferenceSessionEncoder>> CreateSessionWithExecutable(
      std::shared_ptr<DeviceManager> device_manager,
      std::unique_ptr<FlatBufferFile<ExecutableDef>> file,
      absl::Span<const DevicePlacement> placements);

  using InferenceSessionState::InferenceSessionState;
  ~InferenceSessionEncoder() override;

  // Records a copy of `source` into the feed (a single copy when their attributes are equal,
  // otherwise a load, a cast to the feed's type and quantization, and a store). InvalidArgument
  // "Source and target tensors don't have matching shapes; source=<source>, target=<feed>".
  absl::Status EncodeWriteFeedTensor(CommandEncoder* encoder, absl::string_view name,
                                     const Tensor& source);
  // Records a constant of `values` with the feed's element type and quantization and `shape`,
  // stored into the feed.
  absl::Status EncodeWriteFeedTensor(CommandEncoder* encoder, absl::string_view name,
                                     const Shape& shape, absl::Span<const int32_t> values);
  // Records a copy (or cast) of the fetch into `destination`.
  absl::Status EncodeReadFetchTensor(CommandEncoder* encoder, absl::string_view name,
                                     const Tensor& destination);

  // `ZeroStateEdges`.
  absl::Status EncodeBegin(CommandEncoder* encoder);
  absl::Status EncodeBeginWithStateCopy(CommandEncoder* encoder,
                                        const InferenceSessionState& other);
  // `EncodeBegin`, then `EncodeCopyStates` from each of `others` in order.
  absl::Status EncodeBeginWithStateCopies(CommandEncoder* encoder,
                                          absl::Span<const InferenceSessionState* const> others);
  // `EncodeBegin`, then `EncodeUnpackState` unless `packed_state` is null.
  absl::Status EncodeBeginWithPackedState(CommandEncoder* encoder,
                                          std::shared_ptr<Buffer> packed_state);
  // One step: state copies (the default copies each state output into its input and discards the
  // output), the feed loads, the dispatch, a discard of every state input, the fetch stores.
  absl::Status EncodeStep(CommandEncoder* encoder);
  absl::Status EncodeStep(CommandEncoder* encoder, const StateCopyFn& copy_state);
  // Records nothing.
  absl::Status EncodeEnd(CommandEncoder* encoder);
  // `EncodeBegin`, `EncodeStep`, `EncodeEnd`; the first failure stops it.
  absl::Status EncodeRun(CommandEncoder* encoder);

  // For every input edge that `other` has a fetch of the same name: a copy of that fetch into the
  // feed, and into this session's fetch of the name when there is one. NotFound "State feed
  // '<name>' not found on pipeline <session>".
  absl::Status EncodeCopyStates(CommandEncoder* encoder, const InferenceSessionState& other);

  // The byte size of all state outputs.
  uint64_t CalculatePackedStateSize() const;
  // A new device-visible buffer of that size holding every state output.
  absl::StatusOr<std::shared_ptr<Buffer>> EncodePackState(CommandEncoder* encoder);
  absl::Status EncodePackState(CommandEncoder* encoder, std::shared_ptr<Buffer> buffer);
  // Loads every state input back from a packed buffer.
  absl::Status EncodeUnpackState(CommandEncoder* encoder, std::shared_ptr<Buffer> buffer);

  // Zero fills of all state inputs, then of all state outputs; nothing without state edges.
  absl::Status ZeroStateEdges(CommandEncoder* encoder);
  // `CopyStateEdge` from this session to itself for every state edge.
  absl::Status CopyStateEdges(CommandEncoder* encoder, const StateCopyFn& copy_state);
  // `copy_state` from `source`'s fetch of the edge's output into this session's feed of the edge's
  // input. The fetch lookup's error with "Unable to find state edge" added; NotFound "State edge
  // feed '<name>' not found on target model <session>".
  absl::Status CopyStateEdge(CommandEncoder* encoder, const InferenceSessionState& source,
                             const ExecutableStateEdge& edge, const StateCopyFn& copy_state);

 private:
  // Records `source` into `target`: a copy, or a load, cast and store.
  static absl::Status EncodeCopyOrCast(CommandEncoder* encoder, const Tensor& source,
                                       const Tensor& target);
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_INFERENCE_SESSION_ENCODER_H_
