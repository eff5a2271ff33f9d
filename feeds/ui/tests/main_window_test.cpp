// The main window's parts over categories of the shipped language module: the view's rows and
// its channel walks with their wraps, the toggle of a category, the double press that stops the
// service (on the fake clock), the progress dialog's messages, its background and cancel, the
// wait dialog's ends, and the export file names.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "feeds/service/pelmo_rss_http.h"
#include "feeds/service/pelmo_rss_service.h"
#include "feeds/service/rss_results.h"
#include "feeds/service/rss_update.h"
#include "platform/testing/temp_device.h"
#include "feeds/ui/folder_dlg.h"
#include "feeds/ui/html_dlg.h"
#include "feeds/ui/main_frame.h"
#include "feeds/ui/new_channel_dlg.h"
#include "feeds/ui/options_dlg.h"
#include "feeds/ui/pelmo_ui_text.h"
#include "feeds/ui/pelmo_rss_view.h"
#include "feeds/ui/property_dlg.h"
#include "feeds/ui/read_dlg.h"
#include "feeds/ui/rss_list_dlg.h"
#include "feeds/ui/tests/ui_test_support.h"
#include "feeds/ui/update_dlg.h"
#include "feeds/ui/windows_hook.h"
#include "platform/api/com.h"
#include "platform/api/commctrl.h"
#include "platform/api/library.h"
#include "platform/api/menus.h"
#include "platform/api/dialogs.h"
#include "platform/api/htmlctrl.h"
#include "platform/controls/message_box.h"
#include "platform/base/text.h"
#include "platform/win/tests/win_test_support.h"

namespace {

using feeds_ui_test::pump;

// A service that only holds the model and counts its stops.
class TestService final : public CPelmoRssService {
 public:
  LONG Run() override { return 0; }
  LONG Stop(DWORD) override {
    ++stops;
    return 1;
  }
  LONG SaveChannels() override {
    ++saves;
    return 1;
  }
  int stops = 0;
  int saves = 0;
};

class Recorder : public CWindowImpl<Recorder> {
 public:
  BOOL ProcessWindowMessage(HWND, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result, DWORD = 0) override {
    if (message != WM_RSS_UI_NOTIFY) return FALSE;
    notes.push_back({wparam, lparam});
    result = answer ? answer(wparam, lparam) : 0;
    return TRUE;
  }
  std::vector<std::pair<WPARAM, LPARAM>> notes;
  // What the owner answers to a notification; 0 when not set.
  std::function<LRESULT(WPARAM, LPARAM)> answer;
};

class MainWindow : public wintest::WinTest {
 protected:
  void SetUp() override {
    WinTest::SetUp();
    std::ifstream in(std::filesystem::path(FENMOOR_PACKAGE_DIR) / "Fenmoor.exe.en.mui", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    device_.write_file("Fenmoor.exe.en.mui", bytes.str());
    module_ = LoadLibraryW(u"\\Fenmoor.exe.en.mui");
    ASSERT_NE(module_, nullptr);
    SetDialogResources(module_);
    ASSERT_NE(owner_.Create(nullptr, RECT{0, 26, 240, 294}, u"Owner", WS_POPUP | WS_VISIBLE), nullptr);
  }
  void TearDown() override {
    if (owner_.m_hWnd) owner_.DestroyWindow();
    SetDialogResources(nullptr);
    if (module_) FreeLibrary(module_);
    WinTest::TearDown();
  }
  // A category with `channels` channels named "<name>1", "<name>2" ...
  void AddCategory(const std::u16string& name, int channels) {
    auto made = service_.categorys.AddCategory(name, 0);
    ASSERT_TRUE(made);
    for (int i = 1; i <= channels; ++i) {
      CZrSafeObjectPtr<CPelmoRssChannel> channel(new CPelmoRssChannel);
      channel->name = name + platform::utf8_to_utf16(std::to_string(i));
      channel->url = u"http://127.0.0.1/" + channel->name;
      channel->unreadCount = 0;
      channel->articleCount = 0;
      ASSERT_EQ(service_.categorys.AddChannel(channel.get(), name), 1);
    }
  }
  void MakeView(CPelmoRssView& view) {
    view.m_pService = &service_;
    view.SetTemplateModule(module_);
    ASSERT_NE(view.Create(owner_.m_hWnd), nullptr);
    ::SetWindowPos(view.m_hWnd, nullptr, 0, 0, 240, 268, SWP_NOZORDER);
  }
  // The rows as "name" for categories (a "+" for the expanded one) and "-name" for channels.
  static std::vector<std::string> Rows(CPelmoRssView& view) {
    std::vector<std::string> rows;
    for (int row = 0; row < view.m_list.GetItemCount(); ++row) {
      if (view.IsChannelRow(row)) {
        rows.push_back("-" + platform::utf16_to_utf8(reinterpret_cast<CPelmoRssChannel*>(view.GetItemObject(row))->name));
      } else {
        rows.push_back(platform::utf16_to_utf8(view.m_list.GetItemTextColumn(row)) + (view.m_list.GetCheck(row) ? "+" : ""));
      }
    }
    return rows;
  }
  static std::string Name(CPelmoRssChannel* channel) { return channel ? platform::utf16_to_utf8(channel->name) : "(none)"; }

  HMODULE module_ = nullptr;
  Recorder owner_;
  TestService service_;
};

using Strings = std::vector<std::string>;

TEST_F(MainWindow, ViewWalksChannelsAcrossCategoriesPassingEmptyOnesAndWraps) {
  AddCategory(u"Empty", 0);
  AddCategory(u"A", 2);
  AddCategory(u"Gap", 0);
  AddCategory(u"B", 2);
  AddCategory(u"Tail", 0);
  CPelmoRssView view;
  MakeView(view);
  EXPECT_EQ(view.ShowCategory(u"A", true), 1);
  EXPECT_EQ(Rows(view), (Strings{"Empty", "A+", "-A1", "-A2", "Gap", "B", "Tail"}));
  EXPECT_EQ(view.m_list.GetSelectedIndex(), 1);
  EXPECT_EQ(view.GetSelectedChannel(), nullptr);
  EXPECT_EQ(view.GetItemObject(99), 0u);

  struct Step {
    bool next;
    const char* channel;
    Strings rows;
  } steps[] = {
      {true, "A1", {"Empty", "A+", "-A1", "-A2", "Gap", "B", "Tail"}},
      {true, "A2", {"Empty", "A+", "-A1", "-A2", "Gap", "B", "Tail"}},
      // Past "Gap" (no channels) to B, shown expanded.
      {true, "B1", {"Empty", "A", "Gap", "B+", "-B1", "-B2", "Tail"}},
      {true, "B2", {"Empty", "A", "Gap", "B+", "-B1", "-B2", "Tail"}},
      // The last channel of the last category with channels: round to the first channel.
      {true, "A1", {"Empty", "A+", "-A1", "-A2", "Gap", "B", "Tail"}},
      // Above A only "Empty": the walk up wraps to the last channel of B.
      {false, "B2", {"Empty", "A", "Gap", "B+", "-B1", "-B2", "Tail"}},
      {false, "B1", {"Empty", "A", "Gap", "B+", "-B1", "-B2", "Tail"}},
      // Past "Gap" up to A's last channel.
      {false, "A2", {"Empty", "A+", "-A1", "-A2", "Gap", "B", "Tail"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.next ? "next " : "prev ") + step.channel);
    CPelmoRssChannel* got = step.next ? view.SelectNextChannel(-1) : view.SelectPrevChannel();
    EXPECT_EQ(Name(got), step.channel);
    EXPECT_EQ(Name(view.GetSelectedChannel()), step.channel);
    EXPECT_EQ(Rows(view), step.rows);
  }
  // From a given row the walk does not wrap: from "Tail" nothing, from "Gap" B's first channel.
  EXPECT_EQ(view.SelectNextChannel(6), nullptr);
  EXPECT_EQ(Name(view.SelectNextChannel(4)), "B1");
  // By id: the category is shown expanded with the channel selected.
  auto b2 = service_.categorys.FindChannelByTitle(u"B2");
  ASSERT_TRUE(b2);
  EXPECT_EQ(view.SelectChannelById(b2->id), b2.get());
  EXPECT_EQ(Rows(view), (Strings{"Empty", "A", "Gap", "B+", "-B1", "-B2", "Tail"}));
  EXPECT_EQ(view.GetSelectedChannel(), b2.get());
  EXPECT_EQ(view.SelectChannelById(999), nullptr);
  // A channel row selected: the refresh keeps its category expanded.
  EXPECT_EQ(view.ShowCategory(u"", false), 3);
  EXPECT_EQ(Rows(view), (Strings{"Empty", "A", "Gap", "B+", "-B1", "-B2", "Tail"}));
  // An unknown name shows every category closed and selects row 0.
  EXPECT_EQ(view.ShowCategory(u"Nothing", true), -1);
  EXPECT_EQ(Rows(view), (Strings{"Empty", "A", "Gap", "B", "Tail"}));
  EXPECT_EQ(view.m_list.GetSelectedIndex(), 0);
}

TEST_F(MainWindow, ActivatingACategoryTogglesItAndAChannelTellsTheFrame) {
  AddCategory(u"A", 1);
  AddCategory(u"B", 1);
  CPelmoRssView view;
  MakeView(view);
  view.ShowCategory(u"A", true);
  auto activate = [&](int row) {
    view.m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    return ::SendMessageW(view.m_hWnd, WM_PELMO_LIST_ACTIVATE, 13, row);
  };
  activate(0);
  EXPECT_EQ(Rows(view), (Strings{"A", "B"}));
  activate(1);
  EXPECT_EQ(Rows(view), (Strings{"A", "B+", "-B1"}));
  activate(0);
  EXPECT_EQ(Rows(view), (Strings{"A+", "-A1", "B"}));
  activate(1);
  ASSERT_EQ(owner_.notes.size(), 1u);
  EXPECT_EQ(owner_.notes[0], (std::pair<WPARAM, LPARAM>{kUiShow, 0}));
  // The notifications of the view's own dialogs reach the frame unchanged.
  ::SendMessageW(view.m_hWnd, WM_RSS_UI_NOTIFY, 26, 7);
  EXPECT_EQ(owner_.notes.back(), (std::pair<WPARAM, LPARAM>{26, 7}));
}

TEST_F(MainWindow, TwoPressesWithinThreeHundredMillisecondsStopTheService) {
  platform::test::FakeClockScope clock;
  AddCategory(u"A", 1);
  CPelmoRssView view;
  MakeView(view);
  struct Case {
    WPARAM first, second;
    int apart_ms;
    int stops;
  } cases[] = {{0x78, 0x78, 100, 1}, {0x78, 0x78, 299, 1}, {0x78, 0x78, 300, 0}, {0x78, 0x78, 400, 0},
               {0x09, 0x78, 50, 1},  {0x09, 0x09, 10, 1},  {0x78, 0x41, 10, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " " + std::to_string(c.second) + " " + std::to_string(c.apart_ms));
    CPelmoRssView::s_lastKeyTick = 0;
    service_.stops = 0;
    // The first press ever (no time stamp yet) does not count.
    ::SendMessageW(view.m_hWnd, WM_PELMO_LIST_KEY, c.first, 0);
    EXPECT_EQ(service_.stops, 0);
    clock.clock().advance(c.apart_ms);
    ::SendMessageW(view.m_hWnd, WM_PELMO_LIST_KEY, c.second, 0);
    EXPECT_EQ(service_.stops, c.stops);
    clock.clock().advance(1000);
  }
  // Through the list as the keys arrive.
  CPelmoRssView::s_lastKeyTick = 0;
  service_.stops = 0;
  view.m_list.SendMessage(WM_KEYDOWN, 0x78, 0);
  clock.clock().advance(120);
  view.m_list.SendMessage(WM_KEYDOWN, 0x78, 0);
  EXPECT_EQ(service_.stops, 1);
}

// The progress dialog with what its test body does once it runs.
class CTestUpdateDlg : public CUpdateDlg {
 public:
  using CUpdateDlg::CUpdateDlg;
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override {
    const BOOL handled = CUpdateDlg::ProcessWindowMessage(window, message, wparam, lparam, result, map_id);
    if (message == WM_RSS_PROGRESS) {
      texts.push_back(platform::utf16_to_utf8(pelmo_ui_item(kTextControl)) + "|" +
                      std::to_string(SendDlgItemMessageW(m_hWnd, kBarControl, PBM_GETPOS, 0, 0)) + "|" +
                      platform::utf16_to_utf8(pelmo_ui_item(kTitleControl)));
    }
    if (message == WM_INITDIALOG && press) PostMessageW(m_hWnd, WM_COMMAND, press, 0);
    return handled;
  }
  std::u16string pelmo_ui_item(int id) {
    WCHAR text[128] = {};
    GetDlgItemTextW(m_hWnd, id, text, 128);
    return platform::u16_view(text).data();
  }
  std::vector<std::string> texts;
  WORD press = 0;
};

std::atomic<HANDLE> job_gate{nullptr};

LONG ReportingJob(_RSS_UPDATE_JOB* job) {
  PostMessageW(job->progressWindow, WM_RSS_PROGRESS, kProgressPercent, 40);
  PostMessageW(job->progressWindow, WM_RSS_PROGRESS, kProgressPercent, -1);
  PostMessageW(job->progressWindow, WM_RSS_PROGRESS, kProgressText, reinterpret_cast<LPARAM>(u"World news"));
  PostMessageW(job->progressWindow, WM_RSS_PROGRESS, kProgressFinished, 0x40000002);
  return 0x40000002;
}

LONG GatedJob(_RSS_UPDATE_JOB*) {
  WaitForSingleObject(job_gate.load(), INFINITE);
  return 0x40000001;
}

// The cursor shown when the worker heard the cancel.
std::atomic<HCURSOR> cursor_at_cancel{nullptr};

LONG CancellableJob(_RSS_UPDATE_JOB*) {
  const bool cancelled = WaitPumping(-1) == 0;
  cursor_at_cancel = GetCursor();
  return cancelled ? kRssCancelled : 0x40000001;
}

TEST_F(MainWindow, ProgressDialogShowsPercentAndTitleIgnoresNegativePercentAndEndsWithTheResult) {
  _RSS_UPDATE_JOB job;
  job.job = ReportingJob;
  job.frame = reinterpret_cast<CMainFrame*>(&owner_);
  job.service = &service_;
  CTestUpdateDlg dialog(&job, &service_);
  dialog.m_nDonePauseMs = 0;
  EXPECT_EQ(dialog.DoModal(owner_.m_hWnd), 0x40000002);
  EXPECT_NE(job.workerThread, 0u);
  EXPECT_EQ(dialog.texts, (Strings{"40% done|40|", "40% done|40|", "40% done|40|World news", "40% done|40|World news"}));

  // Nothing to run: 3 at once.
  _RSS_UPDATE_JOB empty;
  CTestUpdateDlg none(&empty, &service_);
  EXPECT_EQ(none.DoModal(owner_.m_hWnd), 3);
  CTestUpdateDlg no_service(&job, nullptr);
  EXPECT_EQ(no_service.DoModal(owner_.m_hWnd), 3);
}

TEST_F(MainWindow, ProgressDialogOkLeavesTheUpdateRunningAndTheFrameHearsItsEnd) {
  job_gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  _RSS_UPDATE_JOB job;
  job.job = GatedJob;
  job.frame = reinterpret_cast<CMainFrame*>(&owner_);
  job.service = &service_;
  {
    CTestUpdateDlg dialog(&job, &service_);
    dialog.press = IDOK;
    EXPECT_EQ(dialog.DoModal(owner_.m_hWnd), kUpdateInBackground);
  }
  EXPECT_TRUE(owner_.notes.empty());
  SetEvent(job_gate.load());
  MSG m;
  while (owner_.notes.empty() && GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  ASSERT_EQ(owner_.notes.size(), 1u);
  EXPECT_EQ(owner_.notes[0], (std::pair<WPARAM, LPARAM>{1, 0}));
  CloseHandle(job_gate.exchange(nullptr));
}

TEST_F(MainWindow, ProgressDialogCancelReachesTheWorkerAndEndsWithItsResult) {
  _RSS_UPDATE_JOB job;
  job.job = CancellableJob;
  job.frame = reinterpret_cast<CMainFrame*>(&owner_);
  job.service = &service_;
  CTestUpdateDlg dialog(&job, &service_);
  dialog.m_nDonePauseMs = 0;
  dialog.press = IDCANCEL;
  const HCURSOR before = SetCursor(nullptr);
  EXPECT_EQ(dialog.DoModal(owner_.m_hWnd), kRssCancelled);
  EXPECT_TRUE(owner_.notes.empty());
  // The wait cursor shows while the stop is on its way and goes with it.
  EXPECT_EQ(cursor_at_cancel.load(), LoadCursorW(nullptr, IDC_WAIT));
  EXPECT_EQ(GetCursor(), nullptr);
  SetCursor(before);
}

LONG CancelledWhileRunning(HWND dialog, LONG context) {
  PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  // The network wait below the dialog sees the cancel.
  return WaitPumping(-1) == 0 ? context : -99;
}

TEST_F(MainWindow, WaitDialogEndsWithOneWithoutAJobAndWithThreeWhenCancelled) {
  CHttpWaitDlg idle;
  EXPECT_EQ(idle.DoModal(owner_.m_hWnd), 1);
  CHttpWaitDlg cancelled;
  cancelled.m_pJob = CancelledWhileRunning;
  cancelled.m_nContext = 7;
  cancelled.m_text = u"Downloading";
  EXPECT_EQ(cancelled.DoModal(owner_.m_hWnd), 3);
  EXPECT_TRUE(cancelled.m_bCancelled);
  CHttpWaitDlg done;
  done.m_pJob = [](HWND, LONG context) { return context * 2; };
  done.m_nContext = 21;
  EXPECT_EQ(done.DoModal(owner_.m_hWnd), 42);
}

TEST_F(MainWindow, MenuGreysTheEditsWhileTheServiceIsBusyAndWhatAnEmptyListCannotDo) {
  CMainFrame frame;
  ASSERT_NE(frame.CreateFor(&service_, module_), nullptr);
  const WORD ids[] = {kCmdUpdateAll, kCmdNewFolder, kCmdProperties, kCmdDelete, kCmdExport, kCmdHelp};
  auto greyed = [&](HMENU menu) {
    std::string out;
    for (WORD id : ids) {
      const UINT state = GetMenuState(menu, id, MF_BYCOMMAND);
      out += state == static_cast<UINT>(-1) ? "-" : (state & MF_GRAYED) ? "G" : "e";
    }
    return out;
  };
  auto popup = [&] {
    HMENU menu = CreatePopupMenu();
    for (WORD id : ids) AppendMenuW(menu, MF_STRING, id, u"item");
    ::SendMessageW(frame.m_hWnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
    return menu;
  };
  // No rows: update all, properties, delete and export greyed; help goes without an address.
  HMENU menu = popup();
  EXPECT_EQ(greyed(menu), "GeGGG-");
  DestroyMenu(menu);

  AddCategory(u"A", 2);
  // The service's new list: the view takes it and keeps its (empty) selection's state.
  ::SendMessageW(frame.m_hWnd, WM_RSS_UI_NOTIFY, kUiChannelsLoaded, 0);
  ASSERT_EQ(frame.m_view.m_list.GetItemCount(), 1);
  frame.m_view.ShowCategory(u"A", true);
  ASSERT_EQ(frame.m_view.m_list.GetItemCount(), 3);
  menu = popup();
  EXPECT_EQ(greyed(menu), "eeeee-");  // the category row
  DestroyMenu(menu);
  {
    CZrLockHolder busy;
    ASSERT_EQ(busy.Acquire(&service_), 1);
    menu = popup();
    EXPECT_EQ(greyed(menu), "GGGGe-");
    DestroyMenu(menu);
  }
  // A channel row: no export; a fixed channel cannot be deleted.
  EXPECT_EQ(Name(reinterpret_cast<CPelmoRssChannel*>(::SendMessageW(frame.m_hWnd, WM_RSS_UI_NOTIFY, 2, 0))), "A1");
  menu = popup();
  EXPECT_EQ(greyed(menu), "eeeeG-");
  DestroyMenu(menu);
  frame.m_view.GetSelectedChannel()->flags |= kChannelMenuMark;
  menu = popup();
  EXPECT_EQ(greyed(menu), "eeeGG-");
  DestroyMenu(menu);
  EXPECT_EQ(Name(reinterpret_cast<CPelmoRssChannel*>(::SendMessageW(frame.m_hWnd, WM_RSS_UI_NOTIFY, 3, 0))), "A2");
  frame.DestroyWindow();
}

// The export dialog reporting the file name it proposes.
class CProposingExport : public CExportOpmlDlg {
 public:
  LRESULT OnInitDialog() override {
    const LRESULT result = CExportOpmlDlg::OnInitDialog();
    WCHAR text[64] = {};
    GetDlgItemTextW(m_hWnd, kFileName, text, 64);
    proposed = platform::utf16_to_utf8(platform::u16_view(text));
    EndDialog(2);
    return result;
  }
  std::string proposed;
};

TEST_F(MainWindow, ExportProposesTheCategoryOrTheLocalTimeAsFileName) {
  platform::test::FakeClockScope clock;
  clock.clock().set_utc_ms(1'204'880'700'000);  // 2008-03-07 09:05 UTC
  SYSTEMTIME now{};
  GetLocalTime(&now);
  CProposingExport timed;
  timed.m_pService = &service_;
  EXPECT_EQ(timed.DoModal(owner_.m_hWnd), 2);
  EXPECT_EQ(timed.proposed, platform::utf16_to_utf8(ExportFileNameAt(now)));
  ASSERT_EQ(timed.proposed.size(), 17u);
  EXPECT_EQ(timed.proposed.substr(0, 4), "2008");
  EXPECT_EQ(timed.proposed.find_first_not_of("0123456789"), 12u);
  CProposingExport named;
  named.m_pService = &service_;
  named.m_category = u"World: a/b";
  EXPECT_EQ(named.DoModal(owner_.m_hWnd), 2);
  EXPECT_EQ(named.proposed, "World_ a_b.opml");
}

// A dialog that runs `body` once its modal loop runs, then ends with 1.
template <class Dialog>
class Scripted : public Dialog {
 public:
  static constexpr UINT kRun = WM_APP + 7;
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override {
    if (message == kRun) {
      if (body) body(*this);
      if (end) this->EndDialog(1);
      result = 0;
      return TRUE;
    }
    const BOOL handled = Dialog::ProcessWindowMessage(window, message, wparam, lparam, result, map_id);
    if (message == WM_INITDIALOG) PostMessageW(this->m_hWnd, kRun, 0, 0);
    return handled;
  }
  std::function<void(Scripted&)> body;
  bool end = true;  // false: the body ends the dialog itself
};

// A channel outside any storage with articles "<name>1" ... of the given read states, the
// first one the oldest.
CZrSafeObjectPtr<CPelmoRssChannel> ChannelWith(const std::u16string& name, const std::vector<bool>& read) {
  CZrSafeObjectPtr<CPelmoRssChannel> channel(new CPelmoRssChannel);
  channel->id = 7;
  channel->name = name;
  CPelmoRssArticleList list;
  for (std::size_t i = 0; i < read.size(); ++i) {
    CPelmoRssArticle article;
    article.id = 7 << 16 | static_cast<LONG>(i + 1);
    article.title = name + platform::utf8_to_utf16(std::to_string(i + 1));
    article.pubDate.wYear = 2020;
    article.pubDate.wMonth = 1;
    article.pubDate.wDay = static_cast<WORD>(i + 1);
    article.status = read[i] ? kArticleRead : 0;
    list.Append() = article;
  }
  channel->SetArticles(list);
  return channel;
}

// The rows of an article list as "title:icon", the selected one with a "*".
Strings ArticleRows(CRssListDlg& dialog) {
  Strings rows;
  for (int row = 0; row < dialog.m_list.GetItemCount(); ++row) {
    auto* article = reinterpret_cast<CPelmoRssArticle*>(dialog.m_list.GetItemData(row));
    rows.push_back(platform::utf16_to_utf8(article ? article->title : u"?") + ":" +
                   std::to_string(dialog.m_list.GetItemImage(row)) + (dialog.m_list.GetSelectedIndex() == row ? "*" : ""));
  }
  return rows;
}

std::string MenuText(HMENU menu, UINT id) {
  WCHAR text[64] = {};
  GetMenuStringW(menu, id, text, 64, MF_BYCOMMAND);
  return platform::utf16_to_utf8(platform::u16_view(text).data());
}

TEST_F(MainWindow, ArticleListMarksFiltersAndSortsItsRows) {
  auto channel = ChannelWith(u"N", {false, true, false, true, false});
  Scripted<CRssListDlg> dialog;
  dialog.m_channel = channel;
  dialog.m_pService = &service_;
  dialog.body = [&](CRssListDlg& d) {
    // Newest first; every row's icon tells its state; row 0 selected.
    EXPECT_EQ(ArticleRows(d), (Strings{"N5:0*", "N4:1", "N3:0", "N2:1", "N1:0"}));
    EXPECT_EQ(channel->articles.GetUserWord(), kSortByDate);
    d.SendMessage(WM_COMMAND, kCmdListToggleRead);
    d.SelectRow(2);
    d.SendMessage(WM_COMMAND, kCmdListToggleRead);
    EXPECT_EQ(ArticleRows(d), (Strings{"N5:1", "N4:1", "N3:1*", "N2:1", "N1:0"}));
    EXPECT_EQ(channel->GetUnreadCount(), 1);
    d.SelectRow(4);
    d.SendMessage(WM_COMMAND, kCmdListToggleRead);
    d.SendMessage(WM_COMMAND, kCmdListToggleRead);
    EXPECT_EQ(channel->GetUnreadCount(), 1);

    HMENU bar = LoadMenuW(module_, MAKEINTRESOURCEW(pelmo_resources::Id(CRssListDlg::kMenuBar)));
    ASSERT_NE(bar, nullptr);
    HMENU menu = GetSubMenu(bar, 1);
    d.UpdateMenu(menu);
    EXPECT_EQ(MenuText(menu, kCmdListToggleRead), "Mark read");
    EXPECT_EQ(MenuText(menu, kCmdListAllRead), "Mark all read");
    EXPECT_TRUE(GetMenuState(menu, kCmdListSortByDate, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_FALSE(GetMenuState(menu, kCmdListProperties, MF_BYCOMMAND) & MF_GRAYED);

    // Unread only: the one unread row; back to all rows with row 0 selected.
    d.SendMessage(WM_COMMAND, kCmdListUnreadOnly);
    EXPECT_EQ(ArticleRows(d), (Strings{"N1:0*"}));
    d.UpdateMenu(menu);
    EXPECT_TRUE(GetMenuState(menu, kCmdListUnreadOnly, MF_BYCOMMAND) & MF_CHECKED);
    d.SendMessage(WM_COMMAND, kCmdListUnreadOnly);
    EXPECT_EQ(ArticleRows(d).front(), "N5:1*");

    // Unread first reorders the rows; the channel's own list follows at the next rebuild.
    d.SendMessage(WM_COMMAND, kCmdListSortUnread);
    EXPECT_EQ(ArticleRows(d), (Strings{"N1:0*", "N5:1", "N4:1", "N3:1", "N2:1"}));
    EXPECT_EQ(channel->articles.GetUserWord(), kSortByDate);
    d.SendMessage(WM_COMMAND, kCmdListUnreadOnly);
    d.SendMessage(WM_COMMAND, kCmdListUnreadOnly);
    EXPECT_EQ(channel->articles.GetUserWord(), kSortUnreadFirst);
    EXPECT_EQ(ArticleRows(d), (Strings{"N1:0*", "N5:1", "N4:1", "N3:1", "N2:1"}));
    d.UpdateMenu(menu);
    EXPECT_TRUE(GetMenuState(menu, kCmdListSortUnread, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_FALSE(GetMenuState(menu, kCmdListSortByDate, MF_BYCOMMAND) & MF_CHECKED);

    // All read, then all unread once none is unread; the menu's texts follow.
    d.SendMessage(WM_COMMAND, kCmdListAllRead);
    EXPECT_EQ(channel->GetUnreadCount(), 0);
    d.UpdateMenu(menu);
    EXPECT_EQ(MenuText(menu, kCmdListToggleRead), "Mark unread");
    EXPECT_EQ(MenuText(menu, kCmdListAllRead), "Mark all unread");
    d.SendMessage(WM_COMMAND, kCmdListAllRead);
    EXPECT_EQ(channel->GetUnreadCount(), 5);
    DestroyMenu(bar);
  };
  EXPECT_EQ(dialog.DoModal(owner_.m_hWnd), 1);
}

TEST_F(MainWindow, ArticleListStepsToTheOwnersNeighboursDeletesAndUpdates) {
  auto first = ChannelWith(u"A", {false, false});
  auto second = ChannelWith(u"B", {true});
  second->id = 8;
  auto empty = ChannelWith(u"E", {});
  LRESULT update_result = 0;
  owner_.answer = [&](WPARAM code, LPARAM) -> LRESULT {
    if (code == 2) return reinterpret_cast<LRESULT>(second.get());
    if (code == 26) return update_result;
    return 0;  // no previous channel
  };
  Scripted<CRssListDlg> dialog;
  dialog.m_channel = first;
  dialog.m_pService = &service_;
  dialog.body = [&](CRssListDlg& d) {
    EXPECT_EQ(ArticleRows(d), (Strings{"A2:0*", "A1:0"}));
    // Left without a previous channel keeps this one; Right shows the next, unloading this one.
    d.m_list.SendMessage(WM_KEYDOWN, VK_LEFT, 0);
    EXPECT_EQ(ArticleRows(d), (Strings{"A2:0*", "A1:0"}));
    d.m_list.SendMessage(WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_EQ(d.m_channel.get(), second.get());
    EXPECT_EQ(ArticleRows(d), (Strings{"B1:1*"}));
    EXPECT_EQ(first->articles.GetCount(), 0);

    // An update below 200 leaves the rows; 200 and above rebuilds them.
    d.m_list.SetItemData(0, 0);
    update_result = 199;
    d.SendMessage(WM_COMMAND, kCmdListUpdate);
    EXPECT_EQ(ArticleRows(d), (Strings{"?:-2*"}));
    update_result = 200;
    d.SendMessage(WM_COMMAND, kCmdListUpdate);
    EXPECT_EQ(ArticleRows(d), (Strings{"B1:1*"}));
    EXPECT_EQ(owner_.notes.back(), (std::pair<WPARAM, LPARAM>{26, 8}));

    // The only article deleted: no rows, and the properties are greyed.
    d.SendMessage(WM_COMMAND, kCmdListDelete);
    EXPECT_EQ(d.m_list.GetItemCount(), 0);
    EXPECT_EQ(second->GetArticleCount(), 0);
    HMENU bar = LoadMenuW(module_, MAKEINTRESOURCEW(pelmo_resources::Id(CRssListDlg::kMenuBar)));
    HMENU menu = GetSubMenu(bar, 1);
    d.UpdateMenu(menu);
    EXPECT_TRUE(GetMenuState(menu, kCmdListProperties, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_TRUE(GetMenuState(menu, kCmdListToggleRead, MF_BYCOMMAND) & MF_GRAYED);
    DestroyMenu(bar);

    // The channels-loaded note goes on to the frame.
    d.SendMessage(WM_RSS_UI_NOTIFY, kUiChannelsLoaded, 0);
    pump();
    EXPECT_EQ(owner_.notes.back(), (std::pair<WPARAM, LPARAM>{kUiChannelsLoaded, 0}));
  };
  EXPECT_EQ(dialog.DoModal(owner_.m_hWnd), 1);
  Scripted<CRssListDlg> closing;
  closing.m_channel = empty;
  closing.body = [&](CRssListDlg& d) { d.SendMessage(WM_COMMAND, kCmdListClose); };
  EXPECT_EQ(closing.DoModal(owner_.m_hWnd), 1);
}

TEST_F(MainWindow, ChannelPropertiesFillTheTemplatesFormats) {
  std::vector<bool> read(12, true);
  for (int i = 0; i < 5; ++i) read[static_cast<std::size_t>(i)] = false;
  auto channel = ChannelWith(u"Twelve", read);
  channel->fileSize = 1536;
  auto text = [](HWND dialog, int id) {
    WCHAR buffer[128] = {};
    GetDlgItemTextW(dialog, id, buffer, 128);
    return platform::utf16_to_utf8(platform::u16_view(buffer).data());
  };
  Strings seen;
  auto look = [&](CPropertyDlg& d) {
    for (int id : {CPropertyDlg::kName, CPropertyDlg::kFileSize, CPropertyDlg::kArticles, CPropertyDlg::kUnread,
                   CPropertyDlg::kRead, CPropertyDlg::kUpdated})
      seen.push_back(text(d.m_hWnd, id));
  };
  Scripted<CPropertyDlg> never;
  never.m_channel = channel;
  never.body = look;
  EXPECT_EQ(never.DoModal(owner_.m_hWnd), 1);
  EXPECT_EQ(seen, (Strings{"Twelve", "1.50K", "Articles: 12", "Unread: 5", "Read: 7", ""}));

  seen.clear();
  channel->pubDate = SYSTEMTIME{2026, 3, 0, 9, 7, 5, 0, 0};
  Scripted<CPropertyDlg> updated;
  updated.m_channel = channel;
  updated.body = look;
  EXPECT_EQ(updated.DoModal(owner_.m_hWnd), 1);
  EXPECT_EQ(seen.back(), "Updated: 2026-03-09 07:05");
}

// Counts the messages of its window and keeps the key-ups of one key from the window.
class CountingHook : public CWindowsHook {
 public:
  LRESULT HookProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override {
    ++seen;
    if (message == WM_KEYUP && wparam == VK_LEFT) return 7;
    return CallPrevious(window, message, wparam, lparam);
  }
  int seen = 0;
};

TEST_F(MainWindow, WindowsHookTakesThirtyTwoWindowsEachByOneObject) {
  std::vector<HWND> windows;
  for (int i = 0; i < CWindowsHook::kMaxHooks + 1; ++i)
    windows.push_back(CreateWindowExW(0, u"STATIC", u"w", WS_CHILD, 0, 0, 10, 10, owner_.m_hWnd, nullptr, nullptr, nullptr));
  const auto before = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(windows[0], GWLP_WNDPROC));
  {
    std::vector<std::unique_ptr<CountingHook>> hooks;
    for (int i = 0; i < CWindowsHook::kMaxHooks; ++i) {
      hooks.push_back(std::make_unique<CountingHook>());
      ASSERT_TRUE(hooks.back()->Hook(windows[static_cast<std::size_t>(i)], FALSE)) << i;
    }
    CountingHook extra;
    EXPECT_FALSE(extra.Hook(windows.back(), FALSE));
    EXPECT_FALSE(extra.Hook(nullptr, FALSE));
    // The same window again: through its own object yes, through another no.
    EXPECT_TRUE(hooks[0]->Hook(windows[0], FALSE));
    EXPECT_FALSE(hooks[0]->Hook(windows[1], FALSE));
    EXPECT_FALSE(extra.Hook(windows[0], FALSE));
    EXPECT_EQ(CWindowsHook::HookCount(), CWindowsHook::kMaxHooks);
    // Messages reach the object first; the ones it passes on reach the window.
    EXPECT_EQ(::SendMessageW(windows[0], WM_KEYUP, VK_LEFT, 0), 7);
    SetWindowTextW(windows[0], u"seen");
    WCHAR text[8] = {};
    GetWindowTextW(windows[0], text, 8);
    EXPECT_EQ(platform::utf16_to_utf8(platform::u16_view(text).data()), "seen");
    EXPECT_GE(hooks[0]->seen, 3);
    // One unhooked: its place is free for another window; its procedure is back.
    hooks[0]->Unhook();
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(windows[0], GWLP_WNDPROC)), before);
    EXPECT_TRUE(extra.Hook(windows.back(), FALSE));
    extra.Unhook();
  }
  EXPECT_EQ(CWindowsHook::HookCount(), 0);
  for (HWND w : windows) DestroyWindow(w);
  // A window destroyed while hooked is only dropped from the table.
  HWND gone = CreateWindowExW(0, u"STATIC", u"g", WS_CHILD, 0, 0, 10, 10, owner_.m_hWnd, nullptr, nullptr, nullptr);
  CountingHook late;
  ASSERT_TRUE(late.Hook(gone, FALSE));
  DestroyWindow(gone);
  late.Unhook();
  EXPECT_EQ(CWindowsHook::HookCount(), 0);
  EXPECT_EQ(CWindowsHook::HookThreadId(), 0u);
}

// Tells its callback on the hook thread through an event.
class CallbackHook : public CountingHook {
 public:
  void OnHookCallback() override {
    thread = GetCurrentThreadId();
    SetEvent(called);
  }
  HANDLE called = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> thread{0};
};

TEST_F(MainWindow, WindowsHookThreadRunsPostedCallbacksUntilTheLastHookGoes) {
  HWND window = CreateWindowExW(0, u"STATIC", u"w", WS_CHILD, 0, 0, 10, 10, owner_.m_hWnd, nullptr, nullptr, nullptr);
  CallbackHook hook;
  ASSERT_TRUE(hook.Hook(window, TRUE));
  const DWORD id = CWindowsHook::HookThreadId();
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(PostThreadMessageW(id, kWindowsHookCallback, 0, reinterpret_cast<LPARAM>(&hook)));
  ASSERT_EQ(WaitForSingleObject(hook.called, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(hook.thread.load(), id);
  hook.Unhook();
  EXPECT_EQ(CWindowsHook::HookThreadId(), 0u);
  CloseHandle(hook.called);
  DestroyWindow(window);
}

// A tap on a link of the reader's page as the view reports it.
LRESULT TapLink(CReadDlg& reader, const char* target) {
  NM_HTMLVIEW note{};
  note.hdr.hwndFrom = reader.m_hView;
  note.hdr.idFrom = CReadDlg::kViewId;
  note.hdr.code = NM_HOTSPOT;
  note.szTarget = target;
  note.szData = "";
  return reader.SendMessage(WM_NOTIFY, CReadDlg::kViewId, reinterpret_cast<LPARAM>(&note));
}

TEST_F(MainWindow, ReaderShowsEscapedArticlesStepsBetweenThemAndEndsWithTwoWhenTheLastIsDeleted) {
  auto channel = ChannelWith(u"R", {false, false, false});
  channel->articles[0].title = u"<b>x</b> & y";
  Scripted<CReadDlg> reader;
  reader.m_channel = channel;
  reader.m_articles = channel->articles;
  reader.m_pArticle = &channel->articles[0];
  std::string first_page;
  reader.body = [&](CReadDlg& r) {
    ASSERT_NE(r.m_hView, nullptr);
    EXPECT_EQ(r.m_nIndex, 0);
    first_page = platform::utf16_to_utf8(r.PageSource());
    EXPECT_TRUE(channel->articles[0].IsRead());
    EXPECT_EQ(platform::utf16_to_utf8(r.m_dateText), "2020.1.1 00:00");
    // Left at the first article and Right past the last change nothing.
    r.Step(-1);
    EXPECT_EQ(r.m_nIndex, 0);
    EXPECT_EQ(TapLink(r, "pelmorss.next()"), 1);
    EXPECT_EQ(r.m_nIndex, 1);
    r.Step(1);
    r.Step(1);
    EXPECT_EQ(r.m_nIndex, 2);
    EXPECT_EQ(platform::utf16_to_utf8(r.PageSource()).find("pelmorss.next"), std::string::npos);
    // Targets that are programs or files are taken and do nothing.
    EXPECT_EQ(TapLink(r, "file:///Windows/x.exe"), 1);
    EXPECT_EQ(TapLink(r, "\\Windows\\cprog.exe"), 1);
    EXPECT_EQ(TapLink(r, ""), 0);
    EXPECT_EQ(r.m_nIndex, 2);
    // Kept once: the menu then greys the item; zoom is checked at its level.
    r.SendMessage(WM_COMMAND, kCmdReadKeep);
    r.SendMessage(WM_COMMAND, kCmdReadZoom0 + 4);
    EXPECT_EQ(r.m_nZoom, 4);
    HMENU bar = LoadMenuW(module_, MAKEINTRESOURCEW(pelmo_resources::Id(CReadDlg::kMenuBar)));
    HMENU menu = GetSubMenu(bar, 1);
    r.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
    EXPECT_TRUE(GetMenuState(menu, kCmdReadKeep, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_TRUE(GetMenuState(menu, kCmdReadKeep, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_TRUE(GetMenuState(menu, kCmdReadZoom0 + 4, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_FALSE(GetMenuState(menu, kCmdReadZoom0 + 2, MF_BYCOMMAND) & MF_CHECKED);
    DestroyMenu(bar);
    r.SendMessage(WM_COMMAND, kCmdReadClose);
  };
  reader.end = false;
  EXPECT_EQ(reader.DoModal(owner_.m_hWnd), 1);
  EXPECT_NE(first_page.find("&lt;b&gt;x&lt;/b&gt; &amp; y"), std::string::npos) << first_page;
  EXPECT_EQ(first_page.find("pelmorss.prev"), std::string::npos);
  EXPECT_TRUE(channel->articles[2].status & kArticleKept);
  EXPECT_EQ(reader.m_nIndex, 2);
  pump();
  EXPECT_NE(std::find(owner_.notes.begin(), owner_.notes.end(), std::pair<WPARAM, LPARAM>{7, 0}), owner_.notes.end());

  // The only article deleted: the reader ends with 2 and tells the list.
  auto single = ChannelWith(u"S", {false});
  Scripted<CReadDlg> deleting;
  deleting.m_channel = single;
  deleting.m_articles = single->articles;
  deleting.m_pArticle = &single->articles[0];
  deleting.body = [&](CReadDlg& r) { r.SendMessage(WM_COMMAND, kCmdReadDelete); };
  deleting.end = false;
  owner_.notes.clear();
  EXPECT_EQ(deleting.DoModal(owner_.m_hWnd), 2);
  EXPECT_EQ(single->GetArticleCount(), 0);
  EXPECT_NE(std::find(owner_.notes.begin(), owner_.notes.end(), std::pair<WPARAM, LPARAM>{1, 7}), owner_.notes.end());
  // Command 32851 ends it with 3.
  auto other = ChannelWith(u"O", {false});
  Scripted<CReadDlg> closing;
  closing.m_channel = other;
  closing.m_articles = other->articles;
  closing.m_pArticle = &other->articles[0];
  closing.body = [&](CReadDlg& r) { r.SendMessage(WM_COMMAND, kCmdReadCloseList); };
  closing.end = false;
  EXPECT_EQ(closing.DoModal(owner_.m_hWnd), 3);
}

TEST_F(MainWindow, ReaderSubscribesFromLinksAndAsksBeforeAddingEveryAnchor) {
  // The owner answers the message boxes in turn while they are up.
  constexpr WPARAM kAnswer = 0x7777;
  std::vector<int> answers;
  owner_.answer = [&](WPARAM code, LPARAM) -> LRESULT {
    if (code != kAnswer || answers.empty()) return 0;
    const int id = answers.front();
    answers.erase(answers.begin());
    platform::controls::answer_message_box(id);
    if (!answers.empty()) PostMessageW(owner_.m_hWnd, WM_RSS_UI_NOTIFY, kAnswer, 0);
    return 0;
  };
  auto expect_boxes = [&](std::vector<int> ids) {
    answers = std::move(ids);
    PostMessageW(owner_.m_hWnd, WM_RSS_UI_NOTIFY, kAnswer, 0);
  };
  auto channel = ChannelWith(u"R", {false});
  channel->articles[0].description =
      u"<a href=\"pelmorss://One:News@http://127.0.0.1:9/one.xml\">1</a>"
      u"<a href=\"pelmorss://Two:%20Sport%20@http://127.0.0.1:9/two.xml\">2</a>"
      u"<a href=\"pelmorss://Bad:News@file:///x.xml\">3</a><a href=\"pelmorss://*@*\">all</a>";
  Scripted<CReadDlg> reader;
  reader.m_pService = &service_;
  reader.m_channel = channel;
  reader.m_articles = channel->articles;
  reader.m_pArticle = &channel->articles[0];
  auto titles = [&] {
    Strings names;
    for (auto& c : service_.categorys.channels) names.push_back(platform::utf16_to_utf8(c->name));
    return names;
  };
  auto category_of = [&](const char16_t* name) {
    auto c = service_.categorys.FindChannelByTitle(name);
    auto owner = c ? service_.categorys.GetChannelCategory(c->id) : nullptr;
    return owner ? platform::utf16_to_utf8(owner->name) : std::string("(none)");
  };
  reader.body = [&](CReadDlg& r) {
    // One link: added to its category and told.
    expect_boxes({IDOK});
    EXPECT_EQ(TapLink(r, "pelmorss://Title:News@http://127.0.0.1:9/feed.xml"), 1);
    EXPECT_EQ(titles(), (Strings{"Title"}));
    EXPECT_EQ(category_of(u"Title"), "News");
    EXPECT_EQ(service_.saves, 1);
    // Again: same title asked, yes, then the address is taken: nothing saved.
    expect_boxes({IDYES, IDOK});
    EXPECT_EQ(TapLink(r, "pelmorss://Title:News@http://127.0.0.1:9/feed.xml"), 1);
    EXPECT_EQ(titles(), (Strings{"Title"}));
    EXPECT_EQ(service_.saves, 1);
    // "@" before ":" and broken escapes do nothing (no box would be answered).
    EXPECT_EQ(TapLink(r, "pelmorss://A@News:http://127.0.0.1:9/z.xml"), 1);
    EXPECT_EQ(TapLink(r, "pelmorss://A:News@http://127.0.0.1:9/%zz.xml"), 1);
    EXPECT_EQ(titles(), (Strings{"Title"}));
    // An empty category is the named one for no category.
    expect_boxes({IDOK});
    EXPECT_EQ(TapLink(r, "pelmorss://A:@http://127.0.0.1:9/x.xml"), 1);
    EXPECT_EQ(category_of(u"A"), "Uncategorised");
    // Every anchor: asked first; No adds none, Yes adds the web ones, trimmed.
    expect_boxes({IDNO});
    EXPECT_EQ(TapLink(r, "pelmorss://*@*"), 1);
    EXPECT_EQ(titles().size(), 2u);
    expect_boxes({IDYES, IDOK});
    EXPECT_EQ(TapLink(r, "pelmorss://*@*"), 1);
    EXPECT_EQ(titles(), (Strings{"Title", "A", "Two", "One"}));
    EXPECT_EQ(category_of(u"Two"), "Sport");
    EXPECT_EQ(service_.saves, 3);
    EXPECT_TRUE(answers.empty());
    r.SendMessage(WM_COMMAND, kCmdReadClose);
  };
  reader.end = false;
  EXPECT_EQ(reader.DoModal(owner_.m_hWnd), 1);
}

TEST(HtmlDialog, AddressesNavigateAsWebPagesOrAsFilesAndTapsOpenOnlyWebAndMail) {
  struct Case {
    const char16_t* address;
    const char* navigated;
    WPARAM flags;
  } cases[] = {
      {u"http://127.0.0.1/a", "http://127.0.0.1/a", 0x1080},
      {u"HTTPS://Example/x", "HTTPS://Example/x", 0x1080},
      {u"File:///x.htm", "File:///x.htm", 0x1080},
      {u"ftp://h/f", "ftp://h/f", 0x1080},
      {u"\\Windows\\help.htm#read", "file://\\Windows\\help.htm#read", 0x80},
      {u"help.htm#channel", "file://\\Program Files\\Fenmoor\\help.htm#channel", 0x80},
      {u"http:/x", "file://\\Program Files\\Fenmoor\\http:/x", 0x80},
  };
  for (const Case& c : cases) {
    const pelmo_html::Navigation n = pelmo_html::NavigationFor(c.address, u"\\Program Files\\Fenmoor\\");
    EXPECT_EQ(platform::utf16_to_utf8(n.address), c.navigated);
    EXPECT_EQ(n.flags, c.flags) << c.navigated;
  }
  using pelmo_html::LinkTap;
  for (const char16_t* view : {u"", u"#channel", u"#"}) EXPECT_EQ(pelmo_html::LinkTapFor(view), LinkTap::kView);
  for (const char16_t* open : {u"http://a/b", u"HTTPS://a", u"mailto:x@y"}) EXPECT_EQ(pelmo_html::LinkTapFor(open), LinkTap::kOpen);
  for (const char16_t* ignore : {u"file:///Windows/x.exe", u"\\Windows\\cprog.exe", u"tel:123", u"help.htm#x"})
    EXPECT_EQ(pelmo_html::LinkTapFor(ignore), LinkTap::kIgnore) << platform::utf16_to_utf8(ignore);
  EXPECT_EQ(platform::utf16_to_utf8(pelmo_html::HelpAddress(u"help.htm", u"", u"feed_p")), "help.htm#feed_p");
  EXPECT_EQ(platform::utf16_to_utf8(pelmo_html::HelpAddress(u"help.htm", u"other.htm", u"")), "other.htm");
  EXPECT_EQ(pelmo_html::HelpAddress(u"", u"", u"read"), u"");
  // No help address: nothing is shown.
  TestService service;
  EXPECT_EQ(ShowHelp(&service, u"read"), 0);
}

// A tap on a link of the HTML dialog's page as the view reports it.
LRESULT TapHtmlLink(CPelmoHtmlDialog& dialog, const char* target) {
  NM_HTMLVIEW note{};
  note.hdr.hwndFrom = dialog.m_hView;
  note.hdr.idFrom = CPelmoHtmlDialog::kViewId;
  note.hdr.code = NM_HOTSPOT;
  note.szTarget = target;
  return dialog.SendMessage(WM_NOTIFY, CPelmoHtmlDialog::kViewId, reinterpret_cast<LPARAM>(&note));
}

TEST_F(MainWindow, HtmlDialogShowsItsTextKeepsAnchorsAndProgramsAndEndsOnAWebLink) {
  Scripted<CPelmoHtmlDialog> dialog;
  dialog.SetTitle(u"Fenmoor");
  dialog.SetText(u"<p><a href=\"#end\">down</a></p><p><a name=\"end\">end</a></p>");
  bool stayed = false;
  dialog.body = [&](CPelmoHtmlDialog& d) {
    ASSERT_NE(d.m_hView, nullptr);
    EXPECT_EQ(::GetDlgCtrlID(d.m_hView), CPelmoHtmlDialog::kViewId);
    WCHAR caption[32] = {};
    ::GetWindowTextW(d.m_hWnd, caption, 32);
    EXPECT_EQ(platform::utf16_to_utf8(platform::u16_view(caption).data()), "Fenmoor");
    EXPECT_EQ(TapHtmlLink(d, "#end"), 0);
    EXPECT_EQ(TapHtmlLink(d, ""), 0);
    EXPECT_EQ(TapHtmlLink(d, "file:///Windows/x.exe"), 1);
    EXPECT_EQ(TapHtmlLink(d, "\\Windows\\cprog.exe"), 1);
    stayed = ::IsWindow(d.m_hWnd) && ::IsWindowVisible(d.m_hWnd);
    EXPECT_EQ(TapHtmlLink(d, "http://127.0.0.1/next"), 1);
  };
  dialog.end = false;
  EXPECT_EQ(dialog.DoModal(owner_.m_hWnd), 1);
  EXPECT_TRUE(stayed);
}

TEST_F(MainWindow, NewVersionNoticeShowsOnceAndOnlyWhileTheFrameIsInFront) {
  CMainFrame frame;
  ASSERT_NE(frame.CreateFor(&service_, module_), nullptr);
  service_.environment.appTitle = u"Fenmoor";
  service_.SetNewVersionUrl(u"http://127.0.0.1/new");
  // Behind another window: nothing is shown and the address waits for the next activation.
  ::SetForegroundWindow(owner_.m_hWnd);
  ::SendMessageW(frame.m_hWnd, WM_RSS_UI_NOTIFY, kUiNewVersion, 0);
  EXPECT_EQ(platform::utf16_to_utf8(service_.NewVersionUrl()), "http://127.0.0.1/new");
  ::SetForegroundWindow(frame.m_hWnd);
  ::SetActiveWindow(frame.m_hWnd);
  int shown = 0;
  std::string caption, during;
  owner_.answer = [&](WPARAM, LPARAM) -> LRESULT {
    HWND notice = ::GetActiveWindow();
    if (notice == frame.m_hWnd) return 0;
    ++shown;
    WCHAR text[32] = {};
    ::GetWindowTextW(notice, text, 32);
    caption = platform::utf16_to_utf8(platform::u16_view(text).data());
    during = platform::utf16_to_utf8(service_.NewVersionUrl());
    ::PostMessageW(notice, WM_COMMAND, IDCANCEL, 0);
    return 0;
  };
  ::PostMessageW(owner_.m_hWnd, WM_RSS_UI_NOTIFY, 99, 0);
  ::SendMessageW(frame.m_hWnd, WM_RSS_UI_NOTIFY, kUiNewVersion, 0);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(caption, "Fenmoor");
  EXPECT_EQ(during, "-");
  EXPECT_EQ(service_.NewVersionUrl(), u"");
  // Told once: a later notification and activation show nothing.
  ::SendMessageW(frame.m_hWnd, WM_RSS_UI_NOTIFY, kUiNewVersion, 0);
  ::SendMessageW(frame.m_hWnd, WM_ACTIVATE, WA_ACTIVE, 0);
  pump();
  EXPECT_EQ(shown, 1);
  owner_.answer = nullptr;
  frame.DestroyWindow();
}

TEST_F(MainWindow, StoragePageShowsMainMemoryAndOnlyTheFirstTwoQualifyingCards) {
  struct Card {
    const char* name;
    const char* line;
  } cards[] = {{"ROM", "64, 9437184, present"}, {"SD1", "0, 3145728, present"},   {"Locked", "1, 1048576, present"},
               {"SD2", "0, 5242880, present"}, {"SD3", "0, 7340032, present"}, {"Empty", "0, 0, present"}};
  device_.device().remove_setting("cards", "Storage Card");  // the default profile's card
  for (const Card& c : cards) {
    ASSERT_TRUE(device_.device().update_setting("cards", c.name, c.line));
    std::filesystem::create_directories(device_.fs() / c.name);
  }
  Scripted<CStoreInfoDlg> dialog;
  dialog.m_pService = &service_;
  std::map<int, std::string> texts;
  std::map<int, bool> visible;
  dialog.body = [&](CStoreInfoDlg& d) {
    for (int id : {CStoreInfoDlg::kMainFree, CStoreInfoDlg::kCardName1, CStoreInfoDlg::kCardFree1, CStoreInfoDlg::kCardName2,
                   CStoreInfoDlg::kCardFree2, CStoreInfoDlg::kUsed}) {
      WCHAR text[128] = {};
      ::GetDlgItemTextW(d.m_hWnd, id, text, 128);
      texts[id] = platform::utf16_to_utf8(platform::u16_view(text).data());
      visible[id] = ::IsWindowVisible(d.GetDlgItem(id));
    }
  };
  dialog.DoModal(owner_.m_hWnd);
  EXPECT_EQ(texts[CStoreInfoDlg::kMainFree], "Free in main memory: 256.00 MB");
  // The card in ROM and the read-only one are passed over; the third one that qualifies is not
  // shown.
  EXPECT_EQ(texts[CStoreInfoDlg::kCardName1], "SD1:");
  EXPECT_EQ(texts[CStoreInfoDlg::kCardFree1], "Free: 3.00 MB");
  EXPECT_EQ(texts[CStoreInfoDlg::kCardName2], "SD2:");
  EXPECT_EQ(texts[CStoreInfoDlg::kCardFree2], "Free: 5.00 MB");
  EXPECT_TRUE(visible[CStoreInfoDlg::kCardName2] && visible[CStoreInfoDlg::kCardFree2]);
  EXPECT_EQ(texts[CStoreInfoDlg::kUsed], "Used by the feeds: 0.00 MB");

  // A card without free space is not shown: with it alone both card rows are hidden.
  for (const Card& c : cards)
    if (std::string(c.name) != "Empty") ASSERT_TRUE(device_.device().remove_setting("cards", c.name).ok());
  Scripted<CStoreInfoDlg> bare;
  bare.body = [&](CStoreInfoDlg& d) {
    for (int id : {CStoreInfoDlg::kCardName1, CStoreInfoDlg::kCardFree1, CStoreInfoDlg::kCardName2, CStoreInfoDlg::kCardFree2})
      EXPECT_FALSE(::IsWindowVisible(d.GetDlgItem(id))) << id;
  };
  bare.DoModal(owner_.m_hWnd);
}

TEST(ExportNames, CategoryNamesBecomeFileNamesInsideTheExportFolder) {
  EXPECT_EQ(platform::utf16_to_utf8(ExportFileNameOf(u"a\\..\\b")), "a_.._b.opml");
  EXPECT_EQ(platform::utf16_to_utf8(ExportFileNameOf(u"x/y:z*?\"<>|")), "x_y_z______.opml");
  EXPECT_EQ(platform::utf16_to_utf8(ExportFileNameOf(u"News")), "News.opml");
  SYSTEMTIME t{};
  t.wYear = 2008;
  t.wMonth = 3;
  t.wDay = 7;
  t.wHour = 9;
  t.wMinute = 5;
  EXPECT_EQ(platform::utf16_to_utf8(ExportFileNameAt(t)), "200803070905.opml");
  for (const char16_t* good : {u"News.opml", u"a_.._b.opml", u"..x.opml"}) EXPECT_TRUE(IsExportFileName(good));
  for (const char16_t* bad : {u"", u".", u"..", u"..\\x.opml", u"a/b.opml", u"\\x.opml", u"c:x.opml"})
    EXPECT_FALSE(IsExportFileName(bad)) << platform::utf16_to_utf8(bad);
}

// ---- subscription dialogs and option pages -------------------------------------------------

TEST(SubscriptionTexts, AddressesSchemesSearchAddressesAndDigests) {
  struct Case {
    std::u16string in, normalised, scheme;
  };
  for (const Case& c : std::vector<Case>{{u"feeds.example/x", u"http://feeds.example/x", u""},
                                         {u"http://a.b/c", u"http://a.b/c", u"http"},
                                         {u"HTTPS://a.b/c", u"HTTPS://a.b/c", u"https"},
                                         {u"\\My Documents\\a.opml", u"http://\\My Documents\\a.opml", u""},
                                         {u"file:x", u"file:x", u"file"}}) {
    EXPECT_EQ(pelmo_ui::NormaliseAddress(c.in), c.normalised) << platform::utf16_to_utf8(c.in);
    EXPECT_EQ(pelmo_new_channel::SchemeOf(c.in), c.scheme) << platform::utf16_to_utf8(c.in);
  }
  EXPECT_EQ(platform::utf16_to_utf8(pelmo_new_channel::SearchAddress(u"http://s/find", 2052, u"新闻")),
            "http://s/find?lang=2052&keyword=%u65b0%u95fb");
  EXPECT_EQ(platform::utf16_to_utf8(pelmo_new_channel::SearchAddress(u"http://s/find", 9, u"a b&c")),
            "http://s/find?lang=9&keyword=a+b%26c");
  EXPECT_EQ(platform::utf16_to_utf8(pelmo_new_channel::SearchAddress(u"http://s/find", 9, u"")), "http://s/find?lang=9");
  EXPECT_EQ(platform::utf16_to_utf8(pelmo_options::PasswordDigest(u"secret")), "5ebe2294ecd0e0f08eab7690d2a6ee69");
  // 62 bytes of UTF-8 are taken, 63 are not (the old digest stays).
  EXPECT_EQ(pelmo_options::PasswordDigest(std::u16string(62, u'a')).size(), 32u);
  EXPECT_TRUE(pelmo_options::PasswordDigest(std::u16string(63, u'a')).empty());
  EXPECT_TRUE(pelmo_options::PasswordDigest(std::u16string(21, u'新')).empty());
  EXPECT_EQ(pelmo_options::PasswordDigest(std::u16string(20, u'新')).size(), 32u);
}

TEST_F(MainWindow, LoginAddressEscapesTheUserTheDigestAndTheMaker) {
  service_.environment.checkLoginUrl = u"http://acct.example/login?";
  const std::string address =
      platform::utf16_to_utf8(pelmo_options::LoginAddress(&service_, u"a&b c", u"5ebe2294ecd0e0f08eab7690d2a6ee69"));
  EXPECT_EQ(address.rfind("http://acct.example/login?ischeck=true&username=a%26b+c&password=5ebe2294ecd0e0f08eab7690d2a6ee69"
                          "&version=",
                          0),
            0u)
      << address;
  EXPECT_NE(address.find("&mobileinfo=oem:"), std::string::npos) << address;
  EXPECT_EQ(address.find(' '), std::string::npos) << address;
}

// The channel lists read their OPML through the XML document object of this thread.
struct ComScope {
  ComScope() { EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); }
  ~ComScope() { CoUninitialize(); }
};

TEST_F(MainWindow, ChannelListOpensOneCategoryAtATimeAndAddsTheTickedChannels) {
  ComScope com;
  AddCategory(u"World", 1);
  const std::string opml =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><opml version=\"1.0\"><head><title>Guide</title></head><body>"
      "<outline text=\"World\" type=\"channel\"><outline type=\"rss\" text=\"Alpha\" xmlUrl=\"http://127.0.0.1/Alpha\"/>"
      "<outline type=\"rss\" text=\"World1\" xmlUrl=\"http://127.0.0.1/World1\"/></outline>"
      "<outline text=\"Science\" type=\"channel\"><outline type=\"rss\" text=\"Gamma\" xmlUrl=\"http://127.0.0.1/Gamma\"/>"
      "</outline></body></opml>";
  device_.write_file("guide.opml", opml);
  Scripted<CNewChannelListDlg> dialog;
  dialog.m_pService = &service_;
  dialog.m_source = u"\\guide.opml";
  dialog.end = false;
  std::vector<Strings> seen;
  auto rows = [&] {
    Strings out;
    for (int row = 0; row < dialog.m_list.GetItemCount(); ++row)
      out.push_back(platform::utf16_to_utf8(dialog.m_list.GetItemTextColumn(row)) + (dialog.m_list.GetCheck(row) ? "+" : ""));
    return out;
  };
  auto activate = [&](int row) {
    dialog.m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ::SendMessageW(dialog.m_hWnd, WM_PELMO_LIST_ACTIVATE, 13, row);
  };
  dialog.body = [&](auto& d) {
    seen.push_back(rows());
    if (seen.back().empty()) return d.EndDialog(2), void();
    activate(0);  // World opens
    seen.push_back(rows());
    activate(2);  // World1, already subscribed, ticked
    activate(3);  // Science opens, World closes
    seen.push_back(rows());
    activate(2);  // Gamma ticked
    activate(0);  // World opens again: its ticked channel is shown ticked
    seen.push_back(rows());
    ::SendMessageW(d.m_hWnd, WM_COMMAND, kCmdDialogAdd, 0);
  };
  EXPECT_EQ(dialog.DoModal(owner_.m_hWnd), 1);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], (Strings{"World", "Science"}));
  EXPECT_EQ(seen[1], (Strings{"World", "Alpha", "World1", "Science"}));
  EXPECT_EQ(seen[2], (Strings{"World", "Science", "Gamma"}));
  EXPECT_EQ(seen[3], (Strings{"World", "Alpha", "World1+", "Science"}));
  // Gamma was added to a category of its own name; World1 was not added twice.
  EXPECT_EQ(service_.saves, 1);
  auto science = service_.categorys.FindCategoryByName(u"Science");
  ASSERT_TRUE(science);
  ASSERT_EQ(science->GetCount(), 1);
  EXPECT_EQ(platform::utf16_to_utf8((*science)[0]->name), "Gamma");
  EXPECT_NE((*science)[0]->id, 0);
  EXPECT_EQ(service_.categorys.FindCategoryByName(u"World")->GetCount(), 1);
}

TEST_F(MainWindow, ChannelListWithNothingTickedStaysAndSavesNothing) {
  ComScope com;
  device_.write_file("guide.opml",
                     "<?xml version=\"1.0\"?><opml version=\"1.0\"><head/><body><outline text=\"A\" type=\"channel\">"
                     "<outline type=\"rss\" text=\"One\" xmlUrl=\"http://127.0.0.1/One\"/></outline></body></opml>");
  Scripted<CNewChannelListDlg> dialog;
  dialog.m_pService = &service_;
  dialog.m_source = u"\\guide.opml";
  bool open = false;
  dialog.body = [&](auto& d) {
    ::SendMessageW(d.m_hWnd, WM_COMMAND, kCmdDialogAdd, 0);
    open = ::IsWindowVisible(d.m_hWnd) != FALSE;
  };
  EXPECT_EQ(dialog.DoModal(owner_.m_hWnd), 1);  // ended by the script, not by the add
  EXPECT_TRUE(open);
  EXPECT_EQ(service_.saves, 0);
  EXPECT_EQ(service_.categorys.channels.GetCount(), 0);
}

TEST_F(MainWindow, GeneralPageKeepsAValueThatIsNoChoiceAndTheTickerPageKeepsZoomZero) {
  _RSS_OPTIONS options;
  options.updateInterval = 90;
  options.flags = 0x01;
  service_.options = options;
  Scripted<COptionDlg> general;
  general.m_pService = &service_;
  general.m_options = options;
  general.end = false;
  std::string shown;
  bool limit_visible = true;
  general.body = [&](auto& d) {
    HWND box = d.GetDlgItem(COptionDlg::kInterval);
    const LRESULT item = ::SendMessageW(box, LB_GETCURSEL, 0, 0);
    WCHAR text[64] = {};
    ::SendMessageW(box, LB_GETTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(text));
    shown = platform::utf16_to_utf8(text);
    limit_visible = ::IsWindowVisible(d.GetDlgItem(COptionDlg::kStoreLimit)) != FALSE;
    d.OnOK();
  };
  EXPECT_EQ(general.DoModal(owner_.m_hWnd), 1);
  EXPECT_EQ(shown, "- 90 -");
  EXPECT_EQ(general.m_options.updateInterval, 90);
  EXPECT_FALSE(limit_visible);  // flag 0x8000 clear

  options.readingZoomLevel = 0;
  options.flags = 0x8021;
  Scripted<COptionTodayDlg> ticker;
  ticker.m_options = options;
  ticker.end = false;
  bool modes_visible = false;
  ticker.body = [&](auto& d) {
    modes_visible = ::IsWindowVisible(d.GetDlgItem(COptionTodayDlg::kMode)) != FALSE;
    d.OnOK();
  };
  EXPECT_EQ(ticker.DoModal(owner_.m_hWnd), 1);
  EXPECT_TRUE(modes_visible);
  EXPECT_EQ(ticker.m_options.readingZoomLevel, 0);
}

}  // namespace
