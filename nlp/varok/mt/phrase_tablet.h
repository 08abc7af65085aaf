// The phrase table of one sentence. A `PhraseTablet` maps every source phrase that may be
// translated to its candidate target phrases, each with its weighted score (the dot product of
// the target phrase's feature values with the decoder's weights, in single precision). It also
// carries the language-pair key, the source text, the preprocessed segment and the feature specs
// the scores were computed with.
//
//   varok_mt::PhraseTablet tablet(config, "la casa", segment, ffs);
//   varok_mt::TrgPhrase target;
//   target.words_ = {"the", "house"};
//   tablet[varok_mt::SrcPhrase{{"la", "casa"}}].emplace(target, score);
//
// The tablet is an ordered map with node-based storage: phrases do not move while the tablet
// lives, so a chart may point at them. Target phrases that differ only in their feature values
// are one key; inserting the second keeps the first score.
//
// The message form (`Serialize`, `Deserialize`) and the text form (`ToString`) serve diagnostics.
// A tablet belongs to one decoder call on one thread.
#ifndef NLP_VAROK_MT_PHRASE_TABLET_H_
#define NLP_VAROK_MT_PHRASE_TABLET_H_

#include <stdint.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "nlp/preproc/internal/segment.pb.h"
#include "nlp/varok/base/hybrid_vector.h"
#include "nlp/varok/mt/chart.pb.h"
#include "nlp/varok/mt/ff_spec.pb.h"
#include "nlp/varok/nlp/config.h"

namespace varok_mt {

// A source phrase: its words in order. Ordered lexicographically by words (bytewise).
struct SrcPhrase {
  std::vector<std::string> words_;

  // Clears `pb` and writes the words.
  void Serialize(SrcPhrasePB* pb) const;
  // Replaces the words by the message's.
  void Deserialize(const SrcPhrasePB& pb);
};

inline bool operator<(const SrcPhrase& a, const SrcPhrase& b) { return a.words_ < b.words_; }
inline bool operator==(const SrcPhrase& a, const SrcPhrase& b) { return a.words_ == b.words_; }

// A target phrase with the feature values of its pair, word alignments (8x8 bit matrices: byte i
// is row i, bit j of it column j) and a filter reason. Ordering and equality ignore `scores_`.
struct TrgPhrase {
  std::vector<std::string> words_;
  // The source words of the pair; may be empty.
  std::vector<std::string> src_words_;
  // Dense position i is value i of the decoder's feature list.
  varok_base::HybridVector scores_{0, 0};
  // Row i is source word i; its columns are the aligned target positions.
  uint64_t alignment_s2t_ = 0;
  // Row j is target word j; its columns are the aligned source positions.
  uint64_t alignment_t2s_ = 0;
  TrgPhrasePB::FilterReason filter_reason_ = TrgPhrasePB::NOT_FILTERED;

  // Clears `pb` and writes every field except `score`; both alignments and the filter reason are
  // marked present even when 0.
  void Serialize(TrgPhrasePB* pb) const;
  // Replaces every member from the message (absent fields read as defaults); ignores `score`.
  void Deserialize(const TrgPhrasePB& pb);
};

inline bool operator<(const TrgPhrase& a, const TrgPhrase& b) {
  return std::tie(a.words_, a.src_words_, a.alignment_s2t_, a.alignment_t2s_, a.filter_reason_) <
         std::tie(b.words_, b.src_words_, b.alignment_s2t_, b.alignment_t2s_, b.filter_reason_);
}
inline bool operator==(const TrgPhrase& a, const TrgPhrase& b) { return !(a < b) && !(b < a); }

// True for every reason except NOT_FILTERED and REACTIVATED.
bool IsFiltered(const TrgPhrasePB::FilterReason& reason);

class PhraseTablet : public std::map<SrcPhrase, std::map<TrgPhrase, float>> {
 public:
  using PhraseMap = std::map<SrcPhrase, std::map<TrgPhrase, float>>;

  // An empty phrase map with copies of the four arguments.
  PhraseTablet(const varok_nlp::Config& config, absl::string_view text,
               const nlp::Segment& segment, const std::vector<FF>& ffs);
  // The tablet that `Deserialize(pb)` returns.
  explicit PhraseTablet(const PhraseTabletPB& pb);
  PhraseTablet(const PhraseTablet&) = default;
  // Takes over the phrase map (the source is left with none) and copies the rest.
  PhraseTablet(PhraseTablet&& other);
  PhraseTablet& operator=(const PhraseTablet&) = default;

  const varok_nlp::Config& config() const { return config_; }
  const std::string& text() const { return text_; }
  const nlp::Segment& segment() const { return segment_; }
  const std::vector<FF>& ffs() const { return ffs_; }

  // Clears `pb` and writes the phrases in map order (each target phrase with its score widened
  // to double), the key's text, the source text, the segment and the specs.
  void Serialize(PhraseTabletPB* pb) const;
  // Reads a tablet back. The first entry of a repeated source or target phrase wins. The key's
  // text must name a source and target language (the process stops otherwise); the message is
  // the decoder's own diagnostic form, not outside data.
  static PhraseTablet Deserialize(const PhraseTabletPB& pb);

  // One line per phrase pair: the source words, a tab, the target words, then for each dense
  // feature value " name=value" with the name of the spec at the same position ("#i" past the
  // last spec). Scores and sparse values are not printed.
  std::vector<std::string> ToString() const;

 private:
  varok_nlp::Config config_;
  std::string text_;
  nlp::Segment segment_;
  std::vector<FF> ffs_;
};

// Alignment helpers for 8x8 bit matrices.

// Row i -> the set columns of byte i; rows without a set bit get no entry.
std::map<int, std::set<int>> PhraseAlignment(uint64_t matrix);
// Packs rows (row i into byte i, each position j < 8 setting bit j). 0 for no rows, more than 8
// rows or a row with more than 8 entries.
uint64_t PhraseAlignment(absl::Span<const std::vector<uint16_t>> rows);
// Packs a row map whose keys must run within 0 to 7 in order; 0 for an empty map or when an entry
// remains after row 7 (a key above 7 or a negative key). Columns outside 0 to 7 set no bit.
uint64_t PhraseAlignment(const std::map<int, std::set<int>>& rows);
// Bit j of byte i of the result is bit i of byte j of `matrix`.
uint64_t TransposeAlignment(uint64_t matrix);
// One row per source word listing its aligned target positions in ascending order; empty when
// either side has more than 8 words.
std::vector<std::vector<uint16_t>> PhraseAlignmentS2T(const TrgPhrase& phrase);
// One row per target word listing its aligned source positions; empty when either side has more
// than 8 words.
std::vector<std::vector<uint16_t>> PhraseAlignmentT2S(const TrgPhrase& phrase);

}  // namespace varok_mt

#endif  // NLP_VAROK_MT_PHRASE_TABLET_H_
