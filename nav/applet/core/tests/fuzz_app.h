// For the page browser's fuzz targets: the applet record with the parts its requests and links
// use, made as the applet's start makes them, on the fuzz environment's shell.
#pragma once

#include "nav/applet/core/core.h"
#include "nav/env/applet_record.h"
#include "nav/env/class_ids.h"
#include "nav/env/env.h"
#include "nav/env/helpers.h"

// The record with its page buffer, page state (initialised) and map session on a 240 x 320
// screen, requesting through `web`; null when any of it cannot be made.
inline MViewerApp* FuzzApp_New(EnvContext* env, IWeb* web) {
  IApplet* applet = nullptr;
  if (!AppletRecord_New(sizeof(MViewerApp), CLSID_NAVAPPLET, env->shell, env->module, nullptr, nullptr, &applet))
    return nullptr;
  auto* a = static_cast<MViewerApp*>(static_cast<AppletHeader*>(applet));
  a->pageBuffer = static_cast<char*>(Helper_Malloc(APP_PAGE_BUFFER_SIZE));
  a->page = static_cast<PageState*>(Helper_Malloc(sizeof(PageState)));
  a->map = static_cast<MapSession*>(Helper_Malloc(sizeof(MapSession)));
  if (!a->pageBuffer || !a->page || !a->map) return nullptr;
  Record_SetOwner(a->page, a);
  Record_SetOwner(a->map, a);
  PageState_Init(a->page);
  a->screenRect = NavRect{0, 0, 240, 320};
  a->web = web;  // in the request chain's place
  return a;
}
