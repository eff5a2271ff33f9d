// Message boxes: what they journal, how they are answered, their keys.
#include <gtest/gtest.h>

#include <functional>

#include "platform/api/user.h"
#include "platform/controls/message_box.h"
#include "platform/device/journal.h"
#include "platform/win/input.h"
#include "platform/win/tests/win_test_support.h"

namespace {

// A window whose timer runs the test's step while the message box's loop runs.
std::function<void()> step;
// The step runs on the thread that is blocked in MessageBoxW, because the box's own loop
// dispatches this window's timer.
LRESULT stepping_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_TIMER && wp == 7) {
    // A timer repeats until killed, so it is stopped before the step runs; otherwise the step
    // could run again every 10 ms while the box is up.
    KillTimer(h, 7);
    if (step) step();
    return 0;
  }
  return DefWindowProcW(h, m, wp, lp);
}

class MessageBoxes : public wintest::WinTest {
 protected:
  void SetUp() override {
    WinTest::SetUp();
    WNDCLASSW wc{};
    wc.lpfnWndProc = stepping_proc;
    wc.lpszClassName = u"Stepping";
    RegisterClassW(&wc);
    main_ = CreateWindowExW(0, u"Stepping", u"Main", WS_VISIBLE, 0, 26, 240, 294, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(main_, nullptr);
  }
  void TearDown() override {
    // The steps capture locals of the test by reference, and this global outlives them.
    step = nullptr;
    WinTest::TearDown();
  }
  // Runs `then` shortly after the box is up.
  void after_showing(std::function<void()> then) {
    // Call this before MessageBoxW, which does not return until the box is answered. Timer id 7 is
    // the one stepping_proc looks for.
    step = std::move(then);
    SetTimer(main_, 7, 10, nullptr);
  }
  HWND main_ = nullptr;
};

TEST_F(MessageBoxes, TheMessageGoesToTheJournalAndAnAnswerEndsIt) {
  bool answered = false;
  after_showing([&] { answered = platform::controls::answer_message_box(IDOK); });
  EXPECT_EQ(MessageBoxW(main_, u"アプリを再起動します", u"Roventa", MB_OK), IDOK);
  EXPECT_TRUE(answered);
  auto records = platform::read_journal(device_.device());
  ASSERT_FALSE(records.empty());
  const auto& r = records.back();
  EXPECT_EQ(r["event"], "message_box");
  EXPECT_EQ(r["text"], "アプリを再起動します");
  EXPECT_EQ(r["caption"], "Roventa");
  EXPECT_EQ(r["buttons"], "ok");
  EXPECT_EQ(r["owner"], std::to_string(reinterpret_cast<std::uintptr_t>(main_)));
  // By the time MessageBoxW returns, the box's window is gone and its owner takes input again.
  EXPECT_EQ(FindWindowW(platform::controls::kMessageBoxClass, nullptr), nullptr);
  EXPECT_TRUE(IsWindowEnabled(main_));
}

TEST_F(MessageBoxes, KeysPressTheDefaultButtonAndEscapeOnlyWhereThereIsCancel) {
  after_showing([] {
    platform::inject_key(VK_ESCAPE, true);  // a yes/no box has no Cancel: nothing happens
    platform::inject_key(VK_ESCAPE, false);
    platform::inject_key(VK_RETURN, true);  // the second button is the default
  });
  EXPECT_EQ(MessageBoxW(main_, u"Save?", u"Question", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2), IDNO);
  after_showing([] { platform::inject_key(VK_ESCAPE, true); });
  EXPECT_EQ(MessageBoxW(main_, u"Go on?", u"", MB_OKCANCEL), IDCANCEL);
  // With OK as the only button, Escape gives IDOK. The timer belongs to main_, so it fires even
  // though the box has no owner.
  after_showing([] { platform::inject_key(VK_ESCAPE, true); });
  EXPECT_EQ(MessageBoxW(nullptr, u"Done", nullptr, MB_OK | MB_ICONINFORMATION), IDOK);  // no owner
}

TEST_F(MessageBoxes, AnAnswerWithoutSuchAButtonIsRefused) {
  // Starts at -1 so that a step that never ran differs from an accepted answer (0) and a refused
  // one (1).
  int refused = -1;
  after_showing([&] {
    refused = platform::controls::answer_message_box(IDCANCEL) ? 0 : 1;
    // The refused IDCANCEL leaves the box up, so a valid answer must follow or MessageBoxW would
    // keep waiting.
    platform::controls::answer_message_box(IDYES);
  });
  EXPECT_EQ(MessageBoxW(main_, u"Really?", u"Ask", MB_YESNO), IDYES);
  EXPECT_EQ(refused, 1);
  EXPECT_FALSE(platform::controls::answer_message_box(IDOK));  // no box
  // An owner that is not a window makes the call return 0 at once; no step is armed here to answer
  // a box.
  EXPECT_EQ(MessageBoxW(reinterpret_cast<HWND>(0x7FFFFFF0), u"x", u"y", MB_OK), 0);
}

}  // namespace
