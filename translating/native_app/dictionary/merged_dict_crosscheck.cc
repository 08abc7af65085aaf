/*
 * Turns a set of loaded merged-dictionary files into a ready MergedDictState.
 * InitAndCrosscheckLoadedDict runs the file and segment checks and clears everything an earlier
 * run derived. It then sorts the segments by kind and side into the state's role lists and payload
 * pointers, builds the language model, preprocessor, phrase decoders and a neural translator, and
 * finally sets up the remaining rules and models. Each step needs the ones before it, and any
 * failure stops the load. Payload pointers refer into the file buffers or the patched translates
 * copy, so those must outlive the state's use. LoadDictionaryInternal reads the legacy files named
 * by a path prefix into state->files, and UnloadDictionary frees them.
 */
#include "translating/native_app/dictionary/merged_dict_crosscheck.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/log.h"
#include "absl/status/status.h"
#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "i18n/languages/lexiscop_languages.h"
#include "nlp/lexiscop/decoder/lexiscop_decoder.h"
#include "nlp/lexiscop/nmt_decoder/offline_batch_decoder_eigen.h"
#include "nlp/lumo/components/common/mobile/model_data_address.h"
#include "nlp/morphology/compound_splitting/internal/compound_splitting.pb.h"
#include "nlp/preproc/internal/extended_preprocessor.h"
#include "nlp/prodlm/internal/offline_lm_approx_map.h"
#include "strings/base32.h"
#include "translating/native_app/dictionary/dictionary_util.h"
#include "translating/native_app/dictionary/merged_dict_checks.h"
#include "translating/native_app/dictionary/merged_dict_model_factory.h"
#include "translating/native_app/dictionary/merged_dict_setup.h"
#include "translating/offline/podvault/file_utils.h"
#include "translating/offline/translator/api/translator.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

// Versions as VersionOf builds them, with the first version byte high: bytes 1 and 0 give 0x100.
constexpr uint16_t kVersion10 = 0x100;
constexpr uint16_t kVersion11 = 0x101;
// Unused bytes a language-model payload may carry after its image.
constexpr uint64_t kMaxLangModelSlack = 16;
// Sets how many entries of state->pbmt_decoders get a phrase decoder when phrase-based translation
// is on.
constexpr int kNumPhraseDecoders = 4;

// Preprocessor steps separated by commas; the trailing comma lets BuildPreprocessorSpec append
// more steps.
constexpr char kDefaultPreprocSpec[] =
    "PreprocUniversalPreprocessing/upp:use_offline_settings=true,"
    "PreprocUniversalPreprocessing/upp_noseg:upp_todo=\"left:finalpunct:emoticons:right:punctseq:"
    "symboldquot:symbolbrack:units:num:symbolsep:symbolmisc:symbolcons:contractions_light:dates\","
    "PreprocUniversalPreprocessing/upp_charseg:upp_todo=\"char_segment:left:finalpunct:emoticons:"
    "right:punctseq:symboldquot:symbolbrack:units:num:symbolsep:symbolmisc:symbolcons:"
    "contractions_light:dates\","
    "PreprocB2A/b2a,"
    "PreprocLowercaser/lc:activate_languages=,"
    "PreprocAddPeriod/add_period30:max_sent_len=30:use_wpm_tokens=true:mode=annotate,"
    "PreprocAddPeriod/add_period150:max_sent_len=150:use_wpm_tokens=true:mode=annotate,";

const uint8_t* BytesOf(const SegmentHeaderFull* segment) {
  return reinterpret_cast<const uint8_t*>(segment);
}

uint16_t VersionOf(const SegmentHeaderFull* segment) {
  return static_cast<uint16_t>(segment->version[0] << 8 | segment->version[1]);
}

bool IsAligned8(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer) % 8 == 0; }

absl::string_view TextOf(const uint8_t* data, uint64_t size) {
  return absl::string_view(reinterpret_cast<const char*>(data), size);
}

// ---- Files and segments ----

bool CheckFilesAndSegments(MergedDictState* state) {
  // On failure the cross-file check still runs for its log output, and its result is ignored.
  if (!SanityCheckFiles(state->files)) {
    LOG(ERROR) << "File check failed.";
    SanityCrossCheckFiles(state->files);
    LOG(ERROR) << "File check failed.";
    return false;
  }
  if (!SanityCrossCheckFiles(state->files)) {
    LOG(ERROR) << "File check failed.";
    return false;
  }
  // Extraction appends, so the list of a previous load is dropped first.
  state->segments.clear();
  if (!ExtractSegments(state->files, &state->segments)) {
    LOG(ERROR) << "File check failed.";
    return false;
  }
  if (!SanityCheckSegments(state->segments)) {
    LOG(ERROR) << "Segment check failed.";
    SanityCrossCheckSegments(state->segments);
    LOG(ERROR) << "Segment check failed.";
    return false;
  }
  if (!SanityCrossCheckSegments(state->segments)) {
    LOG(ERROR) << "Segment check failed.";
    return false;
  }
  return true;
}

// Everything derived from the files goes, so that no pointer of an earlier run survives.
void ResetDerivedMembers(MergedDictState* state) {
  state->src_encoding = nullptr;
  state->trg_encoding = nullptr;
  state->src_words.clear();
  state->trg_segments.clear();
  state->lm_segments.clear();
  state->translit_segments.clear();
  state->translate_segments.clear();
  state->cost_map = nullptr;
  state->lm_data = nullptr;
  state->lm_size = 0;
  state->lm_version = 0;
  state->compound_splitter_model_data = nullptr;
  state->compound_splitter_model_size = 0;
  state->decoder_options_data = nullptr;
  state->decoder_options_size = 0;
  state->decoder_options_version = 0;
  state->reorder_model_data = nullptr;
  state->reorder_model_size = 0;
  state->src_wpm_model_data = nullptr;
  state->src_wpm_model_size = 0;
  state->src_wpm_vocab_data = nullptr;
  state->src_wpm_vocab_size = 0;
  state->trg_wpm_vocab_data = nullptr;
  state->trg_wpm_vocab_size = 0;
  state->nmt_decoder_options_data = nullptr;
  state->nmt_decoder_options_size = 0;
  state->nmt_graph_data = nullptr;
  state->nmt_graph_size = 0;
  state->patched_translates.reset();
  // The decoders and their options refer to the language model; the neural decoder reads the
  // files' model bytes.
  state->decoder_options = DecoderOptions();
  state->is_pbmt_supported = false;
  state->nmt_decoder.reset();
  // The preprocessor may hold the reorder model's address; it goes before the registration.
  state->preprocessor.reset();
  state->reorder_model_registration.reset();
  // The phrase decoders are built from options that point at the language model, so they go before
  // it.
  for (auto& decoder : state->pbmt_decoders) decoder.reset();
  state->language_model.reset();
}

// Applies update segment `update` to the only translates segment: a copy of the update whose data
// area is exclusive-ored with the translates' data area replaces the translates. An update that
// does not fit is ignored.
void ApplyUpdate(const SegmentArea& update, MergedDictState* state) {
  // With no translates segment, or several, there is no single target, so the update is skipped.
  if (state->translate_segments.size() != 1) return;
  const SegmentHeaderFull* translates = state->translate_segments[0];
  if (update.length < translates->length) return;
  if (translates->data_offset > translates->length) return;
  // Word count of the translates data area: length 64 with data at 48 gives 4 words, and the
  // update must hold that many words from its own data offset.
  const uint64_t words = (translates->length - translates->data_offset) / 4;
  if (uint64_t{update.segment->data_offset} + 4 * words > update.length) return;

  // The copy keeps the update's header, and any bytes past the translates' words, unchanged.
  auto copy = std::make_unique<uint8_t[]>(update.length);
  std::memcpy(copy.get(), update.segment, update.length);
  for (uint64_t j = 0; j < words; ++j) {
    uint32_t word, mask;
    uint8_t* target = copy.get() + update.segment->data_offset + 4 * j;
    std::memcpy(&word, target, 4);
    // A later update XORs against the already patched copy, which stays alive until the move below
    // frees it.
    std::memcpy(&mask, BytesOf(translates) + translates->data_offset + 4 * j, 4);
    word ^= mask;
    std::memcpy(target, &word, 4);
  }
  state->patched_translates = std::move(copy);
  // translate_segments[0] now points into patched_translates, so that buffer must live as long as
  // the list is used.
  state->translate_segments[0] =
      reinterpret_cast<const SegmentHeaderFull*>(state->patched_translates.get());
}

// "length=" + decimal size + ":" + the model: the model bytes and their count; size 0 when the
// payload has another form or the size does not fit the payload.
void ReadCompoundSplitterModel(const SegmentArea& area, MergedDictState* state) {
  // Cleared first, so every early return leaves no model.
  state->compound_splitter_model_data = nullptr;
  state->compound_splitter_model_size = 0;
  if (area.length < kCompoundSplitterPayloadOffset) return;
  const absl::string_view payload = TextOf(BytesOf(area.segment) + kCompoundSplitterPayloadOffset,
                                           area.length - kCompoundSplitterPayloadOffset);
  constexpr absl::string_view kPrefix = "length=";
  if (!absl::StartsWith(payload, kPrefix)) {
    LOG(WARNING) << "Failed to load compound splitter model";
    return;
  }
  const absl::string_view rest = payload.substr(kPrefix.size());
  const size_t colon = rest.find(':');
  uint32_t size;
  // For example, length=5:abcde yields data at 'a' and size 5; the size may be below the remaining
  // bytes but not above, and colon < rest.size() keeps the subtraction from wrapping.
  if (colon == absl::string_view::npos || !absl::SimpleAtoi(rest.substr(0, colon), &size) ||
      size > rest.size() - colon - 1) {
    LOG(WARNING) << "Failed to parse compound splitter model size";
    return;
  }
  state->compound_splitter_model_data =
      reinterpret_cast<const uint8_t*>(rest.data() + colon + 1);
  state->compound_splitter_model_size = size;
  VLOG(1) << "Compound splitter model size: " << size;
}

// A prebuilt model segment's payload: a u64 length at offset 32, the bytes from offset 40. False
// when the length runs past the segment.
bool ReadPrebuiltPayload(const SegmentArea& area, const uint8_t** data, uint64_t* size) {
  // A segment shorter than the payload offset has no length field to read.
  if (area.length < kPrebuiltPayloadOffset) return false;
  uint64_t length;
  std::memcpy(&length, BytesOf(area.segment) + kPrebuiltPayloadLengthOffset, sizeof(length));
  // The length is compared with the bytes after the payload offset, not added to it, so a huge
  // value cannot wrap; the outputs stay untouched on failure.
  if (length > area.length - kPrebuiltPayloadOffset) return false;
  *data = BytesOf(area.segment) + kPrebuiltPayloadOffset;
  *size = length;
  return true;
}

void SetLongPayload(const SegmentArea& area, const uint8_t** data, uint32_t* size,
                    uint16_t* version) {
  *data = BytesOf(area.segment) + kLongPayloadOffset;
  *size = area.length > kLongPayloadOffset ? area.length - kLongPayloadOffset : 0;
  *version = VersionOf(area.segment);
}

// Sorts the segments into the state's role lists. False when a payload length runs past its
// segment.
bool ClassifySegments(MergedDictState* state) {
  // SegmentSide(kind) is compared with this to tell source-side kinds from target-side ones.
  const uint32_t src_side = static_cast<uint32_t>(state->src_side);
  bool seen_encoding = false;
  for (const SegmentArea& area : state->segments) {
    const SegmentHeaderFull* segment = area.segment;
    const uint32_t kind = segment->segment;
    const bool source_side = SegmentSide(kind) == src_side;
    const uint8_t** prebuilt_data = nullptr;
    uint64_t* prebuilt_size = nullptr;
    switch (kind) {
      case kSegEncoding: {
        const auto* encoding = reinterpret_cast<const EncodingSegment*>(segment);
        // The first encoding serves both sides; a second one replaces the source encoding when
        // src_side is 1, else the target encoding.
        if (!seen_encoding) {
          state->src_encoding = encoding;
          state->trg_encoding = encoding;
          seen_encoding = true;
        } else if (src_side == 1) {
          state->src_encoding = encoding;
        } else {
          state->trg_encoding = encoding;
        }
        break;
      }
      case kSegSharedWordsLangA:
      case kSegSharedWordsLangB:
      case kSegSourceOnlyWordsLangA:
      case kSegSourceOnlyWordsLangB:
      case kSegTargetOnlyWordsLangA:
      case kSegTargetOnlyWordsLangB:
        (source_side ? state->src_words : state->trg_segments).push_back(segment);
        break;
      case kSegTargetLangModelLangA:
      case kSegTargetLangModelLangB:
        if (source_side) break;
        state->lm_segments.push_back(segment);
        // A later target-side model overwrites the payload fields, while lm_segments keeps them
        // all.
        SetLongPayload(area, &state->lm_data, &state->lm_size, &state->lm_version);
        break;
      case kSegPhrasesLangA:
      case kSegPhrasesLangB:
        if (source_side) break;
        state->trg_segments.push_back(segment);
        // cost_map points at a fixed offset inside the last target-side phrase segment.
        state->cost_map = reinterpret_cast<const CostMap*>(BytesOf(segment) + kPhraseCostMapOffset);
        break;
      case kSegNgramsLangA:
      case kSegNgramsLangB:
        if (!source_side) state->trg_segments.push_back(segment);
        break;
      case kSegTransliterationLangA:
      case kSegTransliterationLangB:
        if (!source_side) state->translit_segments.push_back(segment);
        break;
      case kSegTranslatesLangA:
      case kSegTranslatesLangB:
        if (source_side) state->translate_segments.push_back(segment);
        break;
      case kSegUpdateLangA:
      case kSegUpdateLangB:
        // Applied as it is met, so the update needs its translates segment earlier in the list.
        if (source_side) ApplyUpdate(area, state);
        break;
      case kSegDecoderOptionsLangA:
      case kSegDecoderOptionsLangB:
        if (source_side) {
          SetLongPayload(area, &state->decoder_options_data, &state->decoder_options_size,
                         &state->decoder_options_version);
        }
        break;
      case kSegCompoundSplitterModelA:
      case kSegCompoundSplitterModelB:
        VLOG(1) << "Found compound splitter model";
        if (source_side) ReadCompoundSplitterModel(area, state);
        break;
      case kSegReorderModelLangA:
      case kSegReorderModelLangB:
        // The prebuilt kinds only pick output fields here; the payload is read after the switch.
        prebuilt_data = &state->reorder_model_data;
        prebuilt_size = &state->reorder_model_size;
        break;
      case kSegSrcWPMModelLangA:
      case kSegSrcWPMModelLangB:
        prebuilt_data = &state->src_wpm_model_data;
        prebuilt_size = &state->src_wpm_model_size;
        break;
      case kSegSrcWPMVocabLangA:
      case kSegSrcWPMVocabLangB:
        prebuilt_data = &state->src_wpm_vocab_data;
        prebuilt_size = &state->src_wpm_vocab_size;
        break;
      case kSegTrgWPMVocabLangA:
      case kSegTrgWPMVocabLangB:
        prebuilt_data = &state->trg_wpm_vocab_data;
        prebuilt_size = &state->trg_wpm_vocab_size;
        break;
      case kSegNMTDecOptionsLangA:
      case kSegNMTDecOptionsLangB:
        prebuilt_data = &state->nmt_decoder_options_data;
        prebuilt_size = &state->nmt_decoder_options_size;
        break;
      case kSegNMTGraphLangA:
      case kSegNMTGraphLangB:
        prebuilt_data = &state->nmt_graph_data;
        prebuilt_size = &state->nmt_graph_size;
        break;
      default:
        break;
    }
    // Only source-side prebuilt payloads are read, and target-side ones are ignored. A bad length
    // stops classification with the lists partly filled.
    if (prebuilt_data != nullptr && source_side &&
        !ReadPrebuiltPayload(area, prebuilt_data, prebuilt_size)) {
      LOG(ERROR) << "FAIL LoadedDict " << SegmentTypeName(kind)
                 << " payload length past its segment.";
      return false;
    }
  }
  return true;
}

// ---- Languages and the preprocessor ----

bool ResolveLanguages(MergedDictState* state) {
  // Both codes are resolved even when the source one fails, and the target message is logged
  // whenever either one fails.
  const bool source_ok = LanguageFromCodeOrName(
      lexiscop::GetDLCNameForLexiscopLang(state->src_lang_code), &state->src_lang);
  if (!source_ok) LOG(ERROR) << "FAIL LoadedDict wrong srccode.";
  const bool target_ok = LanguageFromCodeOrName(
      lexiscop::GetDLCNameForLexiscopLang(state->trg_lang_code), &state->trg_lang);
  if (!source_ok || !target_ok) {
    LOG(ERROR) << "FAIL LoadedDict wrong targcode.";
    return false;
  }
  return true;
}

// A model the package must carry beside the first-generation graph.
bool RequirePart(const uint8_t* data, const char* name) {
  if (data != nullptr) return true;
  LOG(ERROR) << "FAIL LoadedDict first-generation model without " << name << ".";
  return false;
}

bool BuildPreprocessorSpec(MergedDictState* state, std::string* spec) {
  *spec = kDefaultPreprocSpec;
  // The model bytes go inline as #BINDATA#, then their count, a colon and the bytes themselves.
  if (state->compound_splitter_model_size != 0) {
    absl::StrAppend(spec, "PreprocDecompounder/decomp_src:model_spec=#BINDATA#",
                    state->compound_splitter_model_size, ":",
                    TextOf(state->compound_splitter_model_data,
                           state->compound_splitter_model_size),
                    ",");
    VLOG(1) << "Use compound splitter size: " << state->compound_splitter_model_size;
  }
  if (state->reorder_model_data != nullptr) {
    const std::string pair =
        absl::StrCat(LanguageCode(state->src_lang), LanguageCode(state->trg_lang));
    // The registration is made before its address is written into the spec; it must outlive the
    // preprocessor, which is why ResetDerivedMembers drops the preprocessor first.
    state->reorder_model_registration = std::make_unique<nlp_lumo::mobile::ModelDataRegistration>(
        state->reorder_model_data, state->reorder_model_size);
    absl::StrAppend(spec, "PreprocWordReorderer/reorder_mobile_sort_", pair, ":spec=\"",
                    "MobileSortReordering/reorder_mobile_sort_", pair, ":model_data_address=",
                    nlp_lumo::mobile::SimplePtoa(state->reorder_model_data),
                    ":model_data_size=", state->reorder_model_size,
                    "\":use_singleton_factory=false,");
  }
  if (state->nmt_graph_data != nullptr) {
    // A first-generation graph needs the source word-piece model in the preprocessor.
    if (!RequirePart(state->src_wpm_model_data, "mergeddictstate->src_wpm_model_data")) {
      return false;
    }
    std::string base32;
    // The model goes in as Base32 text, with that text's length before the colon.
    NUVIOx_strings::Base32Escape(TextOf(state->src_wpm_model_data, state->src_wpm_model_size),
                                 &base32);
    absl::StrAppend(spec, "PreprocWordPieceModelMobile/wpm:model_pb_base32_str=#BINDATA#",
                    base32.size(), ":", base32, ",");
  }
  return true;
}

bool BuildPreprocessor(MergedDictState* state) {
  std::string spec;
  if (!BuildPreprocessorSpec(state, &spec)) return false;
  VLOG(1) << "Creating EPP with spec: " << spec;
  state->preprocessor = ModelFactoryOf(*state).CreatePreprocessor(spec);
  // A preprocessor object with a bad status counts as a failure too.
  if (state->preprocessor == nullptr || !state->preprocessor->status().ok()) {
    LOG(ERROR) << "Failed to create the preprocessor: "
               << (state->preprocessor == nullptr ? absl::UnknownError("no preprocessor")
                                                  : state->preprocessor->status());
    return false;
  }
  return true;
}

// ---- Neural translators ----

bool BuildFirstGenerationDecoder(MergedDictState* state) {
  if (!RequirePart(state->nmt_decoder_options_data, "mergeddictstate->nmt_decoder_options_data") ||
      !RequirePart(state->src_wpm_vocab_data, "mergeddictstate->src_wpm_vocab_data") ||
      !RequirePart(state->trg_wpm_vocab_data, "mergeddictstate->trg_wpm_vocab_data")) {
    return false;
  }
  // ParseFromArray takes an int size, so larger options are rejected before the cast.
  if (state->nmt_decoder_options_size > static_cast<uint64_t>(INT32_MAX) ||
      !state->nmt_decoder_options.ParseFromArray(
          state->nmt_decoder_options_data, static_cast<int>(state->nmt_decoder_options_size))) {
    LOG(ERROR) << "FAIL to parse NMT decoder options.";
    return false;
  }
  MergedDictModelFactory::NmtDecoderOrError decoder = ModelFactoryOf(*state).CreateNmtDecoder(
      state->nmt_decoder_options, TextOf(state->nmt_graph_data, state->nmt_graph_size),
      TextOf(state->src_wpm_vocab_data, state->src_wpm_vocab_size),
      TextOf(state->trg_wpm_vocab_data, state->trg_wpm_vocab_size));
  if (!decoder.ok()) {
    LOG(ERROR) << "Failed to create the NMT decoder: " << decoder.status();
    return false;
  }
  state->nmt_decoder = *std::move(decoder);
  const absl::Status status = InitializeNMTRapidResponse(state);
  if (!status.ok()) {
    // This failure is logged only at INFO, yet the load still fails.
    LOG(INFO) << status;
    return false;
  }
  return true;
}

bool BuildSecondGenerationTranslator(MergedDictState* state) {
  const PackageFileInfo& package = state->nmt_v2_package;
  const absl::Status exists =
      translating::offline::podvault::FileUtils::GetInstance()->Exists(package.package_dir,
                                                                        nullptr);
  // An existing package directory or a non-empty URI map is enough to build the second-generation
  // translator.
  if (exists.ok() || !package.file_uri_map.empty()) {
    const absl::Status status = InitializeOfflineTranslator(state);
    if (!status.ok()) {
      LOG(ERROR) << "Failed to initialize V2 translator: " << status;
      return false;
    }
    return true;
  }
  // Most packages have no neural model for some direction: that is no fault of the package.
  // Only a model directory that is there but cannot be examined is worth an error.
  if (absl::IsNotFound(exists)) {
    VLOG(1) << package.package_dir << " not found: " << exists;
    VLOG(1) << "podvault file uri map is empty.";
  } else {
    LOG(ERROR) << package.package_dir << " not found: " << exists;
    LOG(ERROR) << "podvault file uri map is empty.";
  }
  // Neither the missing nor the unreadable case fails the load.
  return true;
}

bool HasPackage(const PackageFileInfo& package) {
  return !package.package_dir.empty() || !package.file_uri_map.empty();
}

// The dictionary proper is complete unless a lexicon stands in for it. Every missing part is
// logged once the first one is.
bool DictionaryComplete(const MergedDictState& state) {
  // An offline lexicon makes the encodings and word lists optional.
  if (state.offline_dictionary != nullptr) return true;
  bool ok = true;
  ok = ok && state.src_encoding != nullptr;
  if (!ok) LOG(ERROR) << "FAIL LoadedDict no source encoding found.";
  ok = ok && state.trg_encoding != nullptr;
  if (!ok) LOG(ERROR) << "FAIL LoadedDict no target encoding found.";
  ok = ok && !state.src_words.empty();
  if (!ok) LOG(ERROR) << "FAIL LoadedDict no source words found.";
  ok = ok && !state.trg_segments.empty();
  if (!ok) LOG(ERROR) << "FAIL LoadedDict no target words found.";
  return ok;
}

// The steps after the segments are sorted.
bool BuildModels(MergedDictState* state) {
  const MergedDictModelFactory& factory = ModelFactoryOf(*state);
  // The LM check also creates state->language_model, which the decoder options take below.
  if (state->lm_data != nullptr && !LangModelSanityCheck(state)) {
    LOG(ERROR) << "LM check failed.";
    return false;
  }
  if (state->reorder_model_data != nullptr && !ReorderModelSanityCheck(state)) {
    LOG(ERROR) << "FAIL Reorder model check not OK.";
    return false;
  }
  // The decoder options check and the preprocessor spec both use the languages resolved here.
  if (!ResolveLanguages(state)) return false;

  state->is_pbmt_supported = false;
  if (state->decoder_options_data != nullptr) {
    if (!DecoderOptionsSanityCheck(state, state->src_lang, state->trg_lang,
                                   &state->decoder_options)) {
      LOG(ERROR) << "Decoder options check failed.";
      return false;
    }
    if (state->language_model != nullptr) {
      state->decoder_options.lm_map = state->language_model.get();
    }
    // Options the search cannot run with would leave decoders that only pass tokens through.
    const absl::Status usable = LexiscopDecoder::CheckOptions(state->decoder_options);
    if (!usable.ok()) {
      LOG(ERROR) << "FAIL decoder options not usable: " << usable.message();
      return false;
    }
    state->is_pbmt_supported = true;
  }
  if (!BuildPreprocessor(state)) return false;
  // Phrase decoders are built only after the preprocessor, and only when the decoder options
  // passed.
  if (state->is_pbmt_supported) {
    for (int i = 0; i < kNumPhraseDecoders; ++i) {
      state->pbmt_decoders[i] = factory.CreatePhraseDecoder(state->decoder_options);
    }
  }

  // A first-generation graph in the files takes precedence; otherwise the second-generation
  // package is tried.
  if (state->nmt_graph_data != nullptr) {
    if (!BuildFirstGenerationDecoder(state)) return false;
  } else if (!BuildSecondGenerationTranslator(state)) {
    return false;
  }
  return true;
}

bool SetUpRulesAndModels(MergedDictState* state) {
  absl::Status status;
  // Fallback to phrase-based translation is set up only when phrase decoders were built.
  if (state->is_pbmt_supported) {
    status = InitializeFallbacktoPb(state);
    if (!status.ok()) {
      LOG(ERROR) << "Failed to initialize fallback to pb: " << status;
      return false;
    }
  }
  if (HasPackage(state->offline_dictionary_package)) {
    status = InitializeOfflineDictionary(state);
    if (!status.ok()) {
      LOG(ERROR) << "Failed to initialize dictionary: " << status;
      return false;
    }
  }
  // Failures here are logged as warnings, but they still fail the load.
  status = InitializeSTTRapidResponse(state);
  if (!status.ok()) {
    LOG(WARNING) << status;
    return false;
  }
  status = InitializeTranslitModels(state);
  if (!status.ok()) {
    LOG(WARNING) << status;
    return false;
  }
  // A converter is created when either side is Chinese.
  if (lexiscop::IsChinese(state->src_lang_code) || lexiscop::IsChinese(state->trg_lang_code)) {
    state->c2c_converter.emplace();
  }
  return true;
}

// ---- Legacy loader ----

bool ReadLegacyFile(const std::string& path, std::vector<MemoryArea>* read) {
  const char* buffer;
  unsigned size;
  // The area takes the buffer ReadDictFile returned, and FreeLegacyFile later releases it.
  if (!DictionaryUtil::ReadDictFile(path, &buffer, &size)) return false;
  read->push_back({reinterpret_cast<const uint8_t*>(buffer), size});
  return true;
}

// Releases with delete[] through a char pointer; only for areas that ReadLegacyFile filled.
void FreeLegacyFile(const MemoryArea& file) { delete[] reinterpret_cast<const char*>(file.data); }

}  // namespace

bool InitAndCrosscheckLoadedDict(MergedDictState* state) {
  // Derived members are reset only after the checks pass, and before classification appends to the
  // role lists.
  if (!CheckFilesAndSegments(state)) return false;
  ResetDerivedMembers(state);
  if (!ClassifySegments(state)) return false;
  if (!BuildModels(state)) return false;
  if (!SetUpRulesAndModels(state)) return false;
  // The completeness test comes last, once the offline dictionary may have been set up.
  return DictionaryComplete(*state);
}

bool LangModelSanityCheck(MergedDictState* state) {
  // An unaligned payload is refused before any model is built over it.
  if (!IsAligned8(state->lm_data)) {
    LOG(ERROR) << "FAIL lm segment not aligned.";
    return false;
  }
  if (state->lm_version != kVersion10 && state->lm_version != kVersion11) {
    LOG(ERROR) << "Invalid trg lm version number.";
    return false;
  }
  // Version 1.0 data uses padding factor 1, and version 1.1 uses factor 8.
  const int padding_factor = state->lm_version == kVersion10 ? 1 : 8;
  bool ok = false;
  uint64_t bytes_read = 0;
  state->language_model = ModelFactoryOf(*state).CreateLanguageModel(
      state->lm_data, state->lm_size, padding_factor, &ok, &bytes_read);
  if (!ok) LOG(ERROR) << "FAIL lm data not OK.";
  // The model must read no more than lm_size and leave fewer than 16 bytes unused: with lm_size
  // 1000, reading 990 passes and reading 984 fails.
  if (!ok || bytes_read > state->lm_size || state->lm_size - bytes_read >= kMaxLangModelSlack) {
    LOG(ERROR) << "FAIL lm size not OK.";
    ok = false;
  }
  // !ok is tested first, so a model that failed to build is never asked for its name.
  if (!ok || state->language_model->GetVocabFingerprintingName() != "Thumbprint") {
    LOG(ERROR) << "FAIL lm fingerprinting function not OK.";
    return false;
  }
  return true;
}

bool ReorderModelSanityCheck(MergedDictState* state) {
  if (!IsAligned8(state->reorder_model_data)) {
    LOG(ERROR) << "FAIL reorder model segment not aligned.";
    return false;
  }
  return true;
}

bool DecoderOptionsSanityCheck(const MergedDictState* state, i18n::languages::Language src,
                               i18n::languages::Language trg, DecoderOptions* out) {
  // Parsed into a local, so `out` changes only once parsing and the language checks pass.
  DecoderOptions options;
  if (!ModelFactoryOf(*state).ParseDecoderOptions(
          TextOf(state->decoder_options_data, state->decoder_options_size), &options)) {
    LOG(ERROR) << "FAIL decoder options data not OK.";
    return false;
  }
  if (options.src_lang != src) {
    LOG(ERROR) << "FAIL decoder options src lang not OK.";
    return false;
  }
  if (options.trg_lang != trg) {
    LOG(ERROR) << "FAIL decoder options trg lang not OK.";
    return false;
  }
  if (state->decoder_options_version == kVersion10) {
    for (auto& [mode, mode_options] : options.mode_options) {
      // Version 1.0 options name the step upp; in each mode's colon-separated list it becomes
      // upp_noseg, so upp:lc turns into upp_noseg:lc.
      std::vector<std::string> todo = absl::StrSplit(mode_options.preproc_todo, ':');
      for (std::string& name : todo) {
        if (name == "upp") name = "upp_noseg";
      }
      mode_options.preproc_todo = absl::StrJoin(todo, ":");
    }
  } else if (state->decoder_options_version != kVersion11) {
    LOG(ERROR) << "Invalid decoder options version.";
  }
  *out = options;
  return true;
}

bool CompoundSplitterModelSanityCheck(MergedDictState* state) {
  nlp::CompoundVocabularies vocabularies;
  if (!vocabularies.ParseFromArray(state->compound_splitter_model_data,
                                   static_cast<int>(state->compound_splitter_model_size))) {
    LOG(WARNING) << "Failed to parse compound vocabularies protocol buffer";
    return false;
  }
  return true;
}

bool LoadDictionary(absl::string_view path_prefix, const std::string& src, const std::string& trg,
                    absl::string_view version, MergedDictState* state) {
  // Loads the source direction only.
  return LoadDictionaryInternal(path_prefix, src, trg, version, /*all=*/false, state);
}

bool LoadDictionaryAll(absl::string_view path_prefix, const std::string& src,
                       const std::string& trg, absl::string_view version, MergedDictState* state) {
  // Also reads the files for the opposite direction, and keeps what was loaded even when a check
  // fails.
  return LoadDictionaryInternal(path_prefix, src, trg, version, /*all=*/true, state);
}

bool LoadDictionaryInternal(absl::string_view path_prefix, const std::string& src,
                            const std::string& trg, absl::string_view version, bool all,
                            MergedDictState* state) {
  InitMergedDict(src, trg, "", "", "", "", "", "", state);
  // File names use the two codes in sorted order: prefix p, src es, trg en and version 25 give
  // p_en_es_25.
  const std::string& lang1 = src < trg ? src : trg;
  const std::string& lang2 = src < trg ? trg : src;
  const std::string base = absl::StrCat(path_prefix, "_", lang1, "_", lang2, "_", version);

  // Every file read is kept in `files` so that UnloadDictionary frees it; only those the load
  // accepts are there in order.
  std::vector<MemoryArea> both;
  const bool both_read = ReadLegacyFile(base + "_both.bin", &both);
  if (!both_read) std::fputs("\nLoadDictionary ReadDictFile both not OK.\n", stderr);
  // The _both file, when it was read, is always file 0.
  state->files = both;
  bool ok = both_read;

  // A required file is kept only when it and every required file before it were read; otherwise
  // its buffer is freed and ok turns false.
  auto read_required = [&](const std::string& path, const char* message, bool reset_ok) {
    std::vector<MemoryArea> read;
    const bool was_read = ReadLegacyFile(path, &read);
    if (ok && was_read) {
      state->files.push_back(read[0]);
      if (reset_ok) ok = true;
    } else {
      for (const MemoryArea& file : read) FreeLegacyFile(file);
      std::fputs(message, stderr);
      ok = false;
    }
  };
  read_required(base + "_from_" + src + ".bin", "\nLoadDictionary ReadDictFile from* not OK.\n",
                false);
  if (all) {
    read_required(base + "_from_" + trg + ".bin", "\nLoadDictionary ReadDictFile from* not OK.\n",
                  true);
  }
  read_required(base + "_update.bin", "\nLoadDictionary ReadDictFile update not OK.\n", false);
  // OCR files are optional: a failed read leaves ok alone and appends nothing.
  ReadLegacyFile(base + "_ocrfrom_" + src + ".bin", &state->files);
  if (all) ReadLegacyFile(base + "_ocrfrom_" + trg + ".bin", &state->files);

  // In single-direction mode, a missing required file ends the load before any check.
  if (!all && !ok) {
    UnloadDictionary(state);
    return false;
  }
  const bool checked = InitAndCrosscheckLoadedDict(state);
  // PASS needs both the checks and every required read.
  if (checked && ok) {
    std::fprintf(stderr, "PASS SanityCheckFiles/Segments. %u\n", GetBuildDate(state));
    return true;
  }
  // In all mode the files stay loaded, and true is returned even after a failed read or check.
  if (all) return true;
  std::fprintf(stderr, "BAD: LoadDictionary corrupted files. %u\n", GetBuildDate(state));
  UnloadDictionary(state);
  return false;
}

void UnloadDictionary(MergedDictState* state) {
  // Frees every file buffer and the patched copy before the state is reinitialized.
  for (const MemoryArea& file : state->files) FreeLegacyFile(file);
  state->files.clear();
  state->patched_translates.reset();
  ReInitMergedDict(state);
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
