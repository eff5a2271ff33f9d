// What the drawing objects share: the environment they draw through, its shared pen and brush
// state, the clip records, and the conversions between interface and platform rectangles.
#pragma once

#include <cstdint>

#include "nav/draw/draw.h"
#include "nav/draw/gdi_backend.h"

namespace nav {

// Private state of the drawing part (EnvContext::part_state[ENV_PART_DRAWING]).
struct DrawState {
  std::int32_t graphics_clip_extra;  // the last word of the graphics clip record
};
DrawState* Draw_State(EnvContext* env);

// The environment every drawing object finds at creation.
inline EnvContext* Draw_Env() { return Env_Current(); }

// Screen width and height, each taken modulo 65536.
inline int Draw_ScreenWidth(const EnvContext* env) { return static_cast<std::uint16_t>(env->screen_right - env->screen_left); }
inline int Draw_ScreenHeight(const EnvContext* env) { return static_cast<std::uint16_t>(env->screen_bottom - env->screen_top); }
inline RECT Draw_ScreenRect(const EnvContext* env) { return RECT{env->screen_left, env->screen_top, env->screen_right, env->screen_bottom}; }

inline RECT Draw_ToRect(const NavRect& r) { return RECT{r.x, r.y, r.x + r.dx, r.y + r.dy}; }
inline RECT Draw_ToRect(const EnvClip& c) { return RECT{c.x, c.y, c.x + c.dx, c.y + c.dy}; }

// Makes a clip record's rectangle the platform clip region; 0 without a current context.
inline int Draw_ClipTo(EnvContext* env, const EnvClip& clip) { return Gdi_SetClipRect(env->dc, Draw_ToRect(clip)); }

// Brings the pen (and, when asked, the brush) in use to the wanted colours, making new solid
// ones only when a colour differs.
void Display_SyncPenBrush(EnvContext* env, bool with_brush);

// The five-point frame of x..x+dx-1, y..y+dy-1 with the current pen.
void Draw_Frame(EnvContext* env, int x, int y, int dx, int dy);

// The text-clip intersection of two interface rectangles (corners and edge crossings, four
// points or none); false when they give none.
bool Draw_Intersect(const NavRect& a, const NavRect& b, NavRect* out);

}  // namespace nav
