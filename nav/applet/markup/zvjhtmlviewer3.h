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
  int (*Forward12)(IHtmlViewer3* self);                                                                // 12
  void (*Forward13)(IHtmlViewer3* self);                                                               // 13
  void (*Forward14)(IHtmlViewer3* self);                                                               // 14
  void (*SetNotifyFn)(IHtmlViewer3* self, HtmlNotifyFn function, void* user);                          // 15
  int (*SetData)(IHtmlViewer3* self, const char* page, std::int32_t mode);                             // 16
  int (*Forward17)(IHtmlViewer3* self);                                                                // 17
  void (*Stop)(IHtmlViewer3* self);                                                                    // 18
  std::int32_t (*FindElem)(IHtmlViewer3* self, const char* tag, std::int32_t index);                   // 19
  int (*Forward20)(IHtmlViewer3* self);                                                                // 20
  std::int32_t (*GetAttrValue)(IHtmlViewer3* self, std::int32_t element, const char* name, char* out,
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

// The styled menus of launcher pages (filled by the styled-menu unit).
void HtmlViewer3_ParseMenus(HtmlViewer3* control, const char* page);
void HvStyle_Draw(HtmlViewer3* control);
int HvStyle_HandleEvent(HtmlViewer3* control, std::uint16_t event, std::uint16_t key, std::uint32_t data);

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
