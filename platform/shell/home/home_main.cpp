// home: the phone's home screen on a device whose platform type is Smartphone. One full-screen
// window under the title strip that stacks the plug-ins the profile's [home] section lists:
//
//   [home]
//   {FAF34F21-07C7-449e-8E77-F03B7538192D} = FenmoorTicker.dll    (class id = library)
//
// Each plug-in is made through its library's DllGetClassObject and class factory, given a site
// whose environment interface repaints it and answers the screen's colours, loaded from a stream
// that holds its 4-byte handle and sent key, action and paint events. Up and Down move the
// selection; Enter is the selected plug-in's action, other keys go to it as key events. What the
// screen does is written to the journal ("home.plugin", "home.key", "home.unload"). A second
// start brings the running home screen to the front; a start with "close" ends it.
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/api/com.h"
#include "platform/api/gdi.h"
#include "platform/api/homescreen.h"
#include "platform/api/process.h"
#include "platform/api/library.h"
#include "platform/api/sync.h"
#include "platform/api/stream.h"
#include "platform/api/sysinfo.h"
#include "platform/api/user.h"
#include "platform/base/text.h"
#include "platform/device/device.h"
#include "platform/device/journal.h"
#include "platform/shell/screen_program.h"
#include "platform/shell/shell_layout.h"

namespace {

constexpr char16_t kClassName[] = u"HomeScreen";
// A plug-in asked to be painted: wParam its handle, lParam whether its height changed.
constexpr UINT kMsgRepaint = WM_USER + 1;

HWND g_window = nullptr;

struct Plugin {
  std::string library;
  HMODULE module = nullptr;
  IHomePlugin* plugin = nullptr;
  HPLUGIN handle = 0;
  int top = 0;
  int height = 0;
};

std::vector<std::unique_ptr<Plugin>> g_plugins;
int g_selected = -1;

COLORREF ColourOf(std::u16string_view name, bool* known) {
  *known = true;
  if (name == u"COLOR_HOMETEXT") return RGB(0, 0, 0);
  if (name == u"COLOR_HOMEHIGHLIGHT") return GetSysColor(COLOR_HIGHLIGHT);
  if (name == u"COLOR_HOMEHIGHLIGHTTEXT") return GetSysColor(COLOR_HIGHLIGHTTEXT);
  *known = false;
  return 0;
}

// The site every plug-in gets. Plug-ins call it from their own threads too: a repaint is only
// posted to the screen's window.
class Site : public IHomePluginEnvironment {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IHomePluginEnvironment)) return E_NOINTERFACE;
    *object = static_cast<IHomePluginEnvironment*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++references_); }
  ULONG Release() override { return static_cast<ULONG>(--references_); }  // lives as long as the screen
  HRESULT InvalidatePlugin(HPLUGIN plugin, BOOL heightChanged) override {
    return g_window && PostMessageW(g_window, kMsgRepaint, plugin, heightChanged) ? S_OK : E_FAIL;
  }
  HRESULT GetWindow(HPLUGIN, HWND* window) override {
    if (!window) return E_POINTER;
    *window = g_window;
    return S_OK;
  }
  HRESULT GetColor(HPLUGIN, LPCWSTR name, COLORREF* colour) override {
    if (!name || !colour) return E_INVALIDARG;
    bool known = false;
    *colour = ColourOf(platform::u16_view(name), &known);
    return known ? S_OK : E_INVALIDARG;
  }

 private:
  std::atomic<long> references_{1};
};

Site g_site;

void Layout() {
  int top = 0;
  for (auto& p : g_plugins) {
    int height = 0;
    if (p->plugin->GetHeight(&height) != S_OK || height < 0) height = 0;
    p->top = top;
    p->height = height;
    top += height;
  }
  InvalidateRect(g_window, nullptr, TRUE);
}

// The stream a plug-in is loaded from: its handle, 4 bytes.
IStream* HandleStream(HPLUGIN handle) {
  IStream* stream = nullptr;
  if (CreateStreamOnHGlobal(nullptr, TRUE, &stream) != S_OK || !stream) return nullptr;
  ULONG written = 0;
  LARGE_INTEGER start{};
  if (stream->Write(&handle, sizeof handle, &written) != S_OK || stream->Seek(start, STREAM_SEEK_SET, nullptr) != S_OK) {
    stream->Release();
    return nullptr;
  }
  return stream;
}

void Refuse(const std::string& library, const char* reason) {
  platform::journal("home.plugin", {{"library", library}, {"shown", false}, {"reason", reason}});
}

void LoadPlugins() {
  auto device = platform::current_device();
  if (!device) return;
  WCHAR type[32] = {};
  SystemParametersInfoW(SPI_GETPLATFORMTYPE, sizeof type, type, 0);
  if (platform::ascii_lower(platform::utf16_to_utf8(type)) != "smartphone") {
    platform::journal("home.plugin", {{"shown", false}, {"reason", "not a Smartphone"}});
    return;
  }
  const auto* section = device->profile().section("home");
  if (!section) return;
  HPLUGIN next = 1;
  for (const auto& [class_text, library] : section->entries) {
    CLSID clsid{};
    if (CLSIDFromString(platform::utf8_to_utf16(class_text).c_str(), &clsid) != S_OK) {
      Refuse(library, "bad class id");
      continue;
    }
    auto mapped = device->profile().get("libraries", library);
    if (!mapped || mapped->empty()) {
      Refuse(library, "not in the library table");
      continue;
    }
    auto p = std::make_unique<Plugin>();
    p->library = library;
    p->module = LoadLibraryW(platform::utf8_to_utf16(library).c_str());
    auto get = p->module ? reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(p->module, "DllGetClassObject")) : nullptr;
    IClassFactory* factory = nullptr;
    HRESULT result = get ? get(clsid, IID_IClassFactory, reinterpret_cast<LPVOID*>(&factory)) : E_FAIL;
    if (result == S_OK && factory) {
      result = factory->CreateInstance(nullptr, IID_IHomePlugin, reinterpret_cast<void**>(&p->plugin));
      factory->Release();
    }
    if (result != S_OK || !p->plugin) {
      Refuse(library, get ? "no plug-in" : "no class object");
      if (p->module) FreeLibrary(p->module);
      continue;
    }
    p->handle = next++;
    p->plugin->SetSite(&g_site);
    p->plugin->Initialize(p->handle, nullptr, nullptr);
    IPersistStream* persist = nullptr;
    result = p->plugin->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist));
    if (result == S_OK && persist) {
      IStream* stream = HandleStream(p->handle);
      result = stream ? persist->Load(stream) : E_FAIL;
      if (stream) stream->Release();
      persist->Release();
    }
    if (result != S_OK) {
      Refuse(library, "load failed");
      p->plugin->SetSite(nullptr);
      p->plugin->Release();
      FreeLibrary(p->module);
      continue;
    }
    platform::journal("home.plugin", {{"library", library}, {"shown", true}, {"handle", p->handle}});
    g_plugins.push_back(std::move(p));
  }
}

void EndPlugins() {
  for (auto& p : g_plugins) {
    p->plugin->SetSite(nullptr);
    p->plugin->Release();
    p->plugin = nullptr;
    auto can_unload = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(p->module, "DllCanUnloadNow"));
    const HRESULT answer = can_unload ? can_unload() : S_FALSE;
    platform::journal("home.unload", {{"library", p->library}, {"can_unload", answer == S_OK}});
    FreeLibrary(p->module);
  }
  g_plugins.clear();
}

void Send(std::size_t index, PluginEvent& event) {
  if (index < g_plugins.size()) g_plugins[index]->plugin->OnEvent(&event);
}

void OnKey(WPARAM key) {
  const char* name = nullptr;
  switch (key) {
    case VK_UP: name = "up"; break;
    case VK_DOWN: name = "down"; break;
    case VK_LEFT: name = "left"; break;
    case VK_RIGHT: name = "right"; break;
    case VK_RETURN: name = "return"; break;
    default: break;
  }
  if (key == VK_DOWN || key == VK_UP) {
    const int next = g_selected + (key == VK_DOWN ? 1 : -1);
    if (next >= 0 && next < static_cast<int>(g_plugins.size())) {
      g_selected = next;
      InvalidateRect(g_window, nullptr, TRUE);
    }
  } else if (g_selected >= 0) {
    PluginEvent event{};
    if (key == VK_RETURN) {
      event.id = PE_ACTION;
    } else {
      event.id = PE_KEY;
      event.key.key = static_cast<WORD>(key);
    }
    Send(static_cast<std::size_t>(g_selected), event);
  }
  if (name) platform::journal("home.key", {{"key", name}, {"selected", g_selected}});
}

void Paint(HDC dc) {
  RECT client{};
  GetClientRect(g_window, &client);
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  FillRect(dc, &client, white);
  DeleteObject(white);
  for (std::size_t i = 0; i < g_plugins.size(); ++i) {
    PluginEvent event{};
    event.id = PE_PAINT;
    event.paint.hdc = dc;
    event.paint.selected = static_cast<int>(i) == g_selected;
    event.paint.rect = {0, g_plugins[i]->top, client.right, g_plugins[i]->top + g_plugins[i]->height};
    Send(i, event);
  }
}

LRESULT ScreenProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      HDC dc = BeginPaint(window, &paint);
      Paint(dc);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_KEYDOWN: OnKey(wparam); return 0;
    case kMsgRepaint:
      if (lparam) {
        Layout();
      } else {
        for (auto& p : g_plugins)
          if (p->handle == static_cast<HPLUGIN>(wparam)) {
            RECT row{0, p->top, GetSystemMetrics(SM_CXSCREEN), p->top + p->height};
            InvalidateRect(window, &row, TRUE);
          }
      }
      return 0;
    case WM_CLOSE:
      // The plug-ins go while the screen is whole: what they made in it is gone before their
      // libraries are.
      EndPlugins();
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default: return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::puts("usage: home (the device's home screen: started on the device as \\Windows\\home.exe; on a Smartphone\n"
              "its rows are the plug-ins of the profile's [home] section)");
    return 0;
  }
  // One home screen per device: a second start brings the running one to the front,
  // with "close" ends it.
  if (const auto handed = platform::shell::hand_to_running_screen(kClassName)) return *handed;
  WNDCLASSW wc{};
  wc.lpfnWndProc = ScreenProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kClassName;
  if (!RegisterClassW(&wc)) return 1;
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  const int top = platform::shell::taskbar_height();
  g_window = CreateWindowExW(0, kClassName, u"", WS_POPUP | WS_VISIBLE, 0, top, width, height - top, nullptr, nullptr,
                             wc.hInstance, nullptr);
  if (!g_window) return 1;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  LoadPlugins();
  Layout();
  SetForegroundWindow(g_window);
  SetFocus(g_window);
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  g_window = nullptr;
  // Destroyed some other way: the plug-ins go now, after the screen's windows.
  EndPlugins();
  CoUninitialize();
  return 0;
}
