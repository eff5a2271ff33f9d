// Hands the web objects to the environment's class table.
#include "nav/env/class_ids.h"
#include "nav/env/classes.h"
#include "nav/env/web.h"

namespace {

// The class id goes unused because each factory is registered under a single one; the
// constructor's result code passes straight back to whoever asked for the object.
int webutil_factory(std::uint32_t, IShell* shell, IModule* module, void** out) {
  return IWebUtil_New(shell, module, reinterpret_cast<IWebUtil**>(out));
}
int webopts_factory(std::uint32_t, IShell* shell, IModule* module, void** out) {
  return IWebOpts_New(shell, module, reinterpret_cast<IWebOpts**>(out));
}

}  // namespace

void Web_Register() {
  Env_RegisterClass(CLSID_WEBUTIL, webutil_factory);
  Env_RegisterClass(CLSID_WEBOPTS, webopts_factory);
}
