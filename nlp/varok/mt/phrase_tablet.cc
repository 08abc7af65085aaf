/*
 * Implements the message and text forms of phrases and tablets, and the helpers that pack word
 * alignments into 8x8 bit matrices, where byte i holds row i. A tablet is read by building an
 * empty one from the message's key text, source text, segment and specs, then inserting phrases in
 * message order. The message constructor and the move constructor both pass a fully built tablet
 * along. The alignment helpers convert between the packed `uint64_t` form and row lists or row
 * maps, returning 0 or an empty result when a matrix cannot hold the input.
 */
#include "nlp/varok/mt/phrase_tablet.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"

namespace varok_mt {
namespace {

// General format with 15 significant digits when that reads back to the same double, else 17.
std::string FormatValue(double value) {
  // `0.1` prints as "0.1" with 15 digits and reads back equal; a value that does not round-trip at
  // 15 digits is printed with 17.
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%.15g", value);
  if (std::strtod(buffer, nullptr) != value) std::snprintf(buffer, sizeof(buffer), "%.17g", value);
  return buffer;
}

// Reads only the first `row_count` bytes; bits are scanned from low to high, so the columns come
// out ascending. For example, a byte with bits 0 and 2 set gives the row {0, 2}.
std::vector<std::vector<uint16_t>> Rows(uint64_t matrix, size_t row_count) {
  std::vector<std::vector<uint16_t>> rows(row_count);
  for (size_t i = 0; i < row_count; ++i) {
    const unsigned byte = (matrix >> (8 * i)) & 0xff;
    for (uint16_t j = 0; j < 8; ++j) {
      if (byte & (1u << j)) rows[i].push_back(j);
    }
  }
  return rows;
}

}  // namespace

// Clearing first keeps words from an earlier use of `pb` out of the result.
void SrcPhrase::Serialize(SrcPhrasePB* pb) const {
  pb->Clear();
  for (const std::string& word : words_) pb->add_word(word);
}

void SrcPhrase::Deserialize(const SrcPhrasePB& pb) {
  words_.assign(pb.word().begin(), pb.word().end());
}

void TrgPhrase::Serialize(TrgPhrasePB* pb) const {
  pb->Clear();
  for (const std::string& word : words_) pb->add_word(word);
  for (const std::string& word : src_words_) pb->add_src_word(word);
  scores_.Serialize(pb->mutable_ffs());
  // These setters are called even for 0 or `NOT_FILTERED`, so the fields are always marked
  // present.
  pb->set_alignment_s2t(alignment_s2t_);
  pb->set_alignment_t2s(alignment_t2s_);
  pb->set_filter_reason(filter_reason_);
}

void TrgPhrase::Deserialize(const TrgPhrasePB& pb) {
  words_.assign(pb.word().begin(), pb.word().end());
  src_words_.assign(pb.src_word().begin(), pb.src_word().end());
  scores_.Deserialize(pb.ffs());
  alignment_s2t_ = pb.alignment_s2t();
  alignment_t2s_ = pb.alignment_t2s();
  filter_reason_ = pb.filter_reason();
}

bool IsFiltered(const TrgPhrasePB::FilterReason& reason) {
  return reason != TrgPhrasePB::NOT_FILTERED && reason != TrgPhrasePB::REACTIVATED;
}

PhraseTablet::PhraseTablet(const varok_nlp::Config& config, absl::string_view text,
                           const nlp::Segment& segment, const std::vector<FF>& ffs)
    : config_(config), text_(text), segment_(segment), ffs_(ffs) {}

// Builds the tablet with `Deserialize` and then moves the result in through the move constructor.
PhraseTablet::PhraseTablet(const PhraseTabletPB& pb) : PhraseTablet(Deserialize(pb)) {}

PhraseTablet::PhraseTablet(PhraseTablet&& other)
    : PhraseMap(std::move(static_cast<PhraseMap&>(other))),
      config_(other.config_),
      text_(other.text_),
      segment_(other.segment_),
      ffs_(other.ffs_) {
  // A moved-from `std::map` is only guaranteed to be valid, so the source's phrases are cleared
  // explicitly to leave it empty. The other members were copied from it, because `other` is a
  // named reference.
  other.PhraseMap::clear();
}

void PhraseTablet::Serialize(PhraseTabletPB* pb) const {
  pb->Clear();
  for (const auto& [source, targets] : *this) {
    PhraseTabletPB::Item* item = pb->add_item();
    source.Serialize(item->mutable_src_phrase());
    for (const auto& [target, score] : targets) {
      TrgPhrasePB* target_pb = item->add_trg_phrases();
      target.Serialize(target_pb);
      // The stored float score is widened to double for the message.
      target_pb->set_score(score);
    }
  }
  pb->set_config(config_.text());
  pb->set_text(text_);
  *pb->mutable_preproc() = segment_;
  for (const FF& ff : ffs_) *pb->add_ffs() = ff;
}

PhraseTablet PhraseTablet::Deserialize(const PhraseTabletPB& pb) {
  const std::vector<FF> ffs(pb.ffs().begin(), pb.ffs().end());
  PhraseTablet tablet(varok_nlp::Config(pb.config()), pb.text(), pb.preproc(), ffs);
  for (const PhraseTabletPB::Item& item : pb.item()) {
    SrcPhrase source;
    source.Deserialize(item.src_phrase());
    // `operator[]` merges repeated source phrases into one entry, and `emplace` leaves an existing
    // equal target phrase untouched, so the first score read wins.
    std::map<TrgPhrase, float>& targets = tablet[source];
    for (const TrgPhrasePB& target_pb : item.trg_phrases()) {
      TrgPhrase target;
      target.Deserialize(target_pb);
      // The message's double score is narrowed back to the float the tablet stores.
      targets.emplace(std::move(target), static_cast<float>(target_pb.score()));
    }
  }
  return tablet;
}

std::vector<std::string> PhraseTablet::ToString() const {
  std::vector<std::string> lines;
  for (const auto& [source, targets] : *this) {
    for (const auto& entry : targets) {
      const TrgPhrase& target = entry.first;
      std::string line =
          absl::StrCat(absl::StrJoin(source.words_, " "), "\t", absl::StrJoin(target.words_, " "));
      const std::vector<double>& dense = target.scores_.dense();
      for (size_t i = 0; i < dense.size(); ++i) {
        // With two specs, dense value 2 is printed as "#2".
        const std::string name = i < ffs_.size() ? ffs_[i].name() : absl::StrCat("#", i);
        absl::StrAppend(&line, " ", name, "=", FormatValue(dense[i]));
      }
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

std::map<int, std::set<int>> PhraseAlignment(uint64_t matrix) {
  std::map<int, std::set<int>> rows;
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) {
      // Bit 8i+j is row i, column j. For example, bits 0 and 9 give {0: {0}, 1: {1}}, and rows
      // with no set bit get no entry.
      if (matrix & (uint64_t{1} << (8 * i + j))) rows[i].insert(j);
    }
  }
  return rows;
}

uint64_t PhraseAlignment(absl::Span<const std::vector<uint16_t>> rows) {
  // More than 8 rows cannot fit in 8 bytes, so the result is 0 instead of a truncated matrix.
  if (rows.empty() || rows.size() > 8) return 0;
  uint64_t matrix = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    // An oversized row zeroes the whole matrix. Entries of 8 or more within a row set no bit, and
    // duplicates count toward the limit of 8.
    if (rows[i].size() > 8) return 0;
    for (uint16_t j : rows[i]) {
      if (j < 8) matrix |= uint64_t{1} << (8 * i + j);
    }
  }
  return matrix;
}

uint64_t PhraseAlignment(const std::map<int, std::set<int>>& rows) {
  if (rows.empty()) return 0;
  uint64_t matrix = 0;
  auto entry = rows.begin();
  // The loop steps i from 0 to 7 and advances the entry only when its key equals i, so missing
  // rows are skipped. For example, {0: {1}, 2: {3}} sets bits 1 and 19.
  for (int i = 0; i < 8 && entry != rows.end(); ++i) {
    if (entry->first != i) continue;
    for (int j : entry->second) {
      if (j >= 0 && j < 8) matrix |= uint64_t{1} << (8 * i + j);
    }
    ++entry;
  }
  // A key above 7 or below 0 never matches any i, so the entry is still pending after row 7 and
  // the whole map yields 0.
  return entry == rows.end() ? matrix : 0;
}

uint64_t TransposeAlignment(uint64_t matrix) {
  uint64_t result = 0;
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) {
      // Moves the bit at row j, column i to row i, column j.
      if (matrix & (uint64_t{1} << (8 * j + i))) result |= uint64_t{1} << (8 * i + j);
    }
  }
  return result;
}

std::vector<std::vector<uint16_t>> PhraseAlignmentS2T(const TrgPhrase& phrase) {
  if (phrase.src_words_.size() > 8 || phrase.words_.size() > 8) return {};
  // Bytes past the number of source words are ignored, even if bits are set there.
  return Rows(phrase.alignment_s2t_, phrase.src_words_.size());
}

std::vector<std::vector<uint16_t>> PhraseAlignmentT2S(const TrgPhrase& phrase) {
  if (phrase.src_words_.size() > 8 || phrase.words_.size() > 8) return {};
  // Rows follow the target words, reading `alignment_t2s_`.
  return Rows(phrase.alignment_t2s_, phrase.words_.size());
}

}  // namespace varok_mt
