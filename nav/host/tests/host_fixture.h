// The host's main window with the recording applet on a fresh device, made and ended the way
// the program does it; fixtures add their own parts around these steps.
#pragma once

#include <gtest/gtest.h>

#include "nav/host/host.h"
#include "nav/host/recorder_applet.h"
#include "platform/api/kernel.h"
#include "platform/api/user.h"
#include "platform/testing/temp_device.h"
#include "platform/win/window_state.h"

namespace hosttest {

class HostFixture : public ::testing::Test {
 protected:
  // A clean host state whose applet is the recorder.
  void start_host() {
    Host_ResetState();
    Recorder_Clear();
    Host_SetAppletEntry(Recorder_AppletNew);
    Host_State().instance = GetModuleHandleW(nullptr);
  }
  void open_host_window() {
    window_ = Host_CreateMainWindow(GetModuleHandleW(nullptr), SW_SHOW);
    ASSERT_NE(window_, nullptr);
    SetForegroundWindow(window_);
    pump();
  }
  void close_host_window() {
    if (IsWindow(window_)) DestroyWindow(window_);
    pump();
  }
  void end_host() {
    Host_SetAppletEntry(nullptr);
    Host_ResetState();
    Recorder_Clear();
  }
  // Everything queued for this thread, as the host's loop would (a quit is dropped).
  void pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) continue;
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }

  platform::test::TempDevice device_;
  HWND window_ = nullptr;
};

}  // namespace hosttest
