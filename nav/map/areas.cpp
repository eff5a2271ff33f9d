// The screen areas: where the busy indicator's three images go (a fixed left image, the running
// animation and an image of the kind of wait) and how the animation runs, as strings 1650 and
// 1651 of "mviewer.bar" arrange them; the frames of the timer-driven arrangements.
#include <algorithm>

#include "nav/applet/res.h"
#include "nav/map/map.h"

namespace {

constexpr int kTextBytes = 128;

NavImageInfo info_of(IImage* image) {
  NavImageInfo info{};
  if (image) IImage_GetInfo(image, &info);
  return info;
}

// Image 17 for kind 1, 16 for kind 2, 18 for kind 3 (the applet keeps 15..18 in order).
IImage* kind_image(MViewerApp* app, int kind) {
  switch (kind) {
    case 1: return app->areaImages[2];
    case 2: return app->areaImages[1];
    case 3: return app->areaImages[3];
    default: return nullptr;
  }
}

// The layouts keep scale 1 (a drawing size beyond the picture's has no effect here).
void draw_image(IImage* image, int x, int y) {
  if (image) IImage_Draw(image, x, y);
}

void draw_images(MViewerApp* app) {
  ScreenAreas* a = app->areas;
  const std::uint32_t l = a->layout;
  if (l == 0 || l == 2 || (!a->leftImage && !a->kindImage)) return;
  if (l == 1 || l == 3 || l == 7) draw_image(a->leftImage, a->leftX, a->leftY);
  if (l == 1 || l == 4 || l == 5 || l == 6 || l == 7) draw_image(a->kindImage, a->kindX, a->kindY);
}

void draw_frame(MViewerApp* app) {
  ScreenAreas* a = app->areas;
  if (!a->animImage) return;
  IImage_DrawFrame(a->animImage, a->frame, a->animX, a->animY);
  if (app->display) IDisplay_Update(app->display, 0);
}

void on_frame_timer(void* data) {
  auto* app = static_cast<MViewerApp*>(data);
  ScreenAreas* a = app->areas;
  if (!a || !a->frameTimerOn) return;
  a->frame = static_cast<std::uint16_t>(a->frameCount ? (a->frame + 1) % a->frameCount : 0);
  draw_images(app);
  draw_frame(app);
  // A refused timer (the shell's slots are full) leaves the indicator on this frame.
  a->frameTimerOn = IShell_SetTimer(app->shell, static_cast<std::uint32_t>(std::max<int>(a->framePeriod, 1)), on_frame_timer, app) ==
                            NAV_SUCCESS
                        ? 1
                        : 0;
}

void show(MViewerApp* app) {
  ScreenAreas* a = app->areas;
  if (a->layout == 0) {
    if (!app->busyImage) return;
    NavRect strip{};
    ScreenAreas_TitleRect(app, &strip);
    if (app->display) IDisplay_DrawRect(app->display, &strip, NAV_RGB(255, 255, 255), NAV_RGB(255, 255, 255), NAV_RECT_FILL);
    draw_image(a->leftImage, a->leftX, a->leftY);
    draw_image(a->kindImage, a->kindX, a->kindY);
    IImage_Start(app->busyImage, a->animX, a->animY);
    return;
  }
  if (!app->busyImage) return;
  a->frame = 0;
  draw_images(app);
  // The applet's image, taken at every start: the applet loads its pictures again on a resume.
  a->animImage = app->busyImage;
  draw_frame(app);
  IShell_CancelTimer(app->shell, on_frame_timer, app);
  a->frameTimerOn = IShell_SetTimer(app->shell, static_cast<std::uint32_t>(std::max<int>(a->framePeriod, 1)), on_frame_timer, app) ==
                            NAV_SUCCESS
                        ? 1
                        : 0;
}

}  // namespace

int ScreenAreas_ParsePair(const char* text, int n, std::int16_t* first, std::int16_t* second) {
  *first = *second = 0;
  char field[kTextBytes];
  if (!Util_GetField(text, n, ',', field, sizeof field, 1)) return 0;
  const int a = Helper_atoi(field);
  if (!Util_GetField(text, n + 1, ',', field, sizeof field, 1)) return 0;  // one field: neither is taken
  *first = static_cast<std::int16_t>(a);
  *second = static_cast<std::int16_t>(Helper_atoi(field));
  return 1;
}

void ScreenAreas_Load(MViewerApp* app) {
  ScreenAreas* a = app ? app->areas : nullptr;
  if (!a) return;
  // The pictures were (re)loaded: nothing may still point at the ones before.
  IShell_CancelTimer(app->shell, on_frame_timer, app);
  a->frameTimerOn = 0;
  a->frame = 0;
  a->animImage = a->leftImage = a->kindImage = nullptr;
  a->indicatorMode = 0;
  a->marginX = a->marginY = 0;
  a->layout = static_cast<std::uint32_t>(a->areaValue);
  a->stripWidth = static_cast<std::uint16_t>(a->busyWidth);
  a->stripHeight = static_cast<std::uint16_t>(a->busyHeight);
  a->frameCount = static_cast<std::uint16_t>(a->busyFrameCount);
  a->frameWidth = static_cast<std::uint16_t>(a->busyFrameWidth);
  a->framePeriod = static_cast<std::int16_t>(a->busyFrameTime);
  a->scale = 1;
  a->index = 0;
  char text[kTextBytes];
  if (Res_LoadString(app->shell, RES_STR_AREAS, text, sizeof text) <= 0) return;
  char field[kTextBytes];
  if (!Util_GetField(text, 1, ',', field, sizeof field, 1) || !field[0]) return;
  const int mode = Util_ParseIntN(field, 8, 0);
  if (!ScreenAreas_ParsePair(text, 2, &a->marginX, &a->marginY)) return;  // two fields: mode 0
  a->indicatorMode = static_cast<std::uint8_t>(mode);
}

void ScreenAreas_TitleRect(MViewerApp* app, NavRect* out) {
  int width = 0, height = 0;
  Applet_GetScreenSize(app, &width, &height);
  const int strip = info_of(app->busyImage).height;
  *out = NavRect{0, static_cast<std::int16_t>(height - strip), static_cast<std::int16_t>(width), static_cast<std::int16_t>(strip)};
}

int ScreenAreas_SoftKeyAt(MViewerApp* app, int x, int y) {
  NavRect strip{};
  ScreenAreas_TitleRect(app, &strip);
  if (strip.dx <= 0 || strip.dy <= 0 || y < strip.y || y >= strip.y + strip.dy || x < strip.x || x >= strip.x + strip.dx)
    return 0;
  const int third = (x - strip.x) * 3 / strip.dx;
  return third == 0 ? KEY_SOFT1 : third == 1 ? KEY_SELECT : KEY_SOFT2;
}

void ScreenAreas_LayoutFor(MViewerApp* app, int kind, int width, int height) {
  ScreenAreas* a = app->areas;
  const NavImageInfo anim_info = info_of(app->busyImage);
  const NavImageInfo kind1 = info_of(kind_image(app, 1));
  int left = info_of(app->areaImages[0]).width, kind_w = kind1.width;
  const int kind_h = kind1.height;
  const int anim = anim_info.frame_width ? anim_info.frame_width : a->frameWidth;
  const std::uint32_t l = a->layout;
  if (l == 2) left = kind_w = 0;
  else if (l == 3) kind_w = 0;
  else if (l >= 4 && l <= 6) left = 0;
  const int total = anim + kind_w + left;
  int g = 0;  // the gap between images (the applet sets it to 0)
  const int w = width;
  // On a screen narrower than the three images the gap shrinks, below 0 when it must: the images
  // then overlap and the display's clip keeps every pixel on the screen.
  if (w < total + 2 * g) g = (w - total) / 2;
  const int x0 = (w - 2 * g - total) / 2;
  const int yk = 0, ya = 0;  // the kinds' and the animation's y offsets (the applet sets them to 0)
  (void)kind;
  a->scale = 1;
  std::int16_t* c = a->computed;
  auto put = [&](int i, int x, int y) {
    c[i] = static_cast<std::int16_t>(x);
    c[i + 1] = static_cast<std::int16_t>(y);
  };
  const int ys = height - anim_info.height;
  const int mx = a->marginX, my = a->marginY;
  if (a->indicatorMode == 0 || (a->indicatorMode == 1 && l == 7)) {
    const bool offsets = a->indicatorMode == 0;
    put(0, x0, ys);
    put(2, x0 + total + 2 * g - kind_w, ys + (offsets ? yk : 0));
    put(4, x0 + left + g, ys + (offsets ? ya : 0));
    return;
  }
  if (a->indicatorMode == 1 && l <= 6) {
    switch (l) {
      case 0: case 1:
        put(0, w - 2 * g - mx - total, my);
        put(2, w - mx - kind_w, my);
        put(4, c[0] + left + g, my);
        return;
      case 2: put(0, 0, 0); put(2, 0, 0); put(4, w - total - mx, my); return;
      case 3: put(0, w - mx - total - g, my); put(2, 0, 0); put(4, w - mx - anim, my); return;
      case 4: put(0, 0, 0); put(2, w - mx - kind_w, my); put(4, w - mx - total - g, my); return;
      case 5: put(0, 0, 0); put(2, w - std::max(kind_w, anim) - mx, my); put(4, c[2], c[3]); return;
      case 6: put(0, 0, 0); put(2, w - mx - kind_w, my - kind_h); put(4, w - mx - anim, my); return;
      default: break;
    }
  }
  for (int i = 0; i < 6; ++i) c[i] = static_cast<std::int16_t>(anim);
}

void ScreenAreas_Layout(MViewerApp* app, int kind) {
  int width = 0, height = 0;
  Applet_GetScreenSize(app, &width, &height);
  ScreenAreas_LayoutFor(app, kind, width, height);
}

void ScreenAreas_Place(MViewerApp* app, int kind) {
  ScreenAreas* a = app->areas;
  IImage* kind_picture = kind_image(app, kind);
  ScreenAreas_Layout(app, kind);
  a->leftImage = nullptr;
  if (app->areaImages[0]) {
    a->leftImage = app->areaImages[0];
    a->leftX = a->computed[0];
    a->leftY = a->computed[1];
    a->leftScale = a->scale;
  }
  a->kindImage = nullptr;
  if (kind_picture) {
    a->kindImage = kind_picture;
    a->kindX = a->computed[2];
    a->kindY = a->computed[3];
    a->kindScale = a->scale;
  }
  a->animX = a->computed[4];
  a->animY = a->computed[5];
}

void ScreenAreas_DrawBusyIcon(MViewerApp* app, int kind) {
  if (!app || !app->areas) return;
  if (kind == 4) kind = 3;
  ScreenAreas_Place(app, kind);
  show(app);
}

void ScreenAreas_RestoreTitle(MViewerApp* app) {
  ScreenAreas* a = app ? app->areas : nullptr;
  if (!a) return;
  if (a->layout != 0) {
    IShell_CancelTimer(app->shell, on_frame_timer, app);
    a->frameTimerOn = 0;
    a->frame = 0;
  } else if (app->busyImage) {
    IImage_Stop(app->busyImage);
  }
}

int ScreenAreas_GetLayout(MViewerApp* app) { return app && app->areas ? static_cast<int>(app->areas->layout) : 0; }

void ScreenAreas_Redraw(MViewerApp* app) {
  IMViewer* v = app && app->map ? app->map->viewer : nullptr;
  if (v && IMViewer_GetDownloadState(v) == 1 && app->busyShown) ScreenAreas_DrawBusyIcon(app, app->busyKind);
}
