#include "feeds/ui/property_dlg.h"

#include "feeds/ui/pelmo_ui_text.h"
#include "platform/api/dialogs.h"
#include "platform/api/wide_format.h"

namespace pelmo_property {

void FormatItem(HWND dialog, int id, int value, int units) {
  const std::u16string format = pelmo_ui::ItemText(dialog, id, units);
  SetDlgItemTextW(dialog, id, platform::format_wide_text(format.c_str(), value).c_str());
}

void FormatItem(HWND dialog, int id, double value, int units) {
  const std::u16string format = pelmo_ui::ItemText(dialog, id, units);
  SetDlgItemTextW(dialog, id, platform::format_wide_text(format.c_str(), value).c_str());
}

}  // namespace pelmo_property

CPropertyDlg::CPropertyDlg() {
  m_nTemplateId = kTemplate;
  m_helpTopic = u"read_p";
  m_nMenuBarId = kMenuBar;
  SetBackground(7, 3);
}

CPropertyDlg::~CPropertyDlg() { m_channel = nullptr; }

BOOL CPropertyDlg::ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                                        DWORD map_id) {
  if (MessageMap(this, window, message, wparam, lparam, result, map_id).On(WM_ACTIVATE, &CPropertyDlg::OnActivate))
    return TRUE;
  return CPelmoDialog::ProcessWindowMessage(window, message, wparam, lparam, result, map_id);
}

LRESULT CPropertyDlg::OnOK() {
  m_bCloseOnDesktop = FALSE;
  EndDialog(1);
  return 0;
}

LRESULT CPropertyDlg::OnCancel() {
  m_bCloseOnDesktop = FALSE;
  EndDialog(2);
  return 0;
}

LRESULT CPropertyDlg::OnInitDialog() {
  SetItemFont(kHeading, nullptr, 0, 600);
  SetItemFont(kName, nullptr, 0, 600);
  if (HWND line = GetDlgItem(kLine); line && m_line.SubclassWindow(line)) m_line.SetLine(kLineColour, 1, 0);
  if (!m_channel) {
    MessageBoxW(m_hWnd, u"Channel is null", u"Pelmo", MB_OK);
    return TRUE;
  }
  SetDlgItemTextW(m_hWnd, kName, m_channel->name.c_str());
  const std::u16string size = platform::format_wide_text(u"%.2fK", static_cast<double>(m_channel->fileSize) / 1024.0);
  SetDlgItemTextW(m_hWnd, kFileSize, size.c_str());
  const LONG articles = m_channel->GetArticleCount();
  const LONG unread = m_channel->GetUnreadCount();
  pelmo_property::FormatItem(m_hWnd, kArticles, static_cast<int>(articles));
  pelmo_property::FormatItem(m_hWnd, kUnread, static_cast<int>(unread));
  pelmo_property::FormatItem(m_hWnd, kRead, static_cast<int>(articles - unread));
  const SYSTEMTIME& t = m_channel->pubDate;
  if (t.wYear != 0) {
    const std::u16string format = pelmo_ui::ItemText(m_hWnd, kUpdated, 260);
    SetDlgItemTextW(m_hWnd, kUpdated,
                    platform::format_wide_text(format.c_str(), static_cast<int>(t.wYear), static_cast<int>(t.wMonth),
                                               static_cast<int>(t.wDay), static_cast<int>(t.wHour), static_cast<int>(t.wMinute))
                        .c_str());
  } else {
    SetDlgItemTextW(m_hWnd, kUpdated, u"");
  }
  return TRUE;
}

LRESULT CPropertyDlg::OnSize(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  const LRESULT result = CPelmoDialog::OnSize(message, wparam, lparam, handled);
  if (m_line.m_hWnd) m_line.SetLine(kLineColour, 1, 0);
  return result;
}

LRESULT CPropertyDlg::OnActivate(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
  handled = FALSE;
  if (LOWORD(wparam) == WA_INACTIVE && m_bCloseOnDesktop && ::GetForegroundWindow() == ::GetDesktopWindow()) EndDialog(3);
  return 0;
}
