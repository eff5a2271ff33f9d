/*
 * Tests the table of windows and classes: registration, creation and destruction, tree and
 * stacking order, geometry, text, focus, activation and window longs. The recorder class writes
 * each message to the shared log before the default procedure handles it, so a test can act on a
 * window and then compare both the logged messages and the state the query calls return. Where
 * earlier messages would get in the way, the log is cleared just before the step under test.
 * Windows still alive at the end of a test are ended by the fixture's TearDown.
 */
#include <string>
#include <vector>

#include "platform/win/tests/win_test_support.h"

using namespace wintest;

namespace {

class WindowTable : public WinTest {};

// Two overloads, because WM_ACTIVATE carries the other window in lParam and the focus messages
// carry it in wParam.
HWND as_hwnd(LPARAM v) { return reinterpret_cast<HWND>(v); }
HWND as_hwnd(WPARAM v) { return reinterpret_cast<HWND>(v); }

TEST_F(WindowTable, ClassesAreRegisteredOnceAndNamedWithoutRegardToCase) {
  // Makes sure "Recorder" is registered, whichever test runs first, so that the upper-case name
  // below collides with it.
  recorder_class();
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"RECORDER";
  EXPECT_EQ(RegisterClassW(&wc), 0);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  wc.lpszClassName = u"Plain";
  ATOM atom = RegisterClassW(&wc);
  ASSERT_NE(atom, 0);
  // The atom stands in for the class name, so the class is found without any string.
  HWND w = CreateWindowExW(0, MAKEINTATOM(atom), u"", 0, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  char16_t name[16];
  // The result counts characters without the terminator: five for "Plain".
  EXPECT_EQ(GetClassNameW(w, name, 16), 5);
  EXPECT_EQ(std::u16string(name), u"Plain");
  // A class cannot go while a window of it exists; the same call succeeds once w is destroyed.
  EXPECT_FALSE(UnregisterClassW(u"plain", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
  DestroyWindow(w);
  EXPECT_TRUE(UnregisterClassW(u"plain", nullptr));
  EXPECT_FALSE(UnregisterClassW(u"plain", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);
  EXPECT_EQ(CreateWindowExW(0, u"Plain", u"", 0, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
  // A child window needs a parent, and make_window passes none by default.
  EXPECT_EQ(make_window(WS_CHILD), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_TLW_WITH_WSCHILD);
}

TEST_F(WindowTable, CreationSendsItsMessagesInOrderAndAVisibleWindowIsActivated) {
  HWND w = make_window(WS_VISIBLE);
  ASSERT_NE(w, nullptr);
  // The filter drops other messages but keeps repeats, so a second WM_SIZE would fail this as
  // surely as a wrong order.
  EXPECT_EQ(log().only({WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW, WM_ACTIVATE, WM_SETFOCUS}),
            (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW, WM_ACTIVATE, WM_SETFOCUS}));
  // The default rectangle runs from 26 to 320, giving a height of 294; without a frame the client
  // area has the same size. The width is in the low word.
  EXPECT_EQ(log().of(WM_SIZE)[0].lparam, MAKELPARAM(240, 294));
  EXPECT_EQ(log().of(WM_MOVE)[0].lparam, MAKELPARAM(0, 26));
  EXPECT_EQ(GetActiveWindow(), w);
  EXPECT_EQ(GetForegroundWindow(), w);
  EXPECT_EQ(GetFocus(), w);
  EXPECT_TRUE(IsWindowVisible(w));
}

// Logs the message and runs the default handling first, then answers WM_CREATE with -1, which
// tells CreateWindowExW to give up.
LRESULT refuse_creation(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  LRESULT r = recorder_proc(h, m, wp, lp);
  return m == WM_CREATE ? -1 : r;
}

TEST_F(WindowTable, WindowThatRefusesCreationIsDestroyed) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = refuse_creation;
  wc.lpszClassName = u"Refusing";
  RegisterClassW(&wc);
  EXPECT_EQ(CreateWindowExW(0, u"Refusing", u"", WS_VISIBLE, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr), nullptr);
  // WM_SHOWWINDOW is in the filter but not in the expected list, which proves that the window was
  // never shown despite WS_VISIBLE.
  EXPECT_EQ(log().only({WM_CREATE, WM_DESTROY, WM_NCDESTROY, WM_SHOWWINDOW}),
            (std::vector<UINT>{WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
  // CreateWindowExW returned null, so the log is the one place left to get the handle from.
  EXPECT_FALSE(IsWindow(log().of(WM_CREATE)[0].hwnd));
}

TEST_F(WindowTable, DestroyingGoesParentFirstThenChildrenFirstAndTakesOwnedWindows) {
  HWND top = make_window(WS_VISIBLE);
  HWND child = make_window(WS_CHILD | WS_VISIBLE, top, 1, {0, 0, 50, 50});
  HWND grandchild = make_window(WS_CHILD | WS_VISIBLE, child, 2, {0, 0, 10, 10});
  // The same parent argument makes an owner here, since the style is WS_POPUP and not WS_CHILD.
  HWND popup = make_window(WS_POPUP, top, 0, {0, 0, 20, 20});
  log().clear();
  ASSERT_TRUE(DestroyWindow(top));
  std::vector<std::pair<UINT, HWND>> order;
  for (auto& s : log().all())
    if (s.message == WM_DESTROY || s.message == WM_NCDESTROY) order.push_back({s.message, s.hwnd});
  // The owned popup is finished completely before top hears anything. Then WM_DESTROY goes down
  // the tree from top to grandchild, and WM_NCDESTROY comes back up, so a parent outlives its
  // children.
  EXPECT_EQ(order, (std::vector<std::pair<UINT, HWND>>{{WM_DESTROY, popup},
                                                       {WM_NCDESTROY, popup},
                                                       {WM_DESTROY, top},
                                                       {WM_DESTROY, child},
                                                       {WM_DESTROY, grandchild},
                                                       {WM_NCDESTROY, grandchild},
                                                       {WM_NCDESTROY, child},
                                                       {WM_NCDESTROY, top}}));
  for (HWND h : {top, child, grandchild, popup}) EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(DestroyWindow(top));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(GetForegroundWindow(), nullptr);
}

TEST_F(WindowTable, OnlyTheOwningThreadDestroysAWindow) {
  HWND w = make_window(0);
  // Both start with values the test does not expect, so a pass can only come from what the thread
  // stored.
  BOOL result = TRUE;
  DWORD error = 0;
  std::thread([&] {
    result = DestroyWindow(w);
    // The last error is kept per thread, so it must be read on the thread that made the failing
    // call.
    error = GetLastError();
  }).join();
  EXPECT_FALSE(result);
  EXPECT_EQ(error, ERROR_ACCESS_DENIED);
  EXPECT_TRUE(IsWindow(w));
}

TEST_F(WindowTable, TreeRelationsIdsAndFinding) {
  HWND main = make_window(WS_VISIBLE, nullptr, 0, {0, 26, 240, 320}, u"Tripvane");
  HWND first = make_window(WS_CHILD, main, 10);
  HWND second = make_window(WS_CHILD, main, 11);
  HWND dialog = make_window(WS_POPUP, main);
  // Owned but neither a popup nor a child: GetParent gives null for it, and only GW_OWNER shows
  // the link to main.
  HWND owned_plain = make_window(0, main);
  EXPECT_EQ(GetParent(first), main);
  EXPECT_EQ(GetParent(dialog), main);  // a popup's parent is its owner
  EXPECT_EQ(GetParent(owned_plain), nullptr);
  EXPECT_EQ(GetWindow(owned_plain, GW_OWNER), main);
  EXPECT_EQ(GetParent(main), nullptr);
  EXPECT_EQ(GetWindow(main, GW_CHILD), first);  // creation order is the order among siblings
  EXPECT_EQ(GetWindow(first, GW_HWNDNEXT), second);
  EXPECT_EQ(GetWindow(second, GW_HWNDPREV), first);
  EXPECT_EQ(GetWindow(second, GW_HWNDNEXT), nullptr);
  EXPECT_EQ(GetDlgItem(main, 11), second);
  EXPECT_EQ(GetDlgCtrlID(first), 10);
  EXPECT_EQ(GetDlgItem(main, 99), nullptr);
  EXPECT_TRUE(IsChild(main, second));
  // Being owned does not make a window a descendant.
  EXPECT_FALSE(IsChild(main, dialog));
  // Class and title are both compared without regard to case; a null for either one matches
  // anything.
  EXPECT_EQ(FindWindowW(u"recorder", u"TRIPVANE"), main);
  EXPECT_EQ(FindWindowW(nullptr, u"Tripvane"), main);
  EXPECT_EQ(FindWindowW(u"Recorder", u"Other"), nullptr);
  EXPECT_EQ(FindWindowW(u"Nothing", nullptr), nullptr);
  DWORD pid = 0;
  EXPECT_EQ(GetWindowThreadProcessId(first, &pid), GetCurrentThreadId());
  EXPECT_EQ(pid, GetCurrentProcessId());
}

TEST_F(WindowTable, StackingOrderOfTopLevelWindowsKeepsOwnedWindowsAboveTheirOwner) {
  HWND a = make_window(WS_VISIBLE);
  HWND owned = make_window(WS_POPUP | WS_VISIBLE, a, 0, {0, 0, 10, 10});
  HWND b = make_window(WS_VISIBLE);
  HWND desktop = GetDesktopWindow();
  // Walks the desktop's children from the topmost window down.
  auto order = [&] {
    std::vector<HWND> out;
    for (HWND h = GetWindow(desktop, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) out.push_back(h);
    return out;
  };
  // The newest window, b, is on top, and the popup sits directly above its owner.
  EXPECT_EQ(order(), (std::vector<HWND>{b, owned, a}));
  // The handle has its lowest bit set and must still be taken as a. Bringing a forward takes its
  // popup along, so b drops to the bottom.
  EXPECT_TRUE(SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(a) | 1)));
  EXPECT_EQ(order(), (std::vector<HWND>{owned, a, b}));
  EXPECT_EQ(GetForegroundWindow(), a);
  // The zeros for position and size are ignored because of SWP_NOMOVE and SWP_NOSIZE. Only the
  // order changes; with SWP_NOACTIVATE a stays the foreground window although b is above it.
  SetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(order(), (std::vector<HWND>{b, owned, a}));
  EXPECT_EQ(GetForegroundWindow(), a);
  SetWindowPos(b, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(order(), (std::vector<HWND>{owned, a, b}));
}

TEST_F(WindowTable, GeometryOfWindowsAndTheirClientAreas) {
  // With defaults for position and size the window is expected to fill the 240 by 320 screen below
  // the strip.
  HWND top = CreateWindowExW(0, recorder_class(), u"", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  RECT r;
  ASSERT_TRUE(GetWindowRect(top, &r));
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 26);  // below the title strip
  EXPECT_EQ(r.right, 240);
  EXPECT_EQ(r.bottom, 320);
  // The rectangle is relative to the parent's client area: 100 by 20 pixels at (10, 20), which is
  // (10, 46) on the screen.
  HWND edit = make_window(WS_CHILD | WS_VISIBLE | WS_BORDER, top, 2, {10, 20, 110, 40});
  GetClientRect(edit, &r);
  EXPECT_EQ(r.right, 98);  // inside its one-pixel border
  EXPECT_EQ(r.bottom, 18);
  GetWindowRect(edit, &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 46);
  // The client origin lies one border pixel inside the window: (10 + 1, 46 + 1). Taking away top's
  // origin (0, 26) then gives (11, 21).
  POINT p{0, 0};
  ClientToScreen(edit, &p);
  EXPECT_EQ(p.x, 11);
  EXPECT_EQ(p.y, 47);
  ScreenToClient(top, &p);
  EXPECT_EQ(p.x, 11);
  EXPECT_EQ(p.y, 21);
  // Starts at (1, 1) in the edit's client area, whose origin is (11, 21) in top, so the sum is
  // (12, 22).
  POINT q{1, 1};
  MapWindowPoints(edit, top, &q, 1);
  EXPECT_EQ(q.x, 12);
  EXPECT_EQ(q.y, 22);

  struct Probe {
    POINT screen;
    HWND expected;
  };
  HWND hidden = make_window(WS_CHILD, top, 3, {200, 200, 230, 230});
  HWND disabled = make_window(WS_CHILD | WS_VISIBLE | WS_DISABLED, top, 4, {150, 100, 200, 150});
  (void)hidden;
  (void)disabled;
  // In order: inside the edit; just left of it; over the hidden child; over the disabled child;
  // the last pixel of top, as right and bottom edges are exclusive; and above top, at y 10. Hidden
  // and disabled children are passed over in favour of their parent.
  const Probe probes[] = {
      {{15, 50}, edit}, {{5, 50}, top}, {{215, 240}, top}, {{160, 140}, top}, {{239, 319}, top}, {{100, 10}, GetDesktopWindow()},
  };
  for (auto& probe : probes) {
    // Adds the point to a failure message, since the checks of all probes share one line.
    SCOPED_TRACE(testing::Message() << probe.screen.x << "," << probe.screen.y);
    EXPECT_EQ(WindowFromPoint(probe.screen), probe.expected);
  }
}

TEST_F(WindowTable, MovingTellsTheWindowOnlyWhatChanged) {
  HWND w = make_window(0, nullptr, 0, {0, 26, 240, 320});
  log().clear();
  // The last numbers are width and height, not the far corner. The height drops from 294 to 268
  // while the position stays, so WM_SIZE is expected and WM_MOVE is not.
  MoveWindow(w, 0, 26, 240, 268, FALSE);  // shrink by a 26-pixel bar
  EXPECT_EQ(log().only({WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}),
            (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_SIZE}));
  EXPECT_EQ(log().of(WM_SIZE)[0].lparam, MAKELPARAM(240, 268));
  EXPECT_EQ(log().of(WM_SIZE)[0].wparam, SIZE_RESTORED);
  log().clear();
  // SWP_NOSIZE makes the zero width and height meaningless, so the window moves without becoming
  // empty.
  SetWindowPos(w, nullptr, 5, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(log().only({WM_MOVE, WM_SIZE}), (std::vector<UINT>{WM_MOVE}));
  EXPECT_EQ(log().of(WM_MOVE)[0].lparam, MAKELPARAM(5, 30));
}

TEST_F(WindowTable, TextEnableAndShow) {
  HWND w = make_window(WS_VISIBLE, nullptr, 0, {0, 26, 240, 320}, u"First");
  char16_t buffer[8];
  EXPECT_EQ(GetWindowTextLengthW(w), 5);
  EXPECT_TRUE(SetWindowTextW(w, u"A longer title"));
  // Eight units hold seven characters and the terminator.
  EXPECT_EQ(GetWindowTextW(w, buffer, 8), 7);  // cut to fit, terminated
  EXPECT_EQ(std::u16string(buffer), u"A longe");
  EXPECT_EQ(FindWindowW(nullptr, u"a longer title"), w);

  HWND child = make_window(WS_CHILD | WS_VISIBLE, w, 1, {0, 0, 10, 10});
  SetFocus(child);
  // The result tells whether the window was disabled before the call, not whether the call worked.
  EXPECT_FALSE(EnableWindow(child, FALSE));  // was enabled
  EXPECT_TRUE(EnableWindow(child, FALSE));   // already disabled
  EXPECT_FALSE(IsWindowEnabled(child));
  EXPECT_EQ(GetFocus(), nullptr);  // a disabled window loses the focus
  // Two calls to disable, one message: the second call changed nothing.
  ASSERT_EQ(log().of(WM_ENABLE).size(), 1u);
  EXPECT_EQ(log().of(WM_ENABLE)[0].wparam, static_cast<WPARAM>(FALSE));
  EnableWindow(child, TRUE);

  EXPECT_TRUE(ShowWindow(w, SW_HIDE));   // was visible
  EXPECT_FALSE(ShowWindow(w, SW_HIDE));  // was not
  // The child keeps its own visible style, but visibility also depends on its parents. That is why
  // it shows again below without a ShowWindow of its own.
  EXPECT_FALSE(IsWindowVisible(child));  // hidden with its parent
  // The point lies in both w and the child, which covers y 26 to 35 on the screen, so neither may
  // be found while w is hidden.
  EXPECT_EQ(WindowFromPoint(POINT{5, 30}), GetDesktopWindow());
  EXPECT_FALSE(ShowWindow(w, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(child));
}

TEST_F(WindowTable, ActivationAndFocusMessagesNameTheOtherWindow) {
  HWND a = make_window(WS_VISIBLE);
  HWND a_child = make_window(WS_CHILD | WS_VISIBLE, a, 1, {0, 0, 10, 10});
  log().clear();
  HWND b = make_window(WS_VISIBLE);
  auto activations = log().of(WM_ACTIVATE);
  // The old window is told first that it loses activation, then the new one that it gains it, and
  // each message names the other window.
  ASSERT_EQ(activations.size(), 2u);
  EXPECT_EQ(activations[0].hwnd, a);
  EXPECT_EQ(LOWORD(activations[0].wparam), WA_INACTIVE);
  EXPECT_EQ(as_hwnd(activations[0].lparam), b);
  EXPECT_EQ(activations[1].hwnd, b);
  EXPECT_EQ(LOWORD(activations[1].wparam), WA_ACTIVE);
  EXPECT_EQ(as_hwnd(activations[1].lparam), a);

  log().clear();
  EXPECT_EQ(SetFocus(a_child), b);  // brings its window forward and takes the focus from b
  EXPECT_EQ(GetActiveWindow(), a);
  auto kill = log().of(WM_KILLFOCUS);
  auto set = log().of(WM_SETFOCUS);
  // Checked first because back() on an empty vector is undefined.
  ASSERT_FALSE(kill.empty());
  ASSERT_FALSE(set.empty());
  EXPECT_EQ(set.back().hwnd, a_child);
  // The focus travels in two steps: activating a moves it from b to a, then SetFocus moves it on
  // to the child. The last window to lose it is therefore a, not b.
  EXPECT_EQ(kill.back().hwnd, a);
  EXPECT_EQ(as_hwnd(kill.back().wparam), a_child);
  EXPECT_EQ(GetFocus(), a_child);

  // The active window goes: the one below it takes over.
  DestroyWindow(a);
  // The child that had the focus went with a, so b has to receive both activation and focus.
  EXPECT_EQ(GetForegroundWindow(), b);
  EXPECT_EQ(GetFocus(), b);
}

// The gate opens only after the new window is active, so creation would hang here if it waited for
// an answer from the busy thread.
TEST_F(WindowTable, ActivationDoesNotWaitForAThreadThatIsNotPumping) {
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HWND theirs = nullptr;
  std::thread busy([&] {
    theirs = make_window(WS_VISIBLE);
    SetEvent(made);
    WaitForSingleObject(gate, INFINITE);  // busy: takes no messages for now
    MSG m;
    // Looking at the queue also delivers messages sent from other threads, even with PM_NOREMOVE,
    // so the window learns here that it lost activation.
    PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // then hears what happened meanwhile
  });
  WaitForSingleObject(made, INFINITE);
  // The other window is complete by now, so its own activation is out of the log before mine is
  // created.
  log().clear();
  HWND mine = make_window(WS_VISIBLE);  // returns although the other thread is busy
  EXPECT_EQ(GetForegroundWindow(), mine);
  EXPECT_EQ(GetFocus(), mine);
  SetEvent(gate);
  // The thread must be finished before the log is searched, or its late message might not be there
  // yet.
  busy.join();
  bool told = false;
  for (auto& s : log().of(WM_ACTIVATE))
    if (s.hwnd == theirs && LOWORD(s.wparam) == WA_INACTIVE && as_hwnd(s.lparam) == mine) told = true;
  EXPECT_TRUE(told);
  CloseHandle(gate);
  CloseHandle(made);
}

// WM_ACTIVATE reaches neither the log nor DefWindowProcW, whose usual handling gives an activated
// window the focus.
LRESULT activation_without_default(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_ACTIVATE) return 0;  // handled here, never passed on
  return recorder_proc(h, m, wp, lp);
}

TEST_F(WindowTable, WindowThatKeepsActivationToItselfStillGetsTheFocus) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = activation_without_default;
  wc.lpszClassName = u"SelfActivating";
  RegisterClassW(&wc);
  HWND w = CreateWindowExW(0, u"SelfActivating", u"", WS_VISIBLE, 0, 26, 240, 294, nullptr, nullptr, nullptr, nullptr);
  // The focus must therefore come from somewhere other than the default procedure.
  EXPECT_EQ(GetFocus(), w);
}

// A window procedure has no object to work on, so the saved procedure and the list are static.
// This serves one subclassed window at a time, and the list must be cleared before use.
struct Subclass {
  static inline WNDPROC previous = nullptr;
  static inline std::vector<UINT> seen;
  static LRESULT proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    seen.push_back(m);
    if (m == WM_USER + 1) return 77;  // swallowed
    return CallWindowProcW(previous, h, m, wp, lp);
  }
};

TEST_F(WindowTable, SubclassingChainsToThePreviousProcedureAndLongsHoldPointers) {
  HWND w = make_window(0);
  Subclass::seen.clear();
  // SetWindowLongW returns the procedure it replaces. It must be stored before any message is
  // passed on, because proc calls through it.
  Subclass::previous = reinterpret_cast<WNDPROC>(SetWindowLongW(w, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(Subclass::proc)));
  EXPECT_EQ(Subclass::previous, recorder_proc);
  log().clear();
  EXPECT_EQ(SendMessageW(w, WM_USER + 1, 0, 0), 77);
  SendMessageW(w, WM_USER + 2, 0, 0);
  EXPECT_EQ(Subclass::seen, (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
  // Both messages reached the subclass, but the first was answered there with 77 and never got to
  // recorder_proc.
  EXPECT_EQ(log().only({WM_USER + 1, WM_USER + 2}), (std::vector<UINT>{WM_USER + 2}));
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongW(w, GWL_WNDPROC)), Subclass::proc);

  int object = 0;
  EXPECT_EQ(SetWindowLongW(w, GWL_USERDATA, reinterpret_cast<LONG_PTR>(&object)), 0);
  // Zero is both the old value of the slot and the failure result, so only the last error tells
  // them apart.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(reinterpret_cast<int*>(GetWindowLongW(w, GWL_USERDATA)), &object);
  // The class has 8 extra bytes: two 32-bit slots, each holding a whole pointer here.
  SetWindowLongW(w, 0, reinterpret_cast<LONG_PTR>(&object));
  // The index counts bytes, so 4 is the second slot; writing it must leave the pointer at 0 whole.
  SetWindowLongW(w, 4, -5);
  EXPECT_EQ(reinterpret_cast<int*>(GetWindowLongW(w, 0)), &object);
  EXPECT_EQ(GetWindowLongW(w, 4), -5);
  // The extra bytes run from 0 to 7, so 8 is the first index outside them.
  EXPECT_EQ(GetWindowLongW(w, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
  EXPECT_EQ(GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE, 0);
  SetWindowLongW(w, GWL_ID, 5);
  EXPECT_EQ(GetWindowLongW(w, GWL_ID), 5);
  EXPECT_EQ(GetWindowLongW(reinterpret_cast<HWND>(0x7770), GWL_STYLE), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowTable, CloseByDefaultDestroysAndAThreadsWindowsEndWithIt) {
  HWND w = make_window(WS_VISIBLE);
  // The recorder passes WM_CLOSE on, and the default procedure answers it by destroying the
  // window.
  SendMessageW(w, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(log().only({WM_CLOSE, WM_DESTROY}), (std::vector<UINT>{WM_CLOSE, WM_DESTROY}));

  HWND other = nullptr;
  // The thread never destroys its window; after the join the thread is gone, and the window must
  // be gone too.
  std::thread([&] { other = make_window(WS_VISIBLE); }).join();
  EXPECT_FALSE(IsWindow(other));
  // Any recorder window would match a null title, so this shows that neither of the two is left.
  EXPECT_EQ(FindWindowW(u"Recorder", nullptr), nullptr);
}

}  // namespace
