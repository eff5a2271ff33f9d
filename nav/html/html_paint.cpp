// The HTML engine's painter and hit test.
#include "nav/html/html_paint.h"

#include <algorithm>

#include "nav/env/helpers.h"
#include "nav/html/html_draw.h"
#include "nav/html/html_form.h"
#include "nav/html/html_image.h"
#include "nav/html/html_sizes.h"
#include "nav/services/controls.h"

namespace {

// Draws the page and, in the same walk, finds the element under the pen. HtmlPaint_Paint turns the
// view's state into a block; HtmlPaint_PaintBlock draws its spacing, frame and background and then
// runs a BlockWalk over its items. A table cell becomes a block of its own and goes through
// HtmlPaint_PaintBlock again, so nested tables are handled by recursion, and the cell's hit is
// copied back outwards. Line height, font, colour and clip are kept in the view and its drawing
// objects, not in the blocks, so they depend on the order of drawing.
constexpr int kScrollBarWidth = 10;
constexpr int kTextBuffer = 256;
constexpr std::uint32_t kScrollFrame = 0x808080, kScrollTrack = 0xCDCDCD, kScrollThumb = 0x395759,
                        kScrollThumbInner = 0x699AA5;

// The parts are narrowed to 16 bits, so the sums passed in must fit that range.
NavRect rect_of(int x, int y, int w, int h) {
  return NavRect{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(w),
                 static_cast<std::int16_t>(h)};
}

// Takes the margin off both sides: x 0 and width 100 with dx 2 become x 2 and width 96. A margin
// over half the size gives a negative width or height.
NavRect inset(const NavRect& r, int dx, int dy) { return rect_of(r.x + dx, r.y + dy, r.dx - 2 * dx, r.dy - 2 * dy); }

// A 16-bit attribute or reference, -1 for HTML_NONE.
int attribute(const std::uint8_t* s, int offset) {
  const int v = HtmlDoc_U16(s, offset);
  return v == HTML_NONE ? -1 : v;
}

NavImageInfo info_of(IImage* image) {
  NavImageInfo info{};
  IImage_GetInfo(image, &info);
  return info;
}

bool pen_given(const HtmlPaintBlock& b) { return b.pen_x != HTML_NO_PEN && b.pen_y != HTML_NO_PEN; }

// All four edges count as inside. Neighbouring boxes therefore share an edge, and there the item
// drawn later takes the hit.
bool pen_in(const HtmlPaintBlock& b, int left, int right, int top, int bottom) {
  return pen_given(b) && left <= b.pen_x && b.pen_x <= right && top <= b.pen_y && b.pen_y <= bottom;
}

// The walk over one block's items (steps 6 to 9 of the block painter).
class BlockWalk {
 public:
  // Item positions count from the top of the page or cell, and origin_ turns them into screen
  // positions. With content.y 10, scroll_offset 5 and first_line_top 100, line_top is 5 and
  // origin_ is -95, so an item whose bottom is 120 is drawn with its bottom at 25.
  BlockWalk(HtmlView* view, HtmlPaintBlock* block, const NavRect& content, const NavRect& clip)
      : view_(view), s_(view->stream), block_(block) {
    walk_.content = content;
    walk_.clip = clip;
    walk_.group = HtmlDoc_FocusedLinkGroup(view);
    walk_.line_top = content.y - block->scroll_offset;
    walk_.x = content.x;
    walk_.bottom = -1;
    origin_ = walk_.line_top - block->first_line_top;
    max_bottom_ = walk_.line_top;
  }

  // Visits the items in stream order, keeping the pen position in walk_. x is set by the first
  // item of a line that shows something and is then moved on by the items as they draw; bottom
  // comes from each visual item's own y.
  void run() {
    const int end = std::min(block_->end_item, view_->stream_length);
    bool new_line = true;
    int o = std::max(block_->first_item, 0);
    while (o < end) {
      const int kind = s_[o];
      if (kind == HTML_LINE_END) {
        o = HtmlDoc_Next(view_, o);
        new_line = true;
        // The next line begins at the lowest bottom met so far, so a tall item anywhere in the
        // line pushes it down.
        walk_.line_top = max_bottom_;
        continue;
      }
      if (HtmlDoc_IsVisual(kind, s_, o)) {
        const int y = HtmlDoc_Y(s_, o);
        // An item without a position of its own keeps the bottom of the item before it.
        if (y != HTML_NONE) {
          walk_.bottom = y + origin_;
          max_bottom_ = std::max(max_bottom_, walk_.bottom);
        }
        // An item that draws nothing leaves the line's x to the first one that draws.
        if (new_line && places_line(kind, o)) {
          walk_.x = HtmlPaint_AlignX(view_, s_[o + align_field(kind)], o, walk_.content);
          new_line = false;
        } else if (new_line && (kind == HTML_RULE || kind == HTML_TABLE)) {
          new_line = false;
        }
      } else {
        walk_.bottom = -1;
      }
      o = draw(kind, o, end);
    }
  }

 private:
  // The items that start a line at their alignment's x: runs with text, images that show
  // something, and the visible controls.
  bool places_line(int kind, int o) const {
    switch (kind) {
      case HTML_TEXT: return HtmlDoc_Length(view_, o) > HtmlTextItem::header;
      case HTML_LINK: return HtmlDoc_Length(view_, o) > HtmlLinkItem::header;
      case HTML_IMAGE: {
        const int slot = s_[o + HtmlImageItem::slot];
        // An image with neither a picture nor an alternative text takes no room. Letting it place
        // the line would use its alignment in place of that of the first item that shows.
        return HtmlImage_Has(view_, slot) || (slot == HTML_NO_SLOT && view_->broken_image) ||
               HtmlDoc_U16(s_, o + HtmlImageItem::alt) != HTML_NONE;
      }
      case HTML_INPUT:
      case HTML_SELECT:
      case HTML_TEXTAREA: return true;
      default: return false;
    }
  }

  // Called only for kinds that places_line accepts, so the default case stands for a textarea.
  static int align_field(int kind) {
    switch (kind) {
      case HTML_TEXT: return HtmlTextItem::align;
      case HTML_LINK: return HtmlLinkItem::align;
      case HTML_IMAGE: return HtmlImageItem::align;
      case HTML_INPUT: return HtmlInputItem::align;
      case HTML_SELECT: return HtmlSelectItem::align;
      default: return HtmlTextareaItem::align;
    }
  }

  // Draws the item at o; -> the offset the walk goes on at.
  int draw(int kind, int o, int end) {
    switch (kind) {
      case HTML_TEXT: text_run(o); break;
      case HTML_LINK: link_run(o); break;
      case HTML_RULE: rule(o); break;
      case HTML_FONT_SIZE: {
        const int size = s_[o + HtmlFontSizeItem::font_size];
        // Both the height and the font stay in force for the items after this one, in this block
        // and in blocks drawn later, until the next size item.
        view_->line_height = HtmlPaint_LineHeightOfSize(view_, size);
        HtmlPaint_SelectSize(view_, size);
        break;
      }
      case HTML_IMAGE: image(o); break;
      case HTML_INPUT:
      case HTML_SELECT:
      case HTML_TEXTAREA: HtmlForm_PaintControl(view_, block_, &walk_, o); break;
      case HTML_TABLE: return table(o, end);
      default: break;
    }
    return HtmlDoc_Next(view_, o);
  }

  // The run's text (at most 255 bytes) into `out`.
  const char* run_text(int o, int header, char* out) const {
    return HtmlPaint_CopyBytes(reinterpret_cast<const char*>(s_), o + header, HtmlDoc_Length(view_, o) - header, out,
                               kTextBuffer);
  }

  void text_run(int o) {
    if (HtmlDoc_Length(view_, o) <= HtmlTextItem::header) return;
    char text[kTextBuffer];
    run_text(o, HtmlTextItem::header, text);
    HtmlPaint_SetColor(view_, HtmlDoc_Colour(s_, o + HtmlTextItem::colour));
    const int w = HtmlPaint_TextWidth(view_, text);
    HtmlPaint_DrawText(view_, text, walk_.x, walk_.bottom);
    walk_.x += w;
  }

  void link_run(int o) {
    if (HtmlDoc_Length(view_, o) <= HtmlLinkItem::header) return;
    char text[kTextBuffer];
    run_text(o, HtmlLinkItem::header, text);
    const std::uint32_t colour = HtmlDoc_Colour(s_, o + HtmlLinkItem::colour);
    HtmlPaint_SetColor(view_, colour);
    const int w = HtmlPaint_TextWidth(view_, text);
    const int x = walk_.x, b = walk_.bottom, top = walk_.line_top;
    // A link can be split into several runs; those with the focused link's group number are
    // highlighted together with it. A group below 0 matches nothing.
    const bool focused = o == view_->focus || (walk_.group >= 0 && s_[o + HtmlLinkItem::group] == walk_.group);
    if (focused) {
      // The bar behind a focused run has the link's own colour, set just above, and the text
      // changes colour to stand out on it. Inside a cell that already shows its focus background
      // the bar is left out.
      if (!block_->focus_inside) HtmlPaint_FillRect(view_, x, top + 1, w, b - top);
      HtmlPaint_SetColor(view_, block_->focus_text_colour);
    }
    if (w == 0) return;
    // The box reaches from the top of the line to the run's bottom, so in a line made taller by a
    // picture the space above the text reacts too. A run of no width has returned before this.
    if (pen_in(*block_, x, x + w, top, b)) block_->hit = o;
    HtmlPaint_DrawText(view_, text, x, b);
    const int lh = view_->line_height;
    // The low three bits choose one line: 1 at the foot, 2 at the top, 3 through the middle. With
    // the bottom at 40 and a line height of 12 these lie at y 39, 28 and 34.
    switch (s_[o + HtmlLinkItem::decoration] & 7) {
      case 1: HtmlPaint_DrawLine(view_, x, b - 1, x + w, b - 1); break;
      case 2: HtmlPaint_DrawLine(view_, x, b - lh, x + w, b - lh); break;
      case 3: HtmlPaint_DrawLine(view_, x, b - lh / 2, x + w, b - lh / 2); break;
      default: break;
    }
    walk_.x += w;
  }

  void rule(int o) {
    HtmlPaint_SetColor(view_, HtmlDoc_Colour(s_, o + HtmlRuleItem::colour));
    const int lh = view_->line_height;
    const NavRect& r = walk_.content;
    // Three pixel rows around the middle of the line, drawn in by half a line height at both ends:
    // content from x 2, 96 wide, with a line height of 12 gives a rule from x 8 to x 92.
    const int y = walk_.bottom - lh / 2;
    for (int dy : {-1, 0, 1}) HtmlPaint_DrawLine(view_, r.x + lh / 2, y + dy, r.x + r.dx - lh / 2, y + dy);
  }

  void image(int o) {
    const int slot = s_[o + HtmlImageItem::slot];
    const int aw = attribute(s_, o + HtmlImageItem::width), ah = attribute(s_, o + HtmlImageItem::height);
    const int link = attribute(s_, o + HtmlImageItem::link);
    const bool link_focused = link >= 0 && link == view_->focus;
    const int x = walk_.x, b = walk_.bottom;
    if (IImage* picture = HtmlImage_Get(view_, slot)) {
      const NavImageInfo info = info_of(picture);
      // Each side falls back by itself: a width of 40 without a height on a 20 by 30 picture makes
      // a box of 40 by 30.
      const int w = aw >= 0 ? aw : info.width, h = ah >= 0 ? ah : info.height;
      // The hit is the offset of the link around the image, not that of the image, so that focus
      // and activation work on the link.
      if (link >= 0 && pen_in(*block_, x, x + w, b - h, b)) block_->hit = link;
      NavRect drawn{0, 0, 0, 0};
      HtmlImage_DrawItem(view_, walk_.clip, slot, x, b, aw, ah, &drawn);
      // Inverts the part reported as drawn and not the whole box, so nothing outside the visible
      // piece is touched.
      if (link_focused && drawn.dx > 0 && drawn.dy > 0) HtmlPaint_InvertRect(view_, drawn.x, drawn.y, drawn.dx, drawn.dy);
      walk_.x += w;
      return;
    }
    HtmlPaint_SetColor(view_, block_->frame_colour);
    if (slot == HTML_NO_SLOT && view_->broken_image) {
      broken_image(x, b, aw, ah, link_focused);
      return;
    }
    const int alt = attribute(s_, o + HtmlImageItem::alt);
    // Without an alternative text nothing is drawn and x stays where it is, which agrees with
    // places_line.
    if (alt < 0) return;
    char text[kTextBuffer];
    HtmlDoc_ReadString(s_, alt, view_->stream_length, text, sizeof text);
    const int w = HtmlPaint_TextWidth(view_, text);
    const int lh = view_->line_height;
    if (link_focused) {
      HtmlPaint_SetColor(view_, block_->focus_colour);
      HtmlPaint_FillRect(view_, x, b - lh, w, lh);
      HtmlPaint_SetColor(view_, block_->frame_colour);
      HtmlPaint_FrameRect(view_, x, b - lh, w, lh);
      HtmlPaint_SetColor(view_, block_->focus_text_colour);
      HtmlPaint_DrawText(view_, text, x, b);
      HtmlPaint_SetColor(view_, block_->frame_colour);
    } else {
      // The alternative text stands in a frame one line high and as wide as the text; the image's
      // size attributes are not used here.
      HtmlPaint_FrameRect(view_, x, b - lh, w, lh);
      HtmlPaint_DrawText(view_, text, x, b);
    }
    if (link >= 0 && pen_in(*block_, x, x + w, b - lh, b)) block_->hit = link;
    walk_.x += w;
  }

  // The built-in picture at its own size, cut to the clip, in a frame the size of the box.
  void broken_image(int x, int b, int aw, int ah, bool link_focused) {
    IImage* picture = view_->broken_image;
    const NavImageInfo info = info_of(picture);
    // The attributes count only as a pair: with just one of them given, the frame takes the
    // picture's own size.
    const bool sized = aw >= 0 && ah >= 0;
    const int w = sized ? aw : info.width, h = sized ? ah : info.height;
    NavRect cut{};
    // The picture is shared by all broken images and its parameters are set anew for each drawing.
    // A box at x 10 under a clip that starts at x 25 is drawn from column 15 of the picture on.
    if (Rect_Intersect(rect_of(x, b - h, info.width, info.height), walk_.clip, &cut)) {
      IImage_SetParm(picture, IPARM_OFFSET, cut.x - x, cut.y - (b - h));
      IImage_SetParm(picture, IPARM_SIZE, cut.dx, cut.dy);
      IImage_Draw(picture, cut.x, cut.y);
    }
    if (link_focused) {
      HtmlPaint_SetColor(view_, block_->focus_colour);
      HtmlPaint_FrameRect(view_, x, b - h, w, h);
      HtmlPaint_InvertRect(view_, x, b - h, w, h);
    } else {
      HtmlPaint_FrameRect(view_, x, b - h, w, h);
    }
    walk_.x += w;
  }

  // Draws the table at o with its border lines and one block per cell; -> the offset after its
  // table end (or the block's end).
  int table(int o, int end) {
    const NavRect& r = walk_.content;
    // Read as signed bytes, so a stored 255 is -1; with a border below 1 the ring loop does not
    // run and the cells get no frame.
    const int bd = static_cast<std::int8_t>(s_[o + HtmlTableItem::border]);
    const int sp = static_cast<std::int8_t>(s_[o + HtmlTableItem::spacing]);
    const int pd = static_cast<std::int8_t>(s_[o + HtmlTableItem::padding]);
    const int align = s_[o + HtmlTableItem::align];
    const int tw = HtmlDoc_U16(s_, o + HtmlTableItem::width), th = HtmlDoc_U16(s_, o + HtmlTableItem::height);
    // Bit 1 centres and bit 2 sets to the right, centring winning when both are set. A table 60
    // wide in content from x 2, 96 wide, starts at x 20 centred and at x 38 on the right.
    const int left = r.x + ((align & 1) ? (r.dx - tw) / 2 : (align & 2) ? r.dx - tw : 0);
    const int top = walk_.line_top;
    IImage* table_image = HtmlImage_Get(view_, s_[o + HtmlTableItem::slot]);

    // One ring for each border pixel, moving inwards: the light colour on the left and top, the
    // dark one on the right and bottom, which makes the table look raised.
    for (int i = 0; i < bd; ++i) {
      HtmlPaint_SetColor(view_, HtmlDoc_Colour(s_, o + HtmlTableItem::light));
      HtmlPaint_DrawLine(view_, left + i, top + i, left + i, top + th - 1 - i);
      HtmlPaint_DrawLine(view_, left + i, top + i, left + tw - 1 - i, top + i);
      HtmlPaint_SetColor(view_, HtmlDoc_Colour(s_, o + HtmlTableItem::dark));
      HtmlPaint_DrawLine(view_, left + tw - 1 - i, top + i, left + tw - 1 - i, top + th - 1 - i);
      HtmlPaint_DrawLine(view_, left + i, top + th - 1 - i, left + tw - 1 - i, top + th - 1 - i);
    }

    int p = HtmlDoc_Next(view_, o);
    while (p < end && !HtmlDoc_IsTableEnd(s_, p)) {
      if (s_[p] != HTML_CELL) {
        p = HtmlDoc_Next(view_, p);
        continue;
      }
      // A cell's total covers the items inside it, so a nested table is left to the cell's own
      // block and its end item is not mistaken for the end of this table.
      const int cell_end = std::min(p + HtmlDoc_U16(s_, p + HtmlCellItem::total), view_->stream_length);
      cell(o, p, cell_end, left, top, bd, sp, pd, table_image);
      // The walk moves on by at least one item even when a total is too small, so the loop cannot
      // stand still.
      p = std::max(cell_end, HtmlDoc_Next(view_, p));
    }
    return p < end ? HtmlDoc_Next(view_, p) : p;
  }

  // Starts from a copy of the surrounding block, which hands down the pen point and any hit
  // already found; the cell's own colours, box and item range then replace the copied ones.
  void cell(int table, int p, int cell_end, int left, int top, int bd, int sp, int pd, IImage* table_image) {
    const HtmlView* v = view_;
    HtmlPaintBlock c = *block_;
    c.first_item = HtmlDoc_Next(view_, p);
    c.end_item = cell_end;
    // Focus on anything between the cell's first and end item counts, nested tables included. The
    // cell then takes its focus background, unless its focus mode is 3, which keeps the normal
    // one.
    const bool holds_focus = v->focus >= c.first_item && v->focus < c.end_item;
    if (s_[p + HtmlCellItem::focus_mode] == 3 || !holds_focus) {
      c.background1 = HtmlDoc_Colour(s_, p + HtmlCellItem::background1);
      c.background2 = HtmlDoc_Colour(s_, p + HtmlCellItem::background2);
      c.background_mode = s_[p + HtmlCellItem::background_mode];
      c.focus_inside = 0;
    } else {
      c.background1 = HtmlDoc_Colour(s_, p + HtmlCellItem::focus1);
      c.background2 = HtmlDoc_Colour(s_, p + HtmlCellItem::focus2);
      c.background_mode = s_[p + HtmlCellItem::focus_mode];
      c.focus_inside = 1;
    }
    c.focus_text_colour = v->alink_colour;
    c.frame_colour = v->text_colour;
    c.focus_colour = v->link_colour;
    c.button_colour = v->button_colour;
    c.spacing = sp;
    c.padding_x = c.padding_y = pd;
    c.frame_width = bd > 0 ? 1 : 0;
    c.table_border = bd;
    // The colours are swapped against the table's border: dark at the top left, light at the
    // bottom right, so cells look sunken.
    c.frame_bottom_right = HtmlDoc_Colour(s_, p + HtmlCellItem::light);
    c.frame_top_left = HtmlDoc_Colour(s_, p + HtmlCellItem::dark);
    c.spacing_colour = HtmlDoc_Colour(s_, table + HtmlTableItem::background);
    const int cx = HtmlDoc_U16(s_, p + HtmlCellItem::x), cy = HtmlDoc_U16(s_, p + HtmlCellItem::top);
    c.rect = rect_of(left + bd + cx, top + bd + cy, HtmlDoc_U16(s_, p + HtmlCellItem::width),
                     HtmlDoc_U16(s_, p + HtmlCellItem::height));
    c.first_line_top = 0;
    c.scroll_offset = 0;
    if (s_[p + HtmlCellItem::valign] == 16) {
      const int content = HtmlDoc_RangeBottom(s_ + c.first_item, c.end_item - c.first_item);
      // Centres the content by a negative first_line_top, which moves the items down. A cell 60
      // high with spacing 2, frame 1 and padding 3 leaves 48; content of 20 gives -14, so every
      // item sits 14 pixels lower.
      c.first_line_top = -((c.rect.dy - 2 * (sp + c.frame_width + pd) - content) / 2);
    }
    c.depth = block_->depth + 1;
    if (IImage* own = HtmlImage_Get(view_, s_[p + HtmlCellItem::slot])) {
      c.background_image = own;
      c.background_x = c.background_y = 0;
    } else {
      // Without a picture of its own the cell shows the table's, shifted by the cell's place in
      // the table, so that the pattern runs on from cell to cell.
      c.background_image = table_image;
      c.background_x = cx;
      c.background_y = cy;
    }
    // A cell wholly outside the content area is neither drawn nor tested for the pen.
    if (!Rect_Intersect(c.rect, walk_.content, &c.clip)) return;
    HtmlPaint_PaintBlock(view_, &c);
    // When the cell found nothing, this writes back the hit that was copied in, so an earlier one
    // is not lost.
    block_->hit = c.hit;
  }

  HtmlView* view_;
  const std::uint8_t* s_;
  HtmlPaintBlock* block_;
  HtmlPaintWalk walk_{};
  int origin_ = 0;
  int max_bottom_ = 0;
};

void fill(HtmlView* view, std::uint32_t colour, int x, int y, int w, int h) {
  HtmlPaint_SetColor(view, colour);
  HtmlPaint_FillRect(view, x, y, w, h);
}

// The bar in the rightmost 10 pixels of the view: frame, track and a thumb at the place and
// length of the view's window over the page.
void scroll_bar(HtmlView* view, const HtmlPaintBlock& page) {
  const NavRect& v = view->rect;
  const int x = v.x + v.dx - kScrollBarWidth, y = v.y, h = v.dy;
  const int total = HtmlDoc_LineBottom(view, view->line_count - 1);
  // A page that fits gets a strip in the page's colour in place of a bar. Beyond this test total
  // is greater than the view height, so the divisions below have a divisor above 0.
  if (total <= h) {
    fill(view, page.background1, x, y, kScrollBarWidth, h);
    return;
  }
  // Rounded to the nearest pixel: a view 200 high, 400 pixels down a page of 800, has its thumb at
  // 100 with length 50.
  const int pos = static_cast<int>((page.scroll_offset + page.first_line_top) * static_cast<double>(h) / total + 0.5);
  int len = static_cast<int>(static_cast<double>(h) * h / total + 0.5);
  // Position and length are rounded separately and could pass the end of the bar together.
  if (pos + len > h) len = h - pos;
  fill(view, kScrollFrame, x, y, kScrollBarWidth, h);
  fill(view, kScrollTrack, x + 1, y + 1, kScrollBarWidth - 2, h - 2);
  fill(view, kScrollThumb, x, y + pos, kScrollBarWidth, len);
  if (len > 2) fill(view, kScrollThumbInner, x + 1, y + pos + 1, kScrollBarWidth - 2, len - 2);
}

}  // namespace

// Covers the lines from first_line up to, but not including, end_line. The depth stays 0, which
// marks the page block for HtmlPaint_PaintBlock.
HtmlPaintBlock HtmlPaint_PageBlock(const HtmlView* view, int pen_x, int pen_y) {
  HtmlPaintBlock b{};
  b.rect = b.clip = view->rect;
  b.background1 = view->background1;
  b.background2 = view->background2;
  b.background_mode = view->background_mode;
  b.focus_text_colour = view->alink_colour;
  b.frame_colour = view->text_colour;
  b.focus_colour = view->link_colour;
  b.button_colour = view->button_colour;
  b.padding_x = 2;
  const int lines = view->line_count;
  const int first = std::clamp(view->first_line, 0, lines);
  // The end is held at or after the first line, so the item range is never reversed.
  const int end = std::clamp(view->end_line, first, lines);
  b.first_line_top = HtmlDoc_LineBottom(view, first - 1);
  b.scroll_offset = view->scroll_offset;
  b.first_item = lines > 0 ? view->line_start[first] : 0;
  // end may equal the line count, so line_start needs one entry more than there are lines.
  b.end_item = lines > 0 ? view->line_start[end] : 0;
  b.pen_x = pen_x;
  b.pen_y = pen_y;
  b.hit = -1;
  b.background_image = view->background_image;
  b.background_x = 0;
  // A fixed background stays with the view; otherwise the pattern moves up by the distance
  // scrolled: a first line at 100 with an offset of 5 gives 105.
  b.background_y = view->background_fixed ? 0 : b.scroll_offset + b.first_line_top;
  return b;
}

int HtmlPaint_Paint(HtmlView* view, int pen_x, int pen_y) {
  HtmlPaintBlock page = HtmlPaint_PageBlock(view, pen_x, pen_y);
  if (view->properties & 1) {
    // The bar is drawn while the block still has its full width; rectangle and clip are narrowed
    // afterwards, so that text and hits stay out of the bar.
    scroll_bar(view, page);
    page.rect.dx = static_cast<std::int16_t>(page.rect.dx - kScrollBarWidth);
    page.clip.dx = static_cast<std::int16_t>(page.clip.dx - kScrollBarWidth);
  }
  // The base size is set before the walk because the last paint may have left another font size
  // selected. The height is set again after it, as size items in the page change it.
  view->line_height = HtmlPaint_LineHeightOfSize(view, view->base_size);
  HtmlPaint_SelectSize(view, view->base_size);
  HtmlPaint_PaintBlock(view, &page);
  view->line_height = HtmlPaint_LineHeightOfSize(view, view->base_size);
  if (view->normal_font) IDisplay_SetFont(view->display, NAV_FONT_NORMAL, view->normal_font);
  // The block painter has put the text control away before the walk, so an item still being edited
  // here means that the control is needed again; it is made active once the page has been drawn
  // beneath it.
  if (view->inline_item >= 0 && view->inline_text)
    NavOps<ITextCtlOps>(view->inline_text)->SetActive(view->inline_text, 1);
  return page.hit;
}

// Works from the outside in: spacing, frame, background, then the items. Cells come back here
// while the outer block is still being walked, so the clip found at the start is put back at the
// end, and a new early return would have to do the same.
void HtmlPaint_PaintBlock(HtmlView* view, HtmlPaintBlock* block) {
  NavRect r = block->rect;
  NavRect c = block->clip;
  NavClip saved{};
  IGraphics_GetClip(view->graphics, &saved);
  HtmlPaint_SetClip(view, c);
  // Fills the whole rectangle; the background drawn later covers the inner part and leaves the
  // spacing as a ring.
  if (block->spacing > 0) fill(view, block->spacing_colour, r.x, r.y, r.dx, r.dy);
  if (block->frame_width > 0) {
    const int s = block->spacing;
    const int x0 = r.x + s, y0 = r.y + s, x1 = r.x + r.dx - s - 1, y1 = r.y + r.dy - s - 1;
    HtmlPaint_SetColor(view, block->frame_top_left);
    HtmlPaint_DrawLine(view, x0, y0, x0, y1);
    HtmlPaint_DrawLine(view, x0, y0, x1, y0);
    HtmlPaint_SetColor(view, block->frame_bottom_right);
    HtmlPaint_DrawLine(view, x1, y0, x1, y1);
    HtmlPaint_DrawLine(view, x0, y1, x1, y1);
  }
  const int in = block->spacing + block->frame_width;
  // A clip too small to lose spacing and frame on both sides would turn negative, so neither
  // background nor items are drawn for it.
  if (c.dx >= 2 * in && c.dy >= 2 * in) {
    r = inset(r, in, in);
    c = inset(c, in, in);
    HtmlPaint_SetClip(view, c);
    HtmlPaint_FillGradient(view, r, block->background1, block->background2, block->background_mode);
    HtmlPaint_TileBackground(view, r, *block);
    const NavRect content = inset(r, block->padding_x, block->padding_y);
    // Cells have a depth of 1 or more, so this runs for the page block alone. It must come before
    // the walk, which draws the controls from their text slots.
    if (block->depth == 0) HtmlForm_CommitInlineEdit(view);
    // Padding narrows the content area but not the clip, so an item that reaches into the padding
    // is not cut off.
    BlockWalk(view, block, content, c).run();
  }
  IGraphics_SetClip(view->graphics, &saved);
}

// Mode 0 blends from top to bottom and mode 1 from left to right, one line per pixel; any other
// mode is a plain fill with the first colour.
void HtmlPaint_FillGradient(HtmlView* view, const NavRect& rect, std::uint32_t colour1, std::uint32_t colour2, int mode) {
  const int x = rect.x, y = rect.y, w = rect.dx, h = rect.dy;
  if (mode != 0 && mode != 1) {
    fill(view, colour1, x, y, w, h);
    return;
  }
  const int steps = mode == 1 ? w : h;
  auto mix = [&](int shift, int i) {
    const int a = static_cast<int>(colour1 >> shift & 0xFF), b = static_cast<int>(colour2 >> shift & 0xFF);
    // The first step is exactly colour1 and the last exactly colour2. With 5 steps from 0 to 200,
    // step 1 gives (0 * 3 + 200 * 1) / 4 = 50. A single step would divide by zero and takes
    // colour1.
    return steps == 1 ? a : (a * (steps - 1 - i) + b * i) / (steps - 1);
  };
  for (int i = 0; i < steps; ++i) {
    HtmlPaint_SetRgb(view, mix(16, i), mix(8, i), mix(0, i));
    if (mode == 1)
      HtmlPaint_DrawLine(view, x + i, y, x + i, y + h);
    else
      HtmlPaint_DrawLine(view, x, y + i, x + w, y + i);
  }
}

// Repeats the picture over the rectangle as if the pattern began background_x to the left and
// background_y above its corner. For tiles 20 wide and a background_x of 50, the column loop
// starts at 1, skips that tile, which ends at -10, and draws tile 2 from its column 10 on.
void HtmlPaint_TileBackground(HtmlView* view, const NavRect& rect, const HtmlPaintBlock& block) {
  IImage* image = block.background_image;
  if (!image) return;
  const NavImageInfo info = info_of(image);
  const int tw = info.width, th = info.height;
  // A size of 0 would divide by zero below and keep the loops from moving on.
  if (tw == 0 || th == 0) return;
  IImage_SetParm(image, IPARM_OFFSET, 0, 0);
  IImage_SetParm(image, IPARM_SIZE, tw, th);
  // Tiles wholly above or left of the rectangle are skipped without drawing: start the rows
  // and columns just before the first one that shows.
  const int first_row = std::max(0, block.background_y / th - 1);
  const int first_column = std::max(0, block.background_x / tw - 1);
  for (int j = first_row;; ++j) {
    int y0 = th * j - block.background_y;
    if (y0 > rect.dy) break;
    if (y0 + th < 0) continue;
    // The part of the tile before the rectangle's edge becomes an offset into the picture, and the
    // tile is drawn from the edge itself.
    const int sy = y0 < 0 ? -y0 : 0;
    y0 = std::max(y0, 0);
    const int rows = std::min(th - sy, rect.dy - y0);
    for (int i = first_column;; ++i) {
      int x0 = tw * i - block.background_x;
      if (x0 > rect.dx) break;
      if (x0 + tw < 0) continue;
      const int sx = x0 < 0 ? -x0 : 0;
      x0 = std::max(x0, 0);
      const int columns = std::min(tw - sx, rect.dx - x0);
      // A tile that just touches an edge has nothing to show. The row and column loops end through
      // their own break once a tile starts beyond the rectangle.
      if (rows <= 0 || columns <= 0) continue;
      IImage_SetParm(image, IPARM_OFFSET, sx, sy);
      IImage_SetParm(image, IPARM_SIZE, columns, rows);
      IImage_Draw(image, rect.x + x0, rect.y + y0);
    }
  }
}
