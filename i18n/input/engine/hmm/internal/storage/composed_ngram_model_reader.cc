/*
 * Implements a language model that joins one main model with ancillary models, each owning an
 * inclusive word-id range and standing behind a class word of the main model. LoadFromMemoryChunk
 * reads a header of u32 fields and builds each model through CreateModel, which recurses into the
 * factory for named images. It records the ranges in definitions_ and the class words in
 * class_word_ids_, index-aligned with ancillary_models_. At lookup time GetAncillaryModelId routes
 * each n-gram: a context id in a range goes to that ancillary model alone, a predicted word in a
 * range scores as the main model's class-word score plus the ancillary score, and all else goes to
 * the main model. Thread-local counters bound the nesting depth and the number of models one
 * outermost load may create.
 */
#include "i18n/input/engine/hmm/internal/storage/composed_ngram_model_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "i18n/input/engine/hmm/internal/storage/bigram_model_reader.h"
#include "i18n/input/engine/hmm/internal/storage/data_model_utils.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_utils.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// Bytes of the header before the ancillary entries, and of each entry.
constexpr uint64_t kHeaderSize = 12;
// Each entry holds five u32 fields at byte offsets 0, 4, 8, 12 and 16: offset, size, first id,
// last id and class word. The header holds three: K, main offset and main size.
constexpr uint64_t kEntrySize = 20;
// Composed models may hold composed models, and several entries may name the same image: each
// level is a stack frame of the load, and a few levels of repeated entries would multiply into
// an endless load. Both the depth and the number of models one outermost load creates are capped.
constexpr int kMaxNesting = 8;
constexpr int kMaxModelsPerLoad = 1024;
// Thread-local, so loads on different threads count separately. Depth counts the composed loads
// now active on this thread.
thread_local int nesting_depth = 0;
thread_local int models_in_load = 0;

// Counts the loads of composed models in progress on this thread; the outermost one starts the
// count of models created.
class NestingGuard {
 public:
  NestingGuard() {
    // Only the outermost guard resets the model count, so a later load on the same thread starts
    // from zero. The destructor undoes the increment on every return path.
    if (nesting_depth++ == 0) models_in_load = 0;
  }
  ~NestingGuard() { --nesting_depth; }
  // Checked after the increment: the ninth nested load sees 9 > 8 and is refused.
  bool too_deep() const { return nesting_depth > kMaxNesting; }
};

uint32_t ReadU32(const char* at) {
  // memcpy reads from any alignment and yields host byte order.
  uint32_t value;
  std::memcpy(&value, at, 4);
  return value;
}

// Drops the entries of `values` at the positions `drop` marks.
template <typename T>
void DropMarked(const std::vector<bool>& drop, std::vector<T>* values) {
  // Stable in-place compaction. `drop` must be at least as long as `values`. For example, {4, 9,
  // 5} with drop {f, t, f} becomes {4, 5}.
  size_t kept = 0;
  for (size_t i = 0; i < values->size(); ++i) {
    if (!drop[i]) (*values)[kept++] = (*values)[i];
  }
  values->resize(kept);
}

}  // namespace

ComposedNGramModelReader::ComposedNGramModelReader() = default;
ComposedNGramModelReader::~ComposedNGramModelReader() = default;

std::string ComposedNGramModelReader::LMType() const {
  return "i18n_input.engine.hmm.ComposedNGramModelReader";
}

std::string ComposedNGramModelReader::WordID2String(uint32_t id) {
  std::string word = main_model_->WordID2String(id);
  // Stops at the first model that gives a non-empty string; an id known to none gives "".
  for (size_t i = 0; word.empty() && i < ancillary_models_.size(); ++i) {
    word = ancillary_models_[i]->WordID2String(id);
  }
  return word;
}

uint32_t ComposedNGramModelReader::VocSize() const { return main_model_->VocSize(); }
uint32_t ComposedNGramModelReader::MaxTermID() const { return main_model_->MaxTermID(); }
uint32_t ComposedNGramModelReader::SentenceStartID() const {
  return main_model_->SentenceStartID();
}
uint32_t ComposedNGramModelReader::SentenceEndID() const { return main_model_->SentenceEndID(); }
uint32_t ComposedNGramModelReader::UnkID() const { return main_model_->UnkID(); }
uint32_t ComposedNGramModelReader::NoneID() const { return main_model_->NoneID(); }
uint32_t ComposedNGramModelReader::UnkNotInTestvocID() const {
  return main_model_->UnkNotInTestvocID();
}
int ComposedNGramModelReader::StoredMaxOrder() const { return main_model_->StoredMaxOrder(); }
bool ComposedNGramModelReader::IsValidWordId(uint32_t id) const {
  return main_model_->IsValidWordId(id);
}

uint64_t ComposedNGramModelReader::NullHistory() const { return 0; }
uint64_t ComposedNGramModelReader::SentenceStartHistory() const {
  return sentence_start_history_;
}
bool ComposedNGramModelReader::FindHistory(const uint64_t& /*history*/, uint32_t* /*words*/,
                                           int* /*nwords*/) const {
  return false;
}
uint64_t ComposedNGramModelReader::GetHistoryFromNGram(const uint32_t* /*words*/,
                                                       int /*nwords*/) {
  return 0;
}
int ComposedNGramModelReader::UsedMaxOrder() const { return -1; }
void ComposedNGramModelReader::SetMaxOrder(int /*order*/) {}
bool ComposedNGramModelReader::has_lookup_nextwords() const { return true; }

// params_ is not filled by LoadFromMemoryChunk, so this is the proto's default unless it is set
// elsewhere.
int ComposedNGramModelReader::WordIdBits() const { return params_.common().word_id_bits(); }

bool ComposedNGramModelReader::IsHistorySupported() const {
  // The product is taken in 64 bits so that a large order cannot overflow. For example, width 20
  // and order 4 give 60 ≤ 64 (supported), while order 5 gives 80 (not).
  return params_.common().has_word_id_bits() &&
         int64_t{WordIdBits()} * (int64_t{StoredMaxOrder()} - 1) <= 64;
}

uint32_t ComposedNGramModelReader::StringPiece2WordID(absl::string_view word) {
  const uint32_t id = main_model_->StringPiece2WordID(word);
  // Only the main model's unknown id sends the search on. The first ancillary answer that differs
  // from it wins: "x" gives 0 from the main model and 101 from the ancillary one.
  if (id != UnkID()) return id;
  for (const auto& model : ancillary_models_) {
    const uint32_t ancillary_id = model->StringPiece2WordID(word);
    if (ancillary_id != id) return ancillary_id;
  }
  return id;
}

int ComposedNGramModelReader::GetAncillaryModelId(uint32_t word) const {
  for (size_t i = 0; i < definitions_.size(); ++i) {
    // Bounds are inclusive, and on overlapping ranges the lower index wins.
    if (definitions_[i].first_word_id <= word && word <= definitions_[i].last_word_id) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

int ComposedNGramModelReader::GetAncillaryModelId(const uint32_t* words, int nwords) const {
  // Ids are checked in order; nwords ≤ 0 gives -1.
  for (int i = 0; i < nwords; ++i) {
    const int id = GetAncillaryModelId(words[i]);
    if (id >= 0) return id;
  }
  return -1;
}

float ComposedNGramModelReader::LookupNGram(const uint32_t* words, int nwords, uint64_t* history,
                                            int* nwords_found) {
  // With nwords 0, words[nwords - 1] would read before the array.
  CHECK_GE(nwords, 1);
  // Any context id in a range sends the whole n-gram, with its original ids, to that model. The
  // main model plays no part then.
  const int context_model = GetAncillaryModelId(words, nwords - 1);
  if (context_model >= 0) {
    return ancillary_models_[context_model]->LookupNGram(words, nwords, history, nwords_found);
  }
  const int word_model = GetAncillaryModelId(words[nwords - 1]);
  if (word_model < 0) return main_model_->LookupNGram(words, nwords, history, nwords_found);
  // The main model scores the n-gram with the class word in last place. For {3, 101} it scores {3,
  // 9}, and that is added to the ancillary score of {3, 101}. Null history and found pointers
  // leave both outputs to the ancillary lookup.
  std::vector<uint32_t> with_class_word(words, words + nwords);
  with_class_word.back() = definitions_[word_model].class_word_id;
  const float class_word_score =
      main_model_->LookupNGram(with_class_word.data(), nwords, nullptr, nullptr);
  return class_word_score +
         ancillary_models_[word_model]->LookupNGram(words, nwords, history, nwords_found);
}

float ComposedNGramModelReader::Lookup(const uint64_t& history, uint32_t word,
                                       uint64_t* new_history, int* /*nwords_found*/) {
  const int bits = WordIdBits();
  std::vector<uint32_t> words;
  // The history's ids are unpacked at the configured width and the new word is appended.
  language_model_utils::UnpackWordIds(history, bits, &words);
  words.push_back(word);
  const float score = LookupNGram(words.data(), static_cast<int>(words.size()), nullptr, nullptr);
  // Keeps the newest StoredMaxOrder() - 1 ids, clamped to [0, size] so that an order of 0, a
  // negative order or an oversized order keeps the pointer inside `words`. For example, order 2
  // with words {7, 9} packs only {9}.
  const size_t kept = static_cast<size_t>(
      std::min<int64_t>(std::max<int64_t>(int64_t{StoredMaxOrder()} - 1, 0), words.size()));
  const uint64_t packed = language_model_utils::PackWordIds(
      words.data() + words.size() - kept, static_cast<int>(kept), bits);
  if (new_history != nullptr) *new_history = packed;
  return score;
}

void ComposedNGramModelReader::LookupNGramNextWordsContinuedBackoff(
    const uint32_t* words, int nwords, int max_words, int* count,
    std::vector<uint32_t>* next_words, std::vector<float>* scores, std::vector<int>* orders) {
  // Cleared first so that every early return reports zero entries.
  if (count != nullptr) *count = 0;
  if (nwords < 1) return;
  // The main model's order comes from its image and may be any int.
  const int m = static_cast<int>(
      std::max<int64_t>(0, std::min<int64_t>(int64_t{StoredMaxOrder()} - 1, nwords)));
  // With order 2 and nwords 3, m is 1 and the context is the last id alone.
  const uint32_t* context = words + nwords - m;
  const int context_model = GetAncillaryModelId(context, m);
  // An ancillary context gets that model's list unfiltered, or nothing when the model offers no
  // next-word lookup.
  if (context_model >= 0) {
    LanguageModelReaderBase* model = ancillary_models_[context_model].get();
    if (model->has_lookup_nextwords()) {
      model->LookupNGramNextWordsContinuedBackoff(context, m, max_words, count, next_words,
                                                  scores, orders);
    }
    return;
  }
  if (!main_model_->has_lookup_nextwords()) return;
  main_model_->LookupNGramNextWordsContinuedBackoff(context, m, max_words, count, next_words,
                                                    scores, orders);
  // The marks cover the whole vector, including entries the caller put there before. Class words
  // of the main model are removed: for context 3 the main list holds 9 and 4, and only 4 stays.
  std::vector<bool> drop(next_words->size());
  for (size_t i = 0; i < next_words->size(); ++i) {
    drop[i] = class_word_ids_.contains((*next_words)[i]);
  }
  DropMarked(drop, next_words);
  // A model may leave the lists of different lengths (one that fills no orders); only lists in
  // step with the words are filtered with them.
  if (scores->size() == drop.size()) DropMarked(drop, scores);
  if (orders != nullptr && orders->size() == drop.size()) DropMarked(drop, orders);
  // count is the full vector length after filtering.
  if (count != nullptr) *count = static_cast<int>(next_words->size());
}

absl::StatusOr<std::unique_ptr<LanguageModelReaderBase>> ComposedNGramModelReader::CreateModel(
    const MemoryChunk& chunk, uint32_t offset, uint32_t size) {
  // Counted before any parsing, so failed sub-loads count toward the cap too.
  if (++models_in_load > kMaxModelsPerLoad) {
    return absl::InternalError("[ComposedNGramModelReader] Too many models in one image.");
  }
  // Offsets and sizes are summed in 64 bits; a range past the chunk reads as an empty chunk.
  const MemoryChunk image = uint64_t{offset} + size <= chunk.GetSize()
                                ? chunk.GetSubChunk(offset, size)
                                : MemoryChunk();
  std::unique_ptr<DataModelInterface> model(
      storage_utils::CreateModelWithNameHeader(image, "", nullptr));
  // No recognized type-name header: the image is read as a bare sparse bigram model.
  if (model == nullptr) {
    auto bigram = std::make_unique<BigramModelReader>();
    const absl::StatusOr<size_t> used = bigram->LoadFromMemoryChunk(image, "");
    if (!used.ok()) return used.status();
    return std::unique_ptr<LanguageModelReaderBase>(std::move(bigram));
  }
  // The factory may return any data model, but only language models can be scored.
  auto* language_model = dynamic_cast<LanguageModelReaderBase*>(model.get());
  if (language_model == nullptr) {
    return absl::InternalError("[ComposedNGramModelReader] Sub-model is not a language model.");
  }
  // Released only after the cast succeeds, so ownership passes to the returned pointer. On failure
  // `model` still deletes the object.
  model.release();
  return std::unique_ptr<LanguageModelReaderBase>(language_model);
}

absl::StatusOr<size_t> ComposedNGramModelReader::LoadFromMemoryChunk(
    const MemoryChunk& chunk, const std::string& /*options*/) {
  const size_t size = chunk.GetSize();
  if (size == 0) return absl::InternalError("[ComposedNGramModelReader] Empty chunk.");
  if (size % 8 != 0) {
    return absl::InternalError("[ComposedNGramModelReader] Chunk size is not aligned by 8 bytes.");
  }
  // Built before any sub-model is created, so the recursive loads inside CreateModel see this
  // level's depth. The guard unwinds on every return.
  const NestingGuard nesting;
  if (nesting.too_deep()) {
    return absl::InternalError("[ComposedNGramModelReader] Composed models nest too deeply.");
  }
  const char* base = chunk.GetConstBasePointer();
  if (size < kHeaderSize) {
    return absl::InternalError("[ComposedNGramModelReader] Insufficient chunk for the header.");
  }
  const uint32_t k = ReadU32(base);
  // Division avoids overflow in kHeaderSize + kEntrySize * k. For example, a 32-byte chunk has
  // room for (32 - 12) / 20 = 1 entry, so K = 2 is refused.
  if (k > (size - kHeaderSize) / kEntrySize) {
    return absl::InternalError("[ComposedNGramModelReader] Insufficient chunk for the header.");
  }
  absl::StatusOr<std::unique_ptr<LanguageModelReaderBase>> main =
      CreateModel(chunk, ReadU32(base + 4), ReadU32(base + 8));
  if (!main.ok()) return main.status();
  // A second load replaces the main model, while the definitions and ancillary models are
  // appended.
  main_model_ = *std::move(main);
  for (uint32_t i = 0; i < k; ++i) {
    const char* entry = base + kHeaderSize + kEntrySize * i;
    AncillaryModelDefinition definition;
    definition.first_word_id = ReadU32(entry + 8);
    definition.last_word_id = ReadU32(entry + 12);
    definition.class_word_id = ReadU32(entry + 16);
    // The definition is pushed before its model is created and popped on failure, so definitions_
    // and ancillary_models_ keep the same indices.
    definitions_.push_back(definition);
    class_word_ids_.insert(definition.class_word_id);
    absl::StatusOr<std::unique_ptr<LanguageModelReaderBase>> model =
        CreateModel(chunk, ReadU32(entry), ReadU32(entry + 4));
    if (!model.ok()) {
      definitions_.pop_back();
      return model.status();
    }
    ancillary_models_.push_back(*std::move(model));
  }
  // The whole chunk size, whatever the sub-images actually span.
  return size;
}

absl::Status ComposedNGramModelReader::LoadFromFile(const std::string& /*path*/,
                                                    const std::string& /*options*/) {
  LOG(INFO) << "[ComposedNGramModelReader::LoadModelFromFile] "
            << "Starting loading composed ngram model.";
  return absl::UnimplementedError("[ComposedNGramModelReader] LoadFromFile not implemented.");
}

// Nested images name this type in their headers to load as composed models.
REGISTER_DATA_MODEL("ComposedNGramModelReader", ComposedNGramModelReader,
                    "ComposedNGramModelReader");

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
