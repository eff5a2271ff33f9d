// The shell's operations: creation by class id through the class table, the shared objects,
// device information, handlers, type detection, events, callbacks and closing.
#include <array>
#include <vector>
#include <cstring>
#include <vector>

#include "nav/env/class_ids.h"
#include "nav/env/classes.h"
#include "nav/shell/streams.h"
#include "nav/shell/tests/shell_fixture.h"
#include "platform/api/user.h"
#include "platform/win/window_state.h"

using namespace shelltest;

namespace {

int made = 0;
// Fails unless it gets both a shell and a module, so a successful creation also shows that the
// shell passes the two on to the factory.
int image_factory(std::uint32_t clsid, IShell* shell, IModule* module, void** out) {
  *out = nullptr;
  if (!shell || !module) return NAV_EFAILED;
  ++made;
  *out = new_counted();
  return NAV_SUCCESS;
}
// Fails with a code other than NAV_EFAILED, which lets the test tell a factory's own result from
// the shell's refusal of an unknown class.
int refusing_factory(std::uint32_t, IShell*, IModule*, void** out) {
  *out = nullptr;
  return NAV_ENOMEMORY;
}

int display_freed = 0;
// Each object starts with one reference and reports its end in display_freed, so a second display
// or a missed release would show in the count.
int display_factory(std::uint32_t, IShell*, IModule*, void** out) {
  *out = new_counted(&display_freed);
  return NAV_SUCCESS;
}

IFont* test_font = nullptr;
// Hands the environment the font's first reference without adding one. Env_Destroy gives it back,
// so the test itself must not release test_font.
void fonts_create(EnvContext* env) { env->font_normal = static_cast<IFont*>(static_cast<IBase*>(test_font)); }

void release(void* object) {
  if (object) static_cast<IBase*>(object)->ops->Release(static_cast<IBase*>(object));
}

}  // namespace

TEST_F(ShellTest, CreatesRegisteredClassesAndRefusesTheRest) {
  start();
  made = 0;
  // A class added by another part: registered, never listed in the shell.
  Env_RegisterClass(CLSID_IMAGE_PNG, image_factory);
  void* a = nullptr;
  void* b = nullptr;
  EXPECT_EQ(IShell_CreateInstance(shell_, CLSID_IMAGE_PNG, &a), NAV_SUCCESS);
  EXPECT_EQ(IShell_CreateInstance(shell_, CLSID_IMAGE_PNG, &b), NAV_SUCCESS);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(made, 2);
  release(a);
  release(b);

  for (std::uint32_t clsid : {CLSID_SOURCE, CLSID_PEEK, CLSID_MEMASTREAM, CLSID_SOURCEUTIL, CLSID_UNZIPASTREAM}) {
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(IShell_CreateInstance(shell_, clsid, &object), NAV_SUCCESS) << std::hex << clsid;
    ASSERT_NE(object, nullptr);
    release(object);
  }

  struct Refused {
    std::uint32_t clsid;
    int result;
  };
  // Registering a class while the environment is running works too. This factory's NAV_ENOMEMORY
  // has to reach the caller unchanged, while the other ids in the list give NAV_EFAILED.
  Env_RegisterClass(CLSID_GRAPHICS, refusing_factory);
  for (auto [clsid, result] : {Refused{0x1234567, NAV_EFAILED}, Refused{CLSID_WEBRESP, NAV_EFAILED},
                               Refused{CLSID_BASE, NAV_EFAILED}, Refused{CLSID_FONT, NAV_EFAILED},
                               Refused{CLSID_WEB, NAV_EFAILED}, Refused{CLSID_GRAPHICS, NAV_ENOMEMORY}}) {
    // The pointer starts as a non-null dummy, so the null check below proves that a failed
    // creation writes the out pointer rather than leaving it alone.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(IShell_CreateInstance(shell_, clsid, &object), result) << std::hex << clsid;
    EXPECT_EQ(object, nullptr) << std::hex << clsid;
  }
  // The table is fetched from a valid shell first, so that null can then be passed as the shell
  // argument itself.
  auto ops = NavOps<IShellOps>(shell_);
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(ops->CreateInstance(nullptr, CLSID_SOURCE, &object), NAV_EFAILED);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(ops->CreateInstance(shell_, CLSID_SOURCE, nullptr), NAV_EFAILED);
}

TEST_F(ShellTest, FileManagersOnlyWithFileAccess) {
  start();
  Env_RegisterClass(CLSID_FILEMGR, image_factory);
  void* fm = nullptr;
  ASSERT_EQ(IShell_CreateInstance(shell_, CLSID_FILEMGR, &fm), NAV_SUCCESS);
  release(fm);
  // The flag is read at each creation, not only at start-up. The class is still registered here,
  // so the refusal can come only from the flag.
  env_->file_access = 0;
  EXPECT_EQ(IShell_CreateInstance(shell_, CLSID_FILEMGR, &fm), NAV_EFAILED);
  // Before the failed call fm still held the address of the released object, so null here shows
  // that it was overwritten.
  EXPECT_EQ(fm, nullptr);
}

TEST_F(ShellTest, SharedObjectsAreHandedOutAddReferenced) {
  test_font = static_cast<IFont*>(static_cast<IBase*>(new_counted()));
  // The part records are static because they are registered by address and must still exist when
  // Env_Destroy runs. Both parts are registered before start(), since Env_Create is what runs
  // them.
  static const EnvPartOps fonts{fonts_create, nullptr};
  Env_RegisterPart(ENV_PART_FONTS, &fonts);
  // The display is made through the shell at its step of Env_Create, as the display part does.
  static const EnvPartOps display{[](EnvContext* env) {
                                    // The shell already exists at this step, and the result goes
                                    // straight into env->display. The reference from creation
                                    // thereby becomes the environment's own.
                                    IShell_CreateInstance(env->shell, CLSID_DISPLAY, reinterpret_cast<void**>(&env->display));
                                  },
                                  nullptr};
  Env_RegisterPart(ENV_PART_DISPLAY, &display);
  Env_RegisterClass(CLSID_DISPLAY, display_factory);
  display_freed = 0;
  start();

  void* first = nullptr;
  void* second = nullptr;
  EXPECT_EQ(IShell_CreateInstance(shell_, CLSID_FONT_STD, &first), NAV_SUCCESS);
  EXPECT_EQ(IShell_CreateInstance(shell_, CLSID_FONT_STD, &second), NAV_SUCCESS);
  EXPECT_EQ(first, test_font);
  EXPECT_EQ(second, test_font);
  // One reference belongs to the environment and one to each of the two creations: 1 + 2 = 3. A
  // caller must release what it gets even though the object is shared.
  EXPECT_EQ(refs_of(test_font), 3);
  release(first);
  release(second);

  ASSERT_NE(env_->display, nullptr);
  // Storing the new display added no second reference, so the count is still the 1 set by the
  // factory.
  EXPECT_EQ(refs_of(env_->display), 1);
  void* d1 = nullptr;
  void* d2 = nullptr;
  // Once env->display is set, both display ids return that object with a reference added and the
  // factory is not run again.
  EXPECT_EQ(IShell_CreateInstance(shell_, CLSID_DISPLAY, &d1), NAV_SUCCESS);
  EXPECT_EQ(IShell_CreateInstance(shell_, CLSID_DISPLAY1, &d2), NAV_SUCCESS);
  EXPECT_EQ(d1, env_->display);
  EXPECT_EQ(d2, env_->display);
  release(d1);
  release(d2);
  EXPECT_EQ(refs_of(env_->display), 1);
  // Destroyed here rather than in TearDown so that the count can be checked afterwards. Clearing
  // env_ keeps TearDown from destroying the same environment twice.
  Env_Destroy(env_);  // releases the font and the one display
  env_ = nullptr;
  EXPECT_EQ(display_freed, 1);
}

TEST_F(ShellTest, DeviceInfoDescribesTheScreenAndGps) {
  settings_.screen_width = 240;
  settings_.screen_height = 294;
  settings_.gps_active = 1;
  start();
  DeviceInfo info;
  // The record is filled with a pattern first, so the zero checks on the reserved fields show that
  // the call writes them too.
  std::memset(&info, 0xAB, sizeof info);
  IShell_GetDeviceInfo(shell_, &info);
  EXPECT_EQ(info.screen_width, 240);
  EXPECT_EQ(info.screen_height, 294);
  EXPECT_EQ(info.colour_depth, 16);
  EXPECT_EQ(info.flags, DEVICEINFO_GPS_ACTIVE);
  EXPECT_EQ(info.platform, DEVICEINFO_PLATFORM);
  EXPECT_GT(info.total_memory, 0u);
  EXPECT_EQ(info.reserved1[0], 0);
  EXPECT_EQ(info.reserved3[6], 0u);
  EXPECT_EQ(info.size_class, 2);

  // Both changes are made on the running environment: the next call must report the new size and
  // drop the GPS flag, so nothing may be cached from start-up.
  env_->gps_active = 0;
  Env_Resize(env_, 0, 0, 320, 240);
  IShell_GetDeviceInfo(shell_, &info);
  EXPECT_EQ(info.screen_width, 320);
  EXPECT_EQ(info.screen_height, 240);
  EXPECT_EQ(info.flags, 0u);
  EXPECT_EQ(info.size_class, 2);
  // Each row is width, height and expected size class. The first has a width of 119 and gets class
  // 0 in spite of its height of 400.
  for (auto [width, height, size] : std::vector<std::array<int, 3>>{{119, 400, 0}, {176, 220, 1}, {480, 640, 4}, {1024, 960, 7}}) {
    Env_Resize(env_, 0, 0, width, height);
    IShell_GetDeviceInfo(shell_, &info);
    EXPECT_EQ(info.size_class, size) << width << "x" << height;
  }
}

TEST_F(ShellTest, HandlersAndTypeDetection) {
  start();
  struct Case {
    std::uint32_t base;
    const char* mime;
    std::uintptr_t clsid;
  };
  // The type names are matched with their case: "image/png" is found and "IMAGE/PNG" is not. The
  // base selects the group to search, so "audio/qcp" is found only under CLSID_MEDIA_BASE and
  // "image/png" only under 0. An unknown base, an unknown type or a null name gives 0.
  const Case cases[] = {
      {0, "image/bmp", CLSID_IMAGE_BMP},   {0, "image/png", CLSID_IMAGE_PNG},
      {0, "image/jpeg", CLSID_IMAGE_JPEG}, {0, "image/jpg", CLSID_IMAGE_JPEG},
      {0, "image/gif", 0},                 {0, "IMAGE/PNG", 0},
      {0, "audio/qcp", 0},                 {CLSID_MEDIA_BASE, "audio/qcp", CLSID_MEDIA},
      {CLSID_MEDIA_BASE, "image/png", 0},  {0x1001001, "image/png", 0},
      {0, nullptr, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(IShell_GetHandler(shell_, c.base, c.mime), c.clsid) << (c.mime ? c.mime : "null");
  // This name is a special case: the result is the address of the environment, not a class id,
  // which is why the return type must be able to hold a pointer.
  EXPECT_EQ(IShell_GetHandler(shell_, 0, "ZVJGVALUE"), reinterpret_cast<std::uintptr_t>(env_));

  const char* mime = nullptr;
  std::uint32_t size = 0;
  // With a data pointer present, the file name's extension settles the type, although the size
  // passed is 0.
  EXPECT_EQ(IShell_DetectType(shell_, "x", &size, "a.qcp", &mime), 0);
  EXPECT_STREQ(mime, "audio/qcp");
  mime = nullptr;
  // Without data the name alone is not enough. The call reports how many bytes it wants, 18, and
  // leaves the type pointer untouched.
  EXPECT_EQ(IShell_DetectType(shell_, nullptr, &size, "a.qcp", &mime), SHELL_DETECT_NEED_DATA);
  EXPECT_EQ(size, 18u);
  EXPECT_EQ(mime, nullptr);
  EXPECT_EQ(IShell_ActiveApplet(shell_), 0x20000B3Fu);
  EXPECT_EQ(NavOps<IShellOps>(shell_)->Reserved15(shell_), 0);
}

TEST_F(ShellTest, PostEventDeliversAndReportsAFullRing) {
  start();
  // The return value 1 means queued, not delivered: the event reaches the recorder only in
  // Env_DispatchEvents. The recorded event is compared by its code and two parameters.
  EXPECT_EQ(IShell_PostEvent(shell_, 0xFF, CLSID_NAVAPPLET, 0x701D, 7, 99), 1);
  EXPECT_GE(rec_.wakes, 1);
  Env_DispatchEvents(env_);
  ASSERT_EQ(rec_.events.size(), 1u);
  EXPECT_EQ(rec_.events[0], (envtest::Delivered{0x701D, 7, 99}));

  // The dispatch above emptied the ring, so it takes exactly 256 events. The 257th is refused with
  // 0 instead of overwriting an older one.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(IShell_PostEvent(shell_, 0, 0, 0x7000, 0, 0), 1);
  EXPECT_EQ(IShell_PostEvent(shell_, 0, 0, 0x7000, 0, 0), 0);
}

TEST_F(ShellTest, ResumeQueuesTheRecordAndWakes) {
  start();
  int ran = 0;
  EnvCallback record{};
  record.notify = [](void* data) { ++*static_cast<int*>(data); };
  record.notify_data = &ran;
  // The count is compared with this saved value, so wakes from start-up do not matter.
  int wakes = rec_.wakes;
  EXPECT_EQ(IShell_Resume(shell_, &record), 1);
  EXPECT_GT(rec_.wakes, wakes);
  // The function must not run inside Resume. It runs from the dispatch, so the record and its data
  // have to live until then.
  EXPECT_EQ(ran, 0);
  Env_DispatchEvents(env_);
  EXPECT_EQ(ran, 1);
}

TEST_F(ShellTest, CloseAppletAsksTheHostAndTimersNeedAHostWindow) {
  start();
  // The result is 0, and the request shows up as a single close code at the host's notify
  // callback. The environment itself keeps running.
  EXPECT_EQ(IShell_CloseApplet(shell_), 0);
  EXPECT_EQ(rec_.other_codes, (std::vector<std::uint32_t>{HOSTNOTIFY_CLOSE}));
  // Without a host window the timers refuse; nothing is armed.
  EnvTimerFn cb = [](void*) {};
  // For SetTimer and CancelTimer 1 is the failure result and 0 is success. GetTimerExpiration
  // gives 0 when no timer is armed.
  EXPECT_EQ(IShell_SetTimer(shell_, 100, cb, nullptr), 1);
  EXPECT_EQ(IShell_GetTimerExpiration(shell_, cb, nullptr), 0);
  EXPECT_EQ(IShell_CancelTimer(shell_, cb, nullptr), 1);
  EXPECT_EQ(IShell_BrowseURL(shell_, "http://x.example/"), 0);  // no device-services part yet
}

TEST_F(ShellTest, ReferenceCountIsTheThirdWord) {
  start();
  auto* s = static_cast<ShellObject*>(shell_);
  EXPECT_EQ(s->env, env_);
  EXPECT_EQ(s->refs, 1);
  // AddRef and Release both return the count after the change. The pair is balanced, so the
  // environment's own reference is still there for TearDown.
  EXPECT_EQ(shell_->ops->AddRef(shell_), 2u);
  EXPECT_EQ(shell_->ops->Release(shell_), 1u);
  EXPECT_EQ(s->module, module_);
}

TEST_F(ShellTest, OperationsSitInTheirSlots) {
  start();
  const auto* ops = NavOps<IShellOps>(shell_);
  // Views the table as a plain array of pointers, which relies on its holding nothing but function
  // pointers of the size of void*.
  auto slots = reinterpret_cast<void* const*>(ops);
  struct Slot {
    int index;
    void* fn;
  };
  // Pairs each slot number with the member expected there. Callers that use the table by position
  // depend on these numbers, so adding or moving a member shifts the later slots and fails here.
  const Slot listed[] = {
      {0, reinterpret_cast<void*>(ops->AddRef)},         {1, reinterpret_cast<void*>(ops->Release)},
      {2, reinterpret_cast<void*>(ops->CreateInstance)}, {4, reinterpret_cast<void*>(ops->GetDeviceInfo)},
      {5, reinterpret_cast<void*>(ops->BrowseURL)},      {6, reinterpret_cast<void*>(ops->CloseApplet)},
      {8, reinterpret_cast<void*>(ops->ActiveApplet)},   {11, reinterpret_cast<void*>(ops->SetTimer)},
      {12, reinterpret_cast<void*>(ops->CancelTimer)},   {13, reinterpret_cast<void*>(ops->GetTimerExpiration)},
      {15, reinterpret_cast<void*>(ops->Reserved15)},    {17, reinterpret_cast<void*>(ops->LoadResString)},
      {19, reinterpret_cast<void*>(ops->LoadResObject)}, {20, reinterpret_cast<void*>(ops->FreeResData)},
      {21, reinterpret_cast<void*>(ops->PostEvent)},     {32, reinterpret_cast<void*>(ops->GetHandler)},
      {36, reinterpret_cast<void*>(ops->Resume)},        {41, reinterpret_cast<void*>(ops->LoadResDataEx)},
      {43, reinterpret_cast<void*>(ops->DetectType)},
  };
  // Counts the filled slots among all 46: the 19 listed ones must be the only ones, which leaves
  // 27 null.
  int filled = 0;
  for (int i = 0; i < 46; ++i) filled += slots[i] != nullptr;
  EXPECT_EQ(filled, static_cast<int>(std::size(listed)));  // every other slot is null
  for (const auto& s : listed) {
    EXPECT_NE(s.fn, nullptr) << s.index;
    EXPECT_EQ(slots[s.index], s.fn) << s.index;
  }
}

namespace {
// Holds the data value of each call, so a test can tell not only that a timer fired but which
// SetTimer call it came from.
std::vector<std::uintptr_t> fired;
void tick(void* data) { fired.push_back(reinterpret_cast<std::uintptr_t>(data)); }
LRESULT plain_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(h, m, wp, lp); }
}  // namespace

TEST_F(ShellTest, TimersThroughTheShellOnAHostWindow) {
  // The fake clock is in place before the window and the environment exist, and time then moves
  // only through pump, so the millisecond limits below are exact.
  platform::test::FakeClockScope fake;
  WNDCLASSW wc{};
  wc.lpfnWndProc = plain_proc;
  wc.lpszClassName = u"ShellTimerHost";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, u"ShellTimerHost", u"timers", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // Has to be set before start(), because Env_Create takes its settings from this record.
  settings_.host_window = window;
  start();
  fired.clear();
  // Moves the clock first and then empties the thread's message queue, since expired timers arrive
  // as window messages and run only when dispatched.
  auto pump = [&](std::int64_t ms) {
    fake.clock().advance(ms);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  };

  EXPECT_EQ(IShell_SetTimer(shell_, 500, tick, reinterpret_cast<void*>(1)), 0);
  EXPECT_EQ(IShell_SetTimer(shell_, 100, tick, reinterpret_cast<void*>(2)), 1);  // one timer per callback
  // The answer is 1 for an armed timer, not the 500 ms left. Null data still finds the timer armed
  // with 1, so this look-up goes by callback as well.
  EXPECT_EQ(IShell_GetTimerExpiration(shell_, tick, nullptr), 1);
  // Cancelling compares the callback only.
  EXPECT_EQ(IShell_CancelTimer(shell_, tick, reinterpret_cast<void*>(9)), 0);
  EXPECT_EQ(IShell_GetTimerExpiration(shell_, tick, nullptr), 0);
  // After the cancel the same callback can be armed again. The limit is tested from both sides:
  // nothing at 299 ms, one call at 299 + 1 = 300. The value 3 shows that neither earlier request
  // survived.
  EXPECT_EQ(IShell_SetTimer(shell_, 300, tick, reinterpret_cast<void*>(3)), 0);
  pump(299);
  EXPECT_TRUE(fired.empty());
  pump(1);
  EXPECT_EQ(fired, (std::vector<std::uintptr_t>{3}));
  EXPECT_EQ(IShell_GetTimerExpiration(shell_, tick, nullptr), 0);
  pump(1000);
  EXPECT_EQ(fired.size(), 1u);  // once only

  // The environment goes before the window that its timers use, so this cannot be left to
  // TearDown, which runs after DestroyWindow.
  Env_Destroy(env_);
  env_ = nullptr;
  DestroyWindow(window);
  platform::win::end_thread(GetCurrentThreadId());
}
