// The controls demo: a dialog with an edit, a list box and a combo box, a field limited to 10
// characters and a number field, for the device tool and the scenario test that drive it from
// outside. After every change the program writes what its controls hold to "ctldemo.txt" under
// the device's "\" (one line each: "ID rect LEFT TOP RIGHT BOTTOM" in screen coordinates, "ID
// text TEXT", "ID sel INDEX [TEXT]"), and the edit 101 is subclassed: every key message it sees
// before the control goes to "ctldemo-keys.txt" ("KIND KEY LENGTH", LENGTH the text's length at
// that moment). The dialog ends with Cancel or WM_CLOSE.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/api/user.h"
#include "platform/base/text.h"
#include "platform/device/device.h"
#include "platform/device/paths.h"

namespace {

enum : int { kName = 101, kList = 102, kCombo = 103, kLimited = 104, kNumber = 105 };

std::shared_ptr<platform::Device> device;
WNDPROC name_procedure = nullptr;

void write_whole(const std::string& name, const std::string& bytes) {
  auto fd = platform::open_beneath(*device, name + ".tmp", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!fd) return;
  [[maybe_unused]] auto n = ::write(*fd, bytes.data(), bytes.size());
  ::close(*fd);
  std::error_code ec;
  std::filesystem::rename(device->fs_root() / (name + ".tmp"), device->fs_root() / name, ec);
}

void append(const std::string& name, const std::string& line) {
  auto fd = platform::open_beneath(*device, name, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (!fd) return;
  const std::string text = line + "\n";
  [[maybe_unused]] auto n = ::write(*fd, text.data(), text.size());
  ::close(*fd);
}

std::string text_of(HWND h) {
  char16_t buffer[256] = {};
  GetWindowTextW(h, buffer, 256);
  return platform::utf16_to_utf8(buffer);
}

void write_state(HWND dialog) {
  std::string out;
  for (int id : {kName, kList, kCombo, kLimited, kNumber}) {
    HWND c = GetDlgItem(dialog, id);
    RECT r{};
    GetWindowRect(c, &r);
    const std::string key = std::to_string(id);
    out += key + " rect " + std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) +
           " " + std::to_string(r.bottom) + "\n";
    if (id == kList || id == kCombo) {
      const bool list = id == kList;
      auto sel = SendMessageW(c, list ? LB_GETCURSEL : CB_GETCURSEL, 0, 0);
      char16_t item[64] = {};
      if (sel >= 0 && SendMessageW(c, list ? LB_GETTEXTLEN : CB_GETLBTEXTLEN, static_cast<WPARAM>(sel), 0) < 64)
        SendMessageW(c, list ? LB_GETTEXT : CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(item));
      out += key + " sel " + std::to_string(sel) + " " + platform::utf16_to_utf8(item) + "\n";
    } else {
      out += key + " text " + text_of(c) + "\n";
    }
  }
  write_whole("ctldemo.txt", out);
}

LRESULT name_watcher(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  const char* kind = m == WM_KEYDOWN ? "down" : m == WM_KEYUP ? "up" : m == WM_CHAR ? "char" : nullptr;
  if (kind) append("ctldemo-keys.txt", std::string(kind) + " " + std::to_string(wp) + " " + std::to_string(GetWindowTextLengthW(h)));
  return CallWindowProcW(name_procedure, h, m, wp, lp);
}

INT_PTR demo_proc(HWND h, UINT m, WPARAM wp, LPARAM) {
  switch (m) {
    case WM_INITDIALOG: {
      for (auto line : {u"North", u"East", u"South", u"West", u"Centre"})
        SendDlgItemMessageW(h, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
      for (auto entry : {u"1200", u"4800", u"9600", u"19200"})
        SendDlgItemMessageW(h, kCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
      SendDlgItemMessageW(h, kLimited, EM_LIMITTEXT, 10, 0);
      HWND name = GetDlgItem(h, kName);
      name_procedure = reinterpret_cast<WNDPROC>(SetWindowLongW(name, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(name_watcher)));
      SetFocus(name);
      write_state(h);
      return FALSE;  // the focus is placed
    }
    case WM_COMMAND:
      switch (HIWORD(wp)) {
        case EN_CHANGE:
        case LBN_SELCHANGE:  // the same code as CBN_SELCHANGE
          write_state(h);
          return TRUE;
      }
      if (LOWORD(wp) == IDCANCEL || LOWORD(wp) == IDOK) {
        EndDialog(h, LOWORD(wp));
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

}  // namespace

int main() {
  device = platform::current_device();
  if (!device) return 101;
  INT_PTR result = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(100), nullptr, demo_proc, 0);
  return result == IDCANCEL || result == IDOK ? 0 : 1;
}
