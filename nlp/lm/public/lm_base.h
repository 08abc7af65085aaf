// LMBase: the n-gram language-model interface. Words are 32-bit ids; a history is an opaque
// 64-bit value that a model makes from the last words before the next one and decodes again.
//
//   uint64_t history = lm->SentenceStartHistory();
//   float score = 0;
//   for (uint32_t word : words) score += lm->Lookup(history, word, &history, nullptr);
//   score += lm->Lookup(history, lm->SentenceEndID(), nullptr, nullptr);
//
// A model implements the vocabulary, the special ids, the histories (`FindHistory`,
// `GetHistoryFromNGram`) and `LookupNGram`; this class builds the history lookups, sequence
// scoring, the batched lookups and the debug texts on top of them. Batched lookups announce their
// n-grams first (`DummyLookup*`, then `WaitForLookups`) so that a model that fetches scores
// asynchronously can start early; the defaults of those calls do nothing.
//
// Errors: the operations a model does not support, null required out-parameters, negative counts
// and histories the model never made are programming errors: they stop the process with a fatal
// log line naming the operation or the failed condition. Unknown words are not errors (models
// map them to `UnkID()`).
//
// Thread-safety: this class keeps no state. A loaded model may be looked up from several threads
// at once unless someone calls `SetMaxOrder`, the tag operations or the lookup-queue operations.
#ifndef NLP_LM_PUBLIC_LM_BASE_H_
#define NLP_LM_PUBLIC_LM_BASE_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class LMBase {
 public:
  // The tag of an untagged model.
  static constexpr uint32_t kNoTag = 0xFFFFFFFF;

  LMBase() = default;
  LMBase(const LMBase&) = delete;
  LMBase& operator=(const LMBase&) = delete;
  virtual ~LMBase();

  // The model type's name, e.g. "i18n_input.engine.hmm.ArrayBigramModelReader".
  virtual std::string LMType() const = 0;

  // Vocabulary.
  virtual uint32_t String2WordID(const std::string& word) = 0;
  virtual std::string WordID2String(uint32_t id) = 0;
  virtual uint32_t VocSize() const = 0;
  virtual uint32_t MaxTermID() const = 0;
  virtual uint32_t SentenceStartID() const = 0;
  virtual uint32_t SentenceEndID() const = 0;
  virtual uint32_t UnkID() const = 0;
  virtual uint32_t NoneID() const = 0;
  virtual uint32_t UnkNotInTestvocID() const = 0;

  // Histories.
  virtual uint64_t NullHistory() const = 0;
  virtual uint64_t SentenceStartHistory() const = 0;

  // The score of the last of `nwords` words given the ones before it (oldest first). `history`
  // (optional) receives the history after the last word, `nwords_found` (optional) the number of
  // words of the n-gram that the model matched.
  virtual float LookupNGram(const uint32_t* words, int nwords, uint64_t* history,
                            int* nwords_found) = 0;
  // Decodes `history` into its words (oldest first, at most StoredMaxOrder() of them) and their
  // count. False when the value is not a history of this model.
  virtual bool FindHistory(const uint64_t& history, uint32_t* words, int* nwords) const = 0;
  virtual uint64_t GetHistoryFromNGram(const uint32_t* words, int nwords) = 0;
  // The highest order the model stores, and the one used for new histories (a history keeps at
  // most UsedMaxOrder() - 1 words).
  virtual int StoredMaxOrder() const = 0;
  virtual int UsedMaxOrder() const = 0;
  virtual void SetMaxOrder(int order) = 0;

  // Tags select one of several internal models of a tagged model. Untagged models answer kNoTag
  // and stop the process on SetDefaultTag.
  virtual void SetDefaultTag(uint32_t tag);
  virtual uint32_t GetDefaultTag() const;
  virtual void GetTagsUsed(std::vector<uint32_t>* tags) const;

  // Not supported by default (fatal).
  virtual void SetWeights(const std::vector<float>& weights);
  virtual void SetStupidFactors(const std::vector<float>& factors);

  // The history after `word` follows `history`: its words plus `word`, cut to the newest
  // UsedMaxOrder() - 1. A history the model cannot decode counts as empty.
  virtual uint64_t GetHistory(const uint64_t& history, uint32_t word);

  // Next-word lists of the n-gram `words` (fatal by default).
  virtual void LookupNGramNextWords(const uint32_t* words, int nwords, int max_words, int* count,
                                    const uint32_t** next_words, const float** scores,
                                    int* nwords_found);

  // Announcements of later lookups (nothing by default, or fatal where stated).
  virtual void DummyLookupNGram(const uint32_t* words, int nwords, uint64_t* history);
  virtual void DummyLookupNGramNextWords(const uint32_t* words, int nwords, int max_words);
  virtual void StartRawLookupNGram(const uint32_t* words, int nwords, uint64_t* result,
                                   int* nwords_found);

  // The lookup queue (nothing by default).
  virtual void FlushLookups();
  virtual void WaitForLookups();
  virtual void DeleteNGramLookups();
  virtual void DeleteVocabLookups();

  // Named parameters: setting one is fatal by default; getting answers false.
  virtual void SetParameter(const std::string& name, const std::string& value);
  virtual bool GetParameter(const std::string& name, std::string* value) const;
  // Clears `stats`, which must not be null; a model may add its figures.
  virtual void GetStats(std::map<std::string, double>* stats);
  virtual void GetErrorMessages(std::vector<std::string>* messages) const;

  // What the model supports beyond the basics (all false by default).
  virtual bool has_tagged_models() const;
  virtual bool is_online_combined() const;
  virtual bool has_tagged_vocabulary() const;
  virtual bool has_dummy_lookup() const;
  virtual bool has_lookup_nextwords() const;
  virtual bool has_raw_lookup() const;

  // DeleteNGramLookups(), then DeleteVocabLookups().
  virtual void DeleteLookups();

  // Word lists through String2WordID / WordID2String; a null output is left alone.
  virtual void Strings2WordIDs(const std::vector<std::string>& words, std::vector<uint32_t>* ids);
  virtual void WordIDs2Strings(const std::vector<uint32_t>& ids, std::vector<std::string>* words);

  // The words of `history` as NGramToDebugString writes them, or "[*UNKNOWN HISTORY 0x...*]".
  virtual std::string HistoryToDebugString(const uint64_t& history) const;

  // LookupNGram of the words of `history` followed by `word`. `history` must be a history of
  // this model (fatal otherwise).
  virtual float Lookup(const uint64_t& history, uint32_t word, uint64_t* new_history,
                       int* nwords_found);
  // The history-based forms of the announcements and next-word lists; each decodes `history`
  // (fatal when it cannot) and calls its n-gram form.
  virtual void DummyLookup(const uint64_t& history, uint32_t word, uint64_t* new_history);
  virtual void StartRawLookup(const uint64_t& history, uint32_t word, uint64_t* result,
                              int* nwords_found);
  virtual void LookupNextWords(const uint64_t& history, int max_words, int* count,
                               const uint32_t** next_words, const float** scores,
                               int* nwords_found);
  virtual void LookupNextWordsContinuedBackoff(const uint64_t& history, int max_words, int* count,
                                               std::vector<uint32_t>* next_words,
                                               std::vector<float>* scores,
                                               std::vector<int>* orders);
  // Fatal by default.
  virtual void LookupNGramNextWordsContinuedBackoff(const uint32_t* words, int nwords,
                                                    int max_words, int* count,
                                                    std::vector<uint32_t>* next_words,
                                                    std::vector<float>* scores,
                                                    std::vector<int>* orders);
  virtual void DummyLookupNextWords(const uint64_t& history, int max_words);

  // Scores the sequence `words` (non-null; nwords >= 0) word by word, from the sentence-start
  // history when `sentence_start` and from the null history otherwise, and adds the score of
  // the sentence end when `sentence_end`. The Dummy form only announces those lookups.
  virtual void DummyLookupSequence(const uint32_t* words, int nwords, bool sentence_start,
                                   bool sentence_end);
  virtual float LookupSequence(const uint32_t* words, int nwords, bool sentence_start,
                               bool sentence_end);
  // The score of `words` under each of `tags` (an untagged model accepts only kNoTag), stored
  // in `costs` (non-null) in tag order; the default tag is restored afterwards.
  virtual void SynchronousLookupSequence(const std::vector<uint32_t>& tags,
                                         const std::vector<std::string>& words,
                                         bool sentence_start, bool sentence_end,
                                         std::vector<float>* costs);
  // The score of `words` under the default tag.
  virtual float SynchronousLookupSequence(const std::vector<std::string>& words,
                                          bool sentence_start, bool sentence_end);
  // Scores each n-gram, given as words separated by single spaces, with LookupNGram; `costs`
  // (non-null) and `nwords_found` (optional) receive one entry per n-gram.
  virtual void SynchronousLookup(const std::vector<std::string>& ngrams, std::vector<float>* costs,
                                 std::vector<int>* nwords_found);
  virtual float SynchronousLookupOne(const std::string& ngram, int* nwords_found);

  // Fatal by default.
  virtual void ResetStaticCache(int);

  // "[1 2 3]": the ids printed as signed numbers, "[]" for none. `words` may be null only when
  // `nwords` is 0; a negative `nwords` is fatal.
  static std::string NGramToDebugString(const uint32_t* words, int nwords);
  // The same text, preceded by "<tag>:" unless `tag` is kNoTag.
  static std::string NGramToDebugString(uint32_t tag, const uint32_t* words, int nwords);
};

#endif  // NLP_LM_PUBLIC_LM_BASE_H_
