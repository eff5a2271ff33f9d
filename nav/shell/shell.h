// The shell (IShell): the root object through which the applet and the components make every
// other object by class id, arm the one-shot timers, post events and resume callback records,
// read the device information and load strings and images from the resource packages.
//
// Objects are made through the class table (classes.h): each part registers the factories of its
// class ids, so adding a class never touches the shell. The shell itself answers only the ids
// that hand out the environment's shared objects (display, fonts, web, positioning).
//
// Resources are entries of the resource packages: string <id> is the entry "<id>.STR" (UTF-16LE
// without terminator), image <id> the entry "<id>.IMG" (a media header, then the picture). A
// resource file name that names a package of the environment's table (exactly, case-sensitive)
// is looked up in that package's image and nowhere else; any other name is a file, read through
// the file reader that the files part registers (Shell_SetResFileOpener).
#pragma once

#include <cstddef>
#include <cstdint>

#include "nav/env/env.h"
#include "nav/env/object.h"

struct IShell;

// Filled by IShell_GetDeviceInfo after zeroing; read by offset by applet code.
struct DeviceInfo {
  std::uint16_t screen_width;
  std::uint16_t screen_height;
  std::uint16_t reserved1[4];
  std::uint16_t size_class;    // the screen's shorter side in steps of 120 pixels (0..7)
  std::uint16_t colour_depth;  // always 16
  std::uint32_t reserved2[2];
  std::uint32_t total_memory;  // physical, bytes
  std::uint32_t flags;         // DEVICEINFO_GPS_ACTIVE
  std::uint32_t reserved3[7];
  std::uint32_t platform;      // always 0x50000000
};
static_assert(sizeof(DeviceInfo) == 64);
static_assert(offsetof(DeviceInfo, size_class) == 12);
static_assert(offsetof(DeviceInfo, colour_depth) == 14);
static_assert(offsetof(DeviceInfo, total_memory) == 24);
static_assert(offsetof(DeviceInfo, flags) == 28);
static_assert(offsetof(DeviceInfo, platform) == 60);
constexpr std::uint32_t DEVICEINFO_GPS_ACTIVE = 1u << 5;
constexpr std::uint32_t DEVICEINFO_PLATFORM = 0x50000000;

// The resource type of IShell_LoadResDataEx that is served: image data.
constexpr std::uint32_t RESTYPE_IMAGE_DATA = 6;
// IShell_DetectType's answer when no data is given: the bytes it needs.
constexpr int SHELL_DETECT_NEED_DATA = 35;

using ShellSlot = void (*)();
struct IShellOps : IBaseOps {
  int (*CreateInstance)(IShell* shell, std::uint32_t clsid, void** out);                          // 2
  ShellSlot slot3;
  void (*GetDeviceInfo)(IShell* shell, DeviceInfo* info);                                          // 4
  int (*BrowseURL)(IShell* shell, const char* url);                                                // 5
  int (*CloseApplet)(IShell* shell, std::uintptr_t unused);                                        // 6
  ShellSlot slot7;
  std::uint32_t (*ActiveApplet)(IShell* shell);                                                    // 8
  ShellSlot slot9, slot10;
  int (*SetTimer)(IShell* shell, std::uint32_t ms, EnvTimerFn callback, void* data);               // 11
  int (*CancelTimer)(IShell* shell, EnvTimerFn callback, void* data);                              // 12
  int (*GetTimerExpiration)(IShell* shell, EnvTimerFn callback, void* data);                       // 13
  ShellSlot slot14;
  int (*Reserved15)(IShell* shell);                                                                // 15
  ShellSlot slot16;
  int (*LoadResString)(IShell* shell, const char* file, std::int32_t id, char16_t* buffer, std::int32_t size);  // 17
  ShellSlot slot18;
  IImage* (*LoadResObject)(IShell* shell, const char* file, std::int32_t id, std::uint32_t type);  // 19
  void (*FreeResData)(IShell* shell, void* block);                                                 // 20
  int (*PostEvent)(IShell* shell, std::uint32_t flags, std::uint32_t clsid, std::uint16_t code, std::uint16_t wparam,
                   std::uintptr_t dwparam);                                                        // 21
  ShellSlot slot22_31[10];
  // A class id, or (for "ZVJGVALUE") the environment context itself.
  std::uintptr_t (*GetHandler)(IShell* shell, std::uint32_t base, const char* mime);               // 32
  ShellSlot slot33_35[3];
  int (*Resume)(IShell* shell, EnvCallback* callback);                                             // 36
  ShellSlot slot37_40[4];
  void* (*LoadResDataEx)(IShell* shell, const char* file, std::int32_t id, std::uint32_t type, void* buffer,
                         std::uint32_t* size);                                                     // 41
  ShellSlot slot42;
  int (*DetectType)(IShell* shell, const void* data, std::uint32_t* size, const char* name, const char** mime);  // 43
  ShellSlot slot44, slot45;
};
static_assert(sizeof(IShellOps) == 46 * sizeof(void*));

// The shell record: table pointer, environment, count (the third word, so it has its own
// AddRef), module (add-referenced), the cached display, then its table.
struct ShellObject : IShell {
  EnvContext* env;
  std::int32_t refs;
  IModule* module;
  IDisplay* display;
  IShellOps table;
};

// -> NAV_SUCCESS, NAV_EFAILED (null out) or NAV_ENOMEMORY; *out is 0 first.
int IShell_New(EnvContext* env, IModule* module, IShell** out);

inline int IShell_CreateInstance(IShell* s, std::uint32_t clsid, void** out) {
  return NavOps<IShellOps>(s)->CreateInstance(s, clsid, out);
}
inline void IShell_GetDeviceInfo(IShell* s, DeviceInfo* info) { NavOps<IShellOps>(s)->GetDeviceInfo(s, info); }
inline int IShell_BrowseURL(IShell* s, const char* url) { return NavOps<IShellOps>(s)->BrowseURL(s, url); }
inline int IShell_CloseApplet(IShell* s) { return NavOps<IShellOps>(s)->CloseApplet(s, 0); }
inline std::uint32_t IShell_ActiveApplet(IShell* s) { return NavOps<IShellOps>(s)->ActiveApplet(s); }
inline int IShell_SetTimer(IShell* s, std::uint32_t ms, EnvTimerFn cb, void* data) {
  return NavOps<IShellOps>(s)->SetTimer(s, ms, cb, data);
}
inline int IShell_CancelTimer(IShell* s, EnvTimerFn cb, void* data) { return NavOps<IShellOps>(s)->CancelTimer(s, cb, data); }
inline int IShell_GetTimerExpiration(IShell* s, EnvTimerFn cb, void* data) {
  return NavOps<IShellOps>(s)->GetTimerExpiration(s, cb, data);
}
inline int IShell_LoadResString(IShell* s, const char* file, std::int32_t id, char16_t* buffer, std::int32_t size) {
  return NavOps<IShellOps>(s)->LoadResString(s, file, id, buffer, size);
}
inline IImage* IShell_LoadResObject(IShell* s, const char* file, std::int32_t id, std::uint32_t type) {
  return NavOps<IShellOps>(s)->LoadResObject(s, file, id, type);
}
inline void IShell_FreeResData(IShell* s, void* block) { NavOps<IShellOps>(s)->FreeResData(s, block); }
inline int IShell_PostEvent(IShell* s, std::uint32_t flags, std::uint32_t clsid, std::uint16_t code, std::uint16_t wparam,
                            std::uintptr_t dwparam) {
  return NavOps<IShellOps>(s)->PostEvent(s, flags, clsid, code, wparam, dwparam);
}
inline std::uintptr_t IShell_GetHandler(IShell* s, std::uint32_t base, const char* mime) {
  return NavOps<IShellOps>(s)->GetHandler(s, base, mime);
}
inline int IShell_Resume(IShell* s, EnvCallback* callback) { return NavOps<IShellOps>(s)->Resume(s, callback); }
inline void* IShell_LoadResDataEx(IShell* s, const char* file, std::int32_t id, std::uint32_t type, void* buffer,
                                  std::uint32_t* size) {
  return NavOps<IShellOps>(s)->LoadResDataEx(s, file, id, type, buffer, size);
}
inline int IShell_DetectType(IShell* s, const void* data, std::uint32_t* size, const char* name, const char** mime) {
  return NavOps<IShellOps>(s)->DetectType(s, data, size, name, mime);
}

// ---- seams for the parts of later work ----

// A resource file opened for scanning: reads and forward skips from the start; the size is the
// file's, so that no size read from the file is trusted beyond it.
struct ShellResFile {
  void* context;
  std::uint32_t size;
  // -> bytes read (0 at the end or on failure).
  std::uint32_t (*read)(void* context, void* dest, std::uint32_t count);
  // -> true when the position moved forward by `count` bytes.
  bool (*skip)(void* context, std::uint32_t count);
  void (*close)(void* context);
};
// Opens a resource file by name for reading (the files part: a new file manager that resolves
// the name inside the data folder and refuses names that leave it). False when it does not open.
using ShellResFileOpener = bool (*)(EnvContext* env, const char* name, ShellResFile* file);
void Shell_SetResFileOpener(ShellResFileOpener opener);

// Makes an image of class `clsid` from a memory stream over a picture and sets its raster-op
// parameter (3) to 7, a transparent copy (the image part). Null when it cannot.
using ShellImageMaker = IImage* (*)(IShell* shell, std::uint32_t clsid, IMemAStream* stream);
void Shell_SetImageMaker(ShellImageMaker maker);
// Makes an image of class `clsid` from a memory stream over a whole picture file, with its
// parameters as a new image has them (the image part). Null when it cannot.
void Shell_SetFileImageMaker(ShellImageMaker maker);

// Reads a whole file of the data folder into a block of the helper table's allocator through a
// new file manager, which refuses names that leave the folder (the files part). Null when it
// cannot; `size` gets the byte count.
using ShellFileReader = std::uint8_t* (*)(IShell* shell, IModule* module, const char* name, std::uint32_t* size);
void Shell_SetFileReader(ShellFileReader reader);

// Opens the system browser, mail composer or dialler for a URL (the device-services part).
using ShellBrowser = int (*)(IShell* shell, const char* url);
void Shell_SetBrowser(ShellBrowser browser);

// Registers what this part gives the environment: the inflate binding (ENV_PART_INFLATE), the
// shell (ENV_PART_SHELL) and the stream classes, including the inflate stream.
void Shell_Register();

// ---- resource lookup, also for the applet's own units ----

enum class ResMode {
  whole,  // the entry's data as stored
  image,  // the picture behind the entry's media header
};
// The data of entry `entry` ("12.STR") of resource file `file`, as a new Helper_Malloc block
// (the caller frees it with IShell_FreeResData), its size in *size; null when not found.
void* Shell_ReadResEntry(EnvContext* env, const char* file, const char* entry, ResMode mode, std::uint32_t* size);
