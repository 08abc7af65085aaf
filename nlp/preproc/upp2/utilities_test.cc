/*
 * Tests the preprocessor utilities and the script tables they rely on: the script back-mapping,
 * GetUnicodeScript, the row table LangId::kUnicodeToScripts, script grouping, the blank test, URL
 * and host-name checks, the raw-IPv4 test and the address grammar through both IsValidAddress and
 * Validate. Table tests stream the failing input with each expectation, in hex for code points, so
 * a failed row names itself. The last tests feed megabyte-long and deeply nested inputs and call
 * the checks from several threads at once.
 */
#include "nlp/preproc/upp2/utilities.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/langid/unicode/internal/unicode_to_scripts.h"
#include "nlp/preproc/upp2/unicode_script.h"

namespace nlp {
namespace universal_preprocessor {
namespace {

TEST(GetScriptEnumMapTest, HoldsTheOlderScriptValues) {
  // The map is a fresh copy per call, so the test may hold it by value.
  const absl::node_hash_map<int, UnicodeScript> map = UPP2Utilities::GetScriptEnumMap();
  // The size pins the whole table; adding or dropping a line of the built-in data changes this
  // count.
  EXPECT_EQ(map.size(), 4484u);
  struct Case {
    int code_point;
    UnicodeScript want;
  };
  for (const Case& c : std::vector<Case>{{0x0250, UScript_Common},
                                         {0x0374, UScript_Greek},
                                         {0x0378, UScript_Greek},
                                         {0x0379, UScript_Greek},
                                         {0x1D26, UScript_Common},
                                         {0xFB00, UScript_Hebrew},
                                         {0xFF21, UScript_Common},
                                         {0xFFDF, UScript_Katakana},
                                         {0x3005, UScript_Common},
                                         {0x31BF, UScript_Bopomofo}}) {
    const auto found = map.find(c.code_point);
    ASSERT_NE(found, map.end()) << std::hex << c.code_point;
    EXPECT_EQ(found->second, c.want) << std::hex << c.code_point;
  }
  // Code points whose script value did not change have no entry; 0x0041 and 0x037A must stay out.
  EXPECT_EQ(map.count(0x0041), 0u);
  EXPECT_EQ(map.count(0x037A), 0u);
}

TEST(GetUnicodeScriptTest, Table) {
  struct Case {
    int32_t code_point;
    UnicodeScript want;
  };
  // Negative values, the surrogate 0xD800 and 0x110000 all fall back to Common rather than
  // failing.
  for (const Case& c : std::vector<Case>{{0, UScript_Common},
                                         {-5, UScript_Common},
                                         {'a', UScript_Latin},
                                         {'Z', UScript_Latin},
                                         {'.', UScript_Common},
                                         {0x00E9, UScript_Latin},
                                         {0x00D7, UScript_Common},
                                         {0x0374, UScript_Greek},  // back-mapped
                                         {0x3042, UScript_Hiragana},
                                         {0x30AB, UScript_Katakana},
                                         {0x3105, UScript_Bopomofo},
                                         {0x3005, UScript_Common},
                                         {0x6771, UScript_Han},
                                         {0xAC00, UScript_Hangul},
                                         {0x0E01, UScript_Thai},
                                         {0xFF21, UScript_Common},  // full-width A
                                         {0xFF76, UScript_Katakana},
                                         {0xFFA1, UScript_Katakana},  // half-width Hangul
                                         {0x20000, UScript_Han},      // beyond the block table
                                         {0x1F600, UScript_Common},
                                         {0xD800, UScript_Common},
                                         {0x110000, UScript_Common}}) {
    // The expectations span both the row table and the back-mapping: 0x0374 is expected as Greek,
    // the value it has in GetScriptEnumMap.
    EXPECT_EQ(GetUnicodeScript(c.code_point), c.want) << std::hex << c.code_point;
  }
}

TEST(UnicodeToScriptsTest, TellingRows) {
  struct Case {
    int first, last, want;
  };
  // Each row covers first..last; the third field is the raw table value expected for every
  // 16-code-point block inside it.
  for (const Case& c : std::vector<Case>{{0x0000, 0x00FF, 1},
                                         {0x3000, 0x303F, 0},
                                         {0x3040, 0x309F, 32},
                                         {0x30A0, 0x30FF, 33},
                                         {0x3100, 0x311F, 34},
                                         {0x4E00, 0x4EFF, 35},
                                         {0xAC00, 0xACFF, 24},
                                         {0x0E00, 0x0E7F, 19},
                                         {0xFF00, 0xFF5F, 0},
                                         {0xFF60, 0xFFDF, 33},
                                         {0xFFE0, 0xFFFF, 0}}) {
    // Block index is code point / 16; for the row 0xFF60..0xFFDF that checks blocks 0xFF6 through
    // 0xFFD, both ends included.
    for (int block = c.first / 16; block <= c.last / 16; ++block) {
      EXPECT_EQ(LangId::kUnicodeToScripts[block], c.want) << "block of " << std::hex << block * 16;
    }
  }
}

// ScriptGroup folds kana and Bopomofo into Han and Greek and Cyrillic into Latin, while Arabic
// maps to itself; Lao counts as a no-space group, Latin and Common do not.
TEST(ScriptGroupTest, KanaAndBopomofoAreHanGreekAndCyrillicAreLatin) {
  EXPECT_EQ(ScriptGroup(UScript_Hiragana), UScript_Han);
  EXPECT_EQ(ScriptGroup(UScript_Katakana), UScript_Han);
  EXPECT_EQ(ScriptGroup(UScript_Bopomofo), UScript_Han);
  EXPECT_EQ(ScriptGroup(UScript_Greek), UScript_Latin);
  EXPECT_EQ(ScriptGroup(UScript_Cyrillic), UScript_Latin);
  EXPECT_EQ(ScriptGroup(UScript_Arabic), UScript_Arabic);
  EXPECT_TRUE(IsNoSpaceGroup(UScript_Lao));
  EXPECT_FALSE(IsNoSpaceGroup(UScript_Latin));
  EXPECT_FALSE(IsNoSpaceGroup(UScript_Common));
}

TEST(EmptyOrSpaceOnlyTest, OnlyTheSpaceByteIsBlank) {
  EXPECT_TRUE(EmptyOrSpaceOnly("", 0));
  EXPECT_TRUE(EmptyOrSpaceOnly("   ", 3));
  EXPECT_FALSE(EmptyOrSpaceOnly("\t", 1));
  EXPECT_FALSE(EmptyOrSpaceOnly("  a", 3));
  // Only the given length is scanned, so the 'a' at index 2 is outside a 2-byte check.
  EXPECT_TRUE(EmptyOrSpaceOnly("  a", 2));
}

struct UrlCase {
  std::string text;
  bool want;
};

TEST(IsValidUrlTest, Table) {
  // Leading and trailing spaces around a schemed URL are accepted, and so is a run of extra
  // slashes after the scheme.
  for (const UrlCase& c : std::vector<UrlCase>{
           // Without a scheme, through the retry with "http://"; with one at the first try.
           {"example.com", true},
           {"example.com/a?b=c", true},
           {"HTTP://example.com", true},
           {"hTTpS://www.example.com/a/b?c=d#e", true},
           {"  http://example.com  ", true},
           {"ftp://example.com", true},
           {"http:////example.com", true},
           // A port and what follows it are not examined; a fragment stays in the last label.
           {"example.com:8080/x", true},
           {"example.com:", true},
           {"example.com#frag", false},
           // Dots, labels and country codes.
           {"localhost", false},
           {"a.b", false},
           {"example.x", false},
           {"x.de", true},
           {"x.DE", true},
           {"x.xx", false},
           {"x.uk", true},
           {"x.ux", false},
           {"x.d1", false},
           {"example.com.", true},
           {"e.g.", true},
           {".example.com", false},
           {"a..com", false},
           {"a@b.com", false},
           {"a_b.com", true},
           {"a+b.com", false},
           {"exa mple.com", false},
           {"example.com/a b", false},
           // Listed labels, multi-byte ones too, and the four extra suffixes.
           {"example.museum", true},
           {"example.ZONE", true},
           {"example.onion", true},
           {"example.NATO", true},
           {"example.nsa", true},
           {"example.xn--mgbai9azgqp6j", true},
           {"example.co.uk", true},
           {"example.notatld", false},
           {"example.\xe4\xb8\xad\xe5\x9b\xbd", false},
           // Raw IPv4 addresses are not range-checked; five numbers are no address.
           {"1.2.3.4", true},
           {"999.999.999.999", true},
           {"1.2.3.4.5", false},
           {"1.2.3.4-5", false},
           {"1234.5678.9012.3456", false},
           // Bracketed literals.
           {"http://[::1]", true},
           {"http://[::1]:80/x", true},
           {"http://[1:2:3:4:5:6:7:8:9]", true},
           {"http://[1:2:3:4:5:6:7:8:9:0]", false},
           {"http://[:1]", false},
           {"http://[::g]", false},
           {"http://[]", false},
           {"http://[::1", false},
           // Too short after the scheme, even for the exempt schemes.
           {"ftp://abc", false},
           {"ios-app://1", false},
           {"ios-app://12/a", true},
           {"OSTREL-APP://apps", true},
           {"OSTREL-APP://app", false},
           {"ostrel-app://:123", false},
           {"ios-app://a b c", false},
           {"mailto://example.com", false},
           // Relative paths.
           {"/x", true},
           {"./x", true},
           {"../x", true},
           {".x", false},
           {"", false},
           {"12.5%", false}}) {
    // On failure the text is printed, since the table gives no other name for the row.
    EXPECT_EQ(UPP2Utilities::IsValidUrl(c.text), c.want) << c.text;
  }
}

TEST(IsValidUrlTest, NonAsciiBytesAnywhereAreAnswered) {
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) every_byte.push_back(static_cast<char>(byte));
  EXPECT_FALSE(UPP2Utilities::IsValidUrl(every_byte));
  // The explicit length 6 keeps the trailing NUL in the text; the pointer-only constructor would
  // stop before it.
  EXPECT_FALSE(UPP2Utilities::IsValidUrl(std::string("a.com\0", 6)));
  // Non-ASCII bytes in the host make the check answer false instead of failing on invalid UTF-8.
  EXPECT_FALSE(UPP2Utilities::IsValidUrl("\xff\xfe.com"));
}

TEST(HostNameTest, SuffixSetHoldsSingleLabelsAndTheEmptyOne) {
  // The empty label is in the set, and labels are matched byte for byte.
  for (const char* label : {"ac", "aero", "arpa", "biz", "com", "museum", "onion", "zone", ""}) {
    EXPECT_TRUE(HostName::IsTLD(label)) << label;
  }
  // Labels are looked up as given: upper case and the extra suffixes are not in the set.
  for (const char* label : {"COM", "nato", "nsa", "notatld", ".com", "com\n"}) {
    // "nato" and "nsa" are absent here, yet IsValidUrl accepts "example.NATO" and "example.nsa";
    // that test covers suffixes outside this set.
    EXPECT_FALSE(HostName::IsTLD(label)) << label;
  }
  // UTF-8 labels are listed as they are, not in their ASCII form.
  EXPECT_TRUE(HostName::IsTLD("\xe4\xb8\xad\xe5\x9b\xbd"));
  EXPECT_FALSE(HostName::IsTLD("xn--fiqs8s"));
}

TEST(IsRawIPTest, FourNumbersAndThreeDots) {
  struct Case {
    std::string host;
    bool want;
  };
  for (const Case& c : std::vector<Case>{{"1.2.3.4", true},
                                         {"255.255.255.255", true},
                                         {"999.999.999.9999", false},  // 16 bytes
                                         {"1.2.3.", false},
                                         {"1.2.3.4-", false},
                                         {"1.2.3.4.5", false},
                                         {"1.2.34", false},
                                         {"a.2.3.4", false}}) {
    // Every host in the table holds a dot, so rfind never yields npos and last_dot always points
    // inside the string.
    const char* last_dot = c.host.data() + c.host.rfind('.');
    EXPECT_EQ(IsRawIP(c.host.data(), static_cast<int>(c.host.size()), last_dot), c.want)
        << c.host;
  }
}

TEST(IsValidAddressTest, Table) {
  struct Case {
    std::string text;
    bool want;
  };
  // Among the comment cases, four nested levels pass and a fifth is refused. A line break with
  // following space passes before "@" but not before "b".
  for (const Case& c : std::vector<Case>{
           {"user@example.com", true},
           {"John Doe <user@example.com>", true},
           {"<user@example.com>", true},
           {"grp: a@b.c, d@e.f;", true},
           {"grp:;", true},
           {"grp: ;", true},
           {"a@localhost", true},
           {"a@[1.2.3.4]", true},
           {"a (c) @b.com", true},
           {"a(1(2(3(4))))@b.c", true},
           {"a(1(2(3(4(5)))))@b.c", false},
           {"a.b.c@d.e", true},
           {"\"a b\"@c.d", true},
           {"\"John \\\"J\\\" Doe\" <j@d.e>", true},
           {"a\r\n b@c.d", false},
           {"a\r\n @c.d", true},
           {"a..b@c.d", false},
           {"a.@c.d", false},
           {".a@c.d", false},
           {"a@b.com,", false},
           {"a@b.com, c@d.com", false},
           {"a@", false},
           {"@b.c", false},
           {"a@b@c", false},
           {"user", false},
           {"", false}}) {
    EXPECT_EQ(UPP2Utilities::IsValidAddress(c.text), c.want) << c.text;
  }
}

TEST(IsValidAddressTest, AnyHighByteCountsAsUtf8) {
  // Well-formed UTF-8, a lone continuation byte, 0xFF and DEL in the local part.
  for (const char* local : {"\xc3\xa9t\xc3\xa9", "\x80", "a\xff", "\x7f", "\xf0\x9f"}) {
    // Each local part is followed by "@example.com"; high bytes are accepted without any UTF-8
    // decoding.
    EXPECT_TRUE(UPP2Utilities::IsValidAddress(std::string(local) + "@example.com")) << local;
  }
  // Non-ASCII bytes are accepted in the domain labels as well as in the local part.
  EXPECT_TRUE(UPP2Utilities::IsValidAddress("a@\xe4\xbe\x8b\xe5\xad\x90.\xe4\xb8\xad\xe5\x9b\xbd"));
}

TEST(IsValidAddressTest, QuotedPairsEscapeAnyByteButZero) {
  // A backslash inside quotes lets the next byte through, here 0x01 and then 0xFF.
  EXPECT_TRUE(UPP2Utilities::IsValidAddress(std::string("\"a\\\x01\"@b.c")));
  EXPECT_TRUE(UPP2Utilities::IsValidAddress(std::string("\"a\\\xff\"@b.c")));
  // Length 9 keeps the escaped NUL inside the quoted string; a NUL is refused even after a
  // backslash.
  EXPECT_FALSE(UPP2Utilities::IsValidAddress(std::string("\"a\\\0\"@b.c", 9)));
  // An unescaped NUL in the local part is refused too; length 6 keeps it in the text.
  EXPECT_FALSE(UPP2Utilities::IsValidAddress(std::string("a\0@b.c", 6)));
}

TEST(ValidateTest, KindsPickTheirTopRule) {
  struct Case {
    const char* text;
    int kind;
    int want;
  };
  // The wanted values are byte counts of the matched prefix, or -1 when the rule fails at the
  // start.
  for (const Case& c : std::vector<Case>{
           {"user@example.com", 1, 16},
           {"user@example.com", 2, -1},
           {"user@example.com", 3, -1},
           {"user@example.com", 4, -1},
           // Kind 1 decides a trailing comma before kinds 2 and 4 are tried.
           {"a@b.com,", 1, 7},
           {"John Doe <user@example.com>", 1, -1},
           {"John Doe <user@example.com>", 2, 27},
           {"<user@example.com> tail", 4, 19},
           {"<user@example.com>", 2, 18},
           {"grp: a@b.c, d@e.f;", 3, 18},
           {"grp:;", 3, 5},
           {"user@example.com", 0, -1},
           {"user@example.com", 5, -1},
           {"", 1, -1}}) {
    EXPECT_EQ(Validate(c.text, c.kind), c.want) << c.text << " kind " << c.kind;
  }
}

TEST(ValidateTest, LongInputsNeedNoDeepRecursion) {
  // Each input is large enough that matching whose stack depth grew with input length would
  // overflow; every call here must simply return.
  const std::string local(1 << 20, 'a');
  EXPECT_TRUE(UPP2Utilities::IsValidAddress(local + "@b.c"));
  std::string comments;
  for (int i = 0; i < 100000; ++i) comments += "(x)";
  // 100,000 sibling comments of one level each stay within the nesting limit, so the address is
  // valid.
  EXPECT_TRUE(UPP2Utilities::IsValidAddress("a" + comments + "@b.c"));
  // 100,000 unclosed '(' go far past the four-level comment limit and must give false.
  EXPECT_FALSE(UPP2Utilities::IsValidAddress(std::string(100000, '(') + "a@b.c"));
  EXPECT_FALSE(UPP2Utilities::IsValidUrl(std::string(1 << 20, '.')));
}

TEST(ValidateTest, ConcurrentFirstUseGivesOneAnswer) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  // 8 threads each make 100 calls to both checks, racing on the tables built on first use; any
  // wrong answer among the 1,600 calls is counted.
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&wrong] {
      for (int j = 0; j < 100; ++j) {
        if (!UPP2Utilities::IsValidAddress("John Doe <user@example.com>")) ++wrong;
        if (!UPP2Utilities::IsValidUrl("x.de")) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace universal_preprocessor
}  // namespace nlp
