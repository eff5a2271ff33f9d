// Saves "mviewer.cnf" in the data folder "\Nav\" of the device again and again, alternating the
// two contents of settings_saves.h, for the crash tests of Settings_SaveFile.
//   settings_saver serve     the saver server of platform/testing/kill_harness.h
//   settings_saver saves N   N saves (content 1 first), answering "saved R" after each (R the
//                            save's result)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nav/applet/core/core.h"
#include "nav/applet/core/tests/settings_saves.h"
#include "nav/draw/draw.h"
#include "nav/env/applet_record.h"
#include "nav/env/class_ids.h"
#include "nav/env/classes.h"
#include "nav/env/env.h"
#include "nav/services/services.h"
#include "nav/shell/shell.h"
#include "nav/web/web.h"
#include "platform/testing/kill_harness.h"

namespace {

int ignore_notify(std::uint32_t, std::uint32_t, std::uintptr_t, void*) { return 1; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  Shell_Register();
  Draw_Register();
  Services_Register();
  Web_Register();
  EnvSettings settings{};
  settings.screen_width = 240;
  settings.screen_height = 320;
  settings.notify = ignore_notify;
  const char16_t dir[] = u"\\Nav\\";
  std::memcpy(settings.data_dir, dir, sizeof dir);
  EnvContext* env = Env_Create(&settings);
  if (!env) return 3;
  IApplet* applet = nullptr;
  if (!AppletRecord_New(sizeof(MViewerApp), CLSID_NAVAPPLET, Env_GetShell(env), Env_GetModule(env), nullptr, nullptr,
                        &applet))
    return 3;
  auto* app = static_cast<MViewerApp*>(static_cast<AppletHeader*>(applet));
  auto save = [&](long round) {
    const auto& bytes = settingssaves::content(static_cast<int>((round + 1) % 2));
    std::memcpy(app->settings, bytes.data(), bytes.size());
    return Settings_SaveFile(app, APP_SETTINGS_FILE);
  };
  int status = 2;
  if (std::strcmp(argv[1], "serve") == 0) {
    status = platform::test::serve_savers([&](long round) { save(round); });
  } else if (std::strcmp(argv[1], "saves") == 0 && argc == 3) {
    for (long round = 0, n = std::atol(argv[2]); round < n; ++round) {
      std::printf("saved %d\n", save(round));
      std::fflush(stdout);
    }
    status = 0;
  }
  applet->ops->Release(applet);
  Env_Destroy(env);
  Env_ClearClasses();
  return status;
}
