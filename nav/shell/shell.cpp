/*
 * Implements the shell object: a counted record that carries its own function table and reaches
 * the environment through an uncounted pointer. Object requests are answered from what the
 * environment already holds or passed to a factory from the class table; timers, events and
 * callbacks are forwarded to the environment. Resource calls read an entry or a whole file into a
 * helper block, and pictures go on through a memory stream to an image maker. The reader, browser
 * and image makers are hooks shared by all shells and stay null until set. Shell_Register has to
 * run before the environment can create its shell through the registered part.
 */
#include "nav/shell/shell.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "nav/env/class_ids.h"
#include "nav/env/classes.h"
#include "nav/env/helpers.h"
#include "nav/shell/streams.h"
#include "nav/shell/unzip_stream.h"
#include "nav/shell/zlib_binding.h"
#include "platform/api/sysinfo.h"

namespace {

// Null until the matching setter runs. Callers test for that: without a browser BrowseURL returns
// 0, and without a maker or file reader the image loaders return null.
ShellBrowser browser = nullptr;
ShellImageMaker image_maker = nullptr;
ShellImageMaker file_image_maker = nullptr;
ShellFileReader file_reader = nullptr;

ShellObject* shell_of(IBase* self) { return static_cast<ShellObject*>(static_cast<IShell*>(self)); }
// Accepts a null shell, so the methods that go through it must cope with a null environment
// instead.
EnvContext* env_of(IShell* self) { return self ? shell_of(self)->env : nullptr; }

std::uint32_t shell_add_ref(IBase* self) { return static_cast<std::uint32_t>(++shell_of(self)->refs); }

// The module reference taken in IShell_New is dropped here, at the last release. The environment
// pointer was never counted, so it is left alone.
std::uint32_t shell_release(IBase* self) {
  auto* s = shell_of(self);
  if (--s->refs > 0) return static_cast<std::uint32_t>(s->refs);
  // The cached display is the environment's (env->display), which Env_Destroy releases.
  Nav_ReleaseAndClear(s->module);
  // The record was built by placement new in a helper block, so it is destroyed by hand and the
  // block goes back to the same allocator; delete would not match.
  s->~ShellObject();
  Helper_Free(s);
  return 0;
}

// An object the environment already holds, add-referenced; 1 when there is none.
template <class T>
int shared_object(T* object, void** out) {
  // On failure *out is not written; shell_create_instance has already set it to null.
  if (!object) return NAV_EFAILED;
  *out = Nav_AddRef(object);
  return NAV_SUCCESS;
}

// Writes *out only on success. Any factory error except NAV_ENOMEMORY becomes NAV_EFAILED, so
// callers of CreateInstance see just three results.
int make_through_table(ShellObject* s, std::uint32_t clsid, void** out) {
  NavClassFactory factory = Env_FindClass(clsid);
  if (!factory) return NAV_EFAILED;
  void* object = nullptr;
  int r = factory(clsid, s, s->module, &object);
  if (r != NAV_SUCCESS) {
    // A factory that failed leaves nothing behind for the caller.
    return r == NAV_ENOMEMORY ? NAV_ENOMEMORY : NAV_EFAILED;
  }
  *out = object;
  return NAV_SUCCESS;
}

int shell_create_instance(IShell* self, std::uint32_t clsid, void** out) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  if (!self) return NAV_EFAILED;
  auto* s = shell_of(self);
  EnvContext* env = s->env;
  switch (clsid) {
    case CLSID_DISPLAY:
    case CLSID_DISPLAY1: {
      // One display per shell: the first request makes it and hands out the reference that
      // the environment keeps (env->display, released by Env_Destroy); later requests add one.
      if (s->display) return shared_object(s->display, out);
      void* display = nullptr;
      // Both display ids create under CLSID_DISPLAY, so whichever is asked for first, later
      // requests for either id share the same object.
      int r = make_through_table(s, CLSID_DISPLAY, &display);
      if (r != NAV_SUCCESS) return r;
      // Stored without an extra count: the one reference from the factory is the one handed out. A
      // caller that released it as its own would leave this pointer dangling for the next request.
      s->display = static_cast<IDisplay*>(display);
      *out = display;
      return NAV_SUCCESS;
    }
    case CLSID_FONT:
      return shared_object(env ? env->font_large : nullptr, out);
    case CLSID_FONT_STD:
      return shared_object(env ? env->font_normal : nullptr, out);
    case CLSID_WEB:
      return shared_object(env ? env->web : nullptr, out);
    case CLSID_POSDET:
      // A positioning object held by the environment is shared. Without one, each request makes a
      // separate object whose reference belongs to the caller.
      if (env && env->posdet) return shared_object(env->posdet, out);
      return make_through_table(s, clsid, out);  // not kept by the environment
    case CLSID_FILEMGR:
      // File managers are created only while file_access is exactly 1; any other value, or no
      // environment, refuses before the class table is consulted.
      if (!env || env->file_access != 1) return NAV_EFAILED;
      return make_through_table(s, clsid, out);
    // Refused outright, even if a factory has been registered under these ids.
    case CLSID_WEBRESP:
    case CLSID_BASE:
      return NAV_EFAILED;
    default:
      return make_through_table(s, clsid, out);
  }
}

// Clearing the record first makes every field not filled below read as 0. Without an environment
// the screen size, size class and flags stay 0, while colour depth, memory and platform are still
// reported.
void shell_get_device_info(IShell* self, DeviceInfo* info) {
  if (!info) return;
  std::memset(info, 0, sizeof *info);
  EnvContext* env = env_of(self);
  if (env) {
    info->screen_width = static_cast<std::uint16_t>(env->screen_right - env->screen_left);
    info->screen_height = static_cast<std::uint16_t>(env->screen_bottom - env->screen_top);
    const int shorter = info->screen_width < info->screen_height ? info->screen_width : info->screen_height;
    // Whole steps of 120 pixels on the shorter side, capped at 7: 480 x 800 gives 480 / 120 = 4,
    // and 1080 x 1920 gives 9, stored as 7.
    info->size_class = static_cast<std::uint16_t>(shorter / 120 < 7 ? shorter / 120 : 7);
    if (env->gps_active == 1) info->flags |= DEVICEINFO_GPS_ACTIVE;
  }
  info->colour_depth = 16;
  MEMORYSTATUS status{};
  status.dwLength = sizeof status;
  GlobalMemoryStatus(&status);
  info->total_memory = status.dwTotalPhys;
  info->platform = DEVICEINFO_PLATFORM;
}

int shell_browse_url(IShell* self, const char* url) { return browser ? browser(self, url) : 0; }

int shell_close_applet(IShell* self, std::uintptr_t) {
  Env_Notify(env_of(self), HOSTNOTIFY_CLOSE, 0, 0);
  return 0;
}

std::uint32_t shell_active_applet(IShell*) { return CLSID_ACTIVEAPPLET; }

// Returns 1 when there is no environment, otherwise the timer module's own result.
int shell_set_timer(IShell* self, std::uint32_t ms, EnvTimerFn callback, void* data) {
  EnvContext* env = env_of(self);
  return env ? EnvTimer_Set(env->timers, ms, callback, data) : 1;
}
// The data argument is ignored: only the callback is passed on to identify the timer, here and in
// shell_get_timer_expiration.
int shell_cancel_timer(IShell* self, EnvTimerFn callback, void*) {
  EnvContext* env = env_of(self);
  return env ? EnvTimer_Cancel(env->timers, callback) : 1;
}
int shell_get_timer_expiration(IShell* self, EnvTimerFn callback, void*) {
  EnvContext* env = env_of(self);
  return env ? EnvTimer_GetExpiration(env->timers, callback) : 0;
}
int shell_reserved15(IShell*) { return 0; }

// "<id>.STR" / "<id>.IMG" as the resource functions form them.
void entry_name(char (&name)[24], std::int32_t id, const char* suffix) {
  // The longest name, from id -2147483648, is 15 characters plus the terminator. It fits this
  // buffer and just meets the 15-character limit of Shell_ReadResEntry.
  std::snprintf(name, sizeof name, "%ld.%s", static_cast<long>(id), suffix);
}

// The size is in bytes, but the result counts UTF-16 units without the terminator. A result of 0
// means either nothing found or an empty string; once the size check has passed, the buffer is
// terminated in both cases.
int shell_load_res_string(IShell* self, const char* file, std::int32_t id, char16_t* buffer, std::int32_t size) {
  // A buffer without room for its terminator gets nothing.
  if (!buffer || size < 2) return 0;
  // Two bytes are set aside for the terminator and an odd byte is dropped: size 10 or 11 leaves
  // room for 4 units, so longer text is cut to 4 and 4 is returned.
  const std::size_t room = static_cast<std::size_t>(size - 2) / 2;  // whole units before the terminator
  buffer[0] = 0;
  if (!file) {
    // Without a file name, id 8 alone has an answer, the built-in version text. It is cut like any
    // other string: with room for 4 units the result is "1.0.".
    if (id != 8) return 0;
    static constexpr char16_t kVersion[] = u"1.0.0.0";
    std::size_t n = std::min<std::size_t>(7, room);
    std::memcpy(buffer, kVersion, n * sizeof(char16_t));
    buffer[n] = 0;
    return static_cast<int>(n);
  }
  char name[24];
  entry_name(name, id, "STR");
  std::uint32_t bytes = 0;
  void* data = Shell_ReadResEntry(env_of(self), file, name, ResMode::whole, &bytes);
  if (!data) return 0;
  // An odd last byte is no unit; an entry of fewer than 2 bytes gives an empty string.
  std::size_t n = std::min<std::size_t>(bytes / 2, room);
  const auto* p = static_cast<const std::uint8_t*>(data);
  // Units are put together from bytes, low byte first, so the block needs no alignment: 41 00
  // becomes 0x0041.
  for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<char16_t>(p[2 * i] | p[2 * i + 1] << 8);
  buffer[n] = 0;
  Helper_Free(data);
  return static_cast<int>(n);
}

// Takes the blocks returned by shell_load_res_data_ex, which come from the helper allocator. Null
// is ignored.
void shell_free_res_data(IShell*, void* block) {
  if (block) Helper_Free(block);
}

// Declared ahead because image_from_picture turns a MIME type into a class id before the
// definition appears.
std::uintptr_t shell_get_handler(IShell* self, std::uint32_t base, const char* mime);

// An image made by `maker` from a picture in memory, decoded with the handler of `mime`.
IImage* image_from_picture(IShell* self, ShellImageMaker maker, const char* mime, void* picture, std::uint32_t size) {
  IImage* image = nullptr;
  IMemAStream* stream = nullptr;
  if (maker && IMemAStream_New(self, shell_of(self)->module, &stream) == NAV_SUCCESS) {
    // The stream reads the caller's block in place and gets no release function. Both callers free
    // that block as soon as this function returns, so a maker must finish with the picture bytes
    // before it returns.
    IMemAStream_Set(stream, picture, size, 0);
    auto clsid = static_cast<std::uint32_t>(shell_get_handler(self, 0, mime));
    image = maker(self, clsid, stream);
    // Drops only the reference made here; a maker that keeps the stream needs one of its own.
    stream->ops->Release(stream);
  }
  return image;
}

// Type 0 is the only one served. Id 0 means the named file is itself the picture; any other id
// selects an entry "<id>.IMG" inside it.
IImage* shell_load_res_object(IShell* self, const char* file, std::int32_t id, std::uint32_t type) {
  if (type != 0 || !file || !self) return nullptr;
  if (id == 0) {
    // The whole file is the picture; the image recognises its format from the bytes.
    if (!file_reader) return nullptr;
    std::uint32_t size = 0;
    std::uint8_t* bytes = file_reader(self, shell_of(self)->module, file, &size);
    if (!bytes) return nullptr;
    IImage* image = image_from_picture(self, file_image_maker, "image/bmp", bytes, size);
    Helper_Free(bytes);
    return image;
  }
  char name[24];
  entry_name(name, id, "IMG");
  std::uint32_t size = 0;
  // Image mode strips the media header, so the stream starts at the picture itself.
  void* picture = Shell_ReadResEntry(env_of(self), file, name, ResMode::image, &size);
  if (!picture) return nullptr;
  // Resource images are always BMP pictures.
  IImage* image = image_from_picture(self, image_maker, "image/bmp", picture, size);
  Helper_Free(picture);
  return image;
}

int shell_post_event(IShell* self, std::uint32_t, std::uint32_t clsid, std::uint16_t code, std::uint16_t wparam,
                     std::uintptr_t dwparam) {
  // A full ring loses the event: the caller is told so rather than given success.
  return Env_PostEventAndWake(env_of(self), clsid, code, wparam, dwparam);
}

// Comparison is exact and case-sensitive, so "IMAGE/PNG" gives 0. Base 0 looks up image types and
// CLSID_MEDIA_BASE audio; any other base gives 0.
std::uintptr_t shell_get_handler(IShell* self, std::uint32_t base, const char* mime) {
  if (!mime) return 0;
  if (base == 0) {
    if (std::strcmp(mime, "image/bmp") == 0) return CLSID_IMAGE_BMP;
    if (std::strcmp(mime, "image/png") == 0) return CLSID_IMAGE_PNG;
    if (std::strcmp(mime, "image/jpeg") == 0 || std::strcmp(mime, "image/jpg") == 0) return CLSID_IMAGE_JPEG;
    if (std::strcmp(mime, "ZVJGVALUE") == 0) return reinterpret_cast<std::uintptr_t>(env_of(self));
    return 0;
  }
  if (base == CLSID_MEDIA_BASE) return std::strcmp(mime, "audio/qcp") == 0 ? std::uintptr_t{CLSID_MEDIA} : 0;
  return 0;
}

// Returns what Env_PostCallback reports, or 0 when there is no environment or callback. The host
// is woken only when something was queued.
int shell_resume(IShell* self, EnvCallback* callback) {
  EnvContext* env = env_of(self);
  if (!env || !callback) return 0;
  int queued = Env_PostCallback(env, callback);
  // Posting does not wake the host by itself.
  if (queued) Env_Wake(env);
  return queued;
}

void* shell_load_res_data_ex(IShell* self, const char* file, std::int32_t id, std::uint32_t type, void* buffer,
                             std::uint32_t* size) {
  // Filling a caller's buffer is not supported: the buffer must be null, and the result is a new
  // block to be returned through FreeResData.
  if (type != RESTYPE_IMAGE_DATA || buffer) return nullptr;
  char name[24];
  entry_name(name, id, "IMG");
  std::uint32_t bytes = 0;
  // Whole mode keeps the media header in front of the picture, unlike shell_load_res_object. *size
  // is written only on success.
  void* block = Shell_ReadResEntry(env_of(self), file, name, ResMode::whole, &bytes);
  if (block && size) *size = bytes;
  return block;
}

// Works in two steps: a call without data puts the number of bytes needed, 18, in *size and
// returns SHELL_DETECT_NEED_DATA; a call with data returns 0 and sets *mime.
int shell_detect_type(IShell*, const void* data, std::uint32_t* size, const char*, const char** mime) {
  if (data) {
    if (mime) *mime = "audio/qcp";
    return 0;
  }
  if (size) *size = 18;
  return SHELL_DETECT_NEED_DATA;
}

void shell_part_create(EnvContext* env) { IShell_New(env, env->module, &env->shell); }
void inflate_part_create(EnvContext*) { ZlibBind(); }
void inflate_part_destroy(EnvContext*) { ZlibUnbind(); }

}  // namespace

// The caller receives the single initial reference. The environment pointer is borrowed, so the
// environment must outlive the shell.
int IShell_New(EnvContext* env, IModule* module, IShell** out) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  void* block = NAV_ALLOC(sizeof(ShellObject));
  if (!block) return NAV_ENOMEMORY;
  // Value-initialised, so the cached display and the table slots not assigned below are null.
  auto* s = new (block) ShellObject{};
  s->env = env;
  s->refs = 1;
  s->module = Nav_AddRef(module);
  IShellOps& t = s->table;
  t.AddRef = shell_add_ref;
  t.Release = shell_release;
  t.CreateInstance = shell_create_instance;
  t.GetDeviceInfo = shell_get_device_info;
  t.BrowseURL = shell_browse_url;
  t.CloseApplet = shell_close_applet;
  t.ActiveApplet = shell_active_applet;
  t.SetTimer = shell_set_timer;
  t.CancelTimer = shell_cancel_timer;
  t.GetTimerExpiration = shell_get_timer_expiration;
  t.Reserved15 = shell_reserved15;
  t.LoadResString = shell_load_res_string;
  t.LoadResObject = shell_load_res_object;
  t.FreeResData = shell_free_res_data;
  t.PostEvent = shell_post_event;
  t.GetHandler = shell_get_handler;
  t.Resume = shell_resume;
  t.LoadResDataEx = shell_load_res_data_ex;
  t.DetectType = shell_detect_type;
  // The table lives inside the record, so a shell must not be copied or moved in memory: ops would
  // go on pointing into the old block.
  s->ops = &s->table;
  *out = s;
  return NAV_SUCCESS;
}

// These setters replace a hook for all shells at once; passing null switches the feature off
// again.
void Shell_SetImageMaker(ShellImageMaker maker) { image_maker = maker; }
void Shell_SetFileImageMaker(ShellImageMaker maker) { file_image_maker = maker; }
void Shell_SetFileReader(ShellFileReader reader) { file_reader = reader; }
void Shell_SetBrowser(ShellBrowser b) { browser = b; }

void Shell_Register() {
  // Static, so the pointers given to Env_RegisterPart remain valid after this function returns.
  static const EnvPartOps inflate{inflate_part_create, inflate_part_destroy};
  static const EnvPartOps shell{shell_part_create, nullptr};
  Env_RegisterPart(ENV_PART_INFLATE, &inflate);
  Env_RegisterPart(ENV_PART_SHELL, &shell);
  Streams_RegisterClasses();
  UnzipAStream_RegisterClass();
}
