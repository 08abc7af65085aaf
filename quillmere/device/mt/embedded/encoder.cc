/*
 * Runs the source side of the translation model in two passes: an embedding pipeline run once per
 * position, then a stack of bidirectional layer pipelines. Load collects the layer pipelines by
 * name prefix, orders them by sorted name, creates their sessions and checks tensor shapes. Run
 * embeds the batch's ids into a [max_sequence_length, batch_size, width] tensor and feeds it
 * through layers 0 to top_layer_index, one execution per layer. Each layer's forward and backward
 * outputs fill the two halves of its own output tensor, which becomes the next layer's input. The
 * top layer's forward output forms the result.
 */
#include "quillmere/device/mt/embedded/encoder.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "absl/log/check.h"
#include "absl/strings/match.h"
#include "absl/types/span.h"
#include "quillmere/device/inference/command_encoder.h"
#include "quillmere/device/inference/shape.h"
#include "quillmere/device/inference/tensor_attr.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace mt {
namespace embedded {
namespace {

using inference::CommandEncoder;
using inference::InferenceSessionEncoder;
using inference::Shape;
using inference::Tensor;
using inference::TensorAttr;

// The embedding pipeline's name, and the prefix that marks a layer pipeline.
constexpr absl::string_view kEmbedPipeline = "encoder_embed_ids_0";
constexpr absl::string_view kLayerPrefix = "encoder_swizzled_birnn_";

// The same message text the decoder gives for a slot count that differs from the model's.
absl::Status BatchSizeMismatch(int in_batch, int in_model) {
  return util::InvalidArgumentErrorBuilder() << "Max batch size does not match: " << in_batch
                                             << " in batch but " << in_model << " in model.";
}

// InvalidArgument unless `tensor` has shape [1, batch_size, width] (any width when `width` < 0).
absl::Status CheckStepShape(const Tensor& tensor, absl::string_view pipeline, int batch_size,
                            int width) {
  // With batch_size 4 and width 256, only [1, 4, 256] passes. With width -1, any [1, 4, D] with D
  // of at least 1 passes.
  const Shape& shape = tensor.shape();
  if (shape.rank() == 3 && shape[0] == 1 && shape[1] == batch_size && shape[2] >= 1 &&
      (width < 0 || shape[2] == width)) {
    return absl::OkStatus();
  }
  return util::InvalidArgumentErrorBuilder()
         << "Tensor '" << tensor.name() << "' of pipeline " << pipeline << " has shape "
         << shape.DebugString() << " but the encoder needs [1," << batch_size << ","
         << (width < 0 ? "D" : std::to_string(width)) << "]";
}

}  // namespace

// files_ is what SelectPipelineFiles returns for the "encoder_" prefix.
Encoder::Encoder(std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
                 std::string model_dir, const FileMap& files)
    : scheduler_(std::move(scheduler)),
      spec_(std::move(spec)),
      model_dir_(std::move(model_dir)),
      files_(SelectPipelineFiles(files, spec_, "encoder_")) {}

absl::StatusOr<std::unique_ptr<Encoder>> Encoder::Create(
    std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
    absl::string_view directory) {
  // Keeps the directory with an empty file map and hands the new encoder to LoadedRunner; the
  // overload below does the reverse.
  return LoadedRunner(std::unique_ptr<Encoder>(
      new Encoder(std::move(scheduler), std::move(spec), std::string(directory), FileMap())));
}

absl::StatusOr<std::unique_ptr<Encoder>> Encoder::Create(
    std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
    const FileMap& files) {
  return LoadedRunner(std::unique_ptr<Encoder>(
      new Encoder(std::move(scheduler), std::move(spec), std::string(), files)));
}

absl::Status Encoder::Load() {
  absl::MutexLock lock(&mutex_);
  return LoadLocked();
}

absl::Status Encoder::LoadLocked() {
  // Spec errors fail before any session is created.
  RETURN_IF_ERROR(CheckBatchShape(spec_.model_params()));
  std::vector<std::string> layer_names;
  for (const inference::PipelineRef& ref : spec_.pipeline_refs()) {
    if (absl::StartsWith(ref.name(), kLayerPrefix)) layer_names.push_back(ref.name());
  }
  // Sorting sets the layer order: layer i is the i-th name in sorted order, and a name listed
  // twice makes only one layer.
  std::sort(layer_names.begin(), layer_names.end());
  layer_names.erase(std::unique(layer_names.begin(), layer_names.end()), layer_names.end());
  // Sessions from an earlier load are dropped, so layer_sessions_ has exactly one slot per
  // collected name.
  layer_sessions_.clear();
  layer_sessions_.resize(layer_names.size());

  std::vector<inference::PipelineSessionRequest> requests;
  requests.push_back({std::string(kEmbedPipeline), &embed_session_});
  for (size_t i = 0; i < layer_names.size(); ++i) {
    requests.push_back({layer_names[i], &layer_sessions_[i]});
  }
  // The requests hold pointers into layer_sessions_. That vector was sized above and is not
  // resized before the sessions are created.
  RETURN_IF_ERROR(CreateModelSessions(*scheduler_, spec_, model_dir_, files_, requests));
  return CheckModel();
}

absl::Status Encoder::CheckModel() const {
  const int batch_size = spec_.model_params().batch_size();
  const int top = spec_.model_params().encoder_params().top_layer_index();
  // Layers 0 to top must all exist; for example, top 2 needs at least three layer pipelines.
  if (top < 0 || static_cast<size_t>(top) >= layer_sessions_.size()) {
    return util::InvalidArgumentErrorBuilder()
           << "top_layer_index " << top << " needs layer pipelines 0 to " << top
           << " but the model has " << layer_sessions_.size() << " layer pipelines";
  }
  RETURN_IF_ERROR(embed_session_->LookupFeed("input").status());
  ASSIGN_OR_RETURN(const Tensor* output, embed_session_->LookupFetch("output"));
  RETURN_IF_ERROR(CheckStepShape(*output, kEmbedPipeline, batch_size, -1));
  // The embedding width, which every checked layer's forward and backward outputs must match.
  const int width = output->shape()[2];
  for (int layer = 0; layer <= top; ++layer) {
    const InferenceSessionEncoder& session = *layer_sessions_[layer];
    ASSIGN_OR_RETURN(const Tensor* input, session.LookupFeed("input_fwd"));
    RETURN_IF_ERROR(CheckStepShape(*input, session.name(), batch_size, -1));
    ASSIGN_OR_RETURN(const Tensor* forward, session.LookupFetch("output_fwd"));
    RETURN_IF_ERROR(CheckStepShape(*forward, session.name(), batch_size, width));
    // The backward output is optional; a layer without it writes only the forward channels of its
    // output.
    if (session.HasFetch("output_bak")) {
      ASSIGN_OR_RETURN(const Tensor* backward, session.LookupFetch("output_bak"));
      RETURN_IF_ERROR(CheckStepShape(*backward, session.name(), batch_size, width));
    }
  }
  // Layer 0 has no earlier layer output to pass on as the next layer's residual.
  if (top >= 2 && layer_sessions_[1]->HasFeed("input_residual_fwd") &&
      !layer_sessions_[0]->HasFetch("output_residual_fwd")) {
    return util::InvalidArgumentErrorBuilder()
           << "Layer pipeline " << layer_sessions_[1]->name()
           << " takes input_residual_fwd but layer pipeline " << layer_sessions_[0]->name()
           << " has no output_residual_fwd";
  }
  return absl::OkStatus();
}

absl::Status Encoder::Run(const Batch& batch, EncodedBatch* encoded) {
  // An empty batch leaves `encoded` untouched.
  if (batch.size() == 0 || batch.max_length() == 0) return absl::OkStatus();
  const int batch_size = spec_.model_params().batch_size();
  if (batch.batch_size_ub() != batch_size) {
    return BatchSizeMismatch(batch.batch_size_ub(), batch_size);
  }
  // Released before the run, so a failure in either pass leaves `encoded` without a tensor.
  encoded->tensor.reset();
  absl::MutexLock lock(&mutex_);
  ASSIGN_OR_RETURN(std::unique_ptr<Tensor> embedded, EmbedIdsLocked(batch));
  ASSIGN_OR_RETURN(encoded->tensor, EncodeSequencesLocked(batch, *embedded));
  return absl::OkStatus();
}

// Entry point for the embedding pass alone; it and EncodeSequences each take the mutex themselves.
absl::StatusOr<std::unique_ptr<Tensor>> Encoder::EmbedIds(const Batch& batch) {
  absl::MutexLock lock(&mutex_);
  return EmbedIdsLocked(batch);
}

absl::StatusOr<std::unique_ptr<Tensor>> Encoder::EncodeSequences(const Batch& batch,
                                                                 const Tensor& embedded) {
  absl::MutexLock lock(&mutex_);
  return EncodeSequencesLocked(batch, embedded);
}

absl::StatusOr<std::unique_ptr<Tensor>> Encoder::EmbedIdsLocked(const Batch& batch) {
  const int max_length = spec_.model_params().max_sequence_length();
  const int batch_size = spec_.model_params().batch_size();
  // The batch's matrices are read as [positions, batch_size] from its own bounds.
  if (batch.batch_size_ub() != batch_size) {
    return BatchSizeMismatch(batch.batch_size_ub(), batch_size);
  }
  // A longer sequence would not fit the [max_sequence_length, batch_size, width] tensor allocated
  // below.
  if (batch.max_length() > max_length) {
    return util::InvalidArgumentErrorBuilder()
           << "Batch holds a sequence of " << batch.max_length() << " ids but the model takes at "
           << "most " << max_length;
  }
  auto encoder = std::make_unique<CommandEncoder>();
  ASSIGN_OR_RETURN(const Tensor* output, embed_session_->LookupFetch("output"));
  // The width is the output's last dimension, which CheckModel found to be the third of a [1,
  // batch_size, D] shape.
  const int width = output->shape()[output->shape().rank() - 1];
  ASSIGN_OR_RETURN(std::unique_ptr<Tensor> embedded,
                   embed_session_->AllocateTensor(TensorAttr(
                       output->type(), Shape{max_length, batch_size, width},
                       output->quantization())));
  const absl::Span<const int32_t> ids(batch.ids());
  // Only positions below the batch's longest sequence are embedded; later positions of `embedded`
  // are not written. Position t reads ids t x batch_size up to t x batch_size + batch_size - 1.
  // For example, t 2 with 3 slots reads ids 6 to 8.
  for (int t = 0; t < batch.max_length(); ++t) {
    RETURN_IF_ERROR(embed_session_->EncodeWriteFeedTensor(
        encoder.get(), "input", Shape{1, batch_size},
        ids.subspan(static_cast<size_t>(t) * batch_size, batch_size)));
    RETURN_IF_ERROR(embed_session_->EncodeRun(encoder.get()));
    RETURN_IF_ERROR(encoder->Copy(*output, {}, *embedded, {t}));
  }
  // All positions run in one execution.
  RETURN_IF_ERROR(scheduler_->Execute(std::move(encoder)));
  return embedded;
}

absl::StatusOr<std::unique_ptr<Tensor>> Encoder::EncodeSequencesLocked(const Batch& batch,
                                                                       const Tensor& embedded) {
  const int max_length = spec_.model_params().max_sequence_length();
  const int batch_size = spec_.model_params().batch_size();
  const int top = spec_.model_params().encoder_params().top_layer_index();
  const int length = batch.max_length();
  if (batch.batch_size_ub() != batch_size) {
    return BatchSizeMismatch(batch.batch_size_ub(), batch_size);
  }
  if (length > max_length) {
    return util::InvalidArgumentErrorBuilder()
           << "Batch holds a sequence of " << length << " ids but the model takes at most "
           << max_length;
  }
  // The embedding width; each layer output holds twice this, forward channels first, then
  // backward.
  const int width = embedded.shape()[embedded.shape().rank() - 1];
  const TensorAttr& attr = embedded.attr();

  // One output tensor per layer, all kept until the end. A layer reads the previous layer's output
  // as its input and may also use it as residual.
  std::vector<std::unique_ptr<Tensor>> layer_out(top + 1);
  for (int layer = 0; layer <= top; ++layer) {
    ASSIGN_OR_RETURN(layer_out[layer],
                     layer_sessions_[layer]->AllocateTensor(TensorAttr(
                         attr.type, Shape{max_length, batch_size, 2 * width},
                         attr.quantization)));
  }
  // Zeroed before the top layer runs, so positions at or past the longest sequence stay zero.
  ASSIGN_OR_RETURN(std::unique_ptr<Tensor> final_out,
                   layer_sessions_[top]->AllocateTensor(TensorAttr(
                       attr.type, Shape{max_length, batch_size, width}, attr.quantization)));

  // Every position has tensors of its own: all feeds of a layer are recorded before any runs.
  const InferenceSessionEncoder& first = *layer_sessions_[0];
  std::vector<std::unique_ptr<Tensor>> residual_fwd, residual_bak, padding_fwd, padding_bak;
  // Residual tensors take the attributes of the first layer that takes input_residual_fwd. There
  // is one forward and one backward tensor per position, shared by all layers.
  for (int layer = 0; layer <= top; ++layer) {
    if (!layer_sessions_[layer]->HasFeed("input_residual_fwd")) continue;
    ASSIGN_OR_RETURN(const Tensor* feed, layer_sessions_[layer]->LookupFeed("input_residual_fwd"));
    for (int t = 0; t < length; ++t) {
      ASSIGN_OR_RETURN(residual_fwd.emplace_back(), first.AllocateTensor(feed->attr()));
      ASSIGN_OR_RETURN(residual_bak.emplace_back(), first.AllocateTensor(feed->attr()));
    }
    break;
  }
  // Padding works the same way. A layer without padding_bak gives its backward tensors the forward
  // feed's attributes.
  for (int layer = 0; layer <= top; ++layer) {
    const InferenceSessionEncoder& session = *layer_sessions_[layer];
    if (!session.HasFeed("padding_fwd")) continue;
    ASSIGN_OR_RETURN(const Tensor* fwd, session.LookupFeed("padding_fwd"));
    const Tensor* bak = fwd;
    if (session.HasFeed("padding_bak")) {
      ASSIGN_OR_RETURN(bak, session.LookupFeed("padding_bak"));
    }
    for (int t = 0; t < length; ++t) {
      ASSIGN_OR_RETURN(padding_fwd.emplace_back(), session.AllocateTensor(fwd->attr()));
      ASSIGN_OR_RETURN(padding_bak.emplace_back(), session.AllocateTensor(bak->attr()));
    }
    break;
  }
  const absl::Span<const float> padding(batch.padding());

  for (int layer = 0; layer <= top; ++layer) {
    InferenceSessionEncoder* session = layer_sessions_[layer].get();
    const Tensor& in = layer == 0 ? embedded : *layer_out[layer - 1];
    Tensor& out = *layer_out[layer];
    auto encoder = std::make_unique<CommandEncoder>();
    const bool has_residual_out = session->HasFetch("output_residual_fwd");
    const bool has_backward_out = session->HasFetch("output_bak");
    // True when layer + 1 is below top and takes input_residual_fwd.
    const bool next_takes_residual =
        layer < top - 1 && layer_sessions_[layer + 1]->HasFeed("input_residual_fwd");
    ASSIGN_OR_RETURN(const Tensor* output_fwd, session->LookupFetch("output_fwd"));
    const Tensor* output_bak = nullptr;
    if (has_backward_out) {
      ASSIGN_OR_RETURN(output_bak, session->LookupFetch("output_bak"));
    }

    if (layer == top) {
      RETURN_IF_ERROR(encoder->StoreZeros(*final_out));
    }
    RETURN_IF_ERROR(session->EncodeBegin(encoder.get()));
    for (int t = 0; t < length; ++t) {
      // The backward direction walks positions in reverse: with length 5, step 0 pairs with
      // position 4.
      const int tb = length - 1 - t;
      ASSIGN_OR_RETURN(Tensor * input_fwd, session->LookupFeed("input_fwd"));
      // Feeds position t of the previous layer's output, or of the embeddings for layer 0.
      RETURN_IF_ERROR(encoder->Copy(in, {t}, *input_fwd, {}));
      if (session->HasFeed("input_bak")) {
        ASSIGN_OR_RETURN(Tensor * input_bak, session->LookupFeed("input_bak"));
        RETURN_IF_ERROR(encoder->Copy(in, {tb}, *input_bak, {}));
      }
      if (session->HasFeed("input_residual_fwd")) {
        RETURN_IF_ERROR(session->EncodeWriteFeedTensor(encoder.get(), "input_residual_fwd",
                                                       *residual_fwd[t]));
      }
      if (session->HasFeed("input_residual_bak")) {
        if (residual_bak.empty()) {
          return util::InvalidArgumentErrorBuilder()
                 << "Layer pipeline " << session->name()
                 << " takes input_residual_bak but no layer takes input_residual_fwd";
        }
        RETURN_IF_ERROR(session->EncodeWriteFeedTensor(encoder.get(), "input_residual_bak",
                                                       *residual_bak[tb]));
      }
      if (session->HasFeed("padding_fwd")) {
        // The padding row of position t: batch_size values starting at t x batch_size.
        RETURN_IF_ERROR(padding_fwd[t]->WriteQuantized(
            padding.subspan(static_cast<size_t>(t) * batch_size, batch_size)));
        RETURN_IF_ERROR(
            session->EncodeWriteFeedTensor(encoder.get(), "padding_fwd", *padding_fwd[t]));
      }
      if (session->HasFeed("padding_bak")) {
        if (padding_bak.empty()) {
          return util::InvalidArgumentErrorBuilder()
                 << "Layer pipeline " << session->name()
                 << " takes padding_bak but no layer takes padding_fwd";
        }
        // padding_bak[tb] holds the padding of position tb, matching the reversed input.
        RETURN_IF_ERROR(padding_bak[tb]->WriteQuantized(
            padding.subspan(static_cast<size_t>(tb) * batch_size, batch_size)));
        RETURN_IF_ERROR(
            session->EncodeWriteFeedTensor(encoder.get(), "padding_bak", *padding_bak[tb]));
      }
      RETURN_IF_ERROR(session->EncodeStep(encoder.get()));
      for (int b = 0; b < batch_size; ++b) {
        // The forward output goes to channels 0 to width - 1 of position t for each slot. The top
        // layer also copies it into the result.
        RETURN_IF_ERROR(encoder->Copy(*output_fwd, {0, b}, out, {t, b}));
        if (layer == top) {
          RETURN_IF_ERROR(encoder->Copy(*output_fwd, {0, b}, *final_out, {t, b}));
        }
      }
      if (has_backward_out) {
        for (int b = 0; b < batch_size; ++b) {
          // The backward output for position tb goes to the channels that start at width, so each
          // position ends up with forward features then backward features.
          RETURN_IF_ERROR(encoder->Copy(*output_bak, {0, b}, out, {tb, b, width}));
        }
      }
      // A layer that produces residuals writes them for later layers. residual_bak is indexed by
      // tb, like the backward input.
      if (has_residual_out && !residual_fwd.empty()) {
        RETURN_IF_ERROR(session->EncodeReadFetchTensor(encoder.get(), "output_residual_fwd",
                                                       *residual_fwd[t]));
        RETURN_IF_ERROR(session->EncodeReadFetchTensor(encoder.get(), "output_residual_bak",
                                                       *residual_bak[tb]));
      } else if (next_takes_residual) {
        // The layer passes its own input on; load-time checks keep layer 0 out of this branch.
        CHECK_GT(layer, 0) << "layer > 0";
        RETURN_IF_ERROR(encoder->Copy(*layer_out[layer - 1], {t}, *residual_fwd[t], {}));
        RETURN_IF_ERROR(encoder->Copy(*layer_out[layer - 1], {tb}, *residual_bak[tb], {}));
      }
    }
    RETURN_IF_ERROR(session->EncodeEnd(encoder.get()));
    // Each layer runs in its own execution, so the next layer reads finished outputs.
    RETURN_IF_ERROR(scheduler_->Execute(std::move(encoder)));
  }
  // Shape [max_sequence_length, batch_size, width], holding the top layer's forward outputs and
  // zeros past the longest sequence.
  return final_out;
}

}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace quillmere
