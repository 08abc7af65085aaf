// Loads arbitrary bytes as a one-file merged dictionary in both directions and, when the structure
// checks pass, runs every reader over it: the encoding conversions, word numbers, nearby lookups,
// translation and transliteration lookups, sentence expansion, single-term answers, the lexicon
// items of phrase records and the dictionary transliteration of a text. Checksums are completed
// first so that mutated layouts reach the readers. Readers must never read outside the file,
// whatever the checked structures hold.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/strings/str_join.h"
#include "testing/mergeddict/loaded_dictionary.h"
#include "translating/native_app/dictionary/merged_dict_encoding.h"
#include "translating/native_app/dictionary/merged_dict_lookups.h"
#include "translating/native_app/dictionary/merged_dict_state.h"
#include "translating/native_app/dictionary/merged_dict_translation.h"

namespace md = translating::native_app::mergeddict;

namespace {

void StoreChecksum(std::string* bytes, size_t offset, uint32_t length) {
  std::memset(&(*bytes)[offset + 12], 0, 4);
  const uint32_t checksum = md::CreateChecksum(bytes->data() + offset, length);
  std::memcpy(&(*bytes)[offset + 12], &checksum, 4);
}

// Completes the checksums of the segments along the chain, then of the file.
void CompleteChecksums(std::string* bytes) {
  if (bytes->size() < md::kFileHeaderSize || bytes->size() % 4 != 0) return;
  uint32_t length;
  std::memcpy(&length, bytes->data() + 8, 4);
  if (length > bytes->size() || length < md::kFileHeaderSize || length % 4 != 0) return;
  uint32_t offset = md::kFileHeaderSize;
  while (length - offset >= md::kShortSegmentHeaderSize) {
    uint32_t segment_length;
    std::memcpy(&segment_length, bytes->data() + offset + 8, 4);
    if (segment_length < md::kShortSegmentHeaderSize || segment_length % 4 != 0 ||
        segment_length > length - offset) {
      break;
    }
    StoreChecksum(bytes, offset, segment_length);
    offset += segment_length;
  }
  StoreChecksum(bytes, 0, length);
}

std::vector<std::string> SampleWords(const md::MergedDictState& state) {
  std::vector<std::string> words = {"", "a", "Zz", "THE", "\xC3\xA9t\xC3\xA9", "\xE4\xB8\xAD",
                                    "\xE0", "\xF0\x9F"};
  for (uint32_t n = 0; n < 40; ++n) words.push_back(md::SrcNumToUTF8(state, n));
  return words;
}

void RunReaders(md::MergedDictState& state) {
  const std::vector<std::string> words = SampleWords(state);
  for (const std::string& word : words) {
    md::LookupSrc(state, md::UTF8ToInternal(state.src_encoding, word));
    md::LookupTargUTF8(state, word);
    md::UTF8ToCapsUTF8(state.src_encoding, word);
    md::MakePhraseCharPerWord(word);
    std::string translation;
    md::GetSTT(state, word, &translation);
    md::LexiconItems lexicon;
    md::GetLexicon(state, word, "es", &lexicon);
    md::GetTransliteration(state, word);
  }
  for (uint32_t n = 0; n < 64; ++n) {
    md::TargNumToUTF8(state, n, n % 3);
    md::TranslitToUTF8(state, md::LookupTranslit(state, n));
    md::GetTransTarget(state, n);
  }
  std::vector<uint32_t> numbers;
  for (uint32_t n = 0; n < 24; ++n) numbers.push_back(n);
  md::PhraseTable table;
  md::TextTranslatePiece(state, numbers, &table);
  std::string translation;
  md::GetSTT(state, absl::StrJoin(words, " "), &translation);
  md::GetBuildDate(&state);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  CompleteChecksums(&bytes);
  const std::map<std::string, std::string> files = {{"merged_dict.bin", bytes}};
  for (const auto& [src, trg] : {std::pair<const char*, const char*>{"en", "es"}, {"es", "en"}}) {
    std::unique_ptr<testing_mergeddict::LoadedDictionary> dict =
        testing_mergeddict::LoadedDictionary::Load(src, trg, files);
    if (dict == nullptr) continue;
    CHECK(md::IsValidDictionary(dict->state()));
    RunReaders(dict->state());
  }
  return 0;
}
