// The popup control (IPopup).
#include "nav/applet/markup/zvjpopup.h"

#include <cstring>

#include "nav/env/applet.h"
#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"

namespace {

constexpr std::uint32_t kSmallLabelFont = 0x101270E;
constexpr std::uint32_t kLargeLabelFont = 0x1029316;
// The shorter side of the popup's rect is compared with this: below 440 the small label font and
// tighter spacing are used, from 440 up the large ones.
constexpr int kLargeSide = 440;
constexpr std::uint32_t kTextFlags = NAV_TEXT_TRANSPARENT | NAV_TEXT_MIDDLE;  // 0x8200
constexpr std::uint16_t kEventSuspend = 2;  // the applet is suspended

Popup* popup_of(IPopup* self) { return static_cast<Popup*>(self); }

// Narrows the int results of layout arithmetic to the 16-bit fields of NavRect, so callers must
// keep every value within that range.
NavRect rect_of(int x, int y, int dx, int dy) {
  return NavRect{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(dx),
                 static_cast<std::int16_t>(dy)};
}

// The caller owns the result and frees it with Helper_Free. The text must not be null; a null
// result means the allocation failed.
char* copy_of(const char* text) {
  const std::size_t length = std::strlen(text);
  auto* copy = static_cast<char*>(Helper_Malloc(length + 1));
  if (copy) std::memcpy(copy, text, length + 1);
  return copy;
}

// The inner control's current HTML viewer, for the shared slots.
void sync_current(Popup* p) { p->current = p->viewer ? static_cast<HtmlViewer3*>(p->viewer)->current : nullptr; }

// Pointer and count are cleared together, so the key loop in popup_handle_event finds nothing and
// Popup_ParsePage can grow a new array from null.
void free_keys(Popup* p) {
  Helper_Free(p->keys);
  p->keys = nullptr;
  p->key_count = 0;
}

// The callback and data must be the same pair that was given to IShell_SetTimer, since together
// they identify the timer.
void cancel_opening(Popup* p) { IShell_CancelTimer(p->shell, Popup_OnOpenTimer, p); }

// KEY_CLR, IPopup_Close and the opening's KEY_CLR: the popup is closed and its keys dropped.
void close_popup(Popup* p) {
  p->open_flag = 0;
  cancel_opening(p);
  IHtmlViewer3_Stop(p->viewer);
  free_keys(p);
  p->open_step = 0;
}

// A colour keeps its three channels in the upper three bytes, and the lowest byte is ignored:
// 0x11223300 is passed on as 0x33, 0x22, 0x11.
void set_colours(IGraphics* g, NavRGB pen, NavRGB fill) {
  IGraphics_SetColor(g, (pen >> 8) & 0xFF, (pen >> 16) & 0xFF, (pen >> 24) & 0xFF, 0);
  IGraphics_SetFillColor(g, (fill >> 8) & 0xFF, (fill >> 16) & 0xFF, (fill >> 24) & 0xFF, 0);
}

// The shadow and the box: black shadow `shadow` pixels right of and below the box.
void draw_box(Popup* p, IGraphics* g, const NavRect& box, int shadow, int corner) {
  // Fill mode must be on before either shape is drawn. The shadow goes first so that the box
  // covers all of it but the strip at the right and bottom.
  IGraphics_SetFillMode(g, 1);
  set_colours(g, 0, 0);
  const NavRect dark = rect_of(box.x + shadow, box.y + shadow, box.dx, box.dy);
  IGraphics_DrawRoundRect(g, &dark, corner, corner);
  set_colours(g, 0, p->bg_colour);
  IGraphics_DrawRoundRect(g, &box, corner, corner);
}

// The key's name among the popup's access keys, or null.
const char* key_name(std::uint16_t key, char* digit) {
  // Digits are written into the caller's buffer, which needs room for two characters and must
  // outlive the returned pointer. The other names are constants.
  if (key >= KEY_0 && key <= KEY_9) {
    digit[0] = static_cast<char>('0' + (key - KEY_0));
    digit[1] = 0;
    return digit;
  }
  switch (key) {
    case KEY_SELECT: return "select";
    case KEY_UP: return "up";
    case KEY_LEFT: return "left";
    case KEY_RIGHT: return "right";
    case KEY_DOWN: return "down";
    case KEY_SOFT1: return "soft1";
    case KEY_SOFT2: return "soft2";
    case KEY_SOFT3: return "soft3";
    case KEY_SOFT4: return "soft4";
    case KEY_CLR: return "clear";
    default: return nullptr;
  }
}

// ---- Slots ----

std::uint32_t popup_release(IBase* self) {
  Popup* p = popup_of(static_cast<IPopup*>(self));
  // Everything down to the count check runs on each release, not just the last one, so dropping
  // one of several references also lowers open_flag and discards the keys and the pending page and
  // state.
  p->open_flag = 0;
  free_keys(p);
  Helper_Free(p->pending_page);
  p->pending_page = nullptr;
  if (p->shell) cancel_opening(p);
  Helper_Free(p->pending_state);
  p->pending_state = nullptr;
  if (--p->refs > 0) return static_cast<std::uint32_t>(p->refs);
  Nav_ReleaseAndClear(p->viewer);
  p->current = nullptr;
  // The address in the record belongs to the popup, which gets it from HtmlViewer3_ResolveLink in
  // Popup_NotifyLink; the cast only removes the const of the record's field.
  Helper_Free(const_cast<char*>(p->notify_rec.address));
  Helper_Free(p->base_url);
  Nav_ReleaseAndClear(p->display);
  Nav_ReleaseAndClear(p->shell);
  Nav_ReleaseAndClear(p->module);
  // The object is raw memory from the helper allocator and no destructor runs, so any new owned
  // field has to be released by hand above.
  Helper_Free(p);
  return 0;
}

int popup_handle_event(IPopup* self, std::uint16_t event, std::uint16_t key, std::uint32_t data) {
  Popup* p = popup_of(self);
  if (!p->viewer) return 0;
  // While the popup is opening, the viewer doesn't have the new page yet, so no event is passed to
  // it. Key events are swallowed by returning 1, except KEY_CLR, which abandons the opening.
  if (p->open_step != 0) {
    if (event == EVT_APP_STOP || event == kEventSuspend) {
      cancel_opening(p);
      return 0;
    }
    if (event < EVT_KEY || event > EVT_KEY_RELEASE) return 0;
    if (event == EVT_KEY && key == KEY_CLR) {
      close_popup(p);
      return 0;
    }
    return 1;
  }
  if (p->open_flag == 0) return 0;
  p->open_flag = 1;
  if (event != EVT_KEY) return IHtmlViewer3_HandleEvent(p->viewer, event, key, data);
  // The popup's own access keys come before the viewer, unless the viewer's latest notification
  // was HTML_NOTIFY_OPENED; then keys go straight to it. If two entries share a key, the first in
  // page order wins.
  if (p->last_code != HTML_NOTIFY_OPENED) {
    char digit[2];
    if (const char* name = key_name(key, digit)) {
      for (int i = 0; i < p->key_count; ++i)
        if (!std::strcmp(p->keys[i].accesskey, name)) {
          Popup_NotifyLink(p, p->keys[i].action);
          // Leave the loop at once: the owner's callback may have loaded another page, which frees
          // the keys array.
          return 1;
        }
    }
  }
  if (key != KEY_CLR) {
    const int result = IHtmlViewer3_HandleEvent(p->viewer, event, key, data);
    sync_current(p);
    return result;
  }
  // KEY_CLR gets here only if no access key named "clear" took it. Returning 0 reports it to the
  // caller as not handled, although the popup has closed.
  close_popup(p);
  return 0;
}

int popup_redraw(IPopup* self) {
  Popup* p = popup_of(self);
  // The frame goes first because its box is filled and would paint over the viewer's content.
  if (!p->viewer || !Popup_DrawFrame(p)) return 0;
  return IHtmlViewer3_Redraw(p->viewer);
}

int popup_is_active(IPopup* self) {
  Popup* p = popup_of(self);
  return p->viewer && p->open_flag != 0 ? 1 : 0;
}

// Only stores the rect. The viewer's area is derived from it in Popup_DrawFrame and handed to the
// viewer in the last opening step, so set it before loading a page.
void popup_set_rect(IPopup* self, const NavRect* rect) {
  Popup* p = popup_of(self);
  if (p->viewer && rect) p->rect = *rect;
}

void popup_get_rect(IPopup* self, NavRect* out) {
  Popup* p = popup_of(self);
  if (p->viewer && out) *out = p->rect;
}

void popup_set_properties(IPopup* self, std::uint32_t properties) {
  Popup* p = popup_of(self);
  if (p->viewer) IHtmlViewer3_SetProperties(p->viewer, properties);
}

std::uint32_t popup_get_properties(IPopup* self) {
  Popup* p = popup_of(self);
  return p->viewer ? IHtmlViewer3_GetProperties(p->viewer) : 0;
}

void popup_close(IPopup* self) {
  Popup* p = popup_of(self);
  // Only the flag is lowered here. Unlike close_popup, this leaves the timer, the viewer and the
  // keys as they are.
  if (p->viewer) p->open_flag = 0;
}

int popup_set_option(IPopup* self, std::uint32_t id, std::uintptr_t value) {
  Popup* p = popup_of(self);
  if (!p->viewer) return NAV_EREFUSED;
  // The popup keeps its own copy of the base folder to resolve access key actions in
  // Popup_NotifyLink. The option is still forwarded below, so the viewer receives it too. A null
  // address clears the copy.
  if (id == HTMLOPT_BASE_ADDRESS) {
    Helper_Free(p->base_url);
    const auto* address = reinterpret_cast<const char*>(value);
    p->base_url = address ? HtmlViewer3_FolderCopy(address) : nullptr;
  }
  return IHtmlViewer3_SetOption(p->viewer, id, value);
}

void popup_set_notify_fn(IPopup* self, HtmlNotifyFn function, void* user) {
  Popup* p = popup_of(self);
  if (!p->viewer) return;
  p->notify = function;
  p->notify_data = user;
}

// Returns 0 on every path, so the result doesn't tell whether an opening began; popup_is_opening
// does, unless the content was shown at once. The length argument is ignored and the page must be
// null-terminated.
int popup_set_data(IPopup* self, const char* page, std::int32_t) {
  Popup* p = popup_of(self);
  if (!p->viewer || !page) return 0;
  p->last_code = 0;
  p->open_flag = 0;
  // The old keys must go before parsing, because Popup_ParsePage appends to the array.
  free_keys(p);
  const int close = Popup_ParsePage(p, page);
  p->open_step = 0;
  cancel_opening(p);
  // A state queued for the previous page must not reach this one, so popup_restore_state has to be
  // called after the new page is set.
  Helper_Free(p->pending_state);
  p->pending_state = nullptr;
  if (close == 0) return 0;
  Helper_Free(p->pending_page);
  // A tag without its ">" ends at the end of the text: the popup opens with no content.
  const int length = static_cast<int>(std::strlen(page));
  // Only the text after the popup tag is kept. For "<zv_popup><p>" close is 9 and length 13, so
  // the copy starts at index 10 and holds "<p>".
  p->pending_page = copy_of(close < length ? page + close + 1 : "");
  if (!p->pending_page) return 0;
  p->open_step = 1;
  // The shell runs one timer of a callback at a time: while another popup opens, this one shows
  // its content at once.
  if (IShell_SetTimer(p->shell, POPUP_OPEN_STEP_MS, Popup_OnOpenTimer, p) != NAV_SUCCESS) {
    // Step 5 is past the four animation frames, so the direct call goes straight to showing the
    // content.
    p->open_step = 5;
    Popup_OnOpenTimer(p);
  }
  return 0;
}

int popup_is_opening(IPopup* self) { return popup_of(self)->open_step != 0 ? 1 : 0; }

void popup_stop(IPopup* self) {
  Popup* p = popup_of(self);
  if (p->viewer) IHtmlViewer3_Stop(p->viewer);
}

void popup_restore_state(IPopup* self, const char* state) {
  Popup* p = popup_of(self);
  if (!p->viewer) return;
  // The page isn't in the viewer yet, so the state is queued for Popup_OnOpenTimer to apply after
  // loading. A later call replaces the queued state, and null drops it.
  if (p->open_step != 0) {
    Helper_Free(p->pending_state);
    p->pending_state = state ? copy_of(state) : nullptr;
    return;
  }
  if (p->open_flag == 0) return;
  IHtmlViewer3_RestoreState(p->viewer, state);
  sync_current(p);
}

std::int32_t popup_save_state(IPopup* self, char* out, std::int32_t size) {
  Popup* p = popup_of(self);
  if (!p->viewer || p->open_flag == 0 || p->open_step != 0) return -1;
  return IHtmlViewer3_SaveState(p->viewer, out, size);
}

}  // namespace

// Returns the index of the tag's ">", the text length if there is none, or 0 if the page is no
// popup. The tag counts only if it comes before "<html". Zero is unambiguous, since the tag name
// alone takes nine characters.
int Popup_ParsePage(Popup* p, const char* page) {
  const char* tag = std::strstr(page, "<zv_popup");
  if (!tag) return 0;
  const char* html = std::strstr(page, "<html");
  if (html && html < tag) return 0;
  const int length = static_cast<int>(std::strlen(page));
  const int start = static_cast<int>(tag - page);
  const int end = HtmlViewer3_FindChar(page, start, length, '>', length);
  p->bg_colour = HvParse_GetAttrColor(page, start, end, "bgcolor", POPUP_DEFAULT_COLOUR);
  p->item_colour = HvParse_GetAttrColor(page, start, end, "itemcolor", 0);
  if (!HvParse_GetAttrW(page, length, start, end, "label", p->label, 64)) p->label[0] = 0;
  // Every action with the access key that follows it, in order.
  for (int from = start;;) {
    const int at = HvParse_FindAttr(page, from, end, "action");
    // Stopping when the position doesn't advance keeps the loop from running forever.
    if (at < 0 || at <= from) break;
    PopupKey key{};
    HvParse_GetAttr(page, length, from, end, "action", key.action, sizeof key.action);
    from = at;
    if (!HvParse_GetAttr(page, length, at, end, "accesskey", key.accesskey, sizeof key.accesskey)) continue;
    // The result goes into a separate pointer so that a failed allocation leaves the old array
    // intact; the keys gathered so far remain usable.
    auto* bigger = static_cast<PopupKey*>(Helper_Realloc(p->keys, sizeof(PopupKey) * static_cast<std::size_t>(p->key_count + 1)));
    if (!bigger) break;
    p->keys = bigger;
    p->keys[p->key_count++] = key;
  }
  return end;
}

void Popup_DrawOpeningFrame(Popup* p, int k) {
  auto* g = HtmlControl_Make<IGraphics>(p->shell, CLSID_GRAPHICS);
  if (!g) return;
  const NavRect& r = p->rect;
  const int cx = r.x + r.dx / 2;
  const int cy = r.y + r.dy / 2;
  // The box grows from the centre by fifths. For a rect at 0,0 of 200 by 100 and k = 2, the centre
  // is 100,50 and the box is at 60,30 with size 80 by 40.
  const NavRect box = rect_of(cx - (cx - r.x) * k / 5, cy - (cy - r.y) * k / 5, (r.dx / 5) * k, (r.dy / 5) * k);
  draw_box(p, g, box, 4, 24);
  IDisplay_Update(p->display, 0);
  IGraphics_Release(g);
}

// Besides drawing, this computes viewer_rect, which Popup_OnOpenTimer then gives to the viewer. It
// returns 0 if no graphics object can be made.
int Popup_DrawFrame(Popup* p) {
  auto* g = HtmlControl_Make<IGraphics>(p->shell, CLSID_GRAPHICS);
  if (!g) return 0;
  const NavRect& r = p->rect;
  const bool small = (r.dx < r.dy ? r.dx : r.dy) < kLargeSide;
  const int shadow = small ? 4 : 8;
  const int corner = small ? 24 : 48;
  const int margin = small ? 8 : 16;
  const int gap = small ? 20 : 40;
  const int offset = small ? 4 : 8;
  draw_box(p, g, r, shadow, corner);
  if (!p->label[0]) {
    p->viewer_rect = rect_of(r.x + margin, r.y + margin, r.dx - 2 * margin, r.dy - 2 * margin);
  } else {
    // The label in its own font when that class exists, else in the normal font.
    auto* font = HtmlControl_Make<IFont>(p->shell, small ? kSmallLabelFont : kLargeLabelFont);
    IFont* previous = font ? IDisplay_SetFont(p->display, NAV_FONT_NORMAL, font) : nullptr;
    // Measure only after the font is set, because the height and width decide the layout.
    const int h = IDisplay_GetFontMetrics(p->display, NAV_FONT_NORMAL, nullptr, nullptr);
    int fit = 0;
    const int w = IDisplay_MeasureTextEx(p->display, NAV_FONT_NORMAL, p->label, -1, 0x7FFF, &fit);
    // The gap covers the top margin, the offset above the label and the space below it. With a
    // small rect 400 high and h = 20, the viewer gets 360: 8 + 360 + 4 + 20 leaves 8 at the
    // bottom.
    p->viewer_rect = rect_of(r.x + margin, r.y + margin, r.dx - 2 * margin, r.dy - h - gap);
    const NavRect& v = p->viewer_rect;
    const NavRect label = rect_of(r.x + (r.dx - w) / 2, v.y + v.dy + offset, w, h);
    IDisplay_SetColor(p->display, NAV_COLOR_TEXT, p->item_colour);
    IDisplay_DrawText(p->display, NAV_FONT_NORMAL, p->label, -1, label.x, label.y, &label, kTextFlags);
    if (font) {
      // The previous font is put back before ours is released, so the display isn't left using a
      // released font.
      IDisplay_SetFont(p->display, NAV_FONT_NORMAL, previous);
      IFont_Release(font);
    }
  }
  const NavRect& v = p->viewer_rect;
  // The outline lies one pixel outside viewer_rect, so it doesn't take space from the content.
  const NavRect frame = rect_of(v.x - 1, v.y - 1, v.dx + 2, v.dy + 2);
  IDisplay_DrawRect(p->display, &frame, 0, 0, NAV_RECT_FRAME);
  IGraphics_Release(g);
  return 1;
}

// Steps 1 to 4 each draw a larger frame and rearm the timer; the fifth call shows the content.
// Step 0 means no opening is under way, so the call does nothing.
void Popup_OnOpenTimer(void* data) {
  auto* p = static_cast<Popup*>(data);
  if (p->open_step == 0) return;
  if (p->open_step <= 4) {
    Popup_DrawOpeningFrame(p, p->open_step);
    if (IShell_SetTimer(p->shell, POPUP_OPEN_STEP_MS, Popup_OnOpenTimer, p) == NAV_SUCCESS) {
      ++p->open_step;
      return;
    }
    // If the timer can't be rearmed, the remaining frames are skipped and the content is shown in
    // this same call.
    p->open_step = 5;
  }
  ++p->open_flag;
  cancel_opening(p);
  // The order matters: drawing the frame computes viewer_rect, the viewer needs that rect before
  // its page, and a queued state can be restored only once the page is loaded.
  Popup_DrawFrame(p);
  IHtmlViewer3_SetRect(p->viewer, &p->viewer_rect);
  IHtmlViewer3_SetData(p->viewer, p->pending_page ? p->pending_page : "", -1);
  Helper_Free(p->pending_page);
  p->pending_page = nullptr;
  if (p->pending_state) {
    IHtmlViewer3_RestoreState(p->viewer, p->pending_state);
    Helper_Free(p->pending_state);
    p->pending_state = nullptr;
  }
  sync_current(p);
  p->open_step = 0;
}

int Popup_NotifyLink(Popup* p, const char* action) {
  if (!p->notify || !action || !action[0]) return 0;
  p->notify_rec.code = HTML_NOTIFY_LINK;
  // The address stays valid only until the next link from an access key or the popup's release, so
  // an owner that needs it longer must copy it.
  Helper_Free(const_cast<char*>(p->notify_rec.address));
  p->notify_rec.address = nullptr;
  char* address = HtmlViewer3_ResolveLink(p->base_url, action);
  if (!address) return 0;
  p->notify_rec.address = address;
  IHtmlViewer3_Stop(p->viewer);
  p->last_code = HTML_NOTIFY_LINK;
  p->notify(p->notify_data, &p->notify_rec);
  return 1;
}

void Popup_OnViewerNotify(void* data, HtmlNotify* record) {
  auto* p = static_cast<Popup*>(data);
  p->last_code = static_cast<std::uint8_t>(record->code);
  if (p->notify) p->notify(p->notify_data, record);
}

int IPopup_Construct(std::size_t size, IShell* shell, IModule* module, IPopup** out) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  if (!shell || !module) return NAV_EFAILED;
  // A size smaller than Popup is taken as extra bytes to add after it, so 16 gives sizeof(Popup) +
  // 16; a size at least as large is taken as the whole allocation.
  if (size < sizeof(Popup)) size += sizeof(Popup);
  // Fields such as keys, pending_page and open_step are not set below, so this relies on the
  // allocator returning zeroed memory.
  auto* p = static_cast<Popup*>(Helper_Malloc(size));
  if (!p) return NAV_EFAILED;
  PopupOps& t = p->table;
  t.AddRef = IBase_AddRef;
  t.Release = popup_release;
  t.HandleEvent = popup_handle_event;
  t.Redraw = popup_redraw;
  t.IsActive = popup_is_active;
  t.SetRect = popup_set_rect;
  t.GetRect = popup_get_rect;
  t.SetProperties = popup_set_properties;
  t.GetProperties = popup_get_properties;
  t.Close = popup_close;
  t.SetOption = popup_set_option;
  t.Forward12 = HtmlControl_Forward12;
  t.Forward13 = HtmlControl_Forward13;
  t.Forward14 = HtmlControl_Forward14;
  t.SetNotifyFn = popup_set_notify_fn;
  t.SetData = popup_set_data;
  t.IsOpening = popup_is_opening;
  t.Stop = popup_stop;
  t.FindElem = HtmlControl_FindElem;
  t.Forward20 = HtmlControl_Forward20;
  t.GetAttrValue = HtmlControl_GetAttrValue;
  t.RestoreState = popup_restore_state;
  t.SaveState = popup_save_state;
  p->ops = &t;
  // The count must be 1 before anything can fail, so that popup_release on the error path reaches
  // zero and frees the partly built object.
  p->refs = 1;
  p->shell = Nav_AddRef(shell);
  p->module = Nav_AddRef(module);
  p->display = HtmlControl_Make<IDisplay>(shell, CLSID_DISPLAY);
  if (!p->display || IHtmlViewer3_New(shell, module, &p->viewer) != NAV_SUCCESS) {
    popup_release(p);
    return NAV_EFAILED;
  }
  // The viewer reports to the popup, not to the owner, so last_code is recorded before the record
  // is passed on.
  IHtmlViewer3_SetNotifyFn(p->viewer, Popup_OnViewerNotify, p);
  sync_current(p);
  p->bg_colour = POPUP_DEFAULT_COLOUR;
  std::memcpy(p->method, "GET", 4);
  p->notify_rec.code = HTML_NOTIFY_LINK;
  // The record names the popup as its sender; the owner compares it and calls nothing on it.
  p->notify_rec.viewer = reinterpret_cast<IHtmlViewer*>(static_cast<IBase*>(p));
  p->notify_rec.method = p->method;
  *out = p;
  return NAV_SUCCESS;
}

int IPopup_New(IShell* shell, IModule* module, IPopup** out) { return IPopup_Construct(sizeof(Popup), shell, module, out); }
