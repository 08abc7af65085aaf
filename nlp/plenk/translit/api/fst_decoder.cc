#include "nlp/plenk/translit/api/fst_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "absl/log/log.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_split.h"
#include "i18n/utf8/char_properties.h"
#include "i18n/utf8/strutil.h"
#include "unicode/unistr.h"
#include "util/task/contrib/status_macros/ret_check.h"
#include "util/utf8/internal/rune.h"

namespace translit {
namespace api {
namespace {

using StdArc = nlp_fst::StdArc;
using StdVectorFst = nlp_fst::VectorFst<StdArc>;
using Weight = StdArc::Weight;
using StateId = StdArc::StateId;

// Runs longer than this many characters are transduced in chunks.
constexpr int kMaxTokenLength = 1000;
// Paths extracted per requested top-k result, so that enough distinct strings survive.
constexpr int kPathsPerResult = 150;
constexpr float kShortestPathDelta = 1e-6f;

const nlp_fst::ComposeOptions& ConnectedCompose() {
  static const auto* const kOptions = new nlp_fst::ComposeOptions(true, nlp_fst::AUTO_FILTER);
  return *kOptions;
}

// The number of characters per chunk for a run of `length` characters: the run is cut into
// ceil(length / 1000) nearly equal chunks. Computed in single precision, as stored cascades
// were tuned with.
int ChunkLength(int length) {
  const float chunks = std::ceil(static_cast<float>(length) / kMaxTokenLength);
  return static_cast<int>(std::ceil(static_cast<float>(length) / chunks));
}

// Calls `visit(chunk)` for each chunk of `token` (see ChunkLength), in order.
template <typename Visit>
void ForEachChunk(absl::string_view token, int length, Visit visit) {
  for (absl::string_view chunk : absl::StrSplit(
           token, UTF8StringUtils::FixedUTF8Length(ChunkLength(length)), absl::SkipEmpty())) {
    visit(chunk);
  }
}

// Walks the paths of an acyclic FST depth first, arcs in their stored order, a final state's
// own path before the paths through its arcs. For each path, `visit(output, cost)` gets the
// UTF-8 string of its non-epsilon output labels and the single-precision sum of its arc weights
// and final weight; returning false stops the walk. Cyclic FSTs have no finite path list: they
// are logged and visit nothing. Paths whose labels are no code points are skipped.
template <typename Visit>
void VisitStringPaths(const StdVectorFst& fst, Visit visit) {
  if (fst.Start() == nlp_fst::kNoStateId) return;
  if (fst.Properties(nlp_fst::kAcyclic, /*test=*/true) == 0) {
    LOG(ERROR) << "Cannot list the paths of a cyclic FST.";
    return;
  }
  struct Frame {
    StateId state;
    size_t next_arc;
    float cost;
    size_t num_labels;
    bool final_visited;
  };
  std::vector<int> labels;
  std::vector<Frame> stack = {{fst.Start(), 0, 0.0f, 0, false}};
  std::string output;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    labels.resize(frame.num_labels);
    if (!frame.final_visited) {
      frame.final_visited = true;
      const Weight final_weight = fst.Final(frame.state);
      if (final_weight != Weight::Zero() &&
          nlp_fst::LabelsToString(labels, &output, nlp_fst::TokenType::UTF8) &&
          !visit(output, frame.cost + final_weight.Value())) {
        return;
      }
      continue;
    }
    if (frame.next_arc == fst.NumArcs(frame.state)) {
      stack.pop_back();
      continue;
    }
    nlp_fst::ArcIterator<StdVectorFst> arcs(fst, frame.state);
    arcs.Seek(frame.next_arc++);
    const StdArc& arc = arcs.Value();
    if (arc.olabel != 0) labels.push_back(arc.olabel);
    const Frame next = {arc.nextstate, 0, frame.cost + arc.weight.Value(), labels.size(), false};
    stack.push_back(next);
  }
}

// Up to `k` distinct output strings of the lattice's best paths, with their path costs, in the
// order the path walk meets them.
FstDecoder::Results GetTopUniqPathStrings(const StdVectorFst& lattice, int k) {
  FstDecoder::Results results;
  if (k < 1) return results;
  const int num_paths = k < 2 ? 1 : kPathsPerResult * k;
  StdVectorFst paths;
  nlp_fst::ShortestPath(lattice, &paths, num_paths, /*unique=*/false, /*first_path=*/false,
                        Weight::Zero(), nlp_fst::kNoStateId, kShortestPathDelta);
  absl::flat_hash_set<std::string> seen;
  VisitStringPaths(paths, [&](const std::string& output, float cost) {
    if (seen.insert(output).second) results.emplace_back(output, cost);
    return results.size() < static_cast<size_t>(k);
  });
  return results;
}

// The UTF-8 form of a code point label; empty for labels that are no code points.
std::string LabelToUTF8(int label) {
  std::string out;
  if (label < 0 || label > 0x10FFFF) return out;
  icu::UnicodeString(static_cast<UChar32>(label)).toUTF8String(out);
  return out;
}

}  // namespace

FstDecoder::FstDecoder()
    : string_compiler_(
          std::make_unique<nlp_fst::StringCompiler<StdArc>>(nlp_fst::TokenType::UTF8)),
      string_printer_(
          std::make_unique<nlp_fst::StringPrinter<StdArc>>(nlp_fst::TokenType::UTF8)) {}

FstDecoder::~FstDecoder() = default;

absl::Status FstDecoder::Load(absl::string_view path, bool invert) {
  return Load(absl::Span<const std::string>({std::string(path)}), invert);
}

absl::Status FstDecoder::Load(absl::Span<const std::string> paths, bool invert) {
  std::vector<std::unique_ptr<nlp_fst::Fst<StdArc>>> fsts;
  for (const std::string& path : paths) {
    std::unique_ptr<nlp_fst::Fst<StdArc>> fst(nlp_fst::Fst<StdArc>::Read(path));
    RET_CHECK(fst != nullptr) << "Could not read FST file: " << path;
    fsts.push_back(std::move(fst));
  }
  return LoadImpl(std::move(fsts), invert);
}

absl::Status FstDecoder::Load(std::istream& stream, bool invert) {
  return Load(std::vector<std::reference_wrapper<std::istream>>{stream}, invert);
}

absl::Status FstDecoder::Load(std::vector<std::reference_wrapper<std::istream>> streams,
                              bool invert) {
  std::vector<std::unique_ptr<nlp_fst::Fst<StdArc>>> fsts;
  for (std::istream& stream : streams) {
    std::unique_ptr<nlp_fst::Fst<StdArc>> fst(
        nlp_fst::Fst<StdArc>::Read(stream, nlp_fst::FstReadOptions("<unspecified>")));
    RET_CHECK(fst != nullptr) << "Could not read FST input stream.";
    fsts.push_back(std::move(fst));
  }
  return LoadImpl(std::move(fsts), invert);
}

absl::Status FstDecoder::LoadImpl(std::vector<std::unique_ptr<nlp_fst::Fst<StdArc>>> fsts,
                                  bool invert) {
  if (fsts.empty()) return absl::InvalidArgumentError("No FST to load.");
  for (size_t i = 0; i < fsts.size(); ++i) {
    std::unique_ptr<nlp_fst::Fst<StdArc>> fst = std::move(fsts[i]);
    std::unique_ptr<const nlp_fst::ExpandedFst<StdArc>> cascade_fst;
    if (invert) {
      auto mutable_fst = std::make_unique<StdVectorFst>(*fst);
      fst.reset();
      RET_CHECK(mutable_fst->NumStates() >= 1) << "Could not load empty FST.";
      nlp_fst::Invert(mutable_fst.get());
      nlp_fst::ArcSort(mutable_fst.get(), nlp_fst::ILabelCompare<StdArc>());
      cascade_fst = std::move(mutable_fst);
    } else if (fst->Properties(nlp_fst::kExpanded, /*test=*/false) != 0) {
      cascade_fst.reset(static_cast<nlp_fst::ExpandedFst<StdArc>*>(fst.release()));
    } else {
      cascade_fst = std::make_unique<StdVectorFst>(*fst);
    }
    LOG(INFO) << "Loaded FST #" << i << " with " << cascade_fst->NumStates()
              << " states (inverted: " << (invert ? "true" : "false") << ").";
    fsts_.push_back(std::move(cascade_fst));
  }
  if (invert) std::reverse(fsts_.begin(), fsts_.end());

  input_chars_.clear();
  const nlp_fst::ExpandedFst<StdArc>& first = *fsts_.front();
  for (nlp_fst::StateIterator<nlp_fst::Fst<StdArc>> states(first); !states.Done();
       states.Next()) {
    for (nlp_fst::ArcIterator<nlp_fst::Fst<StdArc>> arcs(first, states.Value()); !arcs.Done();
         arcs.Next()) {
      if (arcs.Value().ilabel == 0) continue;
      std::string character = LabelToUTF8(arcs.Value().ilabel);
      if (!character.empty()) input_chars_.insert(std::move(character));
    }
  }
  return absl::OkStatus();
}

template <typename CloseRun>
void FstDecoder::ForEachRun(absl::string_view text, CloseRun close_run) const {
  bool alphabet_run = true;
  size_t run_begin = 0;
  size_t run_end = 0;
  int run_length = 0;
  for (absl::string_view character :
       absl::StrSplit(text, UTF8StringUtils::FixedUTF8Length(1), absl::SkipEmpty())) {
    const size_t begin = character.data() - text.data();
    const size_t end = begin + character.size();
    if (input_chars_.contains(character) == alphabet_run) {
      run_end = end;
      ++run_length;
      continue;
    }
    close_run(text.substr(run_begin, run_end - run_begin), run_length, alphabet_run);
    run_begin = begin;
    run_end = end;
    run_length = 1;
    alphabet_run = !alphabet_run;
  }
  close_run(text.substr(run_begin, run_end - run_begin), run_length, alphabet_run);
}

std::string FstDecoder::Transduce(absl::string_view text) const {
  std::string output;
  ForEachRun(text, [&](absl::string_view run, int length, bool alphabet_run) {
    if (alphabet_run) {
      StrAppendWithWhitespace(&output, TransduceToken(run, length));
    } else {
      StrAppendWithWhitespace(&output, run);
    }
  });
  return output;
}

FstDecoder::Results FstDecoder::TransduceTopK(absl::string_view text, int k) const {
  if (k < 1) return {};
  StdVectorFst lattice;
  (*string_compiler_)("", &lattice);
  ForEachRun(text, [&](absl::string_view run, int length, bool alphabet_run) {
    std::unique_ptr<nlp_fst::MutableFst<StdArc>> run_fst =
        TransduceTokenToFst(run, /*passthrough=*/!alphabet_run, length);
    nlp_fst::Concat(&lattice, *run_fst);
  });
  Results results = GetTopUniqPathStrings(lattice, k);
  if (results.size() == static_cast<size_t>(k)) return results;
  // Epsilon paths can hide distinct strings behind duplicates; search the cleaned lattice again.
  nlp_fst::RmEpsilon(&lattice, /*connect=*/true, Weight::Zero(), nlp_fst::kNoStateId,
                     kShortestPathDelta);
  return GetTopUniqPathStrings(lattice, k);
}

std::string FstDecoder::TransduceToken(absl::string_view token) const {
  if (token.empty()) return std::string();
  StdVectorFst current;
  if (!(*string_compiler_)(std::string(token), &current)) return std::string(token);
  for (const auto& cascade_fst : fsts_) {
    std::unique_ptr<nlp_fst::Fst<StdArc>> safe_copy(cascade_fst->Copy(/*safe=*/true));
    StdVectorFst composed;
    nlp_fst::Compose(current, *safe_copy, &composed, ConnectedCompose());
    StdVectorFst best;
    nlp_fst::ShortestPath(composed, &best, 1, /*unique=*/false, /*first_path=*/false,
                          Weight::Zero(), nlp_fst::kNoStateId, kShortestPathDelta);
    if (best.NumStates() == 0) return std::string(token);
    current = std::move(best);
  }
  std::string output;
  if (!(*string_printer_)(current, &output)) return std::string(token);
  return output;
}

std::string FstDecoder::TransduceToken(absl::string_view token, int length) const {
  if (length <= kMaxTokenLength) return TransduceToken(token);
  std::string output;
  ForEachChunk(token, length, [&](absl::string_view chunk) { output += TransduceToken(chunk); });
  return output;
}

std::unique_ptr<nlp_fst::MutableFst<StdArc>> FstDecoder::TransduceTokenToFst(
    absl::string_view token, bool passthrough) const {
  auto acceptor = std::make_unique<StdVectorFst>();
  (*string_compiler_)(std::string(token), acceptor.get());
  if (token.empty() || passthrough) return acceptor;
  auto current = std::make_unique<StdVectorFst>(*acceptor);
  for (const auto& cascade_fst : fsts_) {
    std::unique_ptr<nlp_fst::Fst<StdArc>> safe_copy(cascade_fst->Copy(/*safe=*/true));
    auto composed = std::make_unique<StdVectorFst>();
    nlp_fst::Compose(*current, *safe_copy, composed.get(), ConnectedCompose());
    if (composed->NumStates() == 0) return acceptor;
    current = std::move(composed);
  }
  return current;
}

std::unique_ptr<nlp_fst::MutableFst<StdArc>> FstDecoder::TransduceTokenToFst(
    absl::string_view token, bool passthrough, int length) const {
  if (length <= kMaxTokenLength || passthrough) return TransduceTokenToFst(token, passthrough);
  auto lattice = std::make_unique<StdVectorFst>();
  (*string_compiler_)("", lattice.get());
  ForEachChunk(token, length, [&](absl::string_view chunk) {
    std::unique_ptr<nlp_fst::MutableFst<StdArc>> chunk_fst =
        TransduceTokenToFst(chunk, /*passthrough=*/false);
    nlp_fst::Concat(lattice.get(), *chunk_fst);
  });
  return lattice;
}

void FstDecoder::StrAppendWithWhitespace(std::string* out, absl::string_view piece) const {
  if (piece.empty()) return;
  if (space_after_digits_ && !out->empty() && absl::ascii_isdigit(out->back())) {
    Rune first = 0;
    charntorune(&first, piece.data(), static_cast<int>(piece.size()));
    if (!is_punctuation(static_cast<int>(first)) && piece.front() != ' ') out->push_back(' ');
  }
  out->append(piece.data(), piece.size());
}

}  // namespace api
}  // namespace translit
