// The markup viewer control (IHtmlViewer3).
#include "nav/applet/markup/zvjhtmlviewer3.h"

#include <cstring>

#include "nav/env/helpers.h"

namespace {

int count_of(const char* page, const char* part) {
  const std::size_t length = std::strlen(part);
  int n = 0;
  for (const char* p = std::strstr(page, part); p; p = std::strstr(p + length, part)) ++n;
  return n;
}

}  // namespace

int HtmlViewer3_FindChar(const char* text, int from, int to, char c, int fallback) {
  for (int i = from; i < to; ++i)
    if (text[i] == c) return i;
  return fallback;
}

std::uint32_t HtmlViewer3_ParseColor(const char* text) {
  char value[16];
  Helper_strlcpy(value, text ? text : "", sizeof value);
  const char* digits = value[0] == '#' ? value + 1 : value;
  const unsigned long v = Helper_strtoul(digits, nullptr, 16);
  return static_cast<std::uint32_t>(((v & 0xFF) << 24) | (((v >> 8) & 0xFF) << 16) | (((v >> 16) & 0xFF) << 8));
}

int HtmlViewer3_CountDocuments(const char* page) {
  if (!page) return 1;
  const int n = count_of(page, "<html") + count_of(page, "<zv_launcher");
  return n > 0 ? n : 1;
}

int HtmlViewer3_HasLauncher(const char* page) { return page && std::strstr(page, "<zv_launcher") ? 1 : 0; }

// ---- The control ----

#include <new>

#include "nav/env/class_ids.h"
#include "nav/host/host.h"

namespace {

constexpr int kDefaultFontHeight = 19;

HtmlViewer3* control_of(IHtmlViewer3* self) { return static_cast<HtmlViewer3*>(self); }

// The head both controls share.
HtmlControlHead<IBase>* head_of(IBase* self) { return static_cast<HtmlControlHead<IBase>*>(self); }

template <class T>
T* make(IShell* shell, std::uint32_t clsid) {
  void* made = nullptr;
  if (IShell_CreateInstance(shell, clsid, &made) != NAV_SUCCESS) return nullptr;
  return static_cast<T*>(made);
}

void reset_bar_defaults(HtmlViewer3* c) {
  for (int bar = 0; bar < HV3_BAR_COUNT; ++bar) {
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
  if (c->shell) IShell_CancelTimer(c->shell, HtmlViewer3_OnAnimTimer, c);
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
  Nav_ReleaseAndClear(c->shell);
  Nav_ReleaseAndClear(c->module);
  Helper_Free(c);
  return 0;
}

int control_redraw(IHtmlViewer3* self) {
  HtmlViewer3* c = control_of(self);
  if (!c->current) return 0;
  if (!c->launcher) IHtmlViewer_Redraw(c->current);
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
  IHtmlViewer_SetProperties(c->viewer_a, properties);
  IHtmlViewer_SetProperties(c->viewer_b, properties);
}

std::uint32_t control_get_properties(IHtmlViewer3* self) {
  HtmlViewer3* c = control_of(self);
  return c->current ? c->properties : 0;
}

// The base address cut to its folder: "http://h/a/b.html" keeps "http://h/a".
char* folder_copy(const char* address) {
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

int control_set_option(IHtmlViewer3* self, std::uint32_t id, std::uintptr_t value) {
  HtmlViewer3* c = control_of(self);
  if (!c->current) return NAV_EREFUSED;
  if (id == HTMLOPT_WEB) c->web = reinterpret_cast<IWeb*>(value);
  if (id == HTMLOPT_BASE_ADDRESS) {
    Helper_Free(c->base_url);
    const auto* address = reinterpret_cast<const char*>(value);
    c->base_url = address ? folder_copy(address) : nullptr;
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

// The slots that both controls hold: they forward to the current HTML viewer of the shared head.
const IHtmlViewerOps* viewer_ops(IBase* self) { return NavOps<IHtmlViewerOps>(head_of(self)->current); }

int forward12(IHtmlViewer3* self) {
  IHtmlViewer* v = head_of(self)->current;
  return v ? viewer_ops(self)->Slot12(v) : -1;
}
void forward13(IHtmlViewer3* self) {
  if (IHtmlViewer* v = head_of(self)->current) viewer_ops(self)->Slot13(v);
}
void forward14(IHtmlViewer3* self) {
  if (IHtmlViewer* v = head_of(self)->current) viewer_ops(self)->Slot14(v);
}
int forward17(IHtmlViewer3* self) {
  IHtmlViewer* v = head_of(self)->current;
  return v ? static_cast<std::uint8_t>(viewer_ops(self)->Slot17(v)) : 0;
}
std::int32_t find_elem(IHtmlViewer3* self, const char* tag, std::int32_t index) {
  IHtmlViewer* v = head_of(self)->current;
  return v ? IHtmlViewer_FindElem(v, tag, index) : -1;
}
int forward20(IHtmlViewer3* self) {
  IHtmlViewer* v = head_of(self)->current;
  return v ? viewer_ops(self)->Slot20(v) : -1;
}
std::int32_t get_attr_value(IHtmlViewer3* self, std::int32_t element, const char* name, char* out, std::int32_t size) {
  IHtmlViewer* v = head_of(self)->current;
  return v ? IHtmlViewer_GetAttrValue(v, element, name, out, size) : -1;
}

}  // namespace

void HtmlViewer3_ShowSoftKeyLabels(HtmlViewer3* c) {
  for (int i = 0; i < c->soft_key_count; ++i) {
    const SoftKeyEntry& key = c->soft_keys[i];
    if (std::strlen(key.accesskey) <= 4) continue;
    Host_SetInputPanelButton(c->has_text_input);
    Host_SetMenuBarLabels(key.accesskey[4] - '0', key.label);
  }
}

int IHtmlViewer3_New(IShell* shell, IModule* module, IHtmlViewer3** out) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  if (!shell || !module) return NAV_EFAILED;
  auto* c = static_cast<HtmlViewer3*>(Helper_Malloc(sizeof(HtmlViewer3)));
  if (!c) return NAV_EFAILED;
  HtmlViewer3Ops& t = c->table;
  t.AddRef = IBase_AddRef;
  t.Release = control_release;
  t.Redraw = control_redraw;
  t.SetRect = IHtmlViewer3_SetRect;
  t.GetRect = control_get_rect;
  t.SetProperties = control_set_properties;
  t.GetProperties = control_get_properties;
  t.SetOption = control_set_option;
  t.Forward12 = forward12;
  t.Forward13 = forward13;
  t.Forward14 = forward14;
  t.SetNotifyFn = control_set_notify_fn;
  t.Forward17 = forward17;
  t.Stop = control_stop;
  t.FindElem = find_elem;
  t.Forward20 = forward20;
  t.GetAttrValue = get_attr_value;
  c->ops = &t;
  c->refs = 1;
  c->shell = Nav_AddRef(shell);
  c->module = Nav_AddRef(module);
  c->display = make<IDisplay>(shell, CLSID_DISPLAY);
  c->graphics = make<IGraphics>(shell, CLSID_GRAPHICS);
  c->viewer_a = make<IHtmlViewer>(shell, CLSID_HTMLVIEWER);
  c->viewer_b = make<IHtmlViewer>(shell, CLSID_HTMLVIEWER);
  if (!c->display || !c->graphics || !c->viewer_a || !c->viewer_b) {
    control_release(c);
    return NAV_EFAILED;
  }
  c->current = c->viewer_a;
  c->unsized = 1;
  reset_bar_defaults(c);
  reset_scrollbar_defaults(c);
  c->body_colour = HV3_WHITE;
  const int fh = IDisplay_GetFontMetrics(c->display, NAV_FONT_NORMAL, nullptr, nullptr);
  c->font_height = fh < 1 ? kDefaultFontHeight : fh;
  std::memcpy(c->method, "GET", 4);
  c->out.code = HTML_NOTIFY_LINK;
  c->out.method = c->method;
  *out = c;
  return NAV_SUCCESS;
}
