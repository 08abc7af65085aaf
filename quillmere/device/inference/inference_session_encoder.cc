/*
 * Creates inference sessions from a pipeline file or a single executable, and records their work
 * as commands on a CommandEncoder. Creation registers target device types, loads a
 * DeviceExecutableSet through the DeviceManager and keeps only the placements that set serves.
 * Encoding goes begin, step, end. Begin zeros state feeds and fetches, and may overwrite them from
 * other sessions or from a packed buffer. Each step copies state outputs into state inputs, loads
 * feeds, dispatches on the first placement, discards the state feeds and stores outputs into
 * fetches. Packing lays the state outputs end to end in a buffer, in state-edge order.
 */
#include "quillmere/device/inference/inference_session_encoder.h"

#include <string>
#include <utility>

#include "absl/flags/flag.h"
#include "absl/log/log.h"
#include "absl/log/vlog_is_on.h"
#include "absl/strings/str_cat.h"
#include "quillmere/device/inference/data_type.h"
#include "quillmere/device/inference/inference_session_flags.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

absl::string_view GraphNodeName(const ExecutableEdge& edge) {
  // Returns an empty view when the edge has no definition or the definition has no graph node
  // name. The explicit size means no terminating NUL is relied on.
  if (edge.def == nullptr || edge.def->graph_node_name() == nullptr) return absl::string_view();
  return absl::string_view(edge.def->graph_node_name()->c_str(), edge.def->graph_node_name()->size());
}

uint64_t EdgeByteSize(const ExecutableEdge& edge) {
  // The element count is widened to 64 bits before multiplying. Example: a 4-byte type with shape
  // 2x3 gives 4 * 6 = 24 bytes.
  return DataTypeSize(edge.attr.type) * static_cast<uint64_t>(edge.attr.shape.element_count());
}

// The default state copy: the previous output into the input, then the output is discarded.
absl::Status CopyAndDiscardState(CommandEncoder* encoder, const ExecutableStateEdge& /*edge*/,
                                 const Tensor& source, const Tensor& destination) {
  // The copy is encoded before the discard, so the source is read before it is marked discardable.
  RETURN_IF_ERROR(encoder->Copy(source, {}, destination, {}));
  RETURN_IF_ERROR(encoder->Discard(source));
  return absl::OkStatus();
}

// Builds the session over a loaded set. The dispatch of every step runs on the session's first
// placement, so a session the set serves on no placement is refused here.
absl::StatusOr<std::unique_ptr<InferenceSessionEncoder>> CreateSessionForSet(
    std::shared_ptr<DeviceManager> device_manager, std::string name,
    absl::Span<const DevicePlacement> placements, std::shared_ptr<DeviceExecutableSet> set) {
  // Only placements the set has executables for are kept, and in their given order.
  // placements_[0], the dispatch placement in EncodeStep, is therefore the first served one.
  const std::vector<DevicePlacement> served =
      flags::FilterPlacementsToExecutables(placements, *set);
  if (served.empty()) {
    return util::InvalidArgumentErrorBuilder()
           << "Session for pipeline " << name << " has no device placement";
  }
  auto session =
      std::make_unique<InferenceSessionEncoder>(std::move(device_manager), std::move(name), served);
  // If initialisation fails, the partly built session is destroyed here and only the error is
  // returned.
  RETURN_IF_ERROR(session->Initialize(std::move(set)));
  return session;
}

}  // namespace

InferenceSessionEncoder::~InferenceSessionEncoder() = default;

absl::StatusOr<std::unique_ptr<InferenceSessionEncoder>>
InferenceSessionEncoder::CreateDefaultSession(std::shared_ptr<DeviceManager> device_manager,
                                              std::unique_ptr<FlatBufferFile<PipelineDef>> file) {
  // A default-constructed placement is passed as a one-element span, letting the device manager
  // pick from any device.
  const DevicePlacement any_device;
  return CreateSession(std::move(device_manager), std::move(file), {&any_device, 1});
}

absl::StatusOr<std::unique_ptr<InferenceSessionEncoder>> InferenceSessionEncoder::CreateSession(
    std::shared_ptr<DeviceManager> device_manager,
    std::unique_ptr<FlatBufferFile<PipelineDef>> file,
    absl::Span<const DevicePlacement> placements) {
  // Targets come from the --inference_* flags matched against the pipeline. A failure to match
  // returns its error; an empty match is turned into NotFound below.
  ASSIGN_OR_RETURN(std::vector<Target> targets, flags::FindTargetsMatchingFlags(*file->root()));
  if (targets.empty()) {
    const PipelineDef& pipeline = *file->root();
    return util::NotFoundErrorBuilder()
           << "No compatible targets found for pipeline "
           << (pipeline.name() == nullptr ? std::string() : pipeline.name()->str())
           << " based on current --inference_* flags";
  }
  return CreateSessionWithTargets(std::move(device_manager), std::move(file), targets, placements);
}

absl::StatusOr<std::unique_ptr<InferenceSessionEncoder>>
InferenceSessionEncoder::CreateSessionWithTargets(
    std::shared_ptr<DeviceManager> device_manager,
    std::unique_ptr<FlatBufferFile<PipelineDef>> file, absl::Span<const Target> targets,
    absl::Span<const DevicePlacement> placements) {
  const PipelineDef& pipeline = *file->root();
  // The name is copied out now because pipeline points into file, which is moved into LoadPipeline
  // below.
  std::string name = pipeline.name() == nullptr ? std::string() : pipeline.name()->str();
  // Every target's device type is registered before loading; the first failing registration stops
  // creation.
  for (const Target& target : targets) {
    RETURN_IF_ERROR(device_manager->RegisterDeviceType(target.device_type()));
  }
  // The callback narrows candidate executables to the given targets and then orders them by the
  // flags. The captured span still refers to the caller's targets.
  auto rank = [targets](std::vector<const ExecutableDef*>* candidates) {
    flags::FilterExecutablesToTargets(candidates, targets);
    flags::RankExecutablesByFlags(candidates);
  };
  ASSIGN_OR_RETURN(std::shared_ptr<DeviceExecutableSet> set,
                   device_manager->LoadPipeline(std::move(file), placements, rank));
  return CreateSessionForSet(std::move(device_manager), std::move(name), placements,
                             std::move(set));
}

absl::StatusOr<std::unique_ptr<InferenceSessionEncoder>>
InferenceSessionEncoder::CreateSessionWithExecutable(
    std::shared_ptr<DeviceManager> device_manager,
    std::unique_ptr<FlatBufferFile<ExecutableDef>> file,
    absl::Span<const DevicePlacement> placements) {
  const ExecutableDef& executable = *file->root();
  // The name is copied before file is moved into LoadExecutable, since executable points into it.
  std::string name = executable.name() == nullptr ? std::string() : executable.name()->str();
  // Only the executable's own target is registered; a target definition that cannot be parsed
  // fails creation.
  ASSIGN_OR_RETURN(Target target, Target::FromDef(executable.target()));
  RETURN_IF_ERROR(device_manager->RegisterDeviceType(target.device_type()));
  ASSIGN_OR_RETURN(std::shared_ptr<DeviceExecutableSet> set,
                   device_manager->LoadExecutable(std::move(file), placements));
  return CreateSessionForSet(std::move(device_manager), std::move(name), placements,
                             std::move(set));
}

absl::Status InferenceSessionEncoder::EncodeCopyOrCast(CommandEncoder* encoder,
                                                       const Tensor& source,
                                                       const Tensor& target) {
  // Shapes must match exactly in every case; casting only converts element type and quantization.
  if (source.shape() != target.shape()) {
    return util::InvalidArgumentErrorBuilder()
           << "Source and target tensors don't have matching shapes; source="
           << source.DebugStringShort() << ", target=" << target.DebugStringShort();
  }
  // Identical attributes allow a plain copy. Otherwise the value is loaded, cast to the target's
  // type and quantization, then stored; for example, a float source into a quantized int8 target
  // goes through Cast.
  if (TensorAttr::Equal(source.attr(), target.attr())) {
    RETURN_IF_ERROR(encoder->Copy(source, {}, target, {}));
    return absl::OkStatus();
  }
  ASSIGN_OR_RETURN(TensorRef loaded, encoder->Load(source));
  ASSIGN_OR_RETURN(TensorRef cast, encoder->Cast(loaded, target.type(), target.quantization()));
  RETURN_IF_ERROR(encoder->Store(cast, target));
  return absl::OkStatus();
}

absl::Status InferenceSessionEncoder::EncodeWriteFeedTensor(CommandEncoder* encoder,
                                                            absl::string_view name,
                                                            const Tensor& source) {
  // An unknown feed name returns the lookup's error before anything is encoded.
  ASSIGN_OR_RETURN(Tensor * feed, LookupFeed(name));
  RETURN_IF_ERROR(EncodeCopyOrCast(encoder, source, *feed));
  return absl::OkStatus();
}

absl::Status InferenceSessionEncoder::EncodeWriteFeedTensor(CommandEncoder* encoder,
                                                            absl::string_view name,
                                                            const Shape& shape,
                                                            absl::Span<const int32_t> values) {
  ASSIGN_OR_RETURN(Tensor * feed, LookupFeed(name));
  // The constant takes the feed's type and quantization but the caller's shape. The int32 values
  // are given as an array value, and the shape is not compared with the feed's here.
  ASSIGN_OR_RETURN(TensorRef constant,
                   encoder->Constant(TensorAttr(feed->type(), shape, feed->quantization()),
                                     ArrayValue(values)));
  RETURN_IF_ERROR(encoder->Store(constant, *feed));
  return absl::OkStatus();
}

absl::Status InferenceSessionEncoder::EncodeReadFetchTensor(CommandEncoder* encoder,
                                                            absl::string_view name,
                                                            const Tensor& destination) {
  ASSIGN_OR_RETURN(Tensor * fetch, LookupFetch(name));
  RETURN_IF_ERROR(EncodeCopyOrCast(encoder, *fetch, destination));
  return absl::OkStatus();
}

absl::Status InferenceSessionEncoder::EncodeBegin(CommandEncoder* encoder) {
  // Beginning only resets state; ordinary feeds keep whatever they hold.
  RETURN_IF_ERROR(ZeroStateEdges(encoder));
  return absl::OkStatus();
}

absl::Status InferenceSessionEncoder::EncodeBeginWithStateCopy(
    CommandEncoder* encoder, const InferenceSessionState& other) {
  // Wraps the single state in a one-element array so both entry points share one path.
  const InferenceSessionState* others[] = {&other};
  RETURN_IF_ERROR(EncodeBeginWithStateCopies(encoder, others));
  return absl::OkStatus();
}

absl::Status InferenceSessionEncoder::EncodeBeginWithStateCopies(
    CommandEncoder* encoder, absl::Span<const InferenceSessionState* const> others) {
  // State is zeroed first, then each other session's matching fetches are copied in. A later
  // session in the span overwrites an earlier one for the same name.
  RETURN_IF_ERROR(EncodeBegin(encoder));
  for (const InferenceSessionState* other : others) {
    RETURN_IF_ERROR(EncodeCopyStates(encoder, *other));
  }
  return absl::OkStatus();
}

absl::Status InferenceSessionEncoder::EncodeBeginWithPackedState(
    CommandEncoder* encoder, std::shared_ptr<Buffer> packed_state) {
  RETURN_IF_ERROR(EncodeBegin(encoder));
  // A null buffer leaves the state zeroed, just like EncodeBegin.
  if (packed_state != nullptr) {
    RETURN_IF_ERROR(EncodeUnpackState(encoder, std::move(packed_state)));
  }
  return absl::OkStatus();
}

absl::Status InferenceSessionEncoder::EncodeStep(CommandEncoder* encoder) {
  // Uses the default state copy, which copies each state output into its input and then discards
  // the output.
  return EncodeStep(encoder, &CopyAndDiscardState);
}

absl::Status InferenceSessionEncoder::EncodeStep(CommandEncoder* encoder,
                                                 const StateCopyFn& copy_state) {
  // The dispatch runs on the first placement; creation refuses a session without one.
  if (placements_.empty()) {
    return util::FailedPreconditionErrorBuilder()
           << "Session for pipeline " << name_ << " has no device placement";
  }
  // State edges are copied before the feeds are loaded, so the dispatch sees the previous step's
  // state outputs as this step's state inputs.
  RETURN_IF_ERROR(CopyStateEdges(encoder, copy_state));

  // Trace level 0 prints nothing. Level 1 (with VLOG on) adds a step message on the first feed,
  // level 2 prints every feed and fetch, and level 3 or more prints them as raw values.
  const int32_t trace_level = absl::GetFlag(FLAGS_trace_inference);
  const PrintDisplayMode display_mode = trace_level < 3 ? kPrintValues : kPrintRawValues;
  const bool tracing = VLOG_IS_ON(0) && trace_level >= 1;
  const DeviceExecutableSet& set = *executable_set_;

  std::vector<TensorRef> inputs;
  inputs.reserve(feeds_.size());
  for (size_t i = 0; i < feeds_.size(); ++i) {
    ASSIGN_OR_RETURN(TensorRef value, encoder->Load(*feeds_[i]));
    // Print yields a new TensorRef that replaces value, and that ref is what the dispatch
    // receives.
    if (tracing && i == 0) {
      ASSIGN_OR_RETURN(value,
                       encoder->Print(kPrintMessage, absl::StrCat("Stepping inference: ", name_),
                                      value));
    }
    if (tracing && trace_level >= 2) {
      ASSIGN_OR_RETURN(value, encoder->Print(display_mode,
                                             absl::StrCat("FEED ", feeds_[i]->name(), " (",
                                                          GraphNodeName(set.inputs()[i]), ")"),
                                             value));
    }
    inputs.push_back(value);
  }

  ASSIGN_OR_RETURN(std::vector<TensorRef> outputs,
                   encoder->Dispatch(executable_set_, inputs, placements_[0]));

  // State feeds are discarded once the dispatch has consumed them; the next step refills them
  // through CopyStateEdges.
  for (const ExecutableStateEdge& edge : set.state_edges()) {
    RETURN_IF_ERROR(encoder->Discard(*feeds_[edge.input_index]));
  }

  // Stops at the shorter list. For example, 3 fetches and 2 outputs store only the first 2
  // fetches.
  for (size_t i = 0; i < fetches_.size() && i < outputs.size(); ++i) {
    TensorRef value = outputs[i];
    if (tracing && trace_level >= 2) {
      ASSIGN_OR_RETURN(value, encoder->Print(display_mode,
                                             absl::StrCat("FETCH ", fetches_[i]->name(), " (",
                                                          GraphNodeName(set.outputs()[i]), ")"),
                                             value));
    }
    RETURN_IF_ERROR(encoder->Store(value, *fetches_[i]));
  }
  return absl::OkStatus();
}

absl::Status InferenceSessionEncoder::EncodeEnd(CommandEncoder* /*encoder*/) {
  // Nothing is encoded at the end of a run.
  return absl::OkStatus();
}

absl::Status InferenceSessionEncoder::EncodeRun(CommandEncoder* encoder) {
  // One complete run from zeroed state: begin, a single step, end.
  RETURN_IF_ERROR(EncodeBegin(encoder));
  RETURN_IF_ERROR(EncodeStep(encoder));
  RETURN_IF_ERROR(EncodeEnd(encoder));
  return absl::OkStatus();
}

absl::Status InferenceSessionEncoder::EncodeCopyStates(CommandEncoder* encoder,
                                                       const InferenceSessionState& other) {
  // Only inputs whose names the other session also has as fetches are copied; other inputs are
  // skipped.
  for (const ExecutableEdge& input : executable_set_->inputs()) {
    const absl::string_view name = EdgeName(input);
    if (!other.HasFetch(name)) continue;
    VLOG(2) << "Copying state tensor " << name << " from " << other.name() << " to " << name_;
    ASSIGN_OR_RETURN(const Tensor* source, other.LookupFetch(name));
    Tensor* feed = FindTensor(feeds_, name);
    if (feed == nullptr) {
      // A name the other session fetches but this session lacks as a feed is an error, not
      // skipped.
      return util::NotFoundErrorBuilder()
             << "State feed '" << name << "' not found on pipeline " << name_;
    }
    RETURN_IF_ERROR(encoder->Copy(*source, {}, *feed, {}));
    // A same-named fetch also receives the copy, so reading it before the next step shows the
    // copied state.
    if (Tensor* fetch = FindTensor(fetches_, name)) {
      RETURN_IF_ERROR(encoder->Copy(*source, {}, *fetch, {}));
    }
  }
  return absl::OkStatus();
}

uint64_t InferenceSessionEncoder::CalculatePackedStateSize() const {
  // Sums the output sizes of all state edges. Example: edges of 24 and 8 bytes need 32 bytes.
  uint64_t size = 0;
  for (const ExecutableStateEdge& edge : executable_set_->state_edges()) {
    size += EdgeByteSize(*edge.output);
  }
  return size;
}

absl::StatusOr<std::shared_ptr<Buffer>> InferenceSessionEncoder::EncodePackState(
    CommandEncoder* encoder) {
  // The buffer is allocated as device-visible for the session's placements and sized for all state
  // outputs, then filled by the overload below.
  ASSIGN_OR_RETURN(std::shared_ptr<Buffer> buffer,
                   device_manager_->AllocateDeviceVisibleBuffer(
                       kDeviceVisibleMemory, kPackedStateUsage, CalculatePackedStateSize(),
                       placements_));
  RETURN_IF_ERROR(EncodePackState(encoder, buffer));
  return buffer;
}

absl::Status InferenceSessionEncoder::EncodePackState(CommandEncoder* encoder,
                                                      std::shared_ptr<Buffer> buffer) {
  // Outputs are laid out back to back in state-edge order. With sizes 24 and 8 the offsets are 0
  // and 24.
  uint64_t offset = 0;
  for (const ExecutableStateEdge& edge : executable_set_->state_edges()) {
    ASSIGN_OR_RETURN(Tensor * fetch, LookupFetch(EdgeName(*edge.output)));
    ASSIGN_OR_RETURN(TensorRef value, encoder->Load(*fetch));
    RETURN_IF_ERROR(encoder->Store(value, buffer, offset));
    offset += EdgeByteSize(*edge.output);
  }
  return absl::OkStatus();
}

absl::Status InferenceSessionEncoder::EncodeUnpackState(CommandEncoder* encoder,
                                                        std::shared_ptr<Buffer> buffer) {
  // Offsets advance by each edge's input size, so this reads back what packing wrote only when
  // every edge's input and output sizes match.
  uint64_t offset = 0;
  for (const ExecutableStateEdge& edge : executable_set_->state_edges()) {
    ASSIGN_OR_RETURN(Tensor * feed, LookupFeed(EdgeName(*edge.input)));
    // The value is read straight from the buffer at offset using the feed's attributes, then
    // stored into the feed.
    ASSIGN_OR_RETURN(TensorRef value, encoder->Load(feed->attr(), buffer, offset));
    RETURN_IF_ERROR(encoder->Store(value, *feed));
    offset += EdgeByteSize(*edge.input);
  }
  return absl::OkStatus();
}

absl::Status InferenceSessionEncoder::ZeroStateEdges(CommandEncoder* encoder) {
  const DeviceExecutableSet& set = *executable_set_;
  // Sessions without state edges zero nothing, even if the edge map lists indices.
  if (set.state_edges().empty()) return absl::OkStatus();
  // state_inputs index into feeds_ and state_outputs index into fetches_; both sides are zeroed so
  // the first step and any early fetch read zeros.
  for (int index : set.edge_map().state_inputs) {
    VLOG(2) << "Zeroing state edge feed " << feeds_[index]->name();
    RETURN_IF_ERROR(encoder->StoreZeros(*feeds_[index]));
  }
  for (int index : set.edge_map().state_outputs) {
    VLOG(2) << "Zeroing state edge fetch " << fetches_[index]->name();
    RETURN_IF_ERROR(encoder->StoreZeros(*fetches_[index]));
  }
  return absl::OkStatus();
}

absl::Status InferenceSessionEncoder::CopyStateEdges(CommandEncoder* encoder,
                                                     const StateCopyFn& copy_state) {
  const std::vector<ExecutableStateEdge>& edges = executable_set_->state_edges();
  // The log line appears only when there is state to copy.
  if (!edges.empty()) VLOG(2) << "Copying all model state edges";
  for (const ExecutableStateEdge& edge : edges) {
    // This session is the source here, so within a step state flows from its own fetches into its
    // own feeds.
    RETURN_IF_ERROR(CopyStateEdge(encoder, *this, edge, copy_state));
  }
  return absl::OkStatus();
}

absl::Status InferenceSessionEncoder::CopyStateEdge(CommandEncoder* encoder,
                                                    const InferenceSessionState& source,
                                                    const ExecutableStateEdge& edge,
                                                    const StateCopyFn& copy_state) {
  const absl::string_view output_name = EdgeName(*edge.output);
  const absl::string_view input_name = EdgeName(*edge.input);
  // A missing output fetch returns the lookup error with "Unable to find state edge" appended.
  ASSIGN_OR_RETURN(const Tensor* from, source.LookupFetch(output_name),
                   _ << "Unable to find state edge");
  const Tensor* to = FindTensor(feeds_, input_name);
  if (to == nullptr) {
    return util::NotFoundErrorBuilder() << "State edge feed '" << input_name
                                        << "' not found on target model " << name_;
  }
  VLOG(2) << "Copying state edge " << source.name() << "@" << output_name << " -> " << name_
          << "@" << input_name;
  // copy_state decides which commands are encoded; the default copies and then discards the
  // output.
  RETURN_IF_ERROR(copy_state(encoder, edge, *from, *to));
  return absl::OkStatus();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
