// For the map code's fuzz targets: the applet record on the fuzz environment with its map session
// started on the record's 240 x 320 screen, made once per process.
#pragma once

#include "nav/map/map.h"  // the session record, before the applet record's helpers
#include "nav/applet/core/tests/fuzz_app.h"
#include "nav/applet/tests/fuzz_env.h"

// Null when the environment, the record or the session cannot be made.
inline MViewerApp* FuzzMapApp() {
  static MViewerApp* app = [] {
    EnvContext* env = AppletFuzz_Env();
    MViewerApp* a = env ? FuzzApp_New(env, nullptr) : nullptr;
    if (!a || !MapSession_Init(a->map)) return static_cast<MViewerApp*>(nullptr);
    MapScreen_SetScreenSize(a->map, &a->screenRect);
    return a;
  }();
  return app;
}
