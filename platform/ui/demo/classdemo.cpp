// The class-library demo, for a person with the device tool and for the scenario test: a frame
// whose client is a superclassed list view of 30 rows drawn by the frame's custom draw, with a
// soft-key menu whose pop-up its owner changes on WM_INITMENUPOPUP (an item renamed, one
// checked, one greyed, one removed) and a sub-menu; the left soft key runs a modal dialog with a
// list box, its up-down buddy and a progress bar that a timer moves to 40. What happens is
// written to "\classdemo.txt", one line each.
#include <string>

#include "platform/api/commctrl.h"
#include "platform/api/files.h"
#include "platform/api/library.h"
#include "platform/api/shell_ui.h"
#include "platform/shell/demo/demo_report.h"
#include "platform/ui/app_module.h"
#include "platform/ui/controls.h"
#include "platform/ui/cstring.h"
#include "platform/ui/frame.h"

namespace {

// The ids must match the resources of the program's module. kList serves twice, as the frame's
// list view and as the dialog's list box; their parents differ, so the two never meet in one map.
enum : UINT {
  kDialogCommand = 101,
  kRename = 201,
  kCheck = 202,
  kGrey = 203,
  kRemove = 204,
  kExit = 206,
  kList = 1001,
  kUpDown = 1002,
  kProgress = 1003,
};
constexpr int kRows = 30;
constexpr int kRowHeight = 20;

void say(const std::string& line) { platform::demo::report_line(u"\\classdemo.txt", line); }

std::string rect_of(HWND h) { return platform::demo::window_rect_text(h); }

// The rows: a superclass of the list view, drawn row by row through custom draw.
class CDemoList : public CWindowImpl<CDemoList, CListViewCtrl,
                                     CWinTraits<WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL |
                                                    LVS_NOCOLUMNHEADER | LVS_OWNERDRAWFIXED,
                                                0>>,
                  public CCustomDraw<CDemoList> {
 public:
  // Custom draw and WM_MEASUREITEM are sent to a control's parent, so these entries are reached
  // through the Chain(list_) at the end of the frame's map.
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override {
    return MessageMap(this, window, message, wparam, lparam, result, map_id)
        .Chain<CCustomDraw<CDemoList>>()
        .On(WM_MEASUREITEM, &CDemoList::OnMeasure);
  }

  // Asking for item notifications here is what makes the list view call back for each row; without
  // it OnItemPrePaint would not run.
  DWORD OnPrePaint(int, LPNMCUSTOMDRAW) { return CDRF_NOTIFYITEMDRAW; }
  DWORD OnItemPrePaint(int, LPNMCUSTOMDRAW draw) {
    const bool selected = draw->uItemState & CDIS_SELECTED;
    // A system colour index plus one, cast to HBRUSH, is accepted by FillRect as a brush, so there
    // is no brush to create or delete.
    FillRect(draw->hdc, &draw->rc, reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>((selected ? COLOR_HIGHLIGHT : COLOR_WINDOW) + 1)));
    SetBkMode(draw->hdc, TRANSPARENT);
    SetTextColor(draw->hdc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    CString text;
    // dwItemSpec counts from 0: item 0 reads "Row 01" and item 29 "Row 30".
    text.Format(u"Row %02d", static_cast<int>(draw->dwItemSpec) + 1);
    RECT r = draw->rc;
    r.left += 4;
    DrawTextW(draw->hdc, text, text.GetLength(), &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    // The list view now draws nothing for this row, so background and text must both have been
    // painted above.
    return CDRF_SKIPDEFAULT;
  }

  LRESULT OnMeasure(UINT, WPARAM, LPARAM lparam, BOOL&) {
    reinterpret_cast<LPMEASUREITEMSTRUCT>(lparam)->itemHeight = kRowHeight;
    return TRUE;
  }
};

// The dialog: a list box stepped by its up-down buddy, and a progress bar a timer moves.
class CDemoDialog : public CDialogImpl<CDemoDialog> {
 public:
  enum { IDD = 200 };
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override {
    return MessageMap(this, window, message, wparam, lparam, result, map_id)
        .On(WM_INITDIALOG, &CDemoDialog::OnInitDialog)
        .On(WM_TIMER, &CDemoDialog::OnTimer)
        .OnCommand(kList, LBN_SELCHANGE, &CDemoDialog::OnSelChange)
        .OnCommand(IDCANCEL, &CDemoDialog::OnClose);
  }

  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    CWindow list = GetDlgItem(kList);
    for (auto line : {u"North", u"East", u"South", u"West"})
      list.SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
    list.SendMessage(LB_SETCURSEL, 0);
    // The buddy is set before the rectangles are reported, because an up-down may move itself
    // beside its buddy.
    CWindow(GetDlgItem(kUpDown)).SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(list.m_hWnd));
    CWindow progress = GetDlgItem(kProgress);
    progress.SendMessage(PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    progress.SendMessage(PBM_SETSTEP, 10);
    // One tick every 30 ms at a step of 10: from 0 the bar goes 10, 20, 30 and reaches 40 on the
    // fourth tick, where OnTimer stops.
    SetTimer(1, 30);
    say("dialog open");
    say("list box " + rect_of(list));
    say("updown " + rect_of(GetDlgItem(kUpDown)));
    say("progress " + rect_of(progress));
    return TRUE;
  }
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&) {
    CWindow progress = GetDlgItem(kProgress);
    progress.SendMessage(PBM_STEPIT);
    const auto at = progress.SendMessage(PBM_GETPOS);
    // The test is >= so that a step that jumps over 40 still ends the timer. Killing it here keeps
    // the report to one line for each dialog.
    if (at >= 40) {
      KillTimer(1);
      // Paints the bar at once, so the screen already shows the position when the line is written.
      progress.UpdateWindow();
      say("progress at " + std::to_string(at));
    }
    return 0;
  }
  LRESULT OnSelChange(WORD, WORD, HWND control, BOOL&) {
    say("lbn_selchange " + std::to_string(SendMessageW(control, LB_GETCURSEL, 0, 0)));
    return 0;
  }
  // The command's id becomes the result of DoModal; cancelling therefore reports IDCANCEL, 2.
  LRESULT OnClose(WORD, WORD id, HWND, BOOL&) {
    EndDialog(id);
    return 0;
  }
};

class CMainFrame : public CFrameWindowImpl<CMainFrame>,
                   public CUpdateUI<CMainFrame>,
                   public CMessageFilter,
                   public CIdleHandler {
 public:
  explicit CMainFrame(CMessageLoop& loop) : loop_(loop) {}

  // CreateEx uses this id for both the caption string and the accelerator table; OnCreate names
  // its menu by the same number.
  static CWndClassInfo GetWndClassInfo() {
    CWndClassInfo info;
    info.common_resource_id = 128;
    return info;
  }

  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override {
    // Order matters. The two commands with handlers come before the general WM_COMMAND entry,
    // which takes all the others. On WM_DESTROY the base map posts the quit message but leaves the
    // message open, so OnDestroy after it still runs. The list's map comes last and gets the
    // notifications that nothing before it handled.
    return MessageMap(this, window, message, wparam, lparam, result, map_id)
        .On(WM_CREATE, &CMainFrame::OnCreate)
        .On(WM_INITMENUPOPUP, &CMainFrame::OnInitMenuPopup)
        .OnCommand(kDialogCommand, &CMainFrame::OnDialog)
        .OnCommand(kExit, &CMainFrame::OnExit)
        .On(WM_COMMAND, &CMainFrame::OnOtherCommand)
        .OnNotify(kList, LVN_ITEMCHANGED, &CMainFrame::OnItemChanged)
        .Chain<CUpdateUI<CMainFrame>>()
        .Chain<CFrameWindowImpl<CMainFrame>>()
        .On(WM_DESTROY, &CMainFrame::OnDestroy)
        .Chain(list_);
  }

  // TRUE tells the loop that the message was used up as an accelerator. The resulting WM_COMMAND
  // goes to this window and so through the same map as a menu choice.
  BOOL PreTranslateMessage(MSG* msg) override {
    return m_hAccel && TranslateAcceleratorW(m_hWnd, m_hAccel, msg) ? TRUE : FALSE;
  }
  BOOL OnIdle() override { return FALSE; }

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
    SHMENUBARINFO bar{};
    bar.cbSize = 36;
    bar.hwndParent = m_hWnd;
    // With this flag nToolBarId names a menu resource instead of a toolbar.
    bar.dwFlags = SHCMBF_HMENU;
    bar.nToolBarId = 128;
    bar.hInstRes = GetModuleHandleW(nullptr);
    if (SHCreateMenuBar(&bar)) {
      // The frame ends where the bar begins.
      RECT frame, strip;
      GetWindowRect(&frame);
      ::GetWindowRect(bar.hwndMB, &strip);
      // Both rectangles are in screen coordinates: a frame with its top at 26 and a bar at 294
      // becomes 268 high. This must come before GetClientRect, or the list would be created at the
      // old height; m_hWndClient is still null, so the WM_SIZE sent here lays out nothing.
      SetWindowPos(nullptr, 0, 0, frame.right - frame.left, strip.top - frame.top, SWP_NOMOVE | SWP_NOZORDER);
    }
    RECT client;
    GetClientRect(&client);
    // Storing the handle lets the base frame resize the list and pass it the focus.
    m_hWndClient = list_.Create(m_hWnd, client, nullptr, 0, 0, kList);
    list_.InsertColumn(0, u"Row", LVCFMT_LEFT, client.right);
    for (int i = 0; i < kRows; ++i) {
      CString text;
      text.Format(u"Row %02d", i + 1);
      // OnItemPrePaint builds its own text from the row index and does not read this one, so a
      // change of wording belongs in both places.
      list_.InsertItem(i, text);
    }
    list_.SelectItem(0);
    loop_.AddMessageFilter(this);
    loop_.AddIdleHandler(this);
    say("list " + rect_of(list_));
    say("row height " + std::to_string(kRowHeight));
    return 0;
  }

  LRESULT OnInitMenuPopup(UINT, WPARAM wparam, LPARAM lparam, BOOL&) {
    auto menu = reinterpret_cast<HMENU>(wparam);
    // The sub-menu is shown as it is.
    if (GetMenuState(menu, kRename, MF_BYCOMMAND) != static_cast<UINT>(-1)) set_up(menu);
    say("initmenupopup " + std::to_string(LOWORD(lparam)) + " items " + std::to_string(GetMenuItemCount(menu)));
    return 0;
  }

  static void set_up(HMENU menu) {
    std::u16string renamed = u"Renamed";
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    // Only the type and text are replaced. The item keeps its id, so the test in OnInitMenuPopup
    // finds it again at the next opening; repeating the other changes has no further effect, and
    // DeleteMenu then just fails.
    info.fMask = MIIM_TYPE;
    info.fType = MFT_STRING;
    info.dwTypeData = renamed.data();
    SetMenuItemInfoW(menu, kRename, FALSE, &info);
    CheckMenuItem(menu, kCheck, MF_BYCOMMAND | MF_CHECKED);
    EnableMenuItem(menu, kGrey, MF_BYCOMMAND | MF_GRAYED);
    DeleteMenu(menu, kRemove, MF_BYCOMMAND);
  }

  LRESULT OnDialog(WORD, WORD, HWND, BOOL&) {
    CDemoDialog dialog;
    dialog.SetTemplateModule(GetModuleHandleW(nullptr));
    say("dialog result " + std::to_string(dialog.DoModal(m_hWnd)));
    list_.SetFocus();
    return 0;
  }
  // Posting lets the command finish before the window is destroyed.
  LRESULT OnExit(WORD, WORD, HWND, BOOL&) {
    PostMessage(WM_CLOSE);
    return 0;
  }
  LRESULT OnOtherCommand(UINT, WPARAM wparam, LPARAM, BOOL&) {
    say("command " + std::to_string(LOWORD(wparam)));
    return 0;
  }
  LRESULT OnItemChanged(int, LPNMHDR header, BOOL&) {
    auto* change = reinterpret_cast<LPNMLISTVIEW>(header);
    // Moving from row 3 to row 4 sends a change for each; only the row that becomes selected
    // passes, giving one line, "sel 4".
    if ((change->uChanged & LVIF_STATE) && (change->uNewState & LVIS_SELECTED) && !(change->uOldState & LVIS_SELECTED))
      say("sel " + std::to_string(change->iItem));
    return 0;
  }
  // Undoes the registrations of OnCreate, since the loop holds pointers to this object. Clearing
  // `handled` lets the default procedure see the message too.
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
    loop_.RemoveMessageFilter(this);
    loop_.RemoveIdleHandler(this);
    if (HWND bar = SHFindMenuBar(m_hWnd)) ::DestroyWindow(bar);
    handled = FALSE;
    return 0;
  }

  // Not owned. The loop must outlive the frame, which main ensures by declaring it first.
  CMessageLoop& loop_;
  CDemoList list_;
};

}  // namespace

int main() {
  CAppModule module;
  module.Init(nullptr, GetModuleHandleW(nullptr));
  CMessageLoop loop;
  module.AddMessageLoop(&loop);
  CMainFrame frame(loop);
  if (!frame.CreateEx(GetModuleHandleW(nullptr), nullptr, CMainFrame::kDefaultRect, WS_VISIBLE)) return 1;
  // Forces the first paint, so that "ready" is written with the rows already drawn.
  frame.UpdateWindow();
  say("ready");
  const int code = loop.Run();
  module.RemoveMessageLoop();
  module.Term();
  return code == 1 ? 0 : code;  // the frame quits with 1 when it is destroyed
}
