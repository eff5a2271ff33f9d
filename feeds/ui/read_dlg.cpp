#include "feeds/ui/read_dlg.h"

#include <algorithm>
#include <vector>

#include "feeds/service/html_text.h"
#include "feeds/service/pelmo_rss_service.h"
#include "feeds/ui/html_dlg.h"
#include "feeds/ui/pelmo_ui_text.h"
#include "feeds/ui/property_dlg.h"
#include "feeds/ui/reader_page.h"
#include "feeds/util/text_encoding.h"
#include "platform/api/clipboard.h"
#include "platform/api/dialogs.h"
#include "platform/api/files.h"
#include "platform/api/htmlctrl.h"
#include "platform/api/library.h"
#include "platform/api/menus.h"
#include "platform/api/kernel.h"
#include "platform/api/shell.h"
#include "platform/api/shell_execute.h"
#include "platform/api/shell_ui.h"
#include "platform/api/stream.h"
#include "platform/base/text.h"

namespace {

using enum pelmo_resources::StringId;
constexpr pelmo_resources::StringId kStrNewChannel = kNewChannel, kStrAppName = kAppTitle, kStrSubscribeAll = kSubscribeAll,
                                    kStrNoCategory = kNoCategory, kStrDuplicateName = kDuplicateName,
                                    kStrDuplicateUrl = kDuplicateUrl, kStrDuplicateUrlCaption = kDuplicateUrlCaption;

std::u16string Utf8(LPCSTR text) { return text ? platform::utf8_to_utf16(text) : std::u16string(); }

bool StartsNoCase(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char16_t a = text[i], b = prefix[i];
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a + 32);
    if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b + 32);
    if (a != b) return false;
  }
  return true;
}

// The percent-decoded text; nothing when an escape is broken.
std::optional<std::u16string> Unescape(std::u16string_view text) {
  auto hex = [](char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); };
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == u'%' && (i + 2 >= text.size() + 0 || !hex(text[i + 1]) || !hex(text[i + 2]))) return std::nullopt;
  std::u16string in(text);
  std::vector<WCHAR> out(in.size() + 1, 0);
  const int n = UrlUnescape(in.c_str(), static_cast<int>(in.size()), out.data(), static_cast<int>(out.size()));
  if (n < 0) return std::nullopt;
  return std::u16string(out.data(), static_cast<std::size_t>(n));
}

std::u16string Trim(std::u16string s) {
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  while (!s.empty() && blank(s.back())) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && blank(s[i])) ++i;
  return s.substr(i);
}

}  // namespace

CReadDlg::CReadDlg() = default;

CReadDlg::~CReadDlg() {
  CWindowsHook::Unhook();
  m_channel = nullptr;
  m_articles.Release();
}

INT_PTR CReadDlg::DoModal(HWND parent) {
  const HINSTANCE module = GetDialogResources();
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(pelmo_resources::Id(IDD)), RT_DIALOG);
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  auto* dialog = loaded ? static_cast<LPCDLGTEMPLATE>(LockResource(loaded)) : nullptr;
  if (!dialog) return -1;
  m_bModal = true;
  m_hOwnerWindow = nullptr;
  return DoModalIndirect(module, dialog, parent, 0);
}

HWND CReadDlg::CreateStandAlone(HWND frame) {
  const HINSTANCE module = GetDialogResources();
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(pelmo_resources::Id(IDD)), RT_DIALOG);
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  auto* dialog = loaded ? static_cast<LPCDLGTEMPLATE>(LockResource(loaded)) : nullptr;
  if (!dialog || !frame) return nullptr;
  m_bModal = false;
  m_hOwnerWindow = nullptr;
  return CreateIndirect(module, dialog, nullptr, reinterpret_cast<LPARAM>(frame));
}

BOOL CReadDlg::ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                                    DWORD map_id) {
  if (message == 0xC007 && m_hOwnerWindow && m_hView) ::SetFocus(m_hView);
  // The creation parameter of a stand-alone reader is the main frame: it becomes the owner.
  if (message == WM_INITDIALOG && !m_bModal && !m_hOwnerWindow && lparam && ::IsWindow(reinterpret_cast<HWND>(lparam)))
    m_hOwnerWindow = reinterpret_cast<HWND>(lparam);
  return MessageMap(this, window, message, wparam, lparam, result, map_id)
      .On(WM_RSS_UI_NOTIFY, &CReadDlg::OnNotifyUi)
      .On(WM_SIZE, &CReadDlg::OnSize)
      .On(WM_ACTIVATE, &CReadDlg::OnActivate)
      .On(WM_INITMENUPOPUP, &CReadDlg::OnInitMenuPopup)
      .On(WM_NOTIFY, &CReadDlg::OnViewNotify)
      .On(WM_HELP, &CReadDlg::OnHelp)
      .On(WM_DESTROY, &CReadDlg::OnDestroy)
      .On(WM_COMMAND, &CReadDlg::OnCommand)
      .Chain<CPelmoSPDialogExt<CReadDlg, 4>>();
}

LRESULT CReadDlg::OnInitDialog() {
  Lock(-1, 0);
  HWND parent = ::GetParent(m_hWnd);
  if (m_hOwnerWindow) {
    SHINITDLGINFO init{};
    init.dwMask = SHIDIM_FLAGS;
    init.hDlg = m_hWnd;
    init.dwFlags = SHIDIF_SIZEDLGFULLSCREEN;
    SHInitDialog(&init);
    if (HWND bar = SHFindMenuBar(m_hWnd)) {
      std::u16string label = pelmo_ui::LoadText(kStrStandAloneKey, 63);
      TBBUTTONINFOW info{};
      info.cbSize = 32;
      info.dwMask = TBIF_TEXT;
      info.pszText = label.data();
      ::SendMessageW(bar, TB_SETBUTTONINFO, kCmdReadClose, reinterpret_cast<LPARAM>(&info));
    }
  } else if (m_bModal && parent) {
    ::SendMessageW(parent, WM_RSS_ACTIVE_DIALOG, 0, reinterpret_cast<LPARAM>(m_hWnd));
  }
  if (m_pService) SetWindowTextW(m_hWnd, m_pService->environment.appTitle.c_str());
  RECT client{};
  GetClientRect(&client);
  if (pelmo_html::LoadViewLibrary())
    m_hView = CreateWindowExW(0, WC_HTML, u"", kViewStyle, 0, 0, client.right, client.bottom, m_hWnd,
                              reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kViewId)), GetModuleHandleW(nullptr), nullptr);
  FindIndex();
  if (m_hView) {
    ::ShowWindow(m_hView, SW_SHOW);
    ::SetFocus(m_hView);
    if (HWND inner = ::GetWindow(m_hView, GW_CHILD)) Hook(inner, FALSE);
  }
  PostMessageW(m_hWnd, WM_RSS_UI_NOTIFY, kUiOpenArticle, 0);
  return FALSE;
}

void CReadDlg::FindIndex() {
  m_nIndex = -1;
  if (!m_channel || !m_pArticle) return;
  CPelmoRssArticle* first = m_articles.begin();
  if (first && m_pArticle >= first && m_pArticle < first + m_articles.GetCount()) {
    m_nIndex = static_cast<LONG>(m_pArticle - first);
    return;
  }
  CPelmoRssModelLock lock(*m_channel);
  m_articles = m_channel->GetArticles();
  const LONG id = m_pArticle->id;
  m_pArticle = nullptr;
  for (std::int32_t i = 0; i < m_articles.GetCount(); ++i)
    if (m_articles[i].id == id) {
      m_pArticle = &m_articles[i];
      m_nIndex = i;
      break;
    }
}

void CReadDlg::ShowArticle() {
  if (!m_channel || !m_pArticle || !m_hView) return;
  m_channel->SetArticleRead(m_pArticle, 1);
  m_title = m_pArticle->title;
  m_dateText = pelmo_reader::DateText(m_pArticle->pubDate);
  HWND parent = ::GetParent(m_hWnd);
  if (m_bModal && parent) ::PostMessageW(parent, WM_RSS_UI_NOTIFY, 7, reinterpret_cast<LPARAM>(m_hWnd));
  pelmo_reader::PageParts parts;
  parts.title = m_title;
  parts.date = m_dateText;
  parts.description = m_pArticle->description;
  parts.link = m_pArticle->link;
  parts.media = m_pArticle->mediaUrl;
  parts.index = m_nIndex;
  parts.count = m_articles.GetCount();
  parts.wordWrapLength = m_pService ? static_cast<SHORT>(m_pService->options.wordWrapLength) : 0;
  parts.linkText = pelmo_ui::LoadText(kStrLink);
  parts.playText = pelmo_ui::LoadText(kStrPlay);
  parts.prevText = pelmo_ui::LoadText(kStrPrev);
  parts.nextText = pelmo_ui::LoadText(kStrNext);
  ::SendMessageW(m_hView, DTM_CLEAR, 0, 0);
  ::SendMessageW(m_hView, DTM_ZOOMLEVEL, 0, m_nZoom);
  ::SendMessageW(m_hView, DTM_ENABLESHRINK, 0, 1);
  m_lastPage.clear();
  for (const std::u16string& text : pelmo_reader::PageTexts(parts)) {
    m_lastPage += text;
    ::SendMessageW(m_hView, DTM_ADDTEXTW, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  ::SendMessageW(m_hView, DTM_ENDOFSOURCE, 0, 0);
}

void CReadDlg::Step(int delta) {
  if (!m_channel || m_nIndex < 0) return;
  const LONG next = m_nIndex + delta;
  if (next < 0 || next >= m_articles.GetCount()) return;
  m_nIndex = next;
  m_pArticle = &m_articles[next];
  ShowArticle();
}

HWND CReadDlg::Notified() const { return m_hOwnerWindow ? m_hOwnerWindow : ::GetParent(m_hWnd); }

void CReadDlg::Close(INT_PTR result, bool tellOwner) {
  if (!m_hWnd || !::IsWindow(m_hWnd)) return;
  if (HWND owner = m_hOwnerWindow) {
    m_hOwnerWindow = nullptr;
    m_channel = nullptr;
    m_pArticle = nullptr;
    m_articles.Release();
    ::DestroyWindow(m_hWnd);
    if (tellOwner) ::PostMessageW(owner, WM_RSS_UI_NOTIFY, kUiOpenArticle, 0);
    return;
  }
  HWND parent = ::GetParent(m_hWnd);
  if (parent) {
    ::PostMessageW(parent, WM_RSS_UI_NOTIFY, 7, 0);
    ::SendMessageW(parent, WM_RSS_ACTIVE_DIALOG, 0, reinterpret_cast<LPARAM>(m_hWnd));
  }
  m_channel = nullptr;
  m_pArticle = nullptr;
  m_articles.Release();
  EndDialog(result);
}

LRESULT CReadDlg::OnOK() {
  Close(1);
  return 0;
}

LRESULT CReadDlg::OnCancel() {
  Close(1);
  return 0;
}

LRESULT CReadDlg::OnNotifyUi(UINT, WPARAM wparam, LPARAM lparam, BOOL&) {
  if (wparam == kUiOpenArticle) {
    ShowArticle();
  } else if (wparam == 1 && m_channel && lparam == m_channel->id) {
    const LONG id = m_pArticle ? m_pArticle->id : 0;
    CPelmoRssModelLock lock(*m_channel);
    m_articles = m_channel->GetArticles();
    if (m_pArticle) m_pArticle = m_channel->FindArticle(id);
    ShowArticle();
  }
  return 0;
}

LRESULT CReadDlg::OnSize(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
  handled = FALSE;
  if (wparam != SIZE_MINIMIZED && m_hView) {
    RECT client{};
    GetClientRect(&client);
    ::SetWindowPos(m_hView, nullptr, 0, 0, client.right, client.bottom, SWP_NOZORDER | SWP_NOMOVE);
  }
  return 0;
}

LRESULT CReadDlg::OnActivate(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
  handled = FALSE;
  if (LOWORD(wparam) != WA_INACTIVE) {
    if (m_hView) ::SetFocus(m_hView);
  } else if (m_hOwnerWindow) {
    // The desktop came in front of a stand-alone reader: it closes and leaves the desktop there.
    HWND desktop = ::GetDesktopWindow();
    if (desktop && ::GetForegroundWindow() == desktop) {
      Close(1);
      ::SetForegroundWindow(desktop);
    }
  }
  return 0;
}

LRESULT CReadDlg::OnInitMenuPopup(UINT, WPARAM wparam, LPARAM, BOOL&) {
  HMENU menu = reinterpret_cast<HMENU>(wparam);
  if (!menu) return 0;
  for (WORD id = kCmdReadZoom0; id <= kCmdReadZoom0 + 4; ++id)
    CheckMenuItem(menu, id, MF_BYCOMMAND | (id - kCmdReadZoom0 == m_nZoom ? MF_CHECKED : MF_UNCHECKED));
  EnableMenuItem(menu, kCmdReadUnread, MF_BYCOMMAND | (m_pArticle ? MF_ENABLED : MF_GRAYED));
  const bool kept = m_pArticle && (m_pArticle->status & kArticleKept);
  CheckMenuItem(menu, kCmdReadKeep, MF_BYCOMMAND | (kept ? MF_CHECKED : MF_UNCHECKED));
  EnableMenuItem(menu, kCmdReadKeep, MF_BYCOMMAND | (!m_pArticle || kept ? MF_GRAYED : MF_ENABLED));
  EnableMenuItem(menu, kCmdReadMail, MF_BYCOMMAND | (!m_channel || (m_channel->flags & kChannelProtected) ? MF_GRAYED : MF_ENABLED));
  return 0;
}

bool CReadDlg::Start(const char16_t* program, const std::u16string& parameters, ULONG mask) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = mask;
  info.hwnd = m_hWnd;
  info.lpVerb = u"Open";
  info.lpFile = program;
  info.lpParameters = parameters.c_str();
  info.nShow = 5;
  const BOOL started = ShellExecuteExW(&info);
  if (info.hProcess) CloseHandle(info.hProcess);
  return started != FALSE;
}

void CReadDlg::OpenInShell(const std::u16string& file) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = 0x40;
  info.hwnd = m_hWnd;
  info.lpFile = file.c_str();
  info.nShow = 5;
  ShellExecuteExW(&info);
  if (info.hProcess) CloseHandle(info.hProcess);
}

LRESULT CReadDlg::OnCommand(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
  const WORD id = LOWORD(wparam);
  if (id >= kCmdReadZoom0 && id <= kCmdReadZoom0 + 4) {
    m_nZoom = id - kCmdReadZoom0;
    if (m_hView) ::SendMessageW(m_hView, DTM_ZOOMLEVEL, 0, m_nZoom);
    return 0;
  }
  switch (id) {
    case kCmdReadAllRead:
      if (m_channel) m_channel->SetAllRead(1);
      return 0;
    case kCmdReadProperties: {
      CPropertyDlg dialog;
      dialog.m_channel = m_channel;
      const bool standAlone = m_hOwnerWindow != nullptr;
      dialog.m_bCloseOnDesktop = standAlone;
      dialog.DoModal(::GetActiveWindow());
      if (standAlone && dialog.m_bCloseOnDesktop) Close(1);
      return 0;
    }
    case kCmdReadClose: Close(1, true); return 0;
    case kCmdReadCloseList: Close(3, true); return 0;
    case kCmdReadUnread:
      if (m_channel && m_pArticle) m_channel->SetArticleRead(m_pArticle, 0);
      return 0;
    case kCmdReadKeep:
      if (m_channel && m_pArticle) m_channel->MarkArticleKept(m_pArticle);
      return 0;
    case kCmdReadBrowser:
      // Only a web address goes to the browser as its parameter.
      if (m_pArticle && pelmo_reader::IsWebAddress(m_pArticle->link)) Start(u"\\Windows\\iexplore.exe", m_pArticle->link, 0x40);
      return 0;
    case kCmdReadMail:
      if (m_channel && m_pArticle && !(m_channel->flags & kChannelProtected))
        Start(u"\\Windows\\tmail.exe",
              pelmo_reader::MailParameters(m_pArticle->title, m_pArticle->description, m_pArticle->link), 0x400);
      return 0;
    case kCmdReadDelete: {
      if (!m_channel || !m_pArticle) return 0;
      const LONG article_id = m_pArticle->id;
      if (!m_channel->DeleteArticle(m_pArticle)) return 0;
      if (HWND to = Notified()) ::SendMessageW(to, WM_RSS_UI_NOTIFY, 1, m_channel->id);
      if (!m_channel) return 0;
      {
        CPelmoRssModelLock lock(*m_channel);
        m_articles = m_channel->GetArticles();
        LONG index = -1;
        m_pArticle = m_channel->FindArticle(article_id, &index);
        if (m_pArticle) m_nIndex = index;
      }
      if (!m_pArticle) {
        Close(2);
        return 0;
      }
      ShowArticle();
      return 0;
    }
    case kCmdReadNothing: return 0;
    default: handled = FALSE; return 0;
  }
}

LRESULT CReadDlg::OnHelp(UINT, WPARAM, LPARAM, BOOL&) {
  ShowHelp(m_pService, u"read");
  return 0;
}

LRESULT CReadDlg::OnViewNotify(UINT, WPARAM, LPARAM lparam, BOOL& handled) {
  auto* note = reinterpret_cast<NM_HTMLVIEW*>(lparam);
  if (!note || note->hdr.hwndFrom != m_hView) {
    handled = FALSE;
    return 0;
  }
  switch (note->hdr.code) {
    case NM_HOTSPOT: {
      const LRESULT taken = OnHotSpot(Utf8(note->szTarget), Utf8(note->szData));
      if (!taken) handled = FALSE;
      return taken;
    }
    case NM_INLINE_IMAGE: {
      const LRESULT taken = OnInlineImage(Utf8(note->szTarget), note->dwCookie);
      if (!taken) handled = FALSE;
      return taken;
    }
    case NM_CONTEXTMENU: return 1;
    default: handled = FALSE; return 0;
  }
}

LRESULT CReadDlg::OnHotSpot(const std::u16string& target, const std::u16string& data) {
  if (target.empty()) return 0;
  if (StartsNoCase(target, u"pelmorss.next(")) {
    Step(1);
    return 1;
  }
  if (StartsNoCase(target, u"pelmorss.prev(")) {
    Step(-1);
    return 1;
  }
  if (StartsNoCase(target, u"pelmorss.play(")) {
    // The player gets the address only when it is a plain web address.
    if (auto media = pelmo_reader::PlayTargetMedia(target)) Start(u"\\Windows\\wmplayer.exe", *media, 0x40);
    return 1;
  }
  if (StartsNoCase(target, u"pelmorss:")) {
    Subscribe(target);
    return 1;
  }
  if (!data.empty()) return 0;
  // Web and mail targets go to their handlers; anything else (programs, files) does nothing.
  if (pelmo_reader::IsOpenableTarget(target)) OpenInShell(target);
  return 1;
}

LRESULT CReadDlg::OnInlineImage(const std::u16string& target, DWORD cookie) {
  const std::u16string cache = m_pService ? m_pService->GetCachePath() : std::u16string();
  const pelmo_reader::PictureRequest request = pelmo_reader::PictureFor(cache, target);
  if (request.action == pelmo_reader::PictureAction::kLeaveToView) return 0;
  if (request.action == pelmo_reader::PictureAction::kEmpty || cache.empty()) return 1;
  HBITMAP bitmap = SHLoadDIBitmap(request.path.c_str());
  if (!bitmap) return 1;
  BITMAP info{};
  GetObjectW(bitmap, sizeof(info), &info);
  if (info.bmWidth < 1 || info.bmHeight < 1) {
    DeleteObject(bitmap);
    return 1;
  }
  INLINEIMAGEINFO image{};
  image.dwCookie = cookie;
  image.iOrigHeight = info.bmHeight;
  image.iOrigWidth = info.bmWidth;
  image.hbm = bitmap;
  image.bOwnBitmap = TRUE;
  if (!::SendMessageW(m_hView, DTM_SETIMAGE, 0, reinterpret_cast<LPARAM>(&image))) DeleteObject(bitmap);
  return 1;
}

void CReadDlg::Subscribe(const std::u16string& target) {
  constexpr std::u16string_view kPrefix = u"pelmorss://";
  if (!m_pService) return;
  const auto decoded = Unescape(target);
  if (!decoded || !StartsNoCase(*decoded, kPrefix)) return;
  const std::u16string_view text = std::u16string_view(*decoded).substr(kPrefix.size());
  const std::u16string title = pelmo_ui::AppTitle(m_pService);
  CPelmoRssCategorys& set = m_pService->categorys;
  // An empty category is the one the feed entry offers for no category.
  auto category_of = [](const std::u16string& name) { return name.empty() ? pelmo_ui::LoadText(kStrNoCategory) : name; };
  auto add = [&](const pelmo_reader::Subscription& s) {
    if (!pelmo_reader::IsWebAddress(s.address)) return false;
    CZrSafeObjectPtr<CPelmoRssChannel> channel(new CPelmoRssChannel);
    channel->flags = kChannelTicker | kChannelAutoUpdate;
    channel->name = s.title;
    channel->url = s.address;
    return set.AddChannel(channel.get(), category_of(s.category)) == 1;
  };
  if (StartsNoCase(text, u"*@*")) {
    if (!m_pArticle) return;
    std::vector<pelmo_reader::Subscription> found;
    CPelmoRssHtmlTree tags;
    tags.Parse(m_pArticle->description);
    auto anchors = tags.FindTags(u"a", u"href", kPrefix);
    for (std::int32_t i = anchors.GetCount() - 1; i >= 0; --i) {
      CPelmoRssHtmlParameter* href = CPelmoRssHtmlTree::FindParameter(anchors[i], u"href");
      if (!href) continue;
      auto value = Unescape(href->Value());
      if (!value || value->size() < 15) continue;
      auto s = pelmo_reader::SplitSubscription(std::u16string_view(*value).substr(kPrefix.size()));
      if (!s) continue;
      s->title = Trim(s->title);
      s->category = Trim(s->category);
      s->address = DecodeHtmlEntities(s->address, static_cast<int>(s->address.size()));
      found.push_back(*s);
    }
    if (found.empty()) return;
    // Many channels at once are added only when the user says so.
    const std::u16string question = pelmo_ui::FormatNumber(kStrSubscribeAll, static_cast<long>(found.size()));
    if (pelmo_ui::Message(m_hWnd, question, title, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    int added = 0;
    {
      HCURSOR before = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
      for (auto& s : found) added += add(s) ? 1 : 0;
      SetCursor(before);
    }
    if (added > 0) {
      m_pService->SaveChannels();
      ::PostMessageW(::GetParent(m_hWnd), WM_RSS_UI_NOTIFY, kUiChannelsLoaded, 0);
    }
  } else {
    auto s = pelmo_reader::SplitSubscription(text);
    if (!s) return;
    if (set.FindChannelByTitle(s->title) &&
        pelmo_ui::Message(m_hWnd, pelmo_ui::FormatText(kStrDuplicateName, s->title), title, MB_YESNO) != IDYES)
      return;
    if (!add(*s)) {
      pelmo_ui::Message(m_hWnd, pelmo_ui::FormatText(kStrDuplicateUrl, s->address), pelmo_ui::LoadText(kStrDuplicateUrlCaption),
                        MB_ICONEXCLAMATION);
      return;
    }
    m_pService->SaveChannels();
    ::PostMessageW(::GetParent(m_hWnd), WM_RSS_UI_NOTIFY, kUiChannelsLoaded, 0);
  }
  pelmo_ui::Message(m_hWnd, pelmo_ui::LoadText(kStrNewChannel), pelmo_ui::LoadText(kStrAppName), MB_ICONINFORMATION);
}

LRESULT CReadDlg::HookProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_KEYDOWN && wparam == VK_CONTROL) m_bControl = TRUE;
  if (message == WM_KEYUP) {
    switch (wparam) {
      case VK_CONTROL: m_bControl = FALSE; break;
      case VK_LEFT: Step(-1); return 0;
      case VK_RIGHT: Step(1); return 0;
      case 0x43:
      case 0x63:
        if (m_bControl) CopySelection();
        break;
      case 0x53:
        if (m_bControl && m_pArticle) SaveText();
        break;
      case 0x1B:
      case 0x5B:
      case 0x73:
        if (m_hOwnerWindow) {
          const LRESULT passed = CallPrevious(window, message, wparam, lparam);
          Close(1);
          return passed;
        }
        break;
      default: break;
    }
  }
  return CallPrevious(window, message, wparam, lparam);
}

void CReadDlg::CopySelection() {
  if (!m_hView) return;
  WORD zero = 0;
  IStream* stream = nullptr;
  ::SendMessageW(m_hView, DTM_SELECTIONSTREAM, reinterpret_cast<WPARAM>(&zero), reinterpret_cast<LPARAM>(&stream));
  if (!stream) return;
  STATSTG stat{};
  if (stream->Stat(&stat, STATFLAG_NONAME) == S_OK && stat.cbSize.QuadPart > 0 && stat.cbSize.QuadPart < 0xFFFFFFF0ULL) {
    const ULONG size = static_cast<ULONG>(stat.cbSize.QuadPart);
    HLOCAL buffer = LocalAlloc(LPTR, size + 2);
    ULONG read = 0;
    bool given = false;
    if (buffer && stream->Read(buffer, size, &read) == S_OK && read == size && OpenClipboard(m_hView)) {
      EmptyClipboard();
      given = SetClipboardData(CF_UNICODETEXT, buffer) != nullptr;
      CloseClipboard();
    }
    if (buffer && !given) LocalFree(buffer);
  }
  stream->Release();
}

void CReadDlg::SaveText() {
  if (!m_pService || !m_pArticle) return;
  const std::u16string path = ProgramFolderOf(m_pService->programPath) + u"article.txt";
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  std::u16string text = u"\xFEFF" + m_pArticle->description;
  DWORD written = 0;
  const DWORD bytes = static_cast<DWORD>(text.size() * 2);
  const BOOL whole = WriteFile(file, text.data(), bytes, &written, nullptr) && written == bytes;
  CloseHandle(file);
  if (!whole) {
    // A short file is not left as if it were the article.
    DeleteFileW(path.c_str());
    return;
  }
  OpenInShell(path);
}

LRESULT CReadDlg::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  m_hOwnerWindow = nullptr;
  if (m_hView) ::SendMessageW(m_hView, DTM_CLEAR, 0, 0);
  CWindowsHook::Unhook();
  m_hView = nullptr;
  Unlock();
  return 0;
}
