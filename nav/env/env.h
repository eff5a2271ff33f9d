// The environment context of the navigation client: one record per process that carries the
// root objects, the drawing state, the one-shot timers, the resource packages and the event
// ring. The host builds it with Env_Create from an EnvSettings record; Env_Create publishes it
// (Env_Current) beside the helper table. The ring is the only way other threads reach the UI
// thread: they call Env_PostFunction and then Env_Wake; the host drains the ring on WM_USER+1.
// Objects that later parts add (shell, drawing, fonts, web, display, positioning ...) are made
// through the part hooks (Env_RegisterPart), each at its place in Env_Create and Env_Destroy.
#pragma once

#include <atomic>
#include <cstdint>

#include "nav/env/event_ring.h"
#include "nav/env/object.h"
#include "platform/api/types.h"

struct EnvContext;

// Codes of the host's notify callback.
enum : std::uint32_t {
  HOSTNOTIFY_REPAINT = 16,  // a = 0 copy the back buffer now, else mark it pending
  HOSTNOTIFY_CLOSE = 32,
  HOSTNOTIFY_EVENT = 64,    // a = event code | wParam << 16, b = dwParam
  HOSTNOTIFY_WAKE = 128,    // drain the ring soon
};
// (code, a, b, notify data) -> 1; for HOSTNOTIFY_WAKE 0 when the wake could not be sent.
using EnvNotifyFn = int (*)(std::uint32_t code, std::uint32_t a, std::uintptr_t b, void* data);

// The program's key under HKEY_CURRENT_USER: the host keeps "DataDir" and "GPSSetting" there,
// the environment's parts read their own settings below it ("ServiceHosts", "WebBodyLimit").
constexpr const char16_t* kHostRegistryKey = u"Software\\Roventa\\Wayfell";
// A size setting of a part: the REG_DWORD `name` under the host's key when it is 1 to
// 0x7FFFFFFF, else `fallback`.
std::uint32_t Env_ReadSizeSetting(const char16_t* name, std::uint32_t fallback);

constexpr int ENV_PACKAGE_SLOTS = 8;
constexpr int ENV_TIMER_SLOTS = 8;

// One resource package: its name ("guidance.bar") and its image in memory (not owned).
struct ResPackage {
  char name[256];
  std::uint32_t size;
  const std::uint8_t* image;
};

// Serial settings of the GPS receiver; Env_Create validates them (GpsSerial_Validate).
struct GpsSerialSettings {
  std::int32_t port;
  std::int32_t baud;
  std::int32_t data_bits;
  std::int32_t parity;  // 0 none, 1 odd, 2 even
  std::int32_t stop_bits;
};
// Port 0..9 else 2; baud one of the known rates else 4800; data bits 7/8 else 8; parity 0..2
// else 0; stop bits 1/2 else 1.
void GpsSerial_Validate(GpsSerialSettings* settings);

struct EnvSettings {
  std::uint32_t reserved0;
  std::int32_t screen_left, screen_top, screen_width, screen_height;
  std::int32_t origin_x, origin_y;
  char16_t data_dir[260];
  EnvNotifyFn notify;
  void* notify_data;  // the host's main window
  std::uint32_t reserved1[3];
  HWND host_window;
  HINSTANCE instance;
  std::uint32_t package_count;
  ResPackage packages[ENV_PACKAGE_SLOTS];
  std::uint8_t gps_active;
  GpsSerialSettings gps_serial;
  std::uint32_t reserved2;
};

// The drawing context: current DC, window DC (Env_SetDC), memory DC with the back buffer, the
// bitmap selected into it, a reserved word and the clip region.
struct EnvDC {
  HDC current;
  HDC window;
  HDC memory;
  HBITMAP bitmap;
  std::uintptr_t reserved;
  HRGN clip;
};
struct EnvClip {
  std::int32_t set;
  std::int16_t x, y, dx, dy;
};
struct EnvDrawState {
  std::uint32_t pen_colour, wanted_pen_colour;
  std::uint32_t brush_colour, wanted_brush_colour;
  HBRUSH brush;
  HPEN pen;
  HFONT default_font;
  EnvClip graphics_clip;
  EnvClip display_clip;
};

// A callback record that components resume through the ring; owned by its poster. While it is
// queued its cancel function is Env_CancelCallback with the environment as cancel data.
struct EnvCallback {
  void* link[2];  // the poster's; the environment leaves them alone
  void (*cancel)(EnvCallback* record);
  void* cancel_data;
  void (*notify)(void* data);
  void* notify_data;
};

// A one-shot timer record; id = slot + 1 while armed, 0 when free.
using EnvTimerFn = void (*)(void* data);
struct EnvTimer {
  std::uint32_t reserved;
  EnvTimerFn callback;
  void* data;
  std::uint32_t id;
  std::uint32_t ms;
  EnvContext* env;
};

// The parts that later work adds to the environment, in the order of Env_Create.
enum EnvPart : int {
  ENV_PART_INFLATE,      // step 2 (bind the inflate library); undone last
  ENV_PART_SHELL,        // step 6: sets env->shell from env->module
  ENV_PART_DEVICE,       // step 8: the device texts
  ENV_PART_DRAWING,      // step 11: drawing context; destroy: pen, brush, default font, DCs
  ENV_PART_SYSTEM_FONT,  // step 14: default font handle and base_height (heights follow)
  ENV_PART_WEB,          // step 15: env->web
  ENV_PART_FONTS,        // step 15: env->font_large, font_normal, font_xlarge
  ENV_PART_DISPLAY,      // steps 16-17: env->display, brush, pen, screen fill
  ENV_PART_POSITIONING,  // step 18 and Env_GetPosDet's first use: env->posdet
  ENV_PART_EDIT,         // destroy only: the native edit control's state
  ENV_PART_COUNT
};
// Both optional. create runs at its step (failures leave the part's pointers 0); destroy runs at
// the part's place in Env_Destroy, before the environment releases the part's objects.
struct EnvPartOps {
  void (*create)(EnvContext* env);
  void (*destroy)(EnvContext* env);
};
// Process-wide; a later registration replaces an earlier one. Null ops remove the part.
void Env_RegisterPart(EnvPart part, const EnvPartOps* ops);

struct EnvContext {
  IShell* shell;
  IModule* module;
  IPosDet* posdet;
  IDisplay* display;
  IWeb* web;
  IFont* font_large;   // 1.25 x base height
  IFont* font_normal;  // base height
  IFont* font_xlarge;  // 1.5 x base height
  EnvDC dc;
  std::int32_t screen_left, screen_top, screen_right, screen_bottom;
  std::int32_t origin_x, origin_y;
  std::uint8_t drawing_mode;
  EnvTimer* timers[ENV_TIMER_SLOTS];
  void* edit_state;  // the native edit control's (ENV_PART_EDIT)
  EnvDrawState draw;
  EnvNotifyFn notify;
  void* notify_data;
  std::uint32_t reserved1[2];
  char data_dir[260];  // system code page, ending with a backslash when non-empty
  nav::EventRing ring;
  std::uint16_t held_prefix;  // the drain's held prefix key, 0 = none
  std::uint8_t file_access;   // 1: file manager objects may be made
  std::uint32_t reserved2;
  HWND host_window;
  HINSTANCE instance;
  HWND native_window;  // the native control on screen, shown again after each copy
  std::uint8_t repaint_pending;
  std::atomic<std::uint8_t> transfer_running;  // written by the HTTP worker
  std::uint8_t gps_active;
  char device_serial[64];
  char device_reserved[64];  // always empty
  char device_maker[64];
  char device_model[64];
  std::uint32_t package_count;
  ResPackage packages[ENV_PACKAGE_SLOTS];
  GpsSerialSettings gps_serial;
  std::uint32_t reserved3;
  std::int32_t small_height, base_height, large_height, xlarge_height;
  void* part_state[ENV_PART_COUNT];  // private state a part hangs off the environment
};

// Builds and publishes the environment; 0 when it cannot be allocated.
EnvContext* Env_Create(const EnvSettings* settings);
void Env_Destroy(EnvContext* env);
// The published environment (0 outside Env_Create .. Env_Destroy).
EnvContext* Env_Current();

IShell* Env_GetShell(EnvContext* env);
IModule* Env_GetModule(EnvContext* env);
IPosDet* Env_GetPosDet(EnvContext* env);  // made on first use
void Env_SetDC(EnvContext* env, HDC dc);
void Env_Paint(EnvContext* env, int now);
void Env_Resize(EnvContext* env, int x, int y, int width, int height);

// Posts: 1 queued, 0 ring full or no environment. Only Env_PostFunction (and Env_Wake) may be
// called from threads other than the UI thread.
int Env_PostEvent(EnvContext* env, std::uint32_t clsid, std::uint16_t code, std::uint16_t wparam,
                  std::uintptr_t dwparam);
int Env_PostCallback(EnvContext* env, EnvCallback* record);
int Env_PostFunction(EnvContext* env, void (*function)(void* argument), void* argument);
void Env_CancelCallback(EnvCallback* record);
// Drains the ring on the UI thread; 1, or 0 for a null environment.
int Env_DispatchEvents(EnvContext* env);
// Asks the host to drain soon (HOSTNOTIFY_WAKE); 1.
int Env_Wake(EnvContext* env);
// Sends a HostNotify code to the host when a notify callback exists; 1 when it was sent.
int Env_Notify(EnvContext* env, std::uint32_t code, std::uint32_t a, std::uintptr_t b);
// Env_PostEvent then Env_Wake, answering the post's result (0 for a full ring): what the
// shell's PostEvent reports.
int Env_PostEventAndWake(EnvContext* env, std::uint32_t clsid, std::uint16_t code, std::uint16_t wparam,
                         std::uintptr_t dwparam);
// The transport sets the flag while a request runs; clearing it wakes the host when callback
// records were set aside meanwhile.
void Env_SetTransferRunning(EnvContext* env, int running);

// The display's hook for Env_Resize (ENV_PART_DISPLAY sets it): grow the device bitmap when the
// new size is larger than the screen rectangle.
using EnvResizeDeviceFn = void (*)(EnvContext* env, int width, int height);
void Env_SetResizeDeviceHook(EnvResizeDeviceFn hook);

// One-shot timers on the environment's table (env->timers).
int EnvTimer_Init(EnvTimer** table, EnvContext* env);
int EnvTimer_Set(EnvTimer** table, std::uint32_t ms, EnvTimerFn callback, void* data);  // 0 armed, 1 refused
int EnvTimer_Cancel(EnvTimer** table, EnvTimerFn callback);  // 0 cancelled, 1 none
int EnvTimer_GetExpiration(EnvTimer** table, EnvTimerFn callback);  // 1 pending, 0 not
void EnvTimer_Proc(HWND window, unsigned message, std::uintptr_t id, std::uint32_t time);
void EnvTimer_Free(EnvTimer** table);  // kills the armed timers first
