// The document model's queries: the line index, line bottoms and baselines, chunked strings,
// shared image sources, focus stops and control heights.
#include <gtest/gtest.h>

#include <string>

#include "nav/html/html_parse.h"
#include "nav/html/tests/html_fixture.h"

namespace {

using htmltest::Html;
using htmltest::Item;

TEST_F(Html, VisualKinds) {
  layout("<input type=hidden><input>");
  const auto inputs = of_kind(HTML_INPUT);
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_FALSE(HtmlDoc_IsVisual(HTML_INPUT, view_->stream, inputs[0].offset));
  EXPECT_TRUE(HtmlDoc_IsVisual(HTML_INPUT, view_->stream, inputs[1].offset));
  const std::uint8_t none[4] = {};
  for (int kind : {HTML_TEXT, HTML_RULE, HTML_LINK, HTML_IMAGE, HTML_SELECT, HTML_TEXTAREA, HTML_TABLE})
    EXPECT_TRUE(HtmlDoc_IsVisual(kind, none, 0)) << kind;
  for (int kind : {HTML_ANCHOR, HTML_STRING, HTML_FORM, HTML_OPTION, HTML_LINE_END, HTML_CELL, HTML_FONT_SIZE})
    EXPECT_FALSE(HtmlDoc_IsVisual(kind, none, 0)) << kind;
}

TEST_F(Html, LineIndex) {
  // Line ends that close a line without a visual item make no line.
  layout("<a name=x></a><form action=a></form>");
  EXPECT_EQ(view_->line_count, 1);
  EXPECT_EQ(view_->line_start[1], view_->stream_length);
  EXPECT_EQ(HtmlDoc_LineBottom(view_, 0), 0);

  const int line = h() + 2;
  layout("one<br>two<hr>three");
  ASSERT_EQ(view_->line_count, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(HtmlDoc_LineBottom(view_, i), (i + 1) * line) << i;
    EXPECT_LT(view_->line_start[i], view_->line_start[i + 1]);
  }
  EXPECT_EQ(view_->line_start[4], view_->stream_length);
  EXPECT_EQ(HtmlDoc_LineBottom(view_, -1), 0);
  EXPECT_EQ(HtmlDoc_LineBottom(view_, 4), 0);
  EXPECT_EQ(HtmlDoc_LineBottom(view_, 256), 0);
  EXPECT_EQ(HtmlDoc_RangeBottom(view_->stream, view_->stream_length), 4 * line);
  EXPECT_EQ(HtmlDoc_RangeBottom(view_->stream, 0), 0);
}

TEST_F(Html, RangeBaselineInCells) {
  const int line = h() + 2;
  layout("<table border=1><tr><td>a<br>b</td></tr><tr><td>c<br>d</td></tr></table>");
  const auto cells = of_kind(HTML_CELL);
  ASSERT_EQ(cells.size(), 3u);  // two cells and the table end
  const int top2 = u16(cells[1].offset + HtmlCellItem::top);
  EXPECT_GT(top2, 0);
  // The bottom of the last complete line before "d": the line of "c", in table coordinates.
  EXPECT_EQ(HtmlDoc_RangeBaseline(view_, view_->line_start[0], run("d").offset), top2 + line);
  EXPECT_EQ(HtmlDoc_RangeBaseline(view_, view_->line_start[0], run("b").offset), line);
  // Past the table end the cell top is 0 again; the other values stay.
  EXPECT_EQ(HtmlDoc_RangeBaseline(view_, view_->line_start[0], view_->stream_length), top2 + 2 * line);
  EXPECT_EQ(HtmlDoc_RangeBaseline(view_, 0, 0), 0);
}

TEST_F(Html, ChunkedStrings) {
  // Undecoded: chunks of 252 source bytes.
  const std::string href(600, 'h');
  layout("<a href=" + href + ">x</a>");
  const int reference = u16(of_kind(HTML_LINK).at(0).offset + HtmlLinkItem::href);
  EXPECT_EQ(HtmlDoc_StringLength(view_->stream, reference, view_->stream_length), 600);
  EXPECT_EQ(string_at(reference), href);
  EXPECT_EQ(u8(reference + 1), HTML_CHUNK_MAX + 3);
  EXPECT_EQ(u8(reference + HtmlChunkItem::last), 0);
  char small[10];
  EXPECT_STREQ(HtmlDoc_ReadString(view_->stream, reference, view_->stream_length, small, sizeof small), "hhhhhhhhh");
  EXPECT_STREQ(HtmlDoc_ReadString(view_->stream, HTML_NONE, view_->stream_length, small, sizeof small), "");
  EXPECT_EQ(HtmlDoc_StringLength(view_->stream, HTML_NONE, view_->stream_length), 0);

  // Decoded: a character or entity that would cross a chunk's span goes to the next chunk.
  std::string wide = "a";
  for (int i = 0; i < 127; ++i) wide += "\xC3\xA9";
  layout("<img alt=\"" + wide + "\">");
  int alt = u16(of_kind(HTML_IMAGE).at(0).offset + HtmlImageItem::alt);
  EXPECT_EQ(u8(alt + 1), 251 + 3);
  EXPECT_EQ(string_at(alt), wide);
  std::string entities = "xx";
  for (int i = 0; i < 63; ++i) entities += "&lt;";  // the last one stands at source bytes 250..253
  layout("<img alt=\"" + entities + "\">");
  alt = u16(of_kind(HTML_IMAGE).at(0).offset + HtmlImageItem::alt);
  EXPECT_EQ(u8(alt + 1), 2 + 62 + 3);
  EXPECT_EQ(string_at(alt), "xx" + std::string(63, '<'));
  // An empty value is one empty chunk.
  layout("<img alt=\"\">");
  alt = u16(of_kind(HTML_IMAGE).at(0).offset + HtmlImageItem::alt);
  EXPECT_EQ(u8(alt + 1), 3);
  EXPECT_EQ(u8(alt + HtmlChunkItem::last), 1);
}

TEST_F(Html, PictureSourcesShareSlots) {
  layout("<img src=bg.png><img src=other.png>"
         "<table background=bg.png border=1><tr><td background=other.png>x</td><td background=new.png>y</td></tr></table>");
  const int table = of_kind(HTML_TABLE).at(0).offset;
  EXPECT_EQ(u8(table + HtmlTableItem::slot), 0);
  EXPECT_EQ(u16(table + HtmlTableItem::source), HTML_NONE);
  const auto cells = of_kind(HTML_CELL);
  EXPECT_EQ(u8(cells[0].offset + HtmlCellItem::slot), 1);
  EXPECT_EQ(u8(cells[1].offset + HtmlCellItem::slot), 2);
  EXPECT_EQ(string_at(u16(cells[1].offset + HtmlCellItem::source)), "new.png");
  EXPECT_EQ(view_->image_count, 3);
  layout("no pictures");
  EXPECT_EQ(HtmlDoc_FindImageBySource(view_, 0), -1);
}

TEST_F(Html, FocusStops) {
  layout("<a href=1>a first link that wraps over the end of its line</a><br>"
         "<a href=2></a>empty<br><input type=hidden name=h><input name=t><br>"
         "<select><option>x</select><textarea></textarea>");
  const auto links = of_kind(HTML_LINK);
  ASSERT_GE(links.size(), 3u);
  const auto inputs = of_kind(HTML_INPUT);
  const int select = of_kind(HTML_SELECT).at(0).offset;
  const int textarea = of_kind(HTML_TEXTAREA).at(0).offset;
  const int end = view_->line_count;
  EXPECT_EQ(HtmlDoc_FocusedLinkGroup(view_), -1);
  EXPECT_EQ(HtmlDoc_FindFocusable(view_, -1, 0, end, 0, 320, true), links[0].offset);
  // The wrapped link is one stop; a link without text or image is none; a hidden input is none.
  view_->focus = links[0].offset;
  EXPECT_EQ(HtmlDoc_FocusedLinkGroup(view_), 0);
  EXPECT_EQ(HtmlDoc_FindFocusable(view_, links[0].offset, 0, end, 0, 320, true), inputs[1].offset);
  view_->focus = inputs[1].offset;
  EXPECT_EQ(HtmlDoc_FindFocusable(view_, inputs[1].offset, 0, end, 0, 320, true), select);
  EXPECT_EQ(HtmlDoc_FindFocusable(view_, select, 0, end, 0, 320, true), textarea);
  EXPECT_EQ(HtmlDoc_FindFocusable(view_, textarea, 0, end, 0, 320, true), -1);
  EXPECT_EQ(HtmlDoc_FindFocusable(view_, 0x7FFFFFFF, 0, end, 0, 320, false), textarea);
  EXPECT_EQ(HtmlDoc_FindFocusable(view_, select, 0, end, 0, 320, false), inputs[1].offset);
  // Only items whose bottom lies in the window count: the first line alone holds the link.
  const int first_bottom = HtmlDoc_LineBottom(view_, 0);
  view_->focus = -1;
  EXPECT_EQ(HtmlDoc_FindFocusable(view_, -1, 0, end, 0, first_bottom, true), links[0].offset);
  view_->focus = links[0].offset;
  EXPECT_EQ(HtmlDoc_FindFocusable(view_, links[0].offset, 0, end, 0, first_bottom, true), -1);
  // An item must stand at least its control height below the window's top.
  EXPECT_EQ(HtmlDoc_FindFocusable(view_, -1, 0, end, first_bottom, 320, true), inputs[1].offset);
}

TEST_F(Html, ControlHeights) {
  layout("x");
  const int h = view_->line_height;
  struct Case {
    int kind, sub;
    bool tall;
    int height;
  };
  const Case cases[] = {
      {HTML_INPUT, HTML_INPUT_TEXT, true, h + 6},     {HTML_INPUT, HTML_INPUT_PASSWORD, false, h + 3},
      {HTML_INPUT, HTML_INPUT_SUBMIT, true, h + 6},   {HTML_INPUT, HTML_INPUT_RESET, false, h + 3},
      {HTML_INPUT, HTML_INPUT_CHECKBOX, true, h},     {HTML_INPUT, HTML_INPUT_RADIO, false, h},
      {HTML_INPUT, HTML_INPUT_HIDDEN, true, h},       {HTML_SELECT, 1, true, h + 6},
      {HTML_SELECT, 3, false, 3 * h + 3},             {HTML_TEXTAREA, 0, true, h + 5},
      {HTML_TEXTAREA, 0, false, h + 3},               {HTML_LINK, 0, true, h},
  };
  for (const Case& c : cases) EXPECT_EQ(HtmlDoc_ControlHeight(view_, c.kind, c.sub, c.tall), c.height) << c.kind << "/" << c.sub;
}

}  // namespace
