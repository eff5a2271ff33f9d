/*
 * Gives the reader's dialogs their shared behaviour: resource loading, skinned backgrounds, cached
 * fonts, layout fitting and nesting. The skin's image is rendered once into a client-sized bitmap;
 * erasing copies from that bitmap, and static controls get pattern brushes cut out of it, so a
 * size change must drop the brushes and render again. A dialog announces itself to its parent on
 * initialisation, and the owner's record is cleared after the modal loop, which lets a closing
 * dialog cancel the one nested in it first. Skin, resource module and service come from
 * process-wide pointers, and the skin has to be set before a dialog is constructed to supply the
 * default background.
 */
#include "feeds/ui/pelmo_dialog.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <string>

#include "feeds/service/pelmo_skin.h"
#include "feeds/ui/html_dlg.h"
#include "feeds/util/device_env.h"
#include "feeds/util/diag_log.h"
#include "platform/api/buttons.h"
#include "platform/api/commctrl.h"
#include "platform/api/resources.h"

namespace {

// The setters just overwrite these pointers, without releasing the previous value or taking a
// lock, so ownership stays with whoever sets them.
CPelmoSkin* dialog_skin = nullptr;
HINSTANCE dialog_resources = nullptr;
CPelmoRssService* dialog_service = nullptr;


// `units` counts the terminating null, so a name is cut to `units` - 1 characters; a failed call
// gives an empty string. Lower-casing covers A to Z, which lets callers compare with lower-case
// literals.
std::u16string ClassOf(HWND window, int units) {
  std::u16string name(static_cast<std::size_t>(units), u'\0');
  const int n = GetClassNameW(window, name.data(), units);
  name.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  for (auto& c : name)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return name;
}

RECT ClientRectOf(HWND child, HWND dialog) {
  RECT r{};
  GetWindowRect(child, &r);
  ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

HDC ScreenDc() { return ::GetDC(nullptr); }

}  // namespace

CPelmoSkin* GetDialogSkin() { return dialog_skin; }
void SetDialogSkin(CPelmoSkin* skin) { dialog_skin = skin; }
// Until a language module is set, resources come from the executable itself.
HINSTANCE GetDialogResources() { return dialog_resources ? dialog_resources : GetModuleHandleW(nullptr); }
void SetDialogResources(HINSTANCE module) { dialog_resources = module; }
CPelmoRssService* GetDialogService() { return dialog_service; }
void SetDialogService(CPelmoRssService* service) { dialog_service = service; }

namespace pelmo_dialog {

// With 10 units up to nine characters are read, enough for both names; a longer class name is cut
// to nine and so cannot match by accident.
bool IsEditClass(HWND window, int units) {
  if (!window) return false;
  const std::u16string name = ClassOf(window, units);
  return name == u"edit" || name == u"capedit";
}

// The caller owns the returned font and must delete it. WM_GETFONT answers null when the dialog
// uses the system font, hence the stock font as the base; null is returned if the font cannot be
// described or created.
HFONT MakeBoldFont(HWND dialog) {
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
  if (!font) font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  LOGFONTW description{};
  if (GetObjectW(font, sizeof(description), &description) == 0) return nullptr;
  description.lfWeight = FW_BOLD;
  return CreateFontIndirectW(&description);
}

// With a zero menu id `*menu_bar` is left as it was. `*bold_font` must be null or a valid font on
// entry, because it is deleted before the new one is stored.
void InitDialogExt(HWND dialog, pelmo_resources::MenuId menu_bar_id, HWND* menu_bar, HFONT* bold_font, DWORD flags) {
  if (pelmo_resources::Id(menu_bar_id)) {
    SHMENUBARINFO bar{};
    bar.cbSize = 36;
    bar.hwndParent = dialog;
    bar.dwFlags = SHCMBF_HMENU;
    bar.nToolBarId = pelmo_resources::Id(menu_bar_id);
    bar.hInstRes = GetDialogResources();
    *menu_bar = SHCreateMenuBar(&bar) ? bar.hwndMB : nullptr;
  }
  if (*bold_font) DeleteObject(*bold_font);
  *bold_font = MakeBoldFont(dialog);
  SHINITDLGINFO init{};
  init.dwMask = SHIDIM_FLAGS;
  init.hDlg = dialog;
  init.dwFlags = flags;
  SHInitDialog(&init);
  const LONG ex_style = GetWindowLongW(dialog, GWL_EXSTYLE);
  SetWindowLongW(dialog, GWL_EXSTYLE, ex_style & ~static_cast<LONG>(WS_EX_DLGMODALFRAME));
  // Windows caches frame data, so a changed extended style takes effect only after a SetWindowPos
  // with SWP_FRAMECHANGED.
  SetWindowPos(dialog, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  // Centred on the parent; a dialog without one keeps the place the full-screen sizing gave it
  // (below the title strip).
  HWND parent = GetParent(dialog);
  if (!parent) return;
  RECT own{}, around{};
  GetWindowRect(dialog, &own);
  GetWindowRect(parent, &around);
  const int w = own.right - own.left, h = own.bottom - own.top;
  int x = around.left + ((around.right - around.left) - w) / 2;
  int y = around.top + ((around.bottom - around.top) - h) / 2;
  // A full-screen dialog taller than its parent stays below the title strip, where the sizing
  // put it, as a window kept in the work area does.
  if (flags & SHIDIF_SIZEDLGFULLSCREEN) {
    // For example, a parent from 0 to 320 and a dialog from 26 to 320 give a height of 294 and a
    // centred y of 13; the maximum with its own top restores 26.
    x = std::max<int>(x, own.left);
    y = std::max<int>(y, own.top);
  }
  // SetWindowPos expects parent client coordinates for a child window but screen coordinates for a
  // popup, and x and y are in screen coordinates up to here.
  if (GetWindowLongW(dialog, GWL_STYLE) & WS_CHILD) {
    POINT p{x, y};
    ScreenToClient(parent, &p);
    x = p.x;
    y = p.y;
  }
  SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The override is set on the menu bar, not on a field, so the first edit control found among the
// direct children settles it. Without an edit control the key keeps its default behaviour.
void OverrideBackKey(HWND dialog, HWND menu_bar) {
  if (!menu_bar) return;
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (IsEditClass(child, 10)) {
      SendMessageW(menu_bar, SHCMBM_OVERRIDEKEY, VK_TBACK, MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY,
                                                                        SHMBOF_NODEFAULT | SHMBOF_NOTIFY));
      return;
    }
  }
}

// The high word of `lparam` is the key and the low word its modifiers and up flag. In an edit
// field both press and release are passed on so that the field can delete a character; elsewhere
// just the release cancels, so one keystroke posts one IDCANCEL.
void BackKey(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (HIWORD(lparam) != VK_TBACK) return;
  if (IsEditClass(GetFocus(), 10)) {
    SHSendBackToFocusWindow(message, wparam, lparam);
  } else if (LOWORD(lparam) & MOD_KEYUP) {
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  }
}

}  // namespace pelmo_dialog

CPelmoDialog::CPelmoDialog() {
  if (CPelmoSkin* skin = GetDialogSkin()) {
    // There is no window yet, so the screen's DC serves as the reference for the image.
    HDC screen = ScreenDc();
    m_pBackground = skin->GetImageMemory(7, screen, 0);
    ::ReleaseDC(nullptr, screen);
  }
}

// Fonts handed out by GetFont stay valid until here, so callers must not delete them. The skin's
// own image is not destroyed, just the rendered copy.
CPelmoDialog::~CPelmoDialog() {
  DeleteBrushes();
  for (HFONT font : m_fonts) DeleteObject(font);
  m_fonts.clear();
  m_ownBackground.Destroy();
}

// The records go together with the brushes, so the next WM_CTLCOLORSTATIC of each control cuts a
// new piece from the current background.
void CPelmoDialog::DeleteBrushes() {
  for (auto& b : m_brushes) DeleteObject(b.brush);
  m_brushes.clear();
}

BOOL CPelmoDialog::ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                                        DWORD map_id) {
  return MessageMap(this, window, message, wparam, lparam, result, map_id)
      .On(WM_CTLCOLORSTATIC, &CPelmoDialog::OnCtlColorStatic)
      .On(WM_SIZE, &CPelmoDialog::OnSizeEntry)
      .On(WM_ERASEBKGND, &CPelmoDialog::OnEraseBackground)
      .On(WM_HELP, &CPelmoDialog::OnHelpEntry)
      .On(WM_INITDIALOG, &CPelmoDialog::OnInitDialogEntry)
      .On(WM_RSS_ACTIVE_DIALOG, &CPelmoDialog::OnActiveDialogEntry)
      .Chain<CPelmoSPDialogExt<CPelmoDialog, 4>>();
}

LRESULT CPelmoDialog::OnOK() {
  EndDialog(IDOK);
  return 0;
}

LRESULT CPelmoDialog::OnCancel() {
  EndDialog(IDCANCEL);
  return 0;
}

LRESULT CPelmoDialog::OnInitDialog() { return TRUE; }

LRESULT CPelmoDialog::OnSize(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
  handled = FALSE;
  // Other size events, such as minimising, need no layout or rendering.
  if (wparam != SIZE_RESTORED) return 0;
  FixLayout(2);
  // The brushes hold pieces of the old rendering and would no longer match the new one.
  DeleteBrushes();
  RenderBackground(nullptr);
  return 0;
}

LRESULT CPelmoDialog::OnHelp(UINT, WPARAM, LPARAM, BOOL&) {
  if (!m_helpTopic.empty()) ShowHelp(GetDialogService(), m_helpTopic);
  return 0;
}

// A zero `lparam` clears the record; DoModal sends that to the owner once the nested dialog has
// ended.
LRESULT CPelmoDialog::OnActiveDialog(UINT, WPARAM, LPARAM lparam, BOOL&) {
  m_hActiveChild = reinterpret_cast<HWND>(lparam);
  return 0;
}

LRESULT CPelmoDialog::OnInitDialogEntry(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (HWND parent = GetParent()) ::SendMessageW(parent, WM_RSS_ACTIVE_DIALOG, 0, reinterpret_cast<LPARAM>(m_hWnd));
  // Announcing the dialog does not consume WM_INITDIALOG, so the rest of the initialisation still
  // gets the message.
  handled = FALSE;
  return 0;
}

// The template is looked up in the dialog resource module, so it follows the chosen language. A
// missing template is logged and gives -1, and the owner is still told that no dialog is active.
INT_PTR CPelmoDialog::DoModal(HWND owner, LPARAM param) {
  const HINSTANCE module = GetDialogResources();
  INT_PTR result = -1;
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(static_cast<WORD>(pelmo_resources::Id(m_nTemplateId))), RT_DIALOG);
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  auto* dialog = loaded ? static_cast<LPCDLGTEMPLATE>(LockResource(loaded)) : nullptr;
  if (dialog) {
    result = DoModalIndirect(module, dialog, owner, param);
  } else {
    WriteLog(u"The dialog template %d is missing from the language module.\r\n", static_cast<int>(pelmo_resources::Id(m_nTemplateId) & 0xFFFF));
  }
  if (owner) ::SendMessageW(owner, WM_RSS_ACTIVE_DIALOG, 0, 0);
  return result;
}

BOOL CPelmoDialog::EndDialog(INT_PTR result) {
  // SendMessage is synchronous, so the nested dialog handles its cancel, and through its own
  // EndDialog cancels its nested dialog, before this one ends. IsWindow guards against a handle
  // that is already gone.
  if (m_hActiveChild && ::IsWindow(m_hActiveChild)) ::SendMessageW(m_hActiveChild, WM_COMMAND, IDCANCEL, 0);
  return CDialogImplRoot::EndDialog(result);
}

// Id 0 removes the image, leaves the mode alone and counts as success; otherwise FALSE means there
// is no skin or no such image. Nothing is drawn here: the image shows once RenderBackground runs,
// at the latest on the first erase.
BOOL CPelmoDialog::SetBackground(LONG id, LONG mode) {
  if (id == 0) {
    m_pBackground = nullptr;
    return TRUE;
  }
  CPelmoSkin* skin = GetDialogSkin();
  // Before the window exists, null makes GetDC return the screen's DC, so this can be called ahead
  // of DoModal.
  HWND window = m_hWnd && ::IsWindow(m_hWnd) ? m_hWnd : nullptr;
  HDC dc = ::GetDC(window);
  m_pBackground = skin ? skin->GetImageMemory(id, dc, 0) : nullptr;
  ::ReleaseDC(window, dc);
  m_nBackgroundMode = mode;
  return m_pBackground ? TRUE : FALSE;
}

void CPelmoDialog::SetBanner(LONG id) {
  CPelmoSkin* skin = GetDialogSkin();
  HWND window = m_hWnd && ::IsWindow(m_hWnd) ? m_hWnd : nullptr;
  HDC dc = ::GetDC(window);
  m_pBanner = skin ? skin->GetImageMemory(id, dc, 0) : nullptr;
  ::ReleaseDC(window, dc);
}

int CPelmoDialog::BannerHeight() const {
  int w = 0, h = 0;
  if (!m_pBanner || !m_pBanner->GetSize(&w, &h)) return 0;
  return h;
}

// The text is laid out in the banner's strip across the full client width, so without a banner the
// rectangle has no height. The DC's font and background mode are put back because the DC belongs
// to the caller.
void CPelmoDialog::DrawBannerText(HDC dc, LPCWSTR text, LONG height, LONG weight, UINT format) {
  if (!text || !*text) return;
  RECT r{};
  GetClientRect(&r);
  r.bottom = r.top + BannerHeight();
  HGDIOBJ before = SelectObject(dc, GetFont(nullptr, height, weight));
  const int mode = SetBkMode(dc, TRANSPARENT);
  DrawTextW(dc, text, -1, &r, format);
  SetBkMode(dc, mode);
  SelectObject(dc, before);
}

// Starts from the font selected in the window's DC and changes just what is asked for: a zero
// height, a weight of -1 or an empty face keeps the current value. The result belongs to the
// dialog's cache, or is null if creation fails.
HFONT CPelmoDialog::GetFont(LPCWSTR face, LONG height, LONG weight) {
  LOGFONTW wanted{};
  HDC dc = ::GetWindowDC(m_hWnd);
  HGDIOBJ current = dc ? GetCurrentObject(dc, OBJ_FONT) : nullptr;
  if (current) GetObjectW(current, sizeof(wanted), &wanted);
  if (dc) ::ReleaseDC(m_hWnd, dc);
  if (height) wanted.lfHeight = height;
  if (weight != -1) wanted.lfWeight = weight;
  if (face && *face) {
    // The cache compares whole structures byte by byte, so leftovers of a longer face name behind
    // the terminator would prevent a match. The loop below stops one short of the array, which
    // keeps the final zero.
    std::memset(wanted.lfFaceName, 0, sizeof(wanted.lfFaceName));
    for (std::size_t i = 0; face[i] && i + 1 < std::size(wanted.lfFaceName); ++i) wanted.lfFaceName[i] = face[i];
  }
  for (auto it = m_fonts.rbegin(); it != m_fonts.rend(); ++it) {
    LOGFONTW have{};
    GetObjectW(*it, sizeof(have), &have);
    if (std::memcmp(&have, &wanted, sizeof(have)) == 0) return *it;
  }
  HFONT made = CreateFontIndirectW(&wanted);
  if (made) m_fonts.push_back(made);
  return made;
}

// WM_SETFONT does not pass ownership to the control; the font remains in the dialog's cache.
BOOL CPelmoDialog::SetItemFont(int id, LPCWSTR face, LONG height, LONG weight) {
  HWND control = GetDlgItem(id);
  if (!control) return FALSE;
  ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(GetFont(face, height, weight)), TRUE);
  return TRUE;
}

BOOL CPelmoDialog::CenterControl(int id) {
  HWND control = GetDlgItem(id);
  if (!control) return FALSE;
  RECT client{};
  GetClientRect(&client);
  const RECT r = ClientRectOf(control, m_hWnd);
  // In a client area 240 wide, a control 100 wide is moved to x = 70; its top is unchanged.
  const int x = client.left + ((client.right - client.left) - (r.right - r.left)) / 2;
  ::SetWindowPos(control, nullptr, x, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER);
  return TRUE;
}

// Smartphones get horizontal, expandable up-down controls and other devices vertical ones; in both
// cases the control leaves the tab order.
void CPelmoDialog::FixUpDownControls() {
  const bool smartphone = GetDeviceType(GetDeviceInfo()) == kDeviceTypeSmartphone;
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (ClassOf(child, 64) != u"msctls_updown32") continue;
    LONG style = GetWindowLongW(child, GWL_STYLE);
    if (smartphone) style = (style & ~static_cast<LONG>(WS_TABSTOP)) | static_cast<LONG>(UDS_HORZ | UDS_EXPANDABLE);
    else style &= ~static_cast<LONG>(WS_TABSTOP | UDS_HORZ | UDS_EXPANDABLE);
    SetWindowLongW(child, GWL_STYLE, style);
  }
}

// Shortens controls that reach past the right margin; it never widens one to fill spare room. With
// a client width of 240 and a margin of 2 the limit is 238, so a control from 8 to 260 becomes 230
// wide.
void CPelmoDialog::FixLayout(int margin) {
  RECT client{};
  GetClientRect(&client);
  const LONG width = client.right - client.left;
  const int screen = GetSystemMetrics(SM_CXSCREEN);
  // An unchanged width means the work is done already, so repeated size messages cost little.
  if (screen < 240 || width > screen || width == m_nLastClientWidth) return;
  // Must be worked out before the stored width is updated on the next line, as zero there marks
  // the first pass.
  const bool first_pass = m_nLastClientWidth == 0 && GetDeviceType(GetDeviceInfo()) != kDeviceTypeSmartphone;
  m_nLastClientWidth = width;
  const LONG limit = client.right - margin;
  // The list box shortened last, kept for the up-down control that follows it in z-order, which is
  // then attached to it again at its new width. Controls that already fit leave it set.
  HWND list_box = nullptr;
  constexpr UINT kResize = SWP_NOMOVE | SWP_NOZORDER | SWP_NOOWNERZORDER;
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    const std::u16string name = ClassOf(child, 64);
    const RECT r = ClientRectOf(child, m_hWnd);
    // Tested ahead of the margin check, so that an up-down control is attached again even when it
    // fits.
    if (name == u"msctls_updown32") {
      if (list_box) {
        // Attaching may take the up-down control's share of the list box; the first pass gives
        // the list box its full width back.
        ::SendMessageW(child, UDM_SETBUDDY, reinterpret_cast<WPARAM>(list_box), 0);
        if (first_pass) {
          const RECT lr = ClientRectOf(list_box, m_hWnd);
          ::SetWindowPos(list_box, nullptr, 0, 0, limit - lr.left, lr.bottom - lr.top, kResize);
        }
      }
      list_box = nullptr;
      continue;
    }
    if (r.right <= limit) continue;
    if (name == u"listbox") {
      ::SetWindowPos(child, nullptr, 0, 0, limit - r.left, r.bottom - r.top, kResize);
      list_box = child;
    } else {
      list_box = nullptr;
      // A control starting at or beyond the limit is left alone, since its new width would be zero
      // or negative.
      if (r.left < limit) ::SetWindowPos(child, nullptr, 0, 0, limit - r.left, r.bottom - r.top, kResize);
    }
  }
}

// Does nothing without an image or a window. A passed DC is used as the reference and stays the
// caller's; with null, the window's DC is fetched and released here.
void CPelmoDialog::RenderBackground(HDC dc) {
  if (!m_pBackground || !m_hWnd) return;
  RECT client{};
  GetClientRect(&client);
  HDC window_dc = dc ? nullptr : ::GetDC(m_hWnd);
  HDC like = dc ? dc : window_dc;
  m_ownBackground.Destroy();
  if (m_ownBackground.Create(like, client.right, client.bottom)) {
    SetBkColor(m_ownBackground.hdc, GetBkColor(like));
    // An opaque ExtTextOut without characters fills the rectangle with the background colour,
    // which covers what the image leaves free.
    ExtTextOutW(m_ownBackground.hdc, 0, 0, ETO_OPAQUE, &client, nullptr, 0, nullptr);
    int iw = 0, ih = 0;
    m_pBackground->GetSize(&iw, &ih);
    // Mode 2 stretches the image over the client area, mode 1 puts it unscaled at the top left,
    // and other values align it to the bottom right.
    if (m_nBackgroundMode == 2) {
      StretchBlt(m_ownBackground.hdc, 0, 0, client.right, client.bottom, m_pBackground->hdc, 0, 0, iw, ih, SRCCOPY);
    } else if (m_nBackgroundMode == 1) {
      BitBlt(m_ownBackground.hdc, 0, 0, std::min<LONG>(iw, client.right), std::min<LONG>(ih, client.bottom),
             m_pBackground->hdc, 0, 0, SRCCOPY);
    } else {
      // A larger image loses its left and top parts. With a client width of 240 and an image width
      // of 300, x starts at -60, so sx becomes 60, x becomes 0 and 240 columns are copied.
      int x = client.right - iw, y = client.bottom - ih, sx = 0, sy = 0;
      if (x < client.left) {
        sx = client.left - x;
        x = client.left;
      }
      if (y < client.top) {
        sy = client.top - y;
        y = client.top;
      }
      BitBlt(m_ownBackground.hdc, x, y, iw - sx, ih - sy, m_pBackground->hdc, sx, sy, SRCCOPY);
    }
  }
  if (window_dc) ::ReleaseDC(m_hWnd, window_dc);
}

LRESULT CPelmoDialog::OnEraseBackground(UINT message, WPARAM wparam, LPARAM lparam, BOOL&) {
  HDC dc = reinterpret_cast<HDC>(wparam);
  RECT client{};
  GetClientRect(&client);
  if (m_pBackground) {
    // The probe is an invisible one-pixel child that moves with the other children when the dialog
    // scrolls. A changed position therefore reveals scrolling, and the whole client area is
    // repainted instead of just the uncovered strip.
    if (!m_hScrollProbe)
      m_hScrollProbe = CreateWindowExW(0, u"STATIC", u"", WS_CHILD, client.left, client.top, 1, 1, m_hWnd, nullptr,
                                       nullptr, nullptr);
    if (m_hScrollProbe) {
      const RECT r = ClientRectOf(m_hScrollProbe, m_hWnd);
      if (r.left != m_probePosition.x || r.top != m_probePosition.y) {
        m_probePosition = POINT{r.left, r.top};
        InvalidateRect(nullptr, TRUE);
        RenderBackground(dc);
      }
    }
    // The first erase renders the background if no size message has done so yet.
    if (!m_ownBackground.hdc) RenderBackground(dc);
    if (m_ownBackground.hdc)
      BitBlt(dc, client.left, client.top, client.right - client.left, client.bottom - client.top, m_ownBackground.hdc,
             client.left, client.top, SRCCOPY);
  } else {
    ::DefWindowProcW(m_hWnd, message, wparam, lparam);  // the class brush
  }
  if (m_pBanner) {
    int bw = 0, bh = 0;
    m_pBanner->GetSize(&bw, &bh);
    // The banner goes over the background; another width is stretched horizontally while the
    // height stays, in line with BannerHeight.
    if (bw == client.right - client.left)
      BitBlt(dc, client.left, client.top, bw, bh, m_pBanner->hdc, 0, 0, SRCCOPY);
    else
      StretchBlt(dc, client.left, client.top, client.right - client.left, bh, m_pBanner->hdc, 0, 0, bw, bh, SRCCOPY);
  }
  // Nonzero tells Windows that the background is erased, so it does not fill it again.
  return 1;
}

// Makes a static control look transparent by returning a brush that holds the piece of background
// beneath it. The dialog keeps one record per control and owns the brushes, so they must outlive
// the painting.
LRESULT CPelmoDialog::OnCtlColorStatic(UINT, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  // Without a rendered background the default colours apply.
  if (!m_ownBackground.hdc) {
    handled = FALSE;
    return 0;
  }
  HDC dc = reinterpret_cast<HDC>(wparam);
  HWND control = reinterpret_cast<HWND>(lparam);
  SetBkMode(dc, TRANSPARENT);
  RECT r{};
  ::GetClientRect(control, &r);
  ::MapWindowPoints(control, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
  _PELMO_DIALOG_ITEM_BRUSH* record = nullptr;
  for (auto it = m_brushes.rbegin(); it != m_brushes.rend(); ++it)
    if (it->control == control) {
      record = &*it;
      break;
    }
  if (record) {
    // The piece depends on the control's place and size, so the brush is reused while the
    // rectangle is the same and replaced after a move or resize.
    if (record->left == r.left && record->top == r.top && record->right == r.right && record->bottom == r.bottom)
      return reinterpret_cast<LRESULT>(record->brush);
    DeleteObject(record->brush);
    record->brush = nullptr;
  } else {
    m_brushes.push_back(_PELMO_DIALOG_ITEM_BRUSH{control, nullptr, 0, 0, 0, 0});
    record = &m_brushes.back();
  }
  MEMDC piece;
  if (piece.Create(m_ownBackground.hdc, r.right - r.left, r.bottom - r.top)) {
    // The piece is cut at the control's own position, so that the pattern, starting at the
    // control's top left corner, continues the background around it.
    BitBlt(piece.hdc, 0, 0, r.right - r.left, r.bottom - r.top, m_ownBackground.hdc, r.left, r.top, SRCCOPY);
    record->brush = CreatePatternBrush(piece.bitmap);
    ++m_nBrushesMade;
  }
  // The pattern brush keeps its own copy of the bitmap, so the piece can go.
  piece.Destroy();
  record->left = r.left;
  record->top = r.top;
  record->right = r.right;
  record->bottom = r.bottom;
  return reinterpret_cast<LRESULT>(record->brush);
}
