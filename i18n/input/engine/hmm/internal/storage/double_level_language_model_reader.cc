/*
 * Combines two language models into one whose word ids and histories carry both levels. The lowest
 * bit tags each word id: odd ids are high-level ids doubled plus one, even ids are low-level ids
 * doubled. A 64-bit history holds the high model's history in its upper bits and the low model's
 * history in its lower low_bits_ bits; HighPart and LowPart split it, and Join rebuilds it.
 * LoadFromMemoryChunk reads a length-prefixed params message, then two length-prefixed inner
 * images, each created by its registered type name. Only after both inner loads succeed does it
 * swap the models in through ResetModels, which releases the old references.
 */
#include "i18n/input/engine/hmm/internal/storage/double_level_language_model_reader.h"

#include <algorithm>
#include <utility>

#include "absl/container/inlined_vector.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// Alignment passed to every length-header read of the image.
constexpr size_t kAlignment = 8;
// A double-level model may name a double-level model as an inner model; each level is a stack
// frame of the load, so the depth is capped.
constexpr int kMaxNesting = 8;
// Counts active double-level loads on this thread; thread_local keeps loads on other threads from
// adding to it.
thread_local int nesting_depth = 0;

// Raises the depth for the scope of one load and lowers it again on every return path, errors
// included.
class NestingGuard {
 public:
  NestingGuard() { ++nesting_depth; }
  ~NestingGuard() { --nesting_depth; }
  // The check comes after the increment, so the ninth nested level is the first one refused.
  bool too_deep() const { return nesting_depth > kMaxNesting; }
};

// Shifts of 64 or more are undefined, so each part keeps at least one bit. Absent widths read as
// the message's default, 32.
bool ValidWidths(int high_bits, int low_bits) {
  // For example, 40 and 24 pass, while 0 and 64 fail the range check even though they sum to 64.
  return high_bits >= 1 && high_bits <= 63 && low_bits >= 1 && low_bits <= 63 &&
         high_bits + low_bits == 64;
}

// True when every id is odd, that is, a high-level word; an empty list counts as all words.
bool AllWords(const uint32_t* ids, int n) {
  for (int i = 0; i < n; ++i) {
    if ((ids[i] & 1) == 0) return false;
  }
  return true;
}

using IdBuffer = absl::InlinedVector<uint32_t, 8>;

// Strips the level tag, mapping 2k+1 back to k; up to eight ids fit without a heap allocation.
IdBuffer HighLevelIds(const uint32_t* ids, int n) {
  IdBuffer high_ids(ids, ids + n);
  for (uint32_t& id : high_ids) id >>= 1;
  return high_ids;
}

// Creates and loads one inner model from `*offset`; `level` is "high" or "low".
absl::StatusOr<std::unique_ptr<DataModelInterface>> LoadInnerModel(const MemoryChunk& chunk,
                                                                   const std::string& type_name,
                                                                   absl::string_view level,
                                                                   size_t* offset) {
  // The offset is shared across calls and ends past this image, so the low model is read right
  // after the high one.
  MemoryChunk image;
  if (!buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, kAlignment, offset, &image)) {
    // The two levels' messages differ by more than the level's name.
    return absl::InternalError(level == "high"
                                   ? "[DoubleLevelLanguageModelReader] Failed to load high level "
                                     "model chunk."
                                   : "[DoubleLevelLanguageModelReader] Failed to load low level "
                                     "model.");
  }
  // An unknown name giving null also fails the cast, so both cases end in the create error, and
  // the unique_ptr frees a model of the wrong type.
  std::unique_ptr<DataModelInterface> model(DataModelFactory::CreateByTypeName(type_name));
  auto* language_model = dynamic_cast<LanguageModelReaderBase*>(model.get());
  if (language_model == nullptr) {
    return absl::InternalError(absl::StrCat("[DoubleLevelLanguageModelReader] Failed to create ",
                                            level, " level model ", type_name));
  }
  // The inner model's consumed size is not compared with its chunk; only success is checked.
  const absl::StatusOr<size_t> used = model->LoadFromMemoryChunk(image, "");
  if (!used.ok()) {
    return absl::InternalError(absl::StrCat("[DoubleLevelLanguageModelReader] Failed to load ",
                                            level, " level model:\n", used.status().message()));
  }
  // Lookup hands each inner model its part of a history; one without histories would stop the
  // process there.
  if (!language_model->IsHistorySupported()) {
    return absl::InternalError(absl::StrCat("[DoubleLevelLanguageModelReader] The ", level,
                                            " level model ", type_name,
                                            " does not support histories."));
  }
  return model;
}

}  // namespace

DoubleLevelLanguageModelReader::DoubleLevelLanguageModelReader() = default;

// Builds from already-loaded models and takes over the callers' handle references. A bad width
// pair or a null handle aborts the process instead of returning an error.
DoubleLevelLanguageModelReader::DoubleLevelLanguageModelReader(
    const proto::DoubleLevelLanguageModelParams& params, ModelHandle* high, ModelHandle* low)
    : params_(params) {
  const int high_bits = params_.high_level_history_bits();
  const int low_bits = params_.low_level_history_bits();
  CHECK(ValidWidths(high_bits, low_bits))
      << "History widths " << high_bits << " + " << low_bits << " do not make 64 bits";
  low_bits_ = low_bits;
  CHECK(high != nullptr && low != nullptr);
  ResetModels(high, low);
}

// Releases both references through ResetModels.
DoubleLevelLanguageModelReader::~DoubleLevelLanguageModelReader() { ResetModels(nullptr, nullptr); }

// Drops the current references before storing the new ones. A handle whose value is not a language
// model aborts, and passing nulls clears all four pointers.
void DoubleLevelLanguageModelReader::ResetModels(ModelHandle* high, ModelHandle* low) {
  if (high_ != nullptr) high_->DecRef();
  if (low_ != nullptr) low_->DecRef();
  high_ = high;
  low_ = low;
  high_model_ = high == nullptr ? nullptr : dynamic_cast<LanguageModelReaderBase*>(high->value());
  low_model_ = low == nullptr ? nullptr : dynamic_cast<LanguageModelReaderBase*>(low->value());
  CHECK((high == nullptr || high_model_ != nullptr) && (low == nullptr || low_model_ != nullptr))
      << "Both models of a double-level model must be language models";
}

std::unique_ptr<DoubleLevelLanguageModelReader>
DoubleLevelLanguageModelReader::CreateModelWithParams(const std::string& /*serialized_params*/,
                                                      ModelHandle* /*high*/, ModelHandle* /*low*/) {
  LOG(ERROR) << "[DoubleLevelLanguageModelReader::CreateModelWithParams] "
             << "Not implemented.";
  return nullptr;
}

absl::StatusOr<size_t> DoubleLevelLanguageModelReader::LoadFromMemoryChunk(
    const MemoryChunk& chunk, const std::string& /*options*/) {
  // The guard lives for the whole load, including the inner loads, so a nested double-level image
  // sees the raised depth.
  const NestingGuard nesting;
  if (nesting.too_deep()) {
    return absl::InternalError("[DoubleLevelLanguageModelReader] Models nest too deeply.");
  }
  size_t offset = 0;
  std::string serialized;
  // The params message comes first, behind its own aligned length header; the offset then points
  // at the high model's image.
  if (!buffer_utils::ReadStringFromPtrWithLengthHeaderAligned(
          chunk.GetConstBasePointer(), chunk.GetSize(), kAlignment, &offset, &serialized)) {
    return absl::InternalError("[DoubleLevelLanguageModelReader] Can't read meta data string.");
  }
  proto::DoubleLevelLanguageModelParams params;
  if (!params.ParseFromString(serialized)) {
    return absl::InternalError("[DoubleLevelLanguageModelReader] Can't parse meta data.");
  }
  const int high_bits = params.high_level_history_bits();
  const int low_bits = params.low_level_history_bits();
  // Widths are checked before any inner model is built.
  if (!ValidWidths(high_bits, low_bits)) {
    return absl::InternalError(absl::StrCat("[DoubleLevelLanguageModelReader] History widths ",
                                            high_bits, " and ", low_bits, " do not make 64 bits."));
  }
  // The image holds the high model first, then the low model.
  absl::StatusOr<std::unique_ptr<DataModelInterface>> high =
      LoadInnerModel(chunk, params.high_level_model_type(), "high", &offset);
  if (!high.ok()) return high.status();
  absl::StatusOr<std::unique_ptr<DataModelInterface>> low =
      LoadInnerModel(chunk, params.low_level_model_type(), "low", &offset);
  if (!low.ok()) return low.status();
  // Members change only after both inner models load, so a failed load keeps the previous params
  // and models.
  params_ = std::move(params);
  low_bits_ = params_.low_level_history_bits();
  ResetModels(new ModelHandle(high->release()), new ModelHandle(low->release()));
  // The returned size ends just after the low model's aligned image.
  return offset;
}

absl::Status DoubleLevelLanguageModelReader::LoadFromFile(const std::string& /*path*/,
                                                          const std::string& /*options*/) {
  return absl::UnimplementedError("[DoubleLevelLanguageModelReader] LoadFromFile not implemented.");
}

// Aborts on a reader with no models, so every method that goes through high() or low() needs a
// loaded or constructed reader.
LanguageModelReaderBase* DoubleLevelLanguageModelReader::high() const {
  CHECK(high_model_ != nullptr) << "The double-level model holds no models";
  return high_model_;
}

LanguageModelReaderBase* DoubleLevelLanguageModelReader::low() const {
  CHECK(low_model_ != nullptr) << "The double-level model holds no models";
  return low_model_;
}

// With low_bits 24, history 0xAB123456 splits into high part 0xAB and low part 0x123456.
uint64_t DoubleLevelLanguageModelReader::HighPart(uint64_t history) const {
  return history >> low_bits();
}

uint64_t DoubleLevelLanguageModelReader::LowPart(uint64_t history) const {
  return history & ((uint64_t{1} << low_bits()) - 1);
}

// Bits of the high history above its own width shift out of the 64 bits.
uint64_t DoubleLevelLanguageModelReader::Join(uint64_t high_history, uint64_t low_history) const {
  // The low history is cut to its part, so that it never spills into the high part.
  return (high_history << low_bits()) | LowPart(low_history);
}

std::string DoubleLevelLanguageModelReader::LMType() const {
  return "i18n_input.engine.hmm.DoubleLevelLanguageModelReader";
}

// Special ids are the high model's, tagged as high words; an unknown id of 5 becomes 11.
uint32_t DoubleLevelLanguageModelReader::UnkID() const { return 2 * high()->UnkID() + 1; }
uint32_t DoubleLevelLanguageModelReader::SentenceStartID() const {
  return 2 * high()->SentenceStartID() + 1;
}
uint32_t DoubleLevelLanguageModelReader::SentenceEndID() const {
  return 2 * high()->SentenceEndID() + 1;
}
uint32_t DoubleLevelLanguageModelReader::VocSize() const { return 0; }
uint32_t DoubleLevelLanguageModelReader::MaxTermID() const { return 0; }
uint32_t DoubleLevelLanguageModelReader::NoneID() const { return 0; }
uint32_t DoubleLevelLanguageModelReader::UnkNotInTestvocID() const { return 0; }
int DoubleLevelLanguageModelReader::UsedMaxOrder() const { return 0; }

// The larger of the two inner models' stored orders.
int DoubleLevelLanguageModelReader::StoredMaxOrder() const {
  return std::max(high()->StoredMaxOrder(), low()->StoredMaxOrder());
}

uint64_t DoubleLevelLanguageModelReader::NullHistory() const {
  return Join(high()->NullHistory(), low()->NullHistory());
}

// Without sentence-start use, this is the null history; otherwise only the high part starts a
// sentence, and the low part stays null.
uint64_t DoubleLevelLanguageModelReader::SentenceStartHistory() const {
  if (!params_.common().use_sentence_start()) return NullHistory();
  return Join(high()->SentenceStartHistory(), low()->NullHistory());
}

bool DoubleLevelLanguageModelReader::FindHistory(const uint64_t& /*history*/, uint32_t* /*words*/,
                                                 int* /*nwords*/) const {
  return false;
}
uint64_t DoubleLevelLanguageModelReader::GetHistoryFromNGram(const uint32_t* /*words*/,
                                                             int /*nwords*/) {
  return 0;
}
void DoubleLevelLanguageModelReader::SetMaxOrder(int /*order*/) {}
// Always true, which lets this reader pass LoadInnerModel's history check as an inner model of
// another double-level model.
bool DoubleLevelLanguageModelReader::IsHistorySupported() const { return true; }
bool DoubleLevelLanguageModelReader::has_lookup_nextwords() const {
  return high()->has_lookup_nextwords();
}

// The high model is tried first, so a word known to both maps to its high id, and a word known to
// neither becomes the tagged high unknown id. For example, high id 7 gives 15 and low id 7 gives
// 14.
uint32_t DoubleLevelLanguageModelReader::StringPiece2WordID(absl::string_view word) {
  const uint32_t high_id = high()->StringPiece2WordID(word);
  if (high_id != high()->UnkID()) return 2 * high_id + 1;
  const uint32_t low_id = low()->StringPiece2WordID(word);
  if (low_id != low()->UnkID()) return 2 * low_id;
  return UnkID();
}

// The lowest bit picks the model; the remaining bits are the inner id.
std::string DoubleLevelLanguageModelReader::WordID2String(uint32_t id) {
  return (id & 1) != 0 ? high()->WordID2String(id >> 1) : low()->WordID2String(id >> 1);
}

// Routes by the word's tag. A high word is scored by the high model and resets the low part to
// null. The doubled low sentence-start id scores the high model's unknown word and opens a low
// sentence-start history. Any other even word is scored by the low model within the current high
// history. Mismatched states are only logged.
float DoubleLevelLanguageModelReader::Lookup(const uint64_t& history, uint32_t word,
                                             uint64_t* new_history, int* nwords_found) {
  const uint64_t high_history = HighPart(history);
  const uint64_t low_history = LowPart(history);
  // Compared after masking, because joined histories hold the low null history only in its masked
  // form.
  const bool low_is_null = low_history == LowPart(low()->NullHistory());
  uint64_t next = 0;
  // Inner models write to the local only when the caller asked for a new history.
  uint64_t* next_or_null = new_history == nullptr ? nullptr : &next;
  if ((word & 1) != 0) {
    if (!low_is_null) {
      LOG_FIRST_N(INFO, 5) << "Next state is word but low level history is not null.";
    }
    const float score = high()->Lookup(high_history, word >> 1, next_or_null, nwords_found);
    if (new_history != nullptr) *new_history = Join(next, low()->NullHistory());
    return score;
  }
  // Widened to 64 bits, so doubling a large sentence-start id cannot wrap around and match another
  // word.
  if (uint64_t{word} == 2 * uint64_t{low()->SentenceStartID()}) {
    if (!low_is_null) {
      LOG_FIRST_N(INFO, 5) << "Next state is BOW but low level history is not null.";
    }
    const float score = high()->Lookup(high_history, high()->UnkID(), next_or_null, nwords_found);
    if (new_history != nullptr) *new_history = Join(next, low()->SentenceStartHistory());
    return score;
  }
  if (low_is_null) {
    LOG_FIRST_N(INFO, 5) << "Next state is syllable but low level history is null.";
  }
  const uint32_t unit = word >> 1;
  const float score = low()->Lookup(low_history, unit, next_or_null, nwords_found);
  if (new_history != nullptr) {
    // The low sentence-end id returns the low part to null, so the next high word sees the state
    // it expects.
    if (unit == low()->SentenceEndID()) next = low()->NullHistory();
    *new_history = Join(high_history, next);
  }
  return score;
}

float DoubleLevelLanguageModelReader::LookupNGram(const uint32_t* words, int nwords,
                                                  uint64_t* history, int* nwords_found) {
  // Only all-high sequences are looked up; any low word gives a score of 0 and leaves history and
  // count untouched.
  if (!AllWords(words, nwords)) {
    LOG_FIRST_N(WARNING, 10) << "DoubleLevelLanguageModelReader::LookupNGram only supports "
                             << "lookup for a sequence high level words: "
                             << absl::StrJoin(words, words + nwords, ",");
    return 0.0f;
  }
  const IdBuffer high_ids = HighLevelIds(words, nwords);
  // The untagged ids go to the high model, so the history written is the high model's own, not a
  // joined one.
  return high()->LookupNGram(high_ids.data(), nwords, history, nwords_found);
}

void DoubleLevelLanguageModelReader::LookupNGramNextWordsContinuedBackoff(
    const uint32_t* words, int nwords, int max_words, int* count, std::vector<uint32_t>* next_words,
    std::vector<float>* scores, std::vector<int>* orders) {
  // Falls back to a count of zero and leaves the output vectors as they are.
  if (!AllWords(words, nwords) || !high()->has_lookup_nextwords()) {
    if (count != nullptr) *count = 0;
    return;
  }
  const IdBuffer high_ids = HighLevelIds(words, nwords);
  high()->LookupNGramNextWordsContinuedBackoff(high_ids.data(), nwords, max_words, count,
                                               next_words, scores, orders);
  // Every entry of next_words is retagged as a high word, 2k+1.
  for (uint32_t& word : *next_words) word = 2 * word + 1;
}

// Registers the class with the factory, which is how LoadInnerModel can build a nested
// double-level model by name.
REGISTER_DATA_MODEL("DoubleLevelLanguageModelReader", DoubleLevelLanguageModelReader,
                    "DoubleLevelLanguageModel");

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
