/*
 * Holds the preprocessor's text predicates. GetScriptEnumMap turns the tab-separated table
 * kScriptBackMapping into a map from code point to the script value in its second column. The URL
 * check strips a known protocol prefix, then tests the host against the ICANN suffix list, a few
 * extra suffixes, a two-letter country table and the shape of a raw IPv4 address; bracketed hosts
 * and app links are handled apart. The address check runs a mail-address grammar built from the
 * parser combinators in util, whose rules are function statics that point at one another.
 */
#include "nlp/preproc/upp2/utilities.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/strings/str_split.h"

namespace nlp {
namespace universal_preprocessor {
namespace {

// Code point or first..last, the older script value, the newer one; see the header comment of
// the text.
constexpr const char kScriptBackMapping[] =
    "\n"
    "# Script values that changed when Unicode 8.0 introduced script extensions, mapped back\n"
    "# to the value each code point had before. The universal preprocessor keeps the older\n"
    "# values so that its script boundaries stay where its rules expect them.\n"
    "#\n"
    "# One line per code point or inclusive range, fields separated by tabs:\n"
    "#   code point (hexadecimal) or first..last\n"
    "#   the script value the code points get\n"
    "#   the script value Unicode 8.0 gives them (documentation only)\n"
    "# UnicodePoint\tOld\tNew\n"
    "0250..02b8\tCommon\tLatin\n"
    "02e0..02e4\tCommon\tLatin\n"
    "02ea..02eb\tCommon\tBopomofo\n"
    "0300..036f\tCommon\tInherited\n"
    "0374\t\tGreek\tCommon\n"
    "0378..0379\tGreek\tCommon\n"
    "037e\t\tGreek\tCommon\n"
    "0380..0383\tGreek\tCommon\n"
    "0385\t\tGreek\tCommon\n"
    "0387\t\tGreek\tCommon\n"
    "038b\t\tGreek\tCommon\n"
    "038d\t\tGreek\tCommon\n"
    "03a2\t\tGreek\tCommon\n"
    "03e2..03ef\tGreek\tCoptic\n"
    "0485..0486\tCyrillic\tInherited\n"
    "0530\t\tArmenian\tCommon\n"
    "0557..0558\tArmenian\tCommon\n"
    "0560\t\tArmenian\tCommon\n"
    "0588..0589\tArmenian\tCommon\n"
    "058b..058c\tArmenian\tCommon\n"
    "0590\t\tHebrew\tCommon\n"
    "05c8..05cf\tHebrew\tCommon\n"
    "05eb..05ef\tHebrew\tCommon\n"
    "05f5..05ff\tHebrew\tCommon\n"
    "0605\t\tArabic\tCommon\n"
    "060c\t\tArabic\tCommon\n"
    "061b..061d\tArabic\tCommon\n"
    "061f\t\tArabic\tCommon\n"
    "0640\t\tArabic\tCommon\n"
    "064b..0655\tArabic\tInherited\n"
    "0660..0669\tArabic\tCommon\n"
    "0670\t\tArabic\tInherited\n"
    "06dd\t\tArabic\tCommon\n"
    "070e\t\tSyriac\tCommon\n"
    "074b..074c\tSyriac\tCommon\n"
    "07b2..07bf\tThaana\tCommon\n"
    "07fb..07ff\tNko\tCommon\n"
    "0800..082d\tCommon\tSamaritan\n"
    "0830..083e\tCommon\tSamaritan\n"
    "0840..085b\tCommon\tMandaic\n"
    "085e\t\tCommon\tMandaic\n"
    "08a0..08b2\tCommon\tArabic\n"
    "08e4..08ff\tCommon\tArabic\n"
    "0951..0952\tDevanagari\tInherited\n"
    "0964..0965\tDevanagari\tCommon\n"
    "0984\t\tBengali\tCommon\n"
    "098d..098e\tBengali\tCommon\n"
    "0991..0992\tBengali\tCommon\n"
    "09a9\t\tBengali\tCommon\n"
    "09b1\t\tBengali\tCommon\n"
    "09b3..09b5\tBengali\tCommon\n"
    "09ba..09bb\tBengali\tCommon\n"
    "09c5..09c6\tBengali\tCommon\n"
    "09c9..09ca\tBengali\tCommon\n"
    "09cf..09d6\tBengali\tCommon\n"
    "09d8..09db\tBengali\tCommon\n"
    "09de\t\tBengali\tCommon\n"
    "09e4..09e5\tBengali\tCommon\n"
    "09fc..09ff\tBengali\tCommon\n"
    "0a00\t\tGurmukhi\tCommon\n"
    "0a04\t\tGurmukhi\tCommon\n"
    "0a0b..0a0e\tGurmukhi\tCommon\n"
    "0a11..0a12\tGurmukhi\tCommon\n"
    "0a29\t\tGurmukhi\tCommon\n"
    "0a31\t\tGurmukhi\tCommon\n"
    "0a34\t\tGurmukhi\tCommon\n"
    "0a37\t\tGurmukhi\tCommon\n"
    "0a3a..0a3b\tGurmukhi\tCommon\n"
    "0a3d\t\tGurmukhi\tCommon\n"
    "0a43..0a46\tGurmukhi\tCommon\n"
    "0a49..0a4a\tGurmukhi\tCommon\n"
    "0a4e..0a50\tGurmukhi\tCommon\n"
    "0a52..0a58\tGurmukhi\tCommon\n"
    "0a5d\t\tGurmukhi\tCommon\n"
    "0a5f..0a65\tGurmukhi\tCommon\n"
    "0a76..0a7f\tGurmukhi\tCommon\n"
    "0a80\t\tGujarati\tCommon\n"
    "0a84\t\tGujarati\tCommon\n"
    "0a8e\t\tGujarati\tCommon\n"
    "0a92\t\tGujarati\tCommon\n"
    "0aa9\t\tGujarati\tCommon\n"
    "0ab1\t\tGujarati\tCommon\n"
    "0ab4\t\tGujarati\tCommon\n"
    "0aba..0abb\tGujarati\tCommon\n"
    "0ac6\t\tGujarati\tCommon\n"
    "0aca\t\tGujarati\tCommon\n"
    "0ace..0acf\tGujarati\tCommon\n"
    "0ad1..0adf\tGujarati\tCommon\n"
    "0ae4..0ae5\tGujarati\tCommon\n"
    "0af2..0aff\tGujarati\tCommon\n"
    "0b00\t\tOriya\tCommon\n"
    "0b04\t\tOriya\tCommon\n"
    "0b0d..0b0e\tOriya\tCommon\n"
    "0b11..0b12\tOriya\tCommon\n"
    "0b29\t\tOriya\tCommon\n"
    "0b31\t\tOriya\tCommon\n"
    "0b34\t\tOriya\tCommon\n"
    "0b3a..0b3b\tOriya\tCommon\n"
    "0b45..0b46\tOriya\tCommon\n"
    "0b49..0b4a\tOriya\tCommon\n"
    "0b4e..0b55\tOriya\tCommon\n"
    "0b58..0b5b\tOriya\tCommon\n"
    "0b5e\t\tOriya\tCommon\n"
    "0b64..0b65\tOriya\tCommon\n"
    "0b78..0b7f\tOriya\tCommon\n"
    "0b80..0b81\tTamil\tCommon\n"
    "0b84\t\tTamil\tCommon\n"
    "0b8b..0b8d\tTamil\tCommon\n"
    "0b91\t\tTamil\tCommon\n"
    "0b96..0b98\tTamil\tCommon\n"
    "0b9b\t\tTamil\tCommon\n"
    "0b9d\t\tTamil\tCommon\n"
    "0ba0..0ba2\tTamil\tCommon\n"
    "0ba5..0ba7\tTamil\tCommon\n"
    "0bab..0bad\tTamil\tCommon\n"
    "0bba..0bbd\tTamil\tCommon\n"
    "0bc3..0bc5\tTamil\tCommon\n"
    "0bc9\t\tTamil\tCommon\n"
    "0bce..0bcf\tTamil\tCommon\n"
    "0bd1..0bd6\tTamil\tCommon\n"
    "0bd8..0be5\tTamil\tCommon\n"
    "0bfb..0bff\tTamil\tCommon\n"
    "0c04\t\tTelugu\tCommon\n"
    "0c0d\t\tTelugu\tCommon\n"
    "0c11\t\tTelugu\tCommon\n"
    "0c29\t\tTelugu\tCommon\n"
    "0c3a..0c3c\tTelugu\tCommon\n"
    "0c45\t\tTelugu\tCommon\n"
    "0c49\t\tTelugu\tCommon\n"
    "0c4e..0c54\tTelugu\tCommon\n"
    "0c57\t\tTelugu\tCommon\n"
    "0c5a..0c5f\tTelugu\tCommon\n"
    "0c64..0c65\tTelugu\tCommon\n"
    "0c70..0c77\tTelugu\tCommon\n"
    "0c80\t\tKannada\tCommon\n"
    "0c84\t\tKannada\tCommon\n"
    "0c8d\t\tKannada\tCommon\n"
    "0c91\t\tKannada\tCommon\n"
    "0ca9\t\tKannada\tCommon\n"
    "0cb4\t\tKannada\tCommon\n"
    "0cba..0cbb\tKannada\tCommon\n"
    "0cc5\t\tKannada\tCommon\n"
    "0cc9\t\tKannada\tCommon\n"
    "0cce..0cd4\tKannada\tCommon\n"
    "0cd7..0cdd\tKannada\tCommon\n"
    "0cdf\t\tKannada\tCommon\n"
    "0ce4..0ce5\tKannada\tCommon\n"
    "0cf0\t\tKannada\tCommon\n"
    "0cf3..0cff\tKannada\tCommon\n"
    "0d00\t\tMalayalam\tCommon\n"
    "0d04\t\tMalayalam\tCommon\n"
    "0d0d\t\tMalayalam\tCommon\n"
    "0d11\t\tMalayalam\tCommon\n"
    "0d3b..0d3c\tMalayalam\tCommon\n"
    "0d45\t\tMalayalam\tCommon\n"
    "0d49\t\tMalayalam\tCommon\n"
    "0d4f..0d56\tMalayalam\tCommon\n"
    "0d58..0d5f\tMalayalam\tCommon\n"
    "0d64..0d65\tMalayalam\tCommon\n"
    "0d76..0d78\tMalayalam\tCommon\n"
    "0d80..0d81\tSinhala\tCommon\n"
    "0d84\t\tSinhala\tCommon\n"
    "0d97..0d99\tSinhala\tCommon\n"
    "0db2\t\tSinhala\tCommon\n"
    "0dbc\t\tSinhala\tCommon\n"
    "0dbe..0dbf\tSinhala\tCommon\n"
    "0dc7..0dc9\tSinhala\tCommon\n"
    "0dcb..0dce\tSinhala\tCommon\n"
    "0dd5\t\tSinhala\tCommon\n"
    "0dd7\t\tSinhala\tCommon\n"
    "0de0..0de5\tSinhala\tCommon\n"
    "0df0..0df1\tSinhala\tCommon\n"
    "0df5..0dff\tSinhala\tCommon\n"
    "0e00\t\tThai\tCommon\n"
    "0e3b..0e3f\tThai\tCommon\n"
    "0e5c..0e7f\tThai\tCommon\n"
    "0e80\t\tLao\tCommon\n"
    "0e83\t\tLao\tCommon\n"
    "0e85..0e86\tLao\tCommon\n"
    "0e89\t\tLao\tCommon\n"
    "0e8b..0e8c\tLao\tCommon\n"
    "0e8e..0e93\tLao\tCommon\n"
    "0e98\t\tLao\tCommon\n"
    "0ea0\t\tLao\tCommon\n"
    "0ea4\t\tLao\tCommon\n"
    "0ea6\t\tLao\tCommon\n"
    "0ea8..0ea9\tLao\tCommon\n"
    "0eac\t\tLao\tCommon\n"
    "0eba\t\tLao\tCommon\n"
    "0ebe..0ebf\tLao\tCommon\n"
    "0ec5\t\tLao\tCommon\n"
    "0ec7\t\tLao\tCommon\n"
    "0ece..0ecf\tLao\tCommon\n"
    "0eda..0edb\tLao\tCommon\n"
    "0ee0..0eff\tLao\tCommon\n"
    "0f48\t\tTibetan\tCommon\n"
    "0f6d..0f70\tTibetan\tCommon\n"
    "0f98\t\tTibetan\tCommon\n"
    "0fbd\t\tTibetan\tCommon\n"
    "0fcd\t\tTibetan\tCommon\n"
    "0fd5..0fd8\tTibetan\tCommon\n"
    "0fdb..0fff\tTibetan\tCommon\n"
    "10c6\t\tGeorgian\tCommon\n"
    "10c8..10cc\tGeorgian\tCommon\n"
    "10ce..10cf\tGeorgian\tCommon\n"
    "10fb\t\tGeorgian\tCommon\n"
    "1249\t\tEthiopic\tCommon\n"
    "124e..124f\tEthiopic\tCommon\n"
    "1257\t\tEthiopic\tCommon\n"
    "1259\t\tEthiopic\tCommon\n"
    "125e..125f\tEthiopic\tCommon\n"
    "1289\t\tEthiopic\tCommon\n"
    "128e..128f\tEthiopic\tCommon\n"
    "12b1\t\tEthiopic\tCommon\n"
    "12b6..12b7\tEthiopic\tCommon\n"
    "12bf\t\tEthiopic\tCommon\n"
    "12c1\t\tEthiopic\tCommon\n"
    "12c6..12c7\tEthiopic\tCommon\n"
    "12d7\t\tEthiopic\tCommon\n"
    "1311\t\tEthiopic\tCommon\n"
    "1316..1317\tEthiopic\tCommon\n"
    "135b..135c\tEthiopic\tCommon\n"
    "137d..137f\tEthiopic\tCommon\n"
    "139a..139f\tEthiopic\tCommon\n"
    "13f5..13ff\tCherokee\tCommon\n"
    "14e0..167f\tCommon\tCanadian_Aboriginal\n"
    "169d..169f\tOgham\tCommon\n"
    "16eb..16ed\tRunic\tCommon\n"
    "16f9..16ff\tRunic\tCommon\n"
    "170d\t\tTagalog\tCommon\n"
    "1715..171f\tTagalog\tCommon\n"
    "1735..173f\tHanunoo\tCommon\n"
    "1754..175f\tBuhid\tCommon\n"
    "176d\t\tTagbanwa\tCommon\n"
    "1771\t\tTagbanwa\tCommon\n"
    "1774..177f\tTagbanwa\tCommon\n"
    "17de..17df\tKhmer\tCommon\n"
    "17ea..17ef\tKhmer\tCommon\n"
    "17fa..17ff\tKhmer\tCommon\n"
    "1802..1803\tMongolian\tCommon\n"
    "1805\t\tMongolian\tCommon\n"
    "180f\t\tMongolian\tCommon\n"
    "181a..181f\tMongolian\tCommon\n"
    "1878..187f\tMongolian\tCommon\n"
    "18ab..18af\tMongolian\tCommon\n"
    "18b0..18f5\tCommon\tCanadian_Aboriginal\n"
    "191f\t\tLimbu\tCommon\n"
    "192c..192f\tLimbu\tCommon\n"
    "193c..193f\tLimbu\tCommon\n"
    "1941..1943\tLimbu\tCommon\n"
    "196e..196f\tTai_Le\tCommon\n"
    "1975..197f\tTai_Le\tCommon\n"
    "19ac..19af\tNew_Tai_Lue\tCommon\n"
    "19ca..19cf\tNew_Tai_Lue\tCommon\n"
    "19db..19dd\tNew_Tai_Lue\tCommon\n"
    "1a1c..1a1d\tBuginese\tCommon\n"
    "1a20..1a5e\tCommon\tTai_Tham\n"
    "1a60..1a7c\tCommon\tTai_Tham\n"
    "1a7f..1a89\tCommon\tTai_Tham\n"
    "1a90..1a99\tCommon\tTai_Tham\n"
    "1aa0..1aad\tCommon\tTai_Tham\n"
    "1ab0..1abe\tCommon\tInherited\n"
    "1b4c..1b4f\tBalinese\tCommon\n"
    "1b7d..1b7f\tBalinese\tCommon\n"
    "1b80..1bbf\tCommon\tSundanese\n"
    "1bc0..1bf3\tCommon\tBatak\n"
    "1bfc..1bff\tCommon\tBatak\n"
    "1c00..1c37\tCommon\tLepcha\n"
    "1c3b..1c49\tCommon\tLepcha\n"
    "1c4d..1c4f\tCommon\tLepcha\n"
    "1c50..1c7f\tCommon\tOl_Chiki\n"
    "1cc0..1cc7\tCommon\tSundanese\n"
    "1cd0..1cd2\tCommon\tInherited\n"
    "1cd4..1ce0\tCommon\tInherited\n"
    "1ce2..1ce8\tCommon\tInherited\n"
    "1ced\t\tCommon\tInherited\n"
    "1cf4\t\tCommon\tInherited\n"
    "1cf8..1cf9\tCommon\tInherited\n"
    "1d00..1d25\tCommon\tLatin\n"
    "1d26..1d2a\tCommon\tGreek\n"
    "1d2b\t\tCommon\tCyrillic\n"
    "1d2c..1d5c\tCommon\tLatin\n"
    "1d5d..1d61\tCommon\tGreek\n"
    "1d62..1d65\tCommon\tLatin\n"
    "1d66..1d6a\tCommon\tGreek\n"
    "1d6b..1d77\tCommon\tLatin\n"
    "1d78\t\tCommon\tCyrillic\n"
    "1d79..1dbe\tCommon\tLatin\n"
    "1dbf\t\tCommon\tGreek\n"
    "1dc0..1df5\tCommon\tInherited\n"
    "1dfc..1dff\tCommon\tInherited\n"
    "1f16..1f17\tGreek\tCommon\n"
    "1f1e..1f1f\tGreek\tCommon\n"
    "1f46..1f47\tGreek\tCommon\n"
    "1f4e..1f4f\tGreek\tCommon\n"
    "1f58\t\tGreek\tCommon\n"
    "1f5a\t\tGreek\tCommon\n"
    "1f5c\t\tGreek\tCommon\n"
    "1f5e\t\tGreek\tCommon\n"
    "1f7e..1f7f\tGreek\tCommon\n"
    "1fb5\t\tGreek\tCommon\n"
    "1fc5\t\tGreek\tCommon\n"
    "1fd4..1fd5\tGreek\tCommon\n"
    "1fdc\t\tGreek\tCommon\n"
    "1ff0..1ff1\tGreek\tCommon\n"
    "1ff5\t\tGreek\tCommon\n"
    "1fff\t\tGreek\tCommon\n"
    "200c..200d\tCommon\tInherited\n"
    "2071\t\tCommon\tLatin\n"
    "207f\t\tCommon\tLatin\n"
    "2090..209c\tCommon\tLatin\n"
    "20d0..20f0\tCommon\tInherited\n"
    "2126\t\tCommon\tGreek\n"
    "212a..212b\tCommon\tLatin\n"
    "2132\t\tCommon\tLatin\n"
    "214e\t\tCommon\tLatin\n"
    "2160..2188\tCommon\tLatin\n"
    "2c2f\t\tGlagolitic\tCommon\n"
    "2c5f\t\tGlagolitic\tCommon\n"
    "2cf4..2cf8\tCoptic\tCommon\n"
    "2d26\t\tGeorgian\tCommon\n"
    "2d28..2d2c\tGeorgian\tCommon\n"
    "2d2e..2d2f\tGeorgian\tCommon\n"
    "2d68..2d6e\tTifinagh\tCommon\n"
    "2d71..2d7e\tTifinagh\tCommon\n"
    "2d97..2d9f\tEthiopic\tCommon\n"
    "2da7\t\tEthiopic\tCommon\n"
    "2daf\t\tEthiopic\tCommon\n"
    "2db7\t\tEthiopic\tCommon\n"
    "2dbf\t\tEthiopic\tCommon\n"
    "2dc7\t\tEthiopic\tCommon\n"
    "2dcf\t\tEthiopic\tCommon\n"
    "2dd7\t\tEthiopic\tCommon\n"
    "2ddf\t\tEthiopic\tCommon\n"
    "2de0..2dff\tCommon\tCyrillic\n"
    "2e9a\t\tHan\tCommon\n"
    "2ef4..2eff\tHan\tCommon\n"
    "2fd6..2fdf\tHan\tCommon\n"
    "3005\t\tCommon\tHan\n"
    "3007\t\tCommon\tHan\n"
    "3021..3029\tCommon\tHan\n"
    "302a..302d\tCommon\tInherited\n"
    "302e..302f\tCommon\tHangul\n"
    "3038..303b\tCommon\tHan\n"
    "3040\t\tHiragana\tCommon\n"
    "3097..3098\tHiragana\tCommon\n"
    "3099..309a\tHiragana\tInherited\n"
    "309b..309c\tHiragana\tCommon\n"
    "30a0\t\tKatakana\tCommon\n"
    "30fb..30fc\tKatakana\tCommon\n"
    "3100..3104\tBopomofo\tCommon\n"
    "312e..312f\tBopomofo\tCommon\n"
    "3130\t\tHangul\tCommon\n"
    "318f\t\tHangul\tCommon\n"
    "3190..319f\tHan\tCommon\n"
    "31bb..31bf\tBopomofo\tCommon\n"
    "31c0..31ef\tHan\tCommon\n"
    "3200..321e\tCommon\tHangul\n"
    "3260..327e\tCommon\tHangul\n"
    "32d0..32fe\tCommon\tKatakana\n"
    "3300..3357\tCommon\tKatakana\n"
    "4db6..4dbf\tHan\tCommon\n"
    "9fc0..9fcc\tCommon\tHan\n"
    "a48d..a48f\tYi\tCommon\n"
    "a4c7..a4cf\tYi\tCommon\n"
    "a4d0..a4ff\tCommon\tLisu\n"
    "a500..a62b\tCommon\tVai\n"
    "a640..a69d\tCommon\tCyrillic\n"
    "a69f\t\tCommon\tCyrillic\n"
    "a6a0..a6f7\tCommon\tBamum\n"
    "a82c..a82f\tSyloti_Nagri\tCommon\n"
    "a878..a87f\tPhags_Pa\tCommon\n"
    "a880..a8c4\tCommon\tSaurashtra\n"
    "a8ce..a8d9\tCommon\tSaurashtra\n"
    "a8e0..a8fb\tCommon\tDevanagari\n"
    "a900..a92d\tCommon\tKayah_Li\n"
    "a92f\t\tCommon\tKayah_Li\n"
    "a930..a953\tCommon\tRejang\n"
    "a95f\t\tCommon\tRejang\n"
    "a960..a97c\tCommon\tHangul\n"
    "a980..a9cd\tCommon\tJavanese\n"
    "a9d0..a9d9\tCommon\tJavanese\n"
    "a9de..a9df\tCommon\tJavanese\n"
    "a9e0..a9fe\tCommon\tMyanmar\n"
    "aa00..aa36\tCommon\tCham\n"
    "aa40..aa4d\tCommon\tCham\n"
    "aa50..aa59\tCommon\tCham\n"
    "aa5c..aa5f\tCommon\tCham\n"
    "aa60..aa7f\tCommon\tMyanmar\n"
    "aa80..aac2\tCommon\tTai_Viet\n"
    "aadb..aadf\tCommon\tTai_Viet\n"
    "aae0..aaf6\tCommon\tMeetei_Mayek\n"
    "ab01..ab06\tCommon\tEthiopic\n"
    "ab09..ab0e\tCommon\tEthiopic\n"
    "ab11..ab16\tCommon\tEthiopic\n"
    "ab20..ab26\tCommon\tEthiopic\n"
    "ab28..ab2e\tCommon\tEthiopic\n"
    "ab30..ab5a\tCommon\tLatin\n"
    "ab5c..ab5f\tCommon\tLatin\n"
    "ab64\t\tCommon\tLatin\n"
    "ab65\t\tCommon\tGreek\n"
    "abc0..abed\tCommon\tMeetei_Mayek\n"
    "abf0..abf9\tCommon\tMeetei_Mayek\n"
    "d7a4..d7af\tHangul\tCommon\n"
    "d7b0..d7c6\tCommon\tHangul\n"
    "d7cb..d7fb\tCommon\tHangul\n"
    "fa6e..fa6f\tHan\tCommon\n"
    "fada..faff\tHan\tCommon\n"
    "fb00..fb06\tHebrew\tLatin\n"
    "fb07..fb12\tHebrew\tCommon\n"
    "fb13..fb17\tHebrew\tArmenian\n"
    "fb18..fb1c\tHebrew\tCommon\n"
    "fb37\t\tHebrew\tCommon\n"
    "fb3d\t\tHebrew\tCommon\n"
    "fb3f\t\tHebrew\tCommon\n"
    "fb42\t\tHebrew\tCommon\n"
    "fb45\t\tHebrew\tCommon\n"
    "fbc0..fbc1\tCommon\tArabic\n"
    "fbd0..fbd2\tArabic\tCommon\n"
    "fd3e..fd3f\tArabic\tCommon\n"
    "fd90..fd91\tArabic\tCommon\n"
    "fdc8..fdcf\tArabic\tCommon\n"
    "fdfe..fdff\tArabic\tCommon\n"
    "fe00..fe0f\tCommon\tInherited\n"
    "fe20..fe2d\tCommon\tInherited\n"
    "fe75\t\tArabic\tCommon\n"
    "fefd..feff\tArabic\tCommon\n"
    "ff21..ff3a\tCommon\tLatin\n"
    "ff41..ff5a\tCommon\tLatin\n"
    "ff60..ff65\tKatakana\tCommon\n"
    "ff70\t\tKatakana\tCommon\n"
    "ff9e..ff9f\tKatakana\tCommon\n"
    "ffa0..ffbe\tKatakana\tHangul\n"
    "ffbf..ffc1\tKatakana\tCommon\n"
    "ffc2..ffc7\tKatakana\tHangul\n"
    "ffc8..ffc9\tKatakana\tCommon\n"
    "ffca..ffcf\tKatakana\tHangul\n"
    "ffd0..ffd1\tKatakana\tCommon\n"
    "ffd2..ffd7\tKatakana\tHangul\n"
    "ffd8..ffd9\tKatakana\tCommon\n"
    "ffda..ffdc\tKatakana\tHangul\n"
    "ffdd..ffdf\tKatakana\tCommon\n"
    ;

// A small parser-combinator framework over bytes, enough for the address grammar below.
//
// A parser matches at the scanner's position and answers the number of bytes it matched, or -1;
// a parser that fails leaves the position where it was. Choices are ordered (the first
// alternative that matches wins, even when a later one would match more) and loops are greedy
// and never give back a repetition. A `Rule` names a parser; an expression that uses a rule keeps
// a pointer to the rule object, so rules must outlive the expressions that use them.
namespace util {

// An empty attribute type; matches here carry only a length, no parsed value.
struct VoidT {};

// A length of -1 means no match; 0 is a valid empty match.
template <typename Attribute>
struct Match {
  int length;
  bool matched() const { return length >= 0; }
};

using VoidMatch = Match<VoidT>;
constexpr VoidMatch kNoMatch{-1};

// first is a reference, so a matching parser advances the caller's own pointer; last is one past
// the final byte.
struct Scanner {
  const char*& first;  // the current position, advanced by matching parsers
  const char* const last;
};

// Every parser expression derives from this tag; the operators below accept only parsers.
struct ParserTag {};

// The type-erased interface that a Rule keeps behind its shared pointer.
template <typename ScannerT, typename MatchT>
class AbstractParser {
 public:
  virtual ~AbstractParser() = default;
  virtual MatchT Parse(ScannerT& scanner) const = 0;
};

template <typename Expression>
class ConcreteParser final : public AbstractParser<Scanner, VoidMatch> {
 public:
  // Copies the expression; any rules inside it are held by pointer (see Held), so only those rule
  // objects must outlive it.
  explicit ConcreteParser(const Expression& expression) : expression_(expression) {}
  VoidMatch Parse(Scanner& scanner) const override { return expression_.Parse(scanner); }

 private:
  const Expression expression_;
};

// One byte whose value is in a set of 256.
template <typename CharT = char>
class ChsetParser : public ParserTag {
  using uchar = unsigned char;

 public:
  // An empty set, which matches no byte.
  ChsetParser() = default;

  // Each character of `spec` stands for itself; "x-y" stands for the bytes x to y. A hyphen at
  // the start or the end of the spec stands for itself.
  explicit ChsetParser(const char* spec) {
    // Example: "a-zA-Z0-9" becomes three ranges. A range needs a byte after the hyphen, so a
    // trailing "-" is literal; a leading "-" is literal because the byte after it is not a hyphen.
    const size_t length = std::strlen(spec);
    for (size_t i = 0; i < length; ++i) {
      if (i + 2 < length && spec[i + 1] == '-') {
        Set(spec[i], spec[i + 2]);
        i += 2;
      } else {
        Set(spec[i], spec[i]);
      }
    }
  }

  // Adds the bytes `first` to `last`, both included.
  void Set(CharT first, CharT last) {
    // A reversed range stops the process.
    CHECK(static_cast<uchar>(first) <= static_cast<uchar>(last));
    // The counter is an int, so the loop ends after 255 instead of wrapping as an unsigned char
    // would.
    for (int byte = static_cast<uchar>(first); byte <= static_cast<uchar>(last); ++byte) {
      bits_.set(byte);
    }
  }

  // Removes one byte and returns the set for chaining, as in kQuotedPair's "any byte but NUL".
  ChsetParser& Reset(CharT byte) {
    bits_.reset(static_cast<uchar>(byte));
    return *this;
  }
  // Adds every byte of `other`, making one set instead of an alternative of two.
  ChsetParser& Add(const ChsetParser& other) {
    bits_ |= other.bits_;
    return *this;
  }
  bool Test(char byte) const { return bits_.test(static_cast<uchar>(byte)); }

  // Consumes exactly one byte; at the end of input it fails without moving.
  VoidMatch Parse(Scanner& scanner) const {
    if (scanner.first == scanner.last || !Test(*scanner.first)) return kNoMatch;
    ++scanner.first;
    return VoidMatch{1};
  }

 private:
  std::bitset<256> bits_;
};

// CharT is deduced from the argument, so chlit_p('"') yields a ChsetParser<char>.
template <typename CharT>
ChsetParser<CharT> chlit_p(CharT byte) {
  ChsetParser<CharT> set;
  set.Set(byte, byte);
  return set;
}

// '\xff' converts to 255 in Set, so all 256 byte values are included.
ChsetParser<char> AllBytes() {
  ChsetParser<char> set;
  set.Set('\0', '\xff');
  return set;
}

// The bytes `first` to `last` (byte values), both included.
ChsetParser<int> ByteRange(int first, int last) {
  // With CharT int, callers can pass 127 to 255 without char sign conversions.
  ChsetParser<int> set;
  set.Set(first, last);
  return set;
}

// An exact byte sequence, case-sensitive.
class ChseqParser : public ParserTag {
 public:
  // Keeps only a view, so the bytes must outlive the parser.
  explicit ChseqParser(absl::string_view bytes) : bytes_(bytes) {}

  // Checks the remaining length before comparing, so it never reads past last.
  VoidMatch Parse(Scanner& scanner) const {
    if (static_cast<size_t>(scanner.last - scanner.first) < bytes_.size() ||
        absl::string_view(scanner.first, bytes_.size()) != bytes_) {
      return kNoMatch;
    }
    scanner.first += bytes_.size();
    return VoidMatch{static_cast<int>(bytes_.size())};
  }

 private:
  absl::string_view bytes_;  // a literal of static storage
};

class StrlitParser : public ParserTag {
 public:
  explicit StrlitParser(absl::string_view bytes) : sequence_(bytes) {}
  VoidMatch Parse(Scanner& scanner) const { return sequence_.Parse(scanner); }

 private:
  ChseqParser sequence_;
};

// A named parser. Copies share the parser; a rule without a parser never matches.
class Rule : public ParserTag {
 public:
  Rule() = default;

  // Rule itself is excluded, so copying a Rule uses the copy constructor and shares parser_ rather
  // than wrapping the rule again.
  template <typename Expression,
            typename = std::enable_if_t<std::is_base_of<ParserTag, Expression>::value &&
                                        !std::is_same<Expression, Rule>::value>>
  Rule(const Expression& expression);  // NOLINT: rules are built from expressions

  VoidMatch Parse(Scanner& scanner) const {
    return parser_ == nullptr ? kNoMatch : parser_->Parse(scanner);
  }

 private:
  std::shared_ptr<AbstractParser<Scanner, VoidMatch>> parser_;
};

// How an expression holds a rule: by pointer to the rule object.
class RuleRef : public ParserTag {
 public:
  // Holds no ownership; the rule object must stay alive, which the static rules in Validate do.
  explicit RuleRef(const Rule* rule) : rule_(rule) {}
  VoidMatch Parse(Scanner& scanner) const { return rule_->Parse(scanner); }

 private:
  const Rule* rule_;
};

// By default an operand is stored by value.
template <typename T>
struct Held {
  using type = T;
  static const T& Of(const T& parser) { return parser; }
};

// A Rule operand is stored as a pointer to that rule object, so editing or moving the rule after
// use would affect every expression built on it.
template <>
struct Held<Rule> {
  using type = RuleRef;
  static RuleRef Of(const Rule& rule) { return RuleRef(&rule); }
};

// Copies the expression into one heap ConcreteParser that all copies of the rule share.
template <typename Expression, typename>
Rule::Rule(const Expression& expression)
    : parser_(std::make_shared<ConcreteParser<typename Held<Expression>::type>>(
          Held<Expression>::Of(expression))) {}

template <typename A, typename B>
class Sequence : public ParserTag {
 public:
  Sequence(const A& a, const B& b) : a_(Held<A>::Of(a)), b_(Held<B>::Of(b)) {}

  // If b fails after a matched, the position is put back to where a started; a failing a already
  // left it there.
  VoidMatch Parse(Scanner& scanner) const {
    const char* const start = scanner.first;
    const VoidMatch a = a_.Parse(scanner);
    if (!a.matched()) return kNoMatch;
    const VoidMatch b = b_.Parse(scanner);
    if (!b.matched()) {
      scanner.first = start;
      return kNoMatch;
    }
    return VoidMatch{a.length + b.length};
  }

 private:
  typename Held<A>::type a_;
  typename Held<B>::type b_;
};

template <typename A, typename B>
class Alternative : public ParserTag {
 public:
  Alternative(const A& a, const B& b) : a_(Held<A>::Of(a)), b_(Held<B>::Of(b)) {}

  // Ordered choice: b runs only when a fails, from the same position, and a shorter a match wins
  // over a longer b match. Example: kCRLF tries "\r\n" first, so a CRLF is taken as two bytes, not
  // as a lone CR.
  VoidMatch Parse(Scanner& scanner) const {
    const VoidMatch a = a_.Parse(scanner);
    return a.matched() ? a : b_.Parse(scanner);
  }

 private:
  typename Held<A>::type a_;
  typename Held<B>::type b_;
};

template <typename A>
class OptionalParser : public ParserTag {
 public:
  explicit OptionalParser(const A& a) : a_(Held<A>::Of(a)) {}

  // Never fails; when a fails it reports an empty match at an unchanged position.
  VoidMatch Parse(Scanner& scanner) const {
    const VoidMatch a = a_.Parse(scanner);
    return a.matched() ? a : VoidMatch{0};
  }

 private:
  typename Held<A>::type a_;
};

constexpr uint32_t kNoBound = std::numeric_limits<uint32_t>::max();

template <typename A>
class LoopParser : public ParserTag {
 public:
  LoopParser(const A& a, uint32_t min, uint32_t max) : a_(Held<A>::Of(a)), min_(min), max_(max) {}

  // Greedy and without backtracking. Example: in kDotAtomTxt on "a.b.", the repetition of "." plus
  // atoms takes ".b", then fails on the last "." and puts that dot back, giving length 3.
  VoidMatch Parse(Scanner& scanner) const {
    const char* const start = scanner.first;
    uint32_t count = 0;
    int length = 0;
    while (max_ == kNoBound || count < max_) {
      const VoidMatch a = a_.Parse(scanner);
      if (!a.matched()) break;
      ++count;
      length += a.length;
      // An empty repetition would repeat for ever; it matches once.
      if (a.length == 0) break;
    }
    // Too few repetitions undo everything consumed so far.
    if (count < min_) {
      scanner.first = start;
      return kNoMatch;
    }
    return VoidMatch{length};
  }

 private:
  typename Held<A>::type a_;
  uint32_t min_;
  uint32_t max_;
};

// SFINAE guard that keeps the operators below from applying to non-parser types.
template <typename T>
using IfParser = std::enable_if_t<std::is_base_of<ParserTag, T>::value>;

template <typename A, typename B, typename = IfParser<A>, typename = IfParser<B>>
Sequence<A, B> operator>>(const A& a, const B& b) {
  return Sequence<A, B>(a, b);
}

template <typename A, typename B, typename = IfParser<A>, typename = IfParser<B>>
Alternative<A, B> operator|(const A& a, const B& b) {
  return Alternative<A, B>(a, b);
}

template <typename A>
OptionalParser<A> Optional(const A& a) {
  return OptionalParser<A>(a);
}

template <typename A>
LoopParser<A> ZeroOrMore(const A& a) {
  return LoopParser<A>(a, 0, kNoBound);
}

template <typename A>
LoopParser<A> OneOrMore(const A& a) {
  return LoopParser<A>(a, 1, kNoBound);
}

}  // namespace util

// Built when the library is loaded.
const util::ChsetParser<char> alnum_p("a-zA-Z0-9");
// IsRawIP uses digit_p, and Validate's static rules copy alnum_p and anychar_p.
const util::ChsetParser<char> digit_p("0-9");
const util::ChsetParser<char> anychar_p = util::AllBytes();

// The suffixes of the public suffix list's ICANN section, one per line, with a line break at both
// ends.
constexpr char icann_suffix_data[] =
#include "nlp/preproc/upp2/icann_suffix_data.inc"
    ;

struct UrlProtocol {
  const char* prefix;
  int length;
  bool host_exempt;  // an app link names no host; anything non-empty stands in its place
};

// Tried in order with the first match taken; no prefix here is a prefix of another, so the order
// does not change the result.
constexpr UrlProtocol kValidUrlProtocols[] = {
    {"http://", 7, false},
    {"https://", 8, false},
    {"ftp://", 6, false},
    {"ostrel-app://", 13, true},
    {"ios-app://", 10, true},
};

// Two-letter country codes: row by first letter (A to Z), column by second letter (a to z); a
// letter accepts the pair, a space refuses it.
constexpr char valid_cctlds_[26][27] = {
    "  cdefg i  lmno qrstu wx z",  // A
    "ab defghij  mno  rst vw yz",  // B
    "a cd fghi klmno  r  uvwxyz",  // C
    "    e    jk m o          z",  // D
    "  c e gh         rstu     ",  // E
    "        ijk m o  r        ",  // F
    "ab defghi  lmn pqrstu w y ",  // G
    "          k mn   r tu     ",  // H
    "   de      lmno qrst      ",  // I
    "    e       m op          ",  // J
    "    e ghi   mn p r    w yz",  // K
    "abc     i k      rstuv  y ",  // L
    "a cde gh  klmnopqrstuvwxyz",  // M
    "a c efg i  l  op r  u    z",  // N
    "            m             ",  // O
    "a   efgh  klmn   rst  w y ",  // P
    "a                         ",  // Q
    "    e         o   s u w   ",  // R
    "abcde ghijklmno  r tuv xyz",  // S
    "  cd fgh jklmnop r t vw  z",  // T
    "a     g   k m     s     yz",  // U
    "a c e g i    n      u     ",  // V
    "     f            s       ",  // W
    "                          ",  // X
    "    e              tu     ",  // Y
    "a           m         w   ",  // Z
};

// Suffixes accepted beyond the list.
constexpr absl::string_view kExtraSuffixes[] = {".nsa", ".nato", ".xn--mgbpl2fh",
                                                 ".xn--mgbai9azgqp6j"};

constexpr absl::string_view kAsciiWhitespace = " \t\n\v\f\r";
// Bytes allowed inside a bracketed host literal.
constexpr absl::string_view kHexIpv6Bytes = "0123456789abcdefABCDEF:.";
// Bytes allowed anywhere in a host name: ASCII letters, digits, hyphen, dot and underscore.
constexpr absl::string_view kHostBytes =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._";

// The unsigned cast keeps bytes above 0x7F from reaching ascii_isalpha as negative values.
bool IsAsciiLetter(char c) { return absl::ascii_isalpha(static_cast<unsigned char>(c)); }

bool IsTwoLetterLabel(absl::string_view label) {
  return label.size() == 2 && IsAsciiLetter(label[0]) && IsAsciiLetter(label[1]);
}

// The caller guarantees two ASCII letters. Case is ignored: "De" gives row 3, column 4, and the
// pair is accepted when that cell is not a space. Each row has 27 chars only for the literal's
// terminating NUL.
bool IsValidCountryCode(absl::string_view label) {
  const int row = absl::ascii_toupper(static_cast<unsigned char>(label[0])) - 'A';
  const int column = absl::ascii_tolower(static_cast<unsigned char>(label[1])) - 'a';
  return valid_cctlds_[row][column] != ' ';
}

// The argument includes the leading dot and is compared without regard to case.
bool IsExtraSuffix(absl::string_view dot_and_label) {
  for (absl::string_view suffix : kExtraSuffixes) {
    if (absl::EqualsIgnoreCase(dot_and_label, suffix)) return true;
  }
  return false;
}

}  // namespace

// Skips comment and empty lines. Each remaining line must split into code range, script name and
// one further field, which is ignored. A range "first..last" expands to every code point in it;
// for example "0250..02b8" gives 105 entries. The map is rebuilt on each call.
absl::node_hash_map<int, UnicodeScript> UPP2Utilities::GetScriptEnumMap() {
  absl::node_hash_map<int, UnicodeScript> map;
  for (absl::string_view line : absl::StrSplit(kScriptBackMapping, '\n')) {
    if (line.empty() || line[0] == '#') continue;
    // SkipEmpty merges the doubled tabs that pad single code points, so those lines also split
    // into three fields.
    const std::vector<absl::string_view> v = absl::StrSplit(line, '\t', absl::SkipEmpty());
    CHECK(3 == v.size()) << "Could not parse '" << line << "'";
    const std::pair<absl::string_view, absl::string_view> p =
        absl::StrSplit(v[0], absl::MaxSplits("..", 1));
    int32_t from = 0;
    int32_t to = 0;
    CHECK(absl::SimpleHexAtoi(p.first, &from)) << "Could not parse range: " << v[0];
    CHECK(absl::SimpleHexAtoi(p.second.empty() ? p.first : p.second, &to))
        << "Could not parse range: " << v[0];
    // The name is copied into a std::string to get a NUL-terminated buffer; an unknown name comes
    // back as UScript_NUM_SCRIPTS and stops the process.
    const UnicodeScript script = UnicodeScriptFromName(std::string(v[1]).c_str());
    CHECK(script != UScript_NUM_SCRIPTS) << "Could not parse '" << line << "'";
    for (int32_t c = from; c <= to; ++c) {
      // A code point listed twice, even through overlapping ranges, stops the process.
      CHECK(map.emplace(c, script).second) << "duplicate key: " << c;
      VLOG(4) << absl::StrFormat("%04x\t%s\n", c, UnicodeScriptName(script));
    }
  }
  return map;
}

bool HostName::IsTLD(absl::string_view label) {
  // Built from the suffix data on the first call and never freed.
  static const absl::flat_hash_set<std::string>* const suffixes =
      new absl::flat_hash_set<std::string>(absl::StrSplit(icann_suffix_data, '\n'));
  // Exact, case-sensitive membership; IsValidHost lowercases the label before asking.
  return suffixes->contains(label);
}

bool IsRawIP(const char* host, int length, const char* last_dot) {
  if (length > 15) return false;
  const char* const end = host + length;
  // A host ending in its last dot has nothing to test after it and is refused.
  if (last_dot + 1 >= end) return false;
  for (const char* p = last_dot + 1; p < end; ++p) {
    if (!digit_p.Test(*p) && *p != '-') return false;
  }
  int dots = 0;
  for (const char* p = host; p < end; ++p) {
    if (*p == '.') {
      ++dots;
    } else if (!digit_p.Test(*p)) {
      return false;
    }
  }
  return dots == 3;
}

namespace {

// A bracketed host such as "[::1]": hexadecimal digits, dots and two to eight colons.
bool IsBracketedHostUrl(absl::string_view authority) {
  // The caller has checked that authority starts with "[". The literal runs to the first "]", and
  // anything after that, such as ":80" in "[::1]:80", is not examined.
  const size_t close = authority.find(']');
  if (close == absl::string_view::npos) return false;
  const absl::string_view literal = authority.substr(1, close - 1);
  if (literal.empty()) return false;
  const auto colons = std::count(literal.begin(), literal.end(), ':');
  // Example: "[::1]" has 2 colons and passes; "[1:2]" has 1 and fails.
  if (colons < 2 || colons > 8) return false;
  return literal.find_first_not_of(kHexIpv6Bytes) == absl::string_view::npos;
}

// Whether `host` (not empty, not host-exempt) names a listed domain or a raw IPv4 address.
bool IsValidHost(absl::string_view host) {
  // Needs at least one dot, not at the start. The last label must be two ASCII letters, a listed
  // ICANN suffix (lowercased), an extra suffix, or the end of a raw IPv4 address. The whole host
  // must then have no ".." and only host bytes. Two-letter labels must also pass the country
  // table.
  const size_t last_dot = host.rfind('.');
  if (host[0] == '.' || last_dot == absl::string_view::npos) return false;
  const absl::string_view label = host.substr(last_dot + 1);
  const bool raw_ip = IsRawIP(host.data(), static_cast<int>(host.size()), host.data() + last_dot);
  if (!IsTwoLetterLabel(label) && !raw_ip && !HostName::IsTLD(absl::AsciiStrToLower(label)) &&
      !IsExtraSuffix(host.substr(last_dot))) {
    return false;
  }
  if (absl::StrContains(host, "..") ||
      host.find_first_not_of(kHostBytes) != absl::string_view::npos) {
    return false;
  }
  // Raw IPv4 addresses and labels of any length other than 2 have passed all their checks by now.
  if (label.size() != 2 || raw_ip) return true;
  return IsTwoLetterLabel(label) && IsValidCountryCode(label);
}

}  // namespace

bool IsValidAbsoluteUrlStr(absl::string_view text) {
  if (text.empty()) return false;
  if (text[0] == '/' || absl::StartsWith(text, "../") || absl::StartsWith(text, "./")) {
    return true;
  }
  absl::string_view rest = text;
  // For all-white-space text find_first_not_of gives npos, and the min removes the whole text.
  rest.remove_prefix(std::min(rest.find_first_not_of(kAsciiWhitespace), rest.size()));
  const UrlProtocol* protocol = nullptr;
  for (const UrlProtocol& candidate : kValidUrlProtocols) {
    if (absl::StartsWithIgnoreCase(rest, absl::string_view(candidate.prefix, candidate.length))) {
      protocol = &candidate;
      break;
    }
  }
  if (protocol == nullptr) return false;
  rest.remove_prefix(protocol->length);
  absl::ConsumePrefix(&rest, "//");
  const size_t last_content = rest.find_last_not_of(kAsciiWhitespace);
  // With no non-space byte left, rest becomes empty and fails the length test.
  rest = rest.substr(0, last_content == absl::string_view::npos ? 0 : last_content + 1);
  if (rest.size() < 4 || absl::StrContains(rest, ' ')) return false;

  // The authority ends at the first "/" and then at the first "?", so "host?q=1" yields "host".
  absl::string_view authority = rest.substr(0, rest.find('/'));
  authority = authority.substr(0, authority.find('?'));
  // rest has at least 4 bytes here, so rest[0] exists.
  if (rest[0] == '[') return IsBracketedHostUrl(authority);
  // A port after ":" is cut off and not checked.
  const absl::string_view host = authority.substr(0, authority.find(':'));
  if (protocol->host_exempt) return !host.empty();
  return !host.empty() && IsValidHost(host);
}

// Returns how many bytes at the start of `text` the chosen grammar matched, or -1. Kind 1 is a
// bare address, 2 a display name with an angle address, 3 a group, and 4 an angle address alone;
// any other kind gives -1. A match need not cover the whole text. The rules are function statics,
// built once on the first call and pointing at each other, so they must stay static.
int Validate(absl::string_view text, int kind) {
  using util::ByteRange;
  using util::chlit_p;
  using util::ChsetParser;
  using util::OneOrMore;
  using util::Optional;
  using util::Rule;
  using util::ZeroOrMore;

  // Byte classes.
  static const Rule kUtf8 = ByteRange(127, 255);
  // Control bytes other than NUL, tab, line feed and carriage return, plus DEL.
  static const Rule kNoWsCtrl = ByteRange(1, 8) | ByteRange(11, 12) | ByteRange(14, 31) |
                                ByteRange(127, 127);
  static const Rule kWS = ChsetParser<char>(" \t");
  static const Rule kQuote = chlit_p('"');
  static const Rule kSep = ChsetParser<char>(",");
  // Comment text: every printable ASCII byte except space, "(", ")" and backslash, plus control
  // and high bytes.
  static const Rule kCText =
      kNoWsCtrl | ByteRange(33, 39) | ByteRange(42, 91) | ByteRange(93, 126) | kUtf8;
  // Quoted-string text: printable ASCII bytes except space, '"' and backslash.
  static const Rule kQText = kNoWsCtrl | ByteRange(33, 33) | ByteRange(35, 91) |
                             ByteRange(93, 126) | kUtf8;
  // Domain-literal text: printable ASCII bytes except space, "[", "]" and backslash.
  static const Rule kDText = kNoWsCtrl | ByteRange(33, 90) | ByteRange(94, 126) | kUtf8;
  // Add merges the letters, digits and symbols into one byte set, which is then alternated with
  // the high bytes.
  static const Rule kAText =
      ChsetParser<char>(alnum_p).Add(ChsetParser<char>("-!#$%&'*+/=?^_`{|}~")) | kUtf8;

  // Quoting, folding white space and comments nested at most four deep.
  static const Rule kQuotedPair = chlit_p('\\') >> ChsetParser<char>(anychar_p).Reset('\0');
  static const Rule kCRLF = util::StrlitParser("\r\n") | ChsetParser<char>("\r\n");
  // A line break must be followed by at least one space or tab. Example: " \r\n\t" matches all 4
  // bytes, while "\r\n" alone fails.
  static const Rule kFWS = Optional(ZeroOrMore(kWS) >> kCRLF) >> OneOrMore(kWS);
  static const Rule kCContent3 = kCText | kQuotedPair;
  // Nesting is unrolled into four rules; the innermost comment holds no comment, and each outer
  // one allows the next inner. Example: "(a(b))" is matched by kComment with kComments1 inside.
  static const Rule kComments3 = chlit_p('(') >> ZeroOrMore(Optional(kFWS) >> kCContent3) >>
                                 Optional(kFWS) >> chlit_p(')');
  static const Rule kCContent2 = kCText | kQuotedPair | kComments3;
  static const Rule kComments2 = chlit_p('(') >> ZeroOrMore(Optional(kFWS) >> kCContent2) >>
                                 Optional(kFWS) >> chlit_p(')');
  static const Rule kCContent1 = kCText | kQuotedPair | kComments2;
  static const Rule kComments1 = chlit_p('(') >> ZeroOrMore(Optional(kFWS) >> kCContent1) >>
                                 Optional(kFWS) >> chlit_p(')');
  static const Rule kCContent = kCText | kQuotedPair | kComments1;
  static const Rule kComment = chlit_p('(') >> ZeroOrMore(Optional(kFWS) >> kCContent) >>
                               Optional(kFWS) >> chlit_p(')');
  // Any mix of comments and folding white space; it may match nothing.
  static const Rule kCFWS = ZeroOrMore(Optional(kFWS) >> kComment) >> Optional(kFWS);

  // Quoted strings, atoms and phrases.
  static const Rule kQContent = kQText | kQuotedPair;
  static const Rule kQuoteTxt =
      kQuote >> ZeroOrMore(Optional(kFWS) >> kQContent) >> Optional(kFWS) >> kQuote;
  // The same byte classes as kQContent, since kQText already includes the high bytes.
  static const Rule kUtf8QContent = kQText | kQuotedPair;
  static const Rule kUtf8QInner = ZeroOrMore(Optional(kFWS) >> kUtf8QContent) >> Optional(kFWS);
  // Atoms joined by single dots, so a leading, trailing or doubled dot is never part of the match.
  static const Rule kDotAtomTxt = OneOrMore(kAText) >> ZeroOrMore(chlit_p('.') >> OneOrMore(kAText));
  static const Rule kUtf8AText = kAText | kUtf8;
  static const Rule kUtf8Atom = Optional(kCFWS) >> OneOrMore(kUtf8AText) >> Optional(kCFWS);
  static const Rule kUtf8QuotedStr =
      Optional(kCFWS) >> kQuote >> kUtf8QInner >> kQuote >> Optional(kCFWS);
  // The atom form is tried first; a word starting with '"' falls through to the quoted form.
  static const Rule kUtf8Word = kUtf8Atom | kUtf8QuotedStr;
  static const Rule kUtf8Phrase = OneOrMore(kUtf8Word);

  // Domains.
  static const Rule kDContent = kDText | kQuotedPair;
  static const Rule kDomainLitTxt = chlit_p('[') >> ZeroOrMore(Optional(kFWS) >> kDContent) >>
                                    Optional(kFWS) >> chlit_p(']');
  static const Rule kDomainLit = Optional(kCFWS) >> kDomainLitTxt >> Optional(kCFWS);
  static const Rule kDDotAtom = Optional(kCFWS) >> kDotAtomTxt >> Optional(kCFWS);
  // A dot-atom domain is tried first, then a bracketed literal.
  static const Rule kDomain = kDDotAtom | kDomainLit;

  // Addresses, mailboxes and groups.
  static const Rule kADotAtom = Optional(kCFWS) >> kDotAtomTxt >> Optional(kCFWS);
  static const Rule kAQuotedStr = Optional(kCFWS) >> kQuoteTxt >> Optional(kCFWS);
  // Example: for "\"a b\"@x" the dot-atom fails on '"', so the quoted form is tried.
  static const Rule kLocalPart = kADotAtom | kAQuotedStr;
  static const Rule kAddrSpec = kLocalPart >> chlit_p('@') >> kDomain;
  static const Rule kDisplayName = kUtf8Phrase;
  static const Rule kAngleAddr =
      Optional(kCFWS) >> chlit_p('<') >> kAddrSpec >> chlit_p('>') >> Optional(kCFWS);
  // The phrase stops at "<", which is not an atom byte. Example: in "John <a@b>" it takes "John "
  // and the angle address takes the rest.
  static const Rule kNameAddr = Optional(kDisplayName) >> kAngleAddr;
  // The name-address form is tried first and undoes itself when no "<" follows, so "a@b" is then
  // read as a bare address.
  static const Rule kMailbox = kNameAddr | kAddrSpec;
  static const Rule kMailboxList = kMailbox >> ZeroOrMore(kSep >> kMailbox);
  // After the ":" comes either a comma-separated list of mailboxes or only comments and white
  // space, then ";". Example: "team: a@b, c@d;" matches in full.
  static const Rule kGroup =
      kUtf8Phrase >> chlit_p(':') >> (kMailboxList | Optional(kCFWS)) >> chlit_p(';');

  const Rule* top = nullptr;
  switch (kind) {
    case 1: top = &kAddrSpec; break;
    case 2: top = &kNameAddr; break;
    case 3: top = &kGroup; break;
    case 4: top = &kAngleAddr; break;
    default: return -1;
  }
  // The scanner advances this local pointer; only the reported length is used.
  const char* position = text.data();
  util::Scanner scanner{position, text.data() + text.size()};
  return top->Parse(scanner).length;
}

bool UPP2Utilities::IsValidUrl(absl::string_view text) {
  static const std::string* const kHttpPrefix = new std::string("http://");
  return IsValidAbsoluteUrlStr(text) || IsValidAbsoluteUrlStr(absl::StrCat(*kHttpPrefix, text));
}

// Kinds are tried in the order group, bare address, name address, angle address. The first kind
// that matches any prefix decides, and the result is true only if that match covers the whole
// text. Example: "a@b x" fails as a group; the bare address then matches "a@b " (4 of 5 bytes), so
// the answer is false and the later kinds are not tried.
bool UPP2Utilities::IsValidAddress(absl::string_view text) {
  // Every kind that can cover the text names "@" (an address) or ":" and ";" (a group): without
  // them the grammars need not run.
  const bool has_at = text.find('@') != absl::string_view::npos;
  if (!has_at && (text.find(':') == absl::string_view::npos ||
                  text.find(';') == absl::string_view::npos)) {
    return false;
  }
  for (int kind : {3, 1, 2, 4}) {
    const int matched = Validate(text, kind);
    if (matched != -1) return matched == static_cast<int>(text.size());
  }
  return false;
}

// Only the ASCII space counts; a tab refuses. A length of 0 or less gives true.
bool EmptyOrSpaceOnly(const char* text, int length) {
  for (int i = 0; i < length; ++i) {
    if (text[i] != ' ') return false;
  }
  return true;
}

}  // namespace universal_preprocessor
}  // namespace nlp
