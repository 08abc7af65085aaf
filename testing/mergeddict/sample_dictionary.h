// A small English–Spanish merged dictionary package with one segment of every kind the writer
// makes, for tests and fuzz seeds that need a realistic, well-formed package.
#ifndef TESTING_MERGEDDICT_SAMPLE_DICTIONARY_H_
#define TESTING_MERGEDDICT_SAMPLE_DICTIONARY_H_

#include <map>
#include <string>

namespace testing_mergeddict {

// The package's files by name: "merged_dict_en_es_25_both.bin" (encodings, word lists of both
// languages, phrases in both formats, n-grams, translates both ways, transliteration, the
// phrase-decoder fixture's Spanish-to-English decoder options, a language model and a prebuilt
// model) and "merged_dict_en_es_25_update.bin" (an
// update of the English-to-Spanish translates). English words: "cat", "dog", "the", "big",
// "Zoë"; Spanish: "gato", "perro", "el", "grande", "niño".
std::map<std::string, std::string> WriteSampleDictionary();

}  // namespace testing_mergeddict

#endif  // TESTING_MERGEDDICT_SAMPLE_DICTIONARY_H_
