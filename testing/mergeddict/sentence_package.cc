/*
 * Turns a list of word pairs into a complete package, with English on whichever side its code
 * sorts. Each language gets an encoding of the non-ASCII characters its words use and one word
 * list. Each pair becomes a whole-input phrase on the target side, and the other side's translates
 * point to it. Translates are written only after both phrase segments, since they depend on the
 * other side's last numbered segment. Transliterations, two empty per-direction files and an
 * update repeating side A's codes complete it. Separate helpers serialize sentence rules and wrap
 * them in a JSON object keyed by direction.
 */
#include "testing/mergeddict/sentence_package.h"

#include <set>
#include <vector>

#include "absl/log/check.h"
#include "nlp/preproc/internal/normalize_utf8.h"
#include "platform/json.h"
#include "testing/mergeddict/merged_dict_writer.h"
#include "translating/native_app/dictionary/merged_dict_format.h"
#include "translating/offline/rapid_response/rapid_response_rules.pb.h"

namespace testing_mergeddict {
namespace {

namespace md = translating::native_app::mergeddict;

// The code points above ASCII in `words`.
std::vector<char32_t> ExtraCharacters(const std::vector<std::string>& words) {
  std::set<char32_t> found;
  for (const std::string& word : words) {
    for (size_t i = 0; i < word.size();) {
      const unsigned char lead = word[i];
      // The lead byte gives the sequence length: below 0x80 one byte, 110xxxxx two, 1110xxxx
      // three, anything else four.
      const int length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
      // `0x7F >> length` keeps the lead's payload bits. For é (C3 A9) that is C3 & 0x1F = 3, then
      // 3 << 6 | 0x29 = 0xE9.
      char32_t c = length == 1 ? lead : lead & (0x7F >> length);
      // Stops at the string's end when a sequence is cut short.
      for (int k = 1; k < length && i + k < word.size(); ++k) c = c << 6 | (word[i + k] & 0x3F);
      // ASCII is already part of every one-byte encoding; the set also sorts and removes repeats.
      if (c >= 0x80) found.insert(c);
      i += length;
    }
  }
  return std::vector<char32_t>(found.begin(), found.end());
}

// A phrase whose only word also answers a whole one-word input.
PhraseDescription WholeInputPhrase(uint32_t word) {
  PhraseDescription phrase;
  // A delta equal to the whole-input cost code marks the repeat as a whole-input alternative.
  phrase.alternatives = {{0, {word}}, {static_cast<int>(md::kWholeInputCostCode), {word}}};
  return phrase;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Only quote and backslash are escaped; every other byte is copied as is.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::map<std::string, std::string> WriteSentencePackage(const SentencePackage& package) {
  CHECK(!package.words.empty()) << "a package needs at least one word";
  MergedDictWriter writer("en", package.language, package.variant);
  // The writer orders the codes, so English is side B when the package's language sorts before
  // "en".
  const int english = writer.lang_a() == "en" ? kSideA : kSideB;
  const int other = 1 - english;
  std::vector<std::string> side_words[2];
  for (const auto& [word, translation] : package.words) {
    side_words[other].push_back(word);
    side_words[english].push_back(translation);
  }

  writer.StartFile(writer.PackageFileName("_both.bin"));
  for (int side : {kSideA, kSideB}) {
    EncodingDescription encoding;
    encoding.characters = ExtraCharacters(side_words[side]);
    writer.AddEncoding(side, encoding);
  }
  for (int side : {kSideA, kSideB}) {
    // The set sorts and deduplicates, so a translation shared by several words is listed once.
    const std::set<std::string> unique(side_words[side].begin(), side_words[side].end());
    writer.AddWordList(side == kSideA ? md::kSegSharedWordsLangA : md::kSegSharedWordsLangB,
                       std::vector<std::string>(unique.begin(), unique.end()));
  }

  // Phrases live on the side of their words; the translates of the other side name them.
  std::map<uint32_t, uint32_t> codes[2];
  for (int side : {kSideA, kSideB}) {
    std::vector<PhraseDescription> phrases;
    std::vector<uint32_t> sources;
    const int source_side = 1 - side;
    for (const auto& [word, translation] : package.words) {
      // For the package-language side the target is the word and the source its English
      // translation; for the English side it is the reverse.
      const std::string& target = side == other ? word : translation;
      const std::string& source = side == other ? translation : word;
      phrases.push_back(WholeInputPhrase(writer.WordNumber(side, target)));
      sources.push_back(writer.WordNumber(source_side, source));
    }
    // Read before AddPhrases: phrase i is numbered first + i.
    const uint32_t first = writer.NextNumber(side);
    writer.AddPhrases(side, phrases);
    for (size_t i = 0; i < sources.size(); ++i) {
      // When two pairs share a source word, the later pair's phrase overwrites the code.
      codes[source_side][sources[i]] = TargetCode(first + static_cast<uint32_t>(i));
    }
  }
  const SegmentRef translates_a = writer.AddTranslates(kSideA, codes[kSideA]);
  writer.AddTranslates(kSideB, codes[kSideB]);
  for (int side : {kSideA, kSideB}) {
    std::map<uint32_t, std::string> texts;
    for (const auto& [word, text] : package.transliterations) {
      const uint32_t number = writer.WordNumber(side, word);
      // WordNumber gives 0 for words the side does not hold, so each text goes only to sides with
      // that word.
      if (number != 0) texts[number] = text;
    }
    // A side with no texts gets no transliteration segment.
    if (!texts.empty()) writer.AddTransliteration(side, texts);
  }

  // These files get no segments; Finish still closes each one with an End segment.
  writer.StartFile(writer.PackageFileName("_from_" + writer.lang_a() + ".bin"));
  writer.StartFile(writer.PackageFileName("_from_" + writer.lang_b() + ".bin"));
  writer.StartFile(writer.PackageFileName("_update.bin"));
  // The update holds the same codes as `translates_a`, so patching leaves side A's translates
  // unchanged.
  writer.AddUpdate(translates_a, codes[kSideA]);
  return writer.Finish();
}

std::string SentenceRules(const std::map<std::string, std::string>& sentences) {
  translating::offline::STTRapidResponseRules rules;
  for (const auto& [source, target] : sentences) {
    translating::offline::STTRapidResponseRule* rule = rules.add_rules();
    // Sources are stored normalized for matching; targets are stored as given.
    rule->set_source(nlp::NormalizeUTF8::NormalizeForMatch(source));
    rule->set_target(target);
  }
  return rules.SerializeAsString();
}

std::string RapidResponseDefaultsJson(
    const std::map<std::string, std::map<std::string, std::string>>& rules_by_direction) {
  std::string json = "{";
  for (const auto& [direction, sentences] : rules_by_direction) {
    // The opening brace makes the size 1, so every entry but the first is preceded by a comma.
    if (json.size() > 1) json += ",";
    json += JsonString("nl_translate_rapid_response_stt_" + direction) + ":" +
            JsonString(NVOBase64Encode(SentenceRules(sentences)));
  }
  return json + "}";
}

}  // namespace testing_mergeddict
