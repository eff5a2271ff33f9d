// The parser and line breaker: entities, line breaking and word wrap, the tags, the attribute
// stack through nested tags, and the item stream of a fixture page against its dump.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "nav/html/html_dump.h"
#include "nav/html/html_parse.h"
#include "nav/html/html_sizes.h"
#include "nav/html/tests/html_fixture.h"

namespace {

using htmltest::Html;
using htmltest::Item;

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST_F(Html, EntitiesAndReferences) {
  struct Case {
    const char* page;
    const char* text;
  };
  const Case cases[] = {
      {"x&eacute;y", "x\xC3\xA9y"},
      {"x&Eacute;y", "x\xC3\x89y"},
      {"a&nbsp;b", "a b"},
      {"&#65;", "A"},
      {"&#233;", "\xC3\xA9"},
      {"&#1234;", "&#1234;"},          // four digits: as written
      {"&bogus;", "&bogus;"},          // unknown name: as written
      {"&EACUTE;", "&EACUTE;"},        // names keep their case
      {"&#;", "&#;"},                  // below 1: as written, never a NUL byte
      {"&#ab;", "&#ab;"},
      {"&#0;", "&#0;"},
      {"&#-5;", "&#-5;"},              // never the byte 0xFB
      {"&#-1;", "&#-1;"},
      {"&amp;&lt;&gt;&quot;", "&<>\""},
      {"fish & chips", "fish & chips"},  // a stray "&" is text
      {"&amp", "&amp"},                // no ";" at all
      {"&eacute", "&eacute"},
      {"&abcdefgh;x", "&abcdefgh;x"},  // the ";" stands too far away to end an entity
  };
  for (const Case& c : cases) {
    layout(c.page);
    EXPECT_EQ(all_text(), c.text) << c.page;
    for (const Item& it : runs()) {
      EXPECT_EQ(it.text.find('\0'), std::string::npos) << c.page;
      EXPECT_EQ(it.text.find('\xFB'), std::string::npos) << c.page;
    }
  }
}

TEST_F(Html, LinesBreakAtTheWidthInCharacterUnits) {
  layout("");
  // The test face: Latin characters advance by half the em height rounded up, and the em
  // height is the normal font's line height.
  EXPECT_EQ(a(), (h() + 1) / 2);
  EXPECT_EQ(view_->char_unit, 2 * a());
  const int per_line = 240 / a();
  layout(repeat("x", 3 * per_line));
  EXPECT_EQ(view_->chars_per_line, per_line);
  const auto r = runs();
  ASSERT_EQ(r.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r[i].text, repeat("x", per_line));
    EXPECT_EQ(r[i].y, (i + 1) * (h() + 2));
  }
  EXPECT_EQ(view_->line_count, 3);

  // Property bit 0 (the scroll bar) takes 14 pixels off the layout width.
  layout("x", 240, 320, 1);
  EXPECT_EQ(view_->chars_per_line, 2 * (240 - 14) / view_->char_unit);
}

TEST_F(Html, WordWrap) {
  layout("");
  const int n = 240 / a();
  struct Case {
    std::string page;
    std::vector<std::string> lines;
  };
  const std::string word(8, 'b');
  const std::vector<Case> cases = {
      // A word that does not fit after a blank, a comma or a full stop moves whole.
      {repeat("a", n - 4) + " " + word, {repeat("a", n - 4) + " ", word}},
      {repeat("a", n - 4) + "," + word, {repeat("a", n - 4) + ",", word}},
      {repeat("a", n - 4) + "." + word, {repeat("a", n - 4) + ".", word}},
      // A word longer than the line breaks at the character that overflows.
      {repeat("c", n + 5), {repeat("c", n), repeat("c", 5)}},
      // Blanks at a line start and runs of blanks are dropped.
      {"  a   b", {"a b"}},
  };
  for (const Case& c : cases) {
    layout(c.page);
    EXPECT_EQ(run_texts(), c.lines) << c.page;
  }
}

TEST_F(Html, WordsMoveWholeWhenTheLineWasAQuarterFull) {
  layout("");
  const int n = 240 / a();
  // The second text run begins on a line at least a quarter full: its first word moves whole.
  layout("<a href=x>" + repeat("a", n / 2) + "</a>" + repeat("b", n / 2 + 2));
  const auto r = runs();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].text, repeat("a", n / 2));
  EXPECT_EQ(r[1].text, repeat("b", n / 2 + 2));
  EXPECT_EQ(r[1].y, 2 * (h() + 2));
}

TEST_F(Html, WideCharactersBreakWhereTheyOverflow) {
  const std::string wide = "\xE4\xB8\xAD";  // a CJK character: one em wide
  const int em = HtmlPaint_TextWidthAtSize(view_, wide.data(), 3, view_->base_size);
  EXPECT_EQ(em, h());
  const int per_line = 240 / em;
  layout(repeat(wide, per_line + 3));
  EXPECT_EQ(run_texts(), (std::vector<std::string>{repeat(wide, per_line), repeat(wide, 3)}));

  // A single byte later in the same run takes the run back to its rewind point.
  layout("ab " + repeat(wide, per_line - 1) + "z");
  EXPECT_EQ(run_texts(), (std::vector<std::string>{"ab ", repeat(wide, per_line - 1) + "z"}));
}

TEST_F(Html, BreaksAndSkippedTags) {
  layout("");
  const int line = h() + 2;
  layout("a<br><br>b");
  auto r = runs();
  ASSERT_EQ(r.size(), 3u);  // two "br" make one empty line
  EXPECT_EQ(r[0].text, "a");
  EXPECT_EQ(r[1].text, "");
  EXPECT_EQ(r[2].text, "b");
  EXPECT_EQ(r[2].y, 3 * line);

  layout("a<center><br>b</center>");  // "br" right after "center" only breaks
  r = runs();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].y, 2 * line);
  EXPECT_EQ(r[1].text, "b");

  // Paragraphs, headings and lists are skipped: no break, no space. Script text shows.
  layout("a<p>b<h1>c</h1><ul><li>d</ul><script>e;</script><!-- note -->f<unknown attr=1>g");
  EXPECT_EQ(run_texts(), (std::vector<std::string>{"abcde;fg"}));

  // Tags are recognised in any case, with line breaks inside, and the tag name is lower-cased.
  layout("a<BR>b<\nbr>c");
  EXPECT_EQ(run_texts(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(std::string(view_->text, 6), "a<br>b");

  // A tag without ">" runs to the end of the text.
  layout("a<font color=red");
  EXPECT_EQ(run_texts(), (std::vector<std::string>{"a"}));
}

TEST_F(Html, UnclosedBlockTagsAreSkippedAlone) {
  for (const char* tag : {"select", "textarea", "object", "title", "table"}) {
    layout(std::string("a<") + tag + ">b");
    EXPECT_EQ(all_text(), "ab") << tag;
  }
  layout("a<title>hidden</title>b");
  EXPECT_EQ(all_text(), "ab");
}

TEST_F(Html, NestedFontColoursComeBackInOrder) {
  layout("<font color=red>a<font color=blue>b</font>c<font color=green>d</font>e");
  EXPECT_EQ(run("a").colour, 0xFF0000u);
  EXPECT_EQ(run("b").colour, 0x0000FFu);
  EXPECT_EQ(run("c").colour, 0xFF0000u);
  EXPECT_EQ(run("d").colour, 0x008000u);
  EXPECT_EQ(run("e").colour, 0xFF0000u);

  // A colour popped out of order never comes back.
  layout("<body text=#123456><font color=red><center>a</font>b</center><font color=blue>c</font>d");
  EXPECT_EQ(run("a").colour, 0xFF0000u);
  EXPECT_EQ(run("b").colour, 0x123456u);
  EXPECT_EQ(run("c").colour, 0x0000FFu);
  EXPECT_EQ(run("d").colour, 0x123456u);

  // A closing "font" undoes only what the most recent "font" pushed.
  layout("<font color=red><font size=3>a</font>b</font>c");
  EXPECT_EQ(run("c").colour, 0xFF0000u);
}

TEST_F(Html, AttributeStack) {
  layout("");
  HtmlDoc_PushAttr(view_, HTML_ATTR_COLOUR, 1);
  HtmlDoc_PushAttr(view_, HTML_ATTR_ALIGN, 2);
  HtmlDoc_PushAttr(view_, HTML_ATTR_COLOUR, 3);
  HtmlDoc_PushAttr(view_, HTML_ATTR_ALIGN, 4);
  EXPECT_EQ(view_->attr_length, 24);
  HtmlDoc_PopAttr(view_, HTML_ATTR_COLOUR);  // below a newer entry: the length stays
  EXPECT_EQ(view_->attr_length, 24);
  EXPECT_EQ(HtmlDoc_TopAttr(view_, HTML_ATTR_COLOUR, -1), 1);
  HtmlDoc_PopAttr(view_, HTML_ATTR_ALIGN);
  EXPECT_EQ(view_->attr_length, 18);
  EXPECT_EQ(HtmlDoc_TopAttr(view_, HTML_ATTR_ALIGN, -1), 2);
  HtmlDoc_PopAttr(view_, HTML_ATTR_COLOUR);
  EXPECT_EQ(HtmlDoc_TopAttr(view_, HTML_ATTR_COLOUR, -1), -1);
  HtmlDoc_PopAttr(view_, HTML_ATTR_COLOUR);  // empty: nothing happens
  EXPECT_EQ(HtmlDoc_TopAttr(view_, HTML_ATTR_ALIGN, -1), 2);
  EXPECT_EQ(HtmlDoc_TopAttr(view_, HTML_ATTR_SIZE, 7), 7);

  // A full stack drops pushes; the newest value that fitted stays on top.
  HtmlDoc_ClearAttrs(view_);
  for (int i = 0; i < 200; ++i) HtmlDoc_PushAttr(view_, HTML_ATTR_SIZE, i);
  EXPECT_EQ(view_->attr_length, 1020);
  EXPECT_EQ(HtmlDoc_TopAttr(view_, HTML_ATTR_SIZE, -1), 169);
}

TEST_F(Html, LinksAnchorsImagesAndControlsInTheStream) {
  layout("<a name=top href=x.htm>t</a>"
         "<a href=a.htm style=\"text-decoration: none\">" + repeat("link ", 20) + "<font color=green>g</font></a>"
         "<img src=p.png alt=one><img src=p.png><a href=i.htm><img src=q.png></a>after");
  const auto anchors = of_kind(HTML_ANCHOR);
  ASSERT_EQ(anchors.size(), 1u);  // "a" with "name" and "href" is an anchor, not a link
  EXPECT_EQ(anchors[0].text, "top");
  const auto links = of_kind(HTML_LINK);
  ASSERT_GE(links.size(), 3u);
  const int first = links[0].offset;
  for (const Item& l : links) {
    if (u16(l.offset + HtmlLinkItem::href) != u16(first + HtmlLinkItem::href)) continue;
    // The runs of a wrapped link share its group, address and decoration.
    EXPECT_EQ(u8(l.offset + HtmlLinkItem::group), 0);
    EXPECT_EQ(u8(l.offset + HtmlLinkItem::decoration), 0);
    EXPECT_EQ(string_at(u16(l.offset + HtmlLinkItem::href)), "a.htm");
  }
  // A "font" colour inside a link recolours the link run.
  EXPECT_EQ(links[links.size() - 2].colour, 0x008000u);
  const auto images = of_kind(HTML_IMAGE);
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(u8(images[0].offset + HtmlImageItem::slot), 0);
  EXPECT_EQ(string_at(u16(images[0].offset + HtmlImageItem::src)), "p.png");
  EXPECT_EQ(string_at(u16(images[0].offset + HtmlImageItem::alt)), "one");
  // Two images with one source share a slot; the second has no source reference.
  EXPECT_EQ(u8(images[1].offset + HtmlImageItem::slot), 0);
  EXPECT_EQ(u16(images[1].offset + HtmlImageItem::src), HTML_NONE);
  EXPECT_EQ(u16(images[1].offset + HtmlImageItem::link), HTML_NONE);
  // An image first in a link flags the link's run and refers to it.
  EXPECT_EQ(u8(images[2].offset + HtmlImageItem::slot), 1);
  const int image_link = u16(images[2].offset + HtmlImageItem::link);
  EXPECT_EQ(u8(image_link), HTML_LINK);
  EXPECT_EQ(u8(image_link + HtmlLinkItem::image), 1);
  EXPECT_EQ(view_->image_count, 2);
  EXPECT_EQ(view_->link_count, 2);
  // Text after an image inside a link is ordinary text.
  EXPECT_EQ(run("after").kind, HTML_TEXT);
}

TEST_F(Html, FixturePageMatchesItsDump) {
  std::ifstream page_file(NAV_HTML_TEST_DIR "/pages/fixture.html", std::ios::binary);
  ASSERT_TRUE(page_file);
  const std::string page{std::istreambuf_iterator<char>(page_file), std::istreambuf_iterator<char>()};
  layout(page);
  std::ifstream dump_file(NAV_HTML_TEST_DIR "/expected/fixture.dump", std::ios::binary);
  ASSERT_TRUE(dump_file);
  const std::string expected{std::istreambuf_iterator<char>(dump_file), std::istreambuf_iterator<char>()};
  EXPECT_EQ(HtmlDump_View(view_), expected);
}

TEST_F(Html, FormControls) {
  layout("<form action=/go method=POST><input type=text name=q value=v size=10 maxlength=300 mode=numeric>"
         "<input type=hidden name=h value=secret><input type=checkbox name=c checked z>"
         "<input type=radio name=r accesskey=5><input type=submit value=Go focus=1>"
         "<select name=s><option value=1>One<option selected start=3> Two </option> <input type=reset></select>"
         "<textarea name=t rows=3 cols=500>\n  first\nsecond</textarea></form>"
         "<object><param name=param1 value=a=1><param name=other value=x></object>");
  const auto forms = of_kind(HTML_FORM);
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(u8(forms[0].offset + HtmlFormItem::method), 1);
  EXPECT_EQ(string_at(u16(forms[0].offset + HtmlFormItem::action)), "/go");
  const auto inputs = of_kind(HTML_INPUT);
  ASSERT_EQ(inputs.size(), 6u);
  const int text = inputs[0].offset;
  EXPECT_EQ(u8(text + HtmlInputItem::type), HTML_INPUT_TEXT);
  EXPECT_EQ(u8(text + HtmlInputItem::size_chars), 10);
  EXPECT_EQ(u8(text + HtmlInputItem::max_length), 255);
  EXPECT_EQ(u8(text + HtmlInputItem::input_mode), 4);
  EXPECT_EQ(u16(text + HtmlInputItem::form), forms[0].offset);
  const int hidden = inputs[1].offset;
  EXPECT_EQ(u8(hidden + HtmlInputItem::type), HTML_INPUT_HIDDEN);
  EXPECT_EQ(u16(hidden + HtmlInputItem::y), HTML_NONE);
  EXPECT_EQ(u8(hidden + HtmlInputItem::size_chars), 6);  // the value's length, as read
  const int box = inputs[2].offset;
  EXPECT_EQ(u8(box + HtmlInputItem::checked), 1);
  EXPECT_EQ(u8(box + HtmlInputItem::align), 4);  // "z"
  EXPECT_EQ(u8(box + HtmlInputItem::size_chars), 0);
  EXPECT_EQ(view_->access_target[5], inputs[3].offset);
  EXPECT_EQ(view_->initial_focus, inputs[4].offset);
  EXPECT_EQ(u8(inputs[5].offset + HtmlInputItem::type), HTML_INPUT_RESET);  // an input inside a select

  const auto options = of_kind(HTML_OPTION);
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(options[0].text, "One");
  EXPECT_EQ(options[1].text, " Two  ");  // blanks kept, up to the input
  EXPECT_EQ(u8(options[1].offset + HtmlOptionItem::selected), 1);
  EXPECT_EQ(u8(options[1].offset + HtmlOptionItem::start), 3);
  const auto selects = of_kind(HTML_SELECT);
  ASSERT_EQ(selects.size(), 1u);
  EXPECT_EQ(u16(selects[0].offset + HtmlSelectItem::first_option), options[0].offset - 4);  // its value string
  EXPECT_EQ(u8(selects[0].offset + HtmlSelectItem::longest), 6);

  const auto areas = of_kind(HTML_TEXTAREA);
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_EQ(u8(areas[0].offset + HtmlTextareaItem::rows), 3);
  EXPECT_EQ(u8(areas[0].offset + HtmlTextareaItem::columns), view_->chars_per_line - 2);
  EXPECT_EQ(string_at(u16(areas[0].offset + HtmlTextareaItem::content)), "first\nsecond");
  EXPECT_EQ(view_->choice_count, 3);  // checkbox, radio, select
  EXPECT_EQ(view_->text_count, 2);    // text, textarea

  bool object_param = false;
  for (const Item& s : of_kind(HTML_STRING)) {
    object_param = object_param || s.text == "device:mapone?a=1";
    EXPECT_NE(s.text, "device:mapone?x");
  }
  EXPECT_TRUE(object_param);
}

TEST_F(Html, BodyColours) {
  layout("<body bgcolor=\"#102030, red, 1\" text=navy alink=#ABCDEF link=lime bgproperties=FIXED background=bg.png>x");
  EXPECT_EQ(view_->background1, 0x102030u);
  EXPECT_EQ(view_->background2, 0xFF0000u);
  EXPECT_EQ(view_->background_mode, 1);
  EXPECT_EQ(view_->text_colour, 0x000080u);
  EXPECT_EQ(view_->alink_colour, 0xABCDEFu);
  EXPECT_EQ(view_->link_colour, 0x00FF00u);
  EXPECT_EQ(view_->background_fixed, 1);
  EXPECT_STREQ(view_->background_address, "bg.png");
  EXPECT_EQ(run("x").colour, 0x000080u);
}

TEST_F(Html, AttributeValues) {
  char tag[] = "<input Type=\"a b\"x=1 checked  size = 12 value=\"unterminated>";
  const int end = static_cast<int>(sizeof tag - 1);
  char out[16];
  EXPECT_STREQ(HtmlParse_GetAttr(tag, 0, end, "type", out, sizeof out), "a b");
  EXPECT_STREQ(HtmlParse_GetAttr(tag, 0, end, "x", out, sizeof out), "1");
  EXPECT_STREQ(HtmlParse_GetAttr(tag, 0, end, "checked", out, sizeof out), "");
  EXPECT_STREQ(HtmlParse_GetAttr(tag, 0, end, "SIZE", out, sizeof out), "12");
  EXPECT_STREQ(HtmlParse_GetAttr(tag, 0, end, "value", out, sizeof out), "unterminated");
  EXPECT_EQ(HtmlParse_GetAttr(tag, 0, end, "siz", out, sizeof out), nullptr);
  EXPECT_EQ(HtmlParse_GetAttr(tag, 0, end, "name", out, sizeof out), nullptr);
  char small[4];
  EXPECT_STREQ(HtmlParse_GetAttr(tag, 0, end, "value", small, sizeof small), "unt");
  EXPECT_EQ(HtmlParse_GetAttrNumber(tag, 0, end, "size", 5), 12);
  EXPECT_EQ(HtmlParse_GetAttrNumber(tag, 0, end, "rows", 5), 5);

  EXPECT_EQ(HtmlParse_Colour("#fff", 1), 0x000FFFu);
  EXPECT_EQ(HtmlParse_Colour("#12zz56", 1), 0x120056u);
  EXPECT_EQ(HtmlParse_Colour("#123456789", 1), 0x456789u);  // low 24 bits of a 32-bit value
  EXPECT_EQ(HtmlParse_Colour("Magenta", 1), 0xFF00FFu);
  EXPECT_EQ(HtmlParse_Colour("FUCHSIA", 1), 0xFF00FFu);
  EXPECT_EQ(HtmlParse_Colour("nocolour", 7), 7u);
  EXPECT_EQ(HtmlParse_Colour("#", 7), 7u);
  EXPECT_EQ(HtmlParse_Colour(nullptr, 7), 7u);

  EXPECT_EQ(HtmlParse_Decoration("Text-Decoration : Line-Through", 9), 3);
  EXPECT_EQ(HtmlParse_Decoration("text-decoration:overline", 9), 2);
  EXPECT_EQ(HtmlParse_Decoration("text-decoration:none;", 9), 9);
  EXPECT_EQ(HtmlParse_Decoration("color:red", 9), 9);
  EXPECT_EQ(HtmlParse_Decoration(nullptr, 9), 9);
  EXPECT_EQ(HtmlParse_Align("CENTER"), 1);
  EXPECT_EQ(HtmlParse_Align("right"), 2);
  EXPECT_EQ(HtmlParse_Align("middle"), 0);
  EXPECT_EQ(HtmlParse_VAlign("Top"), 0);
  EXPECT_EQ(HtmlParse_VAlign("bottom"), 32);
  EXPECT_EQ(HtmlParse_VAlign(nullptr), 16);
  EXPECT_EQ(HtmlParse_Length(nullptr, 200), 200);
  EXPECT_EQ(HtmlParse_Length("30%", 200), 60);
  EXPECT_EQ(HtmlParse_Length("150%", 200), 200);
  EXPECT_EQ(HtmlParse_Length("50%", -1), 50);
  EXPECT_EQ(HtmlParse_Length("0", 200), 200);
  EXPECT_EQ(HtmlParse_Length("-4", -1), -1);
  EXPECT_EQ(HtmlParse_FieldNumber("1, 2 0 ,3", 2, 9), 20);
  EXPECT_EQ(HtmlParse_FieldNumber("1,2", 3, 9), 9);
  // A field longer than 63 bytes is cut to them.
  EXPECT_EQ(HtmlParse_FieldNumber(("1," + std::string(68, '0') + "42").c_str(), 2, 9), 0);
}

TEST_F(Html, GetField) {
  char out[8];
  EXPECT_STREQ(HtmlParse_GetField("a,b", 2, ',', out, sizeof out, false), "b");
  EXPECT_EQ(HtmlParse_GetField("a,b", 3, ',', out, sizeof out, false), nullptr);
  EXPECT_STREQ(HtmlParse_GetField("a", 1, ',', out, sizeof out, false), "a");
  EXPECT_STREQ(HtmlParse_GetField("a,", 2, ',', out, sizeof out, false), "");
  EXPECT_STREQ(HtmlParse_GetField(" a b ,c", 1, ',', out, sizeof out, true), "ab");
  EXPECT_STREQ(HtmlParse_GetField("x&0123456789&y", 2, '&', out, sizeof out, false), "0123456");  // cut to the output
  EXPECT_EQ(HtmlParse_GetField("a", 0, ',', out, sizeof out, false), nullptr);
  // The terminator is no separator: the text is one field, and no second one is read past it.
  EXPECT_STREQ(HtmlParse_GetField("a,b", 1, '\0', out, sizeof out, false), "a,b");
  EXPECT_EQ(HtmlParse_GetField("a,b", 2, '\0', out, sizeof out, false), nullptr);
}

// Pages at and past every limit lay out without a write past any buffer (AddressSanitizer
// watches), cut where the limit falls.
TEST_F(Html, LimitsCutThePage) {
  // 409,599 bytes of text: the index takes 255 lines, the rest is not laid out.
  std::string text;
  while (text.size() < 409599) text += "word, more text. ";
  text.resize(409599);
  layout(text);
  EXPECT_TRUE(view_->parse_stopped);
  EXPECT_EQ(view_->line_count, HTML_MAX_LINES);
  EXPECT_LT(view_->parsed_length, view_->text_length);
  EXPECT_EQ(HtmlDoc_LineBottom(view_, 254), 255 * (h() + 2));
  EXPECT_EQ(view_->stream[view_->stream_length - 2], HTML_LINE_END);

  // Items that make no lines fill the stream: it ends with its line end, within its size.
  layout(repeat("<input type=hidden name=n value=" + repeat("v", 200) + ">", 400));
  EXPECT_TRUE(view_->parse_stopped);
  EXPECT_LE(view_->stream_length, HTML_STREAM_SIZE);
  EXPECT_GT(view_->stream_length, HTML_STREAM_SIZE - 300);
  EXPECT_EQ(view_->stream[view_->stream_length - 2], HTML_LINE_END);

  // 300 images with sources of their own: slots 0..254, then none.
  std::string images;
  for (int i = 0; i < 300; ++i) images += "<img src=" + std::to_string(i) + ".png width=1 height=1>";
  layout(images);
  const auto items = of_kind(HTML_IMAGE);
  ASSERT_EQ(items.size(), 300u);
  EXPECT_EQ(u8(items[254].offset + HtmlImageItem::slot), 254);
  EXPECT_EQ(u8(items[255].offset + HtmlImageItem::slot), HTML_NO_SLOT);
  EXPECT_EQ(u8(items[299].offset + HtmlImageItem::slot), HTML_NO_SLOT);
  EXPECT_EQ(view_->image_count, 255);

  // 2,000 nested fonts, each a colour change: the pushes past the stack's 170 entries are dropped.
  layout(repeat("<font color=red><font color=blue>", 1000) + "x" + repeat("</font>", 2000) + "y");
  EXPECT_EQ(view_->attr_length, 1020);
  EXPECT_EQ(run("x").colour, 0x0000FFu);  // the 170th push
  EXPECT_EQ(run("y").colour, 0x0000FFu);

  // A page of many tables: the parse stops at a line of the index like any other.
  layout(repeat("<table border=1><tr><td>c</td></tr></table>", 400));
  EXPECT_TRUE(view_->parse_stopped);
  EXPECT_LE(view_->line_count, HTML_MAX_LINES);
  EXPECT_EQ(of_kind(HTML_TABLE).size(), of_kind(HTML_CELL).size() / 2);  // every table has its end
}

}  // namespace
