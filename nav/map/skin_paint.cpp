// Painting the loaded navigation skin over the map: the stage-coloured box, the image parts in
// two passes around one off-screen overlay that holds the texts, the progress bar, the icons and
// the turn images (copied over the screen in one transparent copy), and the two animations on a
// 70 ms timer: a part revealed two rows a tick, and a part that slides as the next guide point
// comes closer.
#include <algorithm>
#include <cstdint>

#include "nav/applet/core/core.h"
#include "nav/applet/core/positioning.h"
#include "nav/applet/image/image_util.h"
#include "nav/map/map.h"
#include "nav/map/skin.h"
#include "nav/mapviewer/mviewer.h"
#include "nav/shell/shell.h"

namespace {

// One paint goes through NaviSkin_Paint, which clears the list of drawn ids, composes the overlay
// off screen, and then puts the stage box, the first-pass parts, the overlay and the second-pass
// parts on the screen in that order. The painters add the ids of what they drew to that list, and
// a part that depends on another entry looks there, so the order of the steps decides what
// appears. The reveal runs across paints: a paint starts it, and the timer callback then draws
// further steps straight to the display. The counter and the part pointer in the skin state link
// the two.
constexpr std::uint32_t kNoColour = 0xFFFFFFFFu;
constexpr NavRGB kOverlayKey = 0x7F7F7F00;  // grey 127: see-through in the overlay
constexpr std::uint32_t kRevealMs = 70;
constexpr char16_t kNoValue[] = u"----";
constexpr char kGuidancePackage[] = "guidance.bar";

NaviSkinState& state(MViewerApp* app) { return app->naviSkin; }

// A null image gives a zero-filled record, so callers read a size of 0 by 0 instead of stale
// values.
NavImageInfo info_of(IImage* image) {
  NavImageInfo info{};
  if (image) IImage_GetInfo(image, &info);
  return info;
}

NavRect rect_of(const NaviSkinBox& b) { return NavRect{b.x, b.y, b.dx, b.dy}; }

// Ids past the 64th are dropped without notice, and was_drawn then reports them as not drawn,
// which hides the parts that depend on them.
void add_drawn(MViewerApp* app, std::uint16_t id) {
  NaviSkinState& st = state(app);
  if (st.drawnCount < kNaviSkinDrawnIds) st.drawnIds[st.drawnCount++] = id;
}

// Sees just what the current paint has recorded so far, so the answer depends on when it is asked.
bool was_drawn(MViewerApp* app, std::uint16_t id) {
  const NaviSkinState& st = state(app);
  return std::find(st.drawnIds, st.drawnIds + st.drawnCount, id) != st.drawnIds + st.drawnCount;
}

// The guide point shown at list position i; -1 for none (positions 4 on, or an empty slot).
int point_at(MViewerApp* app, int i) {
  if (i < 0 || i >= 4) return -1;
  const std::uint16_t p = state(app).visiblePoints[i];
  return p == 0xFFFF ? -1 : p;
}

// The values are narrowed to 16 bits for the rectangle, so a position or scaled size must fit that
// range for the test to mean anything.
bool intersects_screen(MViewerApp* app, int x, int y, int w, int h) {
  const NavRect r{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(w),
                  static_cast<std::int16_t>(h)};
  return Util_RectsIntersect(&r, &state(app).screenRect) == 1;
}

// ---- Texts ----

enum class TextKind { distance, distanceToEnd, time, timeToEnd, note, noteAfter, name, turn };

// The text of `kind` for list position i into dest (64 units). -> 1 when there is a value.
int text_value(MViewerApp* app, TextKind kind, int i, char16_t* dest) {
  // The text starts empty, so a caller that tests the first unit finds no value even when a case
  // returns without writing.
  dest[0] = 0;
  const int p = point_at(app, i);
  switch (kind) {
    case TextKind::distanceToEnd:
      return Guide_DistanceTextToDestination(app, dest);
    case TextKind::timeToEnd:
      return Guide_TimeTextToDestination(app, dest);
    case TextKind::distance:
      return p < 0 ? 0 : Guide_DistanceTextToPoint(app, dest, p);
    case TextKind::time:
      return p < 0 ? 0 : Guide_TimeTextToPoint(app, dest, p);
    case TextKind::note:
      return p < 0 ? 0 : Guide_GetPointNote(app, dest, p);
    case TextKind::noteAfter:
      // Takes the note of the point after the listed one: list position 0 showing point 5 gives
      // the note of point 6.
      return p < 0 ? 0 : Guide_GetPointNote(app, dest, p + 1);
    case TextKind::name:
      return p < 0 ? 0 : Guide_GetPointName(app, dest, p);
    case TextKind::turn:
      return p < 0 ? 0 : Guide_LoadTurnText(app, dest, p, kGuidancePackage);
  }
  return 0;
}

// Draws one text if its box has a size and its display flags allow it. The turn text and texts
// with flag 0x0008 are left out when there is no value, while other kinds show dashes. A text left
// out is not recorded as drawn, so parts conditioned on it stay away too.
void paint_text(MViewerApp* app, NaviSkinText& t, TextKind kind, int position) {
  if (t.box.dx == 0 || t.box.dy == 0) return;
  if (!NaviSkin_CheckDisplayFlags(app, t.box.displayFlags, position)) return;
  if (NaviSkin_Level(app) == 0) {
    const bool right = kind == TextKind::distance || kind == TextKind::distanceToEnd || kind == TextKind::time ||
                       kind == TextKind::timeToEnd;
    // Old-format skins get their alignment from the kind of text. This overwrites the flags in the
    // loaded record itself, which is harmless to repeat because the same kind gives the same value
    // at each paint.
    t.textFlags = right ? 0x240 : 0x200;
  }
  char16_t text[64];
  if (!text_value(app, kind, position, text) || !text[0]) {
    if (kind == TextKind::turn || (t.box.displayFlags & 0x0008)) return;
    std::copy(std::begin(kNoValue), std::end(kNoValue), text);
  }
  if (NaviSkin_DrawText(app, text, &t) == NAV_SUCCESS && kind == TextKind::distance && position == 0) {
    char16_t* out = state(app).drawnDistance;
    // Keeps at most 15 units and the closing zero. The dashes are copied as well when they were
    // what was drawn.
    std::size_t n = 0;
    while (n + 1 < std::size(state(app).drawnDistance) && text[n]) out[n] = text[n], ++n;
    out[n] = 0;
  }
}

void paint_text_list(MViewerApp* app, NaviSkinList<NaviSkinText>& list, TextKind kind) {
  for (int i = 0; i < list.count; ++i) paint_text(app, list.items[i], kind, i);
}

// ---- Bar, icons, turn images ----

void paint_bar(MViewerApp* app) {
  NaviSkinBar& bar = state(app).bar;
  const NaviSkinBox& b = bar.box;
  if (b.dx == 0 || b.dy == 0 || !NaviSkin_CheckDisplayFlags(app, b.displayFlags, 0)) return;
  const std::uint32_t remaining = static_cast<std::uint32_t>(Guide_DistanceToDestination(app));
  const std::uint32_t total = Guide_TotalTripLength(app);
  // Tenths of the trip done, rounded down: with 1000 in total and 250 remaining, 750 * 10 / 1000
  // gives 7 filled segments. The 64-bit product cannot overflow for a long trip, and the
  // comparison also keeps a total of 0 away from the division. The tenth segment fills only when
  // nothing remains.
  const std::uint64_t filled = remaining < total ? (static_cast<std::uint64_t>(total) - remaining) * 10 / total : 0;
  if (b.background != kNoColour) {
    const NavRect r = rect_of(b);
    IDisplay_DrawRect(app->display, &r, NAV_RGB_NONE, b.background, NAV_RECT_FILL);
  }
  int g = 0, s = 0;
  NaviSkin_BarLayout(b.dx, &g, &s);
  for (int j = 0; j < 10; ++j) {
    // Each segment starts one gap after the end of the one before it, and the same gap is left
    // free above and below.
    const NavRect seg{static_cast<std::int16_t>(b.x + g + j * (s + g)), static_cast<std::int16_t>(b.y + g),
                      static_cast<std::int16_t>(s), static_cast<std::int16_t>(b.dy - 2 * g)};
    IDisplay_DrawRect(app->display, &seg, NAV_RGB_NONE,
                      static_cast<std::uint64_t>(j) < filled ? bar.filledColour : bar.emptyColour, NAV_RECT_FILL);
  }
  add_drawn(app, b.id);
}

}  // namespace

// Ten equal segments with a gap before each, where the gap shrinks before the segments vanish.
// Width 100 gives gap 2 and segment (100 - 2) / 10 - 2 = 7, which uses 92 pixels including the
// leading gap. Widths 21 to 31 get gap 1, and narrower bars get gap 0. Below 10 pixels the segment
// width is 0. Either output pointer may be null.
void NaviSkin_BarLayout(int width, int* gap, int* segment) {
  int g = 2;
  if ((width - 2) / 10 - 2 <= 0) g = (width - 1) / 10 - 1 <= 0 ? 0 : 1;
  if (gap) *gap = g;
  if (segment) *segment = (width - g) / 10 - g;
}

namespace {

// The icon cell of a guide point's kind; 0 none.
int icon_cell(int kind) {
  switch (kind) {
    case 0:
      return 0;
    case 2:
      return 3;
    case 3:
      return 5;
    case 4:
      return 4;
    case 0x10000:
      return 11;
    case 0x20000:
      return 13;
    case 0x30000:
      return 15;
    case 0x40000:
      return 17;
    default:
      return 1;
  }
}

void paint_icons(MViewerApp* app) {
  NaviSkinState& st = state(app);
  // Without a strip or a usable cell size there is nothing to cut a cell from, and no icon id is
  // recorded.
  if (!st.iconStrip || st.iconWidth < 1 || st.iconHeight < 1) return;
  const NavImageInfo strip = info_of(st.iconStrip);
  for (int i = 0; i < st.iconParts.count; ++i) {
    const NaviSkinPart& p = st.iconParts.items[i];
    if (!NaviSkin_CheckDisplayFlags(app, p.displayFlags, i)) continue;
    const int cell = icon_cell(Guide_GetPointKind(app, point_at(app, i)));
    if (cell == 0) continue;
    const int cw = st.iconWidth, ch = st.iconHeight;
    if (intersects_screen(app, p.x, p.y, p.scale * cw, p.scale * ch)) {
      // The strip has ten cells to a row. Cell 13 becomes index 12, so column 2 of the second row,
      // at offset (2 * cw, ch).
      IImage_SetParm(st.iconStrip, IPARM_OFFSET, (cell - 1) % 10 * cw, (cell - 1) / 10 * ch);
      IImage_SetParm(st.iconStrip, IPARM_SIZE, cw, ch);
      Image_DrawScaled(app->display, st.iconStrip, cw, ch, p.x, p.y, p.scale);
      // The strip is one image shared by all the icons, so the cell window is undone and the full
      // size put back before anyone else uses it.
      IImage_SetParm(st.iconStrip, IPARM_OFFSET, 0, 0);
      IImage_SetParm(st.iconStrip, IPARM_SIZE, strip.width, strip.height);
    }
    // Recorded even when the icon lies outside the screen, so a part that depends on this entry is
    // still drawn.
    add_drawn(app, p.id);
  }
}

void paint_turn_images(MViewerApp* app) {
  NaviSkinState& st = state(app);
  for (int k = 0; k < st.turnParts.count; ++k) {
    const NaviSkinPart& p = st.turnParts.items[k];
    // The picture is loaded for each paint and released at the end of the loop body. A new early
    // exit after the null test must release it too.
    IImage* image = Guide_LoadTurnImage(app, point_at(app, k), NaviSkin_TurnPackage(app, k));
    if (!image) continue;
    const NavImageInfo info = info_of(image);
    if (intersects_screen(app, p.x, p.y, info.width * p.scale, info.height * p.scale)) {
      Image_Draw(app->display, image, p.x, p.y, p.scale);
      add_drawn(app, p.id);
    }
    IImage_Release(image);
  }
  const NaviSkinPart& icon = st.stateIcon;
  // A coordinate of -1 means that the skin places no state icon. NaviSkin_HasStateIcon uses the
  // same test, so the two must change together.
  if (icon.x != -1 && icon.y != -1 && NaviMode_IsNavigating(app) && app->map) {
    IImage* picture = Pos_IsFixing(app) ? app->map->gpsIconAltImage : app->map->gpsIconImage;
    if (picture) {
      Image_Draw(app->display, picture, icon.x, icon.y, icon.scale);
      add_drawn(app, icon.id);
    }
  }
}

// Composes the overlay into a new bitmap of the screen's size. -> the overlay, null when it
// cannot be made.
IBitmap* compose_overlay(MViewerApp* app) {
  NaviSkinState& st = state(app);
  IDisplay* d = app->display;
  // The display's destination is held here so that it can be put back after composing. Each way
  // out must release this reference, and the successful one must restore the destination first or
  // later drawing would land in the overlay.
  IBitmap* previous = IDisplay_GetDestination(d);
  IBitmap* device = nullptr;
  IDisplay_GetDeviceBitmap(d, &device);
  IBitmap* overlay = nullptr;
  if (!previous || !device ||
      IBitmap_CreateCompatibleBitmap(device, &overlay, st.screenRect.dx, st.screenRect.dy) != NAV_SUCCESS)
    overlay = nullptr;
  Nav_ReleaseAndClear(device);
  if (!overlay) {
    Nav_ReleaseAndClear(previous);
    return nullptr;
  }
  IDisplay_SetDestination(d, overlay);
  // The key is converted to the bitmap's own colour format, so it matches what the fill below
  // really stores. Anything painted in exactly this grey will let the screen show through.
  IBitmap_SetTransparencyColor(overlay, IBitmap_RGBToNative(overlay, kOverlayKey));
  // The whole overlay is see-through first, whatever the display's clip: the display's fills
  // leave out their last column and row, so one more of each, and no edge of it stays white.
  const NavRect all{st.screenRect.x, st.screenRect.y, static_cast<std::int16_t>(st.screenRect.dx + 1),
                    static_cast<std::int16_t>(st.screenRect.dy + 1)};
  NavRect clip{};
  IDisplay_GetClipRect(d, &clip);
  IDisplay_SetClipRect(d, &all);
  IDisplay_DrawRect(d, &all, NAV_RGB_NONE, kOverlayKey, NAV_RECT_FILL);
  IDisplay_SetClipRect(d, &clip);
  // Items painted later cover earlier ones where they overlap. Each painter also records its ids
  // here, before any image part is tested.
  paint_bar(app);
  paint_text(app, st.text1200, TextKind::distanceToEnd, 0);
  paint_text_list(app, st.texts1201, TextKind::distance);
  paint_text(app, st.text1300, TextKind::timeToEnd, 0);
  paint_text_list(app, st.texts1301, TextKind::time);
  paint_text(app, st.text1100, TextKind::note, 0);
  paint_text_list(app, st.texts1101, TextKind::noteAfter);
  paint_text_list(app, st.texts1110, TextKind::name);
  paint_icons(app);
  paint_text(app, st.text1500, TextKind::turn, 0);
  paint_turn_images(app);
  IDisplay_SetDestination(d, previous);
  Nav_ReleaseAndClear(previous);
  // The caller owns the returned bitmap and must release it.
  return overlay;
}

// ---- Image parts and their animations ----

bool animation_allowed(MViewerApp* app) {
  const NavRect& s = state(app).screenRect;
  return Guide_GetStage(app) >= 4 && (s.dx >= 480 || (s.dx >= 240 && s.dy >= 320));
}

// One reveal step of the revealing part at the current counter. -> true when the picture is whole.
bool reveal_step(MViewerApp* app) {
  NaviSkinState& st = state(app);
  const NaviSkinPart* p = st.revealing;
  if (!p || !p->picture || !app->display) return true;
  const NavImageInfo info = info_of(p->picture);
  // Two rows for each count, capped at the picture's height. A picture 40 rows high with counter 5
  // shows 10 rows and is whole at counter 20.
  const int r = std::min<int>(2 * st.revealCounter, info.height);
  if (p->motionLength == 0) {
    // The top r rows are drawn against the bottom edge of the final place, so the picture rises:
    // with 40 rows and r = 10 it is drawn at y + 30.
    IImage_SetParm(p->picture, IPARM_SIZE, info.width, r);
    IImage_Draw(p->picture, p->x, p->y + info.height - r);
  } else {
    // The bottom r rows are drawn at the top edge, so the picture comes down into place from
    // above.
    IImage_SetParm(p->picture, IPARM_OFFSET, 0, info.height - r);
    IImage_SetParm(p->picture, IPARM_SIZE, info.width, r);
    IImage_Draw(p->picture, p->x, p->y);
    IImage_SetParm(p->picture, IPARM_OFFSET, 0, 0);
  }
  // The image keeps its window between draws, so the full size is restored. Otherwise the next
  // draw of this image would show just a strip of it.
  IImage_SetParm(p->picture, IPARM_SIZE, info.width, info.height);
  return r >= info.height;
}

// The timer fires once for each setting, so every further step has to arm it again.
bool arm_reveal(MViewerApp* app) { return IShell_SetTimer(app->shell, kRevealMs, NaviSkin_OnRevealTimer, app) == 0; }

// Where a sliding part is drawn: d, the distance to the guide point at list position 0, taken
// within 0..T (T the first near limit; an unknown distance counts as T), moves it from x +
// length (at the point) back to x (at T and beyond).
int slide_x(MViewerApp* app, const NaviSkinPart& p) {
  std::uint32_t limits[3] = {0, 0, 0};
  Guide_GetNearLimits(app, limits);
  const std::int64_t t = limits[0];
  const std::int64_t length = p.motionLength;
  std::int64_t q = length;
  if (t > 0) {
    std::int64_t d = Guide_DistanceToPointChecked(app, point_at(app, 0));
    if (d < 0 || d > t) d = t;
    // With T = 300, a length of 60 and d = 100, q is 20, and in mode 0 the part is drawn at x + 60
    // - 20 = x + 40. The 64-bit product leaves room for large distances, and T = 0 skips the
    // division and leaves the part at x.
    q = length * d / t;
  }
  return static_cast<int>(p.motionMode == 0 ? p.x + length - q : q);
}

// -> true when the part was drawn.
bool draw_part(MViewerApp* app, NaviSkinPart& p) {
  NaviSkinState& st = state(app);
  if (p.displayFlags < 0x10000) {
    Image_Draw(app->display, p.picture, p.x, p.y, p.scale);
    return true;
  }
  if (!animation_allowed(app)) {
    // Resetting the counter here makes the reveal start from its first rows when animation is
    // allowed again.
    NaviSkin_StopReveal(app);
    return false;
  }
  if (p.displayFlags & 0x10000) {
    if (st.revealCounter == 0) {
      st.revealCounter = 1;
      // This points into the loaded parts list, so the reveal must be stopped before that list is
      // released.
      st.revealing = &p;
      reveal_step(app);
      // Without a timer slot the part cannot come in step by step: it is shown whole at once.
      if (!arm_reveal(app)) {
        st.revealCounter = 255;
        IImage_Draw(p.picture, p.x, p.y);
      }
    } else if (st.revealCounter == 255) {
      IImage_Draw(p.picture, p.x, p.y);
    } else {
      // A repaint during the reveal draws the current step again without advancing it. Only the
      // timer moves the counter on, so frequent repaints do not speed it up.
      reveal_step(app);
    }
    return true;
  }
  // Sliding parts wait while a reveal is running and are drawn when it is idle or finished.
  if ((p.displayFlags & 0x20000) && (st.revealCounter == 0 || st.revealCounter == 255)) {
    IImage_Draw(p.picture, slide_x(app, p), p.y);
    return true;
  }
  return false;
}

bool passes_draw_test(MViewerApp* app, const NaviSkinPart& p, bool second_pass) {
  if (!p.picture || !p.onScreen) return false;
  // Bit 0x1000 puts a part in the second pass, above the overlay. Each part passes this test in
  // exactly one of the two passes.
  if (((p.displayFlags & 0x1000) != 0) != second_pass) return false;
  // The entry depended on must already be recorded: something in the overlay, the stage box, a
  // part earlier in the list, or any part of the first pass when this is the second.
  if ((p.displayFlags & 0x0008) && p.conditionId != 0xFFFF && !was_drawn(app, p.conditionId)) return false;
  return NaviSkin_CheckDisplayFlags(app, p.displayFlags, p.guideSlot) == 1;
}

void paint_parts(MViewerApp* app, bool second_pass) {
  NaviSkinState& st = state(app);
  for (int i = 0; i < st.parts.count; ++i) {
    NaviSkinPart& p = st.parts.items[i];
    if (passes_draw_test(app, p, second_pass) && draw_part(app, p)) add_drawn(app, p.id);
  }
}

void paint_stage_box(MViewerApp* app) {
  const NaviSkinStageBox& box = state(app).stageBox;
  const NaviSkinBox& b = box.box;
  if (b.dx <= 0 || b.dy <= 0) return;
  const int stage = Guide_GetStage(app);
  std::uint32_t colour = b.background;
  // The stage colours apply just while the list is not scrolled. Stage 4 takes the second colour
  // and stage 5 the third, while stage 6 and above fall back to the box's own background.
  if (stage < 6 && state(app).listOffset == 0) colour = box.stageColours[stage <= 3 ? 0 : stage == 4 ? 1 : 2];
  if (colour != kNoColour) {
    const NavRect r = rect_of(b);
    IDisplay_DrawRect(app->display, &r, NAV_RGB_NONE, colour, NAV_RECT_FILL);
  }
  // The id counts as drawn even when the colour is none, so an invisible box can still serve as a
  // condition.
  add_drawn(app, b.id);
}

}  // namespace

// ---- Display flags and texts ----

int NaviSkin_CheckDisplayFlags(MViewerApp* app, std::uint32_t flags, int position) {
  if (!app) return 0;
  const NaviSkinState& st = state(app);
  const int point = point_at(app, position);
  if ((flags & 0x0001) && st.listOffset != 0) return 0;
  if ((flags & 0x0002) && st.listOffset == 0) return 0;
  if ((flags & 0x0004) && point >= 0 && point == Guide_GetPointCount(app) - 1) return 0;
  const int stage = Guide_GetStage(app);
  // From stage 6 on the three stage bits are ignored, so items meant for a nearer stage are not
  // hidden by them.
  if (stage < 6) {
    if ((flags & 0x0010) && stage > 3) return 0;
    if ((flags & 0x0020) && stage != 4) return 0;
    if ((flags & 0x0040) && stage != 5) return 0;
  }
  if (flags & 0x0300) {
    const int road = Guide_GetRoadClass(app, point);
    if ((flags & 0x0100) && road != 1) return 0;
    if ((flags & 0x0200) && road == 1) return 0;
  }
  return 1;
}

int NaviSkin_DrawText(MViewerApp* app, const char16_t* text, const NaviSkinText* t) {
  if (!app || !app->display || !text || !t) return NAV_EFAILED;
  IDisplay* d = app->display;
  NavRect r = rect_of(t->box);
  if (t->box.background != kNoColour) IDisplay_FillRect(d, &r, 0, t->box.background);
  IDisplay_SetColor(d, NAV_COLOR_TEXT, t->textColour);
  // Styles other than 0 and 1 use the normal font without any height limit.
  int font = NAV_FONT_NORMAL;
  IFont* replacement = nullptr;
  if (t->fontStyle == 1) {
    font = NAV_FONT_LARGE;
  } else if (t->fontStyle == 0) {
    const int height = Util_GetFontHeight(d);
    if (t->maxFontHeight != 255 && height > t->maxFontHeight)
      replacement = app->stdFont;
    else if (t->minFontHeight != 255 && height < t->minFontHeight)
      replacement = app->savedNormalFont;
  }
  // The normal font is swapped for this one text and put back below. Without the restore, later
  // texts would be measured and drawn in the replacement. A null replacement leaves the font as it
  // is.
  IFont* previous = replacement ? IDisplay_SetFont(d, NAV_FONT_NORMAL, replacement) : nullptr;
  const int result = IDisplay_DrawText(d, font, text, -1, r.x, r.y, &r, t->textFlags | NAV_TEXT_TRANSPARENT);
  if (replacement) IDisplay_SetFont(d, NAV_FONT_NORMAL, previous);
  // Only a text that was really drawn counts for the parts that depend on it.
  if (result == NAV_SUCCESS) add_drawn(app, t->box.id);
  return result;
}

const char* NaviSkin_TurnPackage(MViewerApp* app, int k) {
  const NaviSkinState& st = state(app);
  if (NaviSkin_Level(app) == 2) {
    // The bounds test comes before the record is read, so a position outside the list gets the
    // skin's own package.
    const bool own = k >= 0 && k < st.turnParts.count && st.turnParts.items[k].package[0];
    return own ? st.turnParts.items[k].package : st.packageName;
  }
  return k == 0 ? st.packageName : kGuidancePackage;
}

// ---- The reveal timer ----

void NaviSkin_OnRevealTimer(void* data) {
  auto* app = static_cast<MViewerApp*>(data);
  if (!app) return;
  NaviSkinState& st = state(app);
  // Off the map screen the step is dropped and the timer not armed again. The counter goes back to
  // 0, so the next paint of the part begins a new reveal.
  if (app->screenMode != MODE_MAP || !st.revealing) {
    st.revealCounter = 0;
    return;
  }
  // The count stops at 254 because 255 is kept for a finished reveal.
  if (st.revealCounter < 254) ++st.revealCounter;
  const bool whole = reveal_step(app);
  if (whole) {
    st.revealCounter = 255;
  } else if (!arm_reveal(app)) {
    // No further tick will come, so the part is shown whole now instead of staying cut off.
    st.revealCounter = 255;
    if (st.revealing->picture) IImage_Draw(st.revealing->picture, st.revealing->x, st.revealing->y);
  }
  // This step is drawn outside a paint, so the display has to be updated here for it to become
  // visible.
  if (app->display) IDisplay_Update(app->display, 1);
}

// The timer is cancelled by the same function and data pointer that armed it, so both must match
// arm_reveal.
void NaviSkin_StopReveal(MViewerApp* app) {
  if (!app) return;
  state(app).revealCounter = 0;
  if (app->shell) IShell_CancelTimer(app->shell, NaviSkin_OnRevealTimer, app);
}

// The applet's suspend: the one timer of the navigation screen is the reveal's.
void NaviSkin_StopBlink(MViewerApp* app) { NaviSkin_StopReveal(app); }

// ---- Painting ----

void NaviSkin_Paint(MViewerApp* app) {
  if (!app || !app->display) return;
  NaviSkinState& st = state(app);
  IDisplay* d = app->display;
  // Cleared before composing, because the overlay's painters fill the list that the part tests
  // read.
  st.drawnCount = 0;                        // 1
  st.drawnDistance[0] = 0;
  // Composed ahead of the first pass although it is copied after it: a part behind the texts may
  // depend on whether a text was drawn. If no overlay can be made, the box and parts are still
  // painted, but parts conditioned on overlay entries stay hidden.
  IBitmap* overlay = compose_overlay(app);  // 2
  NavRect clip{};                           // 3
  IDisplay_GetClipRect(d, &clip);
  IDisplay_SetClipRect(d, &st.screenRect);
  paint_stage_box(app);     // 4
  paint_parts(app, false);  // 5
  if (overlay) {            // 6
    // Pixels in the key colour are skipped, so the stage box and the first-pass parts remain
    // visible around the texts.
    IDisplay_BitBlt(d, 0, 0, st.screenRect.dx, st.screenRect.dy, overlay, 0, 0, NAV_ROP_TRANSPARENT);
    Nav_ReleaseAndClear(overlay);
  }
  paint_parts(app, true);          // 7
  IDisplay_SetClipRect(d, &clip);  // 8
}

int NaviSkin_PaintCallback(MViewerApp* app) {
  NaviSkin_Paint(app);
  return 1;
}

// Lowers the normal font for the whole painter call when it is taller than the skin allows.
// NaviSkin_DrawText may swap it again inside, and puts back the font set here. With no layout
// active or no painter set it returns 1 without painting.
int NaviSkin_PaintWithFontLimit(MViewerApp* app) {
  if (!app) return 1;
  NaviSkinState& st = state(app);
  if (st.naviMode == 0 || !st.painter) return 1;
  IDisplay* d = app->display;
  IFont* previous = nullptr;
  const bool limit = d && st.maxFontHeight != 255 && Util_GetFontHeight(d) > st.maxFontHeight && app->stdFont;
  if (limit) previous = IDisplay_SetFont(d, NAV_FONT_NORMAL, app->stdFont);
  const int result = st.painter(app);
  if (limit) IDisplay_SetFont(d, NAV_FONT_NORMAL, previous);
  return result;
}

// The guidance's text display reaches the screen painter of the layout shown.
int NaviScreen_ShowTextGuidance(MViewerApp* app, int, int) { return NaviSkin_PaintWithFontLimit(app); }

// ---- Map drawers and the map screen's questions ----

int NaviSkin_DrawMap(MViewerApp* app, const NavRect*, std::int32_t longitude, std::int32_t latitude, int scale,
                     int zoom, int angle) {
  IMViewer* v = app && app->map ? app->map->viewer : nullptr;
  if (!v) return 0;
  const NavRect& area = state(app).mapArea;
  // The zoom goes in the low 16 bits and the angle, rounded to the nearest ten and divided by ten,
  // above them. Zoom 3 with angle 47 gives (47 + 5) / 10 = 5 and the word 0x00050003.
  const std::uint32_t word = (static_cast<std::uint32_t>(zoom) & 0xFFFF) | static_cast<std::uint32_t>((angle + 5) / 10)
                                                                               << 16;
  const nav::viewer::ViewRect r{area.x, area.y, area.dx, area.dy};
  return IMViewer_Ops(v)->Draw(v, app->graphics, &r, longitude, latitude, scale, word);
}

// This layout draws no map here. It matches the drawer signature, paints the status icons and
// reports success.
int NaviSkin_DrawTbtMap(MViewerApp* app, const NavRect*, std::int32_t, std::int32_t, int, int, int) {
  if (app) MapScreen_DrawStatusIcons(app);
  return 1;
}

// Fills the box directly on the current destination and records no id, so parts cannot depend on
// it. The plain map and a box without a size draw nothing.
void NaviSkin_DrawBackBox(MViewerApp* app) {
  if (!app || !app->display) return;
  const NaviSkinState& st = state(app);
  const NaviSkinBox& b = st.backBox;
  if (st.naviMode == 0 || b.dx <= 0 || b.dy <= 0) return;
  const NavRect r = rect_of(b);
  IDisplay_DrawRect(app->display, &r, NAV_RGB_NONE, b.background, NAV_RECT_FILL);
}

int NaviSkin_HasStateIcon(MViewerApp* app) {
  if (!app) return 0;
  const NaviSkinState& st = state(app);
  return st.naviMode != 0 && st.stateIcon.x != -1 && st.stateIcon.y != -1 ? 1 : 0;
}
