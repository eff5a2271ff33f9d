// The painter on a 240 x 320 back buffer in the fixed test face: backgrounds, the scroll bar,
// links and their focus, rules, tables and cells, pictures and their fallbacks, and the hit
// test. Screenshots go to bin/test-output/html_*.png.
#include <string>
#include <vector>

#include "nav/html/html_draw.h"
#include "nav/html/html_sizes.h"
#include "nav/html/tests/paint_fixture.h"

namespace {

using namespace painttest;

// The integer mix of one channel at step i of n.
int mix(int a, int b, int i, int n) { return (a * (n - 1 - i) + b * i) / (n - 1); }

std::vector<int> fields_of(const NavRect& r) { return {r.x, r.y, r.dx, r.dy}; }

class Painter : public Paint {
 protected:
  // The y of a glyph row of a text line whose bottom is b (glyphs run from the cell's second
  // row to the baseline).
  int glyph_row(int b) const { return b - h() + 2; }
  // Lines of text, each on its own line, to make a page taller than the view.
  static std::string lines(int n) {
    std::string page;
    for (int i = 0; i < n; ++i) page += "line " + std::to_string(i) + "<br>";
    return page;
  }
};

TEST_F(Painter, ABodyColourFillsTheView) {
  EXPECT_EQ(render("<body bgcolor=\"#FF0000\">red</body>"), -1);
  EXPECT_EQ(at(0, 0), kRed);
  EXPECT_EQ(at(239, 319), kRed);
  EXPECT_EQ(at(120, 200), kRed);
  // The text stands on it, from the padding on.
  const int b = run("red").y;
  EXPECT_EQ(at(2, glyph_row(b)), kBlack);
  EXPECT_EQ(at(1, glyph_row(b)), kRed);
}

TEST_F(Painter, GradientsRunAcrossOrDownWithTheIntegerMix) {
  render("<body bgcolor=\"#FF0000,#0000FF,1\"></body>");
  for (int x : {0, 1, 57, 120, 238, 239})
    EXPECT_EQ(at(x, 100), screen(static_cast<std::uint32_t>(mix(255, 0, x, 240) << 16 | mix(0, 255, x, 240))))
        << x;
  EXPECT_EQ(at(0, 0), kRed);
  EXPECT_EQ(at(239, 319), kBlue);
  shot("gradient_across");

  render("<body bgcolor=\"#00FF00,#FF0000,0\"></body>");
  for (int y : {0, 1, 100, 160, 318, 319})
    EXPECT_EQ(at(100, y), screen(static_cast<std::uint32_t>(mix(0, 255, y, 320) << 16 | mix(255, 0, y, 320) << 8)))
        << y;
  EXPECT_EQ(at(0, 0), kGreen);
  EXPECT_EQ(at(239, 319), kRed);

  // One pixel long: the first colour.
  HtmlPaint_FillGradient(view_, NavRect{10, 10, 1, 5}, 0x0000FF, 0xFF0000, 1);
  HtmlPaint_FillGradient(view_, NavRect{20, 10, 5, 1}, 0x0000FF, 0xFF0000, 0);
  EXPECT_EQ(at(10, 12), kBlue);
  EXPECT_EQ(at(22, 10), kBlue);
  // Any other mode: plainly the first colour.
  HtmlPaint_FillGradient(view_, NavRect{30, 30, 10, 10}, 0xFFFF00, 0xFF0000, 7);
  EXPECT_EQ(at(30, 30), kYellow);
  EXPECT_EQ(at(39, 39), kYellow);
}

// 8 x 8: red at (0, 0), blue at (7, 7), white elsewhere.
const char* kTile =
    "pix 8 8\n. #FFFFFF\nr #FF0000\nb #0000FF\n---\n"
    "r.......\n........\n........\n........\n........\n........\n........\n.......b\n";

TEST_F(Painter, ATileStartsAtTheOriginAndScrollsUnlessFixed) {
  layout("<body bgcolor=\"#00FF00\">" + lines(40) + "</body>");
  view_->background_image = Nav_AddRef(picture(kTile));
  // Probed right of the short lines of text.
  repaint();
  EXPECT_EQ(at(200, 0), kPicRed);
  EXPECT_EQ(at(208, 0), kPicRed);
  EXPECT_EQ(at(232, 312), kPicRed);
  EXPECT_EQ(at(207, 7), kPicBlue);
  EXPECT_EQ(at(239, 319), kPicBlue);
  EXPECT_EQ(at(201, 0), kPicWhite);
  // Scrolled by 3 pixels: the tiles move up with the page.
  view_->scroll_offset = 3;
  repaint();
  EXPECT_EQ(at(200, 5), kPicRed);
  EXPECT_EQ(at(200, 0), kPicWhite);
  EXPECT_EQ(at(207, 4), kPicBlue);
  // And by whole lines.
  view_->scroll_offset = 0;
  view_->first_line = 2;
  repaint();
  const int top = HtmlDoc_LineBottom(view_, 1);
  EXPECT_EQ(at(200, (8 - top % 8) % 8), kPicRed) << top;
  shot("tiles_scrolled");

  // Fixed: the tiles stay where they are.
  layout("<body bgproperties=\"fixed\">" + lines(40) + "</body>");
  view_->background_image = Nav_AddRef(picture(kTile));
  view_->scroll_offset = 3;
  view_->first_line = 2;
  repaint();
  EXPECT_EQ(at(200, 0), kPicRed);
  EXPECT_EQ(at(208, 8), kPicRed);
}

TEST_F(Painter, APictureOfNoSizeIsNotTiled) {
  layout("<body bgcolor=\"#0000FF\">x</body>");
  const char junk[] = "not a picture at all";
  IImage* nothing = HtmlView_ImageFromBytes(shell_, junk, sizeof junk);
  ASSERT_NE(nothing, nullptr);
  view_->background_image = nothing;
  repaint();
  EXPECT_EQ(at(0, 0), kBlue);
  EXPECT_EQ(at(239, 319), kBlue);
}

TEST_F(Painter, TheScrollBarShowsTheWindowOverTheDocument) {
  layout(lines(60), 240, 320, 1);
  const int total = HtmlDoc_LineBottom(view_, view_->line_count - 1);
  ASSERT_GT(total, 320);
  repaint();
  const int len = static_cast<int>(320.0 * 320 / total + 0.5);
  EXPECT_EQ(at(230, 0), screen(0x395759));
  EXPECT_EQ(at(239, len - 1), screen(0x395759));
  EXPECT_EQ(at(231, 1), screen(0x699AA5));
  EXPECT_EQ(at(238, len - 2), screen(0x699AA5));
  EXPECT_EQ(at(231, len), screen(0xCDCDCD));
  EXPECT_EQ(at(230, len), screen(0x808080));
  EXPECT_EQ(at(239, 319), screen(0x808080));
  EXPECT_EQ(at(238, 318), screen(0xCDCDCD));
  EXPECT_EQ(at(229, 100), kWhite) << "the page stops 10 pixels short";

  // Lower down: the thumb stands at the share of the document above the view.
  view_->first_line = 20;
  view_->scroll_offset = 3;
  repaint();
  const int above = HtmlDoc_LineBottom(view_, 19) + 3;
  const int pos = static_cast<int>(above * 320.0 / total + 0.5);
  EXPECT_EQ(at(235, pos - 1), screen(0xCDCDCD));
  EXPECT_EQ(at(230, pos), screen(0x395759));
  EXPECT_EQ(at(235, pos + 1), screen(0x699AA5));
  EXPECT_EQ(at(230, pos + len - 1), screen(0x395759));
  EXPECT_EQ(at(235, pos + len), screen(0xCDCDCD));
  shot("scroll_bar");

  // A page no taller than the view: the bar in the page colour, no thumb.
  render("<body bgcolor=\"#00FF00\">short</body>", 1);
  for (int y : {0, 1, 100, 319}) {
    EXPECT_EQ(at(230, y), kGreen) << y;
    EXPECT_EQ(at(235, y), kGreen) << y;
  }
}

TEST_F(Painter, TheFocusedLinkIsFilledInItsColourWithItsTextInTheFocusColour) {
  layout("<body alink=\"#FFFF00\"><a href=\"/a\">ab</a> cd</body>");
  const int link = first_of(HTML_LINK);
  const int b = run("ab").y;
  repaint();
  EXPECT_EQ(at(2, glyph_row(b)), kBlue) << "unfocused: blue text";
  EXPECT_EQ(at(2 + a() - 1, glyph_row(b)), kWhite) << "between the glyphs";
  EXPECT_EQ(at(2, b - 1), kBlue) << "the underline at b - 1";
  EXPECT_EQ(at(2 + 2 * a(), b - 1), kBlue) << "the underline runs to x + w";
  EXPECT_EQ(at(2 + 2 * a() + 1, b - 1), kWhite);
  EXPECT_EQ(at(2, b - 2), kWhite);

  view_->focus = link;
  repaint();
  EXPECT_EQ(at(2, glyph_row(b)), kYellow);
  EXPECT_EQ(at(2 + a() - 1, glyph_row(b)), kBlue) << "filled in the link's own colour";
  EXPECT_EQ(at(2 + a() - 1, 1), kBlue) << "from the line top + 1";
  EXPECT_EQ(at(2 + a() - 1, 0), kWhite);
  EXPECT_EQ(at(2, b - 1), kYellow) << "the underline in the focus colour";
  EXPECT_EQ(at(2 + 3 * a(), glyph_row(b)), kBlack) << "the text after the link is plain";
  shot("focused_link");
}

TEST_F(Painter, EveryRunOfAWrappedLinkIsHighlighted) {
  layout("<a href=\"/long\">aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn</a>");
  std::vector<htmltest::Item> links = of_kind(HTML_LINK);
  ASSERT_GE(links.size(), 2u);
  ASSERT_GT(links[1].y, links[0].y);
  view_->focus = links[0].offset;
  repaint();
  // In the gap between the first two glyphs of each run.
  EXPECT_EQ(at(2 + a() - 1, glyph_row(links[0].y)), kBlue);
  EXPECT_EQ(at(2 + a() - 1, glyph_row(links[1].y)), kBlue);
  EXPECT_EQ(at(2, glyph_row(links[1].y)), kWhite) << "the text in the focus colour (white)";
}

TEST_F(Painter, AFocusedLinkInAFocusColouredCellIsNotFilledAndTheCellTakesItsColours) {
  layout(
      "<table width=\"200\" fscolor=\"#00FF00,#00FF00,2\" bgcolor=\"#FFFF00\"><tr><td><a href=\"/x\">ab</a></td>"
      "<td>cd</td></tr></table>");
  const int link = first_of(HTML_LINK);
  const std::vector<htmltest::Item> cells = of_kind(HTML_CELL);
  ASSERT_EQ(cells.size(), 3u);  // two cells and the table end
  repaint();
  const int top = 0;  // the table is the first line
  const int cell_y = top + u16(cells[0].offset + HtmlCellItem::top);
  EXPECT_EQ(at(4, cell_y + 1), kYellow) << "unfocused: the cell's background";
  view_->focus = link;
  repaint();
  EXPECT_EQ(at(4, cell_y + 1), kGreen) << "the cell in its focus colour";
  const int second_x = 2 + u16(cells[1].offset + HtmlCellItem::x);
  EXPECT_EQ(at(second_x + 2, cell_y + 1), kYellow) << "the other cell keeps its colour";
  // The link: no fill of its own, its text in the focus text colour (white by default).
  bool white_text = false, blue_fill = false;
  for (int y = cell_y; y < cell_y + 3 * h(); ++y)
    for (int x = 2; x < second_x; ++x) {
      white_text = white_text || at(x, y) == kWhite;
      blue_fill = blue_fill || at(x, y) == kBlue;
    }
  EXPECT_TRUE(white_text);
  EXPECT_FALSE(blue_fill);
  shot("focused_cell");
}

TEST_F(Painter, ARuleIsThreeLinesAroundItsMiddle) {
  render("<font color=\"#FF0000\"><hr></font>");
  const int rule = first_of(HTML_RULE);
  ASSERT_GE(rule, 0);
  const int b = HtmlDoc_Y(view_->stream, rule);
  const int y = b - h() / 2;
  for (int dy : {-1, 0, 1}) EXPECT_EQ(at(120, y + dy), kRed) << dy;
  EXPECT_EQ(at(120, y - 2), kWhite);
  EXPECT_EQ(at(120, y + 2), kWhite);
  EXPECT_EQ(at(2 + h() / 2, y), kRed);
  EXPECT_EQ(at(2 + h() / 2 - 1, y), kWhite);
  EXPECT_EQ(at(238 - h() / 2, y), kRed);
  EXPECT_EQ(at(238 - h() / 2 + 1, y), kWhite);
}

TEST_F(Painter, ATableDrawsItsBorderInTheLightAndDarkColours) {
  render("<body bgcolor=\"#0000FF\"><table border=\"2\" width=\"100\"><tr><td>ab</td></tr></table></body>");
  const int table = first_of(HTML_TABLE);
  const int tw = u16(table + HtmlTableItem::width), th = u16(table + HtmlTableItem::height);
  ASSERT_EQ(tw, 100);
  const int left = 2, top = 0;
  for (int i : {0, 1}) {
    EXPECT_EQ(at(left + i, top + th / 2), kWhite) << i;
    EXPECT_EQ(at(left + tw / 2, top + i), kWhite) << i;
    EXPECT_EQ(at(left + tw - 1 - i, top + th / 2), screen(0x808080)) << i;
    EXPECT_EQ(at(left + tw / 2, top + th - 1 - i), screen(0x808080)) << i;
  }
  EXPECT_EQ(at(left + tw, top + th / 2), kBlue);
  // The cell's frame inside the border: dark at its top left, light at its bottom right.
  EXPECT_EQ(at(left + 2, top + th / 2), screen(0x808080));
  EXPECT_EQ(at(left + tw - 3, top + th / 2), kWhite);
  shot("table_border");
}

TEST_F(Painter, ACentredTableWiderThanItsBlockStartsLeftOfIt) {
  layout("<body bgcolor=\"#0000FF\"><center><table border=\"1\" width=\"200\"><tr><td>ab</td></tr></table></center></body>");
  const int table = first_of(HTML_TABLE);
  ASSERT_EQ(view_->stream[table + HtmlTableItem::align] & 1, 1);
  HtmlDoc_PutU16(view_->stream, table + HtmlTableItem::width, 300);
  repaint();
  // left = 2 + (236 - 300) / 2 = -30: the top border runs in from the view's left edge.
  EXPECT_EQ(at(0, 0), kWhite);
  EXPECT_EQ(at(1, 0), kWhite);
  EXPECT_EQ(at(239, 0), kWhite);
}

TEST_F(Painter, ABlockTooSmallForItsBandAndFrameShowsOnlyThem) {
  layout("x");
  HtmlPaintBlock block = HtmlPaint_PageBlock(view_, HTML_NO_PEN, HTML_NO_PEN);
  block.rect = NavRect{10, 10, 20, 20};
  block.spacing = 3;
  block.frame_width = 1;
  block.spacing_colour = 0xFF0000;
  block.frame_top_left = 0x00FF00;
  block.frame_bottom_right = 0x0000FF;
  block.background1 = 0xFFFF00;
  block.background_mode = 2;
  block.clip = NavRect{10, 10, 7, 20};  // narrower than 2 x (3 + 1)
  clear();
  const NavRect clip = HtmlPaint_GetClip(view_);
  HtmlPaint_PaintBlock(view_, &block);
  EXPECT_EQ(at(10, 10), kRed);
  EXPECT_EQ(at(13, 20), kGreen);
  EXPECT_EQ(at(14, 20), kRed) << "no background inside";
  EXPECT_EQ(at(16, 16), kRed);
  EXPECT_EQ(at(17, 16), kWhite) << "outside the clip";
  // With room, the background fills the inside.
  block.clip = block.rect;
  HtmlPaint_PaintBlock(view_, &block);
  EXPECT_EQ(at(16, 16), kYellow);
  EXPECT_EQ(at(26, 20), kBlue);
  EXPECT_EQ(at(13, 13), kGreen);
  EXPECT_EQ(at(12, 12), kRed);
  EXPECT_EQ(fields_of(HtmlPaint_GetClip(view_)), fields_of(clip)) << "the clip comes back";
}

TEST_F(Painter, PicturesFillTheirBoxCutToTheViewAndInvertInTheFocusedLink) {
  layout("<a href=\"/p\"><img src=\"q.png\" width=\"32\" height=\"32\"></a> <img src=\"q.png\">");
  give(0, picture(kQuadrants));
  const int link = first_of(HTML_LINK);
  repaint();
  const std::vector<htmltest::Item> images = of_kind(HTML_IMAGE);
  ASSERT_EQ(images.size(), 2u);
  const int b = images[0].y;
  EXPECT_EQ(at(2, b - 32), kPicRed);
  EXPECT_EQ(at(2 + 31, b - 1), kPicYellow);
  EXPECT_EQ(at(2 + 16, b - 32), kPicGreen);
  // The second one, at its own size after the first and a blank.
  const int x2 = 2 + 32 + a();
  EXPECT_EQ(at(x2, b - 4), kPicRed);
  EXPECT_EQ(at(x2 + 3, b - 1), kPicYellow);

  // The focused link inverts its picture, all of what shows.
  view_->focus = link;
  repaint();
  EXPECT_EQ(at(2, b - 32), inverted(kPicRed));
  EXPECT_EQ(at(2 + 16, b - 17), inverted(kPicGreen));
  EXPECT_EQ(at(2 + 31, b - 1), inverted(kPicYellow));
  EXPECT_EQ(at(2 + 32, b - 1), kWhite);
  EXPECT_EQ(at(x2, b - 4), kPicRed) << "outside the link";
  shot("pictures_focused");

  // Scrolled, the first picture is cut by the view's top.
  view_->focus = -1;
  view_->scroll_offset = b - 8;
  repaint();
  EXPECT_EQ(at(2, 0), kPicBlue) << "rows 24.. of the enlarged picture";
  EXPECT_EQ(at(2 + 31, 7), kPicYellow);
  EXPECT_EQ(at(2, 8), kWhite);
}

TEST_F(Painter, MissingPicturesShowTheBrokenPictureTheAltBoxOrNothing) {
  layout(
      "<img>one<br><img src=\"missing.png\" alt=\"ab\">two<br><img src=\"none.png\">three<br>"
      "<a href=\"/x\"><img src=\"gone.png\" alt=\"cd\"></a>");
  const std::vector<htmltest::Item> images = of_kind(HTML_IMAGE);
  ASSERT_EQ(images.size(), 4u);
  ASSERT_EQ(u8(images[0].offset + HtmlImageItem::slot), HTML_NO_SLOT);
  repaint();
  // Slot 255: the picture at its size in a frame of the text colour.
  int b = images[0].y;
  EXPECT_EQ(at(2, b - 16), kBlack);
  EXPECT_EQ(at(2 + 15, b - 1), kBlack);
  EXPECT_EQ(at(2 + 2, b - 16 + 2), kPicRed) << "the red cross";
  EXPECT_EQ(at(2 + 1, b - 16 + 7), kPicWhite);
  EXPECT_EQ(at(2 + 16, glyph_row(b)), kBlack) << "the text right after it";
  // The alt box: framed, with its text.
  b = images[1].y;
  const int w = 2 * a();
  EXPECT_EQ(at(2, b - h()), kBlack);
  EXPECT_EQ(at(2 + w - 1, b - 1), kBlack);
  EXPECT_EQ(at(2 + w - 2, b - 2), kWhite);
  EXPECT_EQ(at(2 + 1, glyph_row(b)), kBlack);
  EXPECT_EQ(at(2 + w + 1, glyph_row(b)), kBlack) << "the text after the box";
  // No alt: nothing, and the line's text starts at the margin.
  b = images[2].y;
  EXPECT_EQ(at(2, glyph_row(b)), kBlack);
  EXPECT_EQ(at(1, glyph_row(b)), kWhite);
  // The alt box of the focused link: filled in the link colour, text in the focus colour.
  b = images[3].y;
  view_->focus = first_of(HTML_LINK);
  repaint();
  EXPECT_EQ(at(2 + a() - 1, glyph_row(b)), kBlue);
  EXPECT_EQ(at(3, glyph_row(b)), kWhite);
  EXPECT_EQ(at(2, b - h()), kBlack) << "framed in the text colour";
  shot("missing_pictures");
}

TEST_F(Painter, TheBrokenPictureOfAFocusedLinkIsFramedAndInverted) {
  layout("<a href=\"/x\"><img width=\"20\" height=\"20\"></a>");
  view_->focus = first_of(HTML_LINK);
  repaint();
  const int b = first_of(HTML_IMAGE) >= 0 ? HtmlDoc_Y(view_->stream, first_of(HTML_IMAGE)) : 0;
  // The picture stands at (x, b - 20) at its own 16 x 16; the 20 x 20 box, framed in the
  // link colour, is inverted.
  EXPECT_EQ(at(2 + 1, b - 20 + 1), inverted(kPicWhite)) << "inside the picture";
  EXPECT_EQ(at(2 + 2, b - 20 + 2), inverted(kPicRed)) << "the cross";
  EXPECT_EQ(at(2 + 18, b - 2), kBlack) << "the page inside the box";
  EXPECT_EQ(at(2, b - 20), inverted(kBlue)) << "the frame";
  EXPECT_EQ(at(2 + 19, b - 1), inverted(kBlue));
  EXPECT_EQ(at(2 + 20, b - 2), kWhite);
}

TEST_F(Painter, TheHitTestReturnsTheLastItemPaintedUnderThePen) {
  layout("<a href=\"/1\">ab</a><a href=\"/2\">cd</a><br><a href=\"/3\"><img src=\"q.png\"></a><br>"
         "<a href=\"/4\"><img src=\"none.png\"></a>");
  give(0, picture(kQuadrants));
  const std::vector<htmltest::Item> links = of_kind(HTML_LINK);
  ASSERT_EQ(links.size(), 4u);
  const int b = links[0].y;
  EXPECT_EQ(repaint(), -1) << "a repaint without a pen";
  EXPECT_EQ(repaint(2 + a(), b - 2), links[0].offset);
  // The boundary column belongs to both runs: the later one wins.
  EXPECT_EQ(repaint(2 + 2 * a(), b - 2), links[1].offset);
  EXPECT_EQ(repaint(2 + 4 * a() + 1, b - 2), -1);
  // A picture in a link returns the link's first item.
  const int image = of_kind(HTML_IMAGE)[0].offset;
  const int ib = HtmlDoc_Y(view_->stream, image);
  EXPECT_EQ(repaint(3, ib - 2), links[2].offset);
  EXPECT_EQ(u16(image + HtmlImageItem::link), links[2].offset);
  // A link run without text, around a picture that shows nothing, is never hit.
  const int eb = links[3].y;
  EXPECT_EQ(repaint(2, eb - 2), -1);
  EXPECT_EQ(repaint(), -1);
}

TEST_F(Painter, ACellItemIsHitOverTheCell) {
  layout("<table width=\"200\" bgcolor=\"#FFFF00\"><tr><td><a href=\"/x\">ab</a></td></tr></table>");
  const int link = first_of(HTML_LINK);
  repaint();
  // Find a pixel of the link's text and press it.
  for (int y = 0; y < 3 * h(); ++y)
    for (int x = 0; x < 120; ++x)
      if (at(x, y) == kBlue) {
        EXPECT_EQ(repaint(x, y), link) << x << "," << y;
        EXPECT_EQ(repaint(150, y), -1);
        return;
      }
  FAIL() << "no link text seen";
}

TEST_F(Painter, ACellOutsideItsBlockIsNeitherPaintedNorWalked) {
  layout("<table width=\"236\"><tr><td bgcolor=\"#FFFF00\"><a href=\"/1\">ab</a></td>"
         "<td bgcolor=\"#00FF00\"><a href=\"/2\">cd</a></td></tr></table>");
  const std::vector<htmltest::Item> links = of_kind(HTML_LINK);
  const std::vector<htmltest::Item> cells = of_kind(HTML_CELL);
  ASSERT_EQ(links.size(), 2u);
  const int second_x = 2 + u16(cells[1].offset + HtmlCellItem::x);
  // Find the second link's text on the whole view and press it.
  repaint();
  int px = -1, py = -1;
  for (int y = 0; y < 3 * h() && px < 0; ++y)
    for (int x = second_x; x < 240 && px < 0; ++x)
      if (at(x, y) == kBlue) px = x, py = y;
  ASSERT_GE(px, 0);
  ASSERT_EQ(repaint(px, py), links[1].offset);
  // A view narrower than the layout: the second cell lies beyond the page's content area.
  view_->rect.dx = static_cast<std::int16_t>(second_x - 2);
  clear(0xFF0000);
  EXPECT_EQ(repaint(px, py), -1) << "not walked";
  EXPECT_EQ(at(second_x + 2, py), kRed) << "not painted";
  EXPECT_EQ(at(second_x - 6, py), kYellow) << "the first cell is";
}

TEST_F(Painter, PaintingLeavesTheLayoutAndTheDisplayFontAsTheyWere) {
  layout("<font size=\"3\">big</font> small<br><hr>end");
  const std::vector<htmltest::Item> before = items();
  IFont* font = HtmlPaint_DisplayFont(display_, NAV_FONT_NORMAL);
  const int line_height = view_->line_height;
  const NavRect clip = HtmlPaint_GetClip(view_);
  repaint();
  EXPECT_EQ(view_->line_height, line_height);
  EXPECT_EQ(HtmlPaint_DisplayFont(display_, NAV_FONT_NORMAL), font);
  ASSERT_EQ(items().size(), before.size());
  EXPECT_EQ(fields_of(HtmlPaint_GetClip(view_)), fields_of(clip));
}

}  // namespace
