/*
 * Scores a transliteration with a language model stored as an FST. The text is split into
 * SentencePiece pieces and compiled into an acceptor over the FST's input symbols. That acceptor
 * is composed with the LM, and the shortest distance of the result is the cost. Load must succeed
 * before scoring: it reads both files, validates and arc-sorts the FST, and builds the string
 * compiler over the FST's symbol table. RescoreTopKTransliterations keeps a candidate's own score
 * when scoring fails. RescoreFunction wraps the rescorer as a pipeline step that returns one item
 * with the text and its cost.
 */
#include "nlp/plenk/translit/api/lm_rescorer.h"

#include <cstdint>
#include <utility>

#include "absl/status/status.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "util/task/contrib/status_macros/ret_check.h"
#include "util/task/status_macros.h"

namespace translit {
namespace api {
namespace {

using ::nlp_fst::StdArc;
using ::nlp_plenk::pipeline::IOMessage;
using ::nlp_plenk::pipeline::IOMessage_Item;
using LanguageModelFst = ::nlp_fst::VectorFst<StdArc>;

// When the FST's symbol table contains this symbol, pieces missing from the table compile to it
// instead of failing.
constexpr char kUnknownSymbol[] = "<UNK>";
// Convergence delta passed to ShortestDistance.
constexpr float kShortestDistanceDelta = 1e-6f;
// The string compiler splits at these: the separator given to it and the line feed it adds.
constexpr char kPieceSeparators[] = " \n";

absl::Status CompositionFailed() { return absl::InternalError("LM FST composition failed."); }

// Whether the start state and every arc's target are states of `fst`; OpenFst's reader does not
// check them, and composition would follow them.
bool StatesInRange(const LanguageModelFst& fst) {
  const StdArc::StateId num_states = fst.NumStates();
  const StdArc::StateId start = fst.Start();
  // A start of kNoStateId is allowed, since it marks an FST that accepts nothing; any other start
  // must be an existing state.
  if (start != fst::kNoStateId && (start < 0 || start >= num_states)) return false;
  for (StdArc::StateId state = 0; state < num_states; ++state) {
    for (fst::ArcIterator<LanguageModelFst> arc(fst, state); !arc.Done(); arc.Next()) {
      const StdArc::StateId next = arc.Value().nextstate;
      if (next < 0 || next >= num_states) return false;
    }
  }
  return true;
}

}  // namespace

LMRescorer::LMRescorer() = default;

LMRescorer::~LMRescorer() = default;

absl::Status LMRescorer::Load(absl::string_view spm_file, absl::string_view lm_file) {
  auto spm = std::make_unique<nlp::SentencePieceProcessor>();
  RET_CHECK_OK(spm->Load(spm_file));
  // The SentencePiece model is installed before the FST checks run, so a bad LM file can fail Load
  // after spm_ has already changed.
  spm_ = std::move(spm);

  std::unique_ptr<LanguageModelFst> fst(LanguageModelFst::Read(std::string(lm_file)));
  RET_CHECK(fst != nullptr) << "Could not read FST file: " << lm_file;
  RET_CHECK(fst->NumStates() >= 1) << "Could not load empty FST.";
  // Required because both the string compiler and the per-symbol check in scoring read this table.
  RET_CHECK(fst->InputSymbols() != nullptr) << "The LM FST has no input symbols: " << lm_file;
  RET_CHECK(StatesInRange(*fst)) << "The LM FST refers to states it lacks: " << lm_file;
  // Composition needs the right-hand side sorted by input label.
  if (fst->Properties(fst::kILabelSorted, /*test=*/true) == 0) {
    nlp_fst::ArcSort(fst.get(), nlp_fst::ILabelCompare<StdArc>());
  }

  const int64_t unknown = fst->InputSymbols()->Find(kUnknownSymbol);
  // Chooses between mapping unknown pieces to <UNK> and rejecting texts that contain them before
  // compiling.
  has_unknown_symbol_ = unknown != fst::kNoSymbol;
  string_compiler_ = std::make_unique<nlp_fst::StringCompiler<StdArc>>(
      nlp_fst::TokenType::SYMBOL, fst->InputSymbols(),
      has_unknown_symbol_ ? static_cast<StdArc::Label>(unknown) : fst::kNoLabel);
  lm_fst_ = std::move(fst);
  return absl::OkStatus();
}

absl::StatusOr<std::pair<std::string, float>> LMRescorer::RescoreTransliteration(
    absl::string_view text) const {
  // Without a successful Load, lm_fst_ is null and scoring fails with FailedPrecondition.
  if (lm_fst_ == nullptr) return absl::FailedPreconditionError("The rescorer is not loaded.");
  std::vector<nlp::SentencePieceProcessor::Piece> pieces;
  RETURN_IF_ERROR(spm_->Encode(text, &pieces));
  // Pieces are joined with single spaces, the separator the compiler is told to split at below.
  const std::string joined =
      absl::StrJoin(pieces, " ", [](std::string* out, const nlp::SentencePieceProcessor::Piece& p) {
        out->append(p.piece);
      });

  // A symbol the table lacks would make the compiler log it, and it is the user's text.
  if (!has_unknown_symbol_) {
    // Any piece missing from the table fails the whole text. Empty fields between separators are
    // skipped.
    for (absl::string_view symbol :
         absl::StrSplit(joined, absl::ByAnyChar(kPieceSeparators), absl::SkipEmpty())) {
      if (lm_fst_->InputSymbols()->Find(std::string(symbol)) == fst::kNoSymbol) {
        return CompositionFailed();
      }
    }
  }
  LanguageModelFst acceptor;
  if (!(*string_compiler_)(joined, &acceptor, " ")) return CompositionFailed();

  LanguageModelFst composed;
  // With connect=true, states off every successful path are trimmed, so a text the LM does not
  // accept leaves zero states.
  nlp_fst::Compose(acceptor, *lm_fst_, &composed,
                   nlp_fst::ComposeOptions(/*connect=*/true, fst::AUTO_FILTER));
  if (composed.NumStates() == 0 || composed.Properties(fst::kError, /*test=*/false) != 0) {
    return CompositionFailed();
  }
  // In the tropical semiring this is the lowest total path cost; a weight that is not a member,
  // such as an infinite one, is rejected.
  const nlp_fst::TropicalWeight cost = nlp_fst::ShortestDistance(composed, kShortestDistanceDelta);
  if (!cost.Member()) return CompositionFailed();
  // The input text comes back unchanged, paired with its LM cost.
  return std::make_pair(std::string(text), cost.Value());
}

std::vector<std::pair<std::string, float>> LMRescorer::RescoreTopKTransliterations(
    absl::Span<const std::pair<std::string, float>> candidates) const {
  std::vector<std::pair<std::string, float>> rescored;
  rescored.reserve(candidates.size());
  for (const std::pair<std::string, float>& candidate : candidates) {
    absl::StatusOr<std::pair<std::string, float>> scored =
        RescoreTransliteration(candidate.first);
    // A candidate that cannot be scored keeps its original pair, so the output has the same length
    // and order as the input.
    rescored.push_back(scored.ok() ? *std::move(scored) : candidate);
  }
  return rescored;
}

absl::Status RescoreFunction::Load() {
  auto rescorer = std::make_unique<LMRescorer>();
  // rescorer_ is replaced only after a successful load.
  RETURN_IF_ERROR(rescorer->Load(params().spm_file(), params().lm_file()));
  rescorer_ = std::move(rescorer);
  return absl::OkStatus();
}

absl::StatusOr<IOMessage> RescoreFunction::ApplyOnItem(const IOMessage_Item& item) const {
  if (rescorer_ == nullptr) return absl::FailedPreconditionError("The rescorer is not loaded.");
  // A scoring failure becomes this item's error rather than a default score.
  ASSIGN_OR_RETURN(auto scored, rescorer_->RescoreTransliteration(item.str()));
  IOMessage out;
  IOMessage_Item* result = out.add_items();
  result->set_str(item.str());
  result->set_score(scored.second);
  return out;
}

}  // namespace api
}  // namespace translit
