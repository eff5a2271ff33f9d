#include "feeds/ui/property_dlg.h"

#include "feeds/service/pelmo_rss_service.h"
#include "feeds/service/rss_storage_neat.h"
#include "feeds/ui/pelmo_ui_text.h"
#include "platform/api/files.h"
#include "platform/api/dialogs.h"
#include "platform/api/wide_format.h"
#include "platform/base/text.h"

#include <vector>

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

CStoreInfoDlg::CStoreInfoDlg() {
  m_nTemplateId = kTemplate;
  m_helpTopic = u"memory_o";
  m_nMenuBarId = kMenuBar;
  SetBackground(7, 3);
}

LRESULT CStoreInfoDlg::OnInitDialog() {
  SetItemFont(kHeading, nullptr, 0, 600);
  if (HWND line = GetDlgItem(kLine); line && m_line.SubclassWindow(line)) m_line.SetLine(kLineColour, 1, 0);
  STORE_INFORMATION store{};
  const double main_free = GetStoreInformation(&store) ? pelmo_property::Megabytes(store.dwFreeSize) : 0.0;
  pelmo_property::FormatItem(m_hWnd, kMainFree, main_free);

  // The first two cards that are real, writable and whose free space can be read.
  struct Card {
    std::u16string name;
    unsigned long long free = 0;
  };
  std::vector<Card> cards;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFlashCard(&found);
  for (bool more = search != INVALID_HANDLE_VALUE && search; more && cards.size() < 2; more = FindNextFlashCard(search, &found)) {
    const std::u16string name = platform::u16_view(found.cFileName).data();
    if (name.empty() || name == u"\\" || (found.dwFileAttributes & (0x40 | 0x2000 | 0x01))) continue;
    const std::u16string path = name[0] == u'\\' ? name : u"\\" + name;
    ULARGE_INTEGER free_bytes{};
    if (!GetDiskFreeSpaceExW(path.c_str(), nullptr, nullptr, &free_bytes)) continue;
    cards.push_back({name, free_bytes.QuadPart});
  }
  if (search && search != INVALID_HANDLE_VALUE) FindClose(search);
  const int names[] = {kCardName1, kCardName2}, frees[] = {kCardFree1, kCardFree2};
  for (int i = 0; i < 2; ++i) {
    const bool shown = i < static_cast<int>(cards.size()) && cards[i].free != 0;
    if (shown) {
      pelmo_property::FormatItem(m_hWnd, frees[i], pelmo_property::Megabytes(cards[i].free));
      SetDlgItemTextW(m_hWnd, names[i], (cards[i].name + u":").c_str());
    }
    for (int id : {names[i], frees[i]})
      if (HWND item = GetDlgItem(id)) ::ShowWindow(item, shown ? SW_SHOW : SW_HIDE);
  }
  DWORD used = 0;
  if (m_pService && m_pService->storage) used = m_pService->storage->GetUsedSize();
  if (used == kRssSizeUnknown) used = 0;
  pelmo_property::FormatItem(m_hWnd, kUsed, pelmo_property::Megabytes(used));
  return TRUE;
}

LRESULT CStoreInfoDlg::OnSize(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  const LRESULT result = CPelmoDialog::OnSize(message, wparam, lparam, handled);
  if (m_line.m_hWnd) m_line.SetLine(kLineColour, 1, 0);
  return result;
}
