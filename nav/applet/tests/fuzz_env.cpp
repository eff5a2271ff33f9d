/*
 * Builds one environment per process on a temporary device folder and hands the same one to every
 * caller. The folder and the device root variable come first, then the font setting and the class
 * registration, and only then the environment. The folder's path is shared by setup, removal at
 * exit and the data folder query.
 */
#include "nav/applet/tests/fuzz_env.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>

#include "nav/draw/draw.h"
#include "nav/resources/builtin_packages.h"
#include "nav/services/services.h"
#include "nav/shell/shell.h"
#include "nav/web/web.h"
#include "platform/device/device.h"

namespace {

// mkdtemp fills in the X's in place, so the array must be writable, and AppletFuzz_DataFolder
// gives the real folder only after AppletFuzz_Env has run.
char device_root[] = "/tmp/applet-fuzz-XXXXXX";

// The environment lives as long as the process; its folder goes with the process.
void remove_device() {
  std::error_code ignored;
  std::filesystem::remove_all(device_root, ignored);
}

EnvContext* make_env(IWeb* web) {
  const char* root = mkdtemp(device_root);
  if (!root) return nullptr;
  std::atexit(remove_device);
  setenv("DEVICE_ROOT", root, 1);
  std::filesystem::create_directories(std::filesystem::path(root) / "fs" / "Nav");
  if (auto device = platform::current_device()) (void)device->update_setting("fonts", "default_face", "TestFixed");
  Shell_Register();
  Draw_Register();
  Services_Register();
  Web_Register();
  EnvSettings s{};
  s.screen_width = 240;
  s.screen_height = 320;
  const char16_t dir[] = u"\\Nav\\";
  // Six units are copied: five characters and the terminator.
  for (std::size_t i = 0; i < sizeof dir / sizeof dir[0]; ++i) s.data_dir[i] = dir[i];
  for (const nav::BuiltinPackage& p : nav::builtin_packages()) {
    if (s.package_count == ENV_PACKAGE_SLOTS) break;
    ResPackage& slot = s.packages[s.package_count++];
    std::snprintf(slot.name, sizeof slot.name, "%s", p.name);
    slot.image = p.image.data();
    slot.size = static_cast<std::uint32_t>(p.image.size());
  }
  EnvContext* env = Env_Create(&s);
  if (!env || !env->shell) return nullptr;
  if (web) {
    // No reference is added for `web`, so the caller's own passes to the environment.
    Nav_ReleaseAndClear(env->web);
    env->web = web;
  }
  return env;
}

}  // namespace

EnvContext* AppletFuzz_Env(IWeb* web) {
  // Only the first call's `web` counts; a failure is kept too and not tried again.
  static EnvContext* env = make_env(web);
  return env;
}

std::filesystem::path AppletFuzz_DataFolder() { return std::filesystem::path(device_root) / "fs" / "Nav"; }
