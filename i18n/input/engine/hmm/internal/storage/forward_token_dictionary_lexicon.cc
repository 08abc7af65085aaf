// The lexicon view of ForwardTokenDictionary: a walk of its trie one character at a time, for the
// keyboard decoders. A node's data holds the trie's traversable node id (bits 0-31), the length of
// the trie label that leads into that node (bits 32-47) and how far into the label the walk has
// read (bits 48-63), so a multi-byte label is entered one byte per step.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "absl/log/log.h"
#include "i18n/input/engine/hmm/internal/storage/forward_token_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/unicode_block_encoding.h"
#include "util/utf8/internal/rune.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using keyboard::decoder::LexiconNode;

// TermLogProb reports no term for a token whose entry in the token ID table has this bit set, even
// when the walk ends exactly on its node.
constexpr uint64_t kInitialTokenBit = uint64_t{1} << 21;
// Each of the two upper fields of node.data is 16 bits wide, so GetChildren skips any edge label
// longer than this, since its length could not be stored.
constexpr uint64_t kFieldMask = 0xFFFF;

// The node id is the low 32 bits of data; the label length and the offset are the two 16-bit
// fields above it.
uint32_t TraversableId(const LexiconNode& node) { return static_cast<uint32_t>(node.data); }
uint64_t LabelLength(const LexiconNode& node) { return (node.data >> 32) & kFieldMask; }
uint64_t LabelOffset(const LexiconNode& node) { return (node.data >> 48) & kFieldMask; }

// The label length and offset must fit in 16 bits each, or they would spill into the neighbouring
// field. For example, id 5, label length 3 and offset 1 pack to 5 | 3 << 32 | 1 << 48.
LexiconNode MakeNode(uint32_t code, uint32_t id, uint64_t label_length, uint64_t offset) {
  LexiconNode node;
  node.code = code;
  node.data = id | (label_length << 32) | (offset << 48);
  return node;
}

// Whether the walk has read the whole label leading into `node` (the root has none).
bool AtEndOfLabel(const LexiconNode& node) { return LabelOffset(node) + 1 >= LabelLength(node); }

}  // namespace

// Every node handed out carries a trie traversable id, so a decoder can only walk forward from
// GetRootNode through GetChildren. Nodes partway through a label share the trie id of the node the
// label leads into.
class ForwardTokenDictionary::TraversableLexiconImpl : public keyboard::decoder::LexiconInterface {
 public:
  // An encoding is set up only when the meta data says the trie stores encoded tokens. If
  // SetLanguage fails, encoding_ is dropped, and GetKey and CharacterOf then work on raw label
  // bytes.
  explicit TraversableLexiconImpl(const ForwardTokenDictionary* dictionary)
      : dictionary_(dictionary) {
    if (!dictionary->meta_.encoded_token_trie()) return;
    encoding_ = std::make_unique<UnicodeBlockEncoding>();
    if (!encoding_->SetLanguage(dictionary->GetLanguage())) {
      LOG(ERROR) << "Failed to initialize UnicodeBlockEncoding for language: "
                 << dictionary->GetLanguage();
      encoding_.reset();
    }
  }

  // The root has label length 0 and offset 0, so AtEndOfLabel holds for it (0 + 1 >= 0), and
  // GetChildren lists its outgoing edges at once.
  LexiconNode GetRootNode() const override {
    uint32_t root = 0;
    dictionary_->trie_->GetRootTraversableNodeId(&root);
    return MakeNode(0, root, 0, 0);
  }

  // The trie key runs to the end of the whole label, so the bytes not yet read are cut off. With a
  // label of length 3 at offset 0, unread = 3 - min(3, 1) = 2, and two bytes are dropped. If the
  // trimmed key does not decode, for instance because the cut split an encoded character, the raw
  // bytes are returned.
  std::string GetKey(const LexiconNode& node) const override {
    std::string key;
    if (!dictionary_->trie_->GetKeyByTraversableNodeId(TraversableId(node), &key)) return "";
    // The bytes of the label beyond the walk's offset are not read yet.
    const uint64_t unread = LabelLength(node) - std::min(LabelLength(node), LabelOffset(node) + 1);
    key.resize(key.size() - std::min<size_t>(key.size(), unread));
    if (encoding_ == nullptr) return key;
    std::string decoded;
    if (!encoding_->Decode(key, &decoded)) return key;
    return decoded;
  }

  // Midway through a label, the only child is the next byte of that same label, with the same trie
  // id and the offset moved on by one. At the end of a label, there is one child per non-empty
  // outgoing edge, each at offset 0. For example, the edge "abc" is walked as offsets 0, 1 and 2,
  // and only at offset 2 does AtEndOfLabel hold (2 + 1 >= 3).
  void GetChildren(const LexiconNode& node,
                   std::vector<LexiconNode>* children) const override {
    if (children == nullptr) return;
    children->clear();
    const uint32_t id = TraversableId(node);
    if (!AtEndOfLabel(node)) {
      std::string label;
      const uint64_t next = LabelOffset(node) + 1;
      if (!dictionary_->trie_->GetIncomeEdgeByTraversableNodeId(id, &label) ||
          label.size() <= next) {
        return;
      }
      children->push_back(MakeNode(CharacterOf(static_cast<unsigned char>(label[next])), id,
                                   LabelLength(node), next));
      return;
    }
    std::vector<std::string> labels;
    std::vector<uint32_t> child_ids;
    if (!dictionary_->trie_->GetChildrenByTraversableNodeId(id, &labels, &child_ids)) return;
    // When the two lists differ in length, the walk stops at the shorter one.
    for (size_t i = 0; i < labels.size() && i < child_ids.size(); ++i) {
      if (labels[i].empty() || labels[i].size() > kFieldMask) continue;
      children->push_back(MakeNode(CharacterOf(static_cast<unsigned char>(labels[i][0])),
                                   child_ids[i], labels[i].size(), 0));
    }
  }

  // A term can end only where a label ends. The token-table position is the trie node id, unless
  // the node holds a value of at least four bytes at index 0. In that case the low 16 bits of that
  // value are used instead; for example, 0x00030007 gives position 7.
  bool TermLogProb(const LexiconNode& node, float* log_prob) const override {
    if (log_prob == nullptr || !AtEndOfLabel(node)) return false;
    const TrieInterface& trie = *dictionary_->trie_;
    uint32_t node_id = 0;
    if (!trie.GetNodeIdByTraversableNodeId(TraversableId(node), &node_id)) return false;
    uint32_t position = node_id;
    MemoryChunk value;
    if (trie.GetValue(node_id, 0, &value) && value.GetSize() >= sizeof(uint32_t)) {
      uint32_t range = 0;
      std::memcpy(&range, value.GetConstBasePointer(), sizeof(range));
      position = range & 0xFFFF;
    }
    // An out-of-range position, or a token flagged with kInitialTokenBit, is not a term.
    if (position >= dictionary_->token_ids_->size() ||
        (dictionary_->token_ids_->at(position) & kInitialTokenBit) != 0) {
      return false;
    }
    *log_prob = dictionary_->TokenScore(position);
    return true;
  }

  // prefix_scores_ holds one quantized byte per traversable id, decoded and negated into a log
  // probability. An id past the table leaves 0 in the output and returns false. Because the id is
  // shared along a label, every offset within one label gets the same score.
  bool PrefixLogProb(const LexiconNode& node, float* log_prob) const override {
    if (log_prob == nullptr) return false;
    *log_prob = 0.0f;
    const MemoryChunk& prefix_scores = dictionary_->prefix_scores_;
    const uint32_t id = TraversableId(node);
    if (id >= prefix_scores.GetSize()) return false;
    const unsigned char level =
        static_cast<unsigned char>(prefix_scores.GetConstBasePointer()[id]);
    *log_prob = -dictionary_->quantizer_.Decode(level);
    return true;
  }

  // This is true exactly when TermLogProb would succeed for the node; the score itself is thrown
  // away.
  bool IsEndOfTerm(const LexiconNode& node) const override {
    float log_prob = 0.0f;
    return TermLogProb(node, &log_prob);
  }

  bool HasPrefixProbabilities() const override {
    return dictionary_->prefix_scores_.GetSize() > 0;
  }

  bool EncodesCodepoints() const override { return true; }

 private:
  // The character a label byte stands for: through the encoding when there is one.
  uint32_t CharacterOf(unsigned char byte) const {
    // Without an encoding, each label byte is its own code, so a multi-byte UTF-8 character
    // becomes one node per byte.
    if (encoding_ == nullptr) return byte;
    std::string text;
    Rune rune = 0;
    int length = 0;
    const char encoded = static_cast<char>(byte);
    // The byte is decoded on its own, and only the first rune of the result is used. A byte that
    // fails to decode, or decodes to an invalid rune, falls back to its raw value.
    if (!encoding_->Decode(absl::string_view(&encoded, 1), &text) ||
        !isvalidcharntorune(text.data(), static_cast<int>(text.size()), &rune, &length)) {
      return byte;
    }
    return static_cast<uint32_t>(rune);
  }

  // This is not owned, so the dictionary must outlive the lexicon.
  const ForwardTokenDictionary* dictionary_;
  std::unique_ptr<TokenEncodingInterface> encoding_;
};

// The caller owns the returned object. The result is null when nothing is loaded or the trie has
// no root. The config argument is ignored.
keyboard::decoder::LexiconInterface* ForwardTokenDictionary::GetTraversableLexiconInterface(
    const std::string* /*config*/) const {
  uint32_t root = 0;
  if (!loaded_ || !trie_->GetRootTraversableNodeId(&root)) return nullptr;
  return new TraversableLexiconImpl(this);
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
