// Fenmoor as tests run it: the same service with a recording frame in place of the reader's
// windows. The frame is a top-level window that logs every service notification it receives
// ("Frame notify CODE VALUE"), ends its loop on WM_CLOSE, and answers the welcome step with the
// device profile's [fenmoor_test] welcome (default 1).
#include <string>

#include "feeds/service/pelmo_rss_app.h"
#include "feeds/util/diag_log.h"
#include "platform/api/library.h"
#include "platform/api/user.h"
#include "platform/device/device.h"
#include "platform/kernel/command_line.h"

namespace {

constexpr char16_t kFrameClass[] = u"PelmoRecordingFrame";

LRESULT FrameProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_RSS_UI_NOTIFY:
      WriteLog(u"Frame notify %ld %ld\r\n", static_cast<long>(wparam), static_cast<long>(lparam));
      return 0;
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcW(window, message, wparam, lparam);
  }
}

class RecordingFrames final : public PelmoFrameFactory {
 public:
  INT_PTR RunWelcome(CPelmoRssApp&, HWND) override {
    auto device = platform::current_device();
    const long answer = device ? device->setting_int("fenmoor_test", "welcome", 1) : 1;
    WriteLog(u"Frame welcome %ld\r\n", answer);
    return answer;
  }
  HWND CreateFrame(CPelmoRssApp& app) override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = FrameProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kFrameClass;
    RegisterClassW(&wc);
    return CreateWindowExW(0, kFrameClass, app.environment.appTitle.c_str(), WS_OVERLAPPED, 0, 0, 240, 320, nullptr,
                           nullptr, wc.hInstance, nullptr);
  }
};

}  // namespace

int main() {
  // The service ends before the program's static objects do: the platform's among them.
  RecordingFrames frames;
  CPelmoRssApp app(&frames);
  const auto& start = platform::program_start();
  return PelmoWinMain(app, GetModuleHandleW(nullptr), start.command_line.c_str(), start.show_command);
}
