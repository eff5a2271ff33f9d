// The styled menus of launcher pages: each style's layout and pen hits, the item rows and guide
// boxes, the keys and the pen, style 200's grid moves and style 25's animated list on the shell's
// timers.
#include <cstring>

#include "nav/applet/markup/zvjhtmlviewer3.h"
#include "nav/env/applet.h"
#include "nav/env/helpers.h"

namespace {

constexpr std::uint32_t kTextFlags = NAV_TEXT_TRANSPARENT | NAV_TEXT_MIDDLE;  // 0x8200
constexpr NavRGB kPanelFrame = 0x55555500;
constexpr std::uint32_t kAnimStartMs = 10;
constexpr std::uint32_t kAnimPollMs = 5;
constexpr std::uint32_t kAnimFrameMs = 60;
constexpr int kAnimRowHeight = 20;

NavRect rect_of(int x, int y, int dx, int dy) {
  return NavRect{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(dx),
                 static_cast<std::int16_t>(dy)};
}

bool inside(int px, int py, int x, int y, int w, int h) { return px >= x && px < x + w && py >= y && py < y + h; }

void fill(HtmlViewer3* c, const NavRect& r, NavRGB colour) { IDisplay_DrawRect(c->display, &r, NAV_RGB_NONE, colour, NAV_RECT_FILL); }

int image_size(IImage* image, int* width, int* height) {
  NavImageInfo info{};
  *width = 0;
  *height = 0;
  if (!image || !IImage_GetInfo(image, &info)) return 0;
  *width = info.width;
  *height = info.height;
  return 1;
}

// The image in `slot`, loaded from `url` when it is not yet; null when it does not load.
IImage* load(HtmlViewer3* c, IImage*& slot, const char* url) {
  if (!slot && url[0]) slot = HtmlViewer3_LoadImage(c, url);
  return slot;
}

int style_of(const HtmlViewer3* c) { return c->launcher_settings.style; }
bool picks_menus(int style) { return style == 101 || style == 111 || style == 200; }

int row_height(const HtmlViewer3* c) { return c->font_height + 4; }
int guide_height(const HtmlViewer3* c) { return 3 * c->font_height + 10; }

// Releases the current menu's focused images (style 25 keeps them).
void release_focus(HtmlViewer3* c) {
  if (c->menu_count == 0 || style_of(c) == 25) return;
  MenuEntry& m = c->menus[c->current_menu];
  Nav_ReleaseAndClear(m.focus_image);
  Nav_ReleaseAndClear(m.focus_image2);
}

// Draws a focused image once: loaded, drawn and released but in style 25.
void release_after_draw(HtmlViewer3* c, IImage*& image) {
  if (style_of(c) != 25) Nav_ReleaseAndClear(image);
}

void set_fill(IGraphics* g, NavRGB colour) {
  IGraphics_SetFillColor(g, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF, (colour >> 24) & 0xFF, 0);
  IGraphics_SetColor(g, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF, (colour >> 24) & 0xFF, 0);
}

// The images of a column of menus: menu i's normal image, the current menu's focused one.
// -> the image, or null when it does not load.
IImage* menu_image(HtmlViewer3* c, int i) {
  MenuEntry& m = c->menus[i];
  if (i == c->current_menu) return load(c, m.focus_image, m.focus_url);
  return load(c, m.normal_image, m.normal_url);
}

// The guide of the focus: the menu's while it is on the menus, the selected item's on the items.
struct Guide {
  const char16_t* text;
  NavRGB fill;
  NavRGB colour;
};
Guide focus_guide(HtmlViewer3* c) {
  const MenuEntry& m = c->menus[c->current_menu];
  if (c->focus_area == 1) {
    if (const MenuItemEntry* item = HvStyle_CurrentItem(c)) return {item->guide, item->bg_colour_gid, item->text_colour_gid};
    return {u"", 0, 0};
  }
  return {m.guide, m.bg_colour_gid, m.text_colour_gid};
}

int draw_focus_guide(HtmlViewer3* c, const NavRect& g) {
  const Guide guide = focus_guide(c);
  return HvStyle_DrawGuide(c, guide.text, g, guide.fill, guide.colour);
}

void hit_menu(int* hit, int px, int py, int i, int x, int y, int w, int h) {
  if (hit && *hit == -1 && inside(px, py, x, y, w, h)) *hit = i << 16;
}

// A column of menu images from (x, y) down, each as high as its image; with right_edge >= 0 the
// images end at that x. -> the column's bottom, or -1 when an image does not load.
int draw_column(HtmlViewer3* c, int x, int y, int right_edge, int px, int py, int* hit) {
  const int n = HvStyle_MenuLimit(c);
  for (int i = 0; i < n; ++i) {
    MenuEntry& m = c->menus[i];
    IImage* image = menu_image(c, i);
    if (!image) return -1;
    int w = 0;
    int h = 0;
    image_size(image, &w, &h);
    const int ix = right_edge >= 0 ? right_edge - w : x;
    IImage_Draw(image, ix, y);
    hit_menu(hit, px, py, i, ix, y, w, h);
    if (i == c->current_menu) release_after_draw(c, m.focus_image);
    y += h;
  }
  return y;
}

// Styles 11 and 12: the menu column left of an item panel, a guide box under the items.
int draw_style11(HtmlViewer3* c, int px, int py, int* hit) {
  const NavRect& in = c->inner;
  const int mw = c->launcher_settings.menuwidth;
  const int n = HvStyle_MenuLimit(c);
  MenuEntry& cur = c->menus[c->current_menu];
  fill(c, rect_of(mw, in.y + 5, in.dx - mw - 4, in.dy - 10), cur.item_colour);
  int w = 0;
  int h = 0;
  if (!image_size(load(c, c->menus[0].normal_image, c->menus[0].normal_url), &w, &h)) return 0;
  IImage* focus = load(c, cur.focus_image, cur.focus_url);
  if (!focus) return 0;
  int fw = 0;
  int fh = 0;
  image_size(focus, &fw, &fh);
  // The column starts lower by half of what the first menu's focused image adds to its height.
  MenuEntry& first = c->menus[0];
  int first_w = 0;
  int first_h = h;
  if (first.focus_url[0] && image_size(load(c, first.focus_image, first.focus_url), &first_w, &first_h) &&
      c->current_menu != 0)
    release_after_draw(c, first.focus_image);
  const int y0 = in.y + 5 + (first_h - h) / 2;
  for (int i = 0; i < n; ++i) {
    if (i == c->current_menu) continue;
    IImage* image = load(c, c->menus[i].normal_image, c->menus[i].normal_url);
    if (!image) {
      release_after_draw(c, cur.focus_image);
      return 0;
    }
    IImage_Draw(image, 8, y0 + i * h);
  }
  IImage_Draw(focus, 3, y0 + c->current_menu * h - (fh - h) / 2);
  release_after_draw(c, cur.focus_image);
  const int gh = guide_height(c);
  if (!draw_focus_guide(c, rect_of(mw + 1, in.y + in.dy - 5 - gh - 1, in.dx - mw - 6, gh))) return 0;
  HvStyle_DrawItems(c, rect_of(mw + 1, in.y + 7, in.dx - mw - 6, row_height(c)), px, py, hit);
  return 1;
}

// Style 21: the menu images stacked at the left, a framed item panel right of them.
int draw_style21(HtmlViewer3* c, int px, int py, int* hit) {
  const NavRect& in = c->inner;
  const int mw = c->launcher_settings.menuwidth;
  const NavRect panel = rect_of(mw, in.y, in.dx - mw, in.dy - 5);
  IDisplay_DrawRect(c->display, &panel, kPanelFrame, c->menus[c->current_menu].item_colour, NAV_RECT_FILL | NAV_RECT_FRAME);
  if (draw_column(c, 0, in.y, -1, px, py, hit) < 0) return 0;
  const int gh = guide_height(c);
  if (!draw_focus_guide(c, rect_of(mw + 3, in.y + in.dy - 5 - gh - 1, in.dx - mw - 6, gh))) return 0;
  HvStyle_DrawItems(c, rect_of(mw + 3, in.y + 2, in.dx - mw - 6, row_height(c)), px, py, hit);
  return 1;
}

// Style 111: the current menu's guide image at the left, the menus right-aligned, the
// background picture centred below both when it fits.
int draw_style111(HtmlViewer3* c) {
  const NavRect& in = c->inner;
  MenuEntry& cur = c->menus[c->current_menu];
  int gw = 0;
  int gh = 0;
  if (IImage* guide = load(c, cur.guide_image, cur.guide_url)) {
    image_size(guide, &gw, &gh);
    IImage_Draw(guide, 4, in.y + 4);
    Nav_ReleaseAndClear(cur.guide_image);
  }
  const int bottom = draw_column(c, 0, in.y + 4, in.x + in.dx, 0, 0, nullptr);
  if (bottom < 0) return 0;
  LauncherSettings& l = c->launcher_settings;
  int bw = 0;
  int bh = 0;
  if (image_size(load(c, l.bg_image, l.bg_url), &bw, &bh)) {
    const int top = bottom > in.y + 4 + gh ? bottom : in.y + 4 + gh;
    const int space = in.y + in.dy - top;
    if (bh <= space && bw <= in.dx) IImage_Draw(l.bg_image, in.x + (in.dx - bw) / 2, top + (space - bh) / 2);
  }
  return 1;
}

// Style 200: the menu images in a grid.
int draw_style200(HtmlViewer3* c, int px, int py, int* hit) {
  const NavRect& in = c->inner;
  int w = 0;
  int h = 0;
  if (!image_size(load(c, c->menus[0].normal_image, c->menus[0].normal_url), &w, &h) || w == 0 || h == 0) return 0;
  const int columns = in.dx / w;
  const int rows = in.dy / h;
  if (columns == 0 || rows == 0) return 1;
  const int gap = (in.dx - w * columns) / (columns + 1);
  const int vgap = (in.dy - h * rows) / (rows + 1);
  const int n = HvStyle_MenuLimit(c);
  for (int i = 0; i < n; ++i) {
    IImage* image = menu_image(c, i);
    if (!image) return 0;
    const int x = in.x + gap + (i % columns) * (w + gap);
    const int y = in.y + vgap + (i / columns) * (h + vgap);
    IImage_Draw(image, x, y);
    hit_menu(hit, px, py, i, x, y, w, h);
    if (i == c->current_menu) release_after_draw(c, c->menus[i].focus_image);
  }
  return 1;
}

// An image in the band [top, bottom): cut at its edges through the image's source offset and
// size. -> the visible height (0 when none of it is visible).
int draw_cut(IImage* image, int x, int y, int w, int h, int top, int bottom) {
  const int from = y > top ? y : top;
  const int to = y + h < bottom ? y + h : bottom;
  if (to <= from) return 0;
  IImage_SetParm(image, IPARM_OFFSET, 0, from - y);
  IImage_SetParm(image, IPARM_SIZE, w, to - from);
  IImage_Draw(image, x, from);
  IImage_SetParm(image, IPARM_OFFSET, 0, 0);
  IImage_SetParm(image, IPARM_SIZE, w, h);
  return to - from;
}

// Style 31: the menus as an accordion whose open menu shows its items, the current menu's
// pictures and guide at the right.
int draw_style31(HtmlViewer3* c, int px, int py, int* hit) {
  const NavRect& in = c->inner;
  LauncherSettings& l = c->launcher_settings;
  if (IImage* bg = load(c, l.bg_image, l.bg_url)) {
    int bw = 0;
    int bh = 0;
    image_size(bg, &bw, &bh);
    IImage_SetParm(bg, IPARM_SIZE, in.dx, in.dy);
    IImage_Draw(bg, in.x, in.y);
    IImage_SetParm(bg, IPARM_SIZE, bw, bh);
  }
  const int n = HvStyle_MenuLimit(c);
  const int rh = row_height(c);
  const int top = in.y + 5;
  const int bottom = in.y + in.dy;
  MenuEntry& cur = c->menus[c->current_menu];
  // Each menu's height in the column; the open menu's items take the place of its 5 pixels.
  auto block = [&](int i, int image_height) {
    if (i != c->current_menu) return image_height + 5;
    return image_height + (c->focus_area == 1 ? c->menus[i].item_count * rh : 5);
  };
  int heights[1024];
  const int shown = n < 1024 ? n : 1024;
  int open_bottom = in.y + 10;
  for (int i = 0; i < shown; ++i) {
    IImage* image = menu_image(c, i);
    if (!image) {
      release_after_draw(c, cur.focus_image);
      return 0;
    }
    int w = 0;
    int h = 0;
    image_size(image, &w, &h);
    heights[i] = h;
    if (i <= c->current_menu) open_bottom += block(i, h);
  }
  int scroll = 0;
  while (open_bottom - scroll > bottom && scroll < open_bottom) scroll += 5;
  int y = in.y + 10 - scroll;
  const int x = in.x + 10;
  for (int i = 0; i < shown; ++i) {
    IImage* image = menu_image(c, i);
    int w = 0;
    int h = 0;
    image_size(image, &w, &h);
    if (draw_cut(image, x, y, w, h, top, bottom) > 0) {
      const int from = y > top ? y : top;
      const int to = y + h < bottom ? y + h : bottom;
      hit_menu(hit, px, py, i, x, from, w, to - from);
    }
    if (i == c->current_menu && c->focus_area == 1)
      HvStyle_DrawItems(c, rect_of(in.x + 9, y + h, l.menuwidth + 2, rh), px, py, hit);
    y += block(i, heights[i]);
  }
  release_after_draw(c, cur.focus_image);
  // Right of the column: the second focused image, the guide box, the guide image.
  const int rx = in.x + l.menuwidth + 11;
  const int rw = in.dx - (in.x + l.menuwidth + 11) - 2;
  int w2 = 0;
  int h2 = 0;
  if (IImage* second = load(c, cur.focus_image2, cur.focus2_url)) {
    image_size(second, &w2, &h2);
    IImage_Draw(second, rx, in.y + 1);
    Nav_ReleaseAndClear(cur.focus_image2);
  }
  const int gy = in.y + 1 + h2 + 44;
  const int gh = guide_height(c);
  if (!draw_focus_guide(c, rect_of(rx + 8, gy, rw - 16, gh))) return 0;
  int gw = 0;
  int ghh = 0;
  if (IImage* guide = load(c, cur.guide_image, cur.guide_url)) {
    image_size(guide, &gw, &ghh);
    IImage_Draw(guide, rx + (rw - gw) / 2, gy + gh + 44);
    Nav_ReleaseAndClear(cur.guide_image);
  }
  return 1;
}

// ---- Style 25 ----

bool animating(const HtmlViewer3* c) { return style_of(c) == 25 && c->anim.frame != -1; }

// The last frame of the running animation.
int last_frame(const HtmlViewer3* c) {
  switch (c->anim.kind) {
    case HVANIM_MENU: return c->anim.queued > 0 ? 4 : 10;
    case HVANIM_ITEM: return 2;
    case HVANIM_ENTER: return 8;
    default: return 3;
  }
}

// What one frame shows: whose panel, moved how far, in which colour, how far each guide is open.
struct AnimView {
  int menu;             // the menu whose panel is shown
  int column_offset;    // the column's vertical offset in pixels
  int panel_offset;     // the panel's horizontal offset in pixels
  bool items_look;      // the selected row highlighted, the item guide under it
  int blend;            // the panel colour: bgcolorgid to itemcolor, blend / 8
  int menu_guide;       // quarters open
  int item_guide;
};

AnimView anim_view(const HtmlViewer3* c, int slot, int panel_width) {
  const MenuAnimation& a = c->anim;
  AnimView v{c->current_menu, 0, 0, c->focus_area == 1, c->focus_area == 1 ? 8 : 0, c->focus_area == 1 ? 0 : 4,
             c->focus_area == 1 ? 4 : 0};
  const int f = a.frame;
  if (f < 0) return v;
  switch (a.kind) {
    case HVANIM_MENU:
      if (f <= 4) {
        v.menu = a.from_menu;
        v.column_offset = a.direction * slot * (4 - f) / 4;
        v.panel_offset = panel_width * f / 4;
      } else {
        v.panel_offset = f < 8 ? panel_width * (8 - f) / 4 : 0;
        v.menu_guide = f > 6 ? f - 6 : 0;
      }
      break;
    case HVANIM_ITEM:
      v.item_guide = f + 2 < 4 ? f + 2 : 4;
      break;
    case HVANIM_ENTER:
      v.blend = f;
      v.menu_guide = f < 4 ? 3 - f : 0;
      v.item_guide = f > 4 ? f - 4 : 0;
      break;
    default:  // HVANIM_LEAVE
      v.panel_offset = panel_width * (3 - f) / 3;
      v.blend = 8 * (3 - f) / 3;
      break;
  }
  return v;
}

// A guide area opened by quarters: the box grows, its text shows once it is whole.
void draw_opening_guide(HtmlViewer3* c, const char16_t* text, int x, int y, int w, int quarters, NavRGB fill_colour,
                        NavRGB text_colour) {
  if (quarters <= 0 || !text || !text[0]) return;
  const int full = (c->font_height + 4) * 3;
  if (quarters >= 4) {
    HvStyle_DrawGuide(c, text, rect_of(x, y, w, full), fill_colour, text_colour);
    return;
  }
  set_fill(c->graphics, fill_colour);
  IGraphics_SetFillMode(c->graphics, 1);
  const NavRect box = rect_of(x, y, w, full * quarters / 4);
  IGraphics_DrawRoundRect(c->graphics, &box, 4, 4);
}

int draw_style25(HtmlViewer3* c) {
  const NavRect& in = c->inner;
  fill(c, in, c->launcher_settings.bg_colour);
  const int n = HvStyle_MenuLimit(c);
  if (n == 0) {
    IDisplay_Update(c->display, 0);
    return 1;
  }
  if (c->menu_key_changed) {
    // An action is chosen: the transition is skipped and the state shown as it stands.
    c->menu_key_changed = 0;
    c->anim.frame = -1;
    c->anim.queued = 0;
    IShell_CancelTimer(c->shell, HvStyle_OnAnimTimer, c);
  }
  int nw = 0;
  int nh = 0;
  if (!image_size(load(c, c->menus[0].normal_image, c->menus[0].normal_url), &nw, &nh)) return 0;
  MenuEntry& cur = c->menus[c->current_menu];
  IImage* focus = load(c, cur.focus_image, cur.focus_url);
  if (!focus) return 0;
  int fw = 0;
  int fh = 0;
  image_size(focus, &fw, &fh);
  const int spacing = (in.dy - (n - 1) * nh - fh) / n;
  const NavRect panel = rect_of(67, in.y + 7, in.dx - 74, in.dy - 9);
  const AnimView v = anim_view(c, nh + spacing, panel.dx);

  // The column, the current menu first, in circular order.
  int y = in.y + spacing / 2 + v.column_offset;
  for (int k = 0; k < n; ++k) {
    const int i = (c->current_menu + k) % n;
    IImage* image = k == 0 ? focus : load(c, c->menus[i].normal_image, c->menus[i].normal_url);
    if (!image) return 0;
    IImage_Draw(image, in.x, y);
    y += (k == 0 ? fh : nh) + spacing;
  }

  // The panel, cut at the inner rectangle's right edge while it slides.
  MenuEntry& m = c->menus[v.menu];
  const int px = panel.x + v.panel_offset;
  const int pw = panel.dx - v.panel_offset;
  if (pw > 0) {
    NavRect saved{};
    IDisplay_GetClipRect(c->display, &saved);
    const NavRect clip = rect_of(px, panel.y, pw, panel.dy);
    IDisplay_SetClipRect(c->display, &clip);
    fill(c, rect_of(px, panel.y, panel.dx, panel.dy), HvStyle_BlendColour(m.bg_colour_gid, m.item_colour, v.blend, 8));
    int gw = 0;
    int gh = 0;
    if (image_size(load(c, m.guide_image, m.guide_url), &gw, &gh) && gw <= pw)
      IImage_Draw(m.guide_image, px + panel.dx - gw, panel.y + panel.dy - gh);
    int ry = panel.y + 4;
    const int rw = panel.dx - 8;
    for (int j = 0; j < m.item_count && m.first_item + j < c->item_count; ++j) {
      const MenuItemEntry& item = c->items[m.first_item + j];
      const bool selected = v.items_look && j == m.selected;
      NavRect row = rect_of(px + 4, ry, rw, kAnimRowHeight);
      IDisplay_FillRect(c->display, &row, 0, selected ? item.bg_colour_sel : item.bg_colour);
      IDisplay_SetColor(c->display, NAV_COLOR_TEXT, selected ? item.text_colour_sel : item.text_colour);
      IDisplay_DrawText(c->display, NAV_FONT_NORMAL, item.title, -1, row.x + 2, row.y, &row, kTextFlags);
      ry += kAnimRowHeight;
      if (selected && v.item_guide > 0 && item.guide[0]) {
        draw_opening_guide(c, item.guide, px + 4, ry, rw, v.item_guide, item.bg_colour_gid, item.text_colour_gid);
        ry += (c->font_height + 4) * 3 * v.item_guide / 4;
      }
    }
    draw_opening_guide(c, m.guide, px + 4, ry + 4, rw, v.menu_guide, m.item_colour, m.text_colour_gid);
    IDisplay_SetClipRect(c->display, &saved);
  }
  IDisplay_Update(c->display, 0);
  return 1;
}

void start_animation(HtmlViewer3* c, int menu, int item, std::uint8_t focus) {
  MenuAnimation& a = c->anim;
  a.from_menu = menu;
  a.from_item = item;
  a.from_focus = focus;
  if (menu != c->current_menu) {
    a.kind = HVANIM_MENU;
    const int n = HvStyle_MenuLimit(c);
    a.direction = c->current_menu == (menu + 1) % (n > 0 ? n : 1) ? 1 : -1;
  } else if (focus != c->focus_area) {
    a.kind = c->focus_area == 1 ? HVANIM_ENTER : HVANIM_LEAVE;
  } else {
    a.kind = HVANIM_ITEM;
  }
  a.frame = 0;
  if (a.phase != 2) a.phase = 1;
  a.emptied = 0;
  a.start = Helper_GetUpTimeMS();
  a.last = a.start;
  IShell_CancelTimer(c->shell, HvStyle_OnAnimTimer, c);
  // The shell runs one timer of a callback at a time: while another control's animation holds
  // it, this one moves at once.
  if (IShell_SetTimer(c->shell, kAnimStartMs, HvStyle_OnAnimTimer, c) != NAV_SUCCESS) a.frame = -1;
}

// ---- Keys ----

int redraw(HtmlViewer3* c) { return HvStyle_Draw(c, 0, 0, nullptr); }

// Notifies an action; while an animation runs (or with `first`), the menu is shown as it stands
// first, and a drawing that fails cancels the notification.
int notify_action(HtmlViewer3* c, const char* action, bool first) {
  if (animating(c) || first) {
    c->menu_key_changed = 1;
    if (!redraw(c)) return 0;
  }
  HtmlViewer3_NotifyLink(c, action);
  return 1;
}

int notify_current(HtmlViewer3* c, bool first) {
  const MenuItemEntry* item = HvStyle_CurrentItem(c);
  return notify_action(c, item ? item->action : "", first);
}

// The name of a key among the shortcut keys, or null.
const char* shortcut_name(std::uint16_t key, char* digit) {
  if (key >= KEY_0 && key <= KEY_9) {
    digit[0] = static_cast<char>('0' + (key - KEY_0));
    digit[1] = 0;
    return digit;
  }
  switch (key) {
    case KEY_STAR: return "*";
    case KEY_POUND: return "#";
    case KEY_CLR: return "clear";
    case KEY_UP: return "up";
    case KEY_DOWN: return "down";
    case KEY_LEFT: return "left";
    case KEY_RIGHT: return "right";
    case KEY_SELECT: return "select";
    case KEY_SOFT1: return "soft1";
    case KEY_SOFT2: return "soft2";
    case KEY_SOFT3: return "soft3";
    case KEY_SOFT4: return "soft4";
    default: return nullptr;
  }
}

// -> 1 when a shortcut key named after `key` was found and its action notified.
int shortcut(HtmlViewer3* c, std::uint16_t key) {
  char digit[2];
  const char* name = shortcut_name(key, digit);
  if (!name) return 0;
  for (int i = 0; i < c->shortcut_key_count; ++i)
    if (!std::strcmp(c->shortcut_keys[i].accesskey, name)) return notify_action(c, c->shortcut_keys[i].action, false) ? 1 : 0;
  return 0;
}

char key_char(std::uint16_t key) {
  if (key >= KEY_0 && key <= KEY_9) return static_cast<char>('0' + (key - KEY_0));
  if (key == KEY_STAR) return '*';
  if (key == KEY_POUND) return '#';
  return 0;
}

// The outcome of a key: it changed the state, it was handled, or its answer is already known.
struct KeyOutcome {
  bool changed = false;
  bool handled = false;
  int answer = -1;  // >= 0: the handler's result, nothing more to do
};

void move_menu(HtmlViewer3* c, int to, KeyOutcome* out) {
  if (to == c->current_menu) return;
  release_focus(c);
  c->current_menu = to;
  out->changed = true;
}

KeyOutcome handle_key(HtmlViewer3* c, std::uint16_t key) {
  KeyOutcome out;
  const int n = HvStyle_MenuLimit(c);
  const int style = style_of(c);
  MenuEntry* m = n > 0 ? &c->menus[c->current_menu] : nullptr;
  const bool on_items = c->focus_area == 1;
  switch (key) {
    case KEY_UP:
    case KEY_DOWN: {
      out.handled = true;
      const int step = key == KEY_UP ? -1 : 1;
      if (!m) break;
      if (!on_items) {
        move_menu(c, (c->current_menu + step + n) % n, &out);
      } else if (m->item_count > 0) {
        const int to = (m->selected + step + m->item_count) % m->item_count;
        if (to != m->selected) {
          release_focus(c);
          m->selected = to;
          out.changed = true;
        }
      }
      break;
    }
    case KEY_LEFT:
      out.handled = true;
      if (m && on_items) {
        release_focus(c);
        c->focus_area = 0;
        m->selected = 0;
        out.changed = true;
      }
      break;
    case KEY_SELECT:
      if (m && (on_items || picks_menus(style))) {
        out.answer = notify_current(c, false);
        break;
      }
      [[fallthrough]];
    case KEY_RIGHT:
      out.handled = true;
      if (m && !on_items && style != 101 && style != 111) {
        release_focus(c);
        c->focus_area = 1;
        out.changed = true;
      }
      break;
    case KEY_SOFT1:
    case KEY_SOFT2:
    case KEY_SOFT3:
    case KEY_SOFT4: {
      const char wanted[] = {'s', 'o', 'f', 't', static_cast<char>('1' + (key - KEY_SOFT1)), 0};
      for (int i = 0; i < c->soft_key_count; ++i)
        if (!std::strcmp(c->soft_keys[i].accesskey, wanted)) {
          out.answer = notify_action(c, c->soft_keys[i].action, false);
          break;
        }
      break;
    }
    case KEY_CLR:
      if (m && on_items) {
        out.handled = true;
        release_focus(c);
        c->focus_area = 0;
        m->selected = 0;
        out.changed = true;
      } else if (c->launcher_settings.clrexit == 1) {
        out.answer = notify_action(c, "device:exit", false);
      } else if (style == 21 || style == 101 || style == 111 || style == 25) {
        out.handled = true;
      }
      break;
    default: {
      const char ch = key_char(key);
      if (!ch) break;
      out.handled = true;
      if (!m) break;
      if (picks_menus(style)) {
        for (int i = 0; i < n; ++i)
          if (c->menus[i].accesskey == ch) {
            release_focus(c);
            c->current_menu = i;
            out.answer = notify_current(c, true);
            break;
          }
      } else {
        for (int j = 0; j < m->item_count && m->first_item + j < c->item_count; ++j)
          if (c->items[m->first_item + j].accesskey == ch) {
            release_focus(c);
            m->selected = j;
            c->focus_area = 1;
            out.answer = notify_current(c, true);
            break;
          }
      }
      break;
    }
  }
  return out;
}

}  // namespace

int HvStyle_MenuLimit(const HtmlViewer3* c) {
  const int n = c->launcher_settings.menunum;
  if (n <= 0) return 0;
  return n < c->menu_count ? n : c->menu_count;
}

MenuItemEntry* HvStyle_CurrentItem(HtmlViewer3* c) {
  if (c->current_menu < 0 || c->current_menu >= c->menu_count) return nullptr;
  const MenuEntry& m = c->menus[c->current_menu];
  if (m.first_item < 0 || m.selected < 0 || m.selected >= m.item_count) return nullptr;
  const int index = m.first_item + m.selected;
  return index < c->item_count ? &c->items[index] : nullptr;
}

void HvStyle_ResetAnimation(HtmlViewer3* c) {
  std::memset(&c->anim, 0, sizeof c->anim);
  c->anim.frame = -1;
  IShell_CancelTimer(c->shell, HvStyle_OnAnimTimer, c);
}

NavRGB HvStyle_BlendColour(NavRGB from, NavRGB to, int step, int total) {
  if (total <= 0) return to;
  if (step < 0) step = 0;
  if (step > total) step = total;
  NavRGB out = 0;
  for (int shift : {8, 16, 24}) {
    const int a = static_cast<int>((from >> shift) & 0xFF);
    const int b = static_cast<int>((to >> shift) & 0xFF);
    out |= static_cast<NavRGB>(a + (b - a) * step / total) << shift;
  }
  return out;
}

int HvStyle_DrawGuide(HtmlViewer3* c, const char16_t* text, const NavRect& g, NavRGB fill_colour, NavRGB text_colour) {
  if (!text || !text[0]) return 1;
  if (!c->graphics) return 0;
  IGraphics_SetFillMode(c->graphics, 1);
  set_fill(c->graphics, fill_colour);
  IGraphics_DrawRoundRect(c->graphics, &g, 4, 4);
  IDisplay_SetColor(c->display, NAV_COLOR_TEXT, text_colour);
  const int fh = c->font_height;
  const char16_t* p = text;
  for (int k = 0; k < 3 && *p; ++k) {
    int count = 0;
    HvParse_FitText(c->display, p, g.dx - 8, &count);
    if (count < 1) break;
    const NavRect line = rect_of(g.x + 4, g.y + 2 + k * (fh + 2), g.dx - 8, fh + 2);
    IDisplay_DrawText(c->display, NAV_FONT_NORMAL, p, count, line.x, line.y, &line, kTextFlags);
    p += count;
  }
  return 1;
}

void HvStyle_DrawItems(HtmlViewer3* c, const NavRect& r, int px, int py, int* hit) {
  if (c->menu_count == 0) return;
  const MenuEntry& m = c->menus[c->current_menu];
  if (m.first_item < 0) return;
  const int rh = row_height(c);
  const int framed = style_of(c) != 21;
  for (int i = 0; i < m.item_count && m.first_item + i < c->item_count; ++i) {
    const MenuItemEntry& item = c->items[m.first_item + i];
    NavRect row = rect_of(r.x, r.y + i * rh, r.dx, rh);
    if (hit && *hit == -1 && inside(px, py, row.x, row.y, row.dx, row.dy)) *hit = (i << 16) | 1;
    const bool selected = i == m.selected && c->focus_area == 1;
    IDisplay_FillRect(c->display, &row, framed, selected ? item.bg_colour_sel : item.bg_colour);
    IDisplay_SetColor(c->display, NAV_COLOR_TEXT, selected ? item.text_colour_sel : item.text_colour);
    const std::uint32_t align = item.align == 1 ? NAV_TEXT_CENTER : item.align == 2 ? NAV_TEXT_RIGHT : NAV_TEXT_LEFT;
    IDisplay_DrawText(c->display, NAV_FONT_NORMAL, item.title, -1, row.x, row.y, &row, kTextFlags | align);
  }
}

int HvStyle_Draw(HtmlViewer3* c, int px, int py, int* hit) {
  if (hit) *hit = -1;
  const NavRect in = c->inner;
  if (in.dx <= 0 || in.dy <= 0) return 0;
  IGraphics_SetColor(c->graphics, 0, 0, 0, 0);
  const LauncherSettings& l = c->launcher_settings;
  if (l.style == 25) return draw_style25(c);
  // The menu's own font while the normal font is taller than it allows.
  IFont* font = nullptr;
  IFont* previous = nullptr;
  const int font_height = c->font_height;
  if (l.xfontid > 0 && l.font_hmax >= 0 && l.font_hmax < c->font_height) {
    void* made = nullptr;
    if (IShell_CreateInstance(c->shell, static_cast<std::uint32_t>(l.xfontid), &made) == NAV_SUCCESS && made) {
      font = static_cast<IFont*>(made);
      previous = IDisplay_SetFont(c->display, NAV_FONT_NORMAL, font);
      const int fh = IDisplay_GetFontMetrics(c->display, NAV_FONT_NORMAL, nullptr, nullptr);
      if (fh > 0) c->font_height = fh;
    }
  }
  fill(c, in, l.bg_colour);
  int result = 1;
  if (HvStyle_MenuLimit(c) > 0) {
    switch (l.style) {
      case 11:
      case 12: result = draw_style11(c, px, py, hit); break;
      case 21: result = draw_style21(c, px, py, hit); break;
      case 31: result = draw_style31(c, px, py, hit); break;
      case 101: result = draw_column(c, 0, in.y, -1, 0, 0, nullptr) >= 0 ? 1 : 0; break;
      case 111: result = draw_style111(c); break;
      case 200: result = draw_style200(c, px, py, hit); break;
      default: break;
    }
  }
  if (result) IDisplay_Update(c->display, 0);
  if (font) {
    IDisplay_SetFont(c->display, NAV_FONT_NORMAL, previous);
    IFont_Release(font);
    c->font_height = font_height;
  }
  return result;
}

int HvStyle_GridKey(HtmlViewer3* c, std::uint16_t key) {
  const int n = HvStyle_MenuLimit(c);
  if (n == 0) return 0;
  int w = 0;
  int h = 0;
  if (!image_size(load(c, c->menus[0].normal_image, c->menus[0].normal_url), &w, &h) || w == 0 || h == 0) return 0;
  const int columns = c->inner.dx / w;
  const int rows = c->inner.dy / h;
  if (columns == 0 || rows == 0) return 0;
  release_focus(c);
  const int cur = c->current_menu;
  int to = cur;
  switch (key) {
    case KEY_RIGHT: to = cur + 1 < n ? cur + 1 : 0; break;
    case KEY_LEFT: to = cur > 0 ? cur - 1 : n - 1; break;
    case KEY_DOWN:
      if (cur == n - 1) {
        to = 0;
      } else {
        to = cur + columns;
        if (to > n - 1) to = to - n + 1;
      }
      break;
    case KEY_UP:
      if (cur == 0) {
        to = n - 1;
      } else {
        to = cur - columns;
        if (to < 0) to = n + to - 1;
      }
      break;
    default: return 0;
  }
  // A row wider than the menus can give an index outside them: the menu stays.
  if (to >= 0 && to < n) c->current_menu = to;
  redraw(c);
  return 1;
}

int HvStyle_HandleEvent(HtmlViewer3* c, std::uint16_t event, std::uint16_t key, std::uint32_t data) {
  if (event == EVT_PEN_DOWN) {
    int hit = -1;
    HvStyle_Draw(c, static_cast<std::int16_t>(data >> 16), static_cast<std::int16_t>(data & 0xFFFF), &hit);
    if (hit == -1) return 0;
    const int index = hit >> 16;
    if ((hit & 0xFFFF) == 0) {
      release_focus(c);
      c->current_menu = index;
      c->menus[index].selected = 0;
      c->focus_area = style_of(c) == 31 ? 1 : 0;
      redraw(c);
      if (picks_menus(style_of(c))) notify_current(c, false);
      return 1;
    }
    c->menus[c->current_menu].selected = index;
    c->focus_area = 1;
    if (animating(c)) c->menu_key_changed = 1;
    redraw(c);
    notify_current(c, false);
    return 1;
  }
  if (event != EVT_KEY) return 0;
  MenuAnimation& a = c->anim;
  if (animating(c) && a.phase != 2) {
    if (a.queued < 2) a.queue[a.queued++] = key;
    return 1;
  }
  if (style_of(c) == 200 && (key == KEY_UP || key == KEY_DOWN || key == KEY_LEFT || key == KEY_RIGHT) &&
      HvStyle_GridKey(c, key))
    return 1;
  const int menu = c->current_menu;
  const int item = c->menu_count > 0 ? c->menus[menu].selected : 0;
  const std::uint8_t focus = c->focus_area;
  const KeyOutcome out = handle_key(c, key);
  if (out.answer >= 0) return out.answer;
  if (out.changed) {
    a.before_menu = menu;
    a.before_item = item;
    a.before_focus = focus;
    if (style_of(c) == 25) start_animation(c, menu, item, focus);
    redraw(c);
    return 1;
  }
  if (shortcut(c, key)) return 1;
  if (style_of(c) == 25 && (a.queued > 0 || a.emptied)) IShell_SetTimer(c->shell, kAnimStartMs, HvStyle_OnAnimTimer, c);
  return out.handled ? 1 : 0;
}

void HvStyle_OnAnimTimer(void* data) {
  auto* c = static_cast<HtmlViewer3*>(data);
  MenuAnimation& a = c->anim;
  const std::uint32_t now = Helper_GetUpTimeMS();
  if (a.frame != -1) {
    a.last = now;
    const int frame = static_cast<int>((now - a.start) / kAnimFrameMs);
    const int last = last_frame(c);
    const bool early = frame <= a.frame;
    if (frame < last) {
      if (!early) {
        a.frame = frame;
        HvStyle_Draw(c, 0, 0, nullptr);
        HtmlViewer3_DrawFrame(c, 1);
      }
      if (IShell_SetTimer(c->shell, kAnimPollMs, HvStyle_OnAnimTimer, c) == NAV_SUCCESS) return;
    }
    // The end: the state reached is where the next animation starts from.
    a.frame = -1;
    a.from_menu = c->current_menu;
    a.from_item = c->menu_count > 0 ? c->menus[c->current_menu].selected : 0;
    a.from_focus = c->focus_area;
  }
  // The queued keys, each as if pressed now; one that starts an animation waits for its end.
  while (a.queued > 0) {
    const std::uint16_t key = a.queue[0];
    a.queue[0] = a.queue[1];
    --a.queued;
    a.phase = 2;
    HvStyle_HandleEvent(c, EVT_KEY, key, 0);
    a.phase = a.frame != -1 ? 1 : 0;
    if (a.frame != -1) return;
  }
  a.emptied = 1;
  a.phase = 0;
  HvStyle_Draw(c, 0, 0, nullptr);
  HtmlViewer3_DrawFrame(c, 1);
}
