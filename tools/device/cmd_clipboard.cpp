// device clipboard: prints the text on the device's clipboard (nothing when there is none).
#include <cstdio>

#include "platform/api/user.h"
#include "platform/base/text.h"
#include "tools/device/command.h"

namespace {

int clipboard(platform::Device&, const device_tool::Args& args) {
  if (!args.empty()) return device_tool::usage_error("clipboard");
  if (!OpenClipboard(nullptr)) return device_tool::fail("cannot open the clipboard", GetLastError());
  const auto* text = static_cast<const char16_t*>(GetClipboardData(CF_UNICODETEXT));
  // Read at once, before the conversion and CloseClipboard can change the error code.
  const DWORD error = GetLastError();
  // The text is copied while the clipboard is open, because its memory belongs to the clipboard.
  std::string out = text ? platform::utf16_to_utf8(text) : std::string();
  CloseClipboard();
  // Null without an error means there is no text: nothing is printed and the status is 0.
  if (!text && error != ERROR_SUCCESS) return device_tool::fail("cannot read the clipboard", error);
  if (text) std::printf("%s\n", out.c_str());
  return 0;
}

device_tool::DeviceCommand command("clipboard", "clipboard", clipboard);

}  // namespace
