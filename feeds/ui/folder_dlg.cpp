/*
 * Runs the category dialog, the OPML export and the about box. In the first two, OnInitDialog
 * fills the controls from members the caller has set, and OnOK either ends the dialog with 1 or
 * returns with it still open so that the entry can be corrected. The category dialog renames or
 * adds directly in the category set, but only reports the two check boxes to its caller. The
 * export builds a path with TargetPath and saves either the service's whole set or a temporary set
 * of one category, holding the model lock of the service's set meanwhile. The about box sizes its
 * logo first and places the version text below it.
 */
#include "feeds/ui/folder_dlg.h"

#include <algorithm>
#include <cwctype>

#include "feeds/service/pelmo_multilang.h"
#include "feeds/service/pelmo_rss_service.h"
#include "feeds/ui/pelmo_ui_text.h"
#include "feeds/ui/vo_image.h"
#include "feeds/util/diag_log.h"
#include "platform/api/buttons.h"
#include "platform/api/dialogs.h"
#include "platform/api/edit_list_combo.h"
#include "platform/api/files.h"
#include "platform/api/shell.h"
#include "platform/api/time.h"
#include "platform/api/wide_format.h"
#include "platform/base/text.h"

using pelmo_ui::ItemText;

namespace {

// U+3000, the ideographic space, counts as blank too, so a category name made only of such spaces
// is refused as empty.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0x3000; }

// Narrows the range [first, last) from both ends: "  ab " gives first 2 and last 4, hence "ab". In
// an all-blank text first reaches last and the result is empty.
std::u16string Trim(std::u16string text) {
  std::size_t first = 0, last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// Makes the folder unless it exists.
bool EnsureFolder(const std::u16string& path) {
  if (CreateDirectoryW(path.c_str(), nullptr)) return true;
  // CreateDirectoryW also fails when the path exists, so the attributes decide: an existing folder
  // is a success, a file of that name or a missing parent is not. Only the last level of a path is
  // made here, so callers make the parent first.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

// ---- Category ----

CFolderDlg::CFolderDlg() {
  m_nTemplateId = kTemplate;
  m_helpTopic = u"category_p";
  m_nMenuBarId = kMenuBar;
  SetBackground(7, 3);
}

LRESULT CFolderDlg::OnInitDialog() {
  if (m_category) {
    SetDlgItemTextW(m_hWnd, kName, m_category->name.c_str());
    // A box starts checked when at least one channel of the category has the flag: one ticker
    // channel among three is enough, and an empty category shows both unchecked.
    m_bTicker = m_bAutoUpdate = FALSE;
    for (auto& channel : *m_category) {
      if (!channel) continue;
      if (channel->flags & kChannelTicker) m_bTicker = TRUE;
      if (channel->flags & kChannelAutoUpdate) m_bAutoUpdate = TRUE;
    }
    // A category with a negative id keeps its name; the two boxes remain usable.
    if (m_category->id < 0) ::EnableWindow(GetDlgItem(kName), FALSE);
  } else {
    ::ShowWindow(GetDlgItem(kTicker), SW_HIDE);
    ::ShowWindow(GetDlgItem(kAutoUpdate), SW_HIDE);
  }
  // For a new category the boxes are hidden but still set, so OnOK reads back the values the
  // caller gave.
  CheckDlgButton(m_hWnd, kTicker, m_bTicker ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(m_hWnd, kAutoUpdate, m_bAutoUpdate ? BST_CHECKED : BST_UNCHECKED);
  return TRUE;
}

LRESULT CFolderDlg::OnOK() {
  // Trimming comes before both tests, so a name of blanks counts as empty and " News " is looked
  // up as "News".
  const std::u16string name = Trim(ItemText(m_hWnd, kName, 261));
  if (name.empty()) {
    WriteLog(u"Category refused: no name.\r\n");
    pelmo_ui::Message(m_hWnd, pelmo_ui::LoadText(kEmptyString), u"", MB_ICONEXCLAMATION);
    ::SetFocus(GetDlgItem(kName));
    return 0;
  }
  if (!m_pCategorys) return 0;
  auto same = m_pCategorys->FindCategoryByName(name);
  // Finding the edited category itself is no duplicate; without this test an OK that keeps the
  // name would be refused.
  if (same && same != m_category) {
    WriteLog(u"Category refused: \"%s\" exists.\r\n", name.c_str());
    pelmo_ui::Message(m_hWnd, pelmo_ui::LoadText(kDuplicateString), u"", MB_ICONEXCLAMATION);
    ::SetFocus(GetDlgItem(kName));
    return 0;
  }
  if (!m_category) {
    // The new category is left in m_category for the caller. If none could be added, the dialog
    // stays open.
    m_category = m_pCategorys->AddCategory(name, 0);
    if (!m_category) return 0;
  } else {
    // The lock covers the comparison, the new name and the change mark together. An OK with the
    // same name leaves changeFlags alone.
    std::lock_guard<std::recursive_mutex> hold(m_pCategorys->modelLock);
    if (m_category->name != name) {
      m_category->name = name;
      m_pCategorys->changeFlags |= kCategorysChanged;
    }
  }
  // The choices are only handed back in the members; the channels' own flags are not touched here.
  m_bTicker = IsDlgButtonChecked(m_hWnd, kTicker) == BST_CHECKED;
  m_bAutoUpdate = IsDlgButtonChecked(m_hWnd, kAutoUpdate) == BST_CHECKED;
  EndDialog(1);
  return 0;
}

// ---- Export ----

std::u16string ExportFileNameOf(std::u16string_view category) {
  // Characters are replaced one for one: "A/B: C" becomes "A_B_ C.opml". The separators that
  // IsExportFileName refuses are among them, so the proposed name passes that test in OnOK.
  std::u16string name(category);
  for (auto& c : name)
    if (c == u'\\' || c == u'/' || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' || c == u'>' ||
        c == u'|')
      c = u'_';
  return name + u".opml";
}

// Zero padding gives twelve digits for a four-digit year, month 3 being "03", so the names sort in
// order of time.
std::u16string ExportFileNameAt(const SYSTEMTIME& t) {
  return platform::format_wide_text(u"%04d%02d%02d%02d%02d.opml", static_cast<int>(t.wYear), static_cast<int>(t.wMonth),
                                    static_cast<int>(t.wDay), static_cast<int>(t.wHour), static_cast<int>(t.wMinute));
}

// The dots are refused only as the whole name: "a..b" passes, while ".." would lead to the parent
// folder. A colon is refused along with the two slashes.
bool IsExportFileName(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  return name.find_first_of(u"\\/:") == std::u16string_view::npos;
}

CExportOpmlDlg::CExportOpmlDlg() {
  m_nTemplateId = kTemplate;
  m_helpTopic = u"export";
  m_nMenuBarId = kMenuBar;
  SetBackground(7, 3);
}

LRESULT CExportOpmlDlg::OnInitDialog() {
  FixUpDownControls();
  HWND location = GetDlgItem(kLocation);
  const std::u16string memory = pelmo_ui::LoadText(kMainMemoryString);
  // The item data tells the places apart: -1 is the main memory, 0 and above an index into
  // m_cards. The vector must therefore keep its order while the dialog is open, because TargetPath
  // uses these indexes.
  LRESULT item = ::SendMessageW(location, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(memory.c_str()));
  ::SendMessageW(location, LB_SETITEMDATA, static_cast<WPARAM>(item), -1);
  m_cards = pelmo_ui::StorageCards();
  for (std::size_t i = 0; i < m_cards.size(); ++i) {
    item = ::SendMessageW(location, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(m_cards[i].c_str()));
    ::SendMessageW(location, LB_SETITEMDATA, static_cast<WPARAM>(item), static_cast<LPARAM>(i));
  }
  ::SendMessageW(location, LB_SETCURSEL, 0, 0);
  HWND scope = GetDlgItem(kScope);
  // Each row carries its string id, so OnOK recognises the scope by that id and not by the row's
  // position.
  for (pelmo_resources::StringId id : {kCategoryString, kAllString}) {
    const std::u16string text = pelmo_ui::LoadText(id);
    item = ::SendMessageW(scope, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    ::SendMessageW(scope, LB_SETITEMDATA, static_cast<WPARAM>(item), static_cast<LPARAM>(pelmo_resources::Id(id)));
  }
  ::SendMessageW(scope, LB_SETCURSEL, 0, 0);
  std::u16string proposed;
  if (m_category.empty()) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    proposed = ExportFileNameAt(now);
  } else {
    proposed = ExportFileNameOf(m_category);
  }
  SetDlgItemTextW(m_hWnd, kFileName, proposed.c_str());
  return TRUE;
}

std::u16string CExportOpmlDlg::TargetPath(const std::u16string& name) {
  HWND location = GetDlgItem(kLocation);
  const LRESULT item = ::SendMessageW(location, LB_GETCURSEL, 0, 0);
  // No selection counts as the main memory.
  const LRESULT data = item >= 0 ? ::SendMessageW(location, LB_GETITEMDATA, static_cast<WPARAM>(item), 0) : -1;
  std::u16string folder;
  if (data >= 0 && static_cast<std::size_t>(data) < m_cards.size()) {
    // A card named "Card" gives "\Card\My Documents\opml\" and the file name. Each folder level is
    // made before the next, as EnsureFolder needs an existing parent.
    folder = u"\\" + m_cards[static_cast<std::size_t>(data)] + u"\\My Documents";
    if (!EnsureFolder(folder)) return {};
    folder += u"\\";
  } else {
    WCHAR personal[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathW(m_hWnd, personal, CSIDL_PERSONAL, FALSE)) return {};
    folder.assign(platform::u16_view(personal));
    // The separator is added only when the system's path lacks one, so that "opml" can be appended
    // directly.
    if (folder.empty() || folder.back() != u'\\') folder += u'\\';
  }
  folder += u"opml";
  if (!EnsureFolder(folder)) return {};
  return folder + u"\\" + name;
}

LRESULT CExportOpmlDlg::OnOK() {
  const std::u16string name = ItemText(m_hWnd, kFileName, 261);
  // A name that would put the file anywhere but in the export folder is refused as an empty one.
  if (!IsExportFileName(name)) {
    ::SetFocus(GetDlgItem(kFileName));
    return 0;
  }
  LONG saved = 0;
  // Without a service, or when a folder could not be made, the path is empty; saved then stays 0
  // and the failure message below appears.
  const std::u16string path = m_pService ? TargetPath(name) : std::u16string();
  if (!path.empty()) {
    HWND scope = GetDlgItem(kScope);
    const LRESULT item = ::SendMessageW(scope, LB_GETCURSEL, 0, 0);
    const LRESULT data = item >= 0 ? ::SendMessageW(scope, LB_GETITEMDATA, static_cast<WPARAM>(item), 0) : 0;
    CPelmoRssCategorys& set = m_pService->categorys;
    // Held across the lookup and the writing, so that code taking the same lock cannot change the
    // categories halfway.
    std::lock_guard<std::recursive_mutex> hold(set.modelLock);
    if (item >= 0 && data != static_cast<LRESULT>(pelmo_resources::Id(kCategoryString))) {
      // The service's own set: its unsaved changes stay marked for the next save.
      saved = set.SaveOpml(path.c_str(), false);
    } else if (auto category = set.FindCategoryByName(m_category)) {
      // SaveOpml writes a set, so a single category goes out through a temporary one. The lock of
      // the service's set is still needed, because the category belongs to that set as well. A
      // name that is not found leaves saved at 0.
      CPelmoRssCategorys only;
      only.categories.SetSize(1);
      only.categories[0] = category;
      saved = only.SaveOpml(path.c_str(), false);
    }
  }
  const std::u16string title = pelmo_ui::AppTitle(m_pService);
  if (saved) {
    pelmo_ui::Message(m_hWnd, pelmo_ui::FormatText(kDoneString, name), title, MB_OK);
    EndDialog(1);
  } else {
    WriteLog(u"Export to \"%s\" failed.\r\n", path.empty() ? name.c_str() : path.c_str());
    // The dialog stays open after a failure, so another place or name can be tried.
    pelmo_ui::Message(m_hWnd, pelmo_ui::FormatText(kFailedString, name), title, MB_ICONSTOP);
  }
  return 0;
}

// ---- About ----

CPelmoAboutDialog::CPelmoAboutDialog() {
  m_nTemplateId = kTemplate;
  m_nMenuBarId = kMenuBar;
}

LRESULT CPelmoAboutDialog::OnInitDialog() {
  HWND logo = GetDlgItem(kLogo);
  // Without a logo control the version text moves to the top, 2 pixels down.
  int logo_bottom = 0;
  if (logo && m_logo.SubclassWindow(logo)) {
    CPelmoSkin* skin = GetDialogSkin();
    const std::u16string path = skin ? skin->GetImagePath(kLogoImage) : std::u16string();
    CVOImage image;
    HDC dc = ::GetDC(m_hWnd);
    if (!path.empty() && image.Load(dc, path.c_str())) {
      // The label's earlier bitmap is deleted before its handle is overwritten, or it would leak.
      if (m_logo.m_hBitmap) DeleteObject(m_logo.m_hBitmap);
      m_logo.m_hBitmap = image.CopyBitmap();
      m_logo.SetWindowPos(nullptr, 0, 0, image.GetWidth(), image.GetHeight(), SWP_NOMOVE | SWP_NOZORDER);
    }
    ::ReleaseDC(m_hWnd, dc);
    // Measured after the resize above, since the version text is placed under the logo's final
    // height. The rectangle comes in screen coordinates and is mapped to the dialog's.
    RECT r{};
    m_logo.GetWindowRect(&r);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    logo_bottom = r.bottom;
  }
  if (HWND version = GetDlgItem(kVersion)) {
    // The control's own text is the format string and must take four integers. It is replaced by
    // the result, so it can be read as a format only once.
    const std::u16string format = ItemText(m_hWnd, kVersion, 256);
    const PELMO_VERSION_RECORD* record = GetVersionRecord();
    // The last two numbers are joined into one: 2 and 15 give 2 * 100 + 15 = 215.
    const std::u16string text = platform::format_wide_text(
        format.c_str(), static_cast<int>(record->numbers[0]), static_cast<int>(record->numbers[1]),
        static_cast<int>(record->numbers[2]), static_cast<int>(record->numbers[3]) * 100 + record->numbers[4]);
    SetDlgItemTextW(m_hWnd, kVersion, text.c_str());
    ::SetWindowPos(version, nullptr, 0, logo_bottom + 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  }
  return TRUE;
}

LRESULT CPelmoAboutDialog::OnSize(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  CPelmoDialog::OnSize(message, wparam, lparam, handled);
  if (HWND bottom = GetDlgItem(kBottom)) {
    RECT client{}, r{};
    GetClientRect(&client);
    ::GetWindowRect(bottom, &r);
    const int height = r.bottom - r.top;
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    // The soft-key bar lies over the client area's last rows: the bottom is where it begins.
    LONG edge = client.bottom;
    if (m_hWndMenuBar && ::IsWindowVisible(m_hWndMenuBar)) {
      RECT bar{};
      ::GetWindowRect(m_hWndMenuBar, &bar);
      ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&bar), 2);
      // The smaller value wins: with a client bottom of 320 and a bar starting at 294, a control
      // 20 high is placed at 294 - 20 - 2 = 272. A bar that begins below the client area changes
      // nothing.
      edge = std::min(edge, bar.top);
    }
    ::SetWindowPos(bottom, nullptr, r.left, edge - height - 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  }
  for (int id : {kLogo, kVersion, kBottom}) CenterControl(id);
  return 0;
}
