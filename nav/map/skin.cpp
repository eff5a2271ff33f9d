// Navigation skins: choosing one of the six packages by layout mode, route and screen width, and
// reading its layout strings into the skin block of the applet record. A layout string is a list
// of comma-separated fields; every field is cut to the length its reading allows, so nothing in
// a package can run a record past its end. A package file in the data folder is read the same way.
#include "nav/map/skin.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "nav/applet/core/core.h"
#include "nav/applet/res.h"
#include "nav/env/helpers.h"
#include "nav/map/map.h"
#include "nav/shell/shell.h"

namespace {

constexpr char kMapSkin[] = "naviparts.bar", kWideMapSkin[] = "naviparts4.bar";
constexpr char kTbtSkin[] = "naviparts2.bar", kWideTbtSkin[] = "naviparts5.bar";
constexpr char kWalkSkin[] = "naviparts3.bar", kWideWalkSkin[] = "naviparts6.bar";
constexpr int kNarrowWidth = 240;

// Field length limits.
constexpr std::size_t kNumberChars = 7, kBoxField8Chars = 11, kHexChars = 15, kNameChars = 31, kWideChars = 63,
                      kScaleChars = 3, kNameMax = 15;
constexpr std::uint32_t kNoColour = 0xFFFFFFFFu;

NaviSkinState& state(MViewerApp* app) { return app->naviSkin; }

// ---- Entries and fields ----

// Text entry `id` of the skin package in the system code page, at most `limit` characters
// (bytes); nullopt when it is missing or empty.
std::optional<std::string> load_entry(MViewerApp* app, std::uint32_t id, std::size_t limit = 255) {
  const NaviSkinState& st = state(app);
  if (!st.packageName || !app->shell) return std::nullopt;
  char16_t wide[256] = {};
  if (IShell_LoadResString(app->shell, st.packageName, static_cast<std::int32_t>(id), wide, sizeof wide) <= 0 ||
      !wide[0])
    return std::nullopt;
  char narrow[512] = {};
  Helper_WideToAnsi(wide, -1, narrow, sizeof narrow);
  std::string text(narrow, std::min(std::strlen(narrow), limit));
  if (text.empty()) return std::nullopt;
  return text;
}

// Field n (from 1) cut to `limit` characters; nullopt when the text has fewer than n - 1 commas.
std::optional<std::string> field(const std::string& text, int n, std::size_t limit) {
  std::size_t start = 0;
  for (int i = 1; i < n; ++i) {
    const std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) return std::nullopt;
    start = comma + 1;
  }
  const std::size_t end = std::min(text.find(',', start), text.size());
  return text.substr(start, std::min(end - start, limit));
}

// The leading decimal number (blanks and a sign allowed), 0 when there is none, held in the
// range of an int.
int leading_decimal(const std::string& f) {
  errno = 0;
  const long v = std::strtol(f.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
}

// Readers of one field: each answers false when the field is missing (reading stops there);
// an empty field leaves the default.
struct Fields {
  const std::string& text;
  bool decimal(int n, std::int32_t& out, std::size_t limit = kNumberChars) const {
    auto f = field(text, n, limit);
    if (!f) return false;
    if (!f->empty()) out = leading_decimal(*f);
    return true;
  }
  template <class T>
  bool decimal_as(int n, T& out, std::size_t limit = kNumberChars) const {
    std::int32_t v = static_cast<std::int32_t>(out);
    if (!decimal(n, v, limit)) return false;
    out = static_cast<T>(v);
    return true;
  }
  bool hex(int n, std::uint32_t& out) const {
    auto f = field(text, n, kHexChars);
    if (!f) return false;
    out = f->empty() ? 0 : static_cast<std::uint32_t>(std::strtoul(f->c_str(), nullptr, 16));
    return true;
  }
  // RRGGBB as the colour word 0xBBGGRR00; empty: no colour.
  bool colour(int n, std::uint32_t& out, std::size_t limit = kNumberChars) const {
    auto f = field(text, n, limit);
    if (!f) return false;
    if (f->empty()) {
      out = kNoColour;
      return true;
    }
    const std::uint32_t rgb = static_cast<std::uint32_t>(std::strtoul(f->c_str(), nullptr, 16)) & 0xFFFFFF;
    out = NAV_RGB(rgb >> 16, rgb >> 8, rgb);
    return true;
  }
  // A name of at most 15 characters; a longer one counts as missing and leaves `out` empty.
  bool name(int n, char (&out)[16]) const {
    auto f = field(text, n, kNameChars);
    if (!f || f->size() > kNameMax) {
      out[0] = 0;
      return false;
    }
    std::memcpy(out, f->c_str(), f->size() + 1);
    return true;
  }
};

// ---- Lists ----

// Appends `item`; false when the list cannot grow ("General Error" is shown).
template <class T>
bool append(MViewerApp* app, NaviSkinList<T>& list, const T& item) {
  // Grows through the published helper table's slot when there is one.
  auto realloc_fn = HelperSlot<29>();
  if (!realloc_fn) realloc_fn = Helper_Realloc;
  void* grown = realloc_fn(list.items, sizeof(T) * static_cast<std::size_t>(list.count + 1));
  if (!grown) {
    Applet_ShowErrorText(app, APPERR_GENERAL);
    return false;
  }
  list.items = static_cast<T*>(grown);
  list.items[list.count++] = item;
  return true;
}

template <class T>
void free_list(NaviSkinList<T>& list) {
  Helper_Free(list.items);
  list.items = nullptr;
  list.count = 0;
}

// ---- Image parts ----

std::uint16_t guide_slot_of(std::uint16_t id) {
  if (id >= 1010 && id <= 1019) return static_cast<std::uint16_t>((id - 1010) / 2);
  struct Range {
    std::uint16_t first, last;
  };
  static constexpr Range ranges[] = {{1101, 1109}, {1110, 1118}, {1201, 1209}, {1301, 1309}, {1600, 1608},
                                     {1700, 1708}, {1800, 1808}, {1900, 1908}, {2200, 2208}};
  for (const Range& r : ranges)
    if (id >= r.first && id <= r.last) return static_cast<std::uint16_t>(id - r.first);
  return 0;
}

NavImageInfo picture_info(IImage* image) {
  NavImageInfo info{};
  if (image) IImage_GetInfo(image, &info);
  return info;
}

bool owns_picture(const NaviSkinPart& p) { return p.picture && p.package[0] && p.imageId != -1; }

void release_picture(NaviSkinPart& p) {
  if (owns_picture(p)) IImage_Release(p.picture);
  p.picture = nullptr;
}

int image_base(MViewerApp* app) { return NaviSkin_Level(app) == 0 ? 5001 : 6001; }

// The part's picture from its image id and package: a skin image (shared) or its own. The
// picture it had is released first, by the package it came from.
void bind_picture(MViewerApp* app, NaviSkinPart& p) {
  if (p.imageId == -1) return;
  if (!p.package[0]) {
    const int index = p.imageId - image_base(app);
    if (index >= 0 && index < kNaviSkinImages) p.picture = state(app).images[index];
    return;
  }
  p.picture = Res_LoadImage(app->shell, p.package, static_cast<std::uint32_t>(static_cast<std::uint16_t>(p.imageId)));
}

void resolve_position(MViewerApp* app, NaviSkinPart& p) {
  const NaviSkinState& st = state(app);
  const NavImageInfo own = picture_info(p.picture);
  const int w = own.width * p.scale, h = own.height * p.scale;
  const bool sized = p.picture != nullptr;
  const NaviSkinPart* parent = p.parentId == 0xFFFF ? nullptr : NaviSkin_FindPart(app, p.parentId);
  if (parent && !parent->picture) parent = nullptr;
  const NavImageInfo pi = picture_info(parent ? parent->picture : nullptr);
  const int px = parent ? parent->x : 0, py = parent ? parent->y : 0;
  const int pw = parent ? pi.width * parent->scale : 0, ph = parent ? pi.height * parent->scale : 0;
  const NavRect& s = st.screenRect;
  const std::uint32_t a = p.anchors;
  // One axis: `fill` takes the parent's place, `far` aligns the far edges (the parent's, else the
  // screen's), `before` ends the part at its offset, `centre` centres it; otherwise the offset is
  // from the parent. Only a part with a picture has a size to align.
  auto axis = [&](int offset, int parent_at, int parent_extent, int extent, int screen_at, int screen_extent,
                  std::uint32_t fill, std::uint32_t far, std::uint32_t before, std::uint32_t centre) {
    if (a & fill) return parent_at;
    if (a & far) return !sized ? offset : parent ? parent_at + parent_extent - extent : screen_at + screen_extent - extent;
    if (a & before) return offset + parent_at - extent;
    if (a & centre)
      return !sized ? offset : parent ? parent_at + (parent_extent - extent) / 2 : screen_at + (screen_extent - extent) / 2;
    return offset + parent_at;
  };
  const int x = axis(p.x, px, pw, w, s.x, s.dx, 0x0400, 0x0800, 0x0008, 0x0001);
  const int y = axis(p.y, py, ph, h, s.y, s.dy, 0x1000, 0x2000, 0x0020, 0x0002);
  p.x = static_cast<std::int16_t>(x);
  p.y = static_cast<std::int16_t>(y);
}

void clear_part(NaviSkinPart& p, std::uint16_t id) {
  p = NaviSkinPart{};
  p.parentId = 0xFFFF;
  p.reserved = 255;
  p.scale = 1;
  p.imageId = static_cast<std::int16_t>(id);
  p.conditionId = 0xFFFF;
  p.id = id;
  p.onScreen = 1;
}

// Reads image part `id` (entry `entry`, the same but in old skins) into `p`, initialised first.
// -> false when the entry is missing or rejected (the record keeps what was read).
bool read_part(MViewerApp* app, std::uint16_t id, NaviSkinPart& p, std::uint32_t entry = 0) {
  clear_part(p, id);
  auto text = load_entry(app, entry ? entry : id);
  if (!text) return false;
  const Fields f{*text};
  if (!f.decimal_as(1, p.x, kWideChars)) return false;
  if (!f.decimal_as(2, p.y, kWideChars)) return false;
  bind_picture(app, p);
  const int level = NaviSkin_Level(app);
  if (level == 0) return true;
  [&] {
    if (!f.hex(3, p.anchors)) return;
    if (!f.decimal_as(4, p.parentId)) return;
    if (!f.hex(5, p.displayFlags)) return;
    if (!f.decimal(6, p.motionLength)) return;
    if (!f.decimal(7, p.motionMode)) return;
    if (!f.decimal_as(8, p.reserved)) return;
    if (level < 2) return;
    if (!f.decimal_as(9, p.scale, kScaleChars)) return;
    std::int32_t image = p.imageId;
    if (!f.decimal(10, image)) return;
    release_picture(p);
    if (image != -1) p.imageId = static_cast<std::int16_t>(image);
    const bool named = f.name(11, p.package);
    bind_picture(app, p);
    if (!named) return;
    f.decimal_as(12, p.conditionId);
  }();
  p.guideSlot = guide_slot_of(p.conditionId);
  if (p.x != -1 && p.y != -1) resolve_position(app, p);
  if (p.picture) {
    const NavImageInfo info = picture_info(p.picture);
    const NavRect r{p.x, p.y, static_cast<std::int16_t>(info.width * p.scale),
                    static_cast<std::int16_t>(info.height * p.scale)};
    if (!Util_RectsIntersect(&r, &state(app).screenRect)) p.onScreen = 0;
  }
  return true;
}

// Parts from entry `first` on while they are present and accepted, with ids from `first_id` on.
// -> false after a failed growth.
bool read_part_list(MViewerApp* app, std::uint32_t first, NaviSkinList<NaviSkinPart>& list,
                    std::uint32_t first_id = 0) {
  if (!first_id) first_id = first;
  for (std::uint32_t entry = first, id = first_id; entry <= 0xFFFF && id <= 0xFFFF; ++entry, ++id) {
    NaviSkinPart p{};
    if (!read_part(app, static_cast<std::uint16_t>(id), p, entry)) {
      release_picture(p);
      return true;
    }
    if (!append(app, list, p)) {
      release_picture(p);
      return false;
    }
  }
  return true;
}

// ---- Boxes and texts ----

void clear_box(NaviSkinBox& b, std::uint16_t id) {
  b = NaviSkinBox{};
  b.reserved = 255;
  b.parentId = 0xFFFF;
  b.id = id;
}

enum class BoxRead { missing, rejected, partial, complete };

// The box fields of `text`: rectangle and background required; at level 2.0 the parent offset,
// the screen test and fields 7 and 8. `complete` when the fields up to 8 (old: 5) exist.
BoxRead read_box(MViewerApp* app, const Fields& f, NaviSkinBox& b) {
  const NaviSkinState& st = state(app);
  for (int n = 1; n <= 4; ++n) {
    std::int16_t* v[] = {&b.x, &b.y, &b.dx, &b.dy};
    if (!f.decimal_as(n, *v[n - 1], kWideChars)) return BoxRead::rejected;
  }
  if (b.dx == -1) b.dx = st.screenRect.dx;
  if (b.dy == -1) b.dy = st.screenRect.dy;
  if (!f.colour(5, b.background)) return BoxRead::rejected;
  if (NaviSkin_Level(app) == 0) return BoxRead::complete;
  const bool parent = f.decimal_as(6, b.parentId);
  if (parent && b.parentId != 0xFFFF) {
    if (const NaviSkinPart* p = NaviSkin_FindPart(app, b.parentId)) {
      b.x = static_cast<std::int16_t>(b.x + p->x);
      b.y = static_cast<std::int16_t>(b.y + p->y);
    }
  }
  if (!Util_RectsIntersect(reinterpret_cast<const NavRect*>(&b.x), &st.screenRect)) return BoxRead::rejected;
  if (!parent || !f.hex(7, b.displayFlags) || !f.decimal_as(8, b.reserved, kBoxField8Chars)) return BoxRead::partial;
  return BoxRead::complete;
}
static_assert(offsetof(NaviSkinBox, y) == 2 && offsetof(NaviSkinBox, dy) == 6, "the rectangle reads as a NavRect");

// The first field after the box: 10 at level 2.0, 6 at the old level.
int after_box(MViewerApp* app) { return NaviSkin_Level(app) == 0 ? 6 : 10; }

void clear_text(NaviSkinText& t, std::uint16_t id) {
  t = NaviSkinText{};
  clear_box(t.box, id);
  t.textColour = 0xFFFFFF00;
  t.maxFontHeight = t.minFontHeight = 255;
}

bool read_text(MViewerApp* app, std::uint16_t id, NaviSkinText& t) {
  clear_text(t, id);
  auto text = load_entry(app, id);
  if (!text) return false;
  const Fields f{*text};
  if (read_box(app, f, t.box) != BoxRead::complete) return false;
  const int n = after_box(app);
  if (!f.colour(n, t.textColour)) return true;
  if (NaviSkin_Level(app) == 0) {
    f.decimal_as(7, t.fontStyle);
    return true;
  }
  if (!f.decimal_as(11, t.fontStyle)) return true;
  if (!f.hex(12, t.textFlags)) return true;
  if (!f.decimal_as(13, t.maxFontHeight)) return true;
  f.decimal_as(14, t.minFontHeight);
  return true;
}

bool read_text_list(MViewerApp* app, std::uint32_t first, NaviSkinList<NaviSkinText>& list) {
  for (std::uint32_t id = first; id <= 0xFFFF; ++id) {
    NaviSkinText t{};
    if (!read_text(app, static_cast<std::uint16_t>(id), t)) return true;
    if (!append(app, list, t)) return false;
  }
  return true;
}

std::uint8_t command_code(const std::optional<std::string>& word) {
  if (!word) return 0;
  static constexpr const char* words[] = {"mode",    "modenext", "modeprev", "menu", "reroute",   "zoomin",
                                          "zoomout", "setscale", "ruduvuz",  "info", "setscale2", "zoom"};
  static constexpr std::uint8_t codes[] = {1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  for (std::size_t i = 0; i < sizeof codes; ++i)
    if (*word == words[i]) return codes[i];
  return 0;
}

// The three numbers of a dotted version, -1 for a missing one.
void version_numbers(const char* text, int out[3]) {
  out[0] = out[1] = out[2] = -1;
  const char* p = text;
  for (int i = 0; i < 3 && p && *p; ++i) {
    out[i] = std::atoi(p);
    p = std::strchr(p, '.');
    if (p) ++p;
  }
}

}  // namespace

// ---- Choosing ----

int NaviSkin_Pick(MViewerApp* app, int mode) {
  if (!app) return 0;
  NaviSkinState& st = state(app);
  const bool wide = st.screenRect.dx > kNarrowWidth;
  const bool route = Guide_HasRouteLine(app) == 1;  // a road route line
  if (!route) {
    if (mode != 1) return 0;
    st.ownMode = st.nextMode = st.prevMode = 1;
    st.packageName = wide ? kWideWalkSkin : kWalkSkin;
  } else if (mode == 1) {
    st.ownMode = 1;
    st.nextMode = st.prevMode = st.nextModePending = st.prevModePending = 2;
    st.packageName = wide ? kWideMapSkin : kMapSkin;
  } else if (mode == 2) {
    st.ownMode = 2;
    st.nextMode = st.prevMode = st.nextModePending = st.prevModePending = 1;
    st.packageName = wide ? kWideTbtSkin : kTbtSkin;
  } else {
    return 0;
  }
  st.mapDrawer = st.ownMode == 2 ? NaviSkin_DrawTbtMap : NaviSkin_DrawMap;
  st.painter = NaviSkin_PaintCallback;
  st.keyFilter = st.ownMode == 2 ? NaviSkin_OnListKey : NaviSkin_OnKey;
  return 1;
}

// ---- Versions and parts ----

int NaviSkin_CompareVersion(MViewerApp* app, const char* version) {
  int own[3], other[3];
  version_numbers(app ? state(app).version : "", own);
  version_numbers(version ? version : "", other);
  for (int i = 0; i < 3; ++i)
    if (own[i] != other[i]) return own[i] < other[i] ? -1 : 1;
  return 0;
}

int NaviSkin_Level(MViewerApp* app) {
  if (NaviSkin_CompareVersion(app, "2.0.0") < 0) return 0;
  return NaviSkin_CompareVersion(app, "2.0.1") <= 0 ? 1 : 2;
}

NaviSkinPart* NaviSkin_FindPart(MViewerApp* app, int id) {
  if (!app) return nullptr;
  NaviSkinState& st = state(app);
  const int index = id - image_base(app);
  return index >= 0 && index < st.parts.count ? &st.parts.items[index] : nullptr;
}

// ---- Loading and releasing ----

void NaviSkin_FreeParts(MViewerApp* app) {
  if (!app) return;
  NaviSkinState& st = state(app);
  for (IImage*& image : st.images) Nav_ReleaseAndClear(image);
  NaviSkin_StopReveal(app);
  st.revealing = nullptr;
  for (NaviSkinList<NaviSkinPart>* list : {&st.parts, &st.turnParts, &st.iconParts}) {
    for (int i = 0; i < list->count; ++i) release_picture(list->items[i]);
    free_list(*list);
  }
  // The single parts share skin images or hold pictures of their own.
  release_picture(st.compass);
  release_picture(st.stateIcon);
  for (NaviSkinList<NaviSkinText>* list : {&st.texts1101, &st.texts1110, &st.texts1201, &st.texts1301})
    free_list(*list);
  Nav_ReleaseAndClear(st.iconStrip);
  st.iconWidth = st.iconHeight = 0;
}

int NaviSkin_Load(MViewerApp* app) {
  if (!app) return 0;
  NaviSkinState& st = state(app);
  if (!st.packageName) return 1;
  NaviSkin_FreeParts(app);                        // 1
  std::memset(st.version, 0, sizeof st.version);  // 2
  std::strcpy(st.version, "0.0.0");
  if (auto v = load_entry(app, 200, 63); v && v->size() < sizeof st.version) std::strcpy(st.version, v->c_str());
  const int base = image_base(app);  // 3
  for (int i = 0; i < kNaviSkinImages; ++i) {
    st.images[i] = Res_LoadImage(app->shell, st.packageName, static_cast<std::uint32_t>(base + i));
    if (!st.images[i]) break;
  }
  // 4: old skins keep their parts in entries 1002 onward and name them 5001 onward.
  if (!read_part_list(app, NaviSkin_Level(app) == 0 ? 1002 : 6001, st.parts, static_cast<std::uint32_t>(base)))
    return 0;
  st.mapArea = NavRect{};  // 5
  if (auto text = load_entry(app, 1000)) {
    const Fields f{*text};
    std::int16_t* v[] = {&st.mapArea.x, &st.mapArea.y, &st.mapArea.dx, &st.mapArea.dy};
    for (int n = 1; n <= 4 && f.decimal_as(n, *v[n - 1], kWideChars); ++n) {
    }
    if (st.mapArea.dx == -1) st.mapArea.dx = st.screenRect.dx;
    if (st.mapArea.dy == -1) st.mapArea.dy = st.screenRect.dy;
  }
  if (static_cast<long>(st.mapArea.dx) * st.mapArea.dy > static_cast<long>(st.screenRect.dx) * st.screenRect.dy) {
    st.mapArea.dx = st.screenRect.dx;
    st.mapArea.dy = st.screenRect.dy;
  }
  if (st.mapArea.dx < 1 || st.mapArea.dy < 1) st.mapArea = st.screenRect;
  read_part(app, 1020, st.compass);  // 6
  release_picture(st.compass);       // only its place is used
  st.scaleBarX = st.scaleBarY = -1;  // 7
  if (auto text = load_entry(app, 1024)) {
    const Fields f{*text};
    std::int32_t x = 0, y = 0;
    if (f.decimal(1, x, kWideChars) && f.decimal(2, y, kWideChars)) {
      st.scaleBarX = static_cast<std::int16_t>(x);
      st.scaleBarY = static_cast<std::int16_t>(y);
    }
  }
  for (std::uint32_t id = 1010; id <= 1018; id += 2) {  // 8
    NaviSkinPart p{};
    if (!read_part(app, static_cast<std::uint16_t>(id), p)) {
      release_picture(p);
      break;
    }
    if (!append(app, st.turnParts, p)) {
      release_picture(p);
      return 0;
    }
  }
  if (!read_part(app, 1022, st.stateIcon)) {  // 9
    release_picture(st.stateIcon);
    std::memset(&st.stateIcon, 0xFF, sizeof st.stateIcon);
    st.stateIcon.picture = nullptr;
    st.stateIcon.package[0] = 0;
  }
  read_text(app, 1100, st.text1100);  // 10
  if (!read_text_list(app, 1101, st.texts1101) || !read_text_list(app, 1110, st.texts1110)) return 0;
  if (!read_part_list(app, 1600, st.iconParts)) return 0;          // 11
  st.iconStrip = Res_LoadImage(app->shell, st.packageName, 7001);  // 12
  st.iconWidth = st.iconHeight = static_cast<std::int16_t>(picture_info(st.iconStrip).width / 10);
  if (!read_text_list(app, 1201, st.texts1201)) return 0;  // 13
  read_text(app, 1200, st.text1200);
  if (!read_text_list(app, 1301, st.texts1301)) return 0;
  read_text(app, 1300, st.text1300);
  read_text(app, 1500, st.text1500);
  clear_box(st.bar.box, 1400);  // 14
  st.bar.emptyColour = 0x33333300;
  st.bar.filledColour = 0x47C8A100;
  if (auto text = load_entry(app, 1400)) {
    const Fields f{*text};
    if (read_box(app, f, st.bar.box) == BoxRead::complete) {
      const int n = after_box(app);
      if (f.colour(n, st.bar.emptyColour)) f.colour(n + 1, st.bar.filledColour);
    }
  }
  clear_box(st.backBox, 2000);  // 15
  if (auto text = load_entry(app, 2000)) read_box(app, Fields{*text}, st.backBox);
  clear_box(st.stageBox.box, 2100);  // 16
  st.stageBox.box.background = 0x90909000;
  st.stageBox.stageColours[0] = 0x47C8A100;
  st.stageBox.stageColours[1] = 0x00D2FF00;
  st.stageBox.stageColours[2] = 0x0000FF00;
  if (auto text = load_entry(app, 2100)) {
    const Fields f{*text};
    if (read_box(app, f, st.stageBox.box) == BoxRead::complete) {
      const int n = after_box(app);
      for (int i = 0; i < 3 && f.colour(n + i, st.stageBox.stageColours[i]); ++i) {
      }
    }
  }
  for (int i = 0; i < 3; ++i)
    st.softKeys[i] = command_code(load_entry(app, static_cast<std::uint32_t>(1 + i), 63));  // 17
  st.maxFontHeight = 255;                                                                   // 18
  if (auto text = load_entry(app, 51, 3)) st.maxFontHeight = static_cast<std::uint8_t>(leading_decimal(*text));
  return 1;
}
