// The markup viewer control (IHtmlViewer3) and the helpers that read its zv_ tags straight from
// the page text. Pages are NUL-terminated 8-bit texts; a tag range is the index of a tag's "<" and
// the index of the ">" that ends it (the text length for a tag without one). Colours are colour
// values: blue in bits 24-31, green in 16-23, red in 8-15, 0 in bits 0-7.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nav/draw/draw.h"
#include "nav/html/html_notify.h"
#include "nav/html/html_viewer.h"
#include "nav/shell/shell.h"

// ---- Parse helpers (zvjhvparse.cpp) ----

// 0 when the token text[from..to) names `name` (written in lower case), else 1. The token's
// letters are taken as lower case and carriage returns and line feeds in it are skipped. A token
// longer than the name matches when it begins with it, unless the token is followed by "=".
int HvParse_MatchName(const char* text, int from, int to, const char* name);
// The index where the value of attribute `name` of the tag [start, end] begins (just after "=",
// or the end of a bare attribute, whose value is then empty), or -1.
int HvParse_FindAttr(const char* text, int start, int end, const char* name);
// The attribute's value, quoted or not, copied into `out` (at most size - 1 bytes and a NUL); the
// search for the value's end stops at index `limit`. -> `out`, or null when the attribute is
// missing (then `out` is untouched).
char* HvParse_GetAttr(const char* text, int limit, int start, int end, const char* name, char* out, int size);
// The value read as UTF-8 into `out` of `units` code units (cleared first, always terminated).
// -> `out`, or null when the attribute is missing or no memory is left.
char16_t* HvParse_GetAttrW(const char* text, int limit, int start, int end, const char* name, char16_t* out,
                           int units);
// The decimal value of the attribute (its first 15 characters), or `fallback` when missing.
int HvParse_GetAttrInt(const char* text, int start, int end, const char* name, int fallback);
// The colour value of the attribute ("#RRGGBB" or "RRGGBB"), or `fallback` when missing.
std::uint32_t HvParse_GetAttrColor(const char* text, int start, int end, const char* name, std::uint32_t fallback);
// A heap copy (Helper_Free) of document n of the page, or null.
char* HvParse_GetDocument(const char* page, int n);
// A heap copy of the first document whose "<html" tag has `id` exactly `id`, or null. *index gets
// the number of every document whose tag has an id, in turn (so the matching one's when found).
char* HvParse_FindDocumentById(const char* page, const char* id, int* index);
// The number of the first document whose "<html" tag has a `selected` attribute, else 0.
int HvParse_FindSelectedDocument(const char* page);
// 1 when an "<input" of the page has type "text" (any letter case), else 0.
int HvParse_HasTextInput(const char* page);
// The width of the longest leading part of `text` that fits `width` in the normal font and ends at
// a word boundary (or where a single word stops fitting); *count gets its length. -1 for an empty
// or missing text.
int HvParse_FitText(IDisplay* display, const char16_t* text, int width, int* count);

// ---- The control's own helpers (zvjhtmlviewer3.cpp) ----

// The first index in [from, to) of character `c` in `text`, else `fallback`.
int HtmlViewer3_FindChar(const char* text, int from, int to, char c, int fallback);
// The colour value of "#RRGGBB" or "RRGGBB" (first 15 characters); 0 for a non-hexadecimal text.
std::uint32_t HtmlViewer3_ParseColor(const char* text);
// The number of "<html" plus the number of "<zv_launcher" in the page, or 1 when both are 0.
int HtmlViewer3_CountDocuments(const char* page);
// 1 when the page contains "<zv_launcher", else 0.
int HtmlViewer3_HasLauncher(const char* page);

// ---- The control ----

struct IHtmlViewer3 : IBase {};

// The head that the markup viewer control and the popup control share: the slots both tables
// hold work on it alone, and the current HTML viewer stands in the sixth word of both records.
template <class Interface>
struct HtmlControlHead : Interface {
  std::int32_t refs;      // 1 when made; the second word, for IBase_AddRef
  IShell* shell;          // add-referenced
  IDisplay* display;      // CLSID_DISPLAY
  IModule* module;        // add-referenced
  IHtmlViewer* current;   // viewer_a or viewer_b; null when the control could not be made
};
// The head derives from its interface, so it is not standard-layout; both compilers lay it out as
// written, which the assertions hold them to.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(HtmlControlHead<IBase>, refs) == sizeof(void*));
static_assert(offsetof(HtmlControlHead<IBase>, current) == 5 * sizeof(void*));
#pragma GCC diagnostic pop

enum : int {
  HV3_BAR_TOP = 0,
  HV3_BAR_BOTTOM = 1,
  HV3_BAR_TOPICON = 2,
  HV3_BAR_LEFT = 3,
  HV3_BAR_COUNT = 4,
};

constexpr NavRGB HV3_WHITE = 0xFFFFFF00;

struct SoftKeyEntry {
  char action[1024];
  char accesskey[8];      // "soft1" .. "soft4"
  char16_t label[8];
  NavRGB text_colour;
  NavRGB band_colour;
};

struct ShortcutKeyEntry {
  char action[1024];
  char accesskey[8];
};

struct TabEntry {
  char16_t label[16];
  NavRGB text_colour;
  NavRGB band_colour;
  NavRGB selected_colour;
  char image_url[64];
  IImage* image;          // loaded with the tab; null when the URL gives none
};

// The slots that the markup viewer control and the popup control share (12, 13, 14, 19, 20 and
// 21): each forwards to the current HTML viewer in the sixth word of the record it is given.
int HtmlControl_Forward12(IBase* self);
void HtmlControl_Forward13(IBase* self);
void HtmlControl_Forward14(IBase* self);
std::int32_t HtmlControl_FindElem(IBase* self, const char* tag, std::int32_t index);
int HtmlControl_Forward20(IBase* self);
std::int32_t HtmlControl_GetAttrValue(IBase* self, std::int32_t element, const char* name, char* out, std::int32_t size);
// A new instance of the shell's class `clsid`, or null.
template <class T>
T* HtmlControl_Make(IShell* shell, std::uint32_t clsid) {
  void* made = nullptr;
  if (IShell_CreateInstance(shell, clsid, &made) != NAV_SUCCESS) return nullptr;
  return static_cast<T*>(made);
}

// ---- Styled menus ----

// One zv_menu without mode. Images are loaded when first drawn; the focused ones are released
// after each drawing but in style 25.
struct MenuEntry {
  IImage* guide_image;
  IImage* normal_image;
  IImage* focus_image;
  IImage* focus_image2;
  char guide_url[64];
  char normal_url[64];
  char focus_url[64];
  char focus2_url[64];
  char16_t title[32];
  char16_t guide[128];
  int first_item;          // -1 until the menu has an item
  int item_count;
  int selected;            // position within the menu
  char accesskey;
  NavRGB item_colour;
  NavRGB text_colour_gid;
  NavRGB bg_colour_gid;
};

// One zv_item.
struct MenuItemEntry {
  char16_t title[32];
  char16_t guide[128];
  char action[1024];
  NavRGB text_colour;
  NavRGB bg_colour;
  NavRGB text_colour_sel;
  NavRGB bg_colour_sel;
  NavRGB text_colour_gid;
  NavRGB bg_colour_gid;
  char accesskey;
  int align;               // 0 left, 1 centre, 2 right
};

// The zv_launcher values.
struct LauncherSettings {
  int menunum;
  int menuwidth;
  int stopframe;
  int xfontid;
  int font_hmax;
  IImage* up_image;
  IImage* down_image;
  IImage* bg_image;        // loaded when first drawn
  char bg_url[256];
  NavRGB bg_colour;
  int style;
  int clrexit;
};

// Style 25's animation.
enum : std::uint8_t {
  HVANIM_MENU = 0,         // between menus: frames 0-10
  HVANIM_ITEM = 1,         // between items: frames 0-2
  HVANIM_ENTER = 2,        // from the menus into the items: frames 0-8
  HVANIM_LEAVE = 3,        // back to the menus: frames 0-3
};
struct MenuAnimation {
  int frame;               // -1: no animation
  std::uint8_t phase;      // 0 idle, 1 running, 2 running a queued key
  std::uint8_t kind;       // HVANIM_*
  int direction;           // +1 down, -1 up
  int from_menu;           // the state the animation starts from
  int from_item;
  std::uint8_t from_focus;
  int before_menu;         // the state before the last key
  int before_item;
  std::uint8_t before_focus;
  std::uint16_t queue[2];
  int queued;
  int emptied;
  std::uint32_t start;     // Helper_GetUpTimeMS
  std::uint32_t last;
};

// The control's table of 24 slots (slots 4, 5 and 10 are empty).
struct HtmlViewer3Ops : IBaseOps {
  int (*HandleEvent)(IHtmlViewer3* self, std::uint16_t event, std::uint16_t key, std::uint32_t data);  // 2
  int (*Redraw)(IHtmlViewer3* self);                                                                   // 3
  void (*slot4)();
  void (*slot5)();
  void (*SetRect)(IHtmlViewer3* self, const NavRect* rect);                                            // 6
  void (*GetRect)(IHtmlViewer3* self, NavRect* out);                                                   // 7
  void (*SetProperties)(IHtmlViewer3* self, std::uint32_t properties);                                 // 8
  std::uint32_t (*GetProperties)(IHtmlViewer3* self);                                                  // 9
  void (*slot10)();
  int (*SetOption)(IHtmlViewer3* self, std::uint32_t id, std::uintptr_t value);                        // 11
  int (*Forward12)(IBase* self);                                                                       // 12
  void (*Forward13)(IBase* self);                                                                      // 13
  void (*Forward14)(IBase* self);                                                                      // 14
  void (*SetNotifyFn)(IHtmlViewer3* self, HtmlNotifyFn function, void* user);                          // 15
  int (*SetData)(IHtmlViewer3* self, const char* page, std::int32_t mode);                             // 16
  int (*Forward17)(IHtmlViewer3* self);                                                                // 17
  void (*Stop)(IHtmlViewer3* self);                                                                    // 18
  std::int32_t (*FindElem)(IBase* self, const char* tag, std::int32_t index);                          // 19
  int (*Forward20)(IBase* self);                                                                       // 20
  std::int32_t (*GetAttrValue)(IBase* self, std::int32_t element, const char* name, char* out,
                               std::int32_t size);                                                     // 21
  void (*RestoreState)(IHtmlViewer3* self, const char* state);                                         // 22
  std::int32_t (*SaveState)(IHtmlViewer3* self, char* out, std::int32_t size);                         // 23
};
static_assert(sizeof(HtmlViewer3Ops) == 24 * sizeof(void*));

// The control record.
struct HtmlViewer3 : HtmlControlHead<IHtmlViewer3> {
  IHtmlViewer* viewer_a;
  IHtmlViewer* viewer_b;
  IWeb* web;                       // option 0x31003; not add-referenced
  IGraphics* graphics;             // CLSID_GRAPHICS
  int current_index;               // 0: viewer_a, 1: viewer_b
  HtmlNotifyFn notify;
  void* notify_user;

  NavRect bar_rect[HV3_BAR_COUNT];
  IImage* bar_image[HV3_BAR_COUNT];
  char16_t* bar_text[HV3_BAR_COUNT];   // Helper_Malloc
  NavRGB bar_band[HV3_BAR_COUNT];
  NavRGB bar_text_colour[HV3_BAR_COUNT];
  int bar_overlap[HV3_BAR_COUNT];
  int bar_align[HV3_BAR_COUNT];        // 0 left, 1 centre, 2 right
  int bar_box_width[HV3_BAR_COUNT];    // -1: none
  int bar_box_height[HV3_BAR_COUNT];
  int bar_font_class[HV3_BAR_COUNT];   // -1: none
  int bar_font_hmax[HV3_BAR_COUNT];
  int bar_scale[HV3_BAR_COUNT];
  int bar_condition[HV3_BAR_COUNT];    // -1 always; see HtmlViewer3_BarShown

  std::int32_t marquee;                // first character of the running text; -1: none

  SoftKeyEntry* soft_keys;
  int soft_key_count;
  ShortcutKeyEntry* shortcut_keys;
  int shortcut_key_count;

  char* page;                          // working copy, kept while a multi-document page shows
  int multi;
  int shown;
  int document_count;

  NavRect tab_rect;
  TabEntry* tabs;
  int tab_count;
  int tab_scroll;

  int vspace;
  int hspace;
  NavRGB body_colour;

  NavRect rect;                        // the control
  NavRect inner;                       // the HTML area
  std::uint32_t properties;
  int unsized;                         // the HTML viewers have had no rectangle yet
  int menu_key_changed;

  int scrollbar_width;
  NavRGB scrollbar_track;
  NavRGB scrollbar_thumb;

  int launcher;
  std::uint8_t focus_area;
  std::uint8_t last_code;
  int font_height;

  HtmlNotify out;
  char method[4];
  char* base_url;                      // Helper_Malloc; cut to its folder
  int has_text_input;

  // The styled menu of a launcher page.
  MenuEntry* menus;
  MenuItemEntry* items;
  int menu_count;
  int item_count;
  int current_menu;
  LauncherSettings launcher_settings;
  MenuAnimation anim;

  HtmlViewer3Ops table;
};

// (shell, module, out) -> 0 with a new control in *out, or 1 (bad argument, no memory, a part that
// cannot be made) with *out null.
int IHtmlViewer3_New(IShell* shell, IModule* module, IHtmlViewer3** out);

// The slots by name.
inline std::uint32_t IHtmlViewer3_AddRef(IHtmlViewer3* c) { return c->ops->AddRef(c); }
inline std::uint32_t IHtmlViewer3_Release(IHtmlViewer3* c) { return c->ops->Release(c); }
inline int IHtmlViewer3_Redraw(IHtmlViewer3* c) { return NavOps<HtmlViewer3Ops>(c)->Redraw(c); }
inline void IHtmlViewer3_GetRect(IHtmlViewer3* c, NavRect* out) { NavOps<HtmlViewer3Ops>(c)->GetRect(c, out); }
inline int IHtmlViewer3_SetOption(IHtmlViewer3* c, std::uint32_t id, std::uintptr_t value) {
  return NavOps<HtmlViewer3Ops>(c)->SetOption(c, id, value);
}
inline void IHtmlViewer3_SetNotifyFn(IHtmlViewer3* c, HtmlNotifyFn fn, void* user) {
  NavOps<HtmlViewer3Ops>(c)->SetNotifyFn(c, fn, user);
}

inline int IHtmlViewer3_HandleEvent(IHtmlViewer3* c, std::uint16_t event, std::uint16_t key, std::uint32_t data) {
  return NavOps<HtmlViewer3Ops>(c)->HandleEvent(c, event, key, data);
}
inline int IHtmlViewer3_SetData(IHtmlViewer3* c, const char* page, std::int32_t mode) {
  return NavOps<HtmlViewer3Ops>(c)->SetData(c, page, mode);
}
inline void IHtmlViewer3_Stop(IHtmlViewer3* c) { NavOps<HtmlViewer3Ops>(c)->Stop(c); }
inline void IHtmlViewer3_SetProperties(IHtmlViewer3* c, std::uint32_t properties) {
  NavOps<HtmlViewer3Ops>(c)->SetProperties(c, properties);
}
inline std::uint32_t IHtmlViewer3_GetProperties(IHtmlViewer3* c) { return NavOps<HtmlViewer3Ops>(c)->GetProperties(c); }
inline void IHtmlViewer3_RestoreState(IHtmlViewer3* c, const char* state) { NavOps<HtmlViewer3Ops>(c)->RestoreState(c, state); }
inline std::int32_t IHtmlViewer3_SaveState(IHtmlViewer3* c, char* out, std::int32_t size) {
  return NavOps<HtmlViewer3Ops>(c)->SaveState(c, out, size);
}

// A heap copy of the page with "<%=$mif_version%>" replaced by the shell's version text and
// every other "<%=$" removed; null without memory.
char* HtmlViewer3_Preprocess(HtmlViewer3* control, const char* page);
// Reads the page's soft and shortcut keys (with the two default soft keys and only the part
// before the first "<html" when `defaults` is 1) and shows the labels.
void HtmlViewer3_ParseSoftKeys(HtmlViewer3* control, const char* page, int defaults);
// A heap copy (Helper_Free) of `address` cut at its last "/" when a "/" follows its "://"
// ("http://h/a/b.html" keeps "http://h/a"), or null without memory.
char* HtmlViewer3_FolderCopy(const char* address);
// `url` made absolute against the base folder: as it is without a base or with a ":", the base's
// scheme and host in front of one that begins with "/", else the base, "/" and the url. A heap
// copy (Helper_Free), or null without memory.
char* HtmlViewer3_ResolveLink(const char* base, const char* url);
// Hands `url` to the owner as a link, made absolute against the base address. -> 1.
int HtmlViewer3_NotifyLink(HtmlViewer3* control, const char* url);
// The "device:goto" links: -> 1 when `url` was one (and was handled).
int HtmlViewer3_GotoLink(HtmlViewer3* control, const char* url);
// Shows document n of a multi-document page.
void HtmlViewer3_ShowDocument(HtmlViewer3* control, int n);
// The HTML viewers' notify function.
void HtmlViewer3_OnHtmlNotify(void* control, HtmlNotify* record);
// A picture through the web interface of option 0x31003, or null.
IImage* HtmlViewer3_LoadImage(HtmlViewer3* control, const char* url);

// ---- Styled menus of launcher pages (zvjhtmlviewer3.cpp reads them, zvjhvstyle.cpp draws and
// drives them) ----

// Frees the old menus and reads the zv_launcher, zv_menu and zv_item tags of the page (a working
// copy: tag names are lower-cased in place).
void HtmlViewer3_ParseMenus(HtmlViewer3* control, char* page);
// Releases the menus' images, frees the arrays, clears the menu block and stops the animation.
void HtmlViewer3_FreeMenus(HtmlViewer3* control);
// The number of menus the styles draw and move through: `menunum`, at most the menus that exist.
int HvStyle_MenuLimit(const HtmlViewer3* control);
// The entry of the current menu's selected item, or null.
MenuItemEntry* HvStyle_CurrentItem(HtmlViewer3* control);
// Resets style 25's animation state (frame -1, nothing queued) and cancels its timer.
void HvStyle_ResetAnimation(HtmlViewer3* control);
// Draws the styled menu; with hit non-null also tests the pen at (px, py): *hit gets
// (index << 16) | kind (0 a menu image, 1 an item row) or -1. -> 1 when drawn, else 0.
int HvStyle_Draw(HtmlViewer3* control, int px, int py, int* hit);
// The item rows of the current menu in rectangle r (one row of fh + 4 pixels each).
void HvStyle_DrawItems(HtmlViewer3* control, const NavRect& r, int px, int py, int* hit);
// A guide box of up to three lines. -> 0 when no graphics object can draw it, else 1.
int HvStyle_DrawGuide(HtmlViewer3* control, const char16_t* text, const NavRect& g, NavRGB fill, NavRGB text_colour);
// Keys and pen of a launcher page. -> 1 handled, 0 not.
int HvStyle_HandleEvent(HtmlViewer3* control, std::uint16_t event, std::uint16_t key, std::uint32_t data);
// The arrow keys of style 200's grid. -> 1 handled, 0 with no grid.
int HvStyle_GridKey(HtmlViewer3* control, std::uint16_t key);
// Each of red, green and blue from `from` towards `to` by step / total (step held in 0..total).
NavRGB HvStyle_BlendColour(NavRGB from, NavRGB to, int step, int total);
// Style 25's animation timer.
void HvStyle_OnAnimTimer(void* control);

// The soft keys' labels on the host's soft-key bar, and its input-panel button while the page
// has a text input.
void HtmlViewer3_ShowSoftKeyLabels(HtmlViewer3* control);

// Page frame layout and drawing (zvjhtmlframe.cpp).
int HtmlViewer3_IsPortrait(const HtmlViewer3* control);
int HtmlViewer3_BarShown(const HtmlViewer3* control, int bar);
void HtmlViewer3_LayoutImageBar(HtmlViewer3* control, int bar);
void HtmlViewer3_LayoutTextBar(HtmlViewer3* control, int bar);
// Slot 6: lays out the frame and the HTML area for `rect` and hands the area to the HTML viewer.
void IHtmlViewer3_SetRect(IHtmlViewer3* self, const NavRect* rect);
int HtmlViewer3_DrawFrame(HtmlViewer3* control, int top_only);
void HtmlViewer3_OnAnimTimer(void* control);
// Draws the tab strip; with a pen point (pen != 0) also hit-tests it: -> (i << 16) | 2 for a
// pen on tab i, else 1.
int HtmlViewer3_DrawTabs(HtmlViewer3* control, int pen, int px, int py);
void HtmlViewer3_ScrollTabs(HtmlViewer3* control, int n);
// The tab strip's rectangle from the tabs read (all zero without tabs).
void HtmlViewer3_LayoutTabStrip(HtmlViewer3* control);
