/*
 * Implements the token-shape features and the character n-gram walker. CharNgramExtractor moves a
 * start and an end offset forward one character at a time and calls back with the bytes between
 * them. CategorySentenceFeature stores one category per token in a workspace during Preprocess;
 * Compute reads it or falls back to computing directly. HashedCharNgramsFunction hashes each
 * n-gram of the word, optionally framed by marks, and WordByte picks one byte by signed position.
 */
#include "nlp/lumo/components/postags/mobile/word_features.h"

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "nlp/lumo/components/common/mobile/workspace.h"
#include "nlp/lumo/components/segmentation/mobile/segmenter_utils.h"
#include "util/utf8/internal/unicodeprops.h"

namespace nlp_lumo {
namespace {

constexpr uint32_t kHashSeed = 0xBEEF;

// The byte length of the character that starts with `lead`, from its high four bits.
int CharLength(char lead) {
  static const uint8_t kLengths[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 3, 4};
  return kLengths[static_cast<uint8_t>(lead) >> 4];
}

}  // namespace

CharNgramExtractor::CharNgramExtractor(int ngram_size) : ngram_size_(ngram_size) {
  CHECK_GT(ngram_size, 0);
}

void CharNgramExtractor::ProcessWord(
    absl::string_view word, const std::function<void(absl::string_view)>& callback) const {
  if (word.empty()) return;
  const size_t size = word.size();
  size_t end = 0;
  // Steps ngram_size_ characters to find the end of the first window; a shorter word returns
  // before any callback, e.g. "ab" with size 3 stops when end reaches 2.
  for (int i = 0; i < ngram_size_; ++i) {
    if (end >= size) return;
    end += CharLength(word[end]);
  }
  // A lead byte whose length runs past the word is clamped, so substr never reads beyond it.
  if (end > size) end = size;
  size_t start = 0;
  while (true) {
    callback(word.substr(start, end - start));
    // The window that reaches the word's end is the last; otherwise both edges advance one
    // character, so "^ab$" with size 3 gives "^ab" then "ab$".
    if (end >= size) return;
    start += CharLength(word[start]);
    end += CharLength(word[end]);
    if (end > size) end = size;
  }
}

namespace mobile {

std::string ByteFeatureType::GetFeatureValueName(FeatureValue value) const {
  // Other values are taken modulo 256 and printed as that single byte.
  if (value == 256) return "<NULL>";
  return std::string(1, static_cast<char>(static_cast<uint8_t>(value % 256)));
}

bool CategorySentenceFeature::Init(TaskContext* /*context*/) {
  set_feature_type(new NumericFeatureType(name(), num_categories_));
  return true;
}

void CategorySentenceFeature::RequestWorkspaces(WorkspaceRegistry* registry) {
  workspace_index_ = registry->Request<VectorIntWorkspace>(name());
}

void CategorySentenceFeature::Preprocess(WorkspaceSet* workspaces,
                                         const Sentence* sentence) const {
  // Skips when no workspace was requested or one is already set, so categories are computed at
  // most once per workspace set.
  if (workspace_index_ == -1 || workspaces->Has<VectorIntWorkspace>(workspace_index_)) return;
  auto* categories = new VectorIntWorkspace(sentence->token_size(), num_categories_);
  for (int i = 0; i < sentence->token_size(); ++i) {
    categories->set_element(i, GetCategory(*sentence, i));
  }
  workspaces->Set(workspace_index_, categories);
}

FeatureValue CategorySentenceFeature::Compute(const WorkspaceSet& workspaces,
                                              const Sentence& sentence, int index) const {
  // Outside positions get num_categories_, one past the last real category.
  if (index < 0 || index >= sentence.token_size()) return num_categories_;
  if (workspace_index_ != -1 && workspaces.Has<VectorIntWorkspace>(workspace_index_)) {
    const auto& categories = workspaces.Get<VectorIntWorkspace>(workspace_index_);
    if (index < categories.size()) return categories.element(index);
  }
  return GetCategory(sentence, index);
}

bool Capitalization::Setup(TaskContext* /*context*/) {
  utf8_ = GetBoolParameter("utf8", false);
  return true;
}

int32_t Capitalization::GetCategory(const Sentence& sentence, int index) const {
  const std::string& word = sentence.token(index).word();
  bool upper = false;
  bool lower = false;
  if (utf8_) {
    // Stops early once both cases are seen; each UnicodeProps check reads the character starting
    // at offset i.
    for (size_t i = 0; i < word.size() && !(upper && lower); i += CharLength(word[i])) {
      const absl::string_view rest(word.data() + i, word.size() - i);
      if (!upper) upper = UnicodeProps::IsUTF8Upper(rest);
      if (!lower) lower = UnicodeProps::IsUTF8Lower(rest);
    }
  } else {
    for (char c : word) {
      upper = upper || (c >= 'A' && c <= 'Z');
      lower = lower || (c >= 'a' && c <= 'z');
    }
  }
  if (lower && !upper) return 0;
  if (upper && !lower) return 1;
  if (upper && lower) {
    const bool sentence_start =
        index == 0 || sentence.token(index).break_level() >= Token::SENTENCE_BREAK;
    return sentence_start ? 3 : 2;
  }
  return 4;
}

constexpr char HashedCharNgramsFunction::kStart[];
constexpr char HashedCharNgramsFunction::kEnd[];

bool HashedCharNgramsFunction::Setup(TaskContext* /*context*/) {
  include_terminators_ = GetBoolParameter("include_terminators", false);
  id_dim_ = GetIntParameter("id_dim", 10000);
  use_outside_ = GetBoolParameter("use_outside", false);
  const int size = GetIntParameter("size", 3);
  if (size < 1) {
    LOG(ERROR) << "hashed-char-ngrams size must be positive, got " << size;
    return false;
  }
  extractor_ = std::make_unique<CharNgramExtractor>(size);
  return true;
}

bool HashedCharNgramsFunction::Init(TaskContext* /*context*/) {
  if (id_dim_ < 1) {
    LOG(ERROR) << "hashed-char-ngrams id_dim must be positive, got " << id_dim_;
    return false;
  }
  // The extra slot holds the outside value id_dim, so id_dim 7 gives a domain of 8.
  set_feature_type(new NumericFeatureType(name(), use_outside_ ? id_dim_ + 1 : id_dim_));
  return true;
}

void HashedCharNgramsFunction::Evaluate(const WorkspaceSet& /*workspaces*/,
                                        const Sentence& sentence, int index,
                                        FeatureVector* result) const {
  if (index < 0 || index >= sentence.token_size()) {
    if (use_outside_) result->add(feature_type(), id_dim_);
    return;
  }
  const std::string& word = sentence.token(index).word();
  // With terminators "ab" becomes "^ab$", which yields two trigrams where the bare word yields
  // none.
  const std::string text = include_terminators_ ? kStart + word + kEnd : word;
  extractor_->ProcessWord(text, [&](absl::string_view ngram) {
    const uint32_t hash = utils::Hash32(ngram.data(), ngram.size(), kHashSeed);
    // Each n-gram adds one value, so a word adds several values or none.
    result->add(feature_type(), hash % static_cast<uint32_t>(id_dim_));
  });
}

bool WordByte::Init(TaskContext* /*context*/) {
  set_feature_type(new ByteFeatureType(name()));
  return true;
}

FeatureValue WordByte::Compute(const WorkspaceSet& /*workspaces*/, const Sentence& sentence,
                               int index) const {
  if (index < 0 || index >= sentence.token_size()) return 256;
  const std::string& word = sentence.token(index).word();
  int64_t position = descriptor()->argument();
  // A negative argument counts from the end: -1 on "abc" becomes 2 and reads 'c', while -4 becomes
  // -1 and gives 256.
  if (position < 0) position += static_cast<int64_t>(word.size());
  if (position < 0 || position >= static_cast<int64_t>(word.size())) return 256;
  return static_cast<uint8_t>(word[position]);
}

LUMO_REGISTER_CLASS_COMPONENT(SentenceIndexFeature, "capitalization", Capitalization);
LUMO_REGISTER_CLASS_COMPONENT(SentenceIndexFeature, "hashed-char-ngrams",
                              HashedCharNgramsFunction);
LUMO_REGISTER_CLASS_COMPONENT(SentenceIndexFeature, "word-byte", WordByte);

}  // namespace mobile
}  // namespace nlp_lumo
