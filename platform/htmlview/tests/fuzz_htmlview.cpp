// Arbitrary bytes as the text of an HTML view (DTM_ADDTEXTW, as UTF-8 turned UTF-16), laid out
// and painted.
#include <cstdint>
#include <string>

#include "platform/api/htmlctrl.h"
#include "platform/base/text.h"
#include "platform/testing/temp_device.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::test::TempDevice device;
  static HWND view = [] {
    InitHTMLControl(nullptr);
    return CreateWindowExW(0, WC_HTML, u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
  }();
  const std::u16string text = platform::utf8_to_utf16(std::string_view(reinterpret_cast<const char*>(data), size));
  SendMessageW(view, DTM_CLEAR, 0, 0);
  SendMessageW(view, DTM_ADDTEXTW, 0, reinterpret_cast<LPARAM>(text.c_str()));
  SendMessageW(view, DTM_ENDOFSOURCE, 0, 0);
  UpdateWindow(GetWindow(view, GW_CHILD));
  return 0;
}
