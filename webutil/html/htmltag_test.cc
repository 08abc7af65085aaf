/*
 * Tests the HTML tag reader and the meta-tag helpers. Each tag test copies its text into an
 * exact-size heap buffer (TagText) and reads it with HtmlTag::ReadTag through Read. It then checks
 * where the tag ends, its type and name, attribute lookup and editing, serialisation, and copying.
 * The MetaTest fixture reads meta tags the same way and feeds them to the refresh, robots,
 * named-value and keyword helpers. Read without copying, a tag's views point into the text, so
 * every text must outlive the lookups made on its tag.
 */
#include "webutil/html/htmltag.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gtest/gtest.h"

namespace {

// Each text in a heap buffer of exactly its size, so that a read past the end is caught.
class TagText {
 public:
  // No terminating NUL is stored, so data() is not a C string and the reader has to stop by size()
  // alone.
  explicit TagText(absl::string_view text) : bytes_(text.begin(), text.end()) {}
  const char* data() const { return bytes_.data(); }
  int size() const { return static_cast<int>(bytes_.size()); }

 private:
  std::vector<char> bytes_;
};

// Reads `text` into `tag`; returns how many bytes the tag spans, or -1 for no tag.
int Read(HtmlTag* tag, const TagText& text, bool copy = false) {
  // ReadTag returns the byte just past the tag's '>', or null; for "<a href=x>tail", after points
  // at 't', giving 10.
  const char* after = tag->ReadTag(text.data(), text.size(), copy);
  return after == nullptr ? -1 : static_cast<int>(after - text.data());
}

// Null becomes "<absent>" so that EXPECT_EQ can compare std::string values without dereferencing a
// null pointer.
std::string Value(const HtmlTag& tag, const char* name) {
  const char* value = tag.GetAttr(name);
  return value == nullptr ? "<absent>" : value;
}

// The length counts bytes up to and including the closing '>'. A '>' inside a quoted value does
// not end the tag. An unquoted value swallows "/", so "<a b=c/>" stays an opening tag. A closing
// tag keeps its '/' in the name. The name must follow '<' directly and may not start with a digit.
TEST(HtmlTagTest, KindsAndEnds) {
  struct Case {
    const char* text;
    int length;  // -1: no tag
    int type;
    const char* name;
  };
  const Case cases[] = {
      {"<a href=x>", 10, HtmlTag::kTagOpening, "a"},
      {"<a href=x>tail", 10, HtmlTag::kTagOpening, "a"},
      {"</a>", 4, HtmlTag::kTagClosing, "/a"},
      {"<br/>", 5, HtmlTag::kTagSelfClosing, "br"},
      {"<br />", 6, HtmlTag::kTagSelfClosing, "br"},
      {"<img src='x'/>", 14, HtmlTag::kTagSelfClosing, "img"},
      {"<a b=c/>", 8, HtmlTag::kTagOpening, "a"},
      {"<a >", 4, HtmlTag::kTagOpening, "a"},
      {"<a b=c >", 8, HtmlTag::kTagOpening, "a"},
      {"<a b='x>y'>", 11, HtmlTag::kTagOpening, "a"},
      {"<!doctype html>", 15, HtmlTag::kTagOpening, "!doctype"},
      {"<!--x-->", 8, HtmlTag::kTagComment, "!--"},
      {"<a b='x>", -1, 0, ""},
      {"< a>", -1, 0, ""},
      {"<1>", -1, 0, ""},
      {"<a", -1, 0, ""},
      {"<a b", -1, 0, ""},
      {"<a b=", -1, 0, ""},
      {"<!--x", -1, 0, ""},
      {"a>", -1, 0, ""},
      {"", -1, 0, ""},
  };
  for (const Case& c : cases) {
    HtmlTag tag;
    const TagText text(c.text);
    EXPECT_EQ(Read(&tag, text), c.length) << c.text;
    // Type and name are only checked when ReadTag found a tag.
    if (c.length < 0) continue;
    EXPECT_EQ(tag.tag_type(), c.type) << c.text;
    EXPECT_EQ(tag.tagname_view(), c.name) << c.text;
  }
}

// Lookups ignore case ("HREF" finds href, "title" finds Title). Parsing stops once the asked-for
// attribute is found, so after the first lookup only one attribute has been read. A valueless
// attribute yields the kNoValue pointer, compared by address. A missing one yields null,
// attrs_end(), a null view, or a zero length written over the -1.
TEST(HtmlTagTest, AttributesAreReadLazilyAndIgnoreCase) {
  HtmlTag tag;
  const TagText text("<a href=x Title=\"T\" alt='q' checked>");
  ASSERT_GT(Read(&tag, text), 0);
  EXPECT_EQ(Value(tag, "HREF"), "x");
  EXPECT_EQ(tag.attr_count(), 1) << "only as far as the lookup needs";
  EXPECT_EQ(Value(tag, "title"), "T");
  EXPECT_EQ(Value(tag, "alt"), "q");
  const char* checked = tag.GetAttr("checked");
  EXPECT_EQ(checked, HtmlTag::kNoValue);
  EXPECT_EQ(tag.GetAttr("missing"), nullptr);
  EXPECT_EQ(tag.GetAttrInfo("missing"), tag.attrs_end());
  int length = -1;
  EXPECT_EQ(tag.GetAttrFast("missing", &length), nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(tag.GetAttr(absl::string_view("alt")), "q");
  EXPECT_EQ(tag.GetAttr(absl::string_view("missing")).data(), nullptr);
}

// The 19 bytes are "<meta ab", NUL, "cd=1 ab=2>". The string_view overload compares whole lengths,
// so the 5-byte name matches the first attribute. The 3-byte "ab" plus NUL matches neither
// attribute, because neither name has that length.
TEST(HtmlTagTest, NamesHoldingNulAreFoundByLength) {
  HtmlTag tag;
  const TagText text(absl::string_view("<meta ab\0cd=1 ab=2>", 19));
  ASSERT_EQ(Read(&tag, text), 19);
  const std::string with_nul("ab\0cd", 5);
  EXPECT_EQ(tag.GetAttr(absl::string_view(with_nul)), "1");
  // A C string ends at the NUL: it names the second attribute.
  EXPECT_EQ(Value(tag, with_nul.c_str()), "2");
  EXPECT_EQ(tag.GetAttr(absl::string_view("ab\0", 3)).data(), nullptr);
}

// The unquoted value runs up to '>', taking the slash with it.
TEST(HtmlTagTest, SelfClosingValueKeepsSlash) {
  HtmlTag tag;
  const TagText text("<a b=c/>");
  ASSERT_GT(Read(&tag, text), 0);
  EXPECT_EQ(Value(tag, "b"), "c/");
}

// A comment is read as one attribute with an empty name whose raw value is the text between "<!--"
// and the ending. The endings "-->", "->" and ">" are all accepted, and the whole text is
// consumed. The empty forms below give an empty value.
TEST(HtmlTagTest, CommentsToleratingShortEndings) {
  for (const char* comment : {"<!--x-->", "<!--x->", "<!--x>"}) {
    HtmlTag tag;
    const TagText text(comment);
    ASSERT_EQ(Read(&tag, text), text.size()) << comment;
    EXPECT_TRUE(tag.IsComment());
    ASSERT_EQ(tag.attr_count(), 1);
    EXPECT_EQ(tag.attr(0).name(), "");
    EXPECT_EQ(tag.attr(0).raw_value(), "x") << comment;
  }
  for (const char* empty : {"<!-->", "<!--->", "<!---->"}) {
    HtmlTag tag;
    const TagText text(empty);
    ASSERT_EQ(Read(&tag, text), text.size()) << empty;
    EXPECT_EQ(tag.attr(0).raw_value(), "") << empty;
  }
}

// Once saw_unterminated_comment is set in the per-document state, the next comment ends at its
// first '>' (offset 8 of 14). A fresh state reads the same text through to its "-->" at byte 14.
TEST(HtmlTagTest, PerDocumentStateAfterUnterminatedComment) {
  const TagText first("<!-- a >");
  const TagText second("<!-- b > c -->");
  HtmlTag::PerDocState state;
  const char* end = HtmlTag::ReadToEndOfTagInternal(first.data(), first.size(), nullptr,
                                                    nullptr, &state);
  EXPECT_EQ(end, first.data() + first.size());
  EXPECT_TRUE(state.saw_unterminated_comment);
  end = HtmlTag::ReadToEndOfTagInternal(second.data(), second.size(), nullptr, nullptr, &state);
  EXPECT_EQ(end, second.data() + 8) << "ends at its first '>'";

  HtmlTag::PerDocState fresh;
  end = HtmlTag::ReadToEndOfTagInternal(second.data(), second.size(), nullptr, nullptr, &fresh);
  EXPECT_EQ(end, second.data() + second.size());
}

// Entities are unescaped ("&amp;" gives "&", "&lt;" gives "<"). The src and href values lose their
// tab and newline but keep the leading space, while title keeps its newline. A value that needs no
// unescaping is returned as a pointer into the source text.
TEST(HtmlTagTest, UnescapesValuesAndCleansUrls) {
  HtmlTag tag;
  const TagText text("<img src=\" a&amp;b\n\" href=\"x\ty&lt;\" title=\"a&amp;\nb\" alt=plain>");
  ASSERT_GT(Read(&tag, text), 0);
  EXPECT_EQ(Value(tag, "src"), " a&b");
  EXPECT_EQ(Value(tag, "href"), "xy<");
  EXPECT_EQ(Value(tag, "title"), "a&\nb");
  int length = 0;
  const char* plain = tag.GetAttrFast("alt", &length);
  EXPECT_EQ(absl::string_view(plain, length), "plain");
  EXPECT_EQ(plain, std::strstr(text.data(), "plain")) << "an unescaped value is not copied";
}

// The escaped value is 305 bytes ("&amp;" after 300 'v'); the test expects all 301 unescaped bytes
// back.
TEST(HtmlTagTest, LongUnescapedValueOnItsOwnBlock) {
  const std::string value(300, 'v');
  const TagText text(absl::StrCat("<a title=\"", value, "&amp;\">"));
  HtmlTag tag;
  ASSERT_GT(Read(&tag, text), 0);
  EXPECT_EQ(Value(tag, "title"), value + "&");
}

// Forty attributes are read, and the tag still ends at the last byte, but only a0 through a31 are
// kept. On the full tag a new name cannot be added, while an existing one can still be
// overwritten.
TEST(HtmlTagTest, KeepsFirst32Attributes) {
  std::string html = "<p";
  // Builds "<p a0=0 a1=1 ... a39=39".
  for (int i = 0; i < 40; ++i) absl::StrAppend(&html, " a", i, "=", i);
  html += ">";
  const TagText text(html);
  HtmlTag tag;
  ASSERT_EQ(Read(&tag, text), text.size());
  EXPECT_EQ(Value(tag, "a31"), "31");
  EXPECT_EQ(tag.GetAttr("a32"), nullptr);
  EXPECT_EQ(tag.attr_count(), 32);
  EXPECT_FALSE(tag.SetAttrValue("new", 3, "v", 1, HtmlTag::kOverwrite));
  EXPECT_TRUE(tag.SetAttrValue("a0", 2, "zero", 4, HtmlTag::kOverwrite));
  EXPECT_EQ(Value(tag, "a0"), "zero");
}

// kNoOverwrite refuses an existing name and returns false; kOverwrite replaces it. A null value of
// length 0 makes a valueless attribute, written bare as "c". An empty non-null value is written as
// d="".
TEST(HtmlTagTest, SetAttrValue) {
  HtmlTag tag;
  const TagText text("<a b=1>");
  ASSERT_GT(Read(&tag, text), 0);
  EXPECT_FALSE(tag.SetAttrValue("b", 1, "2", 1, HtmlTag::kNoOverwrite));
  EXPECT_EQ(Value(tag, "b"), "1");
  EXPECT_TRUE(tag.SetAttrValue("b", 1, "2", 1, HtmlTag::kOverwrite));
  EXPECT_EQ(Value(tag, "b"), "2");
  EXPECT_TRUE(tag.SetAttrValue("c", 1, nullptr, 0, HtmlTag::kNoOverwrite));
  EXPECT_EQ(tag.GetAttr("c"), HtmlTag::kNoValue);
  EXPECT_TRUE(tag.SetAttrValue("d", 1, "", 0, HtmlTag::kNoOverwrite));
  std::string out;
  tag.AppendTagToString(&out);
  EXPECT_EQ(out, "<a b=2 c d=\"\">");
}

// A how_to_set value outside the enum kills the process with a message naming it.
TEST(HtmlTagDeathTest, UnknownHowToSet) {
  HtmlTag tag;
  const TagText text("<a b=1>");
  ASSERT_GT(Read(&tag, text), 0);
  EXPECT_DEATH(tag.SetAttrValue("b", 1, "2", 1, 3), "Unknown how_to_set value 3");
}

// ClearAttrWithLen removes every attribute whose name matches without regard to case: "x=1", "X=3"
// and the bare "x". A second call finds none and returns false. ClearAttrsWithPrefix matches the
// prefix without regard to case and returns 2. FinishLazyRead must run before attr_count and
// attr(i), so that attributes never looked up are counted too.
TEST(HtmlTagTest, ClearAttributes) {
  HtmlTag tag;
  const TagText text("<a x=1 data-a=2 X=3 data-b=4 y=5 x>");
  ASSERT_GT(Read(&tag, text), 0);
  EXPECT_TRUE(tag.ClearAttrWithLen("x", 1));
  EXPECT_EQ(tag.GetAttr("x"), nullptr) << "every duplicate goes";
  EXPECT_FALSE(tag.ClearAttrWithLen("x", 1));
  EXPECT_EQ(tag.ClearAttrsWithPrefix("DATA-", 5), 2);
  tag.FinishLazyRead();
  ASSERT_EQ(tag.attr_count(), 1);
  EXPECT_EQ(tag.attr(0).name(), "y");
}

// A value holding a space is written in double quotes and a plain value is written bare. A value
// holding a double quote is written in single quotes.
TEST(HtmlTagTest, AppendTagToStringQuotes) {
  HtmlTag tag;
  tag.set_tagname("a");
  tag.SetAttrValue("b", 1, "x y", 3, HtmlTag::kNoOverwrite);
  tag.SetAttrValue("c", 1, "z", 1, HtmlTag::kNoOverwrite);
  tag.SetAttrValue("d", 1, "say \"hi\"", 8, HtmlTag::kNoOverwrite);
  std::string out;
  tag.AppendTagToString(&out);
  EXPECT_EQ(out, "<a b=\"x y\" c=z d='say \"hi\"'>");

  HtmlTag both;
  both.set_tagname("q");
  both.SetAttrValue("v", 1, "'\"", 2, HtmlTag::kNoOverwrite);
  out.clear();
  both.AppendTagToString(&out);
  EXPECT_EQ(out, "<q v='\">");
}

// Serialising a freshly read tag reproduces the text exactly, including " />", a quoted value, a
// comment holding "--" and a closing tag.
TEST(HtmlTagTest, AppendTagToStringRoundTrips) {
  for (const char* html : {"<br />", "<a href=\"x y\" b=c>", "<!-- keep -- me -->", "</div>"}) {
    HtmlTag tag;
    const TagText text(html);
    ASSERT_GT(Read(&tag, text), 0) << html;
    std::string out;
    tag.AppendTagToString(&out);
    EXPECT_EQ(out, html);
  }
}

// CopyFrom leaves the copy usable after the source tag and its text are destroyed. It carries
// attributes never looked up in the source (title, z), the unescaped title and the attribute added
// by SetAttrValue. Swapping with an empty tag leaves `copy` with type kTagNone.
TEST(HtmlTagTest, CopyFromOwnsItsBytesAndSwapExchanges) {
  HtmlTag copy;
  {
    auto text = std::make_unique<TagText>("<a href=x title=\"a&amp;b\" z=1>");
    HtmlTag source;
    ASSERT_GT(Read(&source, *text), 0);
    EXPECT_EQ(Value(source, "href"), "x");
    source.SetAttrValue("set", 3, "v", 1, HtmlTag::kNoOverwrite);
    copy.CopyFrom(source);
  }
  EXPECT_TRUE(copy.TagNameIs("A"));
  EXPECT_EQ(Value(copy, "href"), "x");
  EXPECT_EQ(Value(copy, "title"), "a&b");
  EXPECT_EQ(Value(copy, "z"), "1");
  EXPECT_EQ(Value(copy, "set"), "v");

  HtmlTag other;
  other.Swap(&copy);
  EXPECT_EQ(copy.tag_type(), HtmlTag::kTagNone);
  EXPECT_EQ(Value(other, "title"), "a&b");
}

// With copy=true the tag keeps its own bytes, so the lookup still works after the text is freed.
TEST(HtmlTagTest, ReadTagWithCopyOutlivesText) {
  HtmlTag tag;
  {
    const TagText text("<p class=k>");
    ASSERT_GT(Read(&tag, text, /*copy=*/true), 0);
  }
  EXPECT_EQ(Value(tag, "class"), "k");
}

// ReadAttributes starts after the tag name and skips the leading spaces. It returns just past '>',
// or null when a quoted value is never closed.
TEST(HtmlTagTest, ReadAttributes) {
  HtmlTag tag;
  const TagText text("  a=1 b='2'> rest");
  const char* after = tag.ReadAttributes(text.data(), text.size());
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after, std::strchr(text.data(), '>') + 1);
  EXPECT_EQ(Value(tag, "b"), "2");
  const TagText open("a='1");
  HtmlTag other;
  EXPECT_EQ(other.ReadAttributes(open.data(), open.size()), nullptr);
}

// set_tagname derives the type from the name ("/div" gives closing), and
// set_tagname_withlen_nocopy does too ("!--" gives comment). set_tagname_without_setting_type
// keeps the previous type.
TEST(HtmlTagTest, SetTagname) {
  HtmlTag tag;
  tag.set_tagname("/div");
  EXPECT_TRUE(tag.IsClosing());
  tag.set_tagname_without_setting_type("span", 4);
  EXPECT_TRUE(tag.IsClosing());
  EXPECT_EQ(tag.tagname_view(), "span");
  tag.set_tagname_withlen_nocopy("!--", 3);
  EXPECT_TRUE(tag.IsComment());
}

// A heap tag that read with copy=true must release its copied bytes on delete, or the leak check
// fails.
TEST(GladiatorTest, HeapTagIsFreedArenaTagIsNot) {
  HtmlTag* heap = new HtmlTag;
  const TagText text("<a b=c>");
  ASSERT_NE(heap->ReadTag(text.data(), text.size(), true), nullptr);
  delete heap;  // under LeakSanitizer a leak fails the test binary

  UnsafeArena arena(1024);
  HtmlTag* on_arena = new (&arena) HtmlTag;
  ASSERT_NE(on_arena->ReadTag(text.data(), text.size(), true), nullptr);
  delete on_arena;  // destroys the tag (its own arena); the storage stays the arena's
}

// ---- Meta tags ------------------------------------------------------------------------------

class MetaTest : public ::testing::Test {
 protected:
  // Each call replaces text_ and re-reads tag_. A returned reference therefore describes the
  // latest text only until the next call.
  const HtmlTag& Meta(absl::string_view html) {
    text_ = std::make_unique<TagText>(html);
    EXPECT_NE(tag_.ReadTag(text_->data(), text_->size(), false), nullptr) << html;
    return tag_;
  }

 private:
  // Owns the bytes tag_ points into, since tags here are read with copy=false.
  std::unique_ptr<TagText> text_;
  HtmlTag tag_;
};

// The delay "2.5" rounds to 3, and "1e99" is capped at 2147483647. "5x" and "-1" are rejected, as
// is "url /x", which has no '='. An empty delay before ';' gives 0. The url loses quotes and
// surrounding spaces and stops at the next ';'. A missing url replaces "old" with "".
TEST_F(MetaTest, Refresh) {
  struct Case {
    const char* content;
    bool ok;
    int delay;
    const char* url;
  };
  const Case cases[] = {
      {"5; URL='/next'", true, 5, "/next"},
      {"5", true, 5, ""},
      {"5x", false, 0, ""},
      {"-1", false, 0, ""},
      {"2.5;url=/a; b", true, 3, "/a"},
      {"0 ; url = ' /q '", true, 0, "/q"},
      {"; url=/only", true, 0, "/only"},
      {"1; url /x", false, 0, ""},
      {"1e99", true, 2147483647, ""},
  };
  for (const Case& c : cases) {
    const HtmlTag& tag =
        Meta(absl::StrCat("<meta http-equiv=Refresh content=\"", c.content, "\">"));
    // Sentinel values show that both outputs are written on success.
    int delay = -7;
    std::string url = "old";
    EXPECT_EQ(webutil::html::MetaIsRefresh(tag, &delay, &url), c.ok) << c.content;
    if (!c.ok) continue;
    EXPECT_EQ(delay, c.delay) << c.content;
    EXPECT_EQ(url, c.url) << c.content;
  }
  // The buffer overload writes at most size-1 bytes and a NUL: "/abcdef" in 4 bytes gives "/ab". A
  // refresh under name= instead of http-equiv= is not a refresh.
  const HtmlTag& tag = Meta("<meta http-equiv=refresh content='1;url=/abcdef'>");
  char buffer[4];
  int delay;
  ASSERT_TRUE(webutil::html::MetaIsRefresh(tag, &delay, buffer, sizeof(buffer)));
  EXPECT_STREQ(buffer, "/ab");
  EXPECT_FALSE(webutil::html::MetaIsRefresh(Meta("<meta name=refresh content=1>"), &delay,
                                            buffer, sizeof(buffer)));
}

// A zero-size buffer aborts; the empty pattern accepts any message.
TEST_F(MetaTest, RefreshBufferOfSizeZeroIsACallerError) {
  const HtmlTag& tag = Meta("<meta http-equiv=refresh content=1>");
  int delay;
  char buffer[1];
  EXPECT_DEATH(webutil::html::MetaIsRefresh(tag, &delay, buffer, 0), "");
}

// "none" counts as noindex. Values are comma-separated, trimmed and matched without regard to
// case, and only a meta named robots is consulted. A crawler-specific name read from a value
// attribute is also returned, and it sets the out flag.
TEST_F(MetaTest, Robots) {
  EXPECT_TRUE(webutil::html::MetaHasRobotsValue(
      Meta("<meta name=robots content='all, none'>"), "noindex"));
  EXPECT_TRUE(webutil::html::MetaHasRobotsValue(
      Meta("<meta name=ROBOTS content=' NoIndex ,nofollow'>"), "noindex"));
  EXPECT_FALSE(webutil::html::MetaHasRobotsValue(
      Meta("<meta name=robots content='index'>"), "noindex"));
  EXPECT_FALSE(webutil::html::MetaHasRobotsValue(
      Meta("<meta name=description content='none'>"), "noindex"));
  bool is_vorpexbot = false;
  EXPECT_STREQ(webutil::html::GetMetaRobots(Meta("<meta name=VorpexBot value=noarchive>"),
                                            &is_vorpexbot),
               "noarchive");
  EXPECT_TRUE(is_vorpexbot);
}

// GetMeta matches name or http-equiv without regard to case and returns content. MetaIsFragment
// wants exactly "!" after trimming. AttrIncludesKeyword wants a whole trimmed, comma-separated
// word, any case, and returns false for a null attribute.
TEST_F(MetaTest, GetMetaFragmentAndKeywords) {
  EXPECT_STREQ(webutil::html::GetMeta(Meta("<meta name=Author content=me>"), "author"), "me");
  EXPECT_STREQ(
      webutil::html::GetMeta(Meta("<meta http-equiv=content-type content=x>"), "Content-Type"),
      "x");
  EXPECT_EQ(webutil::html::GetMeta(Meta("<meta name=a content=me>"), "b"), nullptr);
  EXPECT_TRUE(webutil::html::MetaIsFragment(Meta("<meta name=fragment content=' ! '>")));
  EXPECT_FALSE(webutil::html::MetaIsFragment(Meta("<meta name=fragment content='!!'>")));
  EXPECT_TRUE(webutil::html::AttrIncludesKeyword("a, Next ,b", "next"));
  EXPECT_FALSE(webutil::html::AttrIncludesKeyword("anext", "next"));
  EXPECT_FALSE(webutil::html::AttrIncludesKeyword(nullptr, "next"));
}

}  // namespace
