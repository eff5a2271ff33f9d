// The navigation applet as a program's applet module.
#include "nav/applet/module/applet_module.h"

#include "nav/applet/core/core.h"

int Applet_New(std::uint32_t clsid, IShell* shell, IModule* module, IApplet** out) {
  return MViewerApp_New(clsid, shell, module, out);
}

static_assert(static_cast<AppletNewFn>(Applet_New) != nullptr, "the module entry has the entry's signature");
