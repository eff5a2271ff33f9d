// The reader's window building blocks on a device: a framework dialog with the skin's banner and
// background, statics, an edit and a list box with its up-down control; on its menu a dialog
// with each kind of list filled from fixture categories. Lines of what happens go to
// "\uitest.txt" for the scenario that drives it with the device tool.
//
//   fenmoor-uitest SKIN.xml    (the skin file, a device path)
#include <memory>
#include <string>
#include <vector>

#include "feeds/service/pelmo_skin.h"
#include "feeds/service/rss_model.h"
#include "feeds/ui/pelmo_dialog.h"
#include "feeds/ui/pelmo_list_view.h"
#include "feeds/ui/vo_image.h"
#include "platform/api/com.h"
#include "platform/api/commctrl.h"
#include "platform/api/edit_list_combo.h"
#include "platform/api/files.h"
#include "platform/api/kernel.h"
#include "platform/api/process.h"
#include "platform/shell/demo/demo_report.h"
#include "platform/base/text.h"

namespace {

// CMainDialog tests these menu commands as one range, kChannels to kSelection, and passes the id
// on as the kind of CListsDialog. They must stay consecutive, and an id added inside the range
// would get the selection list, because CListsDialog builds that one for anything but the first
// two.
enum : UINT { kChannels = 40001, kArticles = 40002, kSelection = 40003 };

void say(const std::string& line) { platform::demo::report_line(u"\\uitest.txt", line); }

std::string rect_of(HWND h) { return platform::demo::window_rect_text(h); }

// The fixture: categories with channels (counts known, no storage) and one channel's articles.
struct Fixture {
  // The list rows carry only raw pointers to these objects as item data, so the fixture has to
  // outlive the dialogs. Growing a vector moves the smart pointers and leaves the objects where
  // they are, which keeps earlier row pointers valid.
  std::vector<CZrSafeObjectPtr<CPelmoRssCategory>> categories;
  std::vector<CZrSafeObjectPtr<CPelmoRssChannel>> channels;
  std::vector<std::unique_ptr<CPelmoRssArticle>> articles;

  // The returned pointer is borrowed: the reference held in `channels` keeps the object alive
  // after the local one is gone.
  CPelmoRssChannel* channel(const char16_t* name, SHORT unread, SHORT total) {
    CZrSafeObjectPtr<CPelmoRssChannel> c(new CPelmoRssChannel);
    c->name = name;
    c->unreadCount = unread;
    c->articleCount = total;
    channels.push_back(c);
    return c.get();
  }
  CPelmoRssCategory* category(const char16_t* name, LONG unread) {
    CZrSafeObjectPtr<CPelmoRssCategory> c(new CPelmoRssCategory);
    c->name = name;
    c->unreadCount = unread;
    categories.push_back(c);
    return c.get();
  }
  // Only these five date fields are filled in, with the year fixed, so a row's date text does not
  // depend on the day of the run. The status is a set of bits such as kArticleKept | kArticleRead.
  CPelmoRssArticle* article(const char16_t* title, DWORD status, WORD month, WORD day, WORD hour, WORD minute) {
    auto a = std::make_unique<CPelmoRssArticle>();
    a->title = title;
    a->status = status;
    a->pubDate.wYear = 2026;
    a->pubDate.wMonth = month;
    a->pubDate.wDay = day;
    a->pubDate.wHour = hour;
    a->pubDate.wMinute = minute;
    articles.push_back(std::move(a));
    // The move has emptied `a`, so the pointer has to come from the vector.
    return articles.back().get();
  }
};

// The skin's strip of `count` icons as an image list, magenta transparent.
HIMAGELIST IconStrip(CPelmoSkin& skin, LONG id, int count) {
  // Each icon is the strip's width divided by `count`, so a 64 pixel strip of 4 gives icons 16
  // wide. The result is null when the skin has no path for the id or the picture does not load;
  // otherwise the caller must destroy the list.
  CVOImage strip;
  HDC screen = GetDC(nullptr);
  const std::u16string path = skin.GetImagePath(id);
  HIMAGELIST list = nullptr;
  if (!path.empty() && strip.Load(screen, path.c_str())) {
    list = ImageList_Create(strip.GetWidth() / count, strip.GetHeight(), ILC_MASK | ILC_COLOR16, count, 1);
    // The image list takes its own copy of the pixels, so this bitmap can be deleted as soon as it
    // has been added.
    HBITMAP copy = strip.CopyBitmap();
    ImageList_AddMasked(list, copy, RGB(255, 0, 255));
    DeleteObject(copy);
  }
  ReleaseDC(nullptr, screen);
  return list;
}

// A modal dialog filled by one list whose class, columns and rows depend on `kind_`. OnInitDialog
// builds it, ProcessWindowMessage reports what the user does in it, and OnCancel writes the final
// selection.
class CListsDialog : public CPelmoDialog {
 public:
  CListsDialog(UINT kind, CPelmoSkin& skin, Fixture& fixture) : kind_(kind), skin_(skin), fixture_(fixture) {
    // The tool's own resources, not a language module's.
    m_nTemplateId = static_cast<pelmo_resources::DialogId>(310);
    m_nMenuBarId = static_cast<pelmo_resources::MenuId>(311);
    SetBackground(7, 3);
  }
  ~CListsDialog() override {
    if (images_) ImageList_Destroy(images_);
  }
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override {
    // The list's own messages become one report line each, the message in hex and both parameters
    // in decimal. They stop here and do not reach the base class.
    if (message == WM_PELMO_LIST_ACTIVATE || message == WM_PELMO_LIST_KEY || message == WM_PELMO_LIST_CHECK) {
      char line[64];
      std::snprintf(line, sizeof line, "list 0x%x %ld %ld", message, static_cast<long>(wparam), static_cast<long>(lparam));
      say(line);
      result = 0;
      return TRUE;
    }
    // Notifications of a list control go to its parent window, so they are handed back to the list
    // object first; those it does not take go on to the base class. Before OnInitDialog has made a
    // list there is nothing to ask.
    if (message == WM_NOTIFY && list_ && list_->ProcessWindowMessage(window, message, wparam, lparam, result, map_id))
      return TRUE;
    return CPelmoDialog::ProcessWindowMessage(window, message, wparam, lparam, result, map_id);
  }
  LRESULT OnInitDialog() override {
    RECT client{};
    GetClientRect(&client);
    client.left += 4;
    client.right -= 4;
    client.top += 4;
    client.bottom -= 4;
    if (kind_ == kChannels) {
      auto* list = new CRssChannelListView;
      // The object is stored before its window is created, so a notification sent during Create
      // already finds it through ProcessWindowMessage.
      list_.reset(list);
      list->Create(m_hWnd, client, kListIcon | kListNumber | kListText | kListBorder);
      images_ = IconStrip(skin_, 9, 4);
      list->SetImageList(images_, LVSIL_SMALL);
      list->SetItemHeight(list->GetTextHeight() + 4);
      CPelmoRssCategory* news = fixture_.category(u"News", 1);
      CPelmoRssCategory* quiet = fixture_.category(u"Archive", 0);
      int row = list->AddItem(news->name.c_str(), u"fdr", 1);
      list->SetItemData(row, reinterpret_cast<DWORD_PTR>(news));
      // With the News row above them and Archive below, these ten channels make twelve rows, and
      // "Tenth row" and "Eleventh row" do stand tenth and eleventh. Among them are a name too long
      // for its column, two channels of the same name with different counts, and channels with
      // nothing unread.
      struct Channel {
        const char16_t* name;
        SHORT unread, total;
      } channels[] = {{u"Name", 3, 10},
                      {u"A channel with a very long name that cannot fit", 3, 10},
                      {u"Read channel", 0, 7},
                      {u"Weather", 1, 4},
                      {u"Weather", 0, 2},
                      {u"Markets", 5, 9},
                      {u"Science", 0, 3},
                      {u"Travel", 2, 2},
                      {u"Tenth row", 0, 1},
                      {u"Eleventh row", 0, 1}};
      for (const auto& c : channels) {
        CPelmoRssChannel* channel = fixture_.channel(c.name, c.unread, c.total);
        // A channel with unread articles passes 3 and a read one 2, as the categories pass 1 for
        // News with its unread article and 0 for Archive.
        row = list->AddItem(channel->name.c_str(), u"cha", c.unread > 0 ? 3 : 2);
        list->SetItemData(row, reinterpret_cast<DWORD_PTR>(channel));
      }
      row = list->AddItem(quiet->name.c_str(), u"fdr", 0);
      list->SetItemData(row, reinterpret_cast<DWORD_PTR>(quiet));
    } else if (kind_ == kArticles) {
      auto* list = new CRssArticleListView;
      list_.reset(list);
      list->Create(m_hWnd, client, 0xA9 | kListBorder);
      images_ = IconStrip(skin_, 4, 3);
      list->SetImageList(images_, LVSIL_SMALL);
      // Newest first, from 17 December 09:05 down to 2 November 00:01. The rows differ in what
      // drawing has to cope with: a short title, a long one with spaces to break at, a Chinese one
      // without spaces, a read article, and one both kept and read.
      CPelmoRssArticle* items[] = {
          fixture_.article(u"Short title", 0, 12, 17, 9, 5),
          fixture_.article(u"The council approves the new harbour bridge after extraordinarily long debates", 0, 12, 16,
                           18, 30),
          fixture_.article(u"\u5E02\u8B70\u6703\u901A\u904E\u65B0\u6E2F\u53E3\u5927\u6A4B\u8A08\u5283\uFF0C\u9810\u8A08"
                           u"\u660E\u5E74\u52D5\u5DE5\u4E26\u65BC\u4E09\u5E74\u5167\u5B8C\u6210",
                           0, 12, 15, 7, 0),
          fixture_.article(u"A read article whose title is drawn in grey", kArticleRead, 12, 14, 23, 59),
          fixture_.article(u"Kept article", kArticleKept | kArticleRead, 11, 2, 0, 1),
      };
      for (CPelmoRssArticle* a : items) {
        const int row = list->AddItem(a->title.c_str(), u"art", 0);
        list->SetItemData(row, reinterpret_cast<DWORD_PTR>(a));
      }
    } else {
      // Every list dialog adds to the same fixture, so this marks where the channels of this
      // dialog begin. If the channel list was opened once before, its ten channels come first and
      // this is 10.
      first_channel_ = fixture_.channels.size();
      auto* list = new CRssSelectListView;
      list_.reset(list);
      list->Create(m_hWnd, client, kListCheckBox | kListText | kListBorder);
      images_ = IconStrip(skin_, 9, 4);
      list->SetImageList(images_, LVSIL_SMALL);
      list->SetCheckIcons(3, 2);
      list->SetItemHeight(list->GetTextHeight() + 4);
      struct Row {
        const char16_t* text;
        const char16_t* kind;
      } rows[] = {{u"News", u"fdr2"}, {u"Top stories", u""}, {u"Technology", u""},
                  {u"Sport", u"fdr2"}, {u"Football", u""}};
      for (const auto& r : rows) {
        const int row = list->AddItem(r.text, r.kind, 0);
        // An empty kind marks a channel row. The "fdr2" rows are headings and carry null, so only
        // three of the five rows have a channel behind them.
        CPelmoRssChannel* channel = r.kind[0] ? nullptr : fixture_.channel(r.text, 0, 0);
        list->SetItemData(row, reinterpret_cast<DWORD_PTR>(channel));
      }
    }
    list_->LayoutColumns();
    list_->SelectItem(0);
    list_->SetFocus();
    // Written after the layout and the selection, so that the driving scenario can work out from
    // the rectangle and the row height where to tap.
    say("list " + rect_of(list_->m_hWnd) + " rowheight " + std::to_string(RowHeight()));
    // FALSE tells the dialog manager that the focus is already set; TRUE would let it move the
    // focus to its own default control.
    return FALSE;
  }
  // Measured on row 0, which each kind of list has by the time this is called. The rectangle
  // starts zeroed, so a failed query gives 0.
  int RowHeight() {
    RECT r{};
    list_->GetItemRect(0, &r, LVIR_BOUNDS);
    return r.bottom - r.top;
  }
  // For the selection list this reports one digit per channel of this dialog, in row order:
  // "selected 1 0 1" means Top stories and Football are chosen and Technology is not. It reads the
  // flags kept in the channel objects, not the list window.
  LRESULT OnCancel() override {
    if (kind_ == kSelection) {
      std::string flags = "selected";
      for (std::size_t i = first_channel_; i < fixture_.channels.size(); ++i)
        flags += (fixture_.channels[i]->flags & kChannelSelected) ? " 1" : " 0";
      say(flags);
    }
    return CPelmoDialog::OnCancel();
  }

 private:
  UINT kind_;
  CPelmoSkin& skin_;
  Fixture& fixture_;
  std::unique_ptr<CPelmoListView> list_;
  HIMAGELIST images_ = nullptr;
  std::size_t first_channel_ = 0;
};

// The first window of the tool. It reports where its controls lie once they are set up, and each
// of its three menu commands runs a CListsDialog on top of it.
class CMainDialog : public CPelmoDialog {
 public:
  CMainDialog(CPelmoSkin& skin, Fixture& fixture) : skin_(skin), fixture_(fixture) {
    m_nTemplateId = static_cast<pelmo_resources::DialogId>(300);
    m_nMenuBarId = static_cast<pelmo_resources::MenuId>(301);
    SetBackground(7, 3);
    SetBanner(2);
  }
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override {
    if (message == WM_COMMAND && LOWORD(wparam) >= kChannels && LOWORD(wparam) <= kSelection) {
      CListsDialog lists(LOWORD(wparam), skin_, fixture_);
      // DoModal returns only when the list dialog has closed, so this line follows all the lines
      // that dialog wrote.
      say("lists result " + std::to_string(lists.DoModal(m_hWnd)));
      result = 0;
      return TRUE;
    }
    // The base class does not see this message, so BeginPaint and EndPaint have to be called here;
    // without them the window stays invalid and WM_PAINT keeps coming back.
    if (message == WM_PAINT) {
      PAINTSTRUCT paint{};
      HDC dc = BeginPaint(m_hWnd, &paint);
      SetTextColor(dc, RGB(255, 255, 255));
      DrawBannerText(dc, u"Fenmoor", 0, 700, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      EndPaint(m_hWnd, &paint);
      result = 0;
      return TRUE;
    }
    return CPelmoDialog::ProcessWindowMessage(window, message, wparam, lparam, result, map_id);
  }
  LRESULT OnInitDialog() override {
    HWND list = GetDlgItem(1003);
    for (const char16_t* line : {u"First", u"Second", u"Third"}) ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
    ::SendMessageW(list, LB_SETCURSEL, 0, 0);
    // The rectangles reported below are read after this call, so they include any change it makes
    // to the controls.
    FixUpDownControls();
    say("static " + rect_of(GetDlgItem(1001)));
    say("edit " + rect_of(GetDlgItem(1002)));
    say("listbox " + rect_of(list));
    say("banner " + std::to_string(BannerHeight()));
    RECT client{};
    GetClientRect(&client);
    POINT origin{0, 0};
    ::ClientToScreen(m_hWnd, &origin);
    // The client rectangle starts at 0,0, so adding the screen position of its origin gives screen
    // coordinates: an origin of 0,26 and a size of 240 by 268 are written as "client 0 26 240
    // 294".
    say("client " + std::to_string(origin.x) + " " + std::to_string(origin.y) + " " + std::to_string(origin.x + client.right) +
        " " + std::to_string(origin.y + client.bottom));
    return TRUE;
  }
  // OK and Cancel both record the edit text before the base class ends the dialog, while the
  // control can still be read.
  LRESULT OnOK() override {
    say("edit text " + platform::utf16_to_utf8(EditText()));
    return CPelmoDialog::OnOK();
  }
  LRESULT OnCancel() override {
    say("edit text " + platform::utf16_to_utf8(EditText()));
    return CPelmoDialog::OnCancel();
  }

 private:
  // Holds at most 63 characters and the terminator; longer text is cut. The zeroed buffer makes a
  // missing control read as empty text.
  std::u16string EditText() {
    WCHAR text[64] = {};
    ::GetWindowTextW(GetDlgItem(1002), text, 64);
    return text;
  }
  CPelmoSkin& skin_;
  Fixture& fixture_;
};

}  // namespace

int main() {
  // The whole command line is taken as the skin's path, without splitting or unquoting. The exit
  // code is 2 without a path, 3 when the skin does not load, and 0 once the dialog has run,
  // whatever its result.
  const std::u16string skin_file = GetCommandLineW();
  if (skin_file.empty()) return 2;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  CPelmoSkin skin;
  if (!skin.Load(skin_file.c_str(), 0)) {
    say("no skin");
    return 3;
  }
  // The framework is given the address of a local object, so it is set before the first dialog is
  // built and taken back below before `skin` goes out of scope.
  SetDialogSkin(&skin);
  SetDialogResources(GetModuleHandleW(nullptr));
  Fixture fixture;
  CMainDialog dialog(skin, fixture);
  say("ready");
  const INT_PTR result = dialog.DoModal(nullptr);
  say("result " + std::to_string(result));
  SetDialogSkin(nullptr);
  CoUninitialize();
  return 0;
}
