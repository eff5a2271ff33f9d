// Test helpers for windows: a message log, a recording window class, and a thread that runs a
// message loop.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/api/kernel.h"
#include "platform/api/user.h"
#include "platform/testing/temp_device.h"
#include "platform/win/window_state.h"

namespace wintest {

struct Seen {
  HWND hwnd;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  DWORD thread;
};

class MessageLog {
 public:
  void add(const Seen& s) {
    std::lock_guard g(m_);
    seen_.push_back(s);
  }
  std::vector<Seen> all() const {
    std::lock_guard g(m_);
    return seen_;
  }
  // The messages among `wanted`, in order.
  std::vector<UINT> only(std::initializer_list<UINT> wanted) const {
    std::vector<UINT> out;
    for (auto& s : all())
      for (UINT w : wanted)
        if (s.message == w) out.push_back(s.message);
    return out;
  }
  std::vector<Seen> of(UINT message) const {
    std::vector<Seen> out;
    for (auto& s : all())
      if (s.message == message) out.push_back(s);
    return out;
  }
  void clear() {
    std::lock_guard g(m_);
    seen_.clear();
  }

 private:
  mutable std::mutex m_;
  std::vector<Seen> seen_;
};

inline MessageLog& log() {
  static MessageLog l;
  return l;
}

inline LRESULT recorder_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  log().add({h, m, wp, lp, GetCurrentThreadId()});
  return DefWindowProcW(h, m, wp, lp);
}

// A class whose windows log every message and pass it on to the default procedure.
inline LPCWSTR recorder_class() {
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = recorder_proc;
    wc.lpszClassName = u"Recorder";
    wc.cbWndExtra = 8;
    return RegisterClassW(&wc) != 0;
  }();
  (void)registered;
  return u"Recorder";
}

inline HWND make_window(DWORD style = WS_VISIBLE, HWND parent = nullptr, int id = 0, RECT r = {0, 26, 240, 320},
                        LPCWSTR title = u"Recorder window", DWORD ex_style = 0) {
  return CreateWindowExW(ex_style, recorder_class(), title, style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                         parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
}

// Every test starts on a fresh device with the test thread's windows gone afterwards.
class WinTest : public ::testing::Test {
 protected:
  void SetUp() override { log().clear(); }
  void TearDown() override {
    platform::win::end_thread(GetCurrentThreadId());
    log().clear();
  }
  platform::test::TempDevice device_;
};

// A thread that runs `setup`, then a message loop until WM_QUIT; the destructor ends it.
class UiThread {
 public:
  explicit UiThread(std::function<void()> setup = {}) {
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this, setup, ready] {
      id_ = GetCurrentThreadId();
      MSG m;
      PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // make the queue before anyone posts
      if (setup) setup();
      SetEvent(ready);
      while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
      }
      exit_code_ = static_cast<int>(m.wParam);
    });
    WaitForSingleObject(ready, INFINITE);
    CloseHandle(ready);
  }
  ~UiThread() { stop(); }
  DWORD id() const { return id_; }
  void stop() {
    if (!thread_.joinable()) return;
    PostThreadMessageW(id_, WM_QUIT, 0, 0);
    thread_.join();
  }
  // Joins after the loop ended by itself.
  int join() {
    thread_.join();
    return exit_code_;
  }

 private:
  std::thread thread_;
  std::atomic<DWORD> id_{0};
  int exit_code_ = 0;
};

}  // namespace wintest
