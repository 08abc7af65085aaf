// The component list with which a merged dictionary builds its extended preprocessor, for tests,
// benchmarks and fuzz targets of the preprocessing components. Each spec ends in ",", as in the
// dictionary's own list.
#ifndef TESTING_DICTIONARY_PREPROC_SPECS_H_
#define TESTING_DICTIONARY_PREPROC_SPECS_H_

namespace testing_util {

inline constexpr char kDictionaryPreprocSpecs[] =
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

}  // namespace testing_util

#endif  // TESTING_DICTIONARY_PREPROC_SPECS_H_
