// keyboard::decoder::LexiconInterface: a lexicon walked one node at a time from its root, as the
// keyboard decoders walk the words a dictionary can spell. A LexiconNode is a small value whose
// 64-bit word the implementing dictionary gives its own meaning.
//
//   std::unique_ptr<LexiconInterface> lexicon(dictionary.GetTraversableLexiconInterface(nullptr));
//   std::vector<LexiconNode> children;
//   lexicon->GetChildren(lexicon->GetRootNode(), &children);
//
// A lexicon view points into its dictionary and must not outlive it; it is used by one thread.
#ifndef I18N_INPUT_ENGINE_HMM_PUBLIC_LEXICON_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_PUBLIC_LEXICON_INTERFACE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace keyboard {
namespace decoder {

struct LexiconNode {
  uint32_t code = 0;  // the label of the step into the node (a byte or a code point)
  uint64_t data = 0;  // the dictionary's own position
};

class LexiconInterface {
 public:
  virtual ~LexiconInterface() = default;
  virtual LexiconNode GetRootNode() const = 0;
  // The text spelled from the root to `node`.
  virtual std::string GetKey(const LexiconNode& node) const = 0;
  // Replaces `*children` with the children of `node`.
  virtual void GetChildren(const LexiconNode& node, std::vector<LexiconNode>* children) const = 0;
  // The log probability of the word ending at `node`; false when none ends there.
  virtual bool TermLogProb(const LexiconNode& node, float* log_prob) const = 0;
  virtual bool PrefixLogProb(const LexiconNode& node, float* log_prob) const = 0;
  // Whether a word ends at `node`; this version asks TermLogProb.
  virtual bool IsEndOfTerm(const LexiconNode& node) const {
    float log_prob = 0;
    return TermLogProb(node, &log_prob);
  }
  virtual bool HasPrefixProbabilities() const = 0;
  virtual bool EncodesCodepoints() const = 0;
};

}  // namespace decoder
}  // namespace keyboard

#endif  // I18N_INPUT_ENGINE_HMM_PUBLIC_LEXICON_INTERFACE_H_
