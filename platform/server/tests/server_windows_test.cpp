// Windows and messages across programs: the device's window table, the foreground window,
// posts, sends, broadcasts and WM_COPYDATA between real processes on a temporary device.
#include <signal.h>

#include <cstring>

#include "platform/api/user.h"
#include "platform/server/device_screen.h"
#include "platform/server/tests/server_test_support.h"

namespace platform::test {
namespace {

constexpr char kWayfellUtf8[] = "\\Program Files\\Wayfell\\Wayfell.exe";
constexpr char16_t kWayfell[] = u"\\Program Files\\Wayfell\\Wayfell.exe";
constexpr char kWinPeerUtf8[] = "\\Windows\\winpeer.exe";
constexpr char16_t kWinPeer[] = u"\\Windows\\winpeer.exe";

HWND hwnd_of(unsigned long long h) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(h)); }

class WindowsAcross : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    ASSERT_TRUE(device_.device().update_setting("programs", kWayfellUtf8, "${bin}/window_peer"));
    ASSERT_TRUE(device_.device().update_setting("programs", kWinPeerUtf8, "${bin}/window_peer"));
    ASSERT_TRUE(create_program_placeholders(device_.device()));
  }

  PROCESS_INFORMATION start_program(const char16_t* program, const std::u16string& command_line) {
    PROCESS_INFORMATION info{};
    EXPECT_TRUE(CreateProcessW(program, command_line.c_str(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info))
        << GetLastError();
    return info;
  }

  // The number after "ready " in win-TAG.txt, once the server heard everything the program
  // told it before (a sync answers after it).
  unsigned long long ready_value(const std::string& tag) {
    std::string text = wait_line(tag, "ready ");
    EXPECT_TRUE(server::sync_programs(u""));
    auto at = text.find("ready ");
    return at == std::string::npos ? 0 : std::stoull(text.substr(at + 6));
  }

  // A peer window of class "Peer" titled TAG; returns its handle.
  HWND open_peer(const std::string& tag, PROCESS_INFORMATION& info, const std::string& geometry = "0 0 240 320",
                 const std::string& colour = "ff") {
    info = start_program(kWinPeer, utf8_to_utf16("window " + tag + " " + colour + " " + geometry));
    return hwnd_of(ready_value(tag));
  }

  static void close_peer(HWND h, PROCESS_INFORMATION& info) {
    EXPECT_TRUE(PostMessageW(h, WM_CLOSE, 0, 0)) << GetLastError();
    EXPECT_EQ(finish(info), 0u);
  }

  template <typename F>
  static bool eventually(F&& f) {
    auto until = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < until) {
      if (f()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return f();
  }
};

LRESULT answer_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_USER + 6) return 41;
  return DefWindowProcW(h, m, wp, lp);
}

HWND own_window(const char16_t* title) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = answer_proc;
  wc.lpszClassName = u"TestHost";
  RegisterClassW(&wc);
  HWND w = CreateWindowExW(0, u"TestHost", title, WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(w, nullptr);
  return w;
}

TEST_F(WindowsAcross, ASecondStartFindsTheFirstBringsItToTheFrontOrClosesIt) {
  PROCESS_INFORMATION first = start_program(kWayfell, u"single");
  const HWND running = hwnd_of(ready_value("first"));
  ASSERT_NE(running, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(running) & 3, 0u);  // room for "handle | 1"
  EXPECT_EQ(FindWindowW(u"wayfell", u"TRIPVANE"), running);  // without regard to case
  EXPECT_EQ(FindWindowW(u"Wayfell", u"Other"), nullptr);
  EXPECT_EQ(FindWindowW(nullptr, u"Tripvane"), running);
  DWORD process = 0;
  EXPECT_EQ(GetWindowThreadProcessId(running, &process), first.dwThreadId);
  EXPECT_EQ(process, first.dwProcessId);

  // This program takes the front; a second start without an argument brings the first back.
  HWND mine = own_window(u"Host");
  EXPECT_EQ(GetForegroundWindow(), mine);
  PROCESS_INFORMATION second = start_program(kWayfell, u"single");
  EXPECT_EQ(finish(second), 0u);
  EXPECT_TRUE(eventually([&] { return GetForegroundWindow() == running; }));
  auto windows = server::device_windows();
  ASSERT_TRUE(windows);
  ASSERT_GE(windows->size(), 2u);
  EXPECT_EQ((*windows)[0].window, running);  // on top
  EXPECT_TRUE((*windows)[0].foreground);

  // With an argument it closes the first and carries on.
  PROCESS_INFORMATION closer = start_program(kWayfell, u"single close");
  EXPECT_EQ(finish(closer), 0u);
  wait_line("second", "carried on");
  EXPECT_EQ(finish(first), 0u);
  EXPECT_NE(wait_line("first", "closed"), "");
  EXPECT_EQ(FindWindowW(u"Wayfell", nullptr), nullptr);
  EXPECT_FALSE(IsWindow(running));
  // The front went back to the window below it, of this program.
  EXPECT_TRUE(eventually([&] { return GetForegroundWindow() == mine; }));
  DestroyWindow(mine);
}

TEST_F(WindowsAcross, SetForegroundWithTheLowBitBringsTheOwnedWindowsAlong) {
  PROCESS_INFORMATION info{};
  HWND peer = open_peer("o", info, "0 0 240 320 owned");
  ASSERT_NE(peer, nullptr);
  HWND mine = own_window(u"Host");
  auto order = [] {
    std::vector<std::u16string> titles;
    if (auto windows = server::device_windows())
      for (auto& w : *windows) titles.push_back(w.title);
    return titles;
  };
  EXPECT_EQ(order(), (std::vector<std::u16string>{u"Host", u"o-owned", u"o"}));
  ASSERT_TRUE(SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(peer) | 1)));
  EXPECT_EQ(order(), (std::vector<std::u16string>{u"o-owned", u"o", u"Host"}));
  EXPECT_EQ(GetForegroundWindow(), peer);
  EXPECT_FALSE(SetForegroundWindow(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x7FFF0000))));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  close_peer(peer, info);
  DestroyWindow(mine);
}

// Modal dialogs of another program that open one another: the newest is the device's
// foreground window from the moment the device shows it and takes the keys at once; when it
// ends, the one it came from is in front again with its keys, and the program's window after the
// last. A key that opens a dialog and the next one sent straight after it reach the new dialog
// too, as typed ahead; another program bringing the program's window to the front brings its
// newest dialog.
TEST_F(WindowsAcross, TheNewestOfNestedModalDialogsIsInFrontAndTakesTheKeys) {
  PROCESS_INFORMATION info = start_program(kWinPeer, u"dialogs nest");
  const HWND frame = hwnd_of(ready_value("nest"));
  ASSERT_NE(frame, nullptr);
  // The device's window titled `title` once it is visible, as first seen; nullopt when it never shows.
  auto first_seen = [&](const std::u16string& title) {
    std::optional<server::DeviceWindow> seen;
    eventually([&] {
      if (auto windows = server::device_windows())
        for (auto& w : *windows)
          if (w.title == title && w.visible) return static_cast<bool>(seen = w);
      return false;
    });
    return seen;
  };
  auto foreground_title = [] {
    if (auto windows = server::device_windows())
      for (auto& w : *windows)
        if (w.foreground) return w.title;
    return std::u16string(u"(none)");
  };
  auto gone = [&](const std::u16string& title) {
    return eventually([&] {
      auto windows = server::device_windows();
      return windows && std::none_of(windows->begin(), windows->end(), [&](auto& w) { return w.title == title; });
    });
  };
  auto press = [](char key) { ASSERT_TRUE(server::press_key(static_cast<UINT>(key))); };
  // What the program noted, less its "ready" line, once it has taken everything sent to it.
  auto noted = [&] {
    EXPECT_TRUE(server::sync_programs(kWinPeer));
    std::string text = device_.read_file("win-nest.txt");
    return text.substr(text.find('\n') + 1);
  };
  std::string expected;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    press('N');
    auto first = first_seen(u"nest-1");
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->foreground) << "in front: " << utf16_to_utf8(foreground_title());
    press('A');
    expected += "open nest-1\nkey nest-1 0x41\n";
    press('N');
    auto second = first_seen(u"nest-2");
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->foreground) << "in front: " << utf16_to_utf8(foreground_title());
    EXPECT_EQ(second->owner, first->window);
    press('B');
    expected += "open nest-2\nkey nest-2 0x42\n";
    // Typed ahead: the third dialog opens from the first key and takes the second.
    press('N');
    press('C');
    auto third = first_seen(u"nest-3");
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->foreground) << "in front: " << utf16_to_utf8(foreground_title());
    expected += "open nest-3\nkey nest-3 0x43\n";
    // Another program brings the program's window to the front: the newest dialog stays in
    // front of it, with the dialogs it came from between them, and keeps the keys.
    ASSERT_TRUE(SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(frame) | 1)));
    EXPECT_TRUE(eventually([&] { return foreground_title() == u"nest-3"; })) << utf16_to_utf8(foreground_title());
    std::vector<std::u16string> order;
    if (auto windows = server::device_windows())
      for (auto& w : *windows)
        if (w.title.rfind(u"nest", 0) == 0) order.push_back(w.title);
    EXPECT_EQ(order, (std::vector<std::u16string>{u"nest-3", u"nest-2", u"nest-1", u"nest"}));
    press('H');
    expected += "key nest-3 0x48\n";
    press('E');
    ASSERT_TRUE(gone(u"nest-3"));
    EXPECT_EQ(foreground_title(), u"nest-2");
    press('D');
    expected += "closed nest-3\nkey nest-2 0x44\n";
    press('E');
    ASSERT_TRUE(gone(u"nest-2"));
    EXPECT_EQ(foreground_title(), u"nest-1");
    press('F');
    expected += "closed nest-2\nkey nest-1 0x46\n";
    press('E');
    ASSERT_TRUE(gone(u"nest-1"));
    EXPECT_EQ(foreground_title(), u"nest");
    press('G');
    expected += "closed nest-1\nkey nest 0x47\n";
    ASSERT_EQ(noted(), expected);
  }
  close_peer(frame, info);
}

TEST_F(WindowsAcross, ThreadMessagesReachAnotherProgramWithTheirValuesAndComeBack) {
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  PROCESS_INFORMATION peer =
      start_program(kWinPeer, utf8_to_utf16("thread t " + std::to_string(GetCurrentThreadId())));
  // The thread id its starter was given is the one its main thread has.
  EXPECT_EQ(ready_value("t"), peer.dwThreadId);
  const WPARAM wparam = 0x12345678;
  const LPARAM lparam = -5;
  ASSERT_TRUE(PostThreadMessageW(peer.dwThreadId, 0x601, wparam, lparam)) << GetLastError();
  wait_line("t", "0x601 0x12345678 0xfffffffffffffffb");
  bool got = eventually([&] { return PeekMessageW(&msg, nullptr, 0x602, 0x602, PM_REMOVE) != FALSE; });
  ASSERT_TRUE(got);
  EXPECT_EQ(msg.wParam, wparam + 1);
  EXPECT_EQ(msg.lParam, lparam + 1);
  EXPECT_EQ(finish(peer), 0u);
  // Its thread is gone with it.
  EXPECT_FALSE(PostThreadMessageW(peer.dwThreadId, 0x601, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

TEST_F(WindowsAcross, SentMessagesBroadcastsAndCopyDataAcrossPrograms) {
  PROCESS_INFORMATION info{};
  HWND peer = open_peer("s", info);
  ASSERT_NE(peer, nullptr);
  HWND mine = own_window(u"Host");

  // A synchronous broadcast is handled by the other program before the call returns.
  SendMessageW(HWND_BROADCAST, 0x15, 0, 0);
  EXPECT_NE(device_.read_file("win-s.txt").find("0x15"), std::string::npos);
  // A posted broadcast gets there too, later.
  EXPECT_TRUE(PostMessageW(HWND_BROADCAST, 0x15, 0, 0));
  EXPECT_TRUE(eventually([&] {
    std::string text = device_.read_file("win-s.txt");
    return text.find("0x15") != text.rfind("0x15");
  }));

  // WM_COPYDATA: the receiver gets the bytes, exactly as many as were sent.
  for (std::size_t size : {std::size_t{260}, std::size_t{3}, std::size_t{200'000}}) {
    SCOPED_TRACE(size);
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7 + 1);
    COPYDATASTRUCT cds{42, static_cast<DWORD>(size), data.data()};
    EXPECT_EQ(SendMessageW(peer, WM_COPYDATA, reinterpret_cast<WPARAM>(mine), reinterpret_cast<LPARAM>(&cds)),
              static_cast<LRESULT>(size));
  }
  EXPECT_EQ(device_.read_file("win-s-copy-0.bin").size(), 260u);
  EXPECT_EQ(device_.read_file("win-s-copy-1.bin"), std::string("\x01\x08\x0f", 3));
  EXPECT_EQ(device_.read_file("win-s-copy-2.bin").size(), 200'000u);
  EXPECT_NE(device_.read_file("win-s.txt").find("copydata 42 3"), std::string::npos);

  // The receiver sends back while this thread waits in SendMessage: this thread answers it.
  EXPECT_EQ(SendMessageW(peer, WM_USER + 5, reinterpret_cast<WPARAM>(mine), 0), 42);
  DWORD_PTR result = 0;
  EXPECT_TRUE(SendMessageTimeoutW(peer, WM_USER + 5, reinterpret_cast<WPARAM>(mine), 0, SMTO_NORMAL, 30'000, &result));
  EXPECT_EQ(result, 42u);

  // What the receiver posted here before it answered is in this thread's queue once the send
  // has returned, though the answer comes on a way of its own (the post on the connection).
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(SendMessageW(peer, WM_USER + 11, reinterpret_cast<WPARAM>(mine), i), i + 1);
    MSG m{};
    ASSERT_TRUE(PeekMessageW(&m, mine, WM_USER + 12, WM_USER + 12, PM_REMOVE)) << "after send " << i;
    EXPECT_EQ(m.wParam, static_cast<WPARAM>(i));
  }

  // The same for a broadcast the receiver posted before it answered, which the server hands
  // on without waiting for this program to queue it: with many windows here, their deliveries
  // are still coming in on the connection when the answer has come on its own way.
  std::vector<HWND> windows;
  for (int i = 0; i < 200; ++i) windows.push_back(own_window(u"Many"));
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(SendMessageW(peer, WM_USER + 13, 0, round), round + 1);
    int missing = 0;
    for (HWND h : windows) {
      MSG m{};
      if (!PeekMessageW(&m, h, WM_USER + 14, WM_USER + 14, PM_REMOVE)) ++missing;
      else EXPECT_EQ(m.wParam, static_cast<WPARAM>(round));
    }
    EXPECT_EQ(missing, 0) << "round " << round;
    MSG m{};
    while (PeekMessageW(&m, nullptr, WM_USER + 14, WM_USER + 14, PM_REMOVE)) {}  // the host window's
  }
  for (HWND h : windows) DestroyWindow(h);

  // A receiver that does not answer in time: the sender gives up with ERROR_TIMEOUT.
  EXPECT_FALSE(SendMessageTimeoutW(peer, WM_USER + 7, 0, 0, SMTO_NORMAL, 300, &result));
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  // A broadcast with a time-out does not wait for it either.
  EXPECT_TRUE(SendMessageTimeoutW(HWND_BROADCAST, 0x15, 0, 0, SMTO_NORMAL, 300, &result));
  // While it is stuck its queue fills: a post beyond the limit fails with the platform's error.
  DWORD error = 0;
  for (int i = 0; i < 10'100 && !error; ++i)
    if (!PostMessageW(peer, WM_USER + 9, 0, 0)) error = GetLastError();
  EXPECT_EQ(error, ERROR_NOT_ENOUGH_QUOTA);
  go("s");
  // The late answer of the send that timed out is not taken for the next one's.
  EXPECT_EQ(SendMessageW(peer, WM_USER + 5, reinterpret_cast<WPARAM>(mine), 0), 42);
  // Once it drained its queue it takes WM_CLOSE again.
  EXPECT_TRUE(eventually([&] { return PostMessageW(peer, WM_CLOSE, 0, 0) != FALSE; }));
  EXPECT_EQ(finish(info), 0u);
}

// The post is queued, and the caller told so, even when the program takes it and ends at once:
// its answer is on its way before the message can be taken.
TEST_F(WindowsAcross, APostThatEndsItsProgramAtOnceIsReportedQueued) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    PROCESS_INFORMATION info{};
    const std::string tag = "e" + std::to_string(round);
    HWND peer = open_peer(tag, info);
    ASSERT_NE(peer, nullptr);
    EXPECT_TRUE(PostMessageW(peer, WM_USER + 10, 0, 0)) << GetLastError();
    EXPECT_EQ(finish(info), 10u);
  }
}

TEST_F(WindowsAcross, ADeadProgramsWindowsLeaveTheTableAndPostsToThemFail) {
  PROCESS_INFORMATION info{};
  HWND peer = open_peer("d", info);
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(FindWindowW(u"Peer", u"d"), peer);
  ASSERT_TRUE(TerminateProcess(info.hProcess, 9));
  EXPECT_TRUE(eventually([&] { return FindWindowW(u"Peer", u"d") == nullptr; }));
  EXPECT_FALSE(IsWindow(peer));
  EXPECT_FALSE(PostMessageW(peer, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  LRESULT r = SendMessageW(peer, WM_USER, 0, 0);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  WaitForSingleObject(info.hProcess, 60'000);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
}

}  // namespace
}  // namespace platform::test
