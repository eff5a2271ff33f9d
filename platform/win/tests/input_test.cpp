/*
 * Injects keys, characters and pen events as the device would, lets a message loop deliver them,
 * and compares what the windows' recording procedure logged with the exact messages expected. Most
 * input tests clear the log after creating their windows, so that creation messages do not count,
 * and then pump the queue on the test's own thread; the first one uses a separate window thread
 * and must wait for it. The last two tests inject nothing: they check the state kept for the
 * cursor and for input contexts through the calls that set and read it.
 */
#include <tuple>
#include <vector>

#include "platform/win/input.h"
#include "platform/win/tests/win_test_support.h"

using namespace wintest;

namespace {

class Input : public WinTest {};

using Key = std::tuple<HWND, UINT, WPARAM, LPARAM>;

// The range from WM_KEYFIRST to WM_KEYLAST includes WM_CHAR, so translated characters appear among
// the presses and releases in the order they were handled.
std::vector<Key> key_messages() {
  std::vector<Key> out;
  for (auto& s : log().all())
    if (s.message >= WM_KEYFIRST && s.message <= WM_KEYLAST) out.emplace_back(s.hwnd, s.message, s.wparam, s.lparam);
  return out;
}

// Runs until the queue is empty and does not block. A WM_CHAR posted by TranslateMessage is picked
// up by a later turn of the same loop, so callers see characters handled as well.
int pump() {
  int n = 0;
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
    ++n;
  }
  return n;
}

TEST_F(Input, KeysReachTheFocusWindowWithTheirExactKeyData) {
  platform::test::FakeClockScope fake;  // for wait_for_sleepers only
  HWND main = nullptr, edit = nullptr;
  UiThread ui([&] {
    main = make_window(WS_VISIBLE);
    edit = make_window(WS_CHILD | WS_VISIBLE, main, 2, {0, 0, 100, 20});
    SetFocus(edit);
  });
  log().clear();
  ASSERT_TRUE(platform::inject_key(VK_UP, true, 1));
  ASSERT_TRUE(platform::inject_key(VK_UP, false, static_cast<LPARAM>(0xC0000001)));
  ASSERT_TRUE(platform::inject_key(VK_RETURN, true));
  ASSERT_TRUE(platform::inject_key(VK_RETURN, false));
  // Returns once the window's thread has answered, but a sent message can overtake posted ones, so
  // the wait for the sleeping loop is needed too.
  SendMessageW(main, WM_NULL, 0, 0);
  fake.wait_for_sleepers(1);  // the window's thread has taken everything
  // Data passed to inject_key arrives unchanged. Without it, Return gets scan code 0x0D in bits 16
  // to 23 and repeat count 1, so 0x000D0001; the release adds bits 30 and 31. WM_CHAR carries the
  // data of its key press.
  EXPECT_EQ(key_messages(), (std::vector<Key>{
                                {edit, WM_KEYDOWN, VK_UP, 1},
                                {edit, WM_KEYUP, VK_UP, static_cast<LPARAM>(0xC0000001)},
                                {edit, WM_KEYDOWN, VK_RETURN, 0x000D0001},  // the keypad's, with its scan code
                                {edit, WM_CHAR, u'\r', 0x000D0001},  // from TranslateMessage in the loop
                                {edit, WM_KEYUP, VK_RETURN, static_cast<LPARAM>(0xC00D0001)},
                            }));
  // The keys were injected from the test's thread but must be handled on the thread that owns the
  // window.
  for (auto& s : log().all()) EXPECT_EQ(s.thread, ui.id());
}

TEST_F(Input, KeyDataOfRepeatsCharactersAndNoTarget) {
  EXPECT_FALSE(platform::inject_key(VK_DOWN, true));  // no window takes it
  HWND w = make_window(WS_VISIBLE);
  struct Step {
    bool is_char;
    UINT code;
    bool down;
    std::optional<LPARAM> data;
    Key expected;
  };
  // Down has scan code 0x28, so the first press is 0x00280001. The second comes without a release
  // between, which sets bit 30 and gives 0x40280001; the release sets bits 30 and 31. A character
  // without data gets just the repeat count 1.
  const Step steps[] = {
      // The scan code in bits 16 to 23: never the bare 1 and 0xC0000001 that mark a prefix key.
      {false, VK_DOWN, true, std::nullopt, {w, WM_KEYDOWN, VK_DOWN, 0x00280001}},
      {false, VK_DOWN, true, std::nullopt, {w, WM_KEYDOWN, VK_DOWN, 0x40280001}},  // held: a repeat
      {false, VK_DOWN, false, std::nullopt, {w, WM_KEYUP, VK_DOWN, static_cast<LPARAM>(0xC0280001)}},
      {false, VK_UP, true, 0x00000001, {w, WM_KEYDOWN, VK_UP, 0x00000001}},  // given: as it is
      {true, u'#', true, std::nullopt, {w, WM_CHAR, u'#', 1}},
      {true, u'*', true, 0x40000001, {w, WM_CHAR, u'*', 0x40000001}},
  };
  // Everything is injected before the first message is taken, so the repeat bit has to come from
  // the keys injected so far, not from those handled.
  for (auto& s : steps) {
    if (s.is_char)
      ASSERT_TRUE(platform::inject_char(static_cast<char16_t>(s.code), s.data));
    else
      ASSERT_TRUE(platform::inject_key(s.code, s.down, s.data));
  }
  log().clear();
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);  // no translation
  std::vector<Key> expected;
  for (auto& s : steps) expected.push_back(s.expected);
  EXPECT_EQ(key_messages(), expected);
}

bool shift_seen_at_tab = false;
// Reads the state while the Tab press is being handled, since a later reading would already see
// Shift released. A negative result means the high bit is set, that is, the key is down.
LRESULT tab_watcher(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_KEYDOWN && wp == VK_TAB) shift_seen_at_tab = GetKeyState(VK_SHIFT) < 0;
  return recorder_proc(h, m, wp, lp);
}

TEST_F(Input, KeyStateIsAsOfTheMessageBeingHandled) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = tab_watcher;
  wc.lpszClassName = u"TabWatcher";
  RegisterClassW(&wc);
  CreateWindowExW(0, u"TabWatcher", u"", WS_VISIBLE, 0, 26, 240, 294, nullptr, nullptr, nullptr, nullptr);
  platform::inject_key(VK_LSHIFT, true);
  platform::inject_key(VK_TAB, true);
  platform::inject_key(VK_TAB, false);
  platform::inject_key(VK_LSHIFT, false);
  // All four events are injected but none is handled yet: the asynchronous state is already at the
  // end of the sequence, while GetKeyState follows the messages as they are taken.
  EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), 0);  // already released at the keypad
  pump();
  EXPECT_TRUE(shift_seen_at_tab);  // but held when the Tab press was handled
  // Only the high bit tells whether the key is down; the low bit is a toggle and may differ.
  EXPECT_EQ(GetKeyState(VK_SHIFT) & 0x8000, 0);

  // Letters follow Shift through TranslateMessage.
  log().clear();
  platform::inject_key(VK_SHIFT, true);
  platform::inject_key('A', true);
  platform::inject_key('A', false);
  platform::inject_key(VK_SHIFT, false);
  // Pressed after Shift is released, so the same key now gives a small letter. Only presses make
  // characters, so the two presses give two.
  platform::inject_key('A', true);
  pump();
  std::vector<WPARAM> chars;
  for (auto& s : log().of(WM_CHAR)) chars.push_back(s.wparam);
  EXPECT_EQ(chars, (std::vector<WPARAM>{u'A', u'a'}));
}

TEST_F(Input, PenInputCarriesClientPositionsToTheWindowUnderIt) {
  HWND main = make_window(WS_VISIBLE);                                     // (0,26)-(240,320)
  HWND list = make_window(WS_CHILD | WS_VISIBLE, main, 2, {20, 40, 220, 200});  // screen (20,66)-(220,226)
  log().clear();
  struct Step {
    UINT message;
    POINT screen;
    HWND target;
    WPARAM keys;
    LPARAM at;
  };
  // Positions are relative to the target's client area: the list starts at screen (20,66), so
  // (30,76) becomes (10,10), and the main window at (0,26), so (5,30) becomes (5,4). On release
  // the button no longer counts as held, so keys is 0.
  const Step steps[] = {
      {WM_LBUTTONDOWN, {30, 76}, list, MK_LBUTTON, MAKELPARAM(10, 10)},
      {WM_MOUSEMOVE, {34, 79}, list, MK_LBUTTON, MAKELPARAM(14, 13)},
      {WM_LBUTTONUP, {34, 79}, list, 0, MAKELPARAM(14, 13)},
      {WM_MOUSEMOVE, {5, 30}, main, 0, MAKELPARAM(5, 4)},
  };
  for (auto& s : steps) ASSERT_TRUE(platform::inject_pen(s.message, s.screen.x, s.screen.y));
  pump();
  std::vector<Seen> pen;
  for (auto& s : log().all())
    if (s.message >= WM_MOUSEFIRST && s.message <= WM_MOUSELAST) pen.push_back(s);
  // Must stop the test on a mismatch, because the loop indexes steps by the position in pen.
  ASSERT_EQ(pen.size(), std::size(steps));
  for (std::size_t i = 0; i < pen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pen[i].message, steps[i].message);
    EXPECT_EQ(pen[i].hwnd, steps[i].target);
    EXPECT_EQ(pen[i].wparam, steps[i].keys);
    EXPECT_EQ(pen[i].lparam, steps[i].at);
  }
  // A captured pen stays with its window, even outside it.
  SetCapture(list);
  log().clear();
  platform::inject_pen(WM_MOUSEMOVE, 5, 30);
  pump();
  ASSERT_EQ(log().of(WM_MOUSEMOVE).size(), 1u);
  EXPECT_EQ(log().of(WM_MOUSEMOVE)[0].hwnd, list);
  // The point (5,30) minus the list's origin (20,66) is (-15,-36). The macro keeps the sign;
  // LOWORD would give 65521 here.
  EXPECT_EQ(GET_X_LPARAM(log().of(WM_MOUSEMOVE)[0].lparam), -15);
  EXPECT_EQ(GET_Y_LPARAM(log().of(WM_MOUSEMOVE)[0].lparam), -36);
  // With the capture still set, the next event would go to the list instead of finding no window
  // at y = 5, above the main window's top edge at 26.
  ReleaseCapture();
  EXPECT_FALSE(platform::inject_pen(WM_MOUSEMOVE, 100, 5));  // over no window of the program
}

TEST_F(Input, CursorIsStateThatCanBeRead) {
  HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  ASSERT_NE(wait, nullptr);
  EXPECT_NE(wait, arrow);
  // Loading a system cursor again must give the same handle, so programs can compare handles.
  EXPECT_EQ(LoadCursorW(nullptr, IDC_WAIT), wait);
  EXPECT_EQ(platform::current_cursor(), nullptr);
  EXPECT_EQ(SetCursor(wait), nullptr);
  EXPECT_EQ(platform::current_cursor(), wait);
  EXPECT_EQ(SetCursor(nullptr), wait);  // no cursor
  EXPECT_EQ(platform::current_cursor(), nullptr);
  EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(12345)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

TEST_F(Input, InputContextIsDetachedAndGivenToAnotherWindowWithItsModes) {
  HWND main = make_window(WS_VISIBLE);
  HWND edit = make_window(WS_CHILD, main, 2, {0, 0, 100, 20});
  HIMC context = ImmGetContext(main);
  ASSERT_NE(context, nullptr);
  ImmReleaseContext(main, context);

  HIMC previous = ImmAssociateContext(main, nullptr);  // detach from the main window
  EXPECT_EQ(previous, context);
  EXPECT_EQ(ImmGetContext(main), nullptr);
  EXPECT_EQ(platform::ime_state(main).context, nullptr);

  // The context belongs to no window at this point; its modes must still be settable and go with
  // it to the edit window.
  ImmSetConversionStatus(previous, IME_CMODE_ALPHANUMERIC, IME_SMODE_PHRASEPREDICT);
  ImmAssociateContext(edit, previous);
  // The odd start value shows whether the call writes its result: an untouched 99 would be passed
  // on as the sentence mode and fail the check below.
  DWORD conversion = 99, sentence = 99;
  ASSERT_TRUE(ImmGetConversionStatus(previous, &conversion, &sentence));
  // Native, full-width, roman; the sentence mode kept.
  ASSERT_TRUE(ImmSetConversionStatus(previous, IME_CMODE_NATIVE | IME_CMODE_FULLSHAPE | IME_CMODE_ROMAN, sentence));
  auto state = platform::ime_state(edit);
  EXPECT_EQ(state.context, previous);
  // Native 1, full-width 8 and roman 16 add up to 25.
  EXPECT_EQ(state.conversion, 25u);
  EXPECT_EQ(state.sentence, IME_SMODE_PHRASEPREDICT);

  HIMC bogus = reinterpret_cast<HIMC>(static_cast<uintptr_t>(0x1234));
  EXPECT_FALSE(ImmSetConversionStatus(bogus, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // The edit window does have a context, so null here means refusal and not that there was none
  // before.
  EXPECT_EQ(ImmAssociateContext(edit, bogus), nullptr);
  EXPECT_EQ(platform::ime_state(edit).context, previous);  // unchanged by the refused call
}

}  // namespace
