// The HTML view demo: a full-screen window with an HTML view, for the device tool and the
// scenario tests that drive it from outside. Without arguments it shows an article page added
// in pieces as the feed reader's article reader adds them; the arguments change that:
//   --zoom N        zoom level 0 to 4 before the page is added
//   --navigate URL  navigate to URL instead
//   --pictures      a page of two pictures whose requests the demo answers itself: "given.bmp"
//                   with a 20 x 10 red bitmap, "withheld.bmp" never
// Every notification goes to "htmldemo.txt" under the device's "\" as a line: "hotspot TARGET",
// "image COOKIE SOURCE", "menu". The hot spots are left to the view (answer 0). A key-up of C
// on the view's inner window copies the selection as the article reader does, and writes
// "selection SIZE TEXT" (SIZE in bytes) to the same file.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/api/htmlctrl.h"
#include "platform/api/kernel.h"
#include "platform/api/library.h"
#include "platform/api/stream.h"
#include "platform/base/text.h"
#include "platform/device/device.h"
#include "platform/device/paths.h"

namespace {

// Runs a window with an HTML view inside it and logs what the view reports. main registers the
// classes, creates both windows, puts inner_watcher in front of the view's inner window and sends
// the page the command line asks for. Notifications then reach main_proc, while key-ups pass
// through inner_watcher. The globals link these procedures: view identifies the sender,
// inner_procedure is the procedure that was replaced, and given_cookie carries a picture request
// over to the later kSetPicture message.
constexpr UINT kSetPicture = WM_APP + 1;

HWND view = nullptr;
WNDPROC inner_procedure = nullptr;
DWORD given_cookie = 0;

// Opens, appends and closes for each line, so a reader outside finds complete lines while the demo
// runs. Without a device or a file the line is dropped silently.
void log_line(const std::string& line) {
  auto device = platform::current_device();
  if (!device) return;
  auto fd = platform::open_beneath(*device, "htmldemo.txt", O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (!fd) return;
  const std::string text = line + "\n";
  [[maybe_unused]] auto n = ::write(*fd, text.data(), text.size());
  ::close(*fd);
}

// SendMessageW returns after the view has handled the text, so a temporary string may be passed.
void add(const std::u16string& text) { SendMessageW(view, DTM_ADDTEXTW, 0, reinterpret_cast<LPARAM>(text.c_str())); }

// The pieces do not end where elements end: the first table opens in the second piece and closes
// in the third, so the view has to carry open elements from one call to the next.
void show_article() {
  SendMessageW(view, DTM_CLEAR, 0, 0);
  SendMessageW(view, DTM_ENABLESHRINK, 0, 1);
  add(u"<body>");
  add(u"<table border=0 width=100% cellspacing=0 cellpadding=0><tr><td><b><font color=blue>"
      u"Harbour lights return</font></b></td></tr>");
  add(u"<tr><td height=5></td></tr><tr><td><font size=1>2026.12.17 09:30</font></td></tr>"
      u"<tr><td height=10><hr size=1></td></tr></table>");
  add(u"<p>港口的燈光在今晚重新點亮，市民沿著海岸散步欣賞夜景。The harbour lights are back on "
      u"tonight and people walk along the shore.</p>");
  add(u"<br><table border=0 width=100% cellspacing=3 cellpadding=0>"
      u"<tr><td><a href=\"#part2\">Part two</a></td></tr>"
      u"<tr><td><a href=\"file://\\second.htm\">Second page</a></td></tr>"
      u"<tr><td><a href=\"文章\">文章</a></td></tr></table><br>");
  // The target of the "#part2" link arrives in the last piece, after the link itself, with twelve
  // paragraphs below it.
  std::u16string rest = u"<a name=\"part2\"></a><p><font color=#008000><b>Part two</b></font></p>";
  for (int i = 0; i < 12; ++i) rest += u"<p>More of the story follows here, line after line.</p>";
  add(rest + u"</body>");
  SendMessageW(view, DTM_ENDOFSOURCE, 0, 0);
}

void show_pictures() {
  SendMessageW(view, DTM_CLEAR, 0, 0);
  add(u"<body><p>Pictures</p><img src=\"given.bmp\"> <img src=\"withheld.bmp\"></body>");
  SendMessageW(view, DTM_ENDOFSOURCE, 0, 0);
}

// Reads the selection from the stream the view hands back, logs it and puts it on the clipboard.
// The stream is released here once it has been read.
void copy_selection() {
  WORD zero = 0;
  IStream* stream = nullptr;
  SendMessageW(view, DTM_SELECTIONSTREAM, reinterpret_cast<WPARAM>(&zero), reinterpret_cast<LPARAM>(&stream));
  if (!stream) {
    log_line("selection none");
    return;
  }
  STATSTG stat{};
  stream->Stat(&stat, STATFLAG_NONAME);
  const auto size = static_cast<ULONG>(stat.cbSize.QuadPart);
  // LPTR zeroes the block, so the two extra bytes leave a terminating zero unit after the text, as
  // CF_UNICODETEXT requires.
  auto* buffer = static_cast<char16_t*>(LocalAlloc(LPTR, size + 2));
  ULONG read = 0;
  stream->Read(buffer, size, &read);
  stream->Release();
  // The count read is in bytes and a unit has two, hence the halving.
  log_line("selection " + std::to_string(size) + " " + platform::utf16_to_utf8(std::u16string_view(buffer, read / 2)));
  if (read == size && OpenClipboard(view)) {
    EmptyClipboard();
    // The clipboard takes the buffer over, so it is freed on the other branch alone.
    SetClipboardData(CF_UNICODETEXT, buffer);
    CloseClipboard();
  } else {
    LocalFree(buffer);
  }
}

// Takes the key-up of C for itself and passes the other messages on to the procedure it replaced.
LRESULT inner_watcher(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_KEYUP && wp == 'C') {
    copy_selection();
    return 0;
  }
  return CallWindowProcW(inner_procedure, h, m, wp, lp);
}

LRESULT main_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_NOTIFY: {
      const auto* nm = reinterpret_cast<const NM_HTMLVIEW*>(lp);
      // Notifications from other windows go to the default procedure, as do those sent while the
      // view is still being created and the global is null.
      if (nm->hdr.hwndFrom != view) break;
      if (nm->hdr.code == NM_HOTSPOT) {
        log_line(std::string("hotspot ") + nm->szTarget);
        return 0;
      }
      if (nm->hdr.code == NM_INLINE_IMAGE) {
        log_line("image " + std::to_string(nm->dwCookie) + " " + nm->szTarget);
        const std::string src = nm->szTarget;
        if (src == "given.bmp") {
          given_cookie = nm->dwCookie;
          // Posted rather than sent, so the bitmap is delivered after this notification has
          // returned its answer.
          PostMessageW(h, kSetPicture, 0, 0);
        }
        // Both known pictures are answered with 1, though no bitmap ever follows for
        // "withheld.bmp".
        return src == "given.bmp" || src == "withheld.bmp" ? 1 : 0;
      }
      if (nm->hdr.code == NM_CONTEXTMENU) {
        log_line("menu");
        return 0;
      }
      break;
    }
    case kSetPicture: {
      BITMAPINFO bi{};
      bi.bmiHeader.biSize = sizeof bi.bmiHeader;
      bi.bmiHeader.biWidth = 20;
      // A negative height makes the rows run from the top down.
      bi.bmiHeader.biHeight = -10;
      bi.bmiHeader.biPlanes = 1;
      bi.bmiHeader.biBitCount = 32;
      void* bits = nullptr;
      HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
      // 20 x 10 pixels of 32 bits each; 0x00FF0000 is red in this layout.
      for (int i = 0; i < 200; ++i) static_cast<std::uint32_t*>(bits)[i] = 0x00FF0000;
      INLINEIMAGEINFO info{given_cookie, 10, 20, bitmap, TRUE};
      // When the view answers 0 the bitmap still belongs to the demo and is deleted here.
      if (!SendMessageW(view, DTM_SETIMAGE, 0, reinterpret_cast<LPARAM>(&info))) DeleteObject(bitmap);
      return 0;
    }
    case WM_CLOSE: DestroyWindow(h); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: break;
  }
  return DefWindowProcW(h, m, wp, lp);
}

// Returns the word after the first occurrence of the name: "--zoom" in "demo --zoom 2 --pictures"
// gives "2". A missing name gives an empty string, and a value ends at the next space, so it
// cannot contain one.
std::string argument_after(const std::string& line, const std::string& name) {
  auto at = line.find(name + " ");
  if (at == std::string::npos) return {};
  at += name.size() + 1;
  auto end = line.find(' ', at);
  return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace

int main() {
  const std::string line = platform::utf16_to_utf8(platform::u16_view(GetCommandLineW()));
  HMODULE library = LoadLibraryW(u"htmlview.dll");
  // Looks the function up by ordinal 1 instead of by name. It registers the view's window classes,
  // so it has to run before the view is created.
  auto init = library ? reinterpret_cast<InitHTMLControlProc>(GetProcAddressW(library, reinterpret_cast<LPCWSTR>(1))) : nullptr;
  if (init) init(GetModuleHandleW(nullptr));

  WNDCLASSW wc{};
  wc.lpfnWndProc = main_proc;
  wc.lpszClassName = u"HtmlDemo";
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  RegisterClassW(&wc);
  HWND main = CreateWindowExW(0, u"HtmlDemo", u"HTML demo", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  RECT client{};
  GetClientRect(main, &client);
  view = CreateWindowExW(0, WC_HTML, u"", WS_CHILD | WS_VISIBLE, 0, 0, client.right, client.bottom, main,
                         reinterpret_cast<HMENU>(static_cast<std::intptr_t>(12321)), library, nullptr);
  if (!view) {
    log_line("no view " + std::to_string(GetLastError()));
  } else {
    // The view's first child is its inner window. The old procedure must be stored before SetFocus
    // below, whose messages already pass through inner_watcher.
    inner_procedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(GetWindow(view, GW_CHILD), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&inner_watcher)));
    SetFocus(view);
    const std::string zoom = argument_after(line, "--zoom");
    if (!zoom.empty()) SendMessageW(view, DTM_ZOOMLEVEL, 0, std::stoi(zoom));
    const std::string address = argument_after(line, "--navigate");
    // --navigate takes precedence over --pictures, and the article is shown when neither is given.
    if (!address.empty()) {
      const std::u16string wide = platform::utf8_to_utf16(address);
      SendMessageW(view, DTM_NAVIGATE, 0x1080, reinterpret_cast<LPARAM>(wide.c_str()));
    } else if (line.find("--pictures") != std::string::npos) {
      show_pictures();
    } else {
      show_article();
    }
    // Written once the page has been sent, so a tool that drives the demo can wait for this line.
    log_line("ready");
  }
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
