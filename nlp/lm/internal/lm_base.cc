/*
 * Gives LMBase its default behaviour. Optional features report false or do nothing, while
 * operations a subclass must supply before use end the process with LOG(FATAL). The calls keyed by
 * a 64-bit history decode it with FindHistory into a stack buffer sized from StoredMaxOrder,
 * append the next word when there is one, and pass the n-gram to the subclass's n-gram method.
 * Sequence and synchronous lookups chain these calls; when has_dummy_lookup is true, a dummy pass
 * runs over the input before WaitForLookups and the real lookups.
 */
#include "nlp/lm/public/lm_base.h"

#include <algorithm>
#include <cstddef>

#include "absl/container/inlined_vector.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/str_format.h"
#include "absl/strings/str_split.h"
#include "absl/strings/string_view.h"

namespace {

// Decoded histories live on the stack up to this many words.
constexpr size_t kInlineWords = 64;
using WordBuffer = absl::InlinedVector<uint32_t, kInlineWords>;

// Clamps a zero or negative order to an empty buffer.
size_t BufferSize(int words) { return words > 0 ? static_cast<size_t>(words) : 0; }

}  // namespace

LMBase::~LMBase() = default;

// Any caller that asks for a tag other than the current default ends here unless a subclass
// overrides this.
void LMBase::SetDefaultTag(uint32_t /*tag*/) { LOG(FATAL) << "SetDefaultTag not implemented"; }

uint32_t LMBase::GetDefaultTag() const { return kNoTag; }

void LMBase::GetTagsUsed(std::vector<uint32_t>* /*tags*/) const {
  // Passes quietly only while has_tagged_models() is false.
  CHECK(!has_tagged_models()) << "LMBase sub-class " << LMType()
                              << " has tagged models but did not implement GetTagsUsed()";
}

void LMBase::SetWeights(const std::vector<float>& /*weights*/) {
  LOG(FATAL) << "SetWeights not implemented";
}

void LMBase::SetStupidFactors(const std::vector<float>& /*factors*/) {
  LOG(FATAL) << "SetStupidFactors not implemented";
}

// Keeps at most UsedMaxOrder() - 1 words: with order 3, history [w1 w2] and word w3, count 3 drops
// 1 and gives [w2 w3]. With order 1, all 3 are dropped, giving an empty n-gram; below UsedMaxOrder
// nothing is dropped.
uint64_t LMBase::GetHistory(const uint64_t& history, uint32_t word) {
  WordBuffer words(BufferSize(StoredMaxOrder() + 1));
  int nwords = 0;
  // An unknown history counts as empty here, whereas Lookup treats it as fatal.
  if (!FindHistory(history, words.data(), &nwords)) nwords = 0;
  CHECK(nwords >= 0 && static_cast<size_t>(nwords) < words.size())
      << LMType() << " decoded a history of " << nwords << " words";
  words[nwords] = word;
  const int count = nwords + 1;
  int dropped = 0;
  if (count >= UsedMaxOrder()) dropped = std::min(count, count - UsedMaxOrder() + 1);
  return GetHistoryFromNGram(words.data() + dropped, count - dropped);
}

void LMBase::LookupNGramNextWords(const uint32_t* /*words*/, int /*nwords*/, int /*max_words*/,
                                  int* /*count*/, const uint32_t** /*next_words*/,
                                  const float** /*scores*/, int* /*nwords_found*/) {
  LOG(FATAL) << "LookupNGramNextWords not implemented";
}

// A no-op by default; SynchronousLookup calls it for every n-gram regardless of
// has_dummy_lookup().
void LMBase::DummyLookupNGram(const uint32_t* /*words*/, int /*nwords*/, uint64_t* /*history*/) {}

void LMBase::DummyLookupNGramNextWords(const uint32_t* /*words*/, int /*nwords*/,
                                       int /*max_words*/) {
  LOG(FATAL) << "DummyLookupNGramNextWords not implemented";
}

void LMBase::StartRawLookupNGram(const uint32_t* /*words*/, int /*nwords*/, uint64_t* /*result*/,
                                 int* /*nwords_found*/) {
  LOG(FATAL) << "StartRawLookupNGram not implemented";
}

// No-op hooks; the synchronous lookups call them around their lookups, so they also work for
// models without batching.
void LMBase::FlushLookups() {}
void LMBase::WaitForLookups() {}
void LMBase::DeleteNGramLookups() {}
void LMBase::DeleteVocabLookups() {}

// Every parameter is refused by default; GetParameter below simply reports false.
void LMBase::SetParameter(const std::string& name, const std::string& value) {
  LOG(FATAL) << "Cannot set parameter " << name << " ( " << value << " ) ";
}

bool LMBase::GetParameter(const std::string& /*name*/, std::string* /*value*/) const {
  return false;
}

void LMBase::GetStats(std::map<std::string, double>* stats) {
  CHECK(stats != nullptr);
  // Leaves the caller an empty map, even one that was filled before.
  stats->clear();
}

void LMBase::GetErrorMessages(std::vector<std::string>* /*messages*/) const {}

// All capability flags default to false; the Dummy* entry points below return early on
// has_dummy_lookup() being false.
bool LMBase::has_tagged_models() const { return false; }
bool LMBase::is_online_combined() const { return false; }
bool LMBase::has_tagged_vocabulary() const { return false; }
bool LMBase::has_dummy_lookup() const { return false; }
bool LMBase::has_lookup_nextwords() const { return false; }
bool LMBase::has_raw_lookup() const { return false; }

void LMBase::DeleteLookups() {
  DeleteNGramLookups();
  DeleteVocabLookups();
}

void LMBase::Strings2WordIDs(const std::vector<std::string>& words, std::vector<uint32_t>* ids) {
  // A null output is ignored; otherwise the ids match the words one for one.
  if (ids == nullptr) return;
  ids->resize(words.size());
  for (size_t i = 0; i < words.size(); ++i) (*ids)[i] = String2WordID(words[i]);
}

void LMBase::WordIDs2Strings(const std::vector<uint32_t>& ids, std::vector<std::string>* words) {
  if (words == nullptr) return;
  words->resize(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) (*words)[i] = WordID2String(ids[i]);
}

std::string LMBase::HistoryToDebugString(const uint64_t& history) const {
  // No spare entry here, because no word is appended.
  WordBuffer words(BufferSize(StoredMaxOrder()));
  int nwords = 0;
  if (!FindHistory(history, words.data(), &nwords)) {
    // The history is printed in hex, as in "[*UNKNOWN HISTORY 0x2a*]".
    return absl::StrFormat("[*UNKNOWN HISTORY 0x%x*]", history);
  }
  return NGramToDebugString(words.data(), nwords);
}

// The history operations below decode a history into a buffer with one spare entry for the
// word that follows it. The check names the failed call as written here, so that the fatal
// line reads as the condition it tested.
float LMBase::Lookup(const uint64_t& old_history, uint32_t word, uint64_t* new_history,
                     int* nwords_found) {
  WordBuffer words(BufferSize(StoredMaxOrder() + 1));
  int nwords = 0;
  // An unknown history is fatal here.
  CHECK(FindHistory(old_history, words.data(), &nwords))
      << absl::StrFormat(": history=%x not found", old_history);
  CHECK(nwords >= 0 && static_cast<size_t>(nwords) < words.size())
      << LMType() << " decoded a history of " << nwords << " words";
  words[nwords] = word;
  // The subclass receives nwords + 1 words, with the new word last.
  return LookupNGram(words.data(), nwords + 1, new_history, nwords_found);
}

void LMBase::DummyLookup(const uint64_t& lm_history, uint32_t word, uint64_t* new_history) {
  // Without dummy support, the history is not even decoded.
  if (!has_dummy_lookup()) return;
  WordBuffer words(BufferSize(StoredMaxOrder() + 1));
  int nwords = 0;
  CHECK(FindHistory(lm_history, words.data(), &nwords))
      << absl::StrFormat(": history=%x not found", lm_history);
  CHECK(nwords >= 0 && static_cast<size_t>(nwords) < words.size())
      << LMType() << " decoded a history of " << nwords << " words";
  words[nwords] = word;
  DummyLookupNGram(words.data(), nwords + 1, new_history);
}

void LMBase::StartRawLookup(const uint64_t& lm_history, uint32_t word, uint64_t* result,
                            int* nwords_found) {
  CHECK(result != nullptr);
  CHECK(nwords_found != nullptr);
  WordBuffer words(BufferSize(StoredMaxOrder() + 1));
  int nwords = 0;
  CHECK(FindHistory(lm_history, words.data(), &nwords))
      << absl::StrFormat(": history=%x not found", lm_history);
  CHECK(nwords >= 0 && static_cast<size_t>(nwords) < words.size())
      << LMType() << " decoded a history of " << nwords << " words";
  words[nwords] = word;
  StartRawLookupNGram(words.data(), nwords + 1, result, nwords_found);
}

void LMBase::LookupNextWords(const uint64_t& lm_history, int max_words, int* count,
                             const uint32_t** next_words, const float** scores,
                             int* nwords_found) {
  // No word is appended, so the buffer needs no spare entry and the history words go on as they
  // are.
  WordBuffer words(BufferSize(StoredMaxOrder()));
  int nwords = 0;
  CHECK(FindHistory(lm_history, words.data(), &nwords));
  LookupNGramNextWords(words.data(), nwords, max_words, count, next_words, scores, nwords_found);
}

void LMBase::LookupNextWordsContinuedBackoff(const uint64_t& lm_history, int max_words, int* count,
                                             std::vector<uint32_t>* next_words,
                                             std::vector<float>* scores,
                                             std::vector<int>* orders) {
  WordBuffer words(BufferSize(StoredMaxOrder()));
  int nwords = 0;
  CHECK(FindHistory(lm_history, words.data(), &nwords));
  LookupNGramNextWordsContinuedBackoff(words.data(), nwords, max_words, count, next_words, scores,
                                       orders);
}

void LMBase::LookupNGramNextWordsContinuedBackoff(
    const uint32_t* /*words*/, int /*nwords*/, int /*max_words*/, int* /*count*/,
    std::vector<uint32_t>* /*next_words*/, std::vector<float>* /*scores*/,
    std::vector<int>* /*orders*/) {
  // Reached only when a caller uses continued backoff on a model that does not override it.
  LOG(FATAL) << "LookupNGramNextWordsContinuedBackoff not implemented.";
}

void LMBase::DummyLookupNextWords(const uint64_t& lm_history, int max_words) {
  if (!has_dummy_lookup()) return;
  WordBuffer words(BufferSize(StoredMaxOrder()));
  int nwords = 0;
  CHECK(FindHistory(lm_history, words.data(), &nwords));
  DummyLookupNGramNextWords(words.data(), nwords, max_words);
}

void LMBase::DummyLookupSequence(const uint32_t* words, int nwords, bool sentence_start,
                                 bool sentence_end) {
  if (!has_dummy_lookup()) return;
  CHECK(words != nullptr);
  CHECK(nwords >= 0);
  // The same history chain as LookupSequence, so a dummy pass matches the real lookups that
  // follow.
  uint64_t history = sentence_start ? SentenceStartHistory() : NullHistory();
  for (int i = 0; i < nwords; ++i) DummyLookup(history, words[i], &history);
  // The sentence end needs no new history, so nullptr is passed.
  if (sentence_end) DummyLookup(history, SentenceEndID(), nullptr);
}

float LMBase::LookupSequence(const uint32_t* words, int nwords, bool sentence_start,
                             bool sentence_end) {
  CHECK(words != nullptr);
  CHECK(nwords >= 0);
  // For words [w1 w2] with both flags set: start → h1 → h2, then the sentence end after h2, giving
  // three costs.
  uint64_t history = sentence_start ? SentenceStartHistory() : NullHistory();
  // Summed in double and cast once at the end.
  double sum = 0;
  for (int i = 0; i < nwords; ++i) sum += Lookup(history, words[i], &history, nullptr);
  if (sentence_end) sum += Lookup(history, SentenceEndID(), nullptr, nullptr);
  return static_cast<float>(sum);
}

void LMBase::SynchronousLookupSequence(const std::vector<uint32_t>& tags,
                                       const std::vector<std::string>& words, bool sentence_start,
                                       bool sentence_end, std::vector<float>* costs) {
  CHECK(costs != nullptr);
  // Clears pending lookups, then records the tag so it can be restored at the end.
  DeleteLookups();
  const uint32_t original_tag = GetDefaultTag();
  std::vector<uint32_t> ids;
  // With an untagged vocabulary, ids are the same for every tag and are computed once.
  if (!has_tagged_vocabulary()) Strings2WordIDs(words, &ids);
  // An empty sentence still scores its end: hand the sequence calls a valid pointer.
  const uint32_t no_words = 0;
  auto select_tag = [&](uint32_t tag) {
    // Calling SetDefaultTag only on a change lets the base class, whose default is kNoTag, run
    // with the tag kNoTag alone.
    if (tag != GetDefaultTag()) SetDefaultTag(tag);
    if (has_tagged_vocabulary()) Strings2WordIDs(words, &ids);
  };
  if (has_dummy_lookup()) {
    for (uint32_t tag : tags) {
      select_tag(tag);
      // All tags get their dummy pass before a single WaitForLookups.
      DummyLookupSequence(ids.empty() ? &no_words : ids.data(), static_cast<int>(ids.size()),
                          sentence_start, sentence_end);
    }
    WaitForLookups();
  }
  costs->resize(tags.size());
  for (size_t i = 0; i < tags.size(); ++i) {
    select_tag(tags[i]);
    (*costs)[i] = LookupSequence(ids.empty() ? &no_words : ids.data(),
                                 static_cast<int>(ids.size()), sentence_start, sentence_end);
  }
  // Restores the tag that was the default on entry.
  if (GetDefaultTag() != original_tag) SetDefaultTag(original_tag);
}

float LMBase::SynchronousLookupSequence(const std::vector<std::string>& words,
                                        bool sentence_start, bool sentence_end) {
  std::vector<float> costs;
  // Scores with the current default tag, so for the base class no tag switch happens.
  SynchronousLookupSequence({GetDefaultTag()}, words, sentence_start, sentence_end, &costs);
  CHECK(costs.size() == 1);
  return costs[0];
}

void LMBase::SynchronousLookup(const std::vector<std::string>& ngrams, std::vector<float>* costs,
                               std::vector<int>* nwords_found) {
  CHECK(costs != nullptr);
  costs->resize(ngrams.size());
  if (nwords_found != nullptr) nwords_found->resize(ngrams.size());
  std::vector<std::string> words;
  std::vector<int> counts;
  counts.reserve(ngrams.size());
  for (const std::string& ngram : ngrams) {
    const size_t oldsize = words.size();
    // Every part counts, empty ones included: "a  b" gives three words, and an empty n-gram gives
    // one empty word.
    for (absl::string_view piece : absl::StrSplit(ngram, ' ')) words.emplace_back(piece);
    CHECK(words.size() > oldsize);
    counts.push_back(static_cast<int>(words.size() - oldsize));
  }
  // Clears any earlier pending lookups before issuing new ones.
  DeleteLookups();
  std::vector<uint32_t> ids;
  Strings2WordIDs(words, &ids);

  size_t pos = 0;
  for (int count : counts) {
    // The first pass issues a dummy lookup for every n-gram; WaitForLookups then runs once before
    // the real pass.
    DummyLookupNGram(ids.data() + pos, count, nullptr);
    pos += count;
  }
  // The counts must use up every id exactly.
  CHECK(pos == ids.size());
  WaitForLookups();

  pos = 0;
  for (size_t i = 0; i < counts.size(); ++i) {
    int found = 0;
    (*costs)[i] = LookupNGram(ids.data() + pos, counts[i], nullptr, &found);
    if (nwords_found != nullptr) (*nwords_found)[i] = found;
    pos += counts[i];
  }
  CHECK(pos == ids.size());
}

float LMBase::SynchronousLookupOne(const std::string& ngram, int* nwords_found) {
  std::vector<float> costs;
  std::vector<int> nwordsfoundlist;
  // Always asks for the found counts so the one value can be passed back.
  SynchronousLookup({ngram}, &costs, &nwordsfoundlist);
  CHECK(costs.size() == 1);
  CHECK(nwordsfoundlist.size() == 1);
  if (nwords_found != nullptr) *nwords_found = nwordsfoundlist[0];
  return costs[0];
}

void LMBase::ResetStaticCache(int /*unused*/) {
  LOG(FATAL) << "ResetStaticCache() is not implemented.";
}

std::string LMBase::NGramToDebugString(const uint32_t* words, int nwords) {
  CHECK(nwords >= 0);
  // A null pointer is allowed only when there are no words.
  if (nwords > 0) CHECK(words != nullptr);
  std::string text = "[";
  for (int i = 0; i < nwords; ++i) {
    if (i > 0) text += ' ';
    // Ids are printed as signed 32-bit values, so 4294967295 shows as -1, as in "[3 -1]".
    absl::StrAppendFormat(&text, "%d", static_cast<int32_t>(words[i]));
  }
  text += ']';
  return text;
}

std::string LMBase::NGramToDebugString(uint32_t tag, const uint32_t* words, int nwords) {
  std::string text = NGramToDebugString(words, nwords);
  // Only a real tag adds a prefix, as in "7:[1 2]".
  if (tag == kNoTag) return text;
  return absl::StrFormat("%u:", tag) + text;
}
