// The feed reader's dialogs: run modally from a template of the language module, nested
// dialogs closed first, the dialog in front told to the parent, a skinned background that
// static controls show through, a banner, a font cache and layout repairs for wide screens;
// and the soft-key bar, bold font, full-screen sizing and Back key of the extension.
#pragma once

#include <string>
#include <vector>

#include "feeds/service/pelmo_language_ids.h"
#include "feeds/ui/memdc.h"
#include "platform/api/gdi.h"
#include "platform/api/shell_ui.h"
#include "platform/ui/message_map.h"
#include "platform/ui/window.h"

class CPelmoSkin;
class CPelmoRssService;

// Sent to a parent: wParam 0, lParam the dialog now in front, or 0 when none is.
constexpr UINT WM_RSS_ACTIVE_DIALOG = 0x46E;

// The skin the dialogs take their pictures from and the module their templates, menus and
// strings come from; set by the program before its first window.
CPelmoSkin* GetDialogSkin();
void SetDialogSkin(CPelmoSkin* skin);
HINSTANCE GetDialogResources();
void SetDialogResources(HINSTANCE module);
// The service whose help page the dialogs show on WM_HELP.
CPelmoRssService* GetDialogService();
void SetDialogService(CPelmoRssService* service);

struct _PELMO_DIALOG_ITEM_BRUSH {
  HWND control;
  HBRUSH brush;
  LONG left, top, right, bottom;  // the control in dialog client coordinates when the brush was made
};

namespace pelmo_dialog {
// Whether `window`'s class is "EDIT" or "CAPEDIT" (any case), reading up to `units` - 1 characters.
bool IsEditClass(HWND window, int units);
HFONT MakeBoldFont(HWND dialog);
void InitDialogExt(HWND dialog, pelmo_resources::MenuId menu_bar_id, HWND* menu_bar, HFONT* bold_font, DWORD flags);
void OverrideBackKey(HWND dialog, HWND menu_bar);
void BackKey(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
}  // namespace pelmo_dialog

// The soft-key bar, the bold font, full-screen sizing and the Back key. T is the dialog class:
// it has m_hWnd, m_nMenuBarId, OnOK, OnCancel and OnInitDialog.
template <class T, DWORD Flags>
class CPelmoSPDialogExt {
 public:
  HWND m_hWndMenuBar = nullptr;
  HFONT m_hBoldFont = nullptr;    // owned
  HFONT m_hDialogFont = nullptr;  // not owned
  BOOL m_bInitialized = FALSE;

  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) {
    return MessageMap(this, window, message, wparam, lparam, result, map_id)
        .On(WM_SETFONT, &CPelmoSPDialogExt::OnSetFontExt)
        .On(WM_INITDIALOG, &CPelmoSPDialogExt::OnInitDialogExt)
        .On(WM_DESTROY, &CPelmoSPDialogExt::OnDestroyExt)
        .On(WM_HOTKEY, &CPelmoSPDialogExt::OnHotKeyExt)
        .On(WM_COMMAND, &CPelmoSPDialogExt::OnCommandExt);
  }

 private:
  T* self() { return static_cast<T*>(this); }
  void RebuildBold() {
    if (m_hBoldFont) DeleteObject(m_hBoldFont);
    m_hBoldFont = pelmo_dialog::MakeBoldFont(self()->m_hWnd);
  }
  LRESULT OnSetFontExt(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
    m_hDialogFont = reinterpret_cast<HFONT>(wparam);
    RebuildBold();
    handled = FALSE;
    return 0;
  }
  LRESULT OnInitDialogExt(UINT, WPARAM, LPARAM, BOOL&) {
    HWND dialog = self()->m_hWnd;
    pelmo_dialog::InitDialogExt(dialog, self()->m_nMenuBarId, &m_hWndMenuBar, &m_hBoldFont, Flags);
    const LRESULT result = self()->OnInitDialog();
    pelmo_dialog::OverrideBackKey(dialog, m_hWndMenuBar);
    m_bInitialized = TRUE;
    return result;
  }
  LRESULT OnDestroyExt(UINT, WPARAM, LPARAM, BOOL& handled) {
    m_hWndMenuBar = nullptr;
    if (m_hBoldFont) DeleteObject(m_hBoldFont);
    m_hBoldFont = nullptr;
    m_hDialogFont = nullptr;
    handled = FALSE;
    return 0;
  }
  LRESULT OnHotKeyExt(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) {
    pelmo_dialog::BackKey(self()->m_hWnd, message, wparam, lparam);
    handled = FALSE;
    return 0;
  }
  LRESULT OnCommandExt(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
    LRESULT result = 0;
    if (LOWORD(wparam) == IDOK) result = self()->OnOK();
    else if (LOWORD(wparam) == IDCANCEL) result = self()->OnCancel();
    handled = FALSE;
    return result;
  }
};

class CPelmoDialog : public CDialogImpl<CPelmoDialog>, public CPelmoSPDialogExt<CPelmoDialog, 4> {
 public:
  CPelmoDialog();
  ~CPelmoDialog() override;

  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override;
  void OnFinalMessage(HWND) override {}
  virtual LRESULT OnOK();
  virtual LRESULT OnCancel();
  virtual LRESULT OnInitDialog();
  virtual LRESULT OnSize(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled);
  virtual LRESULT OnHelp(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled);
  virtual LRESULT OnActiveDialog(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled);

  // From the template of the language module; -1 when it cannot be run.
  INT_PTR DoModal(HWND owner = ::GetActiveWindow(), LPARAM param = 0);
  // The nested dialog in front first gets IDCANCEL, then this one ends.
  BOOL EndDialog(INT_PTR result);

  BOOL SetBackground(LONG id, LONG mode);
  void SetBanner(LONG id);
  int BannerHeight() const;
  void DrawBannerText(HDC dc, LPCWSTR text, LONG height, LONG weight, UINT format);
  HFONT GetFont(LPCWSTR face, LONG height, LONG weight);
  BOOL SetItemFont(int id, LPCWSTR face, LONG height, LONG weight);
  BOOL CenterControl(int id);
  void FixUpDownControls();
  // Narrows controls that reach past the right edge of a 240-pixel screen to end `margin`
  // pixels inside; up-down controls keep their list boxes as buddies.
  void FixLayout(int margin);
  // The background drawn at the client size for `dc` (the window's when null).
  void RenderBackground(HDC dc);

  pelmo_resources::DialogId m_nTemplateId{};
  pelmo_resources::MenuId m_nMenuBarId{};  // none: no soft-key bar
  // The anchor of the help page shown on WM_HELP; no help when empty.
  std::u16string m_helpTopic;
  MEMDC* m_pBackground = nullptr;  // the skin's; not owned
  MEMDC* m_pBanner = nullptr;      // the skin's; not owned
  MEMDC m_ownBackground;
  LONG m_nBackgroundMode = 3;
  std::vector<_PELMO_DIALOG_ITEM_BRUSH> m_brushes;
  std::vector<HFONT> m_fonts;
  LONG m_nLastClientWidth = 0;
  HWND m_hScrollProbe = nullptr;
  POINT m_probePosition{0, 0};
  HWND m_hActiveChild = nullptr;

  // Brushes made since construction (each one cut from the background).
  int m_nBrushesMade = 0;

 private:
  LRESULT OnCtlColorStatic(UINT, WPARAM wparam, LPARAM lparam, BOOL& handled);
  LRESULT OnSizeEntry(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) {
    return OnSize(message, wparam, lparam, handled);
  }
  LRESULT OnEraseBackground(UINT, WPARAM wparam, LPARAM, BOOL&);
  LRESULT OnHelpEntry(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) {
    return OnHelp(message, wparam, lparam, handled);
  }
  LRESULT OnInitDialogEntry(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnActiveDialogEntry(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) {
    return OnActiveDialog(message, wparam, lparam, handled);
  }
  void DeleteBrushes();
};
