// Arbitrary bytes as the text of an HTML view (DTM_ADDTEXTW, the bytes read as UTF-8), laid
// out and painted.
#include <sanitizer/lsan_interface.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/api/htmlctrl.h"
#include "platform/base/text.h"
#include "platform/device/device.h"

namespace {

// A device of its own in a temporary folder, and a view in a hidden window.
struct Fixture {
  HWND view = nullptr;
  HWND inner = nullptr;
  Fixture() {
    char pattern[] = "/tmp/fuzz-htmlview-XXXXXX";
    const std::filesystem::path root = mkdtemp(pattern);
    setenv("DEVICE_ROOT", root.c_str(), 1);
    std::filesystem::create_directories(root / "fs");
    // Text in the fixed test face: the host's font search is not what is fuzzed here.
    if (auto device = platform::current_device()) (void)device->update_setting("fonts", "default_face", "TestFixed");
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"FuzzParent";
    RegisterClassW(&wc);
    HWND parent = CreateWindowExW(0, u"FuzzParent", u"", 0, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
    InitHTMLControl(nullptr);
    view = CreateWindowExW(0, WC_HTML, u"", WS_CHILD | WS_VISIBLE, 0, 0, 240, 320, parent, nullptr, nullptr, nullptr);
    inner = GetWindow(view, GW_CHILD);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The view lives as long as the process. Its windows are taken out of the window table when
  // the thread ends, after which the view is still allocated but no longer referenced: not a
  // finding. What the view allocates later stays reachable through it.
  static Fixture* fixture = [] {
    __lsan::ScopedDisabler lifetime;
    return new Fixture();
  }();
  const std::u16string text = platform::utf8_to_utf16(std::string_view(reinterpret_cast<const char*>(data), size));
  SendMessageW(fixture->view, DTM_CLEAR, 0, 0);
  SendMessageW(fixture->view, DTM_ADDTEXTW, 0, reinterpret_cast<LPARAM>(text.c_str()));
  SendMessageW(fixture->view, DTM_ENDOFSOURCE, 0, 0);
  InvalidateRect(fixture->inner, nullptr, FALSE);
  SendMessageW(fixture->inner, WM_PAINT, 0, 0);
  return 0;
}
