// Hands the web objects to the environment's class table and makes the environment's IWeb.
#include "nav/env/class_ids.h"
#include "nav/env/classes.h"
#include "nav/web/web.h"
#include "nav/web/web_internal.h"
#include "nav/web/web_transport.h"

namespace {

int webutil_factory(std::uint32_t, IShell* shell, IModule* module, void** out) {
  return IWebUtil_New(shell, module, reinterpret_cast<IWebUtil**>(out));
}
int webopts_factory(std::uint32_t, IShell* shell, IModule* module, void** out) {
  return IWebOpts_New(shell, module, reinterpret_cast<IWebOpts**>(out));
}

void web_create(EnvContext* env) {
  IWeb* web = nullptr;
  if (IWeb_New(env->shell, env->module, &web) == NAV_SUCCESS) env->web = web;
}

// Requests still running are cancelled, and their workers (whose blocked calls the cancel
// aborts) are given a moment to end before the environment goes.
void web_destroy(EnvContext* env) {
  if (env->web) Web_CancelAll(static_cast<WebObject*>(env->web));
  Http_WaitForWorkers(5000);
  Http_DropPosts();
}

const EnvPartOps kWebPart{web_create, web_destroy};

}  // namespace

void Web_Register() {
  Env_RegisterClass(CLSID_WEBUTIL, webutil_factory);
  Env_RegisterClass(CLSID_WEBOPTS, webopts_factory);
  Env_RegisterPart(ENV_PART_WEB, &kWebPart);
}
