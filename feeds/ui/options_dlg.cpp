/*
 * Runs the options of the program: a list of pages whose rows open modal pages, or start the
 * refresh of the channel guide. The general and ticker pages edit a copy of the options handed to
 * them before DoModal and end with 1 on OK; the list dialog then passes the copy to the service's
 * ApplyOptions. The account page works on the service's own options instead, and applies a new
 * login after the server has accepted it. The helpers in pelmo_options tie list-box rows to stored
 * values through item data, so a page reads back values and not row numbers.
 */
#include "feeds/ui/options_dlg.h"

#include <algorithm>
#include <iterator>

#include "feeds/service/pelmo_multilang.h"
#include "feeds/service/pelmo_rss_http.h"
#include "feeds/service/pelmo_rss_service.h"
#include "feeds/ui/pelmo_ui_text.h"
#include "feeds/ui/property_dlg.h"
#include "feeds/ui/update_dlg.h"
#include "feeds/util/device_env.h"
#include "feeds/util/diag_log.h"
#include "feeds/util/text_encoding.h"
#include "platform/api/buttons.h"
#include "platform/api/dialogs.h"
#include "platform/api/edit_list_combo.h"
#include "platform/api/wide_format.h"
#include "platform/base/text.h"

using pelmo_ui::AppTitle;
using pelmo_ui::ItemText;
using pelmo_ui::LoadText;
using enum pelmo_resources::StringId;
using pelmo_ui::Message;

namespace pelmo_options {

// Selects the row whose item data equals the value. A value that no row carries gets a row of its
// own, so an unusual setting is shown and survives OK: with 60 and 120 on offer, a stored 90 adds
// "- 90 -" with item data 90, and SelectedValue later returns 90.
void SelectValue(HWND box, LONG value) {
  if (!box) return;
  const LRESULT count = ::SendMessageW(box, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    if (static_cast<LONG>(::SendMessageW(box, LB_GETITEMDATA, static_cast<WPARAM>(i), 0)) == value) {
      ::SendMessageW(box, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
      return;
    }
  }
  const std::u16string text = platform::format_wide_text(u"- %ld -", value);
  const LRESULT item = ::SendMessageW(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  // A negative result is a list-box error, so there is no row to give data to or to select.
  if (item < 0) return;
  ::SendMessageW(box, LB_SETITEMDATA, static_cast<WPARAM>(item), value);
  ::SendMessageW(box, LB_SETCURSEL, static_cast<WPARAM>(item), 0);
}

// Adds the choices and then selects the stored value. The item data goes to the index that
// LB_ADDSTRING returned, not to i, which stays right even if the box sorts its rows.
void FillChoices(HWND box, const Choice* choices, std::size_t count, LONG value) {
  if (!box) return;
  for (std::size_t i = 0; i < count; ++i) {
    const std::u16string text = LoadText(choices[i].string);
    const LRESULT item = ::SendMessageW(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    if (item >= 0) ::SendMessageW(box, LB_SETITEMDATA, static_cast<WPARAM>(item), choices[i].value);
  }
  SelectValue(box, value);
}

// Reads the item data of the selected row. Without a box or a selection it returns the fallback;
// the pages pass the current setting there, so a missing control leaves that setting as it was.
LONG SelectedValue(HWND box, LONG fallback) {
  const LRESULT item = box ? ::SendMessageW(box, LB_GETCURSEL, 0, 0) : -1;
  if (item < 0) return fallback;
  return static_cast<LONG>(::SendMessageW(box, LB_GETITEMDATA, static_cast<WPARAM>(item), 0));
}

// The choice lists show their chosen value alone: a list box lower than two of its rows is made
// exactly one row high (with its border), so that no part of the next choice shows under it.
void ShowOneChoice(HWND dialog) {
  for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    char16_t name[16] = {};
    // The dialog's children are of mixed classes; those not named "listbox", in either case, are
    // left alone.
    if (!::GetClassNameW(child, name, 16) || !platform::equal_nocase(std::u16string(name), u"listbox")) continue;
    const int row = static_cast<int>(::SendMessageW(child, LB_GETITEMHEIGHT, 0, 0));
    RECT outer{}, inner{};
    ::GetWindowRect(child, &outer);
    ::GetClientRect(child, &inner);
    // Boxes with room for two rows, or already exactly one row high, keep their size. With rows of
    // 14 pixels, a client height of 20 and an outer height of 22, the border is 2 and the new
    // height 16; a client height of 28 is left alone.
    if (row <= 0 || inner.bottom >= 2 * row || inner.bottom == row) continue;
    const int border = (outer.bottom - outer.top) - inner.bottom;
    ::SetWindowPos(child, nullptr, 0, 0, outer.right - outer.left, row + border,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// Builds the login check address from the user name, the password digest and a description of the
// program and device. The first three version numbers are plain and the last two are padded and
// joined: 2, 1, 3, 4, 5 gives "2.1.3.0405".
std::u16string LoginAddress(CPelmoRssService* service, const std::u16string& username, const std::u16string& digest) {
  if (!service) return {};
  const PELMO_VERSION_RECORD* version = GetVersionRecord();
  PELMO_DEVICE_INFO* device = GetDeviceInfo();
  const OSVERSIONINFOW& os = device->osVersion;
  const LPCWSTR oem = GetOemInfo(device);
  // The escaped texts are kept in named strings because the format call below takes their c_str()
  // pointers, which must stay valid until it returns. A null maker name becomes an empty text.
  const std::u16string user = UrlEscapeText(username), key = UrlEscapeText(digest),
                       maker = UrlEscapeText(oem ? platform::u16_view(oem) : std::u16string_view());
  return platform::format_wide_text(
      u"%sischeck=true&username=%s&password=%s&version=%s+%d.%d.%d.%02d%02d&mobileinfo=oem:%s;platform:%s;lan=%ld;"
      u"screen:%d*%d;os(%ld):%lu.%lu.%lu",
      service->environment.checkLoginUrl.c_str(), user.c_str(), key.c_str(), version->productCode,
      int{version->numbers[0]}, int{version->numbers[1]}, int{version->numbers[2]}, int{version->numbers[3]},
      int{version->numbers[4]}, maker.c_str(), GetPlatformName(device), LONG{service->languages.GetLanguage()},
      GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), static_cast<LONG>(os.dwPlatformId),
      static_cast<unsigned long>(os.dwMajorVersion), static_cast<unsigned long>(os.dwMinorVersion),
      static_cast<unsigned long>(os.dwBuildNumber));
}

// Returns the MD5 of the password's UTF-8 bytes as hexadecimal text, or an empty string for an
// empty password or one above 62 bytes. The limit counts bytes, not characters: 20 characters of
// three bytes make 60 and pass, 21 make 63 and do not.
std::u16string PasswordDigest(std::u16string_view password) {
  const std::string bytes = platform::utf16_to_utf8(std::u16string(password));
  if (bytes.empty() || bytes.size() > 62) return {};
  // An MD5 value is 16 bytes, so its text takes 32 digits and a terminator.
  WCHAR digest[33] = {};
  Md5Hex(digest, bytes.data(), bytes.size());
  return std::u16string(platform::u16_view(digest));
}

}  // namespace pelmo_options

using namespace pelmo_options;

namespace {

// Shows the wait cursor for the life of the object and puts the former cursor back at its end, on
// early returns too. Restore does so sooner, for a message box inside the scope; the destructor
// then just sets the same cursor again.
class WaitCursorScope {
 public:
  WaitCursorScope() : before_(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}
  ~WaitCursorScope() { SetCursor(before_); }
  void Restore() { SetCursor(before_); }

 private:
  HCURSOR before_;
};

// Shows or hides the controls of the given ids; an id without a control in the dialog is skipped.
void ShowItems(HWND dialog, std::initializer_list<int> ids, bool shown) {
  for (int id : ids)
    if (HWND item = ::GetDlgItem(dialog, id)) ::ShowWindow(item, shown ? SW_SHOW : SW_HIDE);
}

bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// Changes the given bit alone, so flags that a page has no box for keep their state.
void SetBit(DWORD& flags, DWORD bit, bool on) {
  if (on) flags |= bit;
  else flags &= ~bit;
}

}  // namespace

// ---- the list of pages ----------------------------------------------------------------------

COptionsDlg::COptionsDlg() : CPelmoHeadedDialog(kTemplate, kMenuBar, u"options") {}

// The list window goes before the image list, so that it never refers to images already destroyed.
COptionsDlg::~COptionsDlg() {
  if (m_list.m_hWnd && ::IsWindow(m_list.m_hWnd)) m_list.DestroyWindow();
  if (m_hImages) ImageList_Destroy(m_hImages);
}

// The row activation is handled first, then the common dialog messages; what is left goes to the
// list, whose drawing and measuring messages arrive here because the dialog is its parent.
BOOL COptionsDlg::ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                                       DWORD map_id) {
  if (MessageMap(this, window, message, wparam, lparam, result, map_id)
          .On(WM_PELMO_LIST_ACTIVATE, &COptionsDlg::OnActivate))
    return TRUE;
  if (CPelmoDialog::ProcessWindowMessage(window, message, wparam, lparam, result, map_id)) return TRUE;
  return ForwardToList(m_list, window, message, wparam, lparam, result, map_id);
}

LRESULT COptionsDlg::OnInitDialog() {
  InitHeading();
  m_list.Create(m_hWnd, BelowLine(), kListIcon | kListText);
  if (m_list.m_hWnd) {
    m_list.SetItemHeight(m_list.GetTextHeight() + 10);
    // LVS_SHAREIMAGELISTS must be set because a list view otherwise destroys its image lists with
    // itself, while the destructor here destroys m_hImages too.
    HIMAGELIST images = MakeImages(CNewChannelDlg::kImage);
    ::SetWindowLongW(m_list.m_hWnd, GWL_STYLE,
                     ::GetWindowLongW(m_list.m_hWnd, GWL_STYLE) | static_cast<LONG>(LVS_SHAREIMAGELISTS));
    m_list.SendMessage(LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
  }
  const PELMO_RSS_ENVIRONMENT* env = m_pService ? &m_pService->environment : nullptr;
  // The account and refresh rows depend on their service address being set; without a service both
  // are left out, as they would have nowhere to connect to.
  const struct {
    pelmo_resources::StringId string;
    bool shown;
  } rows[] = {{kStrOptionsAccount, env && !env->checkLoginUrl.empty()},
              {kStrOptionsGeneral, true},
              {kStrOptionsTicker, true},
              {kStrOptionsRefresh, env && !env->opmlPreDefineUrl.empty()},
              {kStrOptionsStorage, true}};
  for (const auto& row : rows) {
    if (!row.shown) continue;
    const std::u16string text = LoadText(row.string);
    const int added = m_list.AddItem(text.c_str(), u"", 0);
    // The string id is kept as item data because row numbers shift when a row is left out: without
    // the account row, the general page is row 0. OnActivate chooses by this id.
    if (added >= 0) m_list.SetItemData(added, pelmo_resources::Id(row.string));
  }
  m_list.LayoutColumns();
  if (m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED)) m_list.EnsureVisible(0, FALSE);
  m_list.SetFocus();
  // By the dialog convention, FALSE keeps the focus just set on the list instead of letting the
  // system choose a control.
  return FALSE;
}

// Ends with 1 when the ticker page was accepted and with 2 otherwise. Cancel takes the same way,
// since the pages have their changes applied as they close and nothing is left to take back here.
LRESULT COptionsDlg::OnOK() {
  EndDialog(m_bTickerAccepted ? 1 : 2);
  return 0;
}

LRESULT COptionsDlg::OnCancel() { return OnOK(); }

// The base class lays out the dialog first; the list is then stretched to fit that layout.
LRESULT COptionsDlg::OnSize(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  const LRESULT result = CPelmoHeadedDialog::OnSize(message, wparam, lparam, handled);
  StretchList(m_list, 0);
  return result;
}

// Opens the page of the selected row. Without a selection or a service nothing happens, so the
// methods called from here can use m_pService unchecked.
LRESULT COptionsDlg::OnActivate(UINT, WPARAM, LPARAM, BOOL&) {
  const int row = m_list.m_hWnd ? m_list.GetSelectedIndex() : -1;
  if (row < 0 || !m_pService) return 0;
  switch (static_cast<pelmo_resources::StringId>(m_list.GetItemData(row))) {
    case kStrOptionsAccount: {
      COptionAuthDlg page;
      page.m_pService = m_pService;
      page.DoModal(m_hWnd);
      break;
    }
    // Returns at once because OpenGeneral may have ended this dialog; it sets the focus itself
    // when the dialog stays.
    case kStrOptionsGeneral: OpenGeneral(); return 0;
    case kStrOptionsTicker: OpenTicker(); break;
    case kStrOptionsRefresh: RefreshChannelGuide(); break;
    case kStrOptionsStorage: {
      CStoreInfoDlg page;
      page.m_pService = m_pService;
      page.DoModal(m_hWnd);
      break;
    }
    default: break;
  }
  if (m_list.m_hWnd && ::IsWindow(m_hWnd)) m_list.SetFocus();
  return 0;
}

// Edits a copy, and takes it over into m_options only when ApplyOptions succeeds, so a cancelled
// page or a failed apply leaves the list dialog's options unchanged.
void COptionsDlg::OpenGeneral() {
  COptionDlg page;
  page.m_options = m_options;
  page.m_pService = m_pService;
  if (page.DoModal(m_hWnd) == 1) {
    WaitCursorScope wait;
    // Must be read before ApplyOptions, as the comparison below looks for a change that the call
    // made in the service's options.
    const WORD language = m_pService->options.language;
    if (m_pService->ApplyOptions(page.m_options)) {
      wait.Restore();
      m_options = page.m_options;
      if (m_pService->options.language != language) {
        // After a language change the options close with 1 whatever the answer is; the answer
        // decides only about the restart.
        EndDialog(1);
        if (Message(m_hWnd, LoadText(kStrRestartQuestion), AppTitle(m_pService), MB_YESNO | MB_ICONQUESTION) == IDYES)
          m_pService->Restart();
        return;
      }
    }
  }
  if (m_list.m_hWnd) m_list.SetFocus();
}

void COptionsDlg::OpenTicker() {
  COptionTodayDlg page;
  page.m_options = m_options;
  if (page.DoModal(m_hWnd) != 1) return;
  // Remembered until the list closes, where OnOK turns it into the result 1.
  m_bTickerAccepted = TRUE;
  m_options = page.m_options;
  WaitCursorScope wait;
  m_pService->ApplyOptions(m_options);
}

void COptionsDlg::RefreshChannelGuide() {
  CHttpWaitDlg wait;
  CPelmoRssService* service = m_pService;
  // Translates the service's result into the wait dialog's codes: 1 done, 3 cancelled, 2 for the
  // rest. DoModal returns that code, and 1 alone brings the success message.
  wait.m_job = [service](HWND) -> LONG {
    const LONG result = service->DownloadChannelGuide();
    if (result == kRssDone) return 1;
    if (result == kRssCancelled) return 3;
    return 2;
  };
  if (wait.DoModal(m_hWnd) == 1) Message(m_hWnd, LoadText(kStrRefreshDone), AppTitle(m_pService), MB_OK);
  else Message(m_hWnd, LoadText(kStrRefreshFailed), AppTitle(m_pService), MB_ICONEXCLAMATION);
}

// ---- the general page -----------------------------------------------------------------------

COptionDlg::COptionDlg() {
  m_nTemplateId = kTemplate;
  m_nMenuBarId = kMenuBar;
  m_helpTopic = u"general_o";
  SetBackground(7, 3);
}

// Fills the controls from m_options. Lists that are hidden further down are filled and selected
// all the same, because OnOK reads them regardless and must get the stored value back.
LRESULT COptionDlg::OnInitDialog() {
  FixUpDownControls();
  HWND storage = GetDlgItem(kStorage);
  const std::u16string stored(platform::u16_view(m_options.storage));
  {
    const std::u16string memory = LoadText(kStrMainMemory);
    const LRESULT item = ::SendMessageW(storage, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(memory.c_str()));
    ::SendMessageW(storage, LB_SETITEMDATA, static_cast<WPARAM>(item), kMainMemoryData);
    if (stored == u"\\") ::SendMessageW(storage, LB_SETCURSEL, static_cast<WPARAM>(item), 0);
  }
  // The item data of a card row is its index in m_cards, so m_cards must stay unchanged until OnOK
  // looks the name up.
  m_cards = pelmo_ui::StorageCards();
  for (std::size_t i = 0; i < m_cards.size(); ++i) {
    const LRESULT item = ::SendMessageW(storage, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(m_cards[i].c_str()));
    if (item < 0) continue;
    ::SendMessageW(storage, LB_SETITEMDATA, static_cast<WPARAM>(item), static_cast<LPARAM>(i));
    // The first card that matches the stored name, in either case, is selected; a selection
    // already made, such as main memory, stands.
    if (::SendMessageW(storage, LB_GETCURSEL, 0, 0) < 0 && platform::equal_nocase(m_cards[i], stored))
      ::SendMessageW(storage, LB_SETCURSEL, static_cast<WPARAM>(item), 0);
  }
  if (::SendMessageW(storage, LB_GETCURSEL, 0, 0) < 0) {
    // A card that is not there now: shown by its name and kept on OK.
    const LRESULT item = ::SendMessageW(storage, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(stored.c_str()));
    ::SendMessageW(storage, LB_SETITEMDATA, static_cast<WPARAM>(item), kAbsentCardData);
    ::SendMessageW(storage, LB_SETCURSEL, static_cast<WPARAM>(item), 0);
  }
  // The values are minutes, with 0 for manual updating: 1440 is one day.
  static constexpr Choice kIntervals[] = {{kUpdateManually, 0}, {kEveryHour, 60},     {kEvery2Hours, 120},
                                          {kEvery4Hours, 240},  {kEvery8Hours, 480}, {kEvery12Hours, 720},
                                          {kEveryDay, 1440}};
  FillChoices(GetDlgItem(kInterval), kIntervals, std::size(kIntervals), m_options.updateInterval);
  CheckDlgButton(m_hWnd, kAfterSync, (m_options.flags & kOptionUpdateAfterSync) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(m_hWnd, kImages, (m_options.flags & kOptionDownloadImages) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(m_hWnd, kRoaming, (m_options.flags & kOptionUpdateRoaming) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(m_hWnd, kVersion, (m_options.flags & kOptionCheckVersion) ? BST_CHECKED : BST_UNCHECKED);
  if (!m_pService || m_pService->environment.checkVersionUrl.empty()) ::EnableWindow(GetDlgItem(kVersion), FALSE);

  HWND language = GetDlgItem(kLanguage);
  {
    const std::u16string automatic = LoadText(kStrAutomaticLanguage);
    const LRESULT item = ::SendMessageW(language, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(automatic.c_str()));
    ::SendMessageW(language, LB_SETITEMDATA, static_cast<WPARAM>(item), 0);
  }
  // With one language module or none there is nothing to choose, so the list and its texts are
  // hidden. SelectValue still runs, and gives a stored language without a row a row of its own, so
  // OK keeps it.
  const int modules = m_pService ? m_pService->languages.GetCount() : 0;
  if (modules <= 1) {
    ShowItems(m_hWnd, {kLanguage, kLanguageCaption, kLanguageNote}, false);
  } else {
    for (int i = 0; i < modules; ++i) {
      const WORD id = m_pService->languages.GetLangId(i);
      const LPCWSTR name = m_pService->languages.GetDisplayName(id);
      const LRESULT item = ::SendMessageW(language, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name ? name : u""));
      if (item >= 0) ::SendMessageW(language, LB_SETITEMDATA, static_cast<WPARAM>(item), id);
    }
  }
  SelectValue(language, m_options.language);

  // The limits are in bytes, 0x100000 being 1 MB, and 0 stands for no limit.
  static constexpr Choice kLimits[] = {{kLimit1MB, 0x100000}, {kLimit2MB, 0x200000}, {kLimit5MB, 0x500000}, {kNoLimit, 0}};
  FillChoices(GetDlgItem(kStoreLimit), kLimits, std::size(kLimits), static_cast<LONG>(m_options.storeLimit));
  if (!(m_options.flags & kOptionStoreLimit)) ShowItems(m_hWnd, {kStoreLimit, kStoreLimitCaption, kStoreLimitNote}, false);
  ShowOneChoice(m_hWnd);
  return TRUE;
}

// Gathers the controls into m_options and ends with 1. Nothing is applied here: the caller takes
// m_options from the page and hands it to the service.
LRESULT COptionDlg::OnOK() {
  SetBit(m_options.flags, kOptionDownloadImages, Checked(m_hWnd, kImages));
  SetBit(m_options.flags, kOptionUpdateAfterSync, Checked(m_hWnd, kAfterSync));
  SetBit(m_options.flags, kOptionUpdateRoaming, Checked(m_hWnd, kRoaming));
  SetBit(m_options.flags, kOptionCheckVersion, Checked(m_hWnd, kVersion));
  const LONG storage = SelectedValue(GetDlgItem(kStorage), kAbsentCardData);
  if (storage == kMainMemoryData) {
    std::fill(std::begin(m_options.storage), std::end(m_options.storage), u'\0');
    // Main memory is stored as the root path "\", the same text that OnInitDialog compares with to
    // select its row.
    m_options.storage[0] = u'\\';
  } else if (storage >= 0 && static_cast<std::size_t>(storage) < m_cards.size()) {
    const std::u16string& name = m_cards[static_cast<std::size_t>(storage)];
    // The name must be shorter than the field to leave room for the terminator; a longer one is
    // logged and the former storage stays. The field is cleared first so that no tail of a longer
    // old name remains.
    if (name.size() < kStorageNameSize) {
      std::fill(std::begin(m_options.storage), std::end(m_options.storage), u'\0');
      std::copy(name.begin(), name.end(), m_options.storage);
    } else {
      WriteLog(u"The storage card name \"%s\" is over size!\r\n", name.c_str());
    }
  }
  m_options.updateInterval = static_cast<SHORT>(SelectedValue(GetDlgItem(kInterval), m_options.updateInterval));
  m_options.storeLimit = static_cast<DWORD>(SelectedValue(GetDlgItem(kStoreLimit), static_cast<LONG>(m_options.storeLimit)));
  m_options.language = static_cast<WORD>(SelectedValue(GetDlgItem(kLanguage), m_options.language));
  // The warning comes only for an interval that differs from the service's and lies between 1 and
  // 239 minutes: a change to 60 or 120 brings it, a change to 240 or to manual (0) does not.
  // Without a service both values are equal and no message appears. The page closes with 1 either
  // way.
  const SHORT before = m_pService ? m_pService->options.updateInterval : m_options.updateInterval;
  if (m_options.updateInterval != before && m_options.updateInterval >= 1 && m_options.updateInterval <= 239)
    Message(m_hWnd, LoadText(kStrShortInterval), AppTitle(m_pService), MB_ICONEXCLAMATION);
  EndDialog(1);
  return 0;
}

// ---- the ticker and reading page ------------------------------------------------------------

COptionTodayDlg::COptionTodayDlg() {
  m_nTemplateId = kTemplate;
  m_nMenuBarId = kMenuBar;
  m_helpTopic = u"display_o";
  SetBackground(7, 3);
}

LRESULT COptionTodayDlg::OnInitDialog() {
  FixUpDownControls();
  // The settings come from the copy that the caller placed in m_options; the service is not used
  // on this page.
  const RSS_TICKER_SETTINGS& ticker = m_options.ticker;
  static constexpr Choice kIntervals[] = {{kTickerEvery5s, 5},   {kTickerEvery8s, 8},      {kTickerEvery10s, 10},
                                          {kTickerEvery30s, 30}, {kTickerEveryMinute, 60}};
  FillChoices(GetDlgItem(kTickerInterval), kIntervals, std::size(kIntervals), ticker.interval);
  CheckDlgButton(m_hWnd, kUnreadOnly, (ticker.flags & 0x4) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(m_hWnd, kTickerBit1, (ticker.flags & 0x1) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(m_hWnd, kTickerBit2, (ticker.flags & 0x2) ? BST_CHECKED : BST_UNCHECKED);
  static constexpr Choice kFonts[] = {{kFontSmall, -1}, {kFontNormal, 0}, {kFontLarge, 2}};
  // The font size is a signed step kept in 16 bits. Small is -1, stored as 0xFFFF; without the
  // cast it would read as 65535, match no choice and show as "- 65535 -".
  FillChoices(GetDlgItem(kFontSize), kFonts, std::size(kFonts), static_cast<std::int16_t>(ticker.fontSize));
  static constexpr Choice kModes[] = {{kModeText, 1}, {kModeScrolling, 2}, {kModePictureAndText, 3}, {kModePicture, 4}};
  FillChoices(GetDlgItem(kMode), kModes, std::size(kModes), ticker.mode);
  // Hidden only after it was filled and selected, so OnOK reads back the stored mode.
  if (!(m_options.flags & kOptionTickerModes)) ShowItems(m_hWnd, {kMode, kModeCaption, kModeNote}, false);
  static constexpr Choice kZooms[] = {
      {kZoomLargest, 4}, {kZoomLarger, 3}, {kZoomMedium, 2}, {kZoomSmaller, 1}, {kZoomSmallest, 0}};
  FillChoices(GetDlgItem(kZoom), kZooms, std::size(kZooms), m_options.readingZoomLevel);
  static constexpr Choice kSorts[] = {{kNewestFirst, 1}, {kUnreadFirst, 2}};
  FillChoices(GetDlgItem(kSortBy), kSorts, std::size(kSorts), m_options.sortBy);
  ShowOneChoice(m_hWnd);
  return TRUE;
}

// Writes the choices into m_options and ends with 1; each list falls back to its present value
// when nothing is selected.
LRESULT COptionTodayDlg::OnOK() {
  RSS_TICKER_SETTINGS& ticker = m_options.ticker;
  ticker.interval = static_cast<std::uint16_t>(SelectedValue(GetDlgItem(kTickerInterval), ticker.interval));
  ticker.fontSize = static_cast<std::uint16_t>(
      SelectedValue(GetDlgItem(kFontSize), static_cast<std::int16_t>(ticker.fontSize)));
  ticker.mode = static_cast<std::uint16_t>(SelectedValue(GetDlgItem(kMode), ticker.mode));
  m_options.readingZoomLevel = static_cast<WORD>(SelectedValue(GetDlgItem(kZoom), m_options.readingZoomLevel));
  m_options.sortBy = static_cast<WORD>(SelectedValue(GetDlgItem(kSortBy), m_options.sortBy));
  // Sets or clears one mask in the ticker flags and leaves the others alone; the masks must match
  // those that OnInitDialog ticks the boxes from.
  auto bit = [&](std::int32_t mask, int box) {
    if (Checked(m_hWnd, box)) ticker.flags |= mask;
    else ticker.flags &= ~mask;
  };
  bit(0x4, kUnreadOnly);
  bit(0x1, kTickerBit1);
  bit(0x2, kTickerBit2);
  EndDialog(1);
  return 0;
}

// ---- the account page -----------------------------------------------------------------------

COptionAuthDlg::COptionAuthDlg() {
  m_nTemplateId = kTemplate;
  m_nMenuBarId = kMenuBar;
  SetBackground(7, 3);
}

LRESULT COptionAuthDlg::OnInitDialog() {
  if (m_pService) SetDlgItemTextW(m_hWnd, kUser, m_pService->options.username);
  // The stored password is a digest and cannot be shown as typed, so a placeholder fills the edit.
  // OnOK takes the unchanged placeholder to mean that the password was not edited.
  SetDlgItemTextW(m_hWnd, kPassword, kPasswordPlaceholder);
  for (int id : {kUser, kPassword})
    if (HWND edit = GetDlgItem(id)) ::SendMessageW(edit, EM_LIMITTEXT, 32, 0);
  return TRUE;
}

// Decides from the two edits whether the server must be asked. The same user with an untouched or
// cleared password closes the page at once; other input goes through the login check, and the
// options are applied only on status 200.
LRESULT COptionAuthDlg::OnOK() {
  if (!m_pService) {
    EndDialog(2);
    return 0;
  }
  // Changes are made in this copy, so a refused, failed or cancelled check leaves the service's
  // options as they were.
  _RSS_OPTIONS copy = m_pService->options;
  const std::u16string user = ItemText(m_hWnd, kUser, 33);
  const std::u16string password = ItemText(m_hWnd, kPassword, 33);
  const std::u16string stored_user(platform::u16_view(m_pService->options.username));
  // Clears the whole field and copies at most kAccountTextSize - 1 characters, which keeps a
  // terminator and leaves nothing of a longer former text behind.
  auto put = [](WCHAR* field, const std::u16string& text) {
    std::fill(field, field + kAccountTextSize, u'\0');
    std::copy_n(text.begin(), std::min(text.size(), kAccountTextSize - 1), field);
  };
  put(copy.username, user);
  const bool same_user = platform::equal_nocase(user, stored_user);
  if (password.empty()) {
    // A cleared password is a choice: applied at once for the same user (no credential is sent
    // from now on); another user is checked first.
    put(copy.password, u"");
    if (same_user) {
      m_pService->ApplyOptions(copy);
      EndDialog(1);
      return 0;
    }
  } else if (password != kPasswordPlaceholder) {
    // The digest is what is stored and sent, not the typed text.
    const std::u16string digest = PasswordDigest(password);
    if (!digest.empty()) put(copy.password, digest);
  } else if (same_user) {
    EndDialog(1);
    return 0;
  }
  // Built from the copy, so the digest that is checked is the one saved on success. An untouched
  // placeholder with another user name sends the digest already stored.
  m_request = LoginAddress(m_pService, user, std::u16string(platform::u16_view(copy.password)));
  CHttpWaitDlg wait;
  CPelmoRssService* service = m_pService;
  // The job refers to m_request itself, which must therefore stay unchanged until DoModal has
  // returned.
  const std::u16string& address = m_request;
  wait.m_job = [service, &address](HWND) -> LONG {
    CPelmoRssHttp* http = service->GetHttp();
    if (!http) return kRssFailed;
    http->Connect(kUpdateConnectMs);
    int status = http->Get(address.c_str(), 10);
    http->CloseRequest();
    // A status from 200 to 399 or from -14 to -1 is final. Others, such as 500 or 401, get a
    // second try on a new connection, with 15 in place of 10 in the call, and the second status
    // counts whatever it is.
    if ((status >= 200 && status <= 399) || (status >= -14 && status <= -1)) return status;
    http->Connect(kUpdateConnectMs);
    status = http->Get(address.c_str(), 15);
    http->CloseRequest();
    return status;
  };
  const INT_PTR result = wait.DoModal(m_hWnd);
  // The address carries the user name and the digest. The characters are overwritten first because
  // clear() by itself only resets the length.
  std::fill(m_request.begin(), m_request.end(), u'\0');
  m_request.clear();
  // Only 200 counts as accepted; a 302 is not tried again in the job, but ends in the failure
  // message here. After a refusal or a failure the page stays open for another attempt, and after
  // a cancel it does so without a message.
  if (result == 200) {
    m_pService->ApplyOptions(copy);
    EndDialog(1);
  } else if (result == 401) {
    Message(m_hWnd, LoadText(kStrLoginRefused), AppTitle(m_pService), MB_ICONEXCLAMATION);
  } else if (result != kRssCancelled) {
    Message(m_hWnd, LoadText(kStrLoginFailed), AppTitle(m_pService), MB_ICONSTOP);
  }
  return 0;
}
