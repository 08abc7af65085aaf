// HmmEngineInterface: the input engine of one engine id and one user id as its callers see it.
// Input goes in by appends (keys, touch points, whole strings, bulk token sequences) and explicit
// edges; the engine keeps its input, token and word lattices decoded as the input changes.
//
//   std::unique_ptr<HmmEngineInterface> engine(factory->CreateEngine("engine", "user"));
//   engine->Reset();
//   engine->Append({ScoredInput("namaste", 0.0f)}, STRING_INPUT);   // new last vertex or -1
//   engine->Delete({2, kLastVertex});                                // keep vertices 0 to 2
//
// Positions are input-lattice vertices; kLastVertex (0x7fff) stands for the last vertex in every
// position and range argument. Failures answer -1, false or (-1, -1) and change nothing; an
// engine that never received a decoder setting refuses every edit that way.
//
// Not thread-safe: one engine serves one caller at a time.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_HMM_ENGINE_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_HMM_ENGINE_INTERFACE_H_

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

  // Conversion candidates. FillCandidateList brings decoding up to date and ranks the
  // conversions of `range`; false when the range is empty, invalid or has no decoded word
  // ending at its end. The getters read the filled list; a bad index answers "" or 0.
  virtual bool FillCandidateList(const lib::lattice::Range& range) = 0;
  virtual int GetCandidateCount() const = 0;
  virtual std::string GetCandidateString(int index) const = 0;
  virtual float GetCandidateRankingScore(int index) const = 0;

  // SettingDelegate: a subscribed setting changed.
  virtual void OnSettingChanged(proto::SettingType type, const std::string& setting) = 0;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_HMM_ENGINE_INTERFACE_H_
