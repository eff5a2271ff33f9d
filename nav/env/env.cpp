/*
 * Builds, serves and tears down the environment record. Env_Create fills it in a fixed sequence,
 * calling the registered part hooks between its own steps, and Env_Destroy releases its objects
 * while it is still published. In between, the posting functions put events, callback records and
 * plain functions into one ring, Env_Wake asks the host for a drain, and Env_DispatchEvents runs
 * the entries on the UI thread. Callback records wait while a transfer runs, and a pending repaint
 * is done at the end of a drain.
 */
#include "nav/env/env.h"

#include <atomic>
#include <new>

#include "nav/env/applet.h"
#include "nav/env/helpers.h"
#include "platform/api/gdi.h"
#include "platform/api/registry.h"
#include "platform/api/user.h"

namespace {

std::atomic<EnvContext*> published{nullptr};
EnvPartOps parts[ENV_PART_COUNT];
EnvResizeDeviceFn resize_device_hook = nullptr;

void create_part(EnvContext* env, EnvPart part) {
  if (parts[part].create) parts[part].create(env);
}
void destroy_part(EnvContext* env, EnvPart part) {
  if (parts[part].destroy) parts[part].destroy(env);
}

void set_whole_screen_clips(EnvContext* env, int width, int height) {
  for (EnvClip* clip : {&env->draw.graphics_clip, &env->draw.display_clip}) {
    clip->set = 1;
    clip->x = 0;
    clip->y = 0;
    clip->dx = static_cast<std::int16_t>(width);
    clip->dy = static_cast<std::int16_t>(height);
  }
}

// The block transfer of the screen rectangle from the back buffer to the window DC; the native
// control is shown again so that it stays above the copied picture.
void copy_back_buffer(EnvContext* env) {
  if (!env->dc.window || !env->dc.memory) return;
  BitBlt(env->dc.window, env->screen_left, env->screen_top, env->screen_right - env->screen_left,
         env->screen_bottom - env->screen_top, env->dc.memory, env->screen_left, env->screen_top, SRCCOPY);
  if (env->native_window) ShowWindow(env->native_window, SW_SHOW);
}

// Resolves the prefix keys; false when the event is held back or never delivered.
bool resolve_prefix(EnvContext* env, std::uint16_t code, std::uint16_t* wparam) {
  // A prefix key is held back, and the next key event decides its meaning: KEY_FUNC1 turns into
  // the prefix code itself, another key is replaced by KEY_UP or KEY_DOWN. A second prefix
  // replaces the first.
  if (code == EVT_KEY || code == EVT_KEY_RELEASE) {
    if (*wparam == KEY_UP_PREFIX || *wparam == KEY_DOWN_PREFIX) {
      env->held_prefix = *wparam;
      return false;
    }
    if (env->held_prefix) {
      if (*wparam == KEY_FUNC1)
        *wparam = env->held_prefix;
      else
        *wparam = env->held_prefix == KEY_UP_PREFIX ? KEY_UP : KEY_DOWN;
      env->held_prefix = 0;
    }
  } else {
    // An event that is not a key drops the held prefix, so a later key keeps its own code.
    env->held_prefix = 0;
  }
  return *wparam != KEY_FUNC1;
}

void run_callback(EnvCallback* record) {
  // A record whose cancel is null counts as cancelled. The record is not touched after notify,
  // which may therefore post it again or free it.
  if (record->cancel && record->notify) record->notify(record->notify_data);
}

}  // namespace

void Env_RegisterPart(EnvPart part, const EnvPartOps* ops) {
  if (part < 0 || part >= ENV_PART_COUNT) return;
  // The hooks are copied, so ops need not outlive the call. A part registered after its step in
  // Env_Create is not made, except positioning, which Env_GetPosDet can still create.
  parts[part] = ops ? *ops : EnvPartOps{};
}

void Env_SetResizeDeviceHook(EnvResizeDeviceFn hook) { resize_device_hook = hook; }

void GpsSerial_Validate(GpsSerialSettings* s) {
  // Each field is judged by itself, so one bad value does not reset the others: port 12, baud
  // 14400, data bits 7, parity 3 and stop bits 0 become 2, 4800, 7, 0 and 1.
  if (s->port < 0 || s->port > 9) s->port = 2;
  static constexpr std::int32_t kBauds[] = {1200, 2400, 4800, 9600, 19200, 24400, 33600, 57600, 115200};
  bool known = false;
  for (auto b : kBauds) known = known || s->baud == b;
  if (!known) s->baud = 4800;
  if (s->data_bits != 7 && s->data_bits != 8) s->data_bits = 8;
  if (s->parity < 0 || s->parity > 2) s->parity = 0;
  if (s->stop_bits != 1 && s->stop_bits != 2) s->stop_bits = 1;
}

EnvContext* Env_Current() { return published.load(std::memory_order_acquire); }

EnvContext* Env_Create(const EnvSettings* settings) {
  if (!settings) return nullptr;
  auto* env = new (std::nothrow) EnvContext{};
  if (!env) return nullptr;
  create_part(env, ENV_PART_INFLATE);
  env->file_access = 1;
  // After the allocation, this is the one failure that ends the creation; only the inflate part
  // needs undoing by then.
  if (!Helper_CreateTable()) {
    destroy_part(env, ENV_PART_INFLATE);
    delete env;
    return nullptr;
  }
  env->ring.clear();
  IModule_New(0, nullptr, &env->module);
  create_part(env, ENV_PART_SHELL);
  env->notify = settings->notify;
  env->notify_data = settings->notify_data;
  env->reserved1[0] = settings->reserved1[0];
  env->gps_active = settings->gps_active;
  env->gps_serial = settings->gps_serial;
  env->reserved3 = settings->reserved2;
  GpsSerial_Validate(&env->gps_serial);
  create_part(env, ENV_PART_DEVICE);
  if (settings->data_dir[0]) {
    Helper_WideToAnsi(settings->data_dir, -1, env->data_dir, sizeof env->data_dir);
    std::size_t n = Helper_strlen(env->data_dir);
    // The backslash is added only when it and the terminator both fit: in 260 bytes, a path of up
    // to 258 bytes gets one.
    if (n > 0 && env->data_dir[n - 1] != '\\' && n + 1 < sizeof env->data_dir) {
      env->data_dir[n] = '\\';
      env->data_dir[n + 1] = '\0';
    }
  }
  env->screen_left = settings->screen_left;
  env->screen_top = settings->screen_top;
  env->screen_right = settings->screen_left + settings->screen_width;
  env->screen_bottom = settings->screen_top + settings->screen_height;
  env->origin_x = settings->origin_x;
  env->origin_y = settings->origin_y;
  create_part(env, ENV_PART_DRAWING);
  EnvTimer_Init(env->timers, env);
  env->package_count = settings->package_count;
  for (int i = 0; i < ENV_PACKAGE_SLOTS; ++i) env->packages[i] = settings->packages[i];
  set_whole_screen_clips(env, settings->screen_width, settings->screen_height);
  env->reserved1[1] = settings->reserved1[1];
  env->reserved2 = settings->reserved1[2];
  env->host_window = settings->host_window;
  env->instance = settings->instance;
  create_part(env, ENV_PART_SYSTEM_FONT);
  // The casts cut off the fraction: a base height of 15 gives 11, 18 and 22. base_height comes
  // from the system font part just above, so that step must stay first.
  env->small_height = static_cast<std::int32_t>(env->base_height * 0.75);
  env->large_height = static_cast<std::int32_t>(env->base_height * 1.25);
  env->xlarge_height = static_cast<std::int32_t>(env->base_height * 1.5);
  // Published before the objects are made: their creation functions find the environment here.
  published.store(env, std::memory_order_release);
  create_part(env, ENV_PART_WEB);
  create_part(env, ENV_PART_FONTS);
  create_part(env, ENV_PART_DISPLAY);
  env->drawing_mode = 1;
  if (env->gps_active == 1) create_part(env, ENV_PART_POSITIONING);
  return env;
}

// The record stays published until its objects are released, so their release code can still find
// it through Env_Current. The helper table goes after them, and the inflate part, made first, is
// undone last.
void Env_Destroy(EnvContext* env) {
  if (!env) return;
  destroy_part(env, ENV_PART_DRAWING);
  EnvTimer_Free(env->timers);
  destroy_part(env, ENV_PART_EDIT);
  destroy_part(env, ENV_PART_DISPLAY);
  Nav_ReleaseAndClear(env->display);
  destroy_part(env, ENV_PART_POSITIONING);
  Nav_ReleaseAndClear(env->posdet);
  destroy_part(env, ENV_PART_WEB);
  Nav_ReleaseAndClear(env->web);
  destroy_part(env, ENV_PART_FONTS);
  Nav_ReleaseAndClear(env->font_large);
  Nav_ReleaseAndClear(env->font_normal);
  Nav_ReleaseAndClear(env->font_xlarge);
  destroy_part(env, ENV_PART_SHELL);
  Nav_ReleaseAndClear(env->shell);
  Nav_ReleaseAndClear(env->module);
  Helper_FreeTable(Helper_Table());
  // Callback records and function arguments belong to their posters: nothing is freed here.
  env->ring.clear();
  EnvContext* expected = env;
  // Clears the pointer only if it still names this environment; one published later stays.
  published.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
  destroy_part(env, ENV_PART_INFLATE);
  delete env;
}

IShell* Env_GetShell(EnvContext* env) { return env ? env->shell : nullptr; }
IModule* Env_GetModule(EnvContext* env) { return env ? env->module : nullptr; }

IPosDet* Env_GetPosDet(EnvContext* env) {
  if (!env) return nullptr;
  // If the part leaves posdet null, the next call tries again.
  if (!env->posdet) create_part(env, ENV_PART_POSITIONING);
  return env->posdet;
}

void Env_SetDC(EnvContext* env, HDC dc) {
  if (env) env->dc.window = dc;
}

void Env_Paint(EnvContext* env, int now) {
  if (!env) return;
  if (now == 1)
    copy_back_buffer(env);
  else
    env->repaint_pending = 1;
}

void Env_Resize(EnvContext* env, int x, int y, int width, int height) {
  if (!env) return;
  // Runs before the edges change, so the hook can still read the old size. One larger dimension is
  // enough: going from 240x320 to 320x240 calls it for the width alone.
  if ((width > env->screen_right - env->screen_left || height > env->screen_bottom - env->screen_top) &&
      resize_device_hook)
    resize_device_hook(env, width, height);
  env->screen_left = 0;
  env->screen_top = 0;
  env->screen_right = width;
  env->screen_bottom = height;
  env->origin_x = x;
  env->origin_y = y;
  set_whole_screen_clips(env, width, height);
}

int Env_PostEvent(EnvContext* env, std::uint32_t clsid, std::uint16_t code, std::uint16_t wparam,
                  std::uintptr_t dwparam) {
  if (!env) return 0;
  nav::RingEntry e{};
  e.kind = nav::RING_EVENT;
  e.clsid = clsid;
  e.code = code;
  e.wparam = wparam;
  e.data = dwparam;
  return env->ring.post(e) ? 1 : 0;
}

int Env_PostCallback(EnvContext* env, EnvCallback* record) {
  if (!env || !record) return 0;
  void (*previous_cancel)(EnvCallback*) = record->cancel;
  void* previous_data = record->cancel_data;
  // Filled in because the drain skips a record whose cancel is null; a poster's own cancel
  // function is kept.
  if (!record->cancel) {
    record->cancel = Env_CancelCallback;
    record->cancel_data = env;
  }
  nav::RingEntry e{};
  e.kind = nav::RING_CALLBACK;
  e.target = record;
  if (env->ring.post(e)) return 1;
  record->cancel = previous_cancel;  // nothing changes on a full ring
  record->cancel_data = previous_data;
  return 0;
}

int Env_PostFunction(EnvContext* env, void (*function)(void*), void* argument) {
  if (!env) return 0;
  nav::RingEntry e{};
  e.kind = nav::RING_FUNCTION;
  e.target = reinterpret_cast<void*>(function);
  e.data = reinterpret_cast<std::uintptr_t>(argument);
  return env->ring.post(e) ? 1 : 0;
}

void Env_CancelCallback(EnvCallback* record) {
  if (!record || !record->cancel_data) return;
  // cancel_data must be the environment, as Env_PostCallback sets it. If the ring no longer holds
  // the record, for example because it has run, its fields stay as they are.
  auto* env = static_cast<EnvContext*>(record->cancel_data);
  if (env->ring.cancel(record)) {
    record->cancel = nullptr;
    record->cancel_data = nullptr;
  }
}

int Env_DispatchEvents(EnvContext* env) {
  if (!env) return 0;
  // Records set aside during a transfer are older than anything still in the ring.
  EnvCallback* waiting = nullptr;
  // The flag is read again before each record: if a callback starts another transfer, the
  // remaining records keep waiting.
  while (!env->transfer_running.load(std::memory_order_acquire) && env->ring.take_set_aside(&waiting))
    run_callback(waiting);
  env->ring.wake_taken();  // an entry posted from here on brings another wake
  nav::RingEntry e;
  while (env->ring.take(&e)) {
    switch (e.kind) {
      case nav::RING_CALLBACK: {
        auto* record = static_cast<EnvCallback*>(e.target);
        // claim goes first because it only compares pointers: a record cancelled while it sat in
        // the batch fails there and is not read, so its owner may have freed it. The null check
        // catches a record posted twice and cancelled once.
        if (!env->ring.claim(record) || !record->cancel) break;
        if (env->transfer_running.load(std::memory_order_acquire)) {
          env->ring.set_aside(record);  // runs once the transfer has ended; the rest goes on
          break;
        }
        run_callback(record);
        break;
      }
      case nav::RING_EVENT: {
        std::uint16_t wparam = e.wparam;
        // The code goes in the low half and wparam in the high half: 0x0100 with 0x0025 gives
        // 0x00250100. The class id is not passed on.
        if (resolve_prefix(env, e.code, &wparam) && env->notify)
          env->notify(HOSTNOTIFY_EVENT, static_cast<std::uint32_t>(e.code) | static_cast<std::uint32_t>(wparam) << 16,
                      e.data, env->notify_data);
        break;
      }
      case nav::RING_FUNCTION: {
        auto* function = reinterpret_cast<void (*)(void*)>(e.target);
        if (function) function(reinterpret_cast<void*>(e.data));
        break;
      }
      default:
        break;
    }
  }
  // Done after the loop, so repaints requested by several handlers cost one copy. Without a window
  // DC the flag stays set for a later drain.
  if (env->repaint_pending == 1 && env->dc.window) {
    HDC dc = GetDC(env->host_window);
    env->dc.window = dc;
    copy_back_buffer(env);
    ReleaseDC(env->host_window, dc);
    env->repaint_pending = 0;
  }
  return 1;
}

int Env_Wake(EnvContext* env) {
  // One wake stands for every post until the drain looks; a wake the host refused is retried
  // by the next post.
  if (env && env->notify && env->ring.claim_wake())
    if (!env->notify(HOSTNOTIFY_WAKE, 0, 0, env->notify_data)) env->ring.wake_failed();
  return 1;
}

int Env_Notify(EnvContext* env, std::uint32_t code, std::uint32_t a, std::uintptr_t b) {
  if (!env || !env->notify) return 0;
  env->notify(code, a, b, env->notify_data);
  return 1;
}

int Env_PostEventAndWake(EnvContext* env, std::uint32_t clsid, std::uint16_t code, std::uint16_t wparam,
                         std::uintptr_t dwparam) {
  int posted = Env_PostEvent(env, clsid, code, wparam, dwparam);
  // Wakes the host even when the post failed, since a drain is what makes room in a full ring.
  Env_Wake(env);
  return posted;
}

void Env_SetTransferRunning(EnvContext* env, int running) {
  if (!env) return;
  // Stored before the check, so the drain that this wake brings finds the flag clear and runs the
  // waiting records.
  env->transfer_running.store(running ? 1 : 0, std::memory_order_release);
  if (!running && env->ring.has_set_aside()) Env_Wake(env);
}

std::uint32_t Env_ReadSizeSetting(const char16_t* name, std::uint32_t fallback) {
  // bytes starts as the room in value: longer data makes the query fail, and a short string that
  // fits is refused by its type, so both give the fallback.
  DWORD value = 0, type = 0, bytes = sizeof value;
  HKEY key = nullptr;
  std::uint32_t size = fallback;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kHostRegistryKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) == ERROR_SUCCESS &&
        type == REG_DWORD && value > 0 && value < 0x80000000u)
      size = value;
    RegCloseKey(key);
  }
  return size;
}
