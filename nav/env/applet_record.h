// The generic applet record: a zero-filled block that begins with an AppletHeader, behind a
// table of three operations (add reference, release, handle event). The applet's own record
// derives from AppletHeader and must be an implicit-lifetime type (trivial construction and
// destruction), since the block is zero-filled memory and never constructed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nav/env/applet.h"

struct AppletHeader;
// Called once, at the last release, before the display, the shell and the module go.
using AppletFreeFn = void (*)(AppletHeader* applet);

struct AppletHeader : IApplet {
  std::int32_t refs;         // 1 when made; the second word
  std::uint32_t clsid;
  IShell* shell;             // add-referenced
  IModule* module;           // add-referenced
  IDisplay* display;         // made through the shell with class id 0x1001001; may be null
  AppHandleEventFn handler;  // the third operation passes every event here
  AppletFreeFn free_hook;    // may be null
};

// Allocates `size` bytes (at least the header's) zero-filled, fills the header and answers 1
// with the record in *out; 0 with *out null when an argument is missing or no memory is left.
int AppletRecord_New(std::size_t size, std::uint32_t clsid, IShell* shell, IModule* module,
                     AppHandleEventFn handler, AppletFreeFn free_hook, IApplet** out);
