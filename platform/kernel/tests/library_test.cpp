/*
 * Exercises loading, looking up and freeing libraries as a program does, from a name in the
 * device's "libraries" table down to calls through the entry points found. A table entry leads to
 * a host shared object; the platform's own libraries need no entry, and a full path to a device
 * file outside the table gives a resource module. The fixture gives each test its own device with
 * Sample.dll entered, so table edits stay within the test. Loads are counted, so each successful
 * one is paired with a FreeLibrary before its test ends.
 */
#include "platform/api/library.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/api/sync.h"
#include "platform/api/sysinfo.h"
#include "platform/api/user.h"
#include "platform/base/faults.h"
#include "platform/kernel/library_table.h"
#include "platform/base/text.h"
#include "platform/testing/temp_device.h"

using namespace platform;

namespace {

// A failed call comes back as text holding the error number, so a mismatch in the caller's
// EXPECT_EQ shows why there was no path.
std::u16string file_name_of(HMODULE module) {
  char16_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
  return n ? std::u16string(path, n) : u"<error " + ascii_to_utf16(std::to_string(GetLastError())) + u">";
}

// The table has two kinds of key: the library name maps to a host file, and the name with "#" and
// a number maps that ordinal to an export's name. Here ordinal 1 of Sample.dll is sample_answer.
class Libraries : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dev.device().update_setting("libraries", "Sample.dll", "${lib}/libkernel_sample_module.so"));
    ASSERT_TRUE(dev.device().update_setting("libraries", "Sample.dll#1", "sample_answer"));
  }
  test::TempDevice dev;
};

template <class F>
F as(FARPROC p) {
  return reinterpret_cast<F>(p);
}

// Stays null until the sample module calls on_detach, which tells the reference-count test exactly
// which FreeLibrary ran the detach.
HMODULE g_detached = nullptr;
void on_detach(HINSTANCE instance) { g_detached = instance; }

}  // namespace

TEST_F(Libraries, ZlibBindsThroughTheTable) {
  HMODULE zlib = LoadLibraryW(u"zlib.dll");
  ASSERT_NE(zlib, nullptr) << GetLastError();
  for (const char* name : {"inflateReset", "inflate", "inflateInit_", "inflateInit2_", "inflateEnd", "crc32"})
    EXPECT_NE(GetProcAddress(zlib, name), nullptr) << name;

  // A stored deflate block holding "hello", inflated through the bound entry points.
  auto init2 = as<int (*)(z_stream*, int, const char*, int)>(GetProcAddress(zlib, u"inflateInit2_"));
  auto inflate_fn = as<int (*)(z_stream*, int)>(GetProcAddress(zlib, u"inflate"));
  auto end = as<int (*)(z_stream*)>(GetProcAddress(zlib, u"inflateEnd"));
  ASSERT_TRUE(init2 && inflate_fn && end);
  // 0x01 marks a final, stored block. The length follows low byte first, 05 00 for 5, then its
  // complement FA FF (0xFFFA), and then the five bytes themselves.
  unsigned char input[] = {0x01, 0x05, 0x00, 0xFA, 0xFF, 'h', 'e', 'l', 'l', 'o'};
  unsigned char output[16] = {};
  z_stream stream{};
  // Negative window bits tell zlib to expect raw deflate data, with no zlib header or checksum
  // around it. With 15 instead of -15 this input would be rejected at its first bytes.
  ASSERT_EQ(init2(&stream, -15, ZLIB_VERSION, static_cast<int>(sizeof stream)), Z_OK);
  stream.next_in = input;
  stream.avail_in = sizeof input;
  stream.next_out = output;
  stream.avail_out = sizeof output;
  EXPECT_EQ(inflate_fn(&stream, Z_NO_FLUSH), Z_STREAM_END);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(output), stream.total_out), "hello");
  end(&stream);

  EXPECT_EQ(file_name_of(zlib), u"\\Windows\\zlib.dll");
  EXPECT_TRUE(FreeLibrary(zlib));
}

TEST_F(Libraries, MissingTableEntryIsModuleNotFound) {
  // The fixture never enters zlib.dll, so this removes an entry the temporary device comes with.
  // The host still has the library, but without the entry the name must not reach it.
  ASSERT_TRUE(dev.device().remove_setting("libraries", "zlib.dll"));
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(u"zlib.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(GetModuleHandleW(u"zlib.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(Libraries, NameFormsReachTheSameModule) {
  HMODULE first = LoadLibraryW(u"zlib.dll");
  ASSERT_NE(first, nullptr);
  for (const char16_t* name : {u"ZLIB.DLL", u"\\Windows\\zlib.dll", u"zlib", u"/windows/Zlib.dll"}) {
    EXPECT_EQ(LoadLibraryW(name), first) << utf16_to_utf8(name);
    EXPECT_EQ(GetModuleHandleW(name), first);
  }
  // One reference from the first load and four from the loop make five. GetModuleHandleW adds
  // none, so the fifth free is the one that unloads the module.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(GetModuleHandleW(u"zlib.dll"), nullptr);
}

TEST_F(Libraries, ExportsByNameAndByOrdinal) {
  HMODULE sample = LoadLibraryW(u"Sample.dll");
  ASSERT_NE(sample, nullptr) << GetLastError();
  auto by_name = as<int (*)()>(GetProcAddressW(sample, u"sample_answer"));
  ASSERT_NE(by_name, nullptr);
  EXPECT_EQ(by_name(), 42);
  EXPECT_EQ(as<int (*)()>(GetProcAddressA(sample, "sample_answer")), by_name);
  // Ordinals go through the "Sample.dll#1" entry, and must give the same address as the lookup by
  // name.
  EXPECT_EQ(as<int (*)()>(GetProcAddress(sample, MAKEINTRESOURCE(1))), by_name);
  EXPECT_EQ(as<int (*)()>(GetProcAddress(sample, MAKEINTRESOURCEA(1))), by_name);

  struct Case {
    const char* what;
    FARPROC proc;
    DWORD error;
    DWORD expected;
  };
  // Values in a braced list are evaluated left to right, so the GetLastError in each row reads the
  // error of the GetProcAddress just before it. Moving the error ahead of the lookup would record
  // the previous row's result. The malloc row shows that a C library symbol is not answered as if
  // it were an export of the sample.
  const Case cases[] = {
      {"missing name", GetProcAddress(sample, u"sample_question"), GetLastError(), ERROR_PROC_NOT_FOUND},
      {"case differs", GetProcAddress(sample, "Sample_Answer"), GetLastError(), ERROR_PROC_NOT_FOUND},
      {"ordinal without entry", GetProcAddress(sample, MAKEINTRESOURCE(2)), GetLastError(), ERROR_PROC_NOT_FOUND},
      {"C library through it", GetProcAddress(sample, "malloc"), GetLastError(), ERROR_PROC_NOT_FOUND},
      {"null name", GetProcAddressW(sample, nullptr), GetLastError(), ERROR_PROC_NOT_FOUND},
      {"unknown handle", GetProcAddress(reinterpret_cast<HMODULE>(0x1234000), "x"), GetLastError(), ERROR_INVALID_HANDLE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.proc, nullptr);
    EXPECT_EQ(c.error, c.expected);
  }
  EXPECT_TRUE(FreeLibrary(sample));
}

TEST_F(Libraries, TableKeyMayBeAFullPhonePath) {
  ASSERT_TRUE(dev.device().remove_setting("libraries", "Sample.dll"));
  ASSERT_TRUE(dev.device().update_setting("libraries", "\\Program Files\\Glance\\Glancepane.dll",
                                          "${lib}/libkernel_sample_module.so"));
  // The ordinal key uses the bare file name even though the library's own key is the full path.
  ASSERT_TRUE(dev.device().update_setting("libraries", "Glancepane.dll#240", "sample_answer"));
  HMODULE pane = LoadLibraryW(u"\\program files\\glance\\GLANCEPANE.DLL");
  ASSERT_NE(pane, nullptr) << GetLastError();
  // The module keeps the path as the caller spelled it, not as the table key spells it.
  EXPECT_EQ(file_name_of(pane), u"\\program files\\glance\\GLANCEPANE.DLL");
  auto entry = as<int (*)()>(GetProcAddress(pane, MAKEINTRESOURCE(240)));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry(), 42);
  // Elsewhere, or by bare name, it is another library, which the table does not have.
  EXPECT_EQ(LoadLibraryW(u"\\Windows\\Glancepane.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(LoadLibraryW(u"Glancepane.dll"), nullptr);
  EXPECT_TRUE(FreeLibrary(pane));
}

TEST_F(Libraries, EntryPointSeesItsHandleAndReferencesCount) {
  HMODULE sample = LoadLibraryW(u"Sample.dll");
  ASSERT_NE(sample, nullptr);
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(sample) >> 32, 0u);  // fits the 32-bit fields programs keep it in
  EXPECT_EQ(as<HINSTANCE (*)()>(GetProcAddress(sample, "sample_instance"))(), sample);
  EXPECT_EQ(file_name_of(sample), u"\\Windows\\Sample.dll");
  as<void (*)(void (*)(HINSTANCE))>(GetProcAddress(sample, "sample_on_detach"))(on_detach);

  // A second load under a shorter name gives the same handle and raises the count to two, so the
  // first FreeLibrary below must not detach.
  EXPECT_EQ(LoadLibraryW(u"sample"), sample);
  EXPECT_TRUE(FreeLibrary(sample));
  auto attaches = as<int (*)()>(GetProcAddress(sample, "sample_attaches"));
  ASSERT_NE(attaches, nullptr);  // still loaded: one reference left
  // The entry point ran once for the two loads: the second only added a reference.
  EXPECT_EQ(attaches(), 1);
  EXPECT_EQ(g_detached, nullptr);

  EXPECT_TRUE(FreeLibrary(sample));
  // The last free runs the detach, and the entry point is given the same handle that the load
  // returned.
  EXPECT_EQ(g_detached, sample);
  EXPECT_EQ(GetProcAddress(sample, "sample_answer"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(FreeLibrary(sample));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // For a handle that is gone, GetModuleFileNameW answers ERROR_MOD_NOT_FOUND, where
  // GetProcAddress and FreeLibrary answer ERROR_INVALID_HANDLE. Callers can tell these apart, so
  // the difference has to stay.
  EXPECT_EQ(GetModuleFileNameW(sample, nullptr, 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

  HMODULE again = LoadLibraryW(u"Sample.dll");
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, sample);  // handles are never reused
  EXPECT_TRUE(FreeLibrary(again));
}

TEST_F(Libraries, LibraryThatRefusesToAttachIsNotLoaded) {
  // The variable makes the sample's attach fail. It is process-wide, so it has to be cleared
  // before the second load, which then shows that the refused attempt left nothing behind to block
  // a retry.
  setenv("SAMPLE_MODULE_REFUSE", "1", 1);
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(u"Sample.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
  EXPECT_EQ(GetModuleHandleW(u"Sample.dll"), nullptr);
  unsetenv("SAMPLE_MODULE_REFUSE");
  HMODULE sample = LoadLibraryW(u"Sample.dll");
  EXPECT_NE(sample, nullptr);
  FreeLibrary(sample);
}

TEST_F(Libraries, HostObjectsThatCannotLoadGiveThePlatformsError) {
  // The path object has to outlive the table of cases, which keeps only the pointer from c_str().
  // The file is written with "../" because write_file starts in the device's file tree, while this
  // path is in the folder above it.
  auto not_elf = dev.root() / "not-a-library.so";
  dev.write_file("../not-a-library.so", "just text\n");
  struct Case {
    const char* host;
    DWORD error;
  };
  const Case cases[] = {
      {"/nonexistent/folder/libgone.so", ERROR_MOD_NOT_FOUND},
      {"libkernel_no_such_library.so.9", ERROR_MOD_NOT_FOUND},
      {not_elf.c_str(), ERROR_BAD_EXE_FORMAT},
  };
  // Each pass overwrites the same Broken.dll entry, so a failed load must not be remembered: the
  // third case has to report a bad format rather than repeat the earlier "not found".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    ASSERT_TRUE(dev.device().update_setting("libraries", "Broken.dll", c.host));
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(u"Broken.dll"), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST_F(Libraries, InjectedLoadFailure) {
  // The fault is armed for one load of zlib.dll. Asking by full path in capitals still sets it
  // off, so it is matched against the module and not the text of the request. The next load
  // succeeds because the fault is used up.
  inject_fault("library.load", ERROR_NOT_ENOUGH_MEMORY, 1, u"zlib.dll");
  EXPECT_EQ(LoadLibraryW(u"\\Windows\\ZLIB.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  HMODULE zlib = LoadLibraryW(u"zlib.dll");
  EXPECT_NE(zlib, nullptr);
  FreeLibrary(zlib);
}

TEST_F(Libraries, DeviceFileOutsideTheTableIsAResourceModule) {
  dev.write_file("Program Files/Fenmoor/Fenmoor.exe.zh-cht.mui", "resources");
  dev.write_file("Windows/Other.dll", "placeholder");
  HMODULE mui = LoadLibraryW(u"\\Program Files\\Fenmoor\\FENMOOR.EXE.zh-cht.mui");
  ASSERT_NE(mui, nullptr) << GetLastError();
  auto info = module_info(mui);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->kind, ModuleKind::data_file);
  // Two spellings are kept: the host path has the letter case found on disk, while the file name
  // reported to the program has the case it asked with.
  EXPECT_EQ(info->host_path, (dev.fs() / "Program Files/Fenmoor/Fenmoor.exe.zh-cht.mui").string());
  EXPECT_EQ(file_name_of(mui), u"\\Program Files\\Fenmoor\\FENMOOR.EXE.zh-cht.mui");
  // A resource module is a valid handle with no exports, so the error is a missing procedure, not
  // an invalid handle.
  EXPECT_EQ(GetProcAddress(mui, "Install_Init"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_TRUE(FreeLibrary(mui));

  struct Case {
    const char16_t* name;
    DWORD error;
  };
  // The error tells the kinds of failure apart. A file, folder or entry that is absent gives
  // ERROR_MOD_NOT_FOUND, and so does \Program Files, which exists but is a folder. Climbing above
  // the root is refused as access denied, a character not allowed in names is an invalid name, and
  // an empty name is a bad parameter.
  const Case cases[] = {
      {u"Other.dll", ERROR_MOD_NOT_FOUND},  // a bare name goes through the table only
      {u"\\Program Files\\Fenmoor\\missing.mui", ERROR_MOD_NOT_FOUND},
      {u"\\No Such Folder\\x.dll", ERROR_MOD_NOT_FOUND},
      {u"\\Program Files", ERROR_MOD_NOT_FOUND},
      {u"\\..\\..\\etc\\passwd", ERROR_ACCESS_DENIED},
      {u"\\Windows\\bad|name.dll", ERROR_INVALID_NAME},
      {u"", ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(utf16_to_utf8(c.name));
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(c.name), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(Libraries, PlatformLibrariesNeedNoEntry) {
  HMODULE core = LoadLibraryW(u"coredll.dll");
  ASSERT_NE(core, nullptr);
  auto ready = as<BOOL (*)(DWORD)>(GetProcAddress(core, u"IsAPIReady"));
  ASSERT_NE(ready, nullptr);
  EXPECT_TRUE(ready(SH_SHELL));
  EXPECT_EQ(file_name_of(core), u"\\Windows\\coredll.dll");
  EXPECT_TRUE(FreeLibrary(core));

  static int calls = 0;
  // The unary plus turns the lambda into a plain function pointer, which the cast to void* below
  // needs. That works only without captures, hence the static counter.
  auto status = +[]() { ++calls; };
  // Each export is given as name, ordinal and address, so both lookups below must lead to the same
  // function. Ordinal 8 is not registered and gives null.
  register_builtin_library(u"cellcore.dll", {{"ConnectionStatus", 7, reinterpret_cast<void*>(status)}});
  HMODULE cell = LoadLibraryW(u"CellCore.dll");
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(GetProcAddress(cell, "ConnectionStatus"), reinterpret_cast<FARPROC>(status));
  EXPECT_EQ(GetProcAddress(cell, MAKEINTRESOURCE(7)), reinterpret_cast<FARPROC>(status));
  GetProcAddress(cell, MAKEINTRESOURCE(7))();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(GetProcAddress(cell, MAKEINTRESOURCE(8)), nullptr);
  FreeLibrary(cell);

  // A table entry of the same name wins over the platform's library.
  ASSERT_TRUE(dev.device().update_setting("libraries", "cellcore.dll", "libz.so.1"));
  // The entry points at the host's zlib, so finding crc32 while ConnectionStatus is gone proves
  // that the table's library replaced the registered one rather than being merged with it.
  HMODULE table = LoadLibraryW(u"cellcore.dll");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(GetProcAddress(table, "ConnectionStatus"), nullptr);
  EXPECT_NE(GetProcAddress(table, "crc32"), nullptr);
  FreeLibrary(table);
}

TEST_F(Libraries, ProgramModule) {
  HMODULE self = GetModuleHandleW(nullptr);
  EXPECT_NE(self, nullptr);
  EXPECT_EQ(module_info(self)->kind, ModuleKind::program);
  // Freeing the program's module (a resource module that was the program) does nothing.
  EXPECT_TRUE(FreeLibrary(self));
  // The handle survives the free, unlike a loaded library's, whose last free makes it invalid.
  EXPECT_EQ(GetModuleHandleW(nullptr), self);
  EXPECT_EQ(GetProcAddress(self, "main"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
}

// Four threads each run 50 rounds, alternating Sample.dll on even rounds and zlib.dll on odd ones.
// One thread may free a last reference while another loads the same name. Each thread looks up its
// export while holding its own reference, so any failed step means the count or the table was
// disturbed.
TEST_F(Libraries, ThreadsLoadAndFreeTogether) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        HMODULE m = LoadLibraryW(i % 2 ? u"zlib.dll" : u"Sample.dll");
        if (!m || !GetProcAddress(m, i % 2 ? "crc32" : "sample_answer") || !FreeLibrary(m)) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, 0);
}

// The plug-in is a separate shared object that calls the platform itself. If it worked on its own
// copy of the platform's state, its window, timer and event would be unknown to the program, so
// each is made on one side and used on the other.
TEST_F(Libraries, PluginWorksOnTheProgramsPlatform) {
  ASSERT_TRUE(dev.device().update_setting("libraries", "Plugin.dll", "${lib}/libkernel_plugin_module.so"));
  HMODULE plugin = LoadLibraryW(u"Plugin.dll");
  ASSERT_NE(plugin, nullptr) << GetLastError();
  auto make_window = as<HWND (*)(const char16_t*)>(GetProcAddress(plugin, "plugin_make_window"));
  auto thread_id = as<DWORD (*)()>(GetProcAddress(plugin, "plugin_thread_id"));
  auto set_timer = as<UINT_PTR (*)(HWND, UINT_PTR, UINT)>(GetProcAddress(plugin, "plugin_set_timer"));
  auto make_event = as<HANDLE (*)()>(GetProcAddress(plugin, "plugin_make_event"));
  ASSERT_TRUE(make_window && thread_id && set_timer && make_event);

  // Its window is in the program's window table, its thread is the program's thread.
  HWND window = make_window(u"Made by the plug-in");
  ASSERT_NE(window, nullptr) << GetLastError();
  EXPECT_EQ(FindWindowW(u"PluginProbe", u"Made by the plug-in"), window);
  EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), GetCurrentThreadId());
  EXPECT_EQ(thread_id(), GetCurrentThreadId());

  // Its timer comes through the program's message loop.
  ASSERT_EQ(set_timer(window, 7, 10), 7u);
  // The loop stops at the first WM_TIMER without dispatching it, which leaves msg holding the
  // timer's id for the checks below.
  MSG msg{};
  while (GetMessageW(&msg, window, 0, 0) > 0 && msg.message != WM_TIMER) DispatchMessageW(&msg);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(msg.wParam, 7u);
  KillTimer(window, 7);

  // Its handles are the program's handles.
  HANDLE event = make_event();
  ASSERT_NE(event, nullptr);
  EXPECT_TRUE(SetEvent(event));
  // With a zero timeout the wait cannot block, so it succeeds only if the program's SetEvent
  // reached the plug-in's event.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(event));

  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_TRUE(FreeLibrary(plugin));
}
