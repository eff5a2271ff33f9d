// The markup viewer control (IHtmlViewer3).
#include "nav/applet/markup/zvjhtmlviewer3.h"

#include <algorithm>
#include <cstring>

#include "nav/env/helpers.h"
#include "nav/html/html_parse.h"

namespace {

// Runs the viewer control behind its method table: it splits a page into documents, reads the
// frame, key and menu tags and passes HTML to one of two inner viewers. control_set_data clears
// the former page, reads the tags from a copy and then shows a single document, a menu page or the
// selected document of several. Events pass the tabs, soft keys and access keys on their way to
// the current viewer. Links come back through HtmlViewer3_OnHtmlNotify, which follows goto links
// itself and reports the others to the owner's callback.
int count_of(const char* page, const char* part) {
  const std::size_t length = std::strlen(part);
  int n = 0;
  for (const char* p = std::strstr(page, part); p; p = std::strstr(p + length, part)) ++n;
  return n;
}

}  // namespace

// Looks at from up to but not including to and does not stop at a terminator, so to must lie
// within the text.
int HtmlViewer3_FindChar(const char* text, int from, int to, char c, int fallback) {
  for (int i = from; i < to; ++i)
    if (text[i] == c) return i;
  return fallback;
}

// Turns RRGGBB, with or without "#", into the NavRGB layout, which has the bytes the other way
// round: "#FF8000" becomes 0x0080FF00. Null, or a text that does not begin with hex digits, gives
// 0, which is black.
std::uint32_t HtmlViewer3_ParseColor(const char* text) {
  char value[16];
  Helper_strlcpy(value, text ? text : "", sizeof value);
  const char* digits = value[0] == '#' ? value + 1 : value;
  const unsigned long v = Helper_strtoul(digits, nullptr, 16);
  return static_cast<std::uint32_t>(((v & 0xFF) << 24) | (((v >> 8) & 0xFF) << 16) | (((v >> 16) & 0xFF) << 8));
}

// Adds up both kinds of document start, so two html tags and one zv_launcher tag count as 3. Null
// and a page with neither count as 1, which control_set_data takes as the single page case.
int HtmlViewer3_CountDocuments(const char* page) {
  if (!page) return 1;
  const int n = count_of(page, "<html") + count_of(page, "<zv_launcher");
  return n > 0 ? n : 1;
}

int HtmlViewer3_HasLauncher(const char* page) { return page && std::strstr(page, "<zv_launcher") ? 1 : 0; }

// ---- The control ----

#include <strings.h>

#include "nav/env/applet.h"
#include "nav/web/web.h"

#include "nav/env/class_ids.h"
#include "nav/host/host.h"

namespace {

// Used when the display reports a font height below 1, so that the layouts have a positive height
// to work with.
constexpr int kDefaultFontHeight = 19;

HtmlViewer3* control_of(IHtmlViewer3* self) { return static_cast<HtmlViewer3*>(self); }

// The head both controls share.
HtmlControlHead<IBase>* head_of(IBase* self) { return static_cast<HtmlControlHead<IBase>*>(self); }

void reset_bar_defaults(HtmlViewer3* c) {
  for (int bar = 0; bar < HV3_BAR_COUNT; ++bar) {
    // Scale 1 leaves a picture at its own size. In the other fields -1 means not given, and as a
    // condition it shows the bar at either width.
    c->bar_scale[bar] = 1;
    c->bar_condition[bar] = -1;
    c->bar_box_width[bar] = -1;
    c->bar_box_height[bar] = -1;
    c->bar_font_class[bar] = -1;
    c->bar_font_hmax[bar] = -1;
  }
}

void reset_scrollbar_defaults(HtmlViewer3* c) {
  c->scrollbar_width = 7;
  // Read as NavRGB, the two colours below are pure greens: E0 for the track and 60 for the thumb.
  c->scrollbar_track = 0x00E00000;
  c->scrollbar_thumb = 0x00600000;
}

void clear_bars(HtmlViewer3* c) {
  for (int bar = 0; bar < HV3_BAR_COUNT; ++bar) {
    Nav_ReleaseAndClear(c->bar_image[bar]);
    Helper_Free(c->bar_text[bar]);
    c->bar_text[bar] = nullptr;
    c->bar_condition[bar] = -1;
  }
}

void clear_tabs(HtmlViewer3* c) {
  // The entries own their pictures, so these go before the array that holds them.
  for (int i = 0; i < c->tab_count; ++i) Nav_ReleaseAndClear(c->tabs[i].image);
  Helper_Free(c->tabs);
  c->tabs = nullptr;
  c->tab_count = 0;
  c->tab_scroll = 0;
  c->tab_rect = NavRect{0, 0, 0, 0};
}

std::uint32_t control_release(IBase* self) {
  HtmlViewer3* c = control_of(static_cast<IHtmlViewer3*>(self));
  if (--c->refs > 0) return static_cast<std::uint32_t>(c->refs);
  // The timer holds c as its data and must not fire on freed memory, so it goes first.
  if (c->shell) IShell_CancelTimer(c->shell, HtmlViewer3_OnAnimTimer, c);
  HtmlViewer3_FreeMenus(c);
  // current points at viewer_a or viewer_b and holds no reference of its own, so it is cleared and
  // not released.
  c->current = nullptr;
  Nav_ReleaseAndClear(c->viewer_a);
  Nav_ReleaseAndClear(c->viewer_b);
  clear_bars(c);
  clear_tabs(c);
  Helper_Free(c->soft_keys);
  Helper_Free(c->shortcut_keys);
  Helper_Free(c->page);
  Helper_Free(c->base_url);
  Helper_Free(const_cast<char*>(c->out.address));
  Nav_ReleaseAndClear(c->graphics);
  Nav_ReleaseAndClear(c->display);
  // The shell goes late because the timer cancel and HtmlViewer3_FreeMenus above still need it.
  Nav_ReleaseAndClear(c->shell);
  Nav_ReleaseAndClear(c->module);
  Helper_Free(c);
  return 0;
}

// The content comes first, either menus or HTML, then the frame around it and the key labels. The
// result is that of HtmlViewer3_DrawFrame, or 0 without a viewer.
int control_redraw(IHtmlViewer3* self) {
  HtmlViewer3* c = control_of(self);
  if (!c->current) return 0;
  if (c->launcher)
    HvStyle_Draw(c, 0, 0, nullptr);
  else
    IHtmlViewer_Redraw(c->current);
  const int result = HtmlViewer3_DrawFrame(c, 0);
  HtmlViewer3_ShowSoftKeyLabels(c);
  return result;
}

void control_get_rect(IHtmlViewer3* self, NavRect* out) {
  HtmlViewer3* c = control_of(self);
  if (c->current && out) *out = c->rect;
}

void control_set_properties(IHtmlViewer3* self, std::uint32_t properties) {
  HtmlViewer3* c = control_of(self);
  if (!c->current) return;
  c->properties = properties;
  // Both viewers get the value, so that a later swap of current in control_restore_state does not
  // change how pages behave.
  IHtmlViewer_SetProperties(c->viewer_a, properties);
  IHtmlViewer_SetProperties(c->viewer_b, properties);
}

std::uint32_t control_get_properties(IHtmlViewer3* self) {
  HtmlViewer3* c = control_of(self);
  return c->current ? c->properties : 0;
}

}  // namespace

char* HtmlViewer3_FolderCopy(const char* address) {
  const std::size_t length = std::strlen(address);
  auto* copy = static_cast<char*>(Helper_Malloc(length + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, address, length + 1);
  if (const char* scheme = std::strstr(copy, "://")) {
    char* last = std::strrchr(copy, '/');
    if (last && last > scheme + 2) *last = '\0';
  }
  return copy;
}

namespace {

int control_set_option(IHtmlViewer3* self, std::uint32_t id, std::uintptr_t value) {
  HtmlViewer3* c = control_of(self);
  if (!c->current) return NAV_EREFUSED;
  // The pointer is kept without taking a reference, and control_release does not release it, so
  // the web object has to live as long as pictures are loaded through it.
  if (id == HTMLOPT_WEB) c->web = reinterpret_cast<IWeb*>(value);
  if (id == HTMLOPT_BASE_ADDRESS) {
    Helper_Free(c->base_url);
    const auto* address = reinterpret_cast<const char*>(value);
    c->base_url = address ? HtmlViewer3_FolderCopy(address) : nullptr;
  }
  IHtmlViewer_SetOption(c->viewer_a, id, value);
  return IHtmlViewer_SetOption(c->viewer_b, id, value);
}

void control_set_notify_fn(IHtmlViewer3* self, HtmlNotifyFn function, void* user) {
  HtmlViewer3* c = control_of(self);
  if (!c->current) return;
  c->notify = function;
  c->notify_user = user;
}

void control_stop(IHtmlViewer3* self) {
  HtmlViewer3* c = control_of(self);
  IShell_CancelTimer(c->shell, HtmlViewer3_OnAnimTimer, c);
  if (c->current) IHtmlViewer_Stop(c->current);
}

}  // namespace

// The slots that both controls hold: they forward to the current HTML viewer of the shared head.
namespace {
// There must be a current viewer here; the forwarding functions test for it before they call.
const IHtmlViewerOps* viewer_ops(IBase* self) { return NavOps<IHtmlViewerOps>(head_of(self)->current); }
int forward17(IHtmlViewer3* self) {
  IHtmlViewer* v = head_of(self)->current;
  // Without a viewer the result is 0; otherwise the low 8 bits of the slot's result are passed on.
  return v ? static_cast<std::uint8_t>(viewer_ops(self)->Slot17(v)) : 0;
}
}  // namespace

int HtmlControl_Forward12(IBase* self) {
  IHtmlViewer* v = head_of(self)->current;
  return v ? viewer_ops(self)->Slot12(v) : -1;
}
void HtmlControl_Forward13(IBase* self) {
  if (IHtmlViewer* v = head_of(self)->current) viewer_ops(self)->Slot13(v);
}
void HtmlControl_Forward14(IBase* self) {
  if (IHtmlViewer* v = head_of(self)->current) viewer_ops(self)->Slot14(v);
}
std::int32_t HtmlControl_FindElem(IBase* self, const char* tag, std::int32_t index) {
  IHtmlViewer* v = head_of(self)->current;
  return v ? IHtmlViewer_FindElem(v, tag, index) : -1;
}
int HtmlControl_Forward20(IBase* self) {
  IHtmlViewer* v = head_of(self)->current;
  return v ? viewer_ops(self)->Slot20(v) : -1;
}
std::int32_t HtmlControl_GetAttrValue(IBase* self, std::int32_t element, const char* name, char* out, std::int32_t size) {
  IHtmlViewer* v = head_of(self)->current;
  return v ? IHtmlViewer_GetAttrValue(v, element, name, out, size) : -1;
}

void HtmlViewer3_ShowSoftKeyLabels(HtmlViewer3* c) {
  for (int i = 0; i < c->soft_key_count; ++i) {
    const SoftKeyEntry& key = c->soft_keys[i];
    // The fifth character is the button number: "soft2" sets the label of button 2. A shorter name
    // has no such character and is skipped.
    if (std::strlen(key.accesskey) <= 4) continue;
    Host_SetInputPanelButton(c->has_text_input);
    Host_SetMenuBarLabels(key.accesskey[4] - '0', key.label);
  }
}

// ---- Pages ----

namespace {

constexpr NavRGB kSoftKeyBand = 0x80808000;

int length_of(const char* text) { return static_cast<int>(std::strlen(text)); }

// The index of the first `part` at or after `from`, or -1.
int find_from(const char* text, int from, const char* part) {
  // from must not lie past the end of the text, because the search starts there unchecked.
  const char* p = std::strstr(text + from, part);
  return p ? static_cast<int>(p - text) : -1;
}

// The end of the tag starting at `start`: its ">", or the end of the text.
int tag_end(const char* text, int start) {
  const int length = length_of(text);
  return HtmlViewer3_FindChar(text, start, length, '>', length);
}

// The part of the page the head tags are read from: up to its first "<html".
int head_limit(const char* page) {
  const int at = find_from(page, 0, "<html");
  return at >= 0 ? at : length_of(page);
}

// A size or distance of the frame: the attribute's number within the range of the display's
// coordinates, so that the layout's sums cannot overflow whatever number a page writes.
int frame_number(const char* page, int start, int end, const char* name, int fallback) {
  return std::clamp(HvParse_GetAttrInt(page, start, end, name, fallback), -32768, 32767);
}

int parse_align(const char* text, int start, int end) {
  char value[16];
  if (!HvParse_GetAttr(text, length_of(text), start, end, "align", value, sizeof value)) return 0;
  // 0 is left, 1 centre and 2 right, as the bar layouts read it. The value has to be wholly in
  // lower or upper case; "Center" counts as left.
  if (!std::strcmp(value, "center") || !std::strcmp(value, "CENTER")) return 1;
  if (!std::strcmp(value, "right") || !std::strcmp(value, "RIGHT")) return 2;
  return 0;
}

// Every tag `name` ("<zv_img") that starts before `limit`, in page order.
template <class Fn>
void each_tag(const char* page, int limit, const char* name, Fn fn) {
  const int n = length_of(name);
  // fn gets the index of the tag's start and of its closing bracket, the range the attribute
  // readers take. A tag that starts at limit or later ends the walk.
  for (int at = find_from(page, 0, name); at >= 0 && at < limit; at = find_from(page, at + n, name)) fn(at, tag_end(page, at));
}

// Adds one entry of zero bytes and returns it. The array may move, so entry pointers from before
// are invalid afterwards. When memory runs out it returns null and leaves array and count as they
// were.
template <class T>
T* grow(T*& array, int& count) {
  auto* bigger = static_cast<T*>(Helper_Realloc(array, sizeof(T) * static_cast<std::size_t>(count + 1)));
  if (!bigger) return nullptr;
  array = bigger;
  T* entry = &array[count++];
  std::memset(entry, 0, sizeof(T));
  return entry;
}

// Appends without looking for an existing key, so the list must be empty before the defaults go
// in. read_soft_key can then replace an entry by its access key.
void add_default_key(HtmlViewer3* c, const char* key, const char* action, const char16_t* label) {
  SoftKeyEntry* e = grow(c->soft_keys, c->soft_key_count);
  if (!e) return;
  Helper_strlcpy(e->accesskey, key, sizeof e->accesskey);
  Helper_strlcpy(e->action, action, sizeof e->action);
  Helper_wcslcpy(e->label, label, 8);
  e->text_colour = HV3_WHITE;
  e->band_colour = kSoftKeyBand;
}

void read_soft_key(HtmlViewer3* c, const char* page, int start, int end) {
  const int length = length_of(page);
  char key[8] = "";
  HvParse_GetAttr(page, length, start, end, "accesskey", key, sizeof key);
  SoftKeyEntry* e = nullptr;
  // A key named before is reused, so a tag with accesskey "soft1" takes over the built-in entry,
  // and a document's tag takes over the page's.
  for (int i = 0; i < c->soft_key_count && !e; ++i)
    if (!std::strcmp(c->soft_keys[i].accesskey, key)) e = &c->soft_keys[i];
  if (!e) {
    e = grow(c->soft_keys, c->soft_key_count);
    if (!e) return;
    Helper_strlcpy(e->accesskey, key, sizeof e->accesskey);
  }
  HvParse_GetAttr(page, length, start, end, "action", e->action, sizeof e->action);
  // A reused entry would otherwise keep the label of the earlier key.
  if (!HvParse_GetAttrW(page, length, start, end, "label", e->label, 8)) e->label[0] = 0;
  e->text_colour = HvParse_GetAttrColor(page, start, end, "fgcolor", 0);
  e->band_colour = HvParse_GetAttrColor(page, start, end, "bgcolor", kSoftKeyBand);
}

// Keeps one entry per access key as read_soft_key does, a later tag writing to the entry of the
// earlier one, but there are no built-in entries to start from.
void read_shortcut_key(HtmlViewer3* c, const char* page, int start, int end) {
  const int length = length_of(page);
  char key[8] = "";
  HvParse_GetAttr(page, length, start, end, "accesskey", key, sizeof key);
  ShortcutKeyEntry* e = nullptr;
  for (int i = 0; i < c->shortcut_key_count && !e; ++i)
    if (!std::strcmp(c->shortcut_keys[i].accesskey, key)) e = &c->shortcut_keys[i];
  if (!e) {
    e = grow(c->shortcut_keys, c->shortcut_key_count);
    if (!e) return;
    Helper_strlcpy(e->accesskey, key, sizeof e->accesskey);
  }
  HvParse_GetAttr(page, length, start, end, "action", e->action, sizeof e->action);
}

void clear_keys(HtmlViewer3* c) {
  Helper_Free(c->soft_keys);
  Helper_Free(c->shortcut_keys);
  c->soft_keys = nullptr;
  c->shortcut_keys = nullptr;
  c->soft_key_count = 0;
  c->shortcut_key_count = 0;
}

char16_t* wide_attr(const char* page, int start, int end, const char* name, int units) {
  auto* text = static_cast<char16_t*>(Helper_Malloc(sizeof(char16_t) * static_cast<std::size_t>(units)));
  // The caller owns the text. A missing attribute and a lack of memory both give null, which the
  // bars take as no text.
  if (text && HvParse_GetAttrW(page, length_of(page), start, end, name, text, units)) return text;
  Helper_Free(text);
  return nullptr;
}

// The valign value picks the bar, and a tag without a known one is ignored. A picture is tried
// first; when src is missing or does not load, alt becomes the bar's text.
void read_image_bar(HtmlViewer3* c, const char* page, int start, int end) {
  const int length = length_of(page);
  char valign[16];
  if (!HvParse_GetAttr(page, length, start, end, "valign", valign, sizeof valign)) return;
  // The order must match the HV3_BAR_ numbers, because the position found in this list is used as
  // the bar index.
  static const char* const kBars[HV3_BAR_COUNT] = {"top", "bottom", "topicon", "left"};
  int bar = -1;
  for (int b = 0; b < HV3_BAR_COUNT; ++b)
    if (!std::strcmp(valign, kBars[b])) bar = b;
  // The first picture of a bar stays; later tags for that bar are ignored.
  if (bar < 0 || c->bar_image[bar]) return;
  c->bar_condition[bar] = HvParse_GetAttrInt(page, start, end, "portrait", -1);
  const bool top_or_left = bar == HV3_BAR_TOP || bar == HV3_BAR_LEFT;
  char option[16] = "";
  HvParse_GetAttr(page, length, start, end, "option", option, sizeof option);
  const int overlap = !std::strcmp(option, "overlap") ? 1 : 0;
  auto take_font = [&] {
    c->bar_font_class[bar] = HvParse_GetAttrInt(page, start, end, "xfontid", -1);
    c->bar_font_hmax[bar] = HvParse_GetAttrInt(page, start, end, "font_hmax", -1);
  };
  char src[256];
  IImage* image = HvParse_GetAttr(page, length, start, end, "src", src, sizeof src) ? HtmlViewer3_LoadImage(c, src) : nullptr;
  if (image) {
    c->bar_align[bar] = parse_align(page, start, end);
    c->bar_band[bar] = HvParse_GetAttrColor(page, start, end, "bgcolor", HV3_WHITE);
    c->bar_box_width[bar] = frame_number(page, start, end, "width", -1);
    c->bar_box_height[bar] = frame_number(page, start, end, "height", -1);
    c->bar_scale[bar] = frame_number(page, start, end, "scale", 1);
    c->bar_image[bar] = image;
    HtmlViewer3_LayoutImageBar(c, bar);
    if (top_or_left) {
      c->bar_overlap[bar] = overlap;
      // With option "overlap" the alt text is kept beside the picture, and HtmlViewer3_DrawFrame
      // runs it over the picture of the top bar.
      if (overlap && !c->bar_text[bar]) {
        c->bar_text[bar] = wide_attr(page, start, end, "alt", 256);
        if (c->bar_text[bar]) c->bar_text_colour[bar] = HvParse_GetAttrColor(page, start, end, "textcolor", 0);
      }
      take_font();
    }
    return;
  }
  // A picture may still take the place of an earlier text, but a second text may not.
  if (c->bar_text[bar]) return;
  c->bar_text[bar] = wide_attr(page, start, end, "alt", 256);
  if (!c->bar_text[bar]) return;
  c->bar_align[bar] = parse_align(page, start, end);
  c->bar_band[bar] = HvParse_GetAttrColor(page, start, end, "bgcolor", HV3_WHITE);
  c->bar_text_colour[bar] = HvParse_GetAttrColor(page, start, end, "textcolor", 0);
  if (top_or_left) {
    take_font();
    c->bar_overlap[bar] = overlap;
  }
  // Laid out at once, as a picture bar is when its picture arrives: the page's first SetRect
  // takes the insets from the bars as they stand.
  HtmlViewer3_LayoutTextBar(c, bar);
}

void read_body(HtmlViewer3* c, const char* page) {
  // The defaults come first, so that a page without the tag does not inherit margins or colour
  // from the page before.
  c->body_colour = HV3_WHITE;
  c->vspace = 0;
  c->hspace = 0;
  const int at = find_from(page, 0, "<zv_body");
  if (at < 0) return;
  const int end = tag_end(page, at);
  c->body_colour = HvParse_GetAttrColor(page, at, end, "bgcolor", HV3_WHITE);
  c->vspace = frame_number(page, at, end, "vspace", 0);
  c->hspace = frame_number(page, at, end, "hspace", 0);
}

void read_tabs(HtmlViewer3* c, const char* page) {
  const int length = length_of(page);
  // Tab i stands for document i: a hit's index goes straight to HtmlViewer3_ShowDocument, so the
  // tags must be in the order of the documents.
  each_tag(page, length, "<zv_tab", [&](int start, int end) {
    TabEntry* t = grow(c->tabs, c->tab_count);
    if (!t) return;
    HvParse_GetAttrW(page, length, start, end, "label", t->label, 16);
    t->text_colour = HvParse_GetAttrColor(page, start, end, "txcolor", 0);
    t->band_colour = HvParse_GetAttrColor(page, start, end, "bgcolor", HV3_WHITE);
    t->selected_colour = HvParse_GetAttrColor(page, start, end, "selcolor", t->band_colour);
    if (HvParse_GetAttr(page, length, start, end, "src", t->image_url, sizeof t->image_url))
      t->image = HtmlViewer3_LoadImage(c, t->image_url);
  });
  // This has to follow the loop, because the strip's height depends on the tallest tab picture.
  HtmlViewer3_LayoutTabStrip(c);
}

void read_scrollbar(HtmlViewer3* c, const char* page) {
  // A page without the tag gets the defaults again, and of several tags the last one counts. A
  // width of 0 removes the bar and leaves its space to the page.
  reset_scrollbar_defaults(c);
  each_tag(page, head_limit(page), "<zv_mscrlbar", [&](int start, int end) {
    c->scrollbar_track = HvParse_GetAttrColor(page, start, end, "bgcolor", 0x00E00000);
    c->scrollbar_thumb = HvParse_GetAttrColor(page, start, end, "fgcolor", 0x00600000);
    c->scrollbar_width = frame_number(page, start, end, "width", 7);
  });
}

// An address a page may send the user to without being asked: a page of the web or of the
// device's files, or one relative to the page.
bool is_page_address(const char* url) {
  // A colon ends a scheme just when it comes before "/", "?" and "#". So "news/a:b" is relative
  // and passes, while "device:toppage" has a scheme that is not listed below and fails.
  const std::size_t scheme = std::strcspn(url, ":/?#");
  if (url[scheme] != ':') return true;
  return !strncasecmp(url, "http:", 5) || !strncasecmp(url, "https:", 6) || !strncasecmp(url, "file:", 5);
}

// The meta refresh of the page: -> 1 when its address was notified.
int meta_refresh(HtmlViewer3* c, const char* page) {
  // Just the first meta tag of the page is looked at, so a refresh in a later one has no effect.
  const int at = find_from(page, 0, "<meta");
  if (at < 0) return 0;
  const int end = tag_end(page, at);
  const int length = length_of(page);
  char equiv[32];
  if (!HvParse_GetAttr(page, length, at, end, "http-equiv", equiv, sizeof equiv) || std::strcmp(equiv, "refresh")) return 0;
  auto* content = static_cast<char*>(Helper_Malloc(2048));
  if (!content) return 0;
  int fired = 0;
  if (HvParse_GetAttr(page, length, at, end, "content", content, 2048)) {
    // "DELAY; url=ADDRESS": the address after ";", blanks and "url=" in any letter case.
    if (const char* p = std::strchr(content, ';')) {
      // For "5; url=next.html" this notifies next.html at once; the delay before the semicolon is
      // not used.
      ++p;
      while (*p == ' ') ++p;
      if (!strncasecmp(p, "url=", 4) && p[4] && is_page_address(p + 4)) fired = HtmlViewer3_NotifyLink(c, p + 4);
    }
  }
  Helper_Free(content);
  return fired;
}

// Gives document n to the current viewer with its keys; -> 0 when it does not exist.
int show_document_keys(HtmlViewer3* c, int n) {
  // The document is fetched before anything changes, so a failure leaves the shown document and
  // its keys as they are.
  char* document = HvParse_GetDocument(c->page, n);
  if (!document) return 0;
  c->shown = n;
  // The lists are built anew: first the built-in keys, then those of the page head, then the
  // document's, where a later key takes over an earlier one with the same access key.
  clear_keys(c);
  HtmlViewer3_ParseSoftKeys(c, c->page, 1);
  HtmlViewer3_ParseSoftKeys(c, document, 0);
  if (c->tab_count > 0) HtmlViewer3_ScrollTabs(c, n);
  // Besides the inner area this sets the rectangle of the other viewer to nothing, which matters
  // after the swap in control_restore_state.
  IHtmlViewer3_SetRect(c, &c->rect);
  IHtmlViewer_SetData(c->current, document, -1);
  Helper_Free(document);
  return 1;
}

void clear_page(HtmlViewer3* c) {
  c->launcher = 0;
  c->last_code = 0;
  Helper_Free(c->page);
  c->page = nullptr;
  clear_bars(c);
  clear_keys(c);
  clear_tabs(c);
  HtmlViewer3_FreeMenus(c);
  // Position 0 lets the next top text run from its start, and a timer of the old page must not
  // move it on.
  c->marquee = 0;
  IShell_CancelTimer(c->shell, HtmlViewer3_OnAnimTimer, c);
}

int control_set_data(IHtmlViewer3* self, const char* page, std::int32_t mode) {
  HtmlViewer3* c = control_of(self);
  if (!c->current || !page) return 0;
  // What was read from the old page has to go first: the tag readers append to lists and skip bars
  // that are already filled.
  clear_page(c);
  // The tags are read from this copy. With several documents c->page takes it over; on the single
  // page paths it is freed in this function.
  char* copy = HtmlViewer3_Preprocess(c, page);
  if (!copy) return 0;
  HtmlViewer3_ParseSoftKeys(c, copy, 1);
  // The bars come before the tabs, since the tab strip is placed below the top bar.
  each_tag(copy, head_limit(copy), "<zv_img", [&](int start, int end) { read_image_bar(c, copy, start, end); });
  read_body(c, copy);
  read_tabs(c, copy);
  c->focus_area = 0;
  HvStyle_ResetAnimation(c);
  c->menu_key_changed = 0;
  const int count = HtmlViewer3_CountDocuments(copy);
  // A mode other than -1 treats the page as one document whatever the count says.
  if (mode == -1 && count != 1) {
    c->page = copy;
    const int selected = HvParse_FindSelectedDocument(copy);
    if (char* document = HvParse_GetDocument(copy, selected)) {
      c->launcher = std::strstr(document, "<zv_launcher") ? 1 : 0;
      c->shown = selected;
      if (c->tab_count > 0 && selected != 0) HtmlViewer3_ScrollTabs(c, selected);
      c->document_count = count;
      c->unsized = 0;
      if (!c->launcher) {
        HtmlViewer3_ParseSoftKeys(c, document, 0);
        IHtmlViewer_SetData(c->current, document, -1);
      }
      Helper_Free(document);
    }
    c->multi = 1;
    read_scrollbar(c, copy);
    // This follows c->multi and read_scrollbar, because the inner width depends on both.
    IHtmlViewer3_SetRect(c, &c->rect);
    return control_redraw(c);
  }
  c->launcher = HtmlViewer3_HasLauncher(copy);
  // A refresh address ends the call here, so the page that carries it is not shown.
  if (meta_refresh(c, copy)) {
    Helper_Free(copy);
    return 1;
  }
  c->multi = 0;
  c->shown = 0;
  c->document_count = count;
  // Lets IHtmlViewer3_SetRect below hand rectangles to the viewers; up to the first page it leaves
  // them alone.
  c->unsized = 0;
  if (c->launcher) {
    // HvStyle_Draw paints the menus, so both viewers are emptied of an earlier document.
    IHtmlViewer_Reset(c->viewer_a);
    IHtmlViewer_Reset(c->viewer_b);
    HtmlViewer3_ParseMenus(c, copy);
    IHtmlViewer3_SetRect(c, &c->rect);
  } else {
    IDisplay_SetColor(c->display, NAV_COLOR_TEXT, 0);
    IHtmlViewer3_SetRect(c, &c->rect);
    IHtmlViewer_SetData(c->current, copy, length_of(copy));
  }
  IHtmlViewer_SetProperties(c->current, c->properties);
  if (c->launcher)
    control_redraw(c);
  else
    HtmlViewer3_DrawFrame(c, 0);
  Helper_Free(copy);
  return 0;
}

// The name of a key for access-key links, or null.
const char* key_name(std::uint16_t key) {
  switch (key) {
    case KEY_SELECT: return "select";
    case KEY_UP: return "up";
    case KEY_DOWN: return "down";
    case KEY_LEFT: return "left";
    case KEY_RIGHT: return "right";
    case KEY_SOFT1: return "soft1";
    case KEY_SOFT2: return "soft2";
    case KEY_SOFT3: return "soft3";
    case KEY_SOFT4: return "soft4";
    case KEY_CLR: return "clear";
    default: return nullptr;
  }
}

// The access-key links of the page for `key`: -> 1 handled, 0 not, -1 "device:dummy" (on to
// the viewer).
int access_key(HtmlViewer3* c, std::uint16_t key) {
  const char* name = key_name(key);
  if (!name) return 0;
  char value[256];
  for (int i = 0;; ++i) {
    const std::int32_t element = IHtmlViewer_FindElem(c->current, "a", i);
    // The links have run out without a match, so the key is left to the caller.
    if (element < 0) return 0;
    value[0] = 0;
    if (IHtmlViewer_GetAttrValue(c->current, element, "accesskey", value, sizeof value) < 0 || std::strcmp(value, name))
      continue;
    auto* href = static_cast<char*>(Helper_Malloc(2048));
    if (!href) return 1;
    // The first matching link takes the key, even when its address is empty or there is no memory
    // to read it. "device:cancelkey" uses this to switch a key off.
    int result = 1;
    if (IHtmlViewer_GetAttrValue(c->current, element, "href", href, 2048) >= 0 && href[0]) {
      if (!std::strcmp(href, "device:dummy"))
        result = -1;
      else if (!std::strcmp(href, "device:cancelkey"))
        result = 1;
      else if (!(c->multi && HtmlViewer3_GotoLink(c, href)))
        HtmlViewer3_NotifyLink(c, href);
    }
    Helper_Free(href);
    return result;
  }
}

int control_handle_event(IHtmlViewer3* self, std::uint16_t event, std::uint16_t key, std::uint32_t data) {
  HtmlViewer3* c = control_of(self);
  if (!c->current) return 1;
  if (event == EVT_PEN_DOWN && c->tab_count > 0) {
    // data holds x in the upper and y in the lower 16 bits, both signed: 0x00640010 is x 100, y
    // 16. The same call also repaints the strip.
    const int hit = HtmlViewer3_DrawTabs(c, 1, static_cast<std::int16_t>(data >> 16), static_cast<std::int16_t>(data & 0xFFFF));
    if ((hit & 0xFFFF) == 2 && (hit >> 16) != c->shown) HtmlViewer3_ShowDocument(c, hit >> 16);
  }
  // Menus take the event from here on, so the key handling below is for HTML pages.
  if (c->launcher) return HvStyle_HandleEvent(c, event, key, data);
  // After an opened notification keys go straight to the viewer, until another code arrives or a
  // new page is set.
  if (event == EVT_KEY && c->last_code != HTML_NOTIFY_OPENED) {
    if (key >= KEY_SOFT1 && key <= KEY_SOFT4) {
      // The soft key codes must be consecutive for this: KEY_SOFT1 + 2 gives "soft3", which is
      // then looked up among the page's keys.
      const char wanted[] = {'s', 'o', 'f', 't', static_cast<char>('1' + (key - KEY_SOFT1)), 0};
      for (int i = 0; i < c->soft_key_count; ++i)
        if (!std::strcmp(c->soft_keys[i].accesskey, wanted)) return HtmlViewer3_NotifyLink(c, c->soft_keys[i].action);
    }
    const int access = access_key(c, key);
    if (access == 1) return 1;
    if (access == 0 && c->multi && c->tab_count > 0 && (key == KEY_LEFT || key == KEY_RIGHT)) {
      int n = c->shown + (key == KEY_LEFT ? -1 : 1);
      if (n < 0 || n >= c->document_count) n = c->shown;
      // At either end the document stays as it is. The right key then returns 1, the left key 0.
      if (n == c->shown) return key == KEY_RIGHT ? 1 : 0;
      HtmlViewer3_ShowDocument(c, n);
      return 1;
    }
  }
  return IHtmlViewer_HandleEvent(c->current, event, key, data);
}

std::int32_t control_save_state(IHtmlViewer3* self, char* out, std::int32_t size) {
  HtmlViewer3* c = control_of(self);
  if (!c->current) return -1;
  if (c->launcher) {
    // Menu 2, item 13 and focus 1 give "@lid=02131@": 11 characters and a terminator, within the
    // 17 bytes asked for.
    if (!out || size < 17) return -1;
    const MenuItemEntry* item = HvStyle_CurrentItem(c);
    const int selected = item ? c->menus[c->current_menu].selected : 0;
    return Helper_snprintf(out, static_cast<std::size_t>(size), "@lid=%02d%02d%01d@", c->current_menu, selected,
                           c->focus_area);
  }
  int prefix = 0;
  if (c->multi) {
    prefix = 10;
    // Document 3 gives the 10 characters "@pid=0003@", and the viewer's own state is written right
    // behind them, over the terminator. The remainder keeps the number to the four digits that
    // control_restore_state reads.
    if (out && size >= 17) Helper_snprintf(out, static_cast<std::size_t>(size), "@pid=%04d@", c->shown % 10000);
  }
  // Without a buffer of at least 17 bytes the viewer is asked with null and size 0, and the prefix
  // still counts in the result.
  const bool room = out && size >= 17;
  const std::int32_t own = IHtmlViewer_SaveState(c->current, room ? out + prefix : nullptr, room ? size - prefix : 0);
  return own + prefix;
}

// "@lid=MMIIF@": current menu MM, its selected item II, focus area F. A text of another form, or
// whose numbers lie outside the page's menus or items, is ignored.
void restore_menu_state(HtmlViewer3* c, const char* state) {
  // "@lid=02131@" passes these tests and yields menu 2, item 13 and focus 1 below.
  if (!state || std::strlen(state) <= 10 || std::strncmp(state, "@lid=", 5) || state[10] != '@') return;
  for (int i = 5; i < 10; ++i)
    if (state[i] < '0' || state[i] > '9') return;
  const int menu = (state[5] - '0') * 10 + (state[6] - '0');
  const int item = (state[7] - '0') * 10 + (state[8] - '0');
  const int focus = state[9] - '0';
  if (menu >= HvStyle_MenuLimit(c) || focus > 1) return;
  const MenuEntry& m = c->menus[menu];
  // A menu without items accepts item 0 and focus 0 and nothing else.
  if (m.item_count > 0 ? item >= m.item_count : item != 0 || focus != 0) return;
  MenuEntry& old = c->menus[c->current_menu];
  // Both pictures belong to the menu that is being left, so they are released while current_menu
  // still points at it.
  Nav_ReleaseAndClear(old.focus_image);
  Nav_ReleaseAndClear(old.focus_image2);
  c->current_menu = menu;
  c->menus[menu].selected = item;
  c->focus_area = static_cast<std::uint8_t>(focus);
  HvStyle_ResetAnimation(c);
  control_redraw(c);
}

void control_restore_state(IHtmlViewer3* self, const char* state) {
  HtmlViewer3* c = control_of(self);
  if (!c->current) return;
  if (c->launcher) {
    restore_menu_state(c, state);
    return;
  }
  // The text must be longer than the 10-character prefix, because the viewer's own state has to
  // follow it.
  if (c->multi && state && std::strlen(state) > 10 && !std::strncmp(state, "@pid=", 5) && state[9] == '@') {
    char digits[5] = {state[5], state[6], state[7], state[8], 0};
    const int n = Helper_atoi(digits);
    if (n >= 0 && c->page) {
      // The document is fetched just to see whether it exists; the viewers are swapped in that
      // case alone.
      if (char* document = HvParse_GetDocument(c->page, n)) {
        Helper_Free(document);
        // The document opens in the viewer that was idle. current_index and current must change
        // together, 0 standing for viewer_a and 1 for viewer_b.
        c->current_index ^= 1;
        c->current = c->current_index ? c->viewer_b : c->viewer_a;
        show_document_keys(c, n);
        control_redraw(c);
      }
    }
    IHtmlViewer_RestoreState(c->current, state + 10);
    return;
  }
  IHtmlViewer_RestoreState(c->current, state);
}

}  // namespace

char* HtmlViewer3_Preprocess(HtmlViewer3* c, const char* page) {
  constexpr char kMark[] = "<%=$";
  constexpr char kVersion[] = "mif_version%>";
  char version[256] = "";
  char16_t wide[128] = {};
  if (IShell_LoadResString(c->shell, nullptr, 8, wide, sizeof wide) > 0) Helper_WideToAnsi(wide, -1, version, sizeof version);
  const std::size_t version_length = std::strlen(version);
  std::size_t marks = 0;
  for (const char* p = std::strstr(page, kMark); p; p = std::strstr(p + 4, kMark)) ++marks;
  const std::size_t length = std::strlen(page);
  // A mark adds at most the version's length, so this is enough however many there are. With
  // version "1.2" a full mark of 17 characters turns into 3.
  auto* copy = static_cast<char*>(Helper_Malloc(length + marks * version_length + 1));
  if (!copy) return nullptr;
  char* out = copy;
  for (const char* p = page; *p;) {
    if (!std::strncmp(p, kMark, 4)) {
      p += 4;
      if (!std::strncmp(p, kVersion, sizeof kVersion - 1)) {
        std::memcpy(out, version, version_length);
        out += version_length;
        p += sizeof kVersion - 1;
      }
      // A mark with another name loses its four opening characters, and what follows is copied as
      // text.
      continue;
    }
    *out++ = *p++;
  }
  *out = '\0';
  return copy;
}

void HtmlViewer3_ParseSoftKeys(HtmlViewer3* c, const char* page, int defaults) {
  // The latest text parsed decides: when a document is read after its page, the document's answer
  // stands.
  c->has_text_input = HvParse_HasTextInput(page);
  int limit = length_of(page);
  // With defaults the text is a whole page: its head is read, and the built-in keys go in first so
  // that tags can take them over. Without, the text is one document and is read to its end.
  if (defaults) {
    limit = head_limit(page);
    add_default_key(c, "soft1", "device:backward", u"回上一頁");
    add_default_key(c, "soft2", "device:toppage", u"回主選單");
  }
  // The two tags in page order.
  int soft = find_from(page, 0, "<zv_softkey");
  int shortcut = find_from(page, 0, "<zv_shortcutkey");
  while (true) {
    // The nearer of the two tags goes first, and -1 means that none of its kind is left.
    const bool soft_first = soft >= 0 && (shortcut < 0 || soft < shortcut);
    const int at = soft_first ? soft : shortcut;
    if (at < 0 || at >= limit) break;
    if (soft_first) {
      read_soft_key(c, page, at, tag_end(page, at));
      soft = find_from(page, at + 1, "<zv_softkey");
    } else {
      read_shortcut_key(c, page, at, tag_end(page, at));
      shortcut = find_from(page, at + 1, "<zv_shortcutkey");
    }
  }
  HtmlViewer3_ShowSoftKeyLabels(c);
}

char* HtmlViewer3_ResolveLink(const char* base, const char* url) {
  if (!base || !base[0] || std::strchr(url, ':')) {
    auto* address = static_cast<char*>(Helper_Malloc(std::strlen(url) + 1));
    if (address) std::strcpy(address, url);
    return address;
  }
  // A link from the root takes the base's scheme and host only; any other its folder.
  std::size_t keep = std::strlen(base);
  const bool rooted = url[0] == '/';
  if (rooted) {
    if (const char* scheme = std::strstr(base, "://")) {
      const char* path = std::strchr(scheme + 3, '/');
      if (path) keep = static_cast<std::size_t>(path - base);
    }
  }
  // Room for the kept part, one slash, the link and the terminator; a link from the root brings
  // its own slash.
  const std::size_t size = keep + 1 + std::strlen(url) + 1;
  auto* address = static_cast<char*>(Helper_Malloc(size));
  if (!address) return nullptr;
  std::memcpy(address, base, keep);
  address[keep] = '\0';
  if (!rooted) Helper_strlcat(address, "/", size);
  Helper_strlcat(address, url, size);
  return address;
}

int HtmlViewer3_NotifyLink(HtmlViewer3* c, const char* url) {
  // The result is 1 on every path, so that callers can return it as "handled" even when nothing
  // was reported.
  if (!c->notify || !url || !url[0]) return 1;
  // c->out owns the address: it stays allocated after the callback, until the next link is
  // reported or the control is released.
  Helper_Free(const_cast<char*>(c->out.address));
  c->out.address = nullptr;
  char* address = HtmlViewer3_ResolveLink(c->base_url, url);
  if (!address) return 1;
  c->out.code = HTML_NOTIFY_LINK;
  c->out.viewer = c->current;
  c->out.address = address;
  c->out.method = c->method;
  c->notify(c->notify_user, &c->out);
  return 1;
}

// Returns 1 for a goto link even when there is nowhere to go, which keeps such links from being
// reported. 0 leaves the link to the caller.
int HtmlViewer3_GotoLink(HtmlViewer3* c, const char* url) {
  if (!url) return 0;
  // 15 is the length of the prefix, so url + 15 is the document's id.
  if (!std::strncmp(url, "device:goto?id=", 15)) {
    if (c->multi && c->page) {
      int index = -1;
      if (char* document = HvParse_FindDocumentById(c->page, url + 15, &index)) {
        Helper_Free(document);
        HtmlViewer3_ShowDocument(c, index);
      }
    }
    return 1;
  }
  const bool next = !std::strncmp(url, "device:goto?next", 16);
  if (next || !std::strncmp(url, "device:goto?prev", 16)) {
    const int n = c->shown + (next ? 1 : -1);
    // There is no wrap: next on the last document and prev on the first change nothing.
    if (c->multi && c->page && n >= 0 && n < c->document_count && n != c->shown) HtmlViewer3_ShowDocument(c, n);
    return 1;
  }
  return 0;
}

void HtmlViewer3_ShowDocument(HtmlViewer3* c, int n) {
  // c->page is kept for a page of several documents alone, so on a single page this does nothing.
  if (!c->page || !show_document_keys(c, n)) return;
  control_redraw(c);
}

void HtmlViewer3_OnHtmlNotify(void* data, HtmlNotify* record) {
  auto* c = static_cast<HtmlViewer3*>(data);
  c->last_code = static_cast<std::uint8_t>(record->code);
  if (record->code == HTML_NOTIFY_LOADED) HtmlViewer3_ShowSoftKeyLabels(c);
  if (record->code == HTML_NOTIFY_LINK || record->code == HTML_NOTIFY_SUBMIT) {
    // A goto link stays inside the control, and the owner's callback is not told of it.
    if (HtmlViewer3_GotoLink(c, record->address)) return;
    // The link goes to the owner, so the running text is stopped; at -1 the next draw shows it
    // whole.
    c->marquee = -1;
    IShell_CancelTimer(c->shell, HtmlViewer3_OnAnimTimer, c);
  }
  if (c->notify) c->notify(c->notify_user, record);
}

namespace {
void ignore_readable(void*) {}
}  // namespace

IImage* HtmlViewer3_LoadImage(HtmlViewer3* c, const char* url) {
  if (!c->web || !url || !url[0]) return nullptr;
  EnvCallback callback{};
  callback.notify = ignore_readable;
  IWebResponse* response = nullptr;
  NavOps<IWebOpsTable>(c->web)->GetResponseV(c->web, &response, &callback, url, nullptr);
  IImage* image = nullptr;
  // The response is looked at directly after the request; if there is none by then, the result is
  // null and no picture is shown.
  if (response) {
    WebRespInfo* info = IWebResponse_GetInfo(response);
    if (info && info->body) {
      const char* type = info->content_type && info->content_type[0] ? info->content_type : "image/bmp";
      // The content type picks the class that decodes the picture, with image/bmp assumed when the
      // response names no type. A class of 0 means that there is none.
      const auto clsid = static_cast<std::uint32_t>(IShell_GetHandler(c->shell, 0, type));
      if (clsid) image = HtmlControl_Make<IImage>(c->shell, clsid);
      if (image) IImage_SetStream(image, info->body);
    }
    Nav_ReleaseAndClear(response);
  }
  // callback lives on this stack frame, so the request must not hold on to it past the return.
  if (callback.cancel) callback.cancel(&callback);
  return image;
}

// ---- Reading the styled menus ----

namespace {

// The item colours that zv_item tags take when they give none: each zv_menu sets its own.
struct ItemDefaults {
  NavRGB text = 0;
  NavRGB bg = HV3_WHITE;
  NavRGB text_sel = HV3_WHITE;
  NavRGB bg_sel = 0;
};

bool attr_is(const char* page, int start, int end, const char* name, const char* value) {
  char read[16];
  return HvParse_GetAttr(page, length_of(page), start, end, name, read, sizeof read) && !std::strcmp(read, value);
}

char first_char(const char* page, int start, int end, const char* name) {
  char read[8] = "";
  HvParse_GetAttr(page, length_of(page), start, end, name, read, sizeof read);
  return read[0];
}

void read_launcher(HtmlViewer3* c, const char* page, int start, int end, NavRGB* item_colour) {
  LauncherSettings& l = c->launcher_settings;
  l.style = HvParse_GetAttrInt(page, start, end, "style", 1);
  l.bg_colour = HvParse_GetAttrColor(page, start, end, "bgcolor", HV3_WHITE);
  *item_colour = HvParse_GetAttrColor(page, start, end, "itemcolor", HV3_WHITE);
  l.menuwidth = frame_number(page, start, end, "menuwidth", 0);
  l.menunum = HvParse_GetAttrInt(page, start, end, "menunum", 5);
  l.stopframe = HvParse_GetAttrInt(page, start, end, "stopframe", -1);
  l.xfontid = HvParse_GetAttrInt(page, start, end, "xfontid", -1);
  l.font_hmax = HvParse_GetAttrInt(page, start, end, "font_hmax", -1);
  l.clrexit = HvParse_GetAttrInt(page, start, end, "clrexit", 0);
  // The picture of an earlier tag is dropped, and just the new address is stored here.
  Nav_ReleaseAndClear(l.bg_image);
  l.bg_url[0] = 0;
  HvParse_GetAttr(page, length_of(page), start, end, "bgimage", l.bg_url, sizeof l.bg_url);
}

void read_menu(HtmlViewer3* c, const char* page, int start, int end, NavRGB item_colour, ItemDefaults* d) {
  const int length = length_of(page);
  char mode[16];
  // A menu tag with a mode is no menu: it names the picture of the up or down arrow, and other
  // modes are ignored.
  if (HvParse_GetAttr(page, length, start, end, "mode", mode, sizeof mode)) {
    const bool up = !std::strcmp(mode, "up");
    if (!up && std::strcmp(mode, "down")) return;
    char url[64];
    if (!HvParse_GetAttr(page, length, start, end, "normalimage", url, sizeof url)) return;
    IImage*& arrow = up ? c->launcher_settings.up_image : c->launcher_settings.down_image;
    Nav_ReleaseAndClear(arrow);
    arrow = HtmlViewer3_LoadImage(c, url);
    return;
  }
  MenuEntry* m = grow(c->menus, c->menu_count);
  if (!m) return;
  HvParse_GetAttr(page, length, start, end, "normalimage", m->normal_url, sizeof m->normal_url);
  HvParse_GetAttr(page, length, start, end, "downimage", m->focus_url, sizeof m->focus_url);
  HvParse_GetAttr(page, length, start, end, "downimage2", m->focus2_url, sizeof m->focus2_url);
  HvParse_GetAttr(page, length, start, end, "guideimage", m->guide_url, sizeof m->guide_url);
  HvParse_GetAttrW(page, length, start, end, "title", m->title, 32);
  HvParse_GetAttrW(page, length, start, end, "guide", m->guide, 128);
  // -1 marks a menu without items; read_item puts the index of the first one here.
  m->first_item = -1;
  m->accesskey = first_char(page, start, end, "accesskey");
  // grow has already counted this menu, so its index is one less. Of several selected menus the
  // last one wins.
  if (attr_is(page, start, end, "selected", "1")) c->current_menu = c->menu_count - 1;
  m->item_colour = HvParse_GetAttrColor(page, start, end, "itemcolor", item_colour);
  m->text_colour_gid = HvParse_GetAttrColor(page, start, end, "textcolorgid", 0);
  m->bg_colour_gid = HvParse_GetAttrColor(page, start, end, "bgcolorgid", HV3_WHITE);
  d->text = HvParse_GetAttrColor(page, start, end, "textcolor", 0);
  d->bg = HvParse_GetAttrColor(page, start, end, "bgcolor", HV3_WHITE);
  // Unless given, the selected colours are the normal ones swapped, so text and bg must be read
  // before: black on white turns into white on black.
  d->text_sel = HvParse_GetAttrColor(page, start, end, "textcolorsel", d->bg);
  d->bg_sel = HvParse_GetAttrColor(page, start, end, "bgcolorsel", d->text);
}

void read_item(HtmlViewer3* c, const char* page, int start, int end, const ItemDefaults& d) {
  const int length = length_of(page);
  MenuItemEntry* e = grow(c->items, c->item_count);
  if (!e) return;
  HvParse_GetAttrW(page, length, start, end, "title", e->title, 32);
  HvParse_GetAttrW(page, length, start, end, "guide", e->guide, 128);
  HvParse_GetAttr(page, length, start, end, "action", e->action, sizeof e->action);
  e->accesskey = first_char(page, start, end, "accesskey");
  e->align = parse_align(page, start, end);
  e->text_colour = HvParse_GetAttrColor(page, start, end, "textcolor", d.text);
  e->bg_colour = HvParse_GetAttrColor(page, start, end, "bgcolor", d.bg);
  e->text_colour_sel = HvParse_GetAttrColor(page, start, end, "textcolorsel", d.text_sel);
  e->bg_colour_sel = HvParse_GetAttrColor(page, start, end, "bgcolorsel", d.bg_sel);
  e->text_colour_gid = HvParse_GetAttrColor(page, start, end, "textcolorgid", 0);
  e->bg_colour_gid = HvParse_GetAttrColor(page, start, end, "bgcolorgid", HV3_WHITE);
  if (c->menu_count == 0) return;  // before any menu: kept, in no menu
  MenuEntry& m = c->menus[c->menu_count - 1];
  // Items join the newest menu, so the items of a menu lie next to each other: first_item 5 and
  // item_count 3 mean items 5 to 7.
  if (m.first_item < 0) m.first_item = c->item_count - 1;
  // Before the increment item_count is this item's index within its menu: the third item gives 2.
  if (attr_is(page, start, end, "selected", "1")) m.selected = m.item_count;
  ++m.item_count;
}

void release_menu_images(MenuEntry& m) {
  Nav_ReleaseAndClear(m.guide_image);
  Nav_ReleaseAndClear(m.normal_image);
  Nav_ReleaseAndClear(m.focus_image);
  Nav_ReleaseAndClear(m.focus_image2);
}

}  // namespace

void HtmlViewer3_FreeMenus(HtmlViewer3* c) {
  for (int i = 0; i < c->menu_count; ++i) release_menu_images(c->menus[i]);
  Helper_Free(c->menus);
  Helper_Free(c->items);
  c->menus = nullptr;
  c->items = nullptr;
  c->menu_count = 0;
  c->item_count = 0;
  c->current_menu = 0;
  LauncherSettings& l = c->launcher_settings;
  Nav_ReleaseAndClear(l.up_image);
  Nav_ReleaseAndClear(l.down_image);
  Nav_ReleaseAndClear(l.bg_image);
  // Clearing the settings would lose the three picture pointers, so their pictures are released
  // before. The lines below then set the defaults that are not 0.
  std::memset(&l, 0, sizeof l);
  l.style = 1;
  l.bg_colour = HV3_WHITE;
  l.menunum = 5;
  l.stopframe = -1;
  l.xfontid = -1;
  l.font_hmax = -1;
  if (c->shell) HvStyle_ResetAnimation(c);
}

void HtmlViewer3_ParseMenus(HtmlViewer3* c, char* page) {
  HtmlViewer3_FreeMenus(c);
  if (!page) return;
  const int length = length_of(page);
  NavRGB item_colour = HV3_WHITE;
  ItemDefaults defaults;
  for (int at = 0; at < length;) {
    const char* open = static_cast<const char*>(std::memchr(page + at, '<', static_cast<std::size_t>(length - at)));
    if (!open) break;
    const int start = static_cast<int>(open - page);
    const int after = HtmlParse_TagEnd(page, start, length);
    // end is the closing bracket itself, as the attribute readers take it; a tag without one runs
    // to the end of the page.
    const int end = after > start && page[after - 1] == '>' ? after - 1 : length;
    // This changes the page text in place, so the caller must pass a writable copy. Tag names then
    // match whatever their letter case was.
    HtmlParse_LowerTagName(page, start, after);
    if (HtmlParse_IsTag(page, start, after, "zv_launcher"))
      read_launcher(c, page, start, end, &item_colour);
    else if (HtmlParse_IsTag(page, start, after, "zv_menu"))
      read_menu(c, page, start, end, item_colour, &defaults);
    else if (HtmlParse_IsTag(page, start, after, "zv_item"))
      read_item(c, page, start, end, defaults);
    // Moves on by at least one character, so the loop ends even when no end was found behind
    // start.
    at = after > start ? after : start + 1;
  }
  // A selected menu that lies past the limit falls back to the first one.
  if (c->current_menu >= HvStyle_MenuLimit(c)) c->current_menu = 0;
}

int IHtmlViewer3_New(IShell* shell, IModule* module, IHtmlViewer3** out) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  if (!shell || !module) return NAV_EFAILED;
  auto* c = static_cast<HtmlViewer3*>(Helper_Malloc(sizeof(HtmlViewer3)));
  if (!c) return NAV_EFAILED;
  // The method table is part of the object itself, so it lives exactly as long as the control.
  HtmlViewer3Ops& t = c->table;
  t.AddRef = IBase_AddRef;
  t.Release = control_release;
  t.Redraw = control_redraw;
  t.SetRect = IHtmlViewer3_SetRect;
  t.GetRect = control_get_rect;
  t.SetProperties = control_set_properties;
  t.GetProperties = control_get_properties;
  t.SetOption = control_set_option;
  t.Forward12 = HtmlControl_Forward12;
  t.Forward13 = HtmlControl_Forward13;
  t.Forward14 = HtmlControl_Forward14;
  t.SetNotifyFn = control_set_notify_fn;
  t.Forward17 = forward17;
  t.Stop = control_stop;
  t.FindElem = HtmlControl_FindElem;
  t.Forward20 = HtmlControl_Forward20;
  t.GetAttrValue = HtmlControl_GetAttrValue;
  t.HandleEvent = control_handle_event;
  t.SetData = control_set_data;
  t.RestoreState = control_restore_state;
  t.SaveState = control_save_state;
  c->ops = &t;
  c->refs = 1;
  c->shell = Nav_AddRef(shell);
  c->module = Nav_AddRef(module);
  c->display = HtmlControl_Make<IDisplay>(shell, CLSID_DISPLAY);
  c->graphics = HtmlControl_Make<IGraphics>(shell, CLSID_GRAPHICS);
  c->viewer_a = HtmlControl_Make<IHtmlViewer>(shell, CLSID_HTMLVIEWER);
  c->viewer_b = HtmlControl_Make<IHtmlViewer>(shell, CLSID_HTMLVIEWER);
  if (!c->display || !c->graphics || !c->viewer_a || !c->viewer_b) {
    // The parts made so far are freed through the normal release, which runs to its end because
    // the count is still 1.
    control_release(c);
    return NAV_EFAILED;
  }
  c->current = c->viewer_a;
  IHtmlViewer_SetNotifyFn(c->viewer_a, HtmlViewer3_OnHtmlNotify, c);
  IHtmlViewer_SetNotifyFn(c->viewer_b, HtmlViewer3_OnHtmlNotify, c);
  // No page yet: IHtmlViewer3_SetRect stores the rectangle and lays out the frame, but leaves the
  // viewers alone until control_set_data clears this.
  c->unsized = 1;
  reset_bar_defaults(c);
  reset_scrollbar_defaults(c);
  c->body_colour = HV3_WHITE;
  HtmlViewer3_FreeMenus(c);
  const int fh = IDisplay_GetFontMetrics(c->display, NAV_FONT_NORMAL, nullptr, nullptr);
  // Measured once for the life of the control; the tab layout and the choice of a bar's own font
  // work with this value.
  c->font_height = fh < 1 ? kDefaultFontHeight : fh;
  std::memcpy(c->method, "GET", 4);
  c->out.code = HTML_NOTIFY_LINK;
  c->out.method = c->method;
  *out = c;
  return NAV_SUCCESS;
}
