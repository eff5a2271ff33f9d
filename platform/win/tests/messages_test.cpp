/*
 * Exercises message queues from the caller's side: the order and filtering of posted messages,
 * sends that cross threads, refusals with their error codes, and waits that mix messages with
 * events. Many tests use the test thread's own queue and pump it by hand, while UiThread or
 * std::thread provides the other party. Where a wait must be observed in progress, a
 * FakeClockScope is active and the test first waits for a given number of sleepers, then advances
 * the clock or sets an event. Without that step the outcome would depend on which thread ran
 * first.
 */
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "platform/api/threads.h"
#include "platform/win/tests/win_test_support.h"

using namespace wintest;

namespace {

// An empty fixture: it gives these tests a suite name of their own on top of the shared WinTest
// setup.
class Messages : public WinTest {};

// Each rule builds its own windows and threads and checks one thing the queues guarantee.
struct Rule {
  const char* name;
  std::function<void()> check;
};

// WM_USER + 7 returns the handling thread's id plus wParam, so a sender can tell where the
// procedure ran: on thread 300 with wParam 5 the answer is 305. What it does not handle goes to
// recorder_proc.
LRESULT answer_on_own_thread(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_USER + 7) return static_cast<LRESULT>(GetCurrentThreadId()) + static_cast<LRESULT>(wp);
  if (m == WM_USER + 8) {
    PostMessageW(h, WM_USER + 9, 1, 0);
    PostMessageW(h, WM_USER + 9, 2, 0);
    // The quit request is kept apart from the posted messages and reported once they are gone, so
    // the loop sees 1, 2, 3 and then WM_QUIT carrying 42.
    PostQuitMessage(42);
    PostMessageW(h, WM_USER + 9, 3, 0);  // posted after the quit request: still delivered first
    return 0;
  }
  return recorder_proc(h, m, wp, lp);
}

LPCWSTR answering_class() {
  // The initialiser of a local static runs once, even with threads racing to it, so the class is
  // registered on the first call and later calls from either the test thread or a UiThread just
  // return the name.
  static bool once = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = answer_on_own_thread;
    wc.lpszClassName = u"Answering";
    return RegisterClassW(&wc) != 0;
  }();
  (void)once;
  return u"Answering";
}

TEST_F(Messages, RulesOfTheQueues) {
  const Rule rules[] = {
      {"posted messages arrive in the order they were posted",
       [] {
         HWND w = make_window(0);
         // lParam is ten times wParam, so a mixed-up pair shows: message 3 must carry 30.
         for (WPARAM i = 0; i < 5; ++i) ASSERT_TRUE(PostMessageW(w, WM_USER + 1, i, static_cast<LPARAM>(i * 10)));
         // Continues the series with 5 and 50, so one loop can check all six. Being addressed to
         // the thread, it arrives with a null window.
         ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_USER + 2, 5, 50));
         for (WPARAM i = 0; i < 6; ++i) {
           MSG m;
           ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
           EXPECT_EQ(m.wParam, i);
           EXPECT_EQ(m.lParam, static_cast<LPARAM>(i * 10));
           EXPECT_EQ(m.hwnd, i < 5 ? w : nullptr);
           EXPECT_EQ(m.message, i < 5 ? WM_USER + 1 : WM_USER + 2);
         }
         DestroyWindow(w);
       }},
      {"a message sent from another thread is handled while the receiver waits in GetMessage",
       [] {
         HWND w = nullptr;
         // The send below reads w straight away, so the UiThread constructor has to have run this
         // lambda before it returns.
         UiThread ui([&] { w = CreateWindowExW(0, answering_class(), u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr); });
         LRESULT r = SendMessageW(w, WM_USER + 7, 5, 0);
         EXPECT_EQ(r, static_cast<LRESULT>(ui.id()) + 5);  // computed on the window's own thread
       }},
      {"WM_QUIT ends the loop with its code, after the messages posted before it",
       [] {
         HWND w = CreateWindowExW(0, answering_class(), u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
         PostMessageW(w, WM_USER + 8, 0, 0);
         std::vector<WPARAM> order;
         MSG m;
         BOOL r;
         // GetMessageW returns 0 for WM_QUIT and -1 for an error. Both end this loop, and the
         // check of r after it tells them apart.
         while ((r = GetMessageW(&m, nullptr, 0, 0)) > 0) {
           if (m.message == WM_USER + 9) order.push_back(m.wParam);
           DispatchMessageW(&m);
         }
         EXPECT_EQ(r, FALSE);
         EXPECT_EQ(m.message, WM_QUIT);
         EXPECT_EQ(m.wParam, 42u);
         EXPECT_EQ(order, (std::vector<WPARAM>{1, 2, 3}));
         DestroyWindow(w);
       }},
      {"a post to a destroyed window fails with the invalid window handle error",
       [] {
         HWND w = make_window(0);
         ASSERT_TRUE(DestroyWindow(w));
         // Cleared so that the code read after the post was set by the post and not left over from
         // earlier calls.
         SetLastError(0);
         EXPECT_FALSE(PostMessageW(w, WM_USER, 0, 0));
         EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
         EXPECT_EQ(SendMessageW(w, WM_USER, 0, 0), 0);
         EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
       }},
      {"a post to a thread without a queue fails with the invalid thread error",
       [] {
         EXPECT_FALSE(PostThreadMessageW(0, WM_USER, 0, 0));
         EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
         DWORD other = 0;
         // Joined before the post, so the id belongs to a thread that has ended and that made no
         // window or message call while it ran.
         std::thread([&] { other = GetCurrentThreadId(); }).join();
         EXPECT_FALSE(PostThreadMessageW(other, WM_USER, 0, 0));
         EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
       }},
      {"a message is only taken when the filter allows it, and peeking leaves it",
       [] {
         // Three messages wait at once, one for each window and one for the thread, so each peek
         // below shows which of them its filter lets through.
         HWND a = make_window(0), b = make_window(0);
         PostMessageW(a, WM_USER + 1, 0, 0);
         PostMessageW(b, WM_USER + 2, 0, 0);
         PostThreadMessageW(GetCurrentThreadId(), WM_USER + 3, 0, 0);
         MSG m;
         // PM_NOREMOVE leaves b's message queued, which is why the later peek for WM_USER + 2 can
         // still take it.
         ASSERT_TRUE(PeekMessageW(&m, b, 0, 0, PM_NOREMOVE));
         EXPECT_EQ(m.message, WM_USER + 2u);
         // A window filter of -1 selects messages whose window is null, passing over the older one
         // posted to a.
         ASSERT_TRUE(PeekMessageW(&m, reinterpret_cast<HWND>(static_cast<intptr_t>(-1)), 0, 0, PM_REMOVE));
         EXPECT_EQ(m.message, WM_USER + 3u);  // thread messages only
         // What remains is WM_USER + 1 and WM_USER + 2, both below the range 5 to 9, so nothing
         // matches although the queue is not empty.
         EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_USER + 5, WM_USER + 9, PM_REMOVE));
         ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_USER + 2, WM_USER + 2, PM_REMOVE));
         EXPECT_EQ(m.hwnd, b);
         ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
         EXPECT_EQ(m.hwnd, a);
         EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
         // A bad window gives -1, not 0, so a loop that tested just for nonzero would go on with
         // an unfilled message.
         EXPECT_EQ(GetMessageW(&m, reinterpret_cast<HWND>(0x7770), 0, 0), -1);
         EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
         DestroyWindow(a);
         DestroyWindow(b);
       }},
  };
  // A failed ASSERT inside a rule returns from its lambda alone, so the remaining rules still run,
  // and the trace names the rule that failed.
  for (auto& rule : rules) {
    SCOPED_TRACE(rule.name);
    rule.check();
  }
}

TEST_F(Messages, FullQueueRefusesPostsUntilMessagesAreTaken) {
  HWND w = make_window(0);
  // Counts accepted posts and also numbers them: each message carries the count before it, so the
  // first has wParam 0.
  std::size_t posted = 0;
  while (PostMessageW(w, WM_USER, posted, 0)) ++posted;
  EXPECT_EQ(posted, platform::win::kQueueLimit);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
  // Thread messages share the limit with window messages, so this one is refused as well.
  EXPECT_FALSE(PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0));
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.wParam, 0u);  // nothing was lost or reordered
  // Taking one message freed one place, so a post succeeds again.
  EXPECT_TRUE(PostMessageW(w, WM_USER, 1, 0));
  DestroyWindow(w);
}

// Each step adds its own amount, so the final value proves that the whole route was taken: 100
// from WM_USER + 3, plus 10, plus 1, makes 111.
LRESULT ping_pong(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  // WM_USER + 1 (wp: the other window): send WM_USER + 2 to it, which sends WM_USER + 3 back.
  if (m == WM_USER + 1) return SendMessageW(reinterpret_cast<HWND>(wp), WM_USER + 2, reinterpret_cast<WPARAM>(h), 0) + 1;
  if (m == WM_USER + 2) return SendMessageW(reinterpret_cast<HWND>(wp), WM_USER + 3, 0, 0) + 10;
  if (m == WM_USER + 3) return 100;
  return DefWindowProcW(h, m, wp, lp);
}

// A thread blocked in SendMessageW must still serve sends that reach it. If it did not, A would
// wait for B while B waited for A, and this test would hang instead of failing.
TEST_F(Messages, ThreadsSendingToEachOtherAnswerWhileTheyWait) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = ping_pong;
  wc.lpszClassName = u"PingPong";
  RegisterClassW(&wc);
  HWND a = nullptr, b = nullptr;
  UiThread ta([&] { a = CreateWindowExW(0, u"PingPong", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr); });
  UiThread tb([&] { b = CreateWindowExW(0, u"PingPong", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr); });
  // Main -> A; A waits on B; B sends back to A, which answers from inside its own send.
  EXPECT_EQ(SendMessageW(a, WM_USER + 1, reinterpret_cast<WPARAM>(b), 0), 111);
}

TEST_F(Messages, SenderIsReleasedWhenTheReceivingThreadEnds) {
  platform::test::FakeClockScope fake;
  // Both events are manual-reset and start unset: once set they stay set, so it does not matter
  // whether the waiter arrives before or after.
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HWND w = nullptr;
  std::thread receiver([&] {
    w = make_window(0);
    SetEvent(made);
    WaitForSingleObject(gate, INFINITE);  // never pumps; ends with the message still queued
  });
  // w is written by the receiver, so it may be read here and in the sender only after this wait.
  WaitForSingleObject(made, INFINITE);
  // Starts at -1 so that the 0 checked at the end must have come from SendMessageW.
  std::atomic<LRESULT> result{-1};
  std::atomic<DWORD> error{0};
  std::thread sender([&] {
    result = SendMessageW(w, WM_USER, 0, 0);
    error = GetLastError();
  });
  // Opening the gate earlier could end the receiver before the send was queued, and the test would
  // then cover a send to a window already gone.
  fake.wait_for_sleepers(2);  // the receiver on its gate, the sender on its answer
  SetEvent(gate);
  receiver.join();
  sender.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(error.load(), ERROR_INVALID_WINDOW_HANDLE);
  // The receiver did not destroy its window itself; it goes with the thread that made it.
  EXPECT_FALSE(IsWindow(w));
  CloseHandle(gate);
  CloseHandle(made);
}

TEST_F(Messages, SendWithTimeoutGivesUpOnTheClock) {
  platform::test::FakeClockScope fake;
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HWND w = nullptr;
  std::thread receiver([&] {
    w = make_window(0);
    SetEvent(made);
    WaitForSingleObject(gate, INFINITE);
    MSG m;
    // A peek also serves sends waiting for the thread, so a message still pending would reach the
    // window procedure here and appear in the log.
    PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE);  // the abandoned message is no longer there
  });
  WaitForSingleObject(made, INFINITE);
  std::atomic<LRESULT> ok{-1};
  std::atomic<DWORD> error{0};
  std::thread sender([&] {
    DWORD_PTR r = 0;
    ok = SendMessageTimeoutW(w, WM_USER, 0, 0, SMTO_NORMAL, 1000, &r);
    error = GetLastError();
  });
  fake.wait_for_sleepers(2);
  // Stops one millisecond short of the 1000 allowed. Both threads must be asleep again and ok
  // still -1, then the next single millisecond ends the send.
  fake.clock().advance(999);
  fake.wait_for_sleepers(2);
  EXPECT_EQ(ok.load(), -1);
  fake.clock().advance(1);
  sender.join();
  EXPECT_EQ(ok.load(), 0);
  EXPECT_EQ(error.load(), ERROR_TIMEOUT);
  SetEvent(gate);
  receiver.join();
  // Read after the join, when the receiver has had its chance to handle the message.
  EXPECT_TRUE(log().of(WM_USER).empty());
  CloseHandle(gate);
  CloseHandle(made);
}

TEST_F(Messages, MsgWaitWakesForAPostAnEventAndTimesOutOnTheClock) {
  platform::test::FakeClockScope fake;
  // Auto-reset: the wait that reports the event also clears it, so it does not carry over into the
  // time-out case.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  MSG m;
  // Gives this thread its message queue before another thread posts to it.
  PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
  const DWORD me = GetCurrentThreadId();

  struct Case {
    const char* name;
    std::function<void()> wake;  // run on another thread once this one sleeps; empty: advance the clock
    DWORD expected;
  };
  // With one handle in the wait, index 0 means the event and index 1, the number of handles, means
  // input arrived.
  const Case cases[] = {
      {"posted message", [&] { PostThreadMessageW(me, WM_USER, 0, 0); }, WAIT_OBJECT_0 + 1},
      {"signalled event", [&] { SetEvent(event); }, WAIT_OBJECT_0},
      {"time-out", nullptr, WAIT_TIMEOUT},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::thread waker([&] {
      // Waking before the main thread sleeps would test a wait that finds its result ready, not
      // one that is woken.
      fake.wait_for_sleepers(1);
      if (c.wake) {
        c.wake();
      } else {
        fake.clock().advance(999);
        fake.wait_for_sleepers(1);  // still asleep one millisecond before the end
        fake.clock().advance(1);
      }
    });
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 1000, QS_ALLINPUT), c.expected);
    waker.join();
    // Empties the queue, since a message left by one case would wake the wait of the next.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  CloseHandle(event);
}

TEST_F(Messages, MsgWaitReportsOnlyNewInputUnlessAskedForWhatIsThere) {
  PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0);
  MSG m;
  // The filter matches nothing, but the peek still marks the waiting message as seen, which is
  // what makes the next wait ignore it.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_APP, WM_APP, PM_REMOVE) == FALSE);  // looked, left it
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, 0), WAIT_TIMEOUT);
  // The flag makes input already seen count too. With no handles in the call, the input index is
  // 0, hence WAIT_OBJECT_0.
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, MWMO_INPUTAVAILABLE), WAIT_OBJECT_0);
  // The mask asks for timers alone, so a waiting posted message does not satisfy it.
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_TIMER, MWMO_INPUTAVAILABLE), WAIT_TIMEOUT);
  HANDLE bad = reinterpret_cast<HANDLE>(0x7777);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &bad, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Returns 3 if the loop ends by itself, which lets the test tell that exit code from the 9 given
// to TerminateThread.
DWORD loop_until_quit(LPVOID) {
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  return 3;
}

TEST_F(Messages, PlatformThreadTakesPostsBeforeItLooksAndLeavesItsLoopWhenAskedToStop) {
  DWORD id = 0;
  // Created suspended, so the post below arrives before the routine has run at all and must be
  // accepted nonetheless.
  HANDLE t = CreateThread(nullptr, 0, loop_until_quit, nullptr, CREATE_SUSPENDED, &id);
  EXPECT_TRUE(PostThreadMessageW(id, WM_USER, 0, 0));
  ResumeThread(t);
  EXPECT_TRUE(TerminateThread(t, 9));
  DWORD code = 0;
  // Read without first waiting on the handle, so the code has to be in place when TerminateThread
  // returns.
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, 9u);
  // Once the thread has ended, its id no longer accepts posts.
  EXPECT_FALSE(PostThreadMessageW(id, WM_USER, 0, 0));
  CloseHandle(t);
}

}  // namespace
