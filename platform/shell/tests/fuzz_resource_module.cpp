// Resource modules are files of the device, so what they hold is outside input: a dialog
// template, a menu, a soft-key bar, a string block or an accelerator table of any bytes is
// loaded and used without harm. The first byte picks the kind; the rest is its data (kind 5:
// the whole module file).
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/api/library.h"
#include "platform/api/shell_ui.h"
#include "platform/api/user.h"
#include "platform/device/device.h"
#include "platform/win/resource_image.h"

namespace {

INT_PTR quiet_proc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// A device of its own in a temporary folder, made on first use.
struct Fixture {
  std::filesystem::path root;
  HWND parent = nullptr;
  Fixture() {
    char pattern[] = "/tmp/fuzz-resource-module-XXXXXX";
    root = mkdtemp(pattern);
    setenv("DEVICE_ROOT", root.c_str(), 1);
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"FuzzParent";
    RegisterClassW(&wc);
    parent = CreateWindowExW(0, u"FuzzParent", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    std::filesystem::create_directories(root / "fs");
    // Text in the fixed test face only: the font search of the host is not what is fuzzed here.
    if (auto device = platform::current_device()) (void)device->update_setting("fonts", "default_face", "TestFixed");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture* fixture = new Fixture();
  if (size < 1) return 0;
  namespace res = platform::res;
  const int kind = data[0] % 6;
  std::vector<std::uint8_t> body(data + 1, data + size);
  // A dialog keeps the system font (DS_SETFONT cleared), for the same reason.
  if (kind == 0 && !body.empty()) body[0] &= static_cast<std::uint8_t>(~0x40);
  std::vector<std::uint8_t> file;
  if (kind == 5) {
    file = body;
  } else {
    res::Key type;
    switch (kind) {
      case 0: type = {res::kDialog, {}}; break;
      case 1: type = {res::kMenu, {}}; break;
      case 2: type = {0, res::kSoftKeyBarType}; break;
      case 3: type = {res::kString, {}}; break;
      default: type = {res::kAccelerator, {}}; break;
    }
    file = res::encode_image({res::Entry{type, res::Key{1, {}}, 0, body}});
  }
  {
    std::ofstream out(fixture->root / "fs" / "module.dll", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  HMODULE module = LoadLibraryW(u"\\module.dll");
  if (!module) return 0;
  if (HWND d = CreateDialogParamW(module, MAKEINTRESOURCEW(1), fixture->parent, quiet_proc, 0)) DestroyWindow(d);
  if (HMENU m = LoadMenuW(module, MAKEINTRESOURCEW(1))) DestroyMenu(m);
  SHMENUBARINFO bar{};
  bar.cbSize = sizeof bar;
  bar.hwndParent = fixture->parent;
  bar.nToolBarId = 1;
  bar.hInstRes = module;
  if (SHCreateMenuBar(&bar)) DestroyWindow(bar.hwndMB);
  char16_t text[64];
  for (UINT id = 0; id < 16; ++id) LoadStringW(module, id, text, 64);
  if (HACCEL a = LoadAcceleratorsW(module, MAKEINTRESOURCEW(1))) DestroyAcceleratorTable(a);
  FreeLibrary(module);
  return 0;
}
