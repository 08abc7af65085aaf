// HmmEngineInterface: the input engine of one engine id and one user id as its callers see it.
// Input goes in by appends (keys, touch points, whole strings, bulk token sequences) and explicit
// edges; the engine keeps its input, token and word lattices decoded as the input changes. Out
// come the composing text (segments, tokens, input units), ranked conversion candidates, token
// candidates and predictions; selections of candidates, ranges and tokens steer later decoding.
//
//   std::unique_ptr<HmmEngineInterface> engine(factory->CreateEngine("engine", "user"));
//   engine->Reset();
//   const int n = engine->Append({ScoredInput("namaste", 0.0f)}, STRING_INPUT);  // or -1
//   if (n > 0 && engine->FillCandidateList({0, n})) {
//     const std::string best = engine->GetCandidateString(0);
//   }
//   engine->Delete({2, kLastVertex});                                // keep vertices 0 to 2
//
// Positions are input-lattice vertices; kLastVertex (0x7fff) stands for the last vertex in every
// position and range argument. Failures answer -1, false or (-1, -1) and change nothing; an
// engine that never received a decoder setting refuses every edit, fill and selection that way,
// and its getters answer their bad-index defaults.
//
// Not thread-safe: one engine serves one caller at a time.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_HMM_ENGINE_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_HMM_ENGINE_INTERFACE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/bulk_input_lattice_builder.h"
#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/scored_input.h"
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/keyboard_decoder.pb.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class InputUnit;
class Segment;
struct Token;

class HmmEngineInterface {
 public:
  // Stands for the last vertex of the input lattice in position and range arguments.
  static constexpr int kLastVertex = 0x7fff;

  virtual ~HmmEngineInterface() = default;

  // Delivers the settings that changed since the last refresh and reloads the data models whose
  // data was replaced. Logs at ERROR when no usable decoder setting has arrived yet.
  virtual void RefreshData() = 0;
  // Switches to the settings and user data of `user_id`, then refreshes.
  virtual void ResetUserId(const std::string& user_id) = 0;

  // Appends one vertex with an edge per alternative and returns the new last vertex. With
  // STRING_INPUT the single input is a whole text: split at spaces, every character a vertex;
  // 0 when it holds no character, -1 (and nothing appended) when it does not fit.
  virtual int Append(const std::vector<ScoredInput>& inputs, InputType input_type) = 0;
  // Appends the keys nearest to a touch; returns the new last vertex or -1.
  virtual int AppendTouchPoint(const keyboard::decoder::TouchPoint& point) = 0;
  // Adds or replaces the open bulk input over `range` (source or target tokens); answers the
  // range it covers, or (-1, -1) when refused.
  virtual lib::lattice::Range BulkInput(const std::vector<ScoredTokenSequence>& sequences,
                                        const lib::lattice::Range& range) = 0;
  virtual lib::lattice::Range BulkInputTargetTokens(
      const std::vector<ScoredTokenSequence>& sequences, const lib::lattice::Range& range) = 0;
  // Adds one edge ending at the last vertex or one past it; returns its end vertex or -1.
  virtual int AddInputEdge(int from, int to, const ScoredInput& input, InputType input_type) = 0;

  // Separators between input vertices: a token separator (level 1) or a word separator (2).
  virtual bool SetTokenSeparator(int vertex) = 0;
  virtual bool RemoveTokenSeparator(int vertex) = 0;
  virtual bool HasTokenSeparator(int vertex) const = 0;
  virtual bool SetSeparator(int vertex, SeparatorManager::SeparatorLevel level) = 0;
  virtual SeparatorManager::SeparatorLevel GetSeparator(int vertex) const = 0;

  // Removes the input from range.start to the end; range.end must be the last vertex.
  virtual bool Delete(const lib::lattice::Range& range) = 0;
  // Selects the decoded words over `range` that join the current selection; later decoding
  // keeps them. SelectRangeText selects the words over `range` that spell `text`.
  virtual bool SelectRange(const lib::lattice::Range& range) = 0;
  virtual bool SelectRangeText(const lib::lattice::Range& range, absl::string_view text) = 0;
  // Empties the lattices, selections and lists.
  virtual void Reset() = 0;
  // Between these two calls appends only grow the input lattice; the end decodes once.
  virtual void BeginBatchEditing() = 0;
  virtual void EndBatchEditing() = 0;

  // The composing text: segments (words) made of tokens, each token made of input units. The
  // objects answered by pointer belong to the engine and stay valid until the next edit, fill
  // or reset; a bad index answers null. Strings shown to the caller lose the word tokens "{"
  // and "}" when the input carries them.
  virtual lib::lattice::Range GetDecodingRange() const = 0;
  virtual lib::lattice::Range GetConvertedSegmentsRange() const = 0;
  // 0 while decoding is pending.
  virtual int GetSegmentCount() const = 0;
  virtual const Segment* GetSegment(int index) const = 0;
  virtual bool IsSegmentConverted(const Segment* segment) const = 0;
  virtual bool IsSegmentConvertible(const Segment* segment) const = 0;
  virtual bool IsSegmentTargeted(const Segment* segment) const = 0;
  virtual bool IsSegmentTokenFullyMatched(const Segment* segment) const = 0;
  virtual lib::lattice::Range GetSegmentRange(const Segment* segment) const = 0;
  virtual std::string GetSegmentConvertedString(const Segment* segment) const = 0;
  virtual int GetSegmentTokenCount(const Segment* segment) const = 0;
  virtual const Token* GetSegmentToken(const Segment* segment, int index) const = 0;
  virtual bool IsTokenSelected(const Token* token) const = 0;
  virtual lib::lattice::Range GetTokenRange(const Token* token) const = 0;
  // The typed text, or the normalized string for NORMALIZED_INPUT.
  virtual std::string GetTokenString(const Token* token) const = 0;
  virtual InputType GetTokenInputType(const Token* token) const = 0;
  virtual std::string GetTokenConfidentString(const Token* token) const = 0;
  virtual bool IsTokenConfident(const Token* token) const = 0;
  // The token dictionary's string of the token's value; "" when it has none.
  virtual std::string GetTokenNormalizedString(const Token* token) const = 0;
  // The category of the token's value; -1 without a value.
  virtual int GetTokenCategory(const Token* token) const = 0;
  virtual int GetTokenLanguage(const Token* token) const = 0;
  virtual int GetTokenInputUnitCount(const Token* token) const = 0;
  virtual const InputUnit* GetTokenInputUnit(const Token* token, int index) const = 0;
  virtual lib::lattice::Range GetInputUnitRange(const InputUnit* unit) const = 0;
  virtual std::string GetInputUnitString(const InputUnit* unit) const = 0;
  virtual std::string GetInputUnitConfidentString(const InputUnit* unit) const = 0;
  virtual bool IsInputUnitConfident(const InputUnit* unit) const = 0;
  virtual bool IsInputUnitEmpty(const InputUnit* unit) const = 0;

  // Token candidates: the tokens over a range, to pick one and pin it for later decoding.
  virtual bool FillTokenCandidateList(const lib::lattice::Range& range) = 0;
  virtual int GetTokenCandidateCount() const = 0;
  virtual std::string GetTokenCandidateString(int index) const = 0;
  // (-1, -1) for a bad index.
  virtual lib::lattice::Range GetTokenCandidateRange(int index) const = 0;
  virtual bool SelectTokenCandidate(int index) = 0;
  // Pins the tokens in order up to the first refused one; answers how many were handled.
  virtual int SelectTokens(const std::vector<const Token*>& tokens) = 0;

  // Conversion candidates. FillCandidateList brings decoding up to date and ranks the
  // conversions of `range`; false when the range is empty, invalid or has no decoded word
  // ending at its end. Selecting or deleting a candidate empties the list. The getters read
  // the filled list; a bad index answers "", 0, false, -1, (-1, -1) or null.
  virtual bool FillCandidateList(const lib::lattice::Range& range) = 0;
  virtual int GetCandidateCount() const = 0;
  virtual bool SelectCandidate(int index) = 0;
  // Drops the candidate from this list only and re-decodes after its start.
  virtual bool DeleteCandidate(int index) = 0;
  virtual bool IsCandidateCorrected(int index) const = 0;
  // Marks the candidate highlighted and lets the composition follow it.
  virtual bool HighlightCandidate(int index) = 0;
  virtual int GetHighlightedCandidate() const = 0;
  virtual std::string GetCandidateString(int index) const = 0;
  virtual std::string GetCandidateAnnotation(int index) const = 0;
  virtual int GetCandidateSegmentCount(int index) const = 0;
  virtual const Segment* GetCandidateSegment(int index, int segment) const = 0;
  virtual lib::lattice::Range GetCandidateRange(int index) const = 0;
  // A proto::CandidateStatus::Type value; 0 for a bad index.
  virtual int GetCandidateType(int index) const = 0;
  virtual bool IsCandidateDuplicated(int index) const = 0;
  virtual int GetCandidateTokenCount(int index) const = 0;
  // How many of the candidate's tokens have the proto::TokenFeatureType `kind`.
  virtual int GetCandidateTokenFeatureCount(int index, int kind) const = 0;
  virtual const Token* GetCandidateToken(int index, int token) const = 0;
  virtual int GetCandidatePrimaryDataSource(int index) const = 0;
  virtual uint32_t GetCandidateDataSourceMask(int index) const = 0;
  virtual bool IsCandidateFromSingleDataSource(int index) const = 0;
  // The index of the decoding dictionary `data_id`, or -1.
  virtual int GetDataSourceIndex(const std::string& data_id) const = 0;
  virtual float GetInputChannelScore() const = 0;

  // Predictions of the next words after the input.
  virtual bool FillPredictionCandidateList() = 0;
  virtual int GetPredictionCandidateCount() const = 0;
  virtual std::string GetPredictionCandidateString(int index) const = 0;
  virtual uint32_t GetPredictionCandidateDataSourceMask(int index) const = 0;
  virtual uint32_t GetPredictionCandidateContextLength(int index) const = 0;
  virtual uint32_t GetPredictionCandidateContextWordCount(int index) const = 0;

  // Withdraw the selections of states (UnconvertSegments) or tokens (UnselectTokens) in
  // `range`, which must end at the last selected vertex.
  virtual bool UnconvertSegments(const lib::lattice::Range& range) = 0;
  virtual bool UnselectTokens(const lib::lattice::Range& range) = 0;
  virtual float GetCandidateRankingScore(int index) const = 0;
  virtual float GetCandidateChannelScore(int index) const = 0;
  virtual float GetCandidateWordScore(int index) const = 0;

  // SettingDelegate: a subscribed setting changed.
  virtual void OnSettingChanged(proto::SettingType type, const std::string& setting) = 0;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_HMM_ENGINE_INTERFACE_H_
