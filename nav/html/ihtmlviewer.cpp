// The HTML viewer object: creation and destruction, its 24 slots, events, scrolling and the
// relayout when the rectangle changes.
#include <algorithm>
#include <cstring>
#include <new>

#include "nav/env/applet.h"
#include "nav/env/class_ids.h"
#include "nav/env/classes.h"
#include "nav/env/helpers.h"
#include "nav/html/html_focus.h"
#include "nav/html/html_form.h"
#include "nav/html/html_image.h"
#include "nav/html/html_paint.h"
#include "nav/html/html_sizes.h"
#include "nav/html/html_state.h"
#include "nav/html/html_view.h"
#include "nav/html/html_viewer.h"
#include "nav/services/controls.h"
#include "nav/services/services.h"
#include "nav/shell/shell.h"
#include "nav/web/web.h"

namespace {

constexpr int kScrollBarColumn = 10;    // the scroll bar's column: the view's right edge minus this
// Pen coordinates come from signed 16-bit halves of an event, at most 32767, so no real position
// can equal this marker.
constexpr std::int32_t kNoDrag = 0x7FFFFFFF;

// Each viewer carries its own copy of the slot table, and ops points at that copy inside the same
// block. The object must therefore stay where it was built: a byte copy would still call through
// the table of the first one.
struct ViewerObject : HtmlView {
  IHtmlViewerOps table;
};

HtmlView* of(IHtmlViewer* self) { return static_cast<HtmlView*>(self); }

// The new object belongs to the caller, which has to release it. A failed creation gives null,
// which HtmlView_New tests for all its parts at once.
template <class T>
T* make(IShell* shell, std::uint32_t clsid) {
  void* object = nullptr;
  if (IShell_CreateInstance(shell, clsid, &object) != NAV_SUCCESS) return nullptr;
  return static_cast<T*>(object);
}

// A rectangle with a zero or negative width or height counts as none: the page is then neither
// laid out nor its images started.
bool has_rect(const HtmlView* view) { return view->rect.dx > 0 && view->rect.dy > 0; }
bool same_rect(const NavRect& a, const NavRect& b) {
  return a.x == b.x && a.y == b.y && a.dx == b.dx && a.dy == b.dy;
}

// The document y of the view top and the document's height.
int view_top(const HtmlView* view) { return HtmlDoc_LineBottom(view, view->first_line - 1) + view->scroll_offset; }
int document_height(const HtmlView* view) { return HtmlDoc_LineBottom(view, view->line_count - 1); }

// ---- the focus across a relayout ----
//
// Line breaks write items of their own, so a stream offset names another item at another
// width. The focus is carried as its place among the page's focus stops instead (the runs of
// one link are one stop).

int focus_stop_index(const HtmlView* view, int item) {
  if (item < 0) return -1;
  int index = -1, last_group = -1;
  for (int o = 0; o < view->stream_length; o = HtmlDoc_Next(view, o)) {
    if (!HtmlFocus_IsStop(view, o)) continue;
    if (view->stream[o] == HTML_LINK) {
      const int group = view->stream[o + HtmlLinkItem::group];
      if (group == last_group) {
        if (o == item) return index;
        continue;
      }
      last_group = group;
    } else {
      // A stop of another kind ends the link, so a later run counts as a new stop even if it has
      // the same group number. focus_stop_at must group in exactly the same way, or the focus
      // would land on another element.
      last_group = -1;
    }
    ++index;
    if (o == item) return index;
  }
  return -1;
}

// The inverse of focus_stop_index on the new stream. It gives the first run of a link, so a focus
// that sat on a later run moves to the link's start. An index past the last stop gives -1.
int focus_stop_at(const HtmlView* view, int index) {
  if (index < 0) return -1;
  int seen = -1, last_group = -1;
  for (int o = 0; o < view->stream_length; o = HtmlDoc_Next(view, o)) {
    if (!HtmlFocus_IsStop(view, o)) continue;
    if (view->stream[o] == HTML_LINK) {
      const int group = view->stream[o + HtmlLinkItem::group];
      if (group == last_group) continue;
      last_group = group;
    } else {
      last_group = -1;
    }
    if (++seen == index) return o;
  }
  return -1;
}

// Parses and lays the page out for the view's rectangle (every control at its default).
void lay_out(HtmlView* view) {
  HtmlView_LayOut(view, view->rect.dx, view->rect.dy);
  HtmlImage_RemarkFailed(view);
  view->end_line = HtmlPaint_PageEnd(view, view->first_line, view->rect.dy);
}

void start_images(HtmlView* view) {
  if (view->images_started) return;
  // Set before the call, so that a second call finds the flag already up and does not start the
  // loading twice.
  view->images_started = 1;
  HtmlImage_StartLoading(view);
}

// The relayout of SetRect: the control values typed so far (passwords too), the scroll
// position and the focused element survive it.
void relayout(HtmlView* view) {
  auto* saved = static_cast<char*>(NAV_ALLOC(HTML_STATE_SIZE));
  if (!saved) return;
  // Has to be read before lay_out, while view->focus still matches the stream it was taken from.
  const int stop = focus_stop_index(view, view->focus);
  HtmlState_SaveWithPasswords(view, saved, HTML_STATE_SIZE);
  // Link groups are numbered from 0 again, so that they stay within their byte however often
  // the page is laid out.
  view->link_count = 0;
  lay_out(view);
  HtmlState_Restore(view, saved);
  const int item = focus_stop_at(view, stop);
  if (item >= 0) {
    // The old offset means nothing in the new stream, so it is cleared before HtmlFocus_SetFocus
    // can take it for the current focus.
    view->focus = -1;
    HtmlFocus_SetFocus(view, item);
  } else {
    HtmlFocus_ChooseAfterLayout(view);
  }
  // lay_out worked this out before the state came back. Restoring the scroll position and setting
  // the focus can change first_line, so the end of the visible part is computed again before
  // painting.
  view->end_line = HtmlPaint_PageEnd(view, view->first_line, view->rect.dy);
  HtmlView_Refresh(view, 1);
  start_images(view);
  Helper_Free(saved);
}

// ---- slots ----

std::uint32_t viewer_release(IBase* self) {
  auto* view = static_cast<ViewerObject*>(static_cast<HtmlView*>(static_cast<IHtmlViewer*>(self)));
  if (--view->refs > 0) return static_cast<std::uint32_t>(view->refs);
  // Loading and page data are ended first, while the display, graphics and web objects still
  // exist.
  HtmlImage_Stop(view);
  HtmlView_Teardown(view);
  Nav_ReleaseAndClear(view->display);
  Nav_ReleaseAndClear(view->graphics);
  Nav_ReleaseAndClear(view->web);
  Nav_ReleaseAndClear(view->further);
  Nav_ReleaseAndClear(view->shell);
  Nav_ReleaseAndClear(view->module);
  // The object was built by placement new in an allocated block, so its destructor is called by
  // hand and the block freed separately.
  view->~ViewerObject();
  Helper_Free(view);
  return 0;
}

void viewer_redraw(IHtmlViewer* self) { HtmlView_Refresh(of(self), 1); }

// Stores the rectangle even when there is no page yet; viewer_set_data then lays the page out for
// it. A null rectangle changes nothing, not even last_rect.
void viewer_set_rect(IHtmlViewer* self, const NavRect* rect) {
  HtmlView* view = of(self);
  if (!rect) return;
  const NavRect old = view->rect;
  view->last_rect = old;
  view->rect = *rect;
  if (has_rect(view)) {
    if (!view->text) return;
    // An unchanged rectangle costs no relayout unless relayout_forced asks for one. The comparison
    // needs the copy in old, as view->rect is already overwritten.
    if (!view->relayout_forced && same_rect(old, *rect)) return;
    relayout(view);
    if (view->editor && !view->editor_creating)
      NavOps<ITextCtlOps>(view->editor)->SetRect(view->editor, rect);
    else if (!view->editor && view->option_list)
      NavOps<IMenuCtlOps>(view->option_list)->SetRect(view->option_list, rect);
    view->relayout_forced = 0;
    return;
  }
  // With an empty rectangle, editing and loading end but the text is kept. The next usable
  // rectangle differs from this one, so it lays the page out again.
  HtmlForm_CancelInlineEdit(view);
  HtmlForm_CloseEditors(view);
  HtmlImage_Stop(view);
}

void viewer_get_rect(IHtmlViewer* self, NavRect* out) {
  if (out) *out = of(self)->rect;
}

void viewer_set_properties(IHtmlViewer* self, std::uint32_t properties) { of(self)->properties = properties; }

int viewer_not_supported(IHtmlViewer*) { return HtmlElem_NotSupported(); }
int viewer_zero(IHtmlViewer*) { return 0; }
IHtmlViewer* viewer_itself(IHtmlViewer* self) { return self; }

// Image loading is stopped before the image table is freed. With text null, painting, pen presses
// and SetRect's relayout all skip the page until new data is set.
void viewer_reset(IHtmlViewer* self) {
  HtmlView* view = of(self);
  HtmlForm_CloseEditors(view);
  HtmlImage_Stop(view);
  HtmlImage_FreeTable(view);
  view->image_count = 0;
  Helper_Free(view->text);
  view->text = nullptr;
  view->text_length = 0;
}

// The value is a pointer passed as an integer, and its type depends on the id. The base address is
// copied and cut to HTML_BASE_ADDRESS_SIZE, so the caller may free its string afterwards; the web
// object is held by reference.
int viewer_set_option(IHtmlViewer* self, std::uint32_t id, std::uintptr_t value) {
  HtmlView* view = of(self);
  if (id == HTMLOPT_BASE_ADDRESS) {
    if (!value) return NAV_EREFUSED;
    Helper_strlcpy(view->base_address, reinterpret_cast<const char*>(value), HTML_BASE_ADDRESS_SIZE);
    return NAV_SUCCESS;
  }
  if (id == HTMLOPT_WEB) {
    // A request running on the old web object ends with it.
    HtmlImage_CancelFetch(view);
    Nav_ReleaseAndClear(view->web);
    view->web = Nav_AddRef(reinterpret_cast<IWeb*>(value));
    return NAV_SUCCESS;
  }
  return NAV_EREFUSED;
}

void viewer_set_notify(IHtmlViewer* self, HtmlNotifyFn function, void* user) {
  HtmlView* view = of(self);
  view->notify = function;
  view->notify_user = user;
}

// Edits and loads of the old page are ended before HtmlView_LoadPage replaces it. Without a usable
// rectangle the work stops after loading, and viewer_set_rect does the layout later.
void viewer_set_data(IHtmlViewer* self, const char* text, std::int32_t length) {
  HtmlView* view = of(self);
  HtmlImage_Stop(view);
  HtmlForm_CancelInlineEdit(view);
  HtmlForm_CloseEditors(view);
  Nav_ReleaseAndClear(view->further);
  HtmlImage_ForgetTried(view);
  if (!HtmlView_LoadPage(view, text, length) || !has_rect(view)) return;
  lay_out(view);
  HtmlFocus_ChooseAfterLayout(view);
  HtmlFocus_Notify(view, view->focus);
  HtmlView_Refresh(view, 1);
  start_images(view);
}

void viewer_stop(IHtmlViewer* self) {
  HtmlView* view = of(self);
  // Only a stop that really ended something reports HTML_NOTIFY_LOADED; stopping an idle viewer
  // sends nothing.
  if (!HtmlImage_Stop(view)) return;
  HtmlNotify record{};
  record.code = HTML_NOTIFY_LOADED;
  HtmlNotify_Send(view, &record);
}

std::int32_t viewer_find_elem(IHtmlViewer* self, const char* tag, std::int32_t index) {
  return HtmlElem_Find(of(self), tag, index);
}

std::int32_t viewer_get_attr(IHtmlViewer* self, std::int32_t element, const char* name, char* out, std::int32_t size) {
  return HtmlElem_GetAttr(of(self), element, name, out, size);
}

// Only result 1 repaints. Any other result goes back to the caller as it is, with the screen left
// alone.
int viewer_restore_state(IHtmlViewer* self, const char* state) {
  HtmlView* view = of(self);
  const int done = HtmlState_GoTo(view, state);
  if (done == 1) HtmlView_Refresh(view, 1);
  return done;
}

std::int32_t viewer_save_state(IHtmlViewer* self, char* out, std::int32_t size) {
  return HtmlState_Save(of(self), out, size);
}

// ---- events ----

int key_event(HtmlView* view, std::uint16_t key) {
  if (view->editor_keys && NavOps<ISoftKeyCtlOps>(view->editor_keys)->HandleEvent(view->editor_keys, EVT_KEY, key, 0))
    return 1;
  if (view->option_list) {
    if (key == KEY_SELECT || key == KEY_CLR) {
      // SELECT ends the list with 1 and CLR with 0.
      HtmlForm_EndOptionList(view, key == KEY_SELECT);
      return 1;
    }
    NavOps<IMenuCtlOps>(view->option_list)->HandleEvent(view->option_list, EVT_KEY, key, 0);
    return 1;
  }
  if (view->editor) {
    // The editor was already offered this key in viewer_handle_event, so only the two soft keys
    // are left to act on. They end the edit with 0 and 1, the same codes HTML_EVT_SOFTKEY carries
    // in wparam.
    if (key == KEY_SOFT1) HtmlView_EndEdit(view, 0);
    if (key == KEY_SOFT2) HtmlView_EndEdit(view, 1);
    return 1;
  }
  if (HtmlFocus_AccessKey(view, key)) return 1;
  switch (key) {
    case KEY_UP: HtmlFocus_MoveKey(view, HTML_FOCUS_UP); return 1;
    case KEY_DOWN: HtmlFocus_MoveKey(view, HTML_FOCUS_DOWN); return 1;
    case KEY_SELECT: HtmlFocus_Activate(view, view->focus); return 1;
    default: return 0;
  }
}

int pen_down(HtmlView* view, int x, int y) {
  // Forgets any earlier drag first; HtmlView_ScrollBarPen sets a new one if this press is on the
  // thumb.
  view->drag_x = view->drag_y = kNoDrag;
  if (!view->text || view->line_count < 1) return 0;
  if (HtmlView_ScrollBarPen(view, x, y)) return 1;
  // Painting with a pen position doubles as the hit test: the result is the stream offset of the
  // item under the pen, or negative for none.
  const int hit = HtmlPaint_Paint(view, x, y);
  if (hit < 0) return 0;
  view->focus = hit;
  HtmlView_Refresh(view, 0);
  HtmlFocus_Activate(view, hit);
  return 1;
}

// Moves the page by the pen's travel since the last scroll. With a view 200 high, a document of
// 1000 and the view top at 100, the thumb is at 20; a pen move of 10 down puts it at 30, which is
// document y 150.
void pen_move(HtmlView* view, int x, int y) {
  const NavRect& r = view->rect;
  const int right = r.x + r.dx;
  if (view->drag_x == kNoDrag || x < right - kScrollBarColumn || x > right || r.dy <= 0) return;
  y = std::clamp(y, static_cast<int>(r.y), r.y + r.dy);
  if (y == view->drag_y) return;
  const int doc = document_height(view);
  if (doc <= 0) return;
  const int thumb = static_cast<int>(view_top(view) * static_cast<double>(r.dy) / doc + 0.5);
  const int top = std::clamp(thumb + y - view->drag_y, 0, static_cast<int>(r.dy));
  // The drag origin moves on only when the page scrolled. Small pen moves that do not reach the
  // next line therefore add up instead of being lost.
  if (HtmlView_ScrollToY(view, static_cast<int>(static_cast<double>(top) * doc / r.dy))) {
    view->drag_x = x;
    view->drag_y = y;
  }
}

// An open editor sees every event first, then the inline text control. What they leave unhandled
// goes on to the switch.
int viewer_handle_event(IHtmlViewer* self, std::uint16_t event, std::uint16_t wparam, std::uint32_t dwparam) {
  HtmlView* view = of(self);
  if (view->editor && NavOps<ITextCtlOps>(view->editor)->HandleEvent(view->editor, event, wparam, dwparam)) return 1;
  if (view->inline_item >= 0 && view->inline_text) {
    if (NavOps<ITextCtlOps>(view->inline_text)->HandleEvent(view->inline_text, event, wparam, dwparam)) return 1;
    // SELECT that the inline control did not take moves on to the next focus stop.
    if (event == EVT_KEY && wparam == KEY_SELECT) {
      HtmlFocus_MoveKey(view, HTML_FOCUS_DOWN);
      return 1;
    }
  }
  // x is in the high half and y in the low half, both signed: 0x0010FFFE gives x 16 and y -2.
  // Without the 16-bit casts a position above or left of the origin would become a large positive
  // number.
  const int x = static_cast<std::int16_t>(dwparam >> 16), y = static_cast<std::int16_t>(dwparam & 0xFFFF);
  switch (event) {
    case EVT_KEY: return key_event(view, wparam);
    case EVT_KEY_PRESS:
    case EVT_KEY_RELEASE:
    case 0x103:
      return view->editor ? NavOps<ITextCtlOps>(view->editor)->HandleEvent(view->editor, event, wparam, dwparam) : 0;
    case HTML_EVT_SOFTKEY:
      if (!view->editor) return 0;
      if (wparam == 0 || wparam == 1) return HtmlView_EndEdit(view, wparam);
      return NavOps<ITextCtlOps>(view->editor)->HandleEvent(view->editor, event, wparam, dwparam);
    case EVT_PEN_DOWN: return pen_down(view, x, y);
    case EVT_PEN_MOVE: pen_move(view, x, y); return 0;
    default: return 0;
  }
}

// Filled once at start-up and copied into each viewer by HtmlView_New. A slot not assigned here
// keeps whatever the empty initialiser gives it.
const IHtmlViewerOps kTable = [] {
  IHtmlViewerOps t{};
  t.AddRef = IBase_AddRef;
  t.Release = viewer_release;
  t.HandleEvent = viewer_handle_event;
  t.Redraw = viewer_redraw;
  t.SetRect = viewer_set_rect;
  t.GetRect = viewer_get_rect;
  t.SetProperties = viewer_set_properties;
  t.Slot9 = viewer_not_supported;
  t.Reset = viewer_reset;
  t.SetOption = viewer_set_option;
  t.Slot12 = viewer_not_supported;
  t.Slot13 = viewer_itself;
  t.Slot14 = viewer_itself;
  t.SetNotifyFn = viewer_set_notify;
  t.SetData = viewer_set_data;
  t.Slot17 = viewer_zero;
  t.Stop = viewer_stop;
  t.FindElem = viewer_find_elem;
  t.Slot20 = viewer_not_supported;
  t.GetAttrValue = viewer_get_attr;
  t.RestoreState = viewer_restore_state;
  t.SaveState = viewer_save_state;
  return t;
}();

int factory(std::uint32_t, IShell* shell, IModule* module, void** out) {
  return HtmlView_New(shell, module, reinterpret_cast<IHtmlViewer**>(out));
}

}  // namespace

// On success the caller owns one reference. Every failure gives NAV_EFAILED, with *out null
// whenever out itself is valid.
int HtmlView_New(IShell* shell, IModule* module, IHtmlViewer** out) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  if (!shell) return NAV_EFAILED;
  void* block = NAV_ALLOC(sizeof(ViewerObject));
  if (!block) return NAV_EFAILED;
  auto* view = new (block) ViewerObject{};
  view->table = kTable;
  view->ops = &view->table;
  // The count is set before anything can fail, so that a single viewer_release on the error paths
  // brings it to 0 and frees everything.
  view->refs = 1;
  view->shell = Nav_AddRef(shell);
  view->module = Nav_AddRef(module);
  IHtmlViewer* self = view;
  view->display = make<IDisplay>(shell, CLSID_DISPLAY);
  view->graphics = make<IGraphics>(shell, CLSID_GRAPHICS);
  view->web = make<IWeb>(shell, CLSID_WEB);
  if (!view->display || !view->graphics || !view->web) {
    // HtmlView_Teardown runs here on a view that HtmlView_Setup has not touched, so it must cope
    // with fields that still hold their initial values.
    viewer_release(self);
    return NAV_EFAILED;
  }
  if (HtmlView_Setup(view) != NAV_SUCCESS) {
    viewer_release(self);
    return NAV_EFAILED;
  }
  *out = self;
  return NAV_SUCCESS;
}

void Html_Register() { Env_RegisterClass(CLSID_HTMLVIEWER, factory); }

// HtmlView_New creates its display, graphics and web objects by class id, so those classes must be
// registered before the first viewer is made.
void Html_RegisterWithParts() {
  Shell_Register();
  Draw_Register();
  Services_Register();
  Web_Register();
  Controls_Register();
  Html_Register();
}

// Draws only what is on top: a finished editor, else an option list, else the page. While the
// editor is still being created it is passed over. The update flag matters only for the page.
void HtmlView_Refresh(HtmlView* view, int update) {
  if (view->editor && !view->editor_creating) {
    NavOps<ITextCtlOps>(view->editor)->Redraw(view->editor);
  } else if (view->option_list) {
    NavOps<IMenuCtlOps>(view->option_list)->Redraw(view->option_list);
  } else if (view->text && view->line_count > 0) {
    HtmlPaint_Paint(view, HTML_NO_PEN, HTML_NO_PEN);
    if (update) IDisplay_Update(view->display, 0);
  }
}

// The line must be a valid index into line_start. A focus that is still visible is kept; otherwise
// a new one is looked for in the visible part and reported.
void HtmlView_ScrollToLine(HtmlView* view, int line, int offset) {
  view->first_line = line;
  view->scroll_offset = offset;
  view->end_line = HtmlPaint_PageEnd(view, line, view->rect.dy);
  const int top = view_top(view);
  const bool inside = view->focus >= 0 && view->line_count > 0 && view->focus >= view->line_start[line] &&
                      view->focus < view->line_start[std::min(view->end_line, view->line_count)];
  if (!inside) {
    view->focus = HtmlDoc_FindFocusable(view, -1, view->first_line, view->end_line, top, top + view->rect.dy, true);
    HtmlFocus_Notify(view, view->focus);
  }
  HtmlView_Refresh(view, 1);
}

// Finds the line, and the step within a tall line, that best matches y. Returns 1 if the page
// moved and 0 if it is already there or no line fits; pen_move relies on that difference.
int HtmlView_ScrollToY(HtmlView* view, int y) {
  if (y < 0) y = 0;
  // At least 1, because the steps through a tall line advance by this amount and would never end
  // at 0.
  const int lh = view->line_height > 0 ? view->line_height : 1;
  const int h = view->rect.dy;
  const int doc = document_height(view);
  const int last = HtmlPaint_LastFirstLine(view, h);
  for (int line = 0; line <= last && line < view->line_count; ++line) {
    const int top = HtmlDoc_LineBottom(view, line - 1);
    const int height = HtmlPaint_LineHeight(view, line);
    int step = -1;
    if (height * 2 < lh * 3) {
      if (y < top + height / 2) step = 0;
    } else {
      // Taller lines, such as one 64 high, scroll in text-line steps 0, 16, 32, 48; y 20 picks
      // step 16 if the line starts at 0. A step needs more than half a text line left below it.
      for (int s = 0; s < height - lh / 2; s += lh) {
        const bool fits = doc - (top + s) <= h;
        // y equal to doc - h asks for the end of the page, so closeness does not count and the
        // first step from which the rest fits is taken.
        const bool near = y != doc - h && y < top + s + lh;
        if (fits || near) {
          step = s;
          break;
        }
      }
    }
    if (step < 0) continue;
    if (view->first_line == line && view->scroll_offset == step) return 0;
    HtmlView_ScrollToLine(view, line, step);
    return 1;
  }
  return 0;
}

// With a view 200 high, a document of 1000 and the view top at 100, the thumb runs from 20 to 60.
// A press below it goes straight to the end of the page, one above it to the start. A page that
// fits the view has no bar to press.
int HtmlView_ScrollBarPen(HtmlView* view, int x, int y) {
  const NavRect& r = view->rect;
  const int h = r.dy, doc = document_height(view);
  const int right = r.x + r.dx;
  if (doc <= h || x < right - kScrollBarColumn || x > right || y < r.y || y > r.y + h) return 0;
  const int thumb_top = static_cast<int>(view_top(view) * static_cast<double>(h) / doc + 0.5);
  const int thumb_height = static_cast<int>(static_cast<double>(h) * h / doc + 0.5);
  const int py = y - r.y;
  if (py >= thumb_top && py <= thumb_top + thumb_height) {
    // Grabbing the thumb only records where the drag starts. It returns 0, so pen_down still goes
    // on to its hit test.
    view->drag_x = x;
    view->drag_y = y;
    return 0;
  }
  if (py > thumb_top + thumb_height) {
    if (py >= h) return 0;
    HtmlView_ScrollToY(view, doc - h);
    return 1;
  }
  HtmlView_ScrollToLine(view, 0, 0);
  return 1;
}
