/*
 * Splits Japanese text into tokens by building a word lattice, scoring it forward with connection
 * costs, and listing whole paths from the cheapest up with an A* search run backward from the end.
 * The lattice holds dictionary words, katakana runs, one-character unknown words and generated
 * kanji-number chains. JapaneseTokenizer::Impl holds the model data loaded by an Init call and
 * does the lattice work. BestPathIterator::Impl owns one lattice and its agenda and keeps a raw
 * pointer to that Impl, so a later Init, which destroys the old Impl, must not run while an
 * iterator from ParseNBest is in use. Segmentation constraints split the text into regions: a cut
 * ends a region, a reading span gets its own nodes and a fixed chain, and the rest mark positions
 * inside a word. Chains are links by constrained_prev and next, which Viterbi, the reading search
 * and the A* search all follow.
 */
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/japanese_tokenizer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <queue>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/flags/flag.h"
#include "absl/strings/match.h"
#include "compat/absl/log/log.h"
#include "i18n/cjk/ja/i18n_kestrin/base/mmap.h"
#include "i18n/cjk/ja/i18n_kestrin/base/number_util.h"
#include "i18n/cjk/ja/i18n_kestrin/base/util.h"
#include "i18n/cjk/ja/i18n_kestrin/converter/connector.h"
#include "i18n/cjk/ja/i18n_kestrin/converter/lattice.h"
#include "i18n/cjk/ja/i18n_kestrin/converter/node.h"
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/dictionary.h"
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/embedded_map.h"
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/kanji_number_parser.h"
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/pos_matcher.h"
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/reading_util.h"

// MaxInputLength clamps this to [0, 65535]; a negative value makes every non-empty input too long.
ABSL_FLAG(int32_t, japanese_tokenizer_max_input_byte_length, 2048,
          "The longest text in bytes that the Japanese tokenizer parses (at most 65535).");

namespace i18n_kestrin {
namespace tokenizer {
namespace {

using LatticeNode = ::i18n_kestrin::Node;
using Constraints = std::vector<SegmentationConstraint>;

// Ceiling for path costs in CapCost and Viterbi; two capped costs sum to 0x7FFFFFFE, which still
// fits int32_t.
constexpr int32_t kMaxCost = 0x3FFFFFFF;
// GetNodeType also uses this exact wcost to recognize unknown words and spaces.
constexpr int32_t kUnknownWordCost = 100000;
// GetNodeType recognizes reading fallback nodes by this exact wcost.
constexpr int32_t kReadingFallbackCost = 0x7FFFFF;
// Only the first piece of a generated kanji-number chain pays this; later pieces cost 0.
constexpr int32_t kFirstKanjiNumberCost = 550;
// Added by GetTransitionCost when the left right-id is 0 and the right node's left id lies in the
// kBosPenaltyRule range.
constexpr int32_t kBosPenalty = 1151;
constexpr int kConnectorCacheSize = 1024;
// Lattice positions are 16-bit.
constexpr int32_t kMaxLatticeKeyLength = 65535;

// Rule indices of the rule-id and range-list tables.
constexpr size_t kBosPenaltyRule = 0;
constexpr size_t kUnknownRule = 1;
constexpr size_t kNumberRule = 4;
// Rules 5 through 10 give the ids of the six units of kKanjiNumberUnits, in that order.
constexpr size_t kFirstKanjiUnitRule = 5;
constexpr size_t kKanjiNumberRule = 11;
constexpr size_t kCounterSuffixRule = 27;
// InitFromEmbeddedDataSet rejects tables with fewer rules, since the indices above reach 27.
constexpr size_t kRuleCount = 28;
constexpr const char* kKanjiNumberUnits[] = {"万", "京", "億", "兆", "千", "百"};

constexpr char kUnknownPos[] = "UNKNOWN,*,*,*,*,*,*,*";
constexpr char kUndefinedPos[] = "不定,*,*,*,*,*,*,*";
constexpr char kCounterSuffixPosPrefix[] = "名詞,接尾,助数詞,*,*,*,*,";

// Get merges neighbouring nodes only when both are unknown or both are number nodes.
enum NodeType : int { kUnknownNode = 0, kNumberNode = 1, kWordNode = 2 };

// Clamps only from above; a negative cost passes through unchanged.
int32_t CapCost(int64_t cost) {
  return static_cast<int32_t>(std::min<int64_t>(cost, kMaxCost));
}

// The length of the character at `pos` of `text`, at least 1 and at most the rest.
size_t CharLength(absl::string_view text, size_t pos) {
  // Clamping to the rest keeps a truncated sequence inside the text: a three-byte lead with two
  // bytes left gives 2. The floor of 1 makes every step of a caller advance.
  return std::max<size_t>(1, std::min(Util::OneCharLen(text.data() + pos), text.size() - pos));
}

// Any constraint type counts; callers pass only a region's group, which holds the constraints
// other than cuts and reading spans.
bool IsConstrainedAt(const SegmentationConstraint* constraints, size_t count, size_t pos) {
  for (size_t i = 0; i < count; ++i) {
    if (constraints[i].begin == pos) return true;
  }
  return false;
}

// The constraints that take effect on `text`, in order. A cut outside the text or a reading span
// that is empty or leaves the text is dropped, and so is a cut or a span that begins before the
// end of an earlier one (the constraints must come sorted): kept, it would only mark its position
// as one inside a word for the region that follows. `kNoBoundary` constraints stay as they are.
Constraints UsableConstraints(absl::string_view text, const Constraints& constraints) {
  // region_begin is the end of the last kept cut or span. Example over 9 bytes: a cut at 3
  // followed by a span at 2 of length 3 drops the span since 2 < 3, while a span at 3 of length 6
  // is kept and moves region_begin to 9.
  Constraints usable;
  usable.reserve(constraints.size());
  size_t region_begin = 0;
  for (const SegmentationConstraint& c : constraints) {
    if (c.type == SegmentationConstraint::kBoundary) {
      if (c.begin < region_begin || c.begin > text.size()) continue;
      region_begin = c.begin;
    } else if (c.type == SegmentationConstraint::kReading) {
      // begin is checked against the size first, so size - begin cannot wrap and begin + length
      // stays within the text.
      if (c.begin < region_begin || c.begin > text.size() || c.length == 0 ||
          c.length > text.size() - c.begin) {
        continue;
      }
      region_begin = c.begin + c.length;
    }
    usable.push_back(c);
  }
  return usable;
}

size_t MaxInputLength() {
  const int32_t flag = absl::GetFlag(FLAGS_japanese_tokenizer_max_input_byte_length);
  // Example: 100000 gives 65535 and -5 gives 0.
  return static_cast<size_t>(std::max(0, std::min(flag, kMaxLatticeKeyLength)));
}

// Get uses this pair to keep "a" and "B" of "aB" as two tokens when each comes as its own unknown
// node.
bool EndsWithLowerAscii(absl::string_view text) {
  return !text.empty() && text.back() >= 'a' && text.back() <= 'z';
}

bool StartsWithUpperAscii(absl::string_view text) {
  return !text.empty() && text.front() >= 'A' && text.front() <= 'Z';
}

// Turns the tokens of one prefix lookup into a list of lattice nodes linked by `bnext`, the last
// delivered token first.
class NodeListBuilder : public Dictionary::Callback {
 public:
  // begin_pos is where the lookup starts, so begin_pos plus a key's size is where that key would
  // end.
  NodeListBuilder(size_t begin_pos, const SegmentationConstraint* constraints, size_t count,
                  Lattice* lattice)
      : begin_pos_(begin_pos), constraints_(constraints), count_(count), lattice_(lattice) {}

  ResultType OnKey(absl::string_view key) override {
    // A key ending at a position inside a word is skipped with all its tokens.
    return IsConstrainedAt(constraints_, count_, begin_pos_ + key.size()) ? kSkipKey : kContinue;
  }

  ResultType OnToken(absl::string_view /*key*/, const dictionary::Token& token) override {
    LatticeNode* node = lattice_->NewNode();
    node->lid = static_cast<uint16_t>(token.lid);
    node->rid = static_cast<uint16_t>(token.rid);
    node->wcost = token.cost;
    node->key = token.key;
    node->value = token.value;
    node->bnext = head_;
    // Prepending reverses delivery order; the initial null head ends the list.
    head_ = node;
    return kContinue;
  }

  LatticeNode* head() const { return head_; }

 private:
  const size_t begin_pos_;
  const SegmentationConstraint* const constraints_;
  const size_t count_;
  Lattice* const lattice_;
  LatticeNode* head_ = nullptr;
};

}  // namespace

class JapaneseTokenizer::Impl {
 public:
  bool InitFromFile(absl::string_view filename,
                    std::unique_ptr<const dictionary::SystemDictionaryCodecInterface> codec) {
    // Held in mmap_, the mapping lasts as long as this Impl.
    mmap_ = std::make_unique<Mmap>();
    if (!mmap_->Open(filename, "r")) {
      LOG(ERROR) << "Failed to open the model file by mmap. Please ensure that your model file is "
                    "on local disk. Model path: "
                 << filename;
      return false;
    }
    return InitFromBuffer(mmap_->mapped(), mmap_->mapped_size(), std::move(codec));
  }

  bool InitFromBuffer(const char* data, size_t size,
                      std::unique_ptr<const dictionary::SystemDictionaryCodecInterface> codec) {
    // allocated_data_set_ is a member, so what deserializing stores in it lasts as long as this
    // Impl.
    allocated_data_set_ = std::make_unique<AllocatedDataSet>();
    EmbeddedDataSet dataset;
    if (data == nullptr ||
        !DeserializeEmbeddedDataSet(absl::string_view(data, size), allocated_data_set_.get(),
                                    &dataset)) {
      LOG(ERROR) << "Model data is broken or has an unexpected format. "
                 << "Possibly, the provided data is old and incompatible "
                 << "with the current tokenizer version.";
      return false;
    }
    return InitFromEmbeddedDataSet(dataset, std::move(codec));
  }

  bool InitFromEmbeddedDataSet(
      const EmbeddedDataSet& dataset,
      std::unique_ptr<const dictionary::SystemDictionaryCodecInterface> codec) {
    codec_ = std::move(codec);
    if (codec_ == nullptr) {
      LOG(ERROR) << "Failed to allocate codec.";
      return false;
    }
    // Dictionary::Init takes an int size, so data larger than INT_MAX is refused rather than
    // truncated.
    if (dataset.dictionary_data.size() > static_cast<size_t>(std::numeric_limits<int>::max()) ||
        !dictionary_.Init(codec_.get(), dataset.dictionary_data.data(),
                          static_cast<int>(dataset.dictionary_data.size()))) {
      LOG(ERROR) << "Failed to initialize dictionary.";
      return false;
    }
    pos_matcher_ = std::make_unique<POSMatcher>(dataset.rule_id_table, dataset.range_table);
    connector_ = Connector::Create(dataset.connection_data.data(), dataset.connection_data.size(),
                                   kConnectorCacheSize);
    // The ids below are read with rule indices up to kCounterSuffixRule, so both tables need at
    // least kRuleCount rules.
    if (connector_ == nullptr || pos_matcher_->rule_id_count() < kRuleCount ||
        pos_matcher_->range_list_count() < kRuleCount) {
      LOG(ERROR) << "Model data is broken or has an unexpected format. "
                 << "Possibly, the provided data is old and incompatible "
                 << "with the current tokenizer version.";
      return false;
    }
    pos_strings_.clear();
    for (const char* pos : dataset.pos_strings) {
      // A null POS string becomes an empty view, keeping the vector indexed by id.
      pos_strings_.push_back(pos == nullptr ? absl::string_view() : absl::string_view(pos));
    }
    number_id_ = pos_matcher_->GetId(kNumberRule);
    kanji_number_id_ = pos_matcher_->GetId(kKanjiNumberRule);
    kanji_number_unit_ids_.clear();
    // 6 is the length of kKanjiNumberUnits; unit i gets the id of rule 5 + i.
    for (size_t i = 0; i < 6; ++i) {
      kanji_number_unit_ids_[kKanjiNumberUnits[i]] = pos_matcher_->GetId(kFirstKanjiUnitRule + i);
    }
    counter_suffix_id_ = pos_matcher_->GetId(kCounterSuffixRule);
    unknown_id_ = pos_matcher_->GetId(kUnknownRule);
    counter_suffix_map_ = dataset.counter_suffix_map;
    kanji_number_parser_ = KanjiNumberParser(dataset);
    return true;
  }

  // The whole lattice of `text`, scored. Constraints that do not fit the text are ignored
  // (UsableConstraints).
  void MakeLattice(absl::string_view text, const Constraints& given, Lattice* lattice) const {
    // Filtering again here gives direct callers such as BuildLatticeForTesting the same rules as
    // the iterator's Init.
    const Constraints constraints = UsableConstraints(text, given);
    lattice->SetKey(text);
    size_t region_begin = 0;
    size_t group_begin = 0;
    // Each cut or reading span closes the region before it, built with the constraints gathered
    // since the previous one (group_begin up to i). Example over 10 bytes with a constraint of
    // another type at 2, a cut at 4 and a span [6, 8): regions [0, 4) with the constraint at 2,
    // [4, 6) with none, the span [6, 8), then the tail [8, 10).
    for (size_t i = 0; i < constraints.size(); ++i) {
      const SegmentationConstraint& c = constraints[i];
      if (c.type == SegmentationConstraint::kBoundary) {
        MakeSubLattice(text, region_begin, c.begin, constraints.data() + group_begin,
                       i - group_begin, lattice);
        region_begin = c.begin;
        group_begin = i + 1;
      } else if (c.type == SegmentationConstraint::kReading) {
        MakeSubLattice(text, region_begin, c.begin, constraints.data() + group_begin,
                       i - group_begin, lattice);
        MakeSubLatticeForReading(text, c.begin, c.begin + c.length, c.reading, lattice);
        region_begin = c.begin + c.length;
        group_begin = i + 1;
      }
    }
    // Regions go left to right because InsertDictionaryNodes starts words only where an earlier
    // node already ends.
    MakeSubLattice(text, region_begin, text.size(), constraints.data() + group_begin,
                   constraints.size() - group_begin, lattice);
  }

  void MakeSubLattice(absl::string_view text, size_t begin, size_t end,
                      const SegmentationConstraint* constraints, size_t count,
                      Lattice* lattice) const {
    // Dictionary nodes go in first; the kanji-number pass also starts only where some node already
    // ends.
    InsertDictionaryNodes(text, begin, end, constraints, count, lattice);
    InsertGenerativeKanjiNumberNodes(text, begin, end, constraints, count, lattice);
  }

  void MakeSubLatticeForReading(absl::string_view text, size_t begin, size_t end,
                                absl::string_view reading, Lattice* lattice) const {
    InsertNodesForReading(text, begin, end, reading, lattice);
    FindBestPathForReading(begin, end, reading, lattice);
  }

  void InsertDictionaryNodes(absl::string_view text, size_t begin, size_t end,
                             const SegmentationConstraint* constraints, size_t count,
                             Lattice* lattice) const {
    for (size_t a = begin; a < end; ++a) {
      // No node ends at a, so no path could reach a word starting here.
      if (lattice->end_nodes(a) == nullptr) continue;
      // A word may start at 0 even when a constraint sits there.
      if (a != 0 && IsConstrainedAt(constraints, count, a)) continue;
      // Bounding the rest at end keeps every word inside the region.
      const absl::string_view rest = text.substr(a, end - a);

      // A katakana run becomes one unknown-cost node read in hiragana, inserted alongside any
      // dictionary words at a.
      const size_t run_length = KatakanaRunLength(rest);
      if (run_length > 0) {
        LatticeNode* node = lattice->NewNode();
        node->key = std::string(rest.substr(0, run_length));
        Util::KatakanaToHiragana(node->key, &node->value);
        node->wcost = kUnknownWordCost;
        node->lid = node->rid = unknown_id_;
        lattice->Insert(a, node);
      }

      NodeListBuilder builder(a, constraints, count, lattice);
      dictionary_.LookupPrefix(rest, &builder);
      // Dictionary words make the one-character unknown node unneeded.
      if (builder.head() != nullptr) {
        lattice->Insert(a, builder.head());
        continue;
      }

      // The unknown word grows over constrained positions so it never ends inside a word. Example:
      // at a 3-byte character with a constraint at a + 3, it takes the next character too and
      // spans 6 bytes, unless end comes first.
      size_t length = CharLength(text, a);
      while (a + length < end && IsConstrainedAt(constraints, count, a + length)) {
        length += CharLength(text, a + length);
      }
      length = std::min(length, end - a);
      LatticeNode* node = lattice->NewNode();
      node->key = std::string(text.substr(a, length));
      node->value = node->key;
      node->wcost = kUnknownWordCost;
      const LatticeNode* left = lattice->end_nodes(a);
      // A space right after a lone number node (exactly one node ends at a) takes the number id,
      // so Get can join it with the number tokens beside it.
      if (node->key == " " && left->enext == nullptr && left->rid == number_id_) {
        node->lid = node->rid = number_id_;
      }
      // Digits become number nodes, which Get merges with neighbouring number nodes.
      if (NumberUtil::IsArabicNumber(node->key)) node->lid = node->rid = number_id_;
      lattice->Insert(a, node);
    }
  }

  void InsertGenerativeKanjiNumberNodes(absl::string_view text, size_t begin, size_t end,
                                        const SegmentationConstraint* constraints, size_t count,
                                        Lattice* lattice) const {
    std::vector<std::pair<absl::string_view, absl::string_view>> pieces;
    size_t a = begin;
    while (a < end) {
      // Unreachable or constrained starts move on by one character.
      if (lattice->end_nodes(a) == nullptr || (a != 0 && IsConstrainedAt(constraints, count, a))) {
        a += CharLength(text, a);
        continue;
      }
      const absl::string_view rest = text.substr(a, end - a);
      bool has_suffix = false;
      // A failed parse yields no pieces, whatever Parse left in the vector.
      if (!kanji_number_parser_.Parse(rest, &pieces, &has_suffix)) pieces.clear();
      // A piece without text (a damaged data set's empty unit, digit or suffix) would make a node
      // that ends where it starts, which the searches take for its own predecessor: it gets none.
      if (has_suffix && !pieces.empty() && pieces.back().first.empty()) has_suffix = false;
      pieces.erase(std::remove_if(pieces.begin(), pieces.end(),
                                  [](const auto& piece) { return piece.first.empty(); }),
                   pieces.end());
      if (pieces.empty()) {
        a += CharLength(text, a);
        continue;
      }
      bool exception = false;
      // Text starting with one of the exception words gets no chain here, and the walk jumps past
      // its first piece.
      for (const char* word : kGenerativeKanjiNumberExceptions) {
        if (absl::StartsWith(rest, word)) exception = true;
      }
      if (exception) {
        a += std::max<size_t>(1, pieces.front().first.size());
        continue;
      }
      size_t pos = a;
      LatticeNode* previous = nullptr;
      // Each later piece is tied to the one before by constrained_prev and next. Viterbi therefore
      // copies the previous cost, and searches enter the piece only through that link.
      for (const auto& piece : pieces) {
        LatticeNode* node = lattice->NewNode();
        node->key = std::string(piece.first);
        node->value = std::string(piece.second);
        AssignKanjiNumberPosId(node);
        node->wcost = previous == nullptr ? kFirstKanjiNumberCost : 0;
        lattice->Insert(pos, node);
        if (previous != nullptr) {
          node->constrained_prev = previous;
          previous->next = node;
        }
        previous = node;
        pos += piece.first.size();
      }
      // The counter-suffix id goes on the last piece, the one the parser reported as the suffix.
      if (has_suffix) previous->lid = previous->rid = counter_suffix_id_;
      // Positions inside the chain are not tried again as starts.
      a = std::max(pos, a + 1);
    }
  }

  void InsertNodesForReading(absl::string_view text, size_t begin, size_t end,
                             absl::string_view reading, Lattice* lattice) const {
    // The fallback spans the whole span with the given reading at kReadingFallbackCost.
    LatticeNode* fallback = lattice->NewNode();
    fallback->key = std::string(text.substr(begin, end - begin));
    fallback->value = std::string(reading);
    fallback->lid = fallback->rid = unknown_id_;
    fallback->wcost = kReadingFallbackCost;
    lattice->Insert(begin, fallback);

    std::string plain;
    // Unlike regions, every byte offset of the span is tried with no constraints, and words stay
    // inside the span.
    for (size_t a = begin; a < end; ++a) {
      NodeListBuilder builder(a, nullptr, 0, lattice);
      dictionary_.LookupPrefix(text.substr(a, end - a), &builder);
      LatticeNode* head = nullptr;
      LatticeNode* tail = nullptr;
      for (LatticeNode* node = builder.head(); node != nullptr;) {
        LatticeNode* following = node->bnext;
        RemoveAccentInfo(node->value, &plain);
        // A loose filter: the word's accent-free reading need only occur somewhere in `reading`,
        // so an empty one always passes; FindBestPathForReading checks order and position.
        if (reading.find(plain) != absl::string_view::npos) {
          node->bnext = nullptr;
          if (tail == nullptr) {
            head = node;
          } else {
            tail->bnext = node;
          }
          tail = node;
        }
        node = following;
      }
      // Kept nodes stay in the builder's order.
      if (head != nullptr) lattice->Insert(a, head);
    }
  }

  // Fixes in the lattice the cheapest chain of nodes over [begin, end) whose readings spell
  // `reading` exactly.
  void FindBestPathForReading(size_t begin, size_t end, absl::string_view reading,
                              Lattice* lattice) const {
    using ExtendedNode = std::pair<LatticeNode*, size_t>;
    // Best cost of a state and the state it was reached from; a null node marks a start.
    struct Entry {
      int32_t cost;
      ExtendedNode from;
    };
    // Least cost first, then the most reading consumed, then by node identity.
    using ExtendedNodeWithCost = std::tuple<int32_t, size_t, LatticeNode*>;
    struct Order {
      bool operator()(const ExtendedNodeWithCost& a, const ExtendedNodeWithCost& b) const {
        if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) > std::get<0>(b);
        if (std::get<1>(a) != std::get<1>(b)) return std::get<1>(a) < std::get<1>(b);
        return std::get<2>(a) > std::get<2>(b);
      }
    };
    // Dijkstra over states (node, bytes of `reading` spelled so far); one node can sit in several
    // states when earlier splits consume different amounts.
    std::priority_queue<ExtendedNodeWithCost, std::vector<ExtendedNodeWithCost>, Order> heap;
    std::map<ExtendedNode, Entry> best;
    std::string value;

    // Starts are nodes beginning at `begin` whose accent-free reading is a prefix of `reading`.
    for (LatticeNode* s = lattice->begin_nodes(begin); s != nullptr; s = s->bnext) {
      RemoveAccentInfo(s->value, &value);
      if (!absl::StartsWith(reading, value)) continue;
      const ExtendedNode state(s, value.size());
      const int32_t cost = CapCost(s->wcost);
      auto it = best.find(state);
      if (it != best.end() && it->second.cost <= cost) continue;
      best[state] = {cost, ExtendedNode(nullptr, 0)};
      heap.emplace(cost, value.size(), s);
    }
    while (!heap.empty()) {
      const auto [cost, consumed, n] = heap.top();
      heap.pop();
      const auto found = best.find(ExtendedNode(n, consumed));
      // A stale heap entry, whose state has since been reached more cheaply, is skipped.
      if (found != best.end() && found->second.cost < cost) continue;
      // Nodes that reach or pass `end` are not extended; only those ending exactly at `end` count
      // below.
      if (n->end_pos >= end) continue;
      for (LatticeNode* g = lattice->begin_nodes(n->end_pos); g != nullptr; g = g->bnext) {
        RemoveAccentInfo(g->value, &value);
        // A node with an empty reading follows without consuming any; any other must match the
        // next bytes. Example: with reading "abcd" and 2 bytes consumed, a node read "cd" reaches
        // state 4, while "cde" is rejected as too long.
        if (!value.empty() &&
            (reading.size() - consumed < value.size() ||
             reading.substr(consumed, value.size()) != value)) {
          continue;
        }
        const ExtendedNode state(g, consumed + value.size());
        const int32_t new_cost =
            CapCost(int64_t{cost} + GetTransitionCost(n->rid, g->lid) + g->wcost);
        auto it = best.find(state);
        if (it != best.end() && it->second.cost <= new_cost) continue;
        best[state] = {new_cost, ExtendedNode(n, consumed)};
        heap.emplace(new_cost, state.second, g);
      }
    }

    LatticeNode* last = nullptr;
    int32_t last_cost = 0;
    // Among nodes ending at `end` that spelled the whole reading, the cheapest wins; if there are
    // none, the span keeps no links.
    for (LatticeNode* n = lattice->end_nodes(end); n != nullptr; n = n->enext) {
      const auto it = best.find(ExtendedNode(n, reading.size()));
      if (it == best.end()) continue;
      if (last == nullptr || it->second.cost < last_cost) {
        last = n;
        last_cost = it->second.cost;
      }
    }
    if (last == nullptr) return;
    ExtendedNode state(last, reading.size());
    // Walking back through `from` links the chain; its first node, whose `from` is null, keeps
    // constrained_prev unset and is scored like any word.
    while (true) {
      const Entry& entry = best.at(state);
      if (entry.from.first == nullptr) break;
      state.first->constrained_prev = entry.from.first;
      entry.from.first->next = state.first;
      state = entry.from;
    }
    for (LatticeNode* n = lattice->begin_nodes(end); n != nullptr; n = n->bnext) {
      n->constrained_prev = last;
    }
  }

  void AssignKanjiNumberPosId(LatticeNode* node) const {
    const auto it = kanji_number_unit_ids_.find(node->key);
    // Unit characters get their own unit id; every other piece gets kanji_number_id_.
    node->lid = node->rid = it == kanji_number_unit_ids_.end() ? kanji_number_id_ : it->second;
  }

  int32_t GetTransitionCost(int rid, int lid) const {
    int32_t cost = connector_->GetTransitionCost(static_cast<uint16_t>(rid),
                                                 static_cast<uint16_t>(lid));
    // The penalty applies only to a left node with right id 0 and a right node whose left id is in
    // the kBosPenaltyRule range.
    if (rid == 0 && pos_matcher_->IsInRange(kBosPenaltyRule, static_cast<uint16_t>(lid))) {
      cost += kBosPenalty;
    }
    return cost;
  }

  // Gives every node its best cost from the sentence start.
  void Viterbi(Lattice* lattice) const {
    const size_t length = lattice->key().size();
    // Positions ascend, so left neighbours and chain predecessors, which begin earlier, have their
    // costs before they are read.
    for (size_t i = 0; i <= length; ++i) {
      for (LatticeNode* n = lattice->begin_nodes(i); n != nullptr; n = n->bnext) {
        if (n->constrained_prev != nullptr) {
          // A chain node copies its predecessor's cost; its own wcost and transition are not
          // added.
          n->cost = n->constrained_prev->cost;
          continue;
        }
        int64_t best = std::numeric_limits<int32_t>::max();
        for (LatticeNode* l = lattice->end_nodes(i); l != nullptr; l = l->enext) {
          // A node with a chain successor leads only to that successor.
          if (l->next != nullptr) continue;
          best = std::min(best, int64_t{l->cost} + GetTransitionCost(l->rid, n->lid));
        }
        // Equals min(wcost + best, kMaxCost) without overflow. Example: wcost 100000 and best 500
        // give 100500; with no usable left neighbour best stays INT32_MAX and the node gets
        // kMaxCost.
        n->cost = static_cast<int32_t>(n->wcost + std::min(best, int64_t{kMaxCost} - n->wcost));
      }
    }
  }

  int GetNodeType(const LatticeNode& node) const {
    // Tested first, so digits carrying the number id are number nodes despite their unknown-word
    // cost.
    if (node.lid == number_id_ && node.rid == number_id_) return kNumberNode;
    // A fallback node that still has the unknown ids is unknown.
    if (node.wcost == kReadingFallbackCost) {
      return node.lid == unknown_id_ && node.rid == unknown_id_ ? kUnknownNode : kWordNode;
    }
    if (node.wcost == kUnknownWordCost) {
      // An ASCII or ideographic space stays a token of its own; other unknown-cost nodes, katakana
      // runs included, merge with unknown neighbours.
      return node.value == " " || node.value == "\u3000" ? kWordNode : kUnknownNode;
    }
    return kWordNode;
  }

  void PrintPosStrings(const LatticeNode& node, std::string* left, std::string* right) const {
    // An id with no POS string leaves both outputs untouched.
    if (node.lid >= pos_strings_.size() || node.rid >= pos_strings_.size()) return;
    if (GetNodeType(node) == kUnknownNode) {
      *left = kUnknownPos;
      *right = kUnknownPos;
      return;
    }
    // Counter suffixes look up "surface\treading", with the accent-free reading, in
    // counter_suffix_map_. A hit gives both sides the suffix prefix plus the mapped value; a miss
    // gives the plain POS strings.
    if (pos_matcher_->IsInRange(kCounterSuffixRule, node.lid) &&
        pos_matcher_->IsInRange(kCounterSuffixRule, node.rid)) {
      std::string plain;
      RemoveAccentInfo(node.value, &plain);
      const std::string key = node.key + "\t" + plain;
      const auto it = counter_suffix_map_.find(key);
      if (it != counter_suffix_map_.end()) {
        *left = std::string(kCounterSuffixPosPrefix) + std::string(it->value);
        *right = *left;
      } else {
        *left = std::string(pos_strings_[node.lid]);
        *right = std::string(pos_strings_[node.rid]);
      }
      return;
    }
    *left = node.lid == 0 ? std::string(kUndefinedPos) : std::string(pos_strings_[node.lid]);
    *right = node.rid == 0 ? std::string(kUndefinedPos) : std::string(pos_strings_[node.rid]);
  }

 private:
  // The length of the katakana run at the start of `text`: U+30FB ends it and U+30FC cannot
  // start it.
  static size_t KatakanaRunLength(absl::string_view text) {
    // Returns a byte count; 0 means no run node is made.
    size_t pos = 0;
    while (pos < text.size()) {
      size_t length = 0;
      const char32_t c = Util::UTF8ToUCS4(text.data() + pos, text.data() + text.size(), &length);
      if (length == 0) break;
      if (c == 0x30FB) break;
      if (c == 0x30FC && pos == 0) break;
      if (Util::GetScriptType(c) != Util::kScriptKatakana) break;
      pos += length;
    }
    return pos;
  }

  std::unique_ptr<Connector> connector_;
  Dictionary dictionary_;
  std::unique_ptr<const dictionary::SystemDictionaryCodecInterface> codec_;
  std::vector<absl::string_view> pos_strings_;
  std::unique_ptr<POSMatcher> pos_matcher_;
  uint16_t number_id_ = 0;
  uint16_t kanji_number_id_ = 0;
  // Maps each unit character to its POS id; filled in InitFromEmbeddedDataSet.
  absl::flat_hash_map<std::string, uint16_t> kanji_number_unit_ids_;
  uint16_t counter_suffix_id_ = 0;
  uint16_t unknown_id_ = 0;
  EmbeddedMap<absl::string_view, absl::string_view> counter_suffix_map_;
  KanjiNumberParser kanji_number_parser_;
  // These two hold what Init loaded for as long as this Impl lives.
  std::unique_ptr<Mmap> mmap_;
  std::unique_ptr<AllocatedDataSet> allocated_data_set_;
};

class JapaneseTokenizer::BestPathIterator::Impl {
 public:
  // One step of a partial path running back from EOS. `pos` is where `node` begins and parent is
  // the step to its right. cost_to_end is the cost from node to EOS, and estimated_cost adds the
  // Viterbi cost up to node, giving the full cost of the best path through this step.
  struct AstarNode {
    AstarNode* parent;
    LatticeNode* node;
    size_t pos;
    int32_t cost_to_end;
    int32_t estimated_cost;
  };

  explicit Impl(const JapaneseTokenizer::Impl* tokenizer) : tokenizer_(tokenizer) {
    // Only initial capacity; owner_ holds unique_ptrs, so AstarNode addresses stay fixed as it
    // grows.
    owner_.reserve(256);
  }

  bool Init(absl::string_view text, const Constraints& constraints) {
    if (text.empty()) {
      LOG(ERROR) << "Input is empty";
      return false;
    }
    if (text.size() > MaxInputLength()) {
      LOG(WARNING) << "Input is too long";
      return false;
    }
    // Only the cuts that the lattice takes keep words apart in the output.
    constraints_ = UsableConstraints(text, constraints);
    tokenizer_->MakeLattice(text, constraints_, &lattice_);
    tokenizer_->Viterbi(&lattice_);
    LatticeNode* eos = lattice_.eos_nodes();
    // EOS is the first entry, at the text's end, with its own wcost as cost_to_end and its Viterbi
    // cost as estimate.
    Push(nullptr, eos, text.size(), eos->wcost, eos->cost);
    // Running Next here makes result_ hold the best path before the caller's first Get.
    Next();
    return true;
  }

  // True only once Next has run out of entries.
  bool Done() const { return result_ == nullptr && agenda_.empty(); }

  void Next() {
    while (true) {
      if (agenda_.empty()) {
        result_ = nullptr;
        return;
      }
      // Pops the least estimated cost; the greater-than comparator makes the std heap a min-heap.
      std::pop_heap(agenda_.begin(), agenda_.end(), OrderByEstimatedCostGreater);
      AstarNode* taken = agenda_.back();
      agenda_.pop_back();
      LatticeNode* node = taken->node;
      // Reaching BOS completes a path. The next call resumes with the agenda as it is, so paths
      // come out in order of estimated cost and may share steps.
      if (node == lattice_.bos_nodes()) {
        result_ = taken;
        return;
      }
      if (LatticeNode* c = node->constrained_prev; c != nullptr) {
        // A chain node goes only to its predecessor, adding that node's wcost and no transition;
        // the estimate carries over.
        Push(taken, c, taken->pos - std::min(taken->pos, c->key.size()),
             CapCost(int64_t{c->wcost} + taken->cost_to_end), taken->estimated_cost);
        continue;
      }
      for (LatticeNode* l = lattice_.end_nodes(taken->pos); l != nullptr; l = l->enext) {
        // Chain members other than the last are reached only through their successor.
        if (l->next != nullptr) continue;
        const int64_t t = tokenizer_->GetTransitionCost(l->rid, node->lid);
        Push(taken, l, taken->pos - std::min(taken->pos, l->key.size()),
             CapCost(l->wcost + t + taken->cost_to_end), CapCost(l->cost + t + taken->cost_to_end));
      }
    }
  }

  // 0 once the paths are exhausted.
  int cost() const { return result_ == nullptr ? 0 : result_->cost_to_end; }

  void Get(std::vector<Node>* nodes) const {
    nodes->clear();
    if (result_ == nullptr) return;
    int previous_type = kWordNode;
    absl::string_view previous_key;
    size_t p = 0;
    // Walks from the word after BOS to the one before EOS, the entry with no parent, which is text
    // order; p is the byte offset where n begins.
    for (const AstarNode* a = result_->parent; a != nullptr && a->parent != nullptr;
         a = a->parent) {
      const LatticeNode& n = *a->node;
      const int type = tokenizer_->GetNodeType(n);
      const bool same_kind = (previous_type == kUnknownNode && type == kUnknownNode) ||
                             (previous_type == kNumberNode && type == kNumberNode);
      // Neighbouring unknown nodes, or neighbouring number nodes, join into one token unless a cut
      // sits between them or lowercase ASCII meets uppercase. Example: number nodes "12" and "3"
      // give "123", but a cut at the offset of "3" keeps them apart.
      if (same_kind && !nodes->empty() && !IsBoundaryAt(p) &&
          !(EndsWithLowerAscii(previous_key) && StartsWithUpperAscii(n.key))) {
        nodes->back().surface += n.key;
        nodes->back().reading += n.value;
      } else {
        // A new token takes its ids and POS strings from its first node.
        Node out;
        out.surface = n.key;
        out.reading = n.value;
        out.lid = n.lid;
        out.rid = n.rid;
        tokenizer_->PrintPosStrings(n, &out.left_pos, &out.right_pos);
        nodes->push_back(std::move(out));
        previous_type = type;
      }
      previous_key = n.key;
      p += n.key.size();
    }
  }

  const Lattice& lattice() const { return lattice_; }

 private:
  static bool OrderByEstimatedCostGreater(const AstarNode* a, const AstarNode* b) {
    return a->estimated_cost > b->estimated_cost;
  }

  void Push(AstarNode* parent, LatticeNode* node, size_t pos, int32_t cost_to_end,
            int32_t estimated_cost) {
    // owner_ keeps every entry alive for the iterator's lifetime, since results and agenda entries
    // point at their parents.
    owner_.push_back(std::make_unique<AstarNode>(
        AstarNode{parent, node, pos, cost_to_end, estimated_cost}));
    agenda_.push_back(owner_.back().get());
    std::push_heap(agenda_.begin(), agenda_.end(), OrderByEstimatedCostGreater);
  }

  // Only cuts count here; p is a byte offset.
  bool IsBoundaryAt(size_t p) const {
    for (const SegmentationConstraint& c : constraints_) {
      if (c.type == SegmentationConstraint::kBoundary && c.begin == p) return true;
    }
    return false;
  }

  const JapaneseTokenizer::Impl* const tokenizer_;
  Lattice lattice_;
  Constraints constraints_;
  std::vector<AstarNode*> agenda_;
  std::vector<std::unique_ptr<AstarNode>> owner_;
  AstarNode* result_ = nullptr;
};

JapaneseTokenizer::BestPathIterator::BestPathIterator(const JapaneseTokenizer::Impl* tokenizer)
    : impl_(std::make_unique<Impl>(tokenizer)) {}

JapaneseTokenizer::BestPathIterator::~BestPathIterator() = default;

bool JapaneseTokenizer::BestPathIterator::Init(absl::string_view text,
                                               const Constraints& constraints) {
  return impl_->Init(text, constraints);
}

bool JapaneseTokenizer::BestPathIterator::Done() const { return impl_->Done(); }

void JapaneseTokenizer::BestPathIterator::Get(std::vector<Node>* nodes) const { impl_->Get(nodes); }

void JapaneseTokenizer::BestPathIterator::Next() { impl_->Next(); }

int JapaneseTokenizer::BestPathIterator::cost() const { return impl_->cost(); }

JapaneseTokenizer::JapaneseTokenizer() = default;

JapaneseTokenizer::JapaneseTokenizer(
    const EmbeddedDataSet& dataset,
    std::unique_ptr<const dictionary::SystemDictionaryCodecInterface> codec) {
  // Constructors drop Init's result; a failure leaves impl_ null, which ParseNBest reports.
  Init(dataset, std::move(codec));
}

JapaneseTokenizer::JapaneseTokenizer(
    const char* serialized_dataset_4byte_aligned, size_t size,
    std::unique_ptr<const dictionary::SystemDictionaryCodecInterface> codec) {
  Init(serialized_dataset_4byte_aligned, size, std::move(codec));
}

JapaneseTokenizer::JapaneseTokenizer(
    absl::string_view dataset_filename,
    std::unique_ptr<const dictionary::SystemDictionaryCodecInterface> codec) {
  Init(dataset_filename, std::move(codec));
}

JapaneseTokenizer::~JapaneseTokenizer() = default;

bool JapaneseTokenizer::Init(
    const EmbeddedDataSet& dataset,
    std::unique_ptr<const dictionary::SystemDictionaryCodecInterface> codec) {
  // Resetting first means a failed Init leaves no data set, not the previous one.
  impl_.reset();
  auto impl = std::make_unique<Impl>();
  if (!impl->InitFromEmbeddedDataSet(dataset, std::move(codec))) {
    LOG(ERROR) << "Failed to initialize tokenizer from EmbeddedDataSet.";
    return false;
  }
  impl_ = std::move(impl);
  return true;
}

bool JapaneseTokenizer::Init(
    const char* serialized_dataset_4byte_aligned, size_t size,
    std::unique_ptr<const dictionary::SystemDictionaryCodecInterface> codec) {
  impl_.reset();
  auto impl = std::make_unique<Impl>();
  if (!impl->InitFromBuffer(serialized_dataset_4byte_aligned, size, std::move(codec))) {
    LOG(ERROR) << "Failed to initialize tokenizer from binary image.";
    return false;
  }
  impl_ = std::move(impl);
  return true;
}

bool JapaneseTokenizer::Init(
    absl::string_view dataset_filename,
    std::unique_ptr<const dictionary::SystemDictionaryCodecInterface> codec) {
  impl_.reset();
  auto impl = std::make_unique<Impl>();
  if (!impl->InitFromFile(dataset_filename, std::move(codec))) {
    LOG(ERROR) << "Failed to initialize tokenizer from dataset file.";
    return false;
  }
  impl_ = std::move(impl);
  return true;
}

bool JapaneseTokenizer::Parse(absl::string_view text, const Constraints& constraints,
                              std::vector<Node>* nodes) const {
  if (text.empty()) {
    LOG(ERROR) << "Input is empty";
    return false;
  }
  // Parse takes the first path, the cheapest.
  std::unique_ptr<BestPathIterator> it = ParseNBest(text, constraints);
  if (it == nullptr || it->Done()) return false;
  it->Get(nodes);
  return true;
}

std::unique_ptr<JapaneseTokenizer::BestPathIterator> JapaneseTokenizer::ParseNBest(
    absl::string_view text, const Constraints& constraints) const {
  if (impl_ == nullptr) {
    LOG(ERROR) << "The tokenizer has no data set.";
    return nullptr;
  }
  auto it = std::make_unique<BestPathIterator>(impl_.get());
  // Init refuses empty or too long text, which gives null.
  if (!it->Init(text, constraints)) return nullptr;
  return it;
}

bool JapaneseTokenizer::BuildLatticeForTesting(absl::string_view text,
                                               const Constraints& constraints,
                                               Lattice* lattice) const {
  // Same input limits as the iterator's Init; the caller's lattice receives the nodes and the
  // Viterbi costs.
  if (impl_ == nullptr || text.empty() || text.size() > MaxInputLength()) return false;
  impl_->MakeLattice(text, constraints, lattice);
  impl_->Viterbi(lattice);
  return true;
}

}  // namespace tokenizer
}  // namespace i18n_kestrin
