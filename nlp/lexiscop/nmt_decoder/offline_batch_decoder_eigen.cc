/*
 * Create copies the four batching settings, refuses values out of range in a fixed order, and only
 * then builds the greedy decoder that reads the model. Decode hands a single input straight to the
 * greedy decoder's Search. Several inputs go through GenerateBatches, which sorts them into
 * buckets by CalculateBatchIdx, and then each batch goes to DoOneBatch, which writes each result
 * into the slot of the sentence's original index. With a pool, batches run as tasks, and a
 * BlockingCounter set to the batch count keeps Decode waiting until every task has finished.
 */
#include "nlp/lexiscop/nmt_decoder/offline_batch_decoder_eigen.h"

#include <cmath>
#include <utility>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/synchronization/blocking_counter.h"
#include "nlp/lexiscop/nmt_decoder/offline_greedy_decoder_eigen.h"
#include "thread/threadpool.h"
#include "util/task/status_macros.h"

namespace varok_nmt {
namespace {

// Every decode makes one list per bucket; more buckets than this are no model's.
constexpr int32_t kMaxBuckets = 65536;

}  // namespace

// Leaves greedy_decoder_ null, so the base Decode stops the process on a decoder made this way.
OfflineBatchDecoderEigen::OfflineBatchDecoderEigen() = default;

OfflineBatchDecoderEigen::~OfflineBatchDecoderEigen() = default;

absl::StatusOr<std::unique_ptr<OfflineBatchDecoderEigen>> OfflineBatchDecoderEigen::Create(
    const OfflineBatchDecoderSpec& spec) {
  std::unique_ptr<OfflineBatchDecoderEigen> decoder(new OfflineBatchDecoderEigen);
  Settings& settings = decoder->spec_;
  settings.num_buckets = spec.num_buckets;
  settings.min_length = spec.min_length;
  settings.log_length_factor = spec.log_length_factor;
  settings.max_batch_size = spec.max_batch_size;
  if (!(settings.num_buckets > 0)) return absl::InvalidArgumentError("spec_.num_buckets > 0");
  if (settings.num_buckets > kMaxBuckets) {
    return absl::InvalidArgumentError("spec_.num_buckets <= 65536");
  }
  // A min_length above 1 also keeps the division in CalculateBatchIdx away from zero.
  if (!(settings.min_length > 1)) return absl::InvalidArgumentError("spec_.min_length > 1");
  // The negated form also refuses a NaN factor, because every comparison with NaN is false.
  if (!(settings.log_length_factor > 0.0)) {
    return absl::InvalidArgumentError("spec_.log_length_factor > 0.0");
  }
  // The model and the vocabularies are read only after every batching check has passed.
  ASSIGN_OR_RETURN(decoder->greedy_decoder_, OfflineGreedyDecoderEigen::Create(spec.greedy_spec));
  return decoder;
}

int OfflineBatchDecoderEigen::CalculateBatchIdx(int length) const {
  // Example with min_length 10 and factor 0.5: length 17 gives x = 1.7, ln 1.7 / 0.5 ≈ 1.06, floor
  // 1, plus 1 gives bucket 2. Lengths 1 to 9 give x < 1 and so bucket 0.
  const float x = static_cast<float>(length) / static_cast<float>(spec_.min_length);
  if (x < 1.0f) return 0;
  // Compared as a float: a tiny factor can push the quotient beyond any int.
  const float bucket = std::floor(std::log(x) / spec_.log_length_factor) + 1.0f;
  const int last_bucket = spec_.num_buckets - 1;
  // Written negated so that a NaN or infinite quotient also lands in the last bucket.
  if (!(bucket < static_cast<float>(last_bucket))) return last_bucket;
  return static_cast<int>(bucket);
}

void OfflineBatchDecoderEigen::GenerateBatches(const std::vector<std::string>& inputs,
                                               std::vector<std::vector<Batch>>* batches,
                                               int* num_batches) const {
  CHECK(batches != nullptr) << "batches";
  CHECK(num_batches != nullptr) << "num_batches";
  batches->clear();
  // Each call resets the result to exactly num_buckets empty lists, whatever `batches` held
  // before.
  batches->resize(spec_.num_buckets);
  *num_batches = 0;
  for (size_t i = 0; i < inputs.size(); ++i) {
    // The bucket is chosen by the length after ToWords, so the end marker counts.
    std::vector<std::string> words = OfflineGreedyDecoderEigen::ToWords(inputs[i]);
    std::vector<Batch>& bucket = (*batches)[CalculateBatchIdx(static_cast<int>(words.size()))];
    // A new batch starts when the bucket has none yet or when its last batch has reached
    // max_batch_size. A limit of 0 or less never starts one early.
    if (bucket.empty() || (spec_.max_batch_size > 0 &&
                           bucket.back().inputs.size() >=
                               static_cast<size_t>(spec_.max_batch_size))) {
      bucket.emplace_back();
      ++*num_batches;
    }
    bucket.back().inputs.push_back(std::move(words));
    bucket.back().input_indices.push_back(static_cast<int32_t>(i));
  }
}

void OfflineBatchDecoderEigen::DoOneBatch(const Batch& batch_info,
                                          std::vector<std::unique_ptr<DecodeOut>>* outputs) const {
  std::vector<std::unique_ptr<DecodeOut>> decode_outs;
  // Search returns results in batch order, so result i belongs to input_indices[i]. The CHECK
  // stops the process on a count mismatch.
  greedy_decoder_->Search(absl::MakeConstSpan(batch_info.inputs), &decode_outs);
  CHECK_EQ(batch_info.inputs.size(), decode_outs.size());
  for (size_t i = 0; i < decode_outs.size(); ++i) {
    const size_t out_idx = static_cast<size_t>(batch_info.input_indices[i]);
    CHECK_LT(out_idx, outputs->size());
    (*outputs)[out_idx] = std::move(decode_outs[i]);
  }
}

void OfflineBatchDecoderEigen::Decode(const std::vector<std::string>& inputs, ThreadPool* pool,
                                      std::vector<std::unique_ptr<DecodeOut>>* outputs) {
  CHECK(outputs != nullptr) << "outputs";
  CHECK(greedy_decoder_ != nullptr) << "a decoder made without a model cannot decode";
  outputs->clear();
  if (inputs.empty()) return;
  if (inputs.size() == 1) {
    VLOG(1) << "Translating single input.";
    std::vector<std::unique_ptr<DecodeOut>> decode_outs;
    greedy_decoder_->Search(absl::MakeConstSpan(inputs), &decode_outs);
    CHECK(decode_outs.size() == 1) << "decode_outs.size() == 1";
    outputs->push_back(std::move(decode_outs[0]));
    return;
  }
  std::vector<std::vector<Batch>> batches;
  int num_batches = 0;
  GenerateBatches(inputs, &batches, &num_batches);
  // Sized before any task runs, so tasks only assign slots and never reallocate. GenerateBatches
  // puts each input index into exactly one batch, so parallel tasks write distinct slots.
  outputs->resize(inputs.size());
  // Without a pool the counter starts at 0 and is never waited on.
  absl::BlockingCounter pending(pool == nullptr ? 0 : num_batches);
  for (size_t bucket = 0; bucket < batches.size(); ++bucket) {
    for (const Batch& batch : batches[bucket]) {
      VLOG(1) << "Batch translating " << batch.inputs.size() << " sentences in bucket "
              << bucket;
      if (pool == nullptr) {
        DoOneBatch(batch, outputs);
      } else {
        // The task holds references to `batch` (inside `batches`) and to `pending`. Both stay
        // valid only because Decode waits below before returning.
        pool->Schedule([this, &batch, outputs, &pending] {
          DoOneBatch(batch, outputs);
          pending.DecrementCount();
        });
      }
    }
  }
  if (pool != nullptr) pending.Wait();
}

}  // namespace varok_nmt
