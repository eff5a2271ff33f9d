// The class-library layer as programs use it: message maps (order, handlers that pass a message
// on, chained maps, the default procedure), frames with a client window, dialogs from templates
// with the dialog procedure's result rule, subclassed and superclassed controls, the final
// message, the thread's message loop with filters and idle handlers, and the UTF-16 string.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/api/com.h"
#include "platform/api/library.h"
#include "platform/ui/app_module.h"
#include "platform/ui/controls.h"
#include "platform/ui/cstring.h"
#include "platform/ui/frame.h"
#include "platform/win/tests/win_test_support.h"

namespace {

constexpr UINT kFirst = WM_APP + 1;   // the first entry answers; the second never sees it
constexpr UINT kPassed = WM_APP + 2;  // the first entry passes it on, the second answers
constexpr UINT kBase = WM_APP + 3;    // only the chained base map answers
constexpr UINT kMember = WM_APP + 4;  // own and base maps pass it on; the member's map answers

std::vector<std::string> trail;

class CMemberMap : public CMessageMap {
 public:
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override {
    return MessageMap(this, window, message, wparam, lparam, result, map_id).On(kMember, &CMemberMap::OnMember);
  }
  LRESULT OnMember(UINT, WPARAM, LPARAM, BOOL&) {
    trail.push_back("member");
    return 44;
  }
  HWND m_hWnd = nullptr;
};

class CBaseMap : public CMessageMap {
 public:
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override {
    return MessageMap(this, window, message, wparam, lparam, result, map_id)
        .On(kBase, &CBaseMap::OnBase)
        .On(kMember, &CBaseMap::OnPass);
  }
  LRESULT OnBase(UINT, WPARAM, LPARAM, BOOL&) {
    trail.push_back("base");
    return 33;
  }
  LRESULT OnPass(UINT, WPARAM, LPARAM, BOOL& handled) {
    trail.push_back("base passes");
    handled = FALSE;
    return 0;
  }
  HWND m_hWnd = nullptr;
};

class CProbe : public CWindowImpl<CProbe>, public CBaseMap {
 public:
  static CWndClassInfo GetWndClassInfo() {
    CWndClassInfo info;
    info.background = reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>(COLOR_BTNFACE + 1));
    return info;
  }
  using CWindowImpl<CProbe>::m_hWnd;
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override {
    return MessageMap(this, window, message, wparam, lparam, result, map_id)
        .On(kFirst, &CProbe::OnFirst)
        .On(kFirst, &CProbe::OnNever)
        .On(kPassed, &CProbe::OnPass)
        .On(kPassed, &CProbe::OnTake)
        .On(kMember, &CProbe::OnPass)
        .On(WM_GETTEXTLENGTH, &CProbe::OnPass)
        .Chain<CBaseMap>()
        .Chain(member_);
  }
  void OnFinalMessage(HWND) override { ++finals; }

  LRESULT OnFirst(UINT, WPARAM, LPARAM, BOOL&) {
    trail.push_back("first");
    return 11;
  }
  LRESULT OnNever(UINT, WPARAM, LPARAM, BOOL&) {
    trail.push_back("never");
    return -1;
  }
  LRESULT OnPass(UINT, WPARAM, LPARAM, BOOL& handled) {
    trail.push_back("passes");
    handled = FALSE;
    return -1;
  }
  LRESULT OnTake(UINT, WPARAM, LPARAM, BOOL&) {
    trail.push_back("takes");
    return 22;
  }
  int finals = 0;
  CMemberMap member_;
};

// ---- frames ----

class CTestFrame : public CFrameWindowImpl<CTestFrame>, public CUpdateUI<CTestFrame> {
 public:
  static CWndClassInfo GetWndClassInfo() {
    CWndClassInfo info;
    info.common_resource_id = 128;
    return info;
  }
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override {
    return MessageMap(this, window, message, wparam, lparam, result, map_id)
        .Chain<CUpdateUI<CTestFrame>>()
        .Chain<CFrameWindowImpl<CTestFrame>>()
        .On(WM_ERASEBKGND, &CTestFrame::OnErase)
        .On(WM_SIZE, &CTestFrame::OnSized);
  }
  LRESULT OnErase(UINT, WPARAM, LPARAM, BOOL&) {
    trail.push_back("frame erases");
    return 1;
  }
  LRESULT OnSized(UINT, WPARAM, LPARAM, BOOL& handled) {
    trail.push_back("sized");
    handled = FALSE;
    return 0;
  }
  void OnFinalMessage(HWND) override { ++finals; }
  int finals = 0;
};

// ---- dialogs ----

constexpr UINT kStored = WM_APP + 7;

class CTestDialog : public CDialogImpl<CTestDialog> {
 public:
  enum { IDD = 300 };
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override {
    return MessageMap(this, window, message, wparam, lparam, result, map_id)
        .On(WM_INITDIALOG, &CTestDialog::OnInit)
        .On(WM_CTLCOLORSTATIC, &CTestDialog::OnColor)
        .On(kStored, &CTestDialog::OnStored)
        .OnCommand(IDOK, &CTestDialog::OnOk);
  }
  DLGPROC GetDialogProc() override { return own_proc ? CountingProc : DialogProc; }
  static INT_PTR CountingProc(HWND d, UINT m, WPARAM w, LPARAM l) {
    ++counted;
    return DialogProc(d, m, w, l);
  }
  LRESULT OnInit(UINT, WPARAM, LPARAM lparam, BOOL&) {
    init_param = lparam;
    attached_at_init = m_hWnd != nullptr;
    if (end_at_once) PostMessageW(m_hWnd, WM_COMMAND, IDOK, 0);
    return TRUE;
  }
  LRESULT OnColor(UINT, WPARAM, LPARAM, BOOL&) { return reinterpret_cast<LRESULT>(brush); }
  LRESULT OnStored(UINT, WPARAM, LPARAM, BOOL&) { return 0x1234; }
  LRESULT OnOk(WORD, WORD, HWND, BOOL&) {
    EndDialog(9);
    return 0;
  }
  void OnFinalMessage(HWND) override { ++finals; }

  HBRUSH brush = reinterpret_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
  LPARAM init_param = 0;
  bool attached_at_init = false;
  bool end_at_once = false;
  bool own_proc = false;
  int finals = 0;
  static inline int counted = 0;
};

// ---- controls ----

class CSubclassedStatic : public CWindowImpl<CSubclassedStatic> {
 public:
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override {
    return MessageMap(this, window, message, wparam, lparam, result, map_id)
        .On(WM_GETTEXTLENGTH, &CSubclassedStatic::OnLength)
        .On(kFirst, &CSubclassedStatic::OnOwn);
  }
  LRESULT OnLength(UINT, WPARAM, LPARAM, BOOL& handled) {
    trail.push_back("length passes");
    handled = FALSE;
    return 0;
  }
  LRESULT OnOwn(UINT, WPARAM, LPARAM, BOOL&) { return 7; }
  void OnFinalMessage(HWND) override { ++finals; }
  int finals = 0;
};

class CSuperStatic : public CWindowImpl<CSuperStatic, CStatic> {
 public:
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override {
    return MessageMap(this, window, message, wparam, lparam, result, map_id)
        .On(WM_SETTEXT, &CSuperStatic::OnSetText)
        .On(kFirst, &CSuperStatic::OnOwn);
  }
  LRESULT OnSetText(UINT, WPARAM, LPARAM, BOOL& handled) {
    trail.push_back("settext passes");
    handled = FALSE;
    return 0;
  }
  LRESULT OnOwn(UINT, WPARAM, LPARAM, BOOL&) { return 8; }
  void OnFinalMessage(HWND) override { ++finals; }
  int finals = 0;
};

class CSuperList : public CWindowImpl<CSuperList, CListViewCtrl,
                                      CWinTraits<WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL, 0>>,
                   public CCustomDraw<CSuperList> {
 public:
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override {
    return MessageMap(this, window, message, wparam, lparam, result, map_id)
        .Chain<CCustomDraw<CSuperList>>()
        .On(LVM_INSERTITEM, &CSuperList::OnInsert)
        .OnOwn(kFirst, &CSuperList::OnOwn);
  }
  // Custom draw, as the parent's map hands it on: row 0 drawn by the list, row 1 skipped.
  DWORD OnPrePaint(int, LPNMCUSTOMDRAW) {
    trail.push_back("prepaint");
    return CDRF_NOTIFYITEMDRAW;
  }
  DWORD OnItemPrePaint(int, LPNMCUSTOMDRAW draw) {
    trail.push_back("item " + std::to_string(draw->dwItemSpec));
    return draw->dwItemSpec == 1 ? CDRF_SKIPDEFAULT : CDRF_DODEFAULT;
  }
  LRESULT OnInsert(UINT, WPARAM, LPARAM, BOOL& handled) {
    trail.push_back("insert passes");
    handled = FALSE;
    return 0;
  }
  LRESULT OnOwn(UINT, WPARAM, LPARAM, BOOL&) { return 9; }
  void OnFinalMessage(HWND) override { ++finals; }
  int finals = 0;
};

// A parent whose map hands what it leaves to its list's map (custom draw arrives there).
class CListHost : public CWindowImpl<CListHost> {
 public:
  explicit CListHost(CSuperList& list) : list_(list) {}
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override {
    return MessageMap(this, window, message, wparam, lparam, result, map_id).Chain(list_);
  }
  CSuperList& list_;
};

class ClassLibrary : public wintest::WinTest {
 protected:
  void SetUp() override {
    WinTest::SetUp();
    trail.clear();
    main_ = wintest::make_window(WS_VISIBLE);
    ASSERT_NE(main_, nullptr);
  }
  HWND main_ = nullptr;
};

std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (auto& s : v) out += (out.empty() ? "" : ",") + s;
  return out;
}

void drain() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

TEST_F(ClassLibrary, MessageMapsAnswerInOrderAndHandOnWhatTheyLeave) {
  CProbe probe;
  ASSERT_NE(probe.Create(main_, RECT{0, 0, 100, 50}, u"Probe", WS_CHILD | WS_VISIBLE), nullptr);
  // The class is one of the layer's own, with the brush the class information gave.
  WCHAR name[64];
  ASSERT_GT(GetClassNameW(probe, name, 64), 0);
  WNDCLASSW info{};
  ASSERT_TRUE(GetClassInfoW(nullptr, name, &info));
  EXPECT_EQ(info.hbrBackground, reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>(COLOR_BTNFACE + 1)));
  EXPECT_NE(info.hCursor, nullptr);
  // The layer's slot is not GWL_USERDATA: the program's value there stays its own.
  SetWindowLongW(probe, GWL_USERDATA, 4321);

  struct Case {
    const char* what;
    UINT message;
    LRESULT result;
    const char* trail;
  };
  const Case cases[] = {
      {"the first entry answers; the next is not asked", kFirst, 11, "first"},
      {"an entry passes the message on to the next", kPassed, 22, "passes,takes"},
      {"the chained base map answers after the own map", kBase, 33, "base"},
      {"own and base maps pass on; the member's map answers", kMember, 44, "passes,base passes,member"},
      {"nothing answers: the default procedure does", WM_GETTEXTLENGTH, 5, "passes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    trail.clear();
    EXPECT_EQ(SendMessageW(probe, c.message, 0, 0), c.result);
    EXPECT_EQ(joined(trail), c.trail);
  }
  EXPECT_EQ(GetWindowLongW(probe, GWL_USERDATA), 4321);
  EXPECT_EQ(probe.finals, 0);
  HWND h = probe;
  EXPECT_TRUE(DestroyWindow(h));
  EXPECT_EQ(probe.finals, 1);
  EXPECT_EQ(probe.m_hWnd, nullptr);
  // The object can make its window again.
  ASSERT_NE(probe.Create(main_, RECT{0, 0, 10, 10}, u"Again", WS_CHILD), nullptr);
  EXPECT_EQ(SendMessageW(probe, kFirst, 0, 0), 11);
  DestroyWindow(main_);  // the child goes with its parent
  EXPECT_EQ(probe.finals, 2);
}

TEST_F(ClassLibrary, FrameLaysOutItsClientGivesItTheFocusAndQuitsWhenDestroyed) {
  for (bool with_client : {true, false}) {
    SCOPED_TRACE(with_client ? "with a client" : "without a client");
    trail.clear();
    CTestFrame frame;
    ASSERT_NE(frame.CreateEx(GetModuleHandleW(nullptr), nullptr, RECT{0, 26, 200, 226}, WS_VISIBLE), nullptr);
    // The caption and the accelerator table of the frame's common resource id.
    WCHAR caption[64];
    GetWindowTextW(frame, caption, 64);
    EXPECT_EQ(std::u16string(caption), u"Frame caption");
    EXPECT_NE(frame.m_hAccel, nullptr);
    HWND client = nullptr;
    if (with_client) {
      client = wintest::make_window(WS_CHILD | WS_VISIBLE, frame, 1, RECT{0, 0, 10, 10});
      frame.m_hWndClient = client;
    }
    // WM_SIZE: the client over the whole client area; the frame's own entries after the chain
    // still see the message.
    ASSERT_TRUE(SetWindowPos(frame, nullptr, 0, 26, 180, 150, SWP_NOZORDER));
    RECT fc, cr;
    GetClientRect(frame, &fc);
    if (client) {
      GetWindowRect(client, &cr);
      POINT origin{0, 0};
      ClientToScreen(frame, &origin);
      EXPECT_EQ(cr.left, origin.x);
      EXPECT_EQ(cr.top, origin.y);
      EXPECT_EQ(cr.right - cr.left, fc.right);
      EXPECT_EQ(cr.bottom - cr.top, fc.bottom);
    }
    EXPECT_EQ(joined(trail).find("sized") != std::string::npos, true);
    // WM_SETFOCUS: the focus goes on to the client.
    SetFocus(main_);
    SetFocus(frame);
    EXPECT_EQ(GetFocus(), client ? client : static_cast<HWND>(frame));
    // WM_ERASEBKGND: swallowed with a client, passed on without one.
    trail.clear();
    HDC dc = GetDC(frame);
    EXPECT_EQ(SendMessageW(frame, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 1);
    ReleaseDC(frame, dc);
    EXPECT_EQ(joined(trail), with_client ? "" : "frame erases");
    // WM_DESTROY of a top-level frame: WM_QUIT with exit code 1.
    drain();
    HWND h = frame;
    DestroyWindow(h);
    MSG m{};
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(m.wParam, 1u);
    EXPECT_EQ(frame.finals, 1);
  }
  // A frame that is a child window posts no WM_QUIT.
  CTestFrame child;
  ASSERT_NE(child.CreateEx(GetModuleHandleW(nullptr), main_, RECT{0, 0, 50, 50}, WS_CHILD | WS_VISIBLE), nullptr);
  HWND h = child;
  DestroyWindow(h);
  MSG m{};
  EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(ClassLibrary, DialogProcedureReturnsColourBrushesAndStoresOtherResults) {
  for (bool own_proc : {false, true}) {
    SCOPED_TRACE(own_proc ? "the class's own dialog procedure" : "the layer's dialog procedure");
    CTestDialog::counted = 0;
    CTestDialog dialog;
    dialog.own_proc = own_proc;
    dialog.SetTemplateModule(GetModuleHandleW(nullptr));
    ASSERT_NE(dialog.Create(main_, 55), nullptr);
    EXPECT_TRUE(dialog.attached_at_init);
    EXPECT_EQ(dialog.init_param, 55);
    // WM_CTLCOLORSTATIC: the brush comes back directly and the message result is not touched.
    SetWindowLongW(dialog, DWL_MSGRESULT, 0);
    HWND label = GetDlgItem(dialog, 1001);
    EXPECT_EQ(SendMessageW(dialog, WM_CTLCOLORSTATIC, 0, reinterpret_cast<LPARAM>(label)),
              reinterpret_cast<LRESULT>(dialog.brush));
    EXPECT_EQ(GetWindowLongW(dialog, DWL_MSGRESULT), 0);
    // Any other handled message: its result is the dialog's message result.
    EXPECT_EQ(SendMessageW(dialog, kStored, 0, 0), 0x1234);
    EXPECT_EQ(GetWindowLongW(dialog, DWL_MSGRESULT), 0x1234);
    // Unhandled messages go to the dialog manager (it knows the dialog's font).
    EXPECT_EQ(SendMessageW(dialog, WM_GETTEXTLENGTH, 0, 0), 12);
    if (own_proc) EXPECT_GT(CTestDialog::counted, 3);
    HWND h = dialog;
    DestroyWindow(h);
    EXPECT_EQ(dialog.finals, 1);
  }
  // Modal: ended from its own command; the final message once.
  CTestDialog modal;
  modal.end_at_once = true;
  modal.SetTemplateModule(GetModuleHandleW(nullptr));
  EXPECT_EQ(modal.DoModal(main_, 3), 9);
  EXPECT_EQ(modal.init_param, 3);
  EXPECT_EQ(modal.finals, 1);
  EXPECT_EQ(modal.m_hWnd, nullptr);
  // No template of that id, or a template naming a class no program has: -1.
  CTestDialog missing;
  EXPECT_EQ(missing.DoModalFrom(GetModuleHandleW(nullptr), 399, main_), -1);
  EXPECT_EQ(missing.finals, 0);
  EXPECT_EQ(missing.DoModalFrom(GetModuleHandleW(nullptr), 301, main_), -1);
  // The dialog window that was begun is gone again, and its object was told once.
  EXPECT_EQ(missing.finals, 1);
  EXPECT_EQ(missing.m_hWnd, nullptr);
}

TEST_F(ClassLibrary, SubclassedAndSuperclassedControlsHandOnWhatTheirMapsLeave) {
  // Subclassing an existing STATIC: its own procedure answers what the map leaves.
  HWND label = CreateWindowExW(0, u"STATIC", u"Hello", WS_CHILD | WS_VISIBLE, 0, 0, 60, 12, main_, nullptr, nullptr,
                               nullptr);
  ASSERT_NE(label, nullptr);
  const auto static_proc = GetWindowLongW(label, GWL_WNDPROC);
  SetWindowLongW(label, GWL_USERDATA, 99);
  CSubclassedStatic sub;
  ASSERT_TRUE(sub.SubclassWindow(label));
  EXPECT_FALSE(CSubclassedStatic().SubclassWindow(label));  // one object a window
  EXPECT_EQ(SendMessageW(label, WM_GETTEXTLENGTH, 0, 0), 5);
  EXPECT_EQ(SendMessageW(label, kFirst, 0, 0), 7);
  EXPECT_EQ(joined(trail), "length passes");
  EXPECT_EQ(GetWindowLongW(label, GWL_USERDATA), 99);
  EXPECT_EQ(sub.UnsubclassWindow(), label);
  EXPECT_EQ(GetWindowLongW(label, GWL_WNDPROC), static_proc);
  EXPECT_EQ(SendMessageW(label, kFirst, 0, 0), 0);
  ASSERT_TRUE(sub.SubclassWindow(label));
  DestroyWindow(label);
  EXPECT_EQ(sub.finals, 1);

  // A superclass of STATIC: a class of its own whose windows are statics underneath.
  trail.clear();
  CSuperStatic super;
  ASSERT_NE(super.Create(main_, RECT{0, 20, 60, 32}, u"Start", WS_CHILD | WS_VISIBLE), nullptr);
  WCHAR name[64];
  GetClassNameW(super, name, 64);
  EXPECT_NE(std::u16string(name), u"STATIC");
  WNDCLASSW mine{}, base{};
  ASSERT_TRUE(GetClassInfoW(nullptr, name, &mine));
  ASSERT_TRUE(GetClassInfoW(nullptr, u"STATIC", &base));
  EXPECT_EQ(mine.cbWndExtra, base.cbWndExtra);
  EXPECT_EQ(super.m_pfnSuperWindowProc, base.lpfnWndProc);
  EXPECT_TRUE(SetWindowTextW(super, u"Changed"));
  WCHAR text[32];
  EXPECT_EQ(GetWindowTextW(super, text, 32), 7);
  EXPECT_EQ(std::u16string(text), u"Changed");
  EXPECT_EQ(SendMessageW(super, kFirst, 0, 0), 8);
  EXPECT_EQ(joined(trail), "settext passes");
  DestroyWindow(super);
  EXPECT_EQ(super.finals, 1);

  // A superclass of the list view: the wrapper's methods reach the list view's own procedure
  // through what the map leaves.
  trail.clear();
  CSuperList list;
  CListHost host(list);
  ASSERT_NE(host.Create(main_, RECT{0, 40, 200, 140}, u"Host", WS_CHILD | WS_VISIBLE), nullptr);
  ASSERT_NE(list.Create(host, RECT{0, 0, 200, 100}), nullptr);
  GetClassNameW(list, name, 64);
  EXPECT_NE(std::u16string(name), u"SysListView32");
  EXPECT_EQ(list.InsertColumn(0, u"Text", LVCFMT_LEFT, 150), 0);
  EXPECT_EQ(list.InsertItem(0, u"first"), 0);
  EXPECT_EQ(list.InsertItem(1, u"second"), 1);
  EXPECT_EQ(list.GetItemCount(), 2);
  EXPECT_TRUE(list.SetItemData(1, 77));
  EXPECT_EQ(list.GetItemData(1), 77u);
  EXPECT_TRUE(list.SelectItem(1));
  EXPECT_EQ(list.GetSelectedIndex(), 1);
  EXPECT_EQ(list.GetItemText(1, 0, text, 4), 3);  // cut to the buffer and terminated
  EXPECT_EQ(std::u16string(text), u"sec");
  EXPECT_EQ(SendMessageW(list, kFirst, 0, 0), 9);
  EXPECT_EQ(joined(trail), "insert passes,insert passes");
  // The stages arrive through the parent's chained map: the stage no handler was given answers
  // CDRF_DODEFAULT.
  trail.clear();
  ASSERT_TRUE(InvalidateRect(list, nullptr, TRUE));
  ASSERT_TRUE(UpdateWindow(list));
  EXPECT_EQ(joined(trail), "prepaint,item 0,item 1");
  NMCUSTOMDRAW post{};
  post.hdr.hwndFrom = list;
  post.hdr.code = NM_CUSTOMDRAW;
  post.dwDrawStage = CDDS_POSTPAINT;
  EXPECT_EQ(SendMessageW(host, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&post)), CDRF_DODEFAULT);
  // Row 0 drawn by the list (its text in ink), row 1 left undrawn (paper where its text goes).
  HDC dc = GetDC(list);
  RECT r0, r1;
  ASSERT_TRUE(list.GetItemRect(0, &r0, LVIR_LABEL));
  ASSERT_TRUE(list.GetItemRect(1, &r1, LVIR_LABEL));
  auto ink_in = [&](const RECT& r) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.left + 30; ++x) n += GetPixel(dc, x, y) == GetSysColor(COLOR_WINDOWTEXT);
    return n;
  };
  EXPECT_GT(ink_in(r0), 10);
  EXPECT_EQ(ink_in(r1), 0);
  ReleaseDC(list, dc);
  DestroyWindow(list);
  EXPECT_EQ(list.finals, 1);
}

// ---- the message loop ----

constexpr UINT kKept = WM_APP + 20;
constexpr UINT kLetThrough = WM_APP + 21;

struct Filter : CMessageFilter {
  BOOL PreTranslateMessage(MSG* msg) override {
    seen.push_back(msg->message);
    return msg->message == kKept;
  }
  std::vector<UINT> seen;
};

struct Idle : CIdleHandler {
  BOOL OnIdle() override {
    ++calls;
    messages_before = static_cast<int>(wintest::log().only({kLetThrough, WM_CHAR}).size());
    if (calls == 1) PostMessageW(target, kLetThrough, 0, 0);  // one more message, then idle again
    else PostQuitMessage(42);
    return FALSE;
  }
  HWND target = nullptr;
  int calls = 0;
  int messages_before = 0;
};

TEST_F(ClassLibrary, MessageLoopOffersMessagesToFiltersAndRunsIdleHandlersWhenTheQueueIsEmpty) {
  CMessageLoop loop;
  Filter keeping, passing;
  Idle idle;
  idle.target = main_;
  ASSERT_TRUE(loop.AddMessageFilter(&passing));
  ASSERT_TRUE(loop.AddMessageFilter(&keeping));
  EXPECT_FALSE(loop.AddMessageFilter(&keeping));
  ASSERT_TRUE(loop.AddIdleHandler(&idle));
  drain();
  wintest::log().clear();
  PostMessageW(main_, kKept, 0, 0);
  PostMessageW(main_, kLetThrough, 0, 0);
  PostMessageW(main_, WM_KEYDOWN, 'A', 1);
  EXPECT_EQ(loop.Run(), 42);
  // The filter that answered TRUE kept its message from the window and from the older filter;
  // the others were translated (the key gave a character) and dispatched.
  EXPECT_EQ(wintest::log().of(kKept).size(), 0u);
  EXPECT_EQ(wintest::log().of(kLetThrough).size(), 2u);
  EXPECT_EQ(wintest::log().of(WM_CHAR).size(), 1u);
  EXPECT_EQ(keeping.seen.front(), kKept);
  EXPECT_EQ(std::count(passing.seen.begin(), passing.seen.end(), kKept), 0);
  EXPECT_EQ(std::count(passing.seen.begin(), passing.seen.end(), kLetThrough), 2);
  // Idle work ran once the queue was empty: after the three messages, and once again after
  // the one it posted.
  EXPECT_EQ(idle.calls, 2);
  EXPECT_EQ(idle.messages_before, 3);
  EXPECT_TRUE(loop.RemoveMessageFilter(&keeping));
  EXPECT_FALSE(loop.RemoveMessageFilter(&keeping));
  EXPECT_TRUE(loop.RemoveIdleHandler(&idle));
}

TEST_F(ClassLibrary, ApplicationModuleKeepsOneLoopPerThread) {
  CAppModule module;
  ASSERT_EQ(module.Init(nullptr, GetModuleHandleW(nullptr)), S_OK);
  CMessageLoop a, b;
  EXPECT_TRUE(module.AddMessageLoop(&a));
  EXPECT_FALSE(module.AddMessageLoop(&b));
  EXPECT_EQ(module.GetMessageLoop(), &a);
  EXPECT_TRUE(module.RemoveMessageLoop());
  EXPECT_EQ(module.GetMessageLoop(), nullptr);
  module.Term();
}

// ---- CString ----

TEST(ClassLibraryString, FormsCompareTrimAndLoad) {
  struct Case {
    const char16_t* format;
    CString text;
    const char16_t* want;
  };
  CString s;
  s.Format(u"%d|%ld|%lu|%s|%02d|%04d|%.2f", -3, 70000L, 4000000000UL, u"abc", 7, 42, 2.005);
  EXPECT_EQ(s, u"-3|70000|4000000000|abc|07|0042|2.00");
  CString name(u"chan");
  s.Format(u"%s(%ld/%ld)", name, 3L, 10L);  // a CString passes as text
  EXPECT_EQ(s, u"chan(3/10)");
  EXPECT_EQ(CString(u"Feed").CompareNoCase(u"fEED"), 0);
  EXPECT_NE(CString(u"Feed").Compare(u"fEED"), 0);
  EXPECT_LT(CString(u"a").Compare(u"b"), 0);
  CString padded;
  EXPECT_TRUE(padded.LoadString(GetModuleHandleW(nullptr), 129));
  EXPECT_EQ(padded.GetLength(), 15);
  EXPECT_EQ(padded.Trim(), u"padded text");
  EXPECT_FALSE(padded.LoadString(GetModuleHandleW(nullptr), 999));
  EXPECT_TRUE(padded.IsEmpty());
  CString buffer;
  LPWSTR raw = buffer.GetBuffer(10);
  raw[0] = u'o';
  raw[1] = u'k';
  raw[2] = 0;
  buffer.ReleaseBuffer();
  EXPECT_EQ(buffer.GetLength(), 2);
  EXPECT_EQ(buffer, u"ok");
  EXPECT_EQ(CString(u"  x \t").TrimLeft(), u"x \t");
  EXPECT_EQ(CString(u"abcdef").Mid(2, 3), u"cde");
  EXPECT_EQ(CString(u"abcdef").Mid(9), u"");
}

}  // namespace
