// Saves "mviewer.cnf" in the data folder "\Nav\" of the device again and again, alternating the
// two contents of settings_saves.h, for the crash tests of Settings_SaveFile.
//   settings_saver serve     the saver server of platform/testing/kill_harness.h
//   settings_saver saves N   N saves (content 1 first), answering "saved R" after each (R the
//                            save's result)
//   settings_saver --query ...  the same, each save made by the settings query of the settings
//                            page (its "viblat" field) over the content
#include <cstring>
#include <string>

#include "nav/applet/core/core.h"
#include "nav/applet/core/links.h"
#include "nav/applet/core/tests/settings_saves.h"
#include "nav/applet/tests/saver_env.h"
#include "nav/env/applet_record.h"
#include "nav/env/class_ids.h"
#include "platform/testing/kill_harness.h"

int main(int argc, char** argv) {
  const bool query = argc > 1 && std::strcmp(argv[1], "--query") == 0;
  if (query) {
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  if (argc < 2) return 2;
  EnvContext* env = savertest::create_env();
  if (!env) return 3;
  IApplet* applet = nullptr;
  if (!AppletRecord_New(sizeof(MViewerApp), CLSID_NAVAPPLET, Env_GetShell(env), Env_GetModule(env), nullptr, nullptr,
                        &applet))
    return 3;
  auto* app = static_cast<MViewerApp*>(static_cast<AppletHeader*>(applet));
  auto save = [&](long round) {
    const auto& bytes = settingssaves::content(static_cast<int>((round + 1) % 2));
    std::memcpy(app->settings, bytes.data(), bytes.size());
    if (!query) return Settings_SaveFile(app, APP_SETTINGS_FILE);
    // The byte is set again by the query, which saves; the map it returns to is a stand-in.
    const std::string text = "viblat=" + std::to_string(bytes[4]);
    app->settings[4] = 0xEE;
    app->prevScreenMode = MODE_MAP;
    app->lastError = 0;
    Settings_ApplyQuery(app, text.c_str());
    return app->lastError == APPERR_FILE_ACCESS ? 1 : 0;
  };
  const int status = platform::test::saver_main(argc, argv, save);
  applet->ops->Release(applet);
  Env_Destroy(env);
  Env_ClearClasses();
  return status;
}
