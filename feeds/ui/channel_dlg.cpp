/*
 * Runs two dialogs that edit private copies. The caller of the channel dialog sets m_channel,
 * m_oldCategory and m_pService before it opens; OnInitDialog copies them into the controls, and
 * OnOK checks the entries and writes them back to m_channel and m_chosenCategory. Storing these in
 * the service's model is left to the caller. The welcome dialog copies the service's options,
 * changes the copy and hands it over through ApplyOptions on OK.
 */
#include "feeds/ui/channel_dlg.h"

#include "feeds/service/pelmo_rss_service.h"
#include "feeds/ui/pelmo_ui_text.h"
#include "platform/api/buttons.h"
#include "platform/api/dialogs.h"
#include "platform/api/edit_list_combo.h"
#include "platform/api/shell_ui.h"

using pelmo_ui::ItemText;

CChannelDlg::CChannelDlg() {
  m_nTemplateId = kTemplate;
  m_helpTopic = u"feed_p";
  m_nMenuBarId = kMenuBar;
  SetBackground(7, 3);
}

CChannelDlg::~CChannelDlg() {
  m_oldCategory = nullptr;
  m_chosenCategory = nullptr;
}

LRESULT CChannelDlg::OnInitDialog() {
  FixUpDownControls();
  // Starting from the old category means that an OK without a list selection leaves the channel
  // where it was.
  m_chosenCategory = m_oldCategory;
  HWND list = GetDlgItem(kCategory);
  int select = -1;
  if (m_pService) {
    CPelmoRssCategoryList categories;
    {
      // The list is copied under the lock and the messages below are sent after its release, so
      // the model is not held while the list box works.
      std::lock_guard<std::recursive_mutex> hold(m_pService->categorys.modelLock);
      categories = m_pService->categorys.categories;
    }
    for (std::int32_t i = 0; i < categories.GetCount(); ++i) {
      CPelmoRssCategory* category = categories[i].get();
      if (!category) continue;
      const LRESULT item = ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(category->name.c_str()));
      // The index the list box returns is used instead of i, since the two can differ: after a
      // null entry at 0, category 1 may well be row 0. A negative result means the row was not
      // added.
      if (item < 0) continue;
      ::SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(category));
      if (select < 0 && m_oldCategory && category->id == m_oldCategory->id) select = static_cast<int>(item);
    }
  }
  if (select >= 0) ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(select), 0);
  SetDlgItemTextW(m_hWnd, kName, m_channel.name.c_str());
  SetDlgItemTextW(m_hWnd, kAddress, m_channel.url.c_str());
  CheckDlgButton(m_hWnd, kTicker, (m_channel.flags & kChannelTicker) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(m_hWnd, kAutoUpdate, (m_channel.flags & kChannelAutoUpdate) ? BST_CHECKED : BST_UNCHECKED);
  // Such a channel shows a fixed text in the address box. OnOK must test the same flags and leave
  // that box unread, or the text would become the channel's URL.
  if (m_channel.flags & (kChannelMenuMark | kChannelProtected)) {
    ::EnableWindow(GetDlgItem(kName), FALSE);
    ::EnableWindow(GetDlgItem(kAddress), FALSE);
    if (m_channel.flags & kChannelMenuMark) ::EnableWindow(list, FALSE);
    SetDlgItemTextW(m_hWnd, kAddress, pelmo_ui::LoadText(kFixedAddressString).c_str());
  }
  return TRUE;
}

// Both entries are checked before the first write to m_channel, so a refusal leaves it unchanged
// and the dialog open.
LRESULT CChannelDlg::OnOK() {
  const bool fixed = (m_channel.flags & (kChannelMenuMark | kChannelProtected)) != 0;
  if (!fixed) {
    const std::u16string name = ItemText(m_hWnd, kName, 260);
    std::u16string address = ItemText(m_hWnd, kAddress, 260);
    // Neither a channel without a name nor one whose address cannot be fetched is kept.
    if (name.empty()) {
      pelmo_ui::Message(m_hWnd, pelmo_ui::LoadText(kBadEntryString), u"", MB_ICONEXCLAMATION);
      ::SetFocus(GetDlgItem(kName));
      return 0;
    }
    if (address.size() < kShortestAddress) {
      pelmo_ui::Message(m_hWnd, pelmo_ui::LoadText(kBadEntryString), pelmo_ui::AppTitle(m_pService), MB_ICONEXCLAMATION);
      ::SetFocus(GetDlgItem(kAddress));
      return 0;
    }
    address = pelmo_ui::NormaliseAddress(address);
    SetDlgItemTextW(m_hWnd, kAddress, address.c_str());
    m_channel.name = name;
    m_channel.url = address;
  }
  // Changes one bit only; the other flags of the channel survive the dialog.
  auto set = [&](WORD flag, int box) {
    if (IsDlgButtonChecked(m_hWnd, box) == BST_CHECKED) m_channel.flags |= flag;
    else m_channel.flags &= static_cast<WORD>(~flag);
  };
  set(kChannelTicker, kTicker);
  set(kChannelAutoUpdate, kAutoUpdate);
  // A protected channel without kChannelMenuMark may still change its category.
  if (!(m_channel.flags & kChannelMenuMark)) {
    HWND list = GetDlgItem(kCategory);
    const LRESULT item = ::SendMessageW(list, LB_GETCURSEL, 0, 0);
    if (item >= 0)
      if (auto* category = reinterpret_cast<CPelmoRssCategory*>(::SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(item), 0)))
        m_chosenCategory = category;
  }
  EndDialog(1);
  return 0;
}

CWelcomeDlg::CWelcomeDlg() {
  m_nTemplateId = kTemplate;
  m_nMenuBarId = kMenuBar;
}

LRESULT CWelcomeDlg::OnInitDialog() {
  FixUpDownControls();
  // Without a service there are no options to edit; the result 2 differs from the 1 of OnOK.
  if (!m_pService) {
    EndDialog(2);
    return FALSE;
  }
  m_options = m_pService->options;
  SetWindowTextW(m_hWnd, m_pService->environment.appTitle.c_str());
  SetItemFont(kHeading, nullptr, 0, 600);
  m_hIntervals = GetDlgItem(kInterval);
  int select = -1;
  for (const Choice& choice : kChoices) {
    const std::u16string text = pelmo_ui::LoadText(choice.string);
    const LRESULT item = ::SendMessageW(m_hIntervals, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    if (item < 0) continue;
    ::SendMessageW(m_hIntervals, LB_SETITEMDATA, static_cast<WPARAM>(item), choice.minutes);
    if (select < 0 && choice.minutes == m_options.updateInterval) select = static_cast<int>(item);
  }
  // An interval outside the table, such as 90, matches no row and falls back to the first one; 240
  // selects the row for four hours.
  if (select < 0 && ::SendMessageW(m_hIntervals, LB_GETCOUNT, 0, 0) > 0) select = 0;
  if (select >= 0) ::SendMessageW(m_hIntervals, LB_SETCURSEL, static_cast<WPARAM>(select), 0);
  // The box is the inverse of the flag: checked means no updates while roaming. OnOK turns it back
  // the same way.
  CheckDlgButton(m_hWnd, kNoRoaming, (m_options.flags & kOptionUpdateRoaming) ? BST_UNCHECKED : BST_CHECKED);
  SHINITDLGINFO init{};
  init.dwMask = SHIDIM_FLAGS;
  init.hDlg = m_hWnd;
  init.dwFlags = SHIDIF_SIZEDLGFULLSCREEN;
  SHInitDialog(&init);
  return TRUE;
}

LRESULT CWelcomeDlg::OnOK() {
  if (IsDlgButtonChecked(m_hWnd, kNoRoaming) == BST_CHECKED) m_options.flags &= ~kOptionUpdateRoaming;
  else m_options.flags |= kOptionUpdateRoaming;
  const LRESULT item = ::SendMessageW(m_hIntervals, LB_GETCURSEL, 0, 0);
  // Without a selection the interval copied from the service stays.
  if (item >= 0)
    m_options.updateInterval = static_cast<SHORT>(::SendMessageW(m_hIntervals, LB_GETITEMDATA, static_cast<WPARAM>(item), 0));
  if (m_pService) m_pService->ApplyOptions(m_options);
  EndDialog(1);
  return 0;
}
