/*
 * Builds one fixed English–Spanish package by calling the writer in the order its dependencies
 * need. Encodings come first, then word lists, then Spanish phrases and n-grams, whose numbers are
 * read before each call so the translates can name them. Then come translates both ways, a
 * transliteration, decoder options and model payloads. A second file holds an update of the
 * English-to-Spanish translates.
 */
#include "testing/mergeddict/sample_dictionary.h"

#include "testing/mergeddict/merged_dict_writer.h"
#include "testing/phrase_decoder/phrase_decoder_fixture.h"
#include "translating/native_app/dictionary/merged_dict_format.h"

namespace testing_mergeddict {

namespace md = translating::native_app::mergeddict;

std::map<std::string, std::string> WriteSampleDictionary() {
  // "en" sorts first, so English is side A and its encoding must be added first.
  MergedDictWriter writer("es", "en");
  writer.StartFile(writer.PackageFileName("_both.bin"));
  EncodingDescription english;
  english.characters = {U'ë', U'Ë'};
  writer.AddEncoding(kSideA, english);
  EncodingDescription spanish;
  spanish.characters = {U'ñ', U'Ñ', U'á', U'é'};
  spanish.build_date = 20240315;
  writer.AddEncoding(kSideB, spanish);

  writer.AddWordList(md::kSegSharedWordsLangA, {"cat", "dog", "the", "big", "Zoë"});
  writer.AddWordList(md::kSegSharedWordsLangB, {"gato", "perro", "el", "grande", "niño"});
  auto en = [&](const char* word) { return writer.WordNumber(kSideA, word); };
  auto es = [&](const char* word) { return writer.WordNumber(kSideB, word); };

  PhraseDescription el_gato;  // fixed shape: "el gato" | "gato"
  el_gato.optimized = true;
  el_gato.alternatives = {{0, {es("el"), es("gato")}}, {24, {es("gato")}}};
  PhraseDescription gato_grande;  // variable: "gato grande" | whole input "el gato" | identity
  gato_grande.alternatives = {
      {0, {es("gato"), es("grande")}}, {4088, {es("el"), es("gato"), 0}}, {3, {1}}};
  // Phrases are numbered from the side's next number, so el_gato gets first_phrase and gato_grande
  // first_phrase + 1.
  const uint32_t first_phrase = writer.NextNumber(kSideB);
  writer.AddPhrases(kSideB, {el_gato, gato_grande});

  // "big" alone gives "grande"; "big cat" gives the phrase "gato grande".
  std::vector<NgramNode> nodes(1);
  nodes[0].default_code = TargetCode(es("grande"), 8);
  nodes[0].continuations = {{en("cat"), TargetCode(first_phrase + 1, 16)}};
  // The single node takes the side's next number, after the phrases.
  const uint32_t big_node = writer.NextNumber(kSideB);
  writer.AddNgrams(kSideB, nodes);

  const SegmentRef en_es = writer.AddTranslates(
      kSideA, {{en("cat"), TargetCode(es("gato"), 8)},
               {en("dog"), TargetCode(es("perro"), 8)},
               {en("the"), TargetCode(first_phrase, 32)},
               {en("big"), TargetCode(big_node, 0)},
               {en("Zoë"), TargetCode(1)}});
  writer.AddTranslates(kSideB, {{es("gato"), TargetCode(en("cat"), 8)},
                                {es("perro"), TargetCode(en("dog"), 8)},
                                {es("niño"), TargetCode(0)}});
  writer.AddTransliteration(kSideB, {{es("niño"), "ninyo"}, {es("gato"), "gato"}});
  // Options a phrase decoder accepts: Spanish to English, one TEXT mode.
  writer.AddDecoderOptions(kSideB, testing_phrase_decoder::FixtureOptionsText());
  // 44 bytes of model payload; the writer inserts padding so the payload lands 8-byte aligned.
  writer.AddLanguageModel(kSideB, std::string(44, '\x5a'), 1, 0);
  writer.AddPrebuiltModel(md::kSegReorderModelLangB, std::string(13, '\x11'));

  writer.StartFile(writer.PackageFileName("_update.bin"));
  // After patching, these three codes replace the old ones. "big" and "Zoë" are unlisted and
  // become 0.
  writer.AddUpdate(en_es, {{en("cat"), TargetCode(es("gato"), 0)},
                           {en("dog"), TargetCode(es("perro"), 8)},
                           {en("the"), TargetCode(es("el"), 0)}});
  return writer.Finish();
}

}  // namespace testing_mergeddict
