// device answer ID [WINDOW]: presses button ID (IDOK, ok, IDCANCEL, yes, no ... or a number) of
// the device's topmost message box, or of the message box WINDOW (a handle or title). Returns
// once the box's program queued the press; follow with `device sync` before probing.
#include <cctype>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "platform/base/text.h"
#include "platform/server/device_screen.h"
#include "tools/device/command.h"

namespace {

constexpr char kUsage[] = "answer ID [WINDOW]";

// Gives the button's number, or nullopt for a text that is neither a known name nor a number from
// 1 to 65535.
std::optional<int> button_of(std::string name) {
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // "IDOK" becomes "ok". With a digit after it the "id" stays, so "id5" is refused below instead
  // of being read as 5.
  if (name.rfind("id", 0) == 0 && name.size() > 2 && !std::isdigit(static_cast<unsigned char>(name[2]))) name = name.substr(2);
  static const std::map<std::string, int> names = {{"ok", IDOK},       {"cancel", IDCANCEL}, {"abort", IDABORT},
                                                   {"retry", IDRETRY}, {"ignore", IDIGNORE}, {"yes", IDYES},
                                                   {"no", IDNO}};
  if (auto it = names.find(name); it != names.end()) return it->second;
  // At most five digits reach stoi, so it cannot overflow; 99999 converts and then fails the range
  // test, which keeps the number within the WORD sent later.
  if (name.empty() || name.size() > 5 || name.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  int v = std::stoi(name);
  return v > 0 && v <= 0xFFFF ? std::optional<int>(v) : std::nullopt;
}

int answer(platform::Device&, const device_tool::Args& args) {
  if (args.empty() || args.size() > 2) return device_tool::usage_error(kUsage);
  auto id = button_of(args[0]);
  if (!id) return device_tool::usage_error(kUsage);
  HWND box = nullptr;
  if (args.size() == 2) {
    auto w = platform::server::find_device_window(platform::utf8_to_utf16(args[1]));
    if (!w) return device_tool::fail("no such window", w.error());
    // A window found by handle or title may be of any class, and the command is meant for a
    // message box only.
    if (!platform::equal_nocase(w->class_name, u"MessageBox")) return device_tool::fail("not a message box", ERROR_INVALID_WINDOW_HANDLE);
    box = w->window;
  } else {
    auto list = platform::server::device_windows();
    if (!list) return device_tool::fail("cannot list the windows", list.error());
    // The first visible box wins, so the order of the list decides which one is answered.
    for (const auto& w : *list)
      if (w.visible && platform::equal_nocase(w.class_name, u"MessageBox")) {
        box = w.window;
        break;
      }
    if (!box) return device_tool::fail("no message box is shown", ERROR_INVALID_WINDOW_HANDLE);
  }
  // Posts what a click on the button would notify: the number in the low word, BN_CLICKED in the
  // high one. Posting does not wait, so success says nothing about whether the box has such a
  // button.
  if (!PostMessageW(box, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(*id), BN_CLICKED), 0))
    return device_tool::fail("cannot press the button", GetLastError());
  return 0;
}

device_tool::DeviceCommand command("answer", kUsage, answer);

}  // namespace
