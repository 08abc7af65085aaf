// TokenizeAdvisor: judges whether a token would improve the best tokenisation found so far, and
// LeastSpecialTypeTokenizeAdvisor, which keeps, per vertex, the least number of "special" input
// units (covered by unknown tokens, or by initials) on any accepted token path from vertex 0.
//
//   LeastSpecialTypeTokenizeAdvisor advisor(
//       [](uint32_t id) { return token_utils::IsUnknown(id); });
//   if (advisor.AdviceAddToken(id, start, end, units) >= 0) advisor.AddToken(id, start, end, units);
//
// The count of a vertex v is v + 1 (worse than any path, which covers at most v units) when v is
// negative or has no count yet. Not thread-safe.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKENIZE_ADVISOR_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKENIZE_ADVISOR_H_

#include <cstdint>
#include <functional>
#include <vector>

namespace i18n_input {
namespace engine {
namespace hmm {

class TokenizeAdvisor {
 public:
  virtual ~TokenizeAdvisor() = default;
  // Positive when a token from `start` to `end` covering `units` input units would improve the
  // best result at `end`, 0 when it would equal it, negative when it would be worse.
  virtual int32_t AdviceAddToken(uint64_t id, int16_t start, int16_t end, int units) const = 0;
  // Takes the token into account; true when accepted.
  virtual bool AddToken(uint64_t id, int16_t start, int16_t end, int units) = 0;
  // Forgets everything from `vertex` on.
  virtual void ResetFrom(int16_t vertex) = 0;
};

class LeastSpecialTypeTokenizeAdvisor : public TokenizeAdvisor {
 public:
  // Marks a vertex without a count.
  static constexpr int32_t kMaxNum = 32767;

  // `is_special` decides from the low 32 bits of a token id whether its units count.
  explicit LeastSpecialTypeTokenizeAdvisor(std::function<bool(uint32_t)> is_special);

  // count(end) - count(start) - (units when the token is special, else 0). Changes nothing.
  int32_t AdviceAddToken(uint64_t id, int16_t start, int16_t end, int units) const override;
  // Lowers the count of `end` to count(start) plus the token's special units; always true.
  bool AddToken(uint64_t id, int16_t start, int16_t end, int units) override;
  // Keeps the counts of the vertices below max(`vertex`, 1); vertex 0 always counts 0.
  void ResetFrom(int16_t vertex) override;
  // The count of `vertex`.
  int32_t GetSpecialTokenCount(int vertex) const;

 private:
  int32_t SpecialUnits(uint64_t id, int units) const;

  std::function<bool(uint32_t)> is_special_;
  std::vector<int32_t> least_counts_;  // per vertex; kMaxNum for none
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKENIZE_ADVISOR_H_
