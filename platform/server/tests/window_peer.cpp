// A program with windows, for the tests of windows and messages across programs. Its command
// line is one verb and its arguments; what it saw goes into files under the device's "\"
// ("win-<tag>.txt", one line per event, appended). Every wait is bounded (two minutes) and ends
// when the device folder goes.
//
//   single [close]            one instance per device: a window of class "Wayfell" titled
//                             "Tripvane"; a second start brings the first to the front and
//                             exits 0, or with "close" posts it WM_CLOSE, waits until it is gone,
//                             writes "carried on" to win-second.txt and exits 0
//   thread TAG PARENT_THREAD  writes "ready <thread id>"; on 0x601 writes "0x601 <wparam>
//                             <lparam>", posts 0x602 with wparam+1 and lparam+1 to PARENT_THREAD
//                             and exits 0
//   window TAG COLOR X Y W H  a window of class "Peer" titled TAG at X,Y (W x H), painted COLOR
//                             (a COLORREF in hex); writes "ready <window>"; records what it is sent
//                             (0x15, WM_COPYDATA into win-TAG-copy-N.bin, keys, characters, pen, which it
//                             captures from down to up);
//                             WM_USER+5 sends WM_USER+6 back to the window in wParam and answers
//                             its result + 1; WM_USER+11 posts WM_USER+12 with its lParam to the
//                             window in wParam and answers lParam + 1; WM_USER+13 posts WM_USER+14
//                             with its lParam to every top-level window (a broadcast) and answers
//                             lParam + 1; WM_USER+7 blocks until
//                             "go-TAG" exists; WM_USER+8
//                             repaints in the colour in wParam; WM_USER+10 ends the program at
//                             once (exit code 10, nothing more said); WM_CLOSE ends it; with a
//                             last argument "owned" it also owns a 50 x 50 popup titled TAG-owned
//                             at X+10 Y+10, painted in the inverse colour
//   timers TAG KIND           a window of class "Peer" titled TAG; writes "ready <window>";
//                             WM_USER+20 starts its timers: KIND "chain" a chain of five 20 ms
//                             one-shot steps (each writes "step N" and repaints), "chain-long"
//                             the same with a 30,000 ms timer armed beside it, "periodic" a
//                             100 ms periodic timer; no other timer of its own (its watchdog is
//                             a thread)
//   dialogs TAG               a window of class "Peer" titled TAG; writes "ready <window>".
//                             Key N there, or in a dialog, opens a modal dialog owned by it
//                             (titled TAG-1, TAG-2 ... by depth) whose one control takes every
//                             key; E in a dialog ends it. Every other key pressed is written as
//                             "key <title> <vk>", a dialog's start as "open <title>" and its end
//                             as "closed <title>"
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/api/gdi.h"
#include "platform/api/kernel.h"
#include "platform/api/user.h"
#include "platform/base/text.h"
#include "platform/device/device.h"
#include "platform/device/paths.h"
#include "platform/kernel/command_line.h"

namespace {

std::shared_ptr<platform::Device> device;
std::string tag;
COLORREF colour = RGB(0, 0, 0);
int copies = 0;
std::string tag_kind;  // of the "timers" verb
int steps = 0;

void append(const std::string& name, const std::string& text) {
  auto fd = platform::open_beneath(*device, name, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (!fd) return;
  std::string line = text + "\n";
  [[maybe_unused]] auto n = ::write(*fd, line.data(), line.size());
  ::close(*fd);
}

void write_whole(const std::string& name, const std::string& bytes) {
  auto fd = platform::open_beneath(*device, name + ".tmp", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!fd) return;
  [[maybe_unused]] auto n = ::write(*fd, bytes.data(), bytes.size());
  ::close(*fd);
  std::filesystem::rename(device->fs_root() / (name + ".tmp"), device->fs_root() / name);
}

void note(const std::string& text) { append("win-" + tag + ".txt", text); }

bool wait_for_file(const std::string& name) {
  auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!std::filesystem::exists(device->fs_root() / name)) {
    if (std::chrono::steady_clock::now() > until || !std::filesystem::exists(device->root())) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string hex(unsigned long long v) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%llx", v);
  return b;
}

LRESULT peer_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT r;
      GetClientRect(h, &r);
      HBRUSH b = CreateSolidBrush(GetWindow(h, GW_OWNER) ? colour ^ 0xFFFFFF : colour);
      FillRect(dc, &r, b);
      DeleteObject(b);
      EndPaint(h, &ps);
      return 0;
    }
    case 0x15:
      note("0x15");
      return 0;
    case WM_COPYDATA: {
      auto* cds = reinterpret_cast<COPYDATASTRUCT*>(lp);
      write_whole("win-" + tag + "-copy-" + std::to_string(copies++) + ".bin",
                  std::string(static_cast<const char*>(cds->lpData), cds->cbData));
      note("copydata " + std::to_string(cds->dwData) + " " + std::to_string(cds->cbData));
      return static_cast<LRESULT>(cds->cbData);
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
      note(std::string(m == WM_KEYDOWN ? "down " : "up ") + hex(wp) + " " + hex(static_cast<unsigned long long>(lp)) +
           ((GetKeyState(VK_SHIFT) & 0x8000) ? " shift" : ""));
      return 0;
    case WM_CHAR:
      note("char " + hex(wp));
      return 0;
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
      // The stroke stays with the window, as a control's does, wherever the pen goes.
      if (m == WM_LBUTTONDOWN) SetCapture(h);
      if (m == WM_LBUTTONUP) ReleaseCapture();
      note(std::string(m == WM_LBUTTONDOWN ? "pen down " : m == WM_MOUSEMOVE ? "pen move " : "pen up ") +
           std::to_string(static_cast<short>(LOWORD(lp))) + " " + std::to_string(static_cast<short>(HIWORD(lp))));
      return 0;
    case WM_USER + 5:
      return SendMessageW(reinterpret_cast<HWND>(wp), WM_USER + 6, 0, 0) + 1;
    case WM_USER + 11:
      PostMessageW(reinterpret_cast<HWND>(wp), WM_USER + 12, static_cast<WPARAM>(lp), 0);
      return lp + 1;
    case WM_USER + 13:
      PostMessageW(HWND_BROADCAST, WM_USER + 14, static_cast<WPARAM>(lp), 0);
      return lp + 1;
    case WM_USER + 7:
      wait_for_file("go-" + tag);
      return 7;
    case WM_USER + 8:
      colour = static_cast<COLORREF>(wp);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_USER + 10:
      std::_Exit(10);
    case WM_USER + 20:
      if (tag_kind == "periodic") {
        SetTimer(h, 3, 100, nullptr);
      } else {
        SetTimer(h, 1, 20, nullptr);
        if (tag_kind == "chain-long") SetTimer(h, 2, 30'000, nullptr);
      }
      return 0;
    case WM_TIMER:
      if (wp == 1) {
        KillTimer(h, 1);
        note("step " + std::to_string(++steps));
        colour ^= 0x202020;
        InvalidateRect(h, nullptr, TRUE);
        if (steps < 5) SetTimer(h, 1, 20, nullptr);
      }
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(h, m, wp, lp);
}

// Ends the message loop when the device goes or two minutes passed, so that a failed test
// leaves nothing running.
void watchdog(HWND, UINT, UINT_PTR, DWORD) {
  static const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  if (!std::filesystem::exists(device->root()) || std::chrono::steady_clock::now() > until) PostQuitMessage(3);
}

int pump() {
  SetTimer(nullptr, 0, 250, watchdog);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

HWND make_window(const char16_t* class_name, const char16_t* title, int x, int y, int w, int h) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = peer_proc;
  wc.lpszClassName = class_name;
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, class_name, title, WS_VISIBLE, x, y, w, h, nullptr, nullptr, nullptr, nullptr);
  if (window) {
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
  }
  return window;
}

// The "dialogs" verb: nested modal dialogs opened and ended from the keyboard.
std::string title_of(HWND h) {
  char16_t text[64] = {};
  GetWindowTextW(h, text, 64);
  return platform::utf16_to_utf8(text);
}

INT_PTR open_nested(HWND owner);

// What a key does in the frame or in a dialog's control; `window` is the frame or the dialog.
void nest_key(HWND window, WPARAM vk) {
  if (vk == 'N') {
    open_nested(window);
  } else if (vk == 'E' && GetWindow(window, GW_OWNER)) {
    EndDialog(window, 1);
  } else {
    note("key " + title_of(window) + " " + hex(vk));
  }
}

LRESULT nest_frame_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_KEYDOWN: nest_key(h, wp); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
  }
  return DefWindowProcW(h, m, wp, lp);
}

LRESULT nest_control_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_GETDLGCODE: return DLGC_WANTALLKEYS;
    case WM_KEYDOWN: nest_key(GetParent(h), wp); return 0;
  }
  return DefWindowProcW(h, m, wp, lp);
}

INT_PTR nest_dialog_proc(HWND h, UINT m, WPARAM, LPARAM) {
  if (m == WM_INITDIALOG) {
    note("open " + title_of(h));
    return TRUE;
  }
  return FALSE;
}

// A full-screen dialog titled `title` with one control of class "NestKeys".
std::vector<WORD> nest_template(const std::u16string& title) {
  std::vector<WORD> t;
  auto dword = [&](DWORD v) {
    t.push_back(static_cast<WORD>(v & 0xFFFF));
    t.push_back(static_cast<WORD>(v >> 16));
  };
  auto text = [&](const std::u16string& s) {
    for (char16_t c : s) t.push_back(c);
    t.push_back(0);
  };
  dword(WS_POPUP | WS_VISIBLE);
  dword(0);
  t.push_back(1);  // one control
  for (WORD v : {0, 0, 160, 200}) t.push_back(v);
  t.push_back(0);  // no menu
  t.push_back(0);  // the dialog class
  text(title);
  if (t.size() % 2) t.push_back(0);  // the item starts on a DWORD
  dword(WS_CHILD | WS_VISIBLE | WS_TABSTOP);
  dword(0);
  for (WORD v : {4, 4, 150, 20}) t.push_back(v);
  t.push_back(100);  // its id
  text(u"NestKeys");
  t.push_back(0);  // no title
  t.push_back(0);  // no creation data
  return t;
}

INT_PTR open_nested(HWND owner) {
  static int depth = 0;
  const std::u16string title = platform::utf8_to_utf16(tag + "-" + std::to_string(++depth));
  const std::vector<WORD> t = nest_template(title);
  const INT_PTR result =
      DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATE>(t.data()), owner, nest_dialog_proc, 0);
  note("closed " + platform::utf16_to_utf8(title));
  --depth;
  return result;
}

int dialogs() {
  WNDCLASSW control{};
  control.lpfnWndProc = nest_control_proc;
  control.lpszClassName = u"NestKeys";
  RegisterClassW(&control);
  WNDCLASSW frame{};
  frame.lpfnWndProc = nest_frame_proc;
  frame.lpszClassName = u"Peer";
  RegisterClassW(&frame);
  const std::u16string title = platform::utf8_to_utf16(tag);
  HWND w = CreateWindowExW(0, u"Peer", title.c_str(), WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
  if (!w) return 4;
  note("ready " + std::to_string(reinterpret_cast<ULONG_PTR>(w)));
  return pump();
}

int single(const std::vector<std::string>& words) {
  tag = "first";
  if (HWND running = FindWindowW(u"Wayfell", u"Tripvane")) {
    if (words.size() < 2) {
      // The running copy comes to the front, with its owned windows.
      return SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<ULONG_PTR>(running) | 1)) ? 0 : 1;
    }
    if (!PostMessageW(running, WM_CLOSE, 0, 0)) return 2;
    auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (IsWindow(running)) {
      if (std::chrono::steady_clock::now() > until) return 3;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    tag = "second";
    note("carried on");
    return 0;
  }
  HWND w = make_window(u"Wayfell", u"Tripvane", 0, 0, 240, 320);
  if (!w) return 4;
  note("ready " + std::to_string(reinterpret_cast<ULONG_PTR>(w)));
  int code = pump();
  note("closed");
  return code;
}

}  // namespace

int main() {
  device = platform::current_device();
  if (!device) return 101;
  const std::string line = platform::utf16_to_utf8(platform::program_start().command_line);
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  const std::string verb = words.empty() ? "" : words[0];
  auto arg = [&](std::size_t i) { return i < words.size() ? words[i] : std::string(); };
  auto number = [&](std::size_t i) { return std::stoul(arg(i).empty() ? "0" : arg(i), nullptr, 0); };

  if (verb == "single") return single(words);
  if (verb == "thread") {
    tag = arg(1);
    const DWORD parent = static_cast<DWORD>(number(2));
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before anyone posts
    note("ready " + std::to_string(GetCurrentThreadId()));
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      if (msg.message != 0x601) continue;
      note("0x601 " + hex(msg.wParam) + " " + hex(static_cast<unsigned long long>(msg.lParam)));
      return PostThreadMessageW(parent, 0x602, msg.wParam + 1, msg.lParam + 1) ? 0 : 2;
    }
    return 3;
  }
  if (verb == "window") {
    tag = arg(1);
    colour = static_cast<COLORREF>(std::stoul(arg(2), nullptr, 16));
    const std::u16string title = platform::utf8_to_utf16(tag);
    const int x = static_cast<int>(number(3)), y = static_cast<int>(number(4));
    HWND w = make_window(u"Peer", title.c_str(), x, y, static_cast<int>(number(5)), static_cast<int>(number(6)));
    if (!w) return 4;
    if (arg(7) == "owned") {
      // A popup it owns, over it.
      const std::u16string owned_title = title + u"-owned";
      if (!CreateWindowExW(0, u"Peer", owned_title.c_str(), WS_POPUP | WS_VISIBLE, x + 10, y + 10, 50, 50, w, nullptr,
                           nullptr, nullptr))
        return 5;
    }
    note("ready " + std::to_string(reinterpret_cast<ULONG_PTR>(w)));
    return pump();
  }
  if (verb == "dialogs") {
    tag = arg(1);
    return dialogs();
  }
  if (verb == "timers") {
    tag = arg(1);
    tag_kind = arg(2);
    const std::u16string title = platform::utf8_to_utf16(tag);
    HWND w = make_window(u"Peer", title.c_str(), 0, 0, 100, 100);
    if (!w) return 4;
    // The watchdog is a thread here: a timer of its own would hold a quiet sync.
    const DWORD ui = GetCurrentThreadId();
    std::thread([ui] {
      for (auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
           std::filesystem::exists(device->root()) && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
      PostThreadMessageW(ui, WM_QUIT, 3, 0);
    }).detach();
    note("ready " + std::to_string(reinterpret_cast<ULONG_PTR>(w)));
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    std::_Exit(static_cast<int>(msg.wParam));
  }
  return 100;
}
