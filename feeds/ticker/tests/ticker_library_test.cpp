// The ticker library loaded through the device's library table, as the today screen and the
// home screen load it, in a host of the test's own: the today item's entry point and the heights
// it reports, and the home-screen server's class ids, interfaces, persisted stream and lock count.
#include <gtest/gtest.h>

#include <string>

#include "feeds/ticker/tests/ticker_support.h"
#include "platform/api/com.h"
#include "platform/api/homescreen.h"
#include "platform/api/library.h"
#include "platform/api/registry.h"
#include "platform/api/stream.h"
#include "platform/api/today.h"
#include "platform/api/user.h"
#include "platform/base/text.h"
#include "platform/device/device.h"
#include "platform/testing/temp_device.h"

namespace {

using GetClassObject = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
using CanUnloadNow = HRESULT (*)();

constexpr CLSID kPluginClass = {0xFAF34F21, 0x07C7, 0x449E, {0x8E, 0x77, 0xF0, 0x3B, 0x75, 0x38, 0x19, 0x2D}};
constexpr CLSID kBuiltInClass = {0xD4BAF0F6, 0x7D00, 0x48BA, {0x92, 0x98, 0x30, 0xBF, 0x67, 0x9A, 0x7E, 0xEC}};

LRESULT HostProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == TODAYM_GETCOLOR) return RGB(0, 0, 0);
  return DefWindowProcW(window, message, wparam, lparam);
}

class TickerLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // No reader to find: the ticker waits for the system's start far away.
    ticker_test::SetTickerValue(u"tickcount", 0xFFFFFFF0u);
  }
  void TearDown() override {
    if (host_) DestroyWindow(host_);
    if (module_) FreeLibrary(module_);
  }
  void Load() {
    module_ = LoadLibraryW(u"FenmoorTicker.dll");
    ASSERT_NE(module_, nullptr) << GetLastError();
  }
  HWND Host() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = u"ticker-library-test-host";
    RegisterClassW(&wc);
    host_ = CreateWindowExW(0, wc.lpszClassName, u"", WS_POPUP | WS_VISIBLE, 0, 26, 240, 294, nullptr, nullptr, nullptr, nullptr);
    return host_;
  }

  platform::test::TempDevice dev_;
  HMODULE module_ = nullptr;
  HWND host_ = nullptr;
};

TEST_F(TickerLibrary, TodayItemAnswersItsHeightOnceForEachChange) {
  Load();
  auto init = reinterpret_cast<PFNCUSTOMINITIALIZEITEM>(GetProcAddress(module_, MAKEINTRESOURCEW(240)));
  ASSERT_NE(init, nullptr);
  EXPECT_NE(GetProcAddress(module_, MAKEINTRESOURCEW(241)), nullptr);
  HWND host = Host();
  ASSERT_NE(host, nullptr);

  // A disabled item has no window.
  TODAYLISTITEM item{};
  item.fEnabled = FALSE;
  EXPECT_EQ(init(&item, host), nullptr);

  item.fEnabled = TRUE;
  HWND window = init(&item, host);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(GetParent(window), host);
  WCHAR name[32] = {};
  GetClassNameW(window, name, 32);
  EXPECT_EQ(std::u16string(name), u"FenmoorTicker.QVL");

  // Before the fonts are known the height is 20.
  EXPECT_TRUE(SendMessageW(window, WM_TODAYCUSTOM_QUERYREFRESHCACHE, reinterpret_cast<WPARAM>(&item), 0));
  EXPECT_EQ(item.cyp, 20u);
  // Reported and unchanged: nothing is set again.
  item.cyp = 99;
  SendMessageW(window, WM_TODAYCUSTOM_QUERYREFRESHCACHE, reinterpret_cast<WPARAM>(&item), 0);
  EXPECT_EQ(item.cyp, 99u);
  // Two width changes before the next question: reported once.
  SetWindowPos(window, nullptr, 0, 0, 200, 20, SWP_NOZORDER | SWP_NOMOVE);
  SetWindowPos(window, nullptr, 0, 0, 240, 20, SWP_NOZORDER | SWP_NOMOVE);
  SendMessageW(window, WM_TODAYCUSTOM_QUERYREFRESHCACHE, reinterpret_cast<WPARAM>(&item), 0);
  EXPECT_EQ(item.cyp, 20u);
  item.cyp = 99;
  SendMessageW(window, WM_TODAYCUSTOM_QUERYREFRESHCACHE, reinterpret_cast<WPARAM>(&item), 0);
  EXPECT_EQ(item.cyp, 99u);

  // The selection and the action come as the today screen's messages.
  EXPECT_TRUE(SendMessageW(window, WM_TODAYCUSTOM_RECEIVEDSELECTION, 0, 0));
  EXPECT_TRUE(SendMessageW(window, WM_TODAYCUSTOM_LOSTSELECTION, 0, 0));

  // The home-screen server of the same library works by its class id only.
  auto get = reinterpret_cast<GetClassObject>(GetProcAddress(module_, "DllGetClassObject"));
  ASSERT_NE(get, nullptr);
  void* object = nullptr;
  EXPECT_EQ(get(kBuiltInClass, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  DestroyWindow(window);
}

TEST_F(TickerLibrary, OnASmartphoneTheLibraryIsAHomePluginServer) {
  // The platform type differs from "smartphone" only in letter case.
  ASSERT_TRUE(dev_.device().update_setting("system", "platform", "SmartPhone"));
  Load();
  // No today item on a Smartphone.
  auto init = reinterpret_cast<PFNCUSTOMINITIALIZEITEM>(GetProcAddress(module_, MAKEINTRESOURCEW(240)));
  ASSERT_NE(init, nullptr);
  TODAYLISTITEM item{};
  item.fEnabled = TRUE;
  EXPECT_EQ(init(&item, Host()), nullptr);

  auto get = reinterpret_cast<GetClassObject>(GetProcAddress(module_, "DllGetClassObject"));
  auto can_unload = reinterpret_cast<CanUnloadNow>(GetProcAddress(module_, "DllCanUnloadNow"));
  ASSERT_TRUE(get && can_unload);
  EXPECT_EQ(reinterpret_cast<HRESULT (*)()>(GetProcAddress(module_, "DllRegisterServer"))(), E_NOTIMPL);
  EXPECT_EQ(reinterpret_cast<HRESULT (*)()>(GetProcAddress(module_, "DllUnregisterServer"))(), E_NOTIMPL);

  // String 5 holds the class id, so the built-in one is not available.
  IClassFactory* factory = nullptr;
  EXPECT_EQ(get(kBuiltInClass, IID_IClassFactory, reinterpret_cast<LPVOID*>(&factory)), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(get(kPluginClass, IID_IPersist, reinterpret_cast<LPVOID*>(&factory)), E_NOINTERFACE);
  EXPECT_EQ(factory, nullptr);
  ASSERT_EQ(get(kPluginClass, IID_IClassFactory, reinterpret_cast<LPVOID*>(&factory)), S_OK);
  ASSERT_NE(factory, nullptr);

  void* object = nullptr;
  EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory), IID_IHomePlugin, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(can_unload(), S_OK);  // the refused object is gone again

  IHomePlugin* plugin = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IHomePlugin, reinterpret_cast<void**>(&plugin)), S_OK);
  factory->Release();
  EXPECT_EQ(can_unload(), S_FALSE);

  IPersistStream* persist = nullptr;
  ASSERT_EQ(plugin->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist)), S_OK);
  CLSID id{};
  EXPECT_EQ(persist->GetClassID(&id), S_OK);
  EXPECT_TRUE(IsEqualCLSID(id, kPluginClass));
  void* site = nullptr;
  EXPECT_EQ(plugin->GetSite(IID_IUnknown, &site), E_FAIL);
  BOOL selectable = FALSE;
  EXPECT_EQ(plugin->GetSelectability(&selectable), S_OK);
  EXPECT_TRUE(selectable);

  // A stream shorter than the 4-byte handle: E_FAIL, and the ticker does not start.
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  const WORD half = 7;
  ULONG written = 0;
  stream->Write(&half, sizeof half, &written);
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  EXPECT_EQ(persist->Load(stream), E_FAIL);
  stream->Release();
  // Saved, the handle the plug-in was given is the 4 bytes.
  EXPECT_EQ(plugin->Initialize(0x01020304, nullptr, nullptr), S_OK);
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  EXPECT_EQ(persist->Save(stream, TRUE), S_OK);
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  DWORD saved = 0;
  ULONG read = 0;
  EXPECT_EQ(stream->Read(&saved, sizeof saved, &read), S_OK);
  EXPECT_EQ(read, 4u);
  EXPECT_EQ(saved, 0x01020304u);
  stream->Release();

  persist->Release();
  EXPECT_EQ(can_unload(), S_FALSE);
  plugin->Release();
  EXPECT_EQ(can_unload(), S_OK);
}

TEST(TickerInstall, ANewDeviceHasTheTickerInstalledForItsHostsAndTheReader) {
  platform::test::TempDevice dev;
  // The ticker's key: the reader's program and the share block name of its environment file.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"\\Software\\Pelmo\\FenmoorTicker.QVL", 0, KEY_READ, &key), ERROR_SUCCESS);
  auto text = [&](const char16_t* name) {
    WCHAR value[MAX_PATH] = {};
    DWORD size = sizeof value, type = 0;
    EXPECT_EQ(RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size), ERROR_SUCCESS) << platform::utf16_to_utf8(name);
    EXPECT_EQ(type, REG_SZ);
    return std::u16string(value);
  };
  EXPECT_EQ(text(u"launch"), u"\\Program Files\\Fenmoor\\Fenmoor.exe");
  const std::u16string handle = text(u"handle");
  RegCloseKey(key);
  const std::string environment = dev.read_file("Program Files/Fenmoor/fenmoor.conf.xml");
  EXPECT_NE(environment.find("name=\"app-handle-name\" value=\"" + platform::utf16_to_utf8(handle) + "\""), std::string::npos)
      << environment;
  // The today screen lists it, the home screen too (used on a Smartphone), with both programs.
  const auto& profile = dev.device().profile();
  EXPECT_EQ(profile.get("today", "FenmoorTicker.dll").value_or(""), "FenmoorTicker");
  EXPECT_EQ(profile.get("home", "{FAF34F21-07C7-449e-8E77-F03B7538192D}").value_or(""), "FenmoorTicker.dll");
  EXPECT_EQ(profile.get("libraries", "FenmoorTicker.dll#240").value_or(""), "InitializeCustomItem");
  EXPECT_EQ(profile.get("libraries", "FenmoorTicker.dll#241").value_or(""), "CustomItemOptionsDlgProc");
  EXPECT_TRUE(profile.get("programs", "\\Windows\\today.exe").has_value());
  EXPECT_TRUE(profile.get("programs", "\\Windows\\home.exe").has_value());
  // Every entry point the table names is in the library.
  HMODULE module = LoadLibraryW(u"FenmoorTicker.dll");
  ASSERT_NE(module, nullptr) << GetLastError();
  EXPECT_NE(GetProcAddress(module, MAKEINTRESOURCEW(240)), nullptr);
  EXPECT_NE(GetProcAddress(module, MAKEINTRESOURCEW(241)), nullptr);
  FreeLibrary(module);
}

}  // namespace
