// The dialog manager: dialogs made from templates, their default procedure, and the modal loop.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "platform/win/dialog_state.h"
#include "platform/win/resource_modules.h"
#include "platform/win/window_data.h"
#include "platform/win/window_state.h"

namespace platform::win {

namespace {

// A name-or-ordinal field: empty with `ordinal` set, or a text.
struct Field {
  WORD ordinal = 0;
  std::u16string text;
  bool present() const { return ordinal || !text.empty(); }
};

// One control of a template, with its position and size in dialog units relative to the dialog's
// client area.
struct ItemTemplate {
  DWORD style = 0, ex_style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  WORD id = 0;
  Field cls, title;
  // Points into the template's own bytes without copying them, so those must stay in place until
  // `create_from` has made the control.
  const void* data = nullptr;  // creation data, handed to WM_CREATE
};

struct Template {
  DWORD style = 0, ex_style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  Field menu, cls, title;
  WORD points = 0;
  std::u16string face;
  std::vector<ItemTemplate> items;
};

// Reads a template within `size` bytes (SIZE_MAX for a caller's template in memory).
class TemplateReader {
 public:
  TemplateReader(const std::uint8_t* p, std::size_t size) : p_(p), size_(size) {}

  // Reads the header, then the optional font, then the items, in the order they lie in memory. A
  // single read past the end fails the whole template, so callers never see a partial one.
  std::optional<Template> read() {
    Template t;
    std::uint16_t count = 0;
    if (!u32(t.style) || !u32(t.ex_style) || !u16(count) || !s16(t.x) || !s16(t.y) || !s16(t.cx) || !s16(t.cy))
      return std::nullopt;
    if (!field(t.menu) || !field(t.cls) || !field(t.title)) return std::nullopt;
    // The point size and face name are present only with DS_SETFONT; reading them without it would
    // consume the start of the first item.
    if (t.style & DS_SETFONT) {
      Field face;
      if (!u16(t.points) || !field(face)) return std::nullopt;
      t.face = face.text;
    }
    for (std::uint16_t i = 0; i < count; ++i) {
      // Each item starts on a 4-byte boundary counted from the start of the template: offset 45
      // moves to 48, and 48 stays.
      at_ = (at_ + 3) & ~std::size_t{3};
      ItemTemplate it;
      WORD extra = 0;
      if (!u32(it.style) || !u32(it.ex_style) || !s16(it.x) || !s16(it.y) || !s16(it.cx) || !s16(it.cy) || !u16(it.id) ||
          !field(it.cls) || !field(it.title) || !u16(extra))
        return std::nullopt;
      if (extra) {
        if (!fits(extra)) return std::nullopt;
        it.data = p_ + at_ - 2;  // the count word and its bytes
        at_ += extra;
      }
      t.items.push_back(std::move(it));
    }
    return t;
  }

 private:
  // Alignment can move `at_` beyond `size_`, for example from 46 to 48 in 46 bytes. The first test
  // catches that before the unsigned subtraction could wrap to a huge value.
  bool fits(std::size_t n) const { return at_ <= size_ && n <= size_ - at_; }
  bool u16(WORD& v) {
    if (!fits(2)) return false;
    // The low byte comes first: 0x34, 0x12 reads as 0x1234.
    v = static_cast<WORD>(p_[at_] | (p_[at_ + 1] << 8));
    at_ += 2;
    return true;
  }
  bool s16(short& v) {
    WORD w;
    if (!u16(w)) return false;
    v = static_cast<short>(w);
    return true;
  }
  bool u32(DWORD& v) {
    WORD lo, hi;
    if (!u16(lo) || !u16(hi)) return false;
    v = lo | (static_cast<DWORD>(hi) << 16);
    return true;
  }
  // The first word decides the form: 0 is an empty field, 0xFFFF is followed by an ordinal, and
  // anything else is the first character of a zero-terminated text.
  bool field(Field& f) {
    WORD first;
    if (!u16(first)) return false;
    if (first == 0) return true;
    if (first == 0xFFFF) return u16(f.ordinal);
    f.text.push_back(static_cast<char16_t>(first));
    for (;;) {
      WORD c;
      if (!u16(c)) return false;
      if (c == 0) return true;
      // Ends a text that has no terminator, which the size check would not do for a caller's
      // template read with SIZE_MAX.
      if (f.text.size() > 4096) return false;
      f.text.push_back(static_cast<char16_t>(c));
    }
  }
  const std::uint8_t* p_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Ordinals that templates use for the standard controls. Null for any other makes `create_from`
// treat the item as one that could not be created.
const char16_t* class_of_atom(WORD atom) {
  switch (atom) {
    case 0x80: return u"Button";
    case 0x81: return u"Edit";
    case 0x82: return u"Static";
    case 0x83: return u"Listbox";
    case 0x84: return u"Scrollbar";
    case 0x85: return u"Combobox";
    default: return nullptr;
  }
}

// Pixels per 4 horizontal and 8 vertical dialog units of a font: its average letter width and
// its line height.
SIZE base_units_of(HFONT font) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(SYSTEM_FONT));
  static const char16_t kLetters[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZE extent{0, 0};
  GetTextExtentPoint32W(dc, kLetters, 52, &extent);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  // The horizontal unit is the mean width of the 52 letters, rounded: an extent of 390 gives 15,
  // then (15 + 1) / 2 = 8. The minimum of 1 keeps failed measurements from collapsing every
  // coordinate to 0.
  return {std::max<LONG>(1, (extent.cx / 26 + 1) / 2), std::max<LONG>(1, tm.tmHeight)};
}

// Edges are scaled, not sizes, so items that touch in dialog units also touch in pixels. With a
// base width of 7, x 10 and cx 50 give 18 and 105, and an item starting at x 60 also begins at
// 105.
RECT to_pixels(SIZE base, short x, short y, short cx, short cy) {
  return {MulDiv(x, base.cx, 4), MulDiv(y, base.cy, 8), MulDiv(x + cx, base.cx, 4), MulDiv(y + cy, base.cy, 8)};
}

// A text result points into the field, so the template must outlive its use; an ordinal is passed
// as a resource id in pointer form.
LPCWSTR field_as_name(const Field& f) {
  if (!f.present()) return nullptr;
  return f.text.empty() ? MAKEINTRESOURCEW(f.ordinal) : f.text.c_str();
}

HWND first_tab_stop(HWND dialog) { return GetNextDlgTabItem(dialog, nullptr, FALSE); }

// Builds the dialog in a fixed order: font, base units, window, state and procedure, controls,
// WM_INITDIALOG, then showing. Pixel sizes depend on the font, and WM_INITDIALOG must find all the
// controls in place. Returns null when creation fails or the window is gone by the end.
HWND create_from(HINSTANCE instance, const Template& t, HWND owner, DLGPROC proc, LPARAM param, bool modal) {
  ensure_system_classes();
  auto state = std::make_shared<DialogState>();
  state->modal = modal;
  if (t.style & DS_SETFONT) {
    LOGFONTW f{};
    HDC screen = GetDC(nullptr);
    // Converts points to pixels: 9 points at 96 dots per inch give -12. The negative sign asks for
    // a character height instead of a cell height.
    f.lfHeight = -MulDiv(t.points, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    f.lfWeight = FW_NORMAL;
    // At most LF_FACESIZE - 1 units are copied into the zeroed structure, so a long face name is
    // cut but still terminated.
    std::copy_n(t.face.begin(), std::min<std::size_t>(t.face.size(), LF_FACESIZE - 1), f.lfFaceName);
    state->font = CreateFontIndirectW(&f);
    state->owns_font = state->font != nullptr;
  }
  state->base_units = base_units_of(state->font);

  // The template's size is the client area's; the frame (border, caption) comes around it.
  const DWORD style = t.style & ~(WS_VISIBLE | DS_SETFONT);
  RECT r = to_pixels(state->base_units, t.x, t.y, t.cx, t.cy);
  const RECT frame = frame_insets(style, t.ex_style);
  r.right += frame.left + frame.right;
  r.bottom += frame.top + frame.bottom;
  const SIZE screen = {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  POINT origin{0, 0};
  // Template positions are relative to the owner's client area unless DS_ABSALIGN makes them
  // screen positions.
  if (owner && !(t.style & DS_ABSALIGN)) ClientToScreen(owner, &origin);
  OffsetRect(&r, origin.x, origin.y);
  // Centring replaces the position worked out above: on a screen 1920 wide, a dialog 400 wide at x
  // 100 moves by 760 - 100 = 660.
  if (t.style & DS_CENTER) OffsetRect(&r, (screen.cx - (r.right - r.left)) / 2 - r.left, (screen.cy - (r.bottom - r.top)) / 2 - r.top);

  LPCWSTR cls = t.cls.present() ? field_as_name(t.cls) : WC_DIALOG;
  HWND top_owner = owner;
  HWND dialog = CreateWindowExW(t.ex_style, cls, t.title.text.c_str(), style, r.left, r.top, r.right - r.left,
                                r.bottom - r.top, top_owner, nullptr, instance, nullptr);
  if (!dialog) return nullptr;
  // The state and the dialog procedure are attached only once the window exists, so messages sent
  // during its creation go by without them.
  set_window_data(dialog, state);
  SetWindowLongW(dialog, DWL_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  if (state->font) SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(state->font), FALSE);

  bool default_seen = false;
  for (const ItemTemplate& it : t.items) {
    LPCWSTR item_class = it.cls.text.empty() ? class_of_atom(it.cls.ordinal) : it.cls.text.c_str();
    RECT ir = to_pixels(state->base_units, it.x, it.y, it.cx, it.cy);
    // Each item is forced to be a child window whatever its template style says, and its id
    // travels in the menu argument.
    HWND control = item_class ? CreateWindowExW(it.ex_style, item_class, field_as_name(it.title),
                                                (it.style | WS_CHILD) & ~WS_POPUP, ir.left, ir.top, ir.right - ir.left,
                                                ir.bottom - ir.top, dialog,
                                                reinterpret_cast<HMENU>(static_cast<intptr_t>(it.id)), instance,
                                                const_cast<void*>(it.data))
                              : nullptr;
    if (!control) {
      if (t.style & DS_NOFAILCREATE) continue;
      // Destroying the dialog takes the controls made so far with it. The error is set afterwards
      // so that the destruction cannot overwrite it.
      DestroyWindow(dialog);
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(state->font), FALSE);
    // The first control that reports itself as a default push button supplies the default id;
    // later ones do not change it.
    if (!default_seen && (SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON)) {
      state->default_id = it.id;
      default_seen = true;
    }
  }

  HWND focus = first_tab_stop(dialog);
  // A nonzero answer asks for the focus to go to the first tab stop; zero means the procedure has
  // placed it itself.
  if (SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), param) && focus) SetFocus(focus);
  // The WM_INITDIALOG handler may already have ended or destroyed the dialog, so both are checked
  // before showing it. WS_VISIBLE was held back at creation so that the dialog appears only when
  // complete.
  if (IsWindow(dialog) && (t.style & WS_VISIBLE) && !state->ended) ShowWindow(dialog, SW_SHOW);
  return IsWindow(dialog) ? dialog : nullptr;
}

std::optional<Template> template_of(HINSTANCE instance, LPCWSTR name) {
  const auto* e = res::find(instance, res::Key{res::kDialog, {}}, res::key_from(name));
  if (!e) return std::nullopt;
  auto t = TemplateReader(e->data.data(), e->data.size()).read();
  if (!t) SetLastError(ERROR_INVALID_DATA);
  return t;
}

INT_PTR run_modal(HWND dialog, HWND owner) {
  // This shared reference keeps the state, and the result in it, readable after the window is
  // destroyed.
  auto state = dialog_state(dialog);
  if (IsWindow(dialog) && !state->ended && !IsWindowVisible(dialog)) ShowWindow(dialog, SW_SHOW);
  MSG m;
  while (IsWindow(dialog) && !state->ended) {
    // No window filter is given, so the thread's other windows keep getting their messages while
    // the dialog runs.
    BOOL got = GetMessageW(&m, nullptr, 0, 0);
    if (got <= 0) {
      if (got == 0) PostQuitMessage(static_cast<int>(m.wParam));  // the program's own loop ends too
      break;
    }
    if (!IsDialogMessageW(dialog, &m)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  // Also covers loops that stop without `EndDialog`, such as on WM_QUIT or when the dialog is
  // destroyed directly; those return -1.
  if (owner) EnableWindow(owner, TRUE);
  // The owner comes back before the dialog goes, so the focus returns to it, not to another program.
  if (owner && IsWindow(dialog) && GetActiveWindow() == dialog) SetActiveWindow(owner);
  if (IsWindow(dialog)) DestroyWindow(dialog);
  return state->ended ? state->result : -1;
}

INT_PTR dialog_box(HINSTANCE instance, const std::optional<Template>& t, HWND owner, DLGPROC proc, LPARAM param) {
  if (!t) return -1;
  // The owner is the top-level window of the one given; it takes no input while the dialog runs.
  while (owner && (GetWindowLongW(owner, GWL_STYLE) & WS_CHILD)) owner = GetParent(owner);
  // Read before creation, since WM_INITDIALOG runs inside `create_from` and could change it.
  const bool owner_was_enabled = owner && IsWindowEnabled(owner);
  HWND dialog = create_from(instance, *t, owner, proc, param, true);
  if (!dialog) return -1;
  auto state = dialog_state(dialog);
  // A dialog ended during WM_INITDIALOG leaves the owner alone; `run_modal` then skips its loop,
  // destroys the window and returns the stored result.
  if (owner_was_enabled && !state->ended) EnableWindow(owner, FALSE);
  return run_modal(dialog, owner_was_enabled ? owner : nullptr);
}

LRESULT dialog_class_proc(HWND h, UINT message, WPARAM wparam, LPARAM lparam) { return DefDlgProcW(h, message, wparam, lparam); }

}  // namespace

// The window's data carries no type, so the class decides: only one with at least DLGWINDOWEXTRA
// extra bytes is taken as a dialog. Null for other windows, and for a dialog whose state is not
// attached yet.
std::shared_ptr<DialogState> dialog_state(HWND h) {
  if (!h) return nullptr;
  char16_t name[16];
  // Only windows the dialog manager made carry a dialog state.
  auto data = window_data(h);
  if (!data || !GetClassNameW(h, name, 16)) return nullptr;
  WNDCLASSW info{};
  if (!GetClassInfoW(nullptr, name, &info) || info.cbWndExtra < DLGWINDOWEXTRA) return nullptr;
  return std::static_pointer_cast<DialogState>(data);
}

void register_dialog_class() {
  WNDCLASSW wc{};
  wc.style = CS_GLOBALCLASS;
  wc.lpfnWndProc = dialog_class_proc;
  wc.cbWndExtra = DLGWINDOWEXTRA;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1));
  wc.lpszClassName = WC_DIALOG;
  RegisterClassW(&wc);
}

// For these messages the dialog procedure's return value is itself the answer, such as a brush or
// a comparison result, so DWL_MSGRESULT is not consulted.
bool dialog_returns_result_directly(UINT message) {
  switch (message) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
    case WM_INITDIALOG: return true;
    default: return false;
  }
}

}  // namespace platform::win

using namespace platform;
using namespace platform::win;

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  if (!name) return SetLastError(ERROR_INVALID_PARAMETER), -1;
  return dialog_box(instance, template_of(instance, name), owner, proc, param);
}

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATE dialog, HWND owner, DLGPROC proc, LPARAM param) {
  if (!dialog) return SetLastError(ERROR_INVALID_PARAMETER), -1;
  // The memory has no known size, so the caller must pass a complete template.
  auto t = TemplateReader(reinterpret_cast<const std::uint8_t*>(dialog), SIZE_MAX).read();
  return dialog_box(instance, t, owner, proc, param);
}

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  if (!name) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  auto t = template_of(instance, name);
  // A modeless dialog leaves its owner enabled, and the caller's own message loop has to serve it.
  return t ? create_from(instance, *t, owner, proc, param, false) : nullptr;
}

HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATE dialog, HWND owner, DLGPROC proc, LPARAM param) {
  if (!dialog) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  auto t = TemplateReader(reinterpret_cast<const std::uint8_t*>(dialog), SIZE_MAX).read();
  return t ? create_from(instance, *t, owner, proc, param, false) : nullptr;
}

// Only marks the dialog as ended and hides it. `run_modal` sees the mark, destroys the window and
// returns `result`; a modeless dialog stays in existence, hidden.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  auto state = dialog_state(dialog);
  if (!state) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), FALSE;
  state->ended = true;
  state->result = result;
  if (state->modal) {
    // The owner takes input again before the dialog disappears, so it can be activated.
    HWND owner = GetWindow(dialog, GW_OWNER);
    if (owner) EnableWindow(owner, TRUE);
  }
  ShowWindow(dialog, SW_HIDE);
  PostMessageW(dialog, WM_NULL, 0, 0);  // wakes the modal loop
  return TRUE;
}

// Offers each message to the dialog procedure first and applies the dialog defaults when it
// returns 0. What those do not cover goes on to `DefWindowProcW`.
LRESULT DefDlgProcW(HWND h, UINT message, WPARAM wparam, LPARAM lparam) {
  auto proc = reinterpret_cast<DLGPROC>(GetWindowLongW(h, DWL_DLGPROC));
  if (proc) {
    // Cleared first, so a handler that sets no result answers 0 and not the value left by an
    // earlier message.
    SetWindowLongW(h, DWL_MSGRESULT, 0);
    INT_PTR handled = proc(h, message, wparam, lparam);
    if (handled) {
      if (dialog_returns_result_directly(message)) return handled;
      // The procedure may have destroyed the window, and then there is no stored result to read.
      return IsWindow(h) ? GetWindowLongW(h, DWL_MSGRESULT) : 0;
    }
    if (!IsWindow(h)) return 0;
  }
  auto state = dialog_state(h);
  switch (message) {
    case WM_INITDIALOG: return TRUE;  // no procedure: the focus goes to the first control
    case WM_CLOSE: {
      HWND cancel = GetDlgItem(h, IDCANCEL);
      if (cancel && !IsWindowEnabled(cancel)) return 0;
      // Closing becomes a Cancel command, sent even when the dialog has no such button; a disabled
      // Cancel button blocks closing.
      SendMessageW(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case WM_ACTIVATE:
      if (!state) break;
      if (LOWORD(wparam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        // Remembers the focus only when it is inside the dialog, so that reactivation returns to
        // the same control.
        if (focus && IsChild(h, focus)) state->saved_focus = focus;
      } else {
        HWND target = state->saved_focus && IsWindow(state->saved_focus) && IsChild(h, state->saved_focus)
                          ? state->saved_focus
                          : first_tab_stop(h);
        SetFocus(target ? target : h);
      }
      return 0;
    case WM_SETFOCUS: {
      HWND target = state && state->saved_focus && IsChild(h, state->saved_focus) ? state->saved_focus : first_tab_stop(h);
      if (target) SetFocus(target);
      return 0;
    }
    case WM_SETFONT:
      if (state) state->font = reinterpret_cast<HFONT>(wparam);
      return 0;
    case WM_GETFONT: return state ? reinterpret_cast<LRESULT>(state->font) : 0;
    case DM_GETDEFID:
      // DC_HASDEFID in the high word tells a real default id from the plain 0 that means none.
      return state && state->default_id ? MAKELRESULT(static_cast<WORD>(state->default_id), DC_HASDEFID) : 0;
    case DM_SETDEFID: {
      if (!state) return FALSE;
      HWND old_button = GetDlgItem(h, state->default_id);
      HWND new_button = GetDlgItem(h, static_cast<int>(wparam));
      if (old_button && (SendMessageW(old_button, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON))
        SendMessageW(old_button, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
      if (new_button && (SendMessageW(new_button, WM_GETDLGCODE, 0, 0) & DLGC_UNDEFPUSHBUTTON))
        SendMessageW(new_button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
      state->default_id = static_cast<int>(wparam);
      return TRUE;
    }
    case WM_NEXTDLGCTL: {
      // A nonzero low word of `lparam` means `wparam` is the control itself; otherwise `wparam`
      // gives the direction, nonzero for the previous tab stop.
      HWND target = LOWORD(lparam) ? reinterpret_cast<HWND>(wparam) : GetNextDlgTabItem(h, GetFocus(), wparam != 0);
      if (target) SetFocus(target);
      return 0;
    }
    default: break;
  }
  return DefWindowProcW(h, message, wparam, lparam);
}

// Converts in place with the dialog's own font units: at a base of 7 by 16, {0, 0, 50, 14} becomes
// {0, 0, 88, 28}.
BOOL MapDialogRect(HWND dialog, LPRECT rect) {
  auto state = dialog_state(dialog);
  if (!state || !rect) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), FALSE;
  *rect = to_pixels(state->base_units, static_cast<short>(rect->left), static_cast<short>(rect->top),
                    static_cast<short>(rect->right - rect->left), static_cast<short>(rect->bottom - rect->top));
  return TRUE;
}

LONG GetDialogBaseUnits() {
  // Measured with the system font, so these units can differ from those of a dialog that has its
  // own font.
  SIZE b = base_units_of(nullptr);
  return static_cast<LONG>(MAKELONG(static_cast<WORD>(b.cx), static_cast<WORD>(b.cy)));
}
