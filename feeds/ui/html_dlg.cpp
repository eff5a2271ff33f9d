/*
 * Shows a page or a given HTML text in the view control of htmlview.dll, and decides what a tapped
 * link does. ShowHelp joins the help address and topic and runs the dialog modally; OnInitDialog
 * creates the view and LoadContent fills it. Title, text and address must be set before DoModal,
 * as they are read once during initialisation. Taps come back as WM_NOTIFY and are sorted by
 * LinkTapFor.
 */
#include "feeds/ui/html_dlg.h"

#include "feeds/service/pelmo_rss_options.h"
#include "feeds/service/pelmo_rss_service.h"
#include "feeds/ui/reader_page.h"
#include "platform/api/htmlctrl.h"
#include "platform/api/kernel.h"
#include "platform/api/library.h"
#include "platform/api/shell_execute.h"
#include "platform/base/text.h"

namespace pelmo_html {

// The static runs the loading once and keeps its result, so a failure is not retried. The library
// is not freed, because the view's window class lives in it. The initialiser is looked up by
// ordinal 1.
bool LoadViewLibrary() {
  static const bool loaded = [] {
    HMODULE library = LoadLibraryW(u"htmlview.dll");
    auto init = library ? reinterpret_cast<InitHTMLControlProc>(GetProcAddressW(library, reinterpret_cast<LPCWSTR>(1))) : nullptr;
    return init && init(GetModuleHandleW(nullptr));
  }();
  return loaded;
}

Navigation NavigationFor(const std::u16string& address, const std::u16string& program_folder) {
  std::u16string head = address.substr(0, 8);
  for (char16_t& c : head)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  const std::u16string_view h(head);
  if (h.starts_with(u"http://") || h.starts_with(u"https://") || h.starts_with(u"file://") || h.starts_with(u"ftp://"))
    return {address, 0x1080};
  if (!address.empty() && address[0] == u'\\') return {u"file://" + address, 0x80};
  return {u"file://" + program_folder + address, 0x80};
}

LinkTap LinkTapFor(std::u16string_view target) {
  if (target.empty() || target[0] == u'#') return LinkTap::kView;
  return pelmo_reader::IsOpenableTarget(target) ? LinkTap::kOpen : LinkTap::kIgnore;
}

std::u16string HelpAddress(const std::u16string& help_url, const std::u16string& address, const std::u16string& topic) {
  std::u16string result = address.empty() ? help_url : address;
  // With neither address the result stays empty, without a lone "#topic", and ShowHelp takes that
  // as nothing to show.
  if (result.empty()) return result;
  if (!topic.empty()) result += u"#" + topic;
  return result;
}

}  // namespace pelmo_html

CPelmoHtmlDialog::CPelmoHtmlDialog() {
  m_nTemplateId = kTemplate;
  m_nMenuBarId = kMenuBarHelp;
}

BOOL CPelmoHtmlDialog::ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                                            DWORD map_id) {
  // Notifications reach OnViewNotify first; those it marks as not handled go on to the base class.
  if (MessageMap(this, window, message, wparam, lparam, result, map_id).On(WM_NOTIFY, &CPelmoHtmlDialog::OnViewNotify))
    return TRUE;
  return CPelmoDialog::ProcessWindowMessage(window, message, wparam, lparam, result, map_id);
}

LRESULT CPelmoHtmlDialog::OnInitDialog() {
  if (!m_title.empty()) SetWindowTextW(m_hWnd, m_title.c_str());
  RECT client{};
  GetClientRect(&client);
  if (pelmo_html::LoadViewLibrary()) {
    m_hView = CreateWindowExW(0, WC_HTML, u"", kViewStyle, 0, 0, client.right, client.bottom, m_hWnd, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    if (m_hView) ::SetWindowLongW(m_hView, GWL_ID, kViewId);
  }
  LoadContent();
  if (!::GetParent(m_hWnd)) ::SetForegroundWindow(m_hWnd);
  if (m_hView) ::SetFocus(m_hView);
  return TRUE;
}

void CPelmoHtmlDialog::LoadContent() {
  // Without the view library the dialog still opens, only without content.
  if (!m_hView) return;
  if (!m_text.empty()) {
    ::SendMessageW(m_hView, DTM_CLEAR, 0, 0);
    ::SendMessageW(m_hView, DTM_ADDTEXTW, 0, reinterpret_cast<LPARAM>(m_text.c_str()));
    ::SendMessageW(m_hView, DTM_ENDOFSOURCE, 0, 0);
  }
  // When both a text and an address are set, the navigation comes last.
  if (!m_url.empty()) {
    WCHAR module[260] = {};
    GetModuleFileNameW(nullptr, module, 260);
    const pelmo_html::Navigation target = pelmo_html::NavigationFor(m_url, ProgramFolderOf(module));
    ::SendMessageW(m_hView, DTM_NAVIGATE, target.flags, reinterpret_cast<LPARAM>(target.address.c_str()));
  }
}

LRESULT CPelmoHtmlDialog::OnSize(UINT, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  // A minimised window reports no useful size, so the view keeps its old one.
  if (m_hView && wparam != SIZE_MINIMIZED)
    ::SetWindowPos(m_hView, nullptr, 0, 0, LOWORD(lparam), HIWORD(lparam), SWP_NOMOVE | SWP_NOZORDER);
  handled = TRUE;
  return 0;
}

LRESULT CPelmoHtmlDialog::OnViewNotify(UINT, WPARAM, LPARAM lparam, BOOL& handled) {
  auto* note = reinterpret_cast<NM_HTMLVIEW*>(lparam);
  if (!note || note->hdr.hwndFrom != m_hView || note->hdr.code != NM_HOTSPOT) {
    handled = FALSE;
    return 0;
  }
  const std::u16string target = note->szTarget ? platform::utf8_to_utf16(note->szTarget) : std::u16string();
  switch (pelmo_html::LinkTapFor(target)) {
    case pelmo_html::LinkTap::kView: handled = FALSE; return 0;
    // Returning 1 tells the view that the tap is dealt with, so it does not follow the link
    // itself.
    case pelmo_html::LinkTap::kIgnore: return 1;
    case pelmo_html::LinkTap::kOpen: break;
  }
  SHELLEXECUTEINFOW info{};
  info.cbSize = 60;
  info.hwnd = m_hWnd;
  info.lpFile = target.c_str();
  info.nShow = SW_SHOW;
  ShellExecuteExW(&info);
  // The dialog closes once the link has been handed to the shell.
  EndDialog(1);
  return 1;
}

int ShowHelp(CPelmoRssService* service, const std::u16string& topic, const std::u16string& address) {
  const std::u16string url = pelmo_html::HelpAddress(service ? service->environment.helpUrl : std::u16string(), address, topic);
  // Returns 0 when there is no address, and 1 after the dialog has been closed.
  if (url.empty()) return 0;
  CPelmoHtmlDialog dialog;
  dialog.m_nMenuBarId = CPelmoHtmlDialog::kMenuBarHelp;
  if (service) dialog.SetTitle(service->environment.appTitle);
  dialog.SetUrl(url);
  dialog.DoModal(::GetActiveWindow());
  return 1;
}
