// NextWordCandidates: the best next words of a back-off n-gram model's listing, collected while
// the model walks from the longest context to shorter ones. A word is taken the first time it is
// offered (the longest context that holds it), later offers of it are skipped even when they
// score higher. Once `max_count` words have been seen the kept ones form a min-heap on the score
// (the smallest on top): a new word that scores below the top is dropped, otherwise it replaces
// the top.
//
//   NextWordCandidates candidates(max_count);
//   while (!candidates.full() && node != 0) {
//     for (each word w of node) candidates.Offer(w, backoff_so_far - cost(w), order);
//     ...back off...
//   }
//   candidates.AppendTo(&words, &scores, &orders);
//
// The kept words come out in insertion order when fewer than `max_count` were seen, in heap
// order otherwise; they are not sorted. Not thread-safe; one object per listing.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_NEXT_WORD_CANDIDATES_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_NEXT_WORD_CANDIDATES_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "absl/container/flat_hash_set.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class NextWordCandidates {
 public:
  // `max_count` must be at least 1.
  explicit NextWordCandidates(int max_count) : limit_(static_cast<size_t>(max_count)) {
    kept_.reserve(limit_ + 1);
  }

  // Whether `max_count` distinct words have been offered.
  bool full() const { return seen_.size() >= limit_; }

  void Offer(uint32_t word, float score, int order) {
    if (!seen_.insert(word).second) return;
    const Candidate candidate = {score, word, order};
    if (seen_.size() > limit_) {
      if (candidate.score < kept_.front().score) return;
      ReplaceSmallest(candidate);
      return;
    }
    kept_.push_back(candidate);
    if (seen_.size() == limit_) std::make_heap(kept_.begin(), kept_.end(), HigherScore);
  }

  size_t size() const { return kept_.size(); }

  // Appends the kept words, their scores and (when `orders` is given) their orders.
  void AppendTo(std::vector<uint32_t>* words, std::vector<float>* scores,
                std::vector<int>* orders) const {
    for (const Candidate& candidate : kept_) {
      words->push_back(candidate.word);
      scores->push_back(candidate.score);
      if (orders != nullptr) orders->push_back(candidate.order);
    }
  }

 private:
  struct Candidate {
    float score;
    uint32_t word;
    int order;
  };

  // The heap order: std::make_heap with it puts the smallest score on top.
  static bool HigherScore(const Candidate& a, const Candidate& b) { return a.score > b.score; }

  // Puts `candidate` on top in place of the smallest and lets it sink to its place.
  void ReplaceSmallest(const Candidate& candidate) {
    size_t i = 0;
    while (true) {
      size_t child = 2 * i + 1;
      if (child >= kept_.size()) break;
      if (child + 1 < kept_.size() && kept_[child + 1].score < kept_[child].score) ++child;
      if (!(kept_[child].score < candidate.score)) break;
      kept_[i] = kept_[child];
      i = child;
    }
    kept_[i] = candidate;
  }

  size_t limit_;
  absl::flat_hash_set<uint32_t> seen_;
  std::vector<Candidate> kept_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_NEXT_WORD_CANDIDATES_H_
