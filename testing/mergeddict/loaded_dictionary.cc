/*
 * Turns a map of file bytes into a checked MergedDictState. Load copies each file into
 * 8-byte-aligned storage owned by the LoadedDictionary, runs the file and segment checks in order,
 * and only then calls AssignSegmentRoles. AssignSegmentRoles files each extracted segment under
 * the state's role lists by its family and by whether it serves the source side.
 */
#include "testing/mergeddict/loaded_dictionary.h"

#include <cstring>

#include "translating/native_app/dictionary/merged_dict_checks.h"

namespace testing_mergeddict {

namespace md = translating::native_app::mergeddict;

void AssignSegmentRoles(md::MergedDictState* state) {
  std::vector<const md::EncodingSegment*> encodings;
  for (const md::SegmentArea& area : state->segments) {
    const md::SegmentHeaderFull* segment = area.segment;
    const uint32_t kind = segment->segment;
    const bool source_side = static_cast<int>(md::SegmentSide(kind)) == state->src_side;
    // Clearing the low bit folds the A and B kinds of a family into one case; the side comes from
    // SegmentSide above.
    switch (kind & ~1u) {
      case md::kSegEnd:  // End and Encoding
        if (kind == md::kSegEncoding) {
          encodings.push_back(reinterpret_cast<const md::EncodingSegment*>(segment));
        }
        break;
      case md::kSegSharedWordsLangA:
      case md::kSegSourceOnlyWordsLangA:
      case md::kSegTargetOnlyWordsLangA:
        (source_side ? state->src_words : state->trg_segments).push_back(segment);
        break;
      case md::kSegPhrasesLangA:
        // Source-side phrases are skipped. Each target phrase segment resets cost_map, so the last
        // one wins.
        if (source_side) break;
        state->trg_segments.push_back(segment);
        state->cost_map = reinterpret_cast<const md::CostMap*>(
            reinterpret_cast<const uint8_t*>(segment) + md::kPhraseCostMapOffset);
        break;
      case md::kSegNgramsLangA:
        if (!source_side) state->trg_segments.push_back(segment);
        break;
      case md::kSegTargetLangModelLangA:
        if (!source_side) state->lm_segments.push_back(segment);
        break;
      case md::kSegTransliterationLangA:
        if (!source_side) state->translit_segments.push_back(segment);
        break;
      case md::kSegTranslatesLangA:
        if (source_side) state->translate_segments.push_back(segment);
        break;
      default:
        break;
    }
  }
  // Without an Encoding segment the state's encodings stay as InitMergedDict left them.
  if (encodings.empty()) return;
  // With one encoding both sides share it. src_side indexes this pair, so it must be 0 or 1; e.g.
  // with src_side 1 the source takes the last encoding and the target the first.
  const md::EncodingSegment* side_encoding[2] = {encodings[0], encodings.back()};
  state->src_encoding = side_encoding[state->src_side];
  state->trg_encoding = side_encoding[1 - state->src_side];
}

std::unique_ptr<LoadedDictionary> LoadedDictionary::Load(
    const std::string& src, const std::string& trg,
    const std::map<std::string, std::string>& files) {
  std::unique_ptr<LoadedDictionary> dict(new LoadedDictionary());
  md::MergedDictState& state = dict->state_;
  md::InitMergedDict(src, trg, "", "", "", "", "", "/testdata", &state);
  for (const auto& [name, bytes] : files) {
    // Rounds up to whole 64-bit words, which puts each file on an 8-byte boundary; e.g. 13 bytes
    // take 2 words, and the last 3 bytes stay zero.
    std::vector<uint64_t> words((bytes.size() + 7) / 8);
    if (!bytes.empty()) std::memcpy(words.data(), bytes.data(), bytes.size());
    // Moving an inner vector keeps its buffer, so the pointer stored next stays valid when
    // storage_ grows.
    dict->storage_.push_back(std::move(words));
    state.files.push_back({reinterpret_cast<const uint8_t*>(dict->storage_.back().data()),
                           static_cast<uint32_t>(bytes.size())});
  }
  // The checks short-circuit, so segments are extracted only from files that passed, and
  // cross-checked only after their own checks.
  if (!md::SanityCheckFiles(state.files) || !md::SanityCrossCheckFiles(state.files) ||
      !md::ExtractSegments(state.files, &state.segments) ||
      !md::SanityCheckSegments(state.segments) || !md::SanityCrossCheckSegments(state.segments)) {
    return nullptr;
  }
  AssignSegmentRoles(&state);
  return dict;
}

}  // namespace testing_mergeddict
