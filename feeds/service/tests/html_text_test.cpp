#include "feeds/service/html_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/text.h"

using platform::utf16_to_utf8;
using platform::utf8_to_utf16;

namespace {

std::string RoundTrip(const std::string& html) {
  CPelmoRssHtmlTree tree;
  EXPECT_EQ(tree.Parse(utf8_to_utf16(html)), 1);
  return utf16_to_utf8(tree.ToText());
}

}  // namespace

TEST(HtmlTree, WritesBackWhatItRead) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"<p>text<br>text<br>text</p>", "<p>text<br>text<br>text</p>"},
      {"text <a href='http://x/'>link</a> and more text", "text <a href=\"http://x/\">link</a> and more text"},
      {"<P CLASS=x>Big</P>", "<p class=\"x\">Big</p>"},
      {"<abcdefghijklmnopqrs>x", "<abcdefghijklmno>x"},
      {"<td nowrap>cell</td>", "<td>cell</td>"},
      {"just text, no tag", ""},
      // An end tag that closes nothing ends the parse; what follows is kept as it stands.
      {"<div><span>a</b>c</div>", "<div><span>a</b>c</div>"},
      {"<ul><li>one<li>two</ul>tail", "<ul><li>one<li>two</ul>tail"},
      // "<" that starts no tag name is text.
      {"<b>if a < b and c > d</b>", "<b>if a < b and c > d</b>"},
      {"x <> y <i>z</i>", "x <> y <i>z</i>"},
      // Values with quotes read back the same.
      {"<a title='say \"hi\"'>x</a>", "<a title='say \"hi\"'>x</a>"},
      {"<img\r\nsrc=\"a.png\"\r\nalt=pic>", "<img src=\"a.png\" alt=\"pic\">"},
      {"<a href=\"open>x", "<a href=\"open\">x"},
      {"<a href=\"no end", ""},
      {"<p>end<", "<p>end<"},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundTrip(c.in), c.out) << c.in;
}

TEST(HtmlTree, ParametersAndSearch) {
  CPelmoRssHtmlTree tree;
  tree.Parse(
      u"<p><a href=\"PELMORSS://news@http://a/\">1</a><a href='pelmo://b'>2</a>"
      u"<option selected value=1>x</option><a href=pelmorss://c>3</a><img src=one src=two></p>");
  auto all = tree.FindTags(u"a");
  EXPECT_EQ(all.GetCount(), 3);
  auto ours = tree.FindTags(u"a", u"href", u"pelmorss://");
  ASSERT_EQ(ours.GetCount(), 2);
  EXPECT_EQ(utf16_to_utf8(CPelmoRssHtmlTree::FindParameter(ours[0], u"href")->Value()), "PELMORSS://news@http://a/");
  EXPECT_EQ(utf16_to_utf8(CPelmoRssHtmlTree::FindParameter(ours[1], u"href")->Value()), "pelmorss://c");

  auto option = tree.FindTags(u"option");
  ASSERT_EQ(option.GetCount(), 1);
  ASSERT_EQ(option[0]->parameters.GetCount(), 1);
  EXPECT_EQ(utf16_to_utf8(option[0]->parameters[0].Name()), "selected value");
  EXPECT_EQ(utf16_to_utf8(option[0]->parameters[0].Value()), "1");

  auto img = tree.FindTags(u"img");
  ASSERT_EQ(img.GetCount(), 1);
  EXPECT_EQ(utf16_to_utf8(CPelmoRssHtmlTree::FindParameter(img[0], u"src")->Value()), "two");
  EXPECT_EQ(CPelmoRssHtmlTree::FindParameter(img[0], u""), nullptr);
  EXPECT_EQ(CPelmoRssHtmlTree::FindParameter(img[0], u"SRC"), nullptr);
}

TEST(HtmlTree, ChangedValuesAreWrittenBack) {
  CPelmoRssHtmlTree tree;
  tree.Parse(u"Look: <img src=\"http://host/a.jpg\" width=10> and <img src='http://host/b.jpg'>!");
  auto img = tree.FindTags(u"img", u"src", u"http://");
  ASSERT_EQ(img.GetCount(), 2);
  CPelmoRssHtmlTree::FindParameter(img[0], u"src")->SetValue(u"file://0003002a_0.img");
  CPelmoRssHtmlTree::FindParameter(img[1], u"src")->SetValue(u"");
  EXPECT_EQ(utf16_to_utf8(tree.ToText()), "Look: <img src=\"file://0003002a_0.img\" width=\"10\"> and <img src=\"\">!");
}

TEST(HtmlTree, DeepNestingAndLongSiblingChains) {
  std::u16string nested, siblings;
  for (int i = 0; i < 100'000; ++i) nested += u"<b>";
  nested += u"x";
  for (int i = 0; i < 100'000; ++i) siblings += u"<p>y</p>";
  for (const std::u16string* text : {&nested, &siblings}) {
    CPelmoRssHtmlTree tree;
    tree.Parse(*text);
    EXPECT_TRUE(tree.ToText() == *text);
    EXPECT_EQ(tree.FindTags(text == &nested ? u"b" : u"p").GetCount(), 100'000);
  }
}

TEST(HtmlTextRef, ReferringAndCopyingRecords) {
  const char16_t* source = u"hello world";
  HtmlTextRef* r = SetTextRef(nullptr, source, 5, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->capacity, 0);
  EXPECT_EQ(r->text, source);
  r = SetTextRef(r, source + 6, -1, -1);  // copies: grows into a record of its own
  EXPECT_EQ(r->capacity, 5);
  EXPECT_NE(r->text, source + 6);
  EXPECT_TRUE(r->view() == u"world");
  HtmlTextRef* same = SetTextRef(r, u"abc", -1, -1);  // fits: reused
  EXPECT_EQ(same, r);
  EXPECT_TRUE(same->view() == u"abc");
  same = SetTextRef(same, same->text + 1, 2, -1);  // from its own room
  EXPECT_TRUE(same->view() == u"bc");
  EXPECT_EQ(SetTextRef(same, u"x", 0, -1), nullptr);  // frees
}

TEST(HtmlText, DecodeEntities) {
  struct {
    const char* in;
    int limit;
    const char* out;
  } cases[] = {
      {"AT&amp;T <b>x</b>", 100, "AT&T x"},
      {"AT&T Wireless Services", 100, "AT&T Wireless Services"},
      {"AT&T", 100, "AT&T"},
      {"Q&A", 100, "Q&A"},
      {"a&foo;b &#39;c&#x27;", 100, "ab c"},
      {"&LT;b&Gt; &Amp; &nbsp;&quot;&apos;", 100, "<b> &  \"'"},
      {"line\r\nbreak", 100, "linebreak"},
      {"open <tag never closed", 100, "open "},
      {"abcdef", 2, "abc"},
      {"abcdef&amp;g", 2, "abc"},   // the limit inside the text before the first entity
      {"abc&amp;def", 4, "abc&d"},  // ... after it
      {"abc\ndef", 3, "abcd"},
      {"abc", -1, ""},
      {"", 5, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(utf16_to_utf8(DecodeHtmlEntities(utf8_to_utf16(c.in), c.limit)), c.out) << c.in;
}

TEST(HtmlText, WordBreaks) {
  struct {
    std::u16string in;
    int max_run;
    std::u16string out;
  } cases[] = {
      {std::u16string(25, '='), 10,
       std::u16string(9, '=') + u" " + std::u16string(10, '=') + u" " + std::u16string(6, '=')},
      {std::u16string(25, 'w'), 10, std::u16string(25, 'w')},
      {std::u16string(25, '7'), 10, std::u16string(25, '7')},
      {u"中文abc中文", 80, u"中文 abc 中文"},
      {u"ab中", 80, u"ab 中"},
      {u"a中", 80, u"a中"},
      {u"x,中", 80, u"x, 中"},
      {u"3中 -中", 80, u"3中 -中"},
      {u"中文中文中文", 4, u"中文中 文中文"},
  };
  for (const auto& c : cases) EXPECT_TRUE(InsertWordBreaks(c.in, c.max_run) == c.out) << utf16_to_utf8(c.in);
}
