// The single-term path (whole sentences from rules and stored entries) and the lexicon items of a
// one-word request.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/status/statusor.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "i18n/languages/lexiscop_languages.h"
#include "nlp/lexiscop/decoder/offline_decoder_base.h"
#include "nlp/preproc/internal/normalize_utf8.h"
#include "translating/native_app/dictionary/bit_string.h"
#include "translating/native_app/dictionary/merged_dict_encoding.h"
#include "translating/native_app/dictionary/merged_dict_lookups.h"
#include "translating/native_app/dictionary/merged_dict_translation.h"
#include "translating/offline/dictionary/dictionary.h"
#include "translating/offline/rapid_response/stt_rapid_response.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

// Applied to target values before they are used as node numbers; it keeps the low 23 bits, so
// 0x1800005 becomes 5.
constexpr uint32_t kNumberMask = 0x7FFFFF;

bool IsPhraseKind(uint32_t kind) { return kind == kSegPhrasesLangA || kind == kSegPhrasesLangB; }
bool IsNgramKind(uint32_t kind) { return kind == kSegNgramsLangA || kind == kSegNgramsLangB; }

// The six field widths a segment anchor packs. GetLexicon uses widths 1, 3 and 4; GetNgramDefault
// uses widths 0 to 2.
struct Widths {
  uint32_t w[6];
};

Widths UnpackWidths(const GenericSegmentAnchor& anchor) {
  Widths widths;
  UnpackBitWidths(anchor.bit_widths, &widths.w[0], &widths.w[1], &widths.w[2], &widths.w[3],
                  &widths.w[4], &widths.w[5]);
  return widths;
}

// Decodes one alternative's word fields into lexicon items: target words up to a 0, then one item
// per part-of-speech word after it.
void AddLexiconItems(const MergedDictState& state, const std::vector<uint32_t>& words,
                     bool traditional, LexiconItems* lexicon) {
  // For example, words {5, 7, 0, 12, 13} give two items, one for the stripped text of 12 and one
  // for 13, each paired with the text of 5 and 7 joined by a space.
  std::string phrase;
  bool pos_mode = false;
  for (size_t j = 0; j < words.size(); ++j) {
    const uint32_t v = words[j];
    // A 0 at position 0 is read as a target word, not as the separator.
    if (v == 0 && j > 0) {
      pos_mode = true;
    } else if (pos_mode) {
      const std::string pos = StripPos(TargNumToUTF8(state, v));
      // Each part-of-speech word converts the phrase to traditional script before the item is
      // stored; without a converter, the CHECK stops the process.
      if (traditional) {
        CHECK(state.c2c_converter.has_value()) << "mergeddictstate.c2c_converter";
        state.c2c_converter->ConvertString(&phrase, SC2TC);
      }
      lexicon->emplace(pos, phrase);
    } else {
      if (!phrase.empty()) phrase += ' ';
      phrase += TargNumToUTF8(state, v);
    }
  }
}

}  // namespace

// Returns an unchanged copy for non-Chinese languages. Chinese text is converted to traditional
// script for a traditional-script language and to simplified script otherwise, and the converter
// must be present.
std::string PreprocessWithC2C(absl::string_view text, absl::string_view language,
                              const MergedDictState& state) {
  std::string copy(text);
  if (lexiscop::IsChinese(language)) {
    CHECK(state.c2c_converter.has_value()) << "merged_dict_state.c2c_converter.has_value()";
    state.c2c_converter->ConvertString(&copy,
                                       lexiscop::IsChineseTraditional(language) ? SC2TC : TC2SC);
  }
  return copy;
}

// Tries three sources in order and stops at the first that answers: the sentence rules, then the
// lexicon dictionary when one is loaded, then GetSTT on the merged files. Postprocess receives the
// original sentence, not the normalized key.
bool TranslateOneSentenceSTT(const MergedDictState& state, absl::string_view sentence,
                             std::string* translation_before_postprocess,
                             std::string* translation_after_postprocess) {
  CHECK(translation_before_postprocess != nullptr) << "translation_before_postprocess";
  CHECK(translation_after_postprocess != nullptr) << "translation_after_postprocess";
  std::string& before = *translation_before_postprocess;
  std::string& after = *translation_after_postprocess;
  const std::string normalized = nlp::NormalizeUTF8::NormalizeForMatch(sentence);

  if (state.stt_rapid_response != nullptr) {
    // The rule key is converted to the script of the state's source language.
    const std::string key = PreprocessWithC2C(normalized, state.src_lang_code, state);
    if (state.stt_rapid_response->ApplyRules(key, &before)) {
      VLOG(1) << "STT rapid response before postprocess: " << sentence << " -> " << before;
      after = OfflineDecoderBase::Postprocess(state.trg_lang, sentence, before);
      return true;
    }
  }

  // Once a lexicon dictionary is loaded, it alone decides: a miss or a lookup error returns false
  // without trying GetSTT.
  if (state.offline_dictionary != nullptr) {
    const std::string key =
        PreprocessWithC2C(normalized, state.offline_dictionary->GetSourceLanguage(), state);
    const absl::StatusOr<offline::dictionary::Dictionary::LookupResult> found =
        state.offline_dictionary->Lookup(key);
    if (!found.ok()) {
      LOG(ERROR) << found.status();
      return false;
    }
    // Whole-sentence translations are kept under kSTTPartofSpeech, and only the first one is used.
    const auto it = found->find(kSTTPartofSpeech);
    if (it == found->end() || it->second.empty()) return false;
    before = it->second.front();
    VLOG(1) << "STT (from Dictionary) before postprocess: " << sentence << " -> " << before;
    after = OfflineDecoderBase::Postprocess(state.trg_lang, sentence, before);
    return true;
  }

  // GetSTT gets the normalized text without script conversion.
  if (GetSTT(state, normalized, &before)) {
    VLOG(1) << "STT before postprocess: " << sentence << " -> " << before;
    after = OfflineDecoderBase::Postprocess(state.trg_lang, sentence, before);
    return true;
  }
  return false;
}

LexiconItems GetLexiconFromOfflineDictionary(absl::string_view text,
                                             const MergedDictState& state) {
  LexiconItems items;
  // With no lexicon, or when the lookup fails (logged), the result is empty.
  if (state.offline_dictionary == nullptr) return items;
  const std::string key =
      PreprocessWithC2C(text, state.offline_dictionary->GetSourceLanguage(), state);
  const absl::StatusOr<offline::dictionary::Dictionary::LookupResult> found =
      state.offline_dictionary->Lookup(key);
  if (!found.ok()) {
    LOG(ERROR) << found.status();
    return items;
  }
  for (const auto& [pos, translations] : *found) {
    // The whole-sentence entries belong to TranslateOneSentenceSTT and are left out of the word
    // items.
    if (pos == kSTTPartofSpeech) continue;
    for (const std::string& translation : translations) items.emplace(pos, translation);
  }
  return items;
}

// Clears lexicon, then follows the source word's target number through n-gram defaults to a phrase
// node and decodes that node's alternatives. Any failed lookup on the way returns with lexicon
// empty.
void GetLexicon(const MergedDictState& state, absl::string_view text,
                absl::string_view target_language, LexiconItems* lexicon) {
  CHECK(lexicon != nullptr) << "lexicon";
  lexicon->clear();
  const bool traditional = lexiscop::IsChineseTraditional(target_language);
  if (state.src_encoding == nullptr) return;
  const uint32_t source = LookupSrc(state, UTF8ToInternal(state.src_encoding, text));
  // LookupSrc results 0 and 1 count as no word found.
  if (source < 2) return;
  uint32_t number = GetTransTarget(state, source) & kNumberMask;

  const SegmentHeaderFull* segment = FindContainingSegment(state.trg_segments, number);
  // Each step follows a node's default to a node of another number; a dictionary whose defaults
  // form a cycle must not hold the call, so the walk is bounded by the segment count.
  for (size_t steps = 0; segment != nullptr && IsNgramKind(segment->segment); ++steps) {
    if (steps > state.trg_segments.size() + 64) return;
    number = GetNgramDefault(segment, number) & kNumberMask;
    segment = FindContainingSegment(state.trg_segments, number);
  }
  // A chain that ends outside every segment, or in a segment that is not a phrase segment, yields
  // no items.
  if (segment == nullptr || !IsPhraseKind(segment->segment)) return;

  const GenericSegmentAnchor anchor = GenericSegToAnchor(segment);
  const Widths widths = UnpackWidths(anchor);
  const uint32_t w1 = widths.w[1], w3 = widths.w[3], w4 = widths.w[4];
  const SideTableEntry* entry = SeekToNum(anchor, number);
  if (entry == nullptr) return;
  // A record's bit offset is its side-table entry's offset plus the distance from the entry's
  // first number times the record width; for off 100, num 40, wid 12 and number 43, it is 100 + 3
  // × 12 = 136.
  const uint64_t start64 = entry->off + uint64_t{number - entry->num} * entry->wid;
  // Records lie inside the data bit array; one that claims to lie beyond it yields nothing.
  if (start64 > anchor.data[0]) return;
  uint32_t pos = static_cast<uint32_t>(start64);
  // A record that runs past anchor.data[0] is cut there, so reads stop at that bound.
  const uint32_t end =
      static_cast<uint32_t>(std::min<uint64_t>(start64 + entry->wid, anchor.data[0]));

  std::vector<uint32_t> words;
  // In this layout each alternative holds a count field of width w4 followed by that many words of
  // width w1, and every alternative after the first is preceded by a w3 field that is skipped.
  if (entry->ex == 0) {
    for (bool first = true;; first = false) {
      if (!first) {
        if (pos >= end) break;
        GetFieldIncr(anchor.data, &pos, w3);
      }
      const uint32_t count = GetFieldIncr(anchor.data, &pos, w4);
      words.clear();
      for (uint32_t k = 0; k < count && pos < end; ++k) {
        words.push_back(GetFieldIncr(anchor.data, &pos, w1));
      }
      AddLexiconItems(state, words, traditional, lexicon);
      // With a zero count width, reading stops after the first alternative.
      if (pos >= end || w4 == 0) break;
    }
    return;
  }

  // ex packs the number of alternatives above bit 8 and a 2-bit word count minus one per
  // alternative; ex 0x20B gives 2 alternatives, the first with 3+1 = 4 words and the second with
  // 2+1 = 3.
  const uint32_t alternatives = entry->ex >> 8;
  if (alternatives == 0 || alternatives > 4) return;
  // The alternatives-1 w3 fields that precede the words are skipped.
  for (uint32_t i = 0; i + 1 < alternatives; ++i) GetFieldIncr(anchor.data, &pos, w3);
  for (uint32_t i = 0; i < alternatives; ++i) {
    const uint32_t count = ((entry->ex >> (2 * i)) & 3) + 1;
    words.clear();
    for (uint32_t k = 0; k < count; ++k) words.push_back(GetFieldIncr(anchor.data, &pos, w1));
    AddLexiconItems(state, words, traditional, lexicon);
  }
}

// "_pos_noun__" loses its trailing underscores and then its prefix, giving "noun";
// "_pos_unknown_pos_" gives an empty string, and text without the prefix keeps all but its
// trailing underscores.
std::string StripPos(absl::string_view word) {
  if (word == "_pos_unknown_pos_") return "";
  while (!word.empty() && word.back() == '_') word.remove_suffix(1);
  if (word.size() >= 5 && absl::StartsWith(word, "_pos_")) word.remove_prefix(5);
  return std::string(word);
}

// Skips the w0 field at the start of the node's record and returns the next field, of width w1+w2.
// Returns 0 when the number has no side-table entry or its record starts past anchor.data[0].
uint32_t GetNgramDefault(const SegmentHeaderFull* segment, uint32_t number) {
  const GenericSegmentAnchor anchor = GenericSegToAnchor(segment);
  const Widths widths = UnpackWidths(anchor);
  const SideTableEntry* entry = SeekToNum(anchor, number);
  if (entry == nullptr) return 0;
  const uint64_t start = entry->off + uint64_t{number - entry->num} * entry->wid;
  if (start > anchor.data[0]) return 0;
  uint32_t pos = static_cast<uint32_t>(start);
  GetFieldIncr(anchor.data, &pos, widths.w[0]);
  return GetFieldIncr(anchor.data, &pos, widths.w[1] + widths.w[2]);
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
