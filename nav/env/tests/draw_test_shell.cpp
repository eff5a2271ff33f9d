/*
 * Supplies a small shell through which the drawing tests create their objects. Registration
 * installs a creation hook as the shell part; when the environment is built, the hook hangs a
 * counted shell on it, and the IShell calls then reach fonts, timers, module and callbacks through
 * that shell's environment pointer. Registration therefore has to come before Env_Create.
 */
#include "nav/env/tests/draw_test_shell.h"

#include <new>

#include "nav/env/class_ids.h"
#include "nav/env/classes.h"
#include "nav/env/draw.h"
#include "nav/env/draw_shell.h"
#include "nav/env/helpers.h"

namespace drawtest {
namespace {

struct TestShell : IShell {
  std::int32_t refs;
  EnvContext* env;
  IDisplay* display;  // made on the first request; the environment keeps that reference
  IBaseOps table;
};

std::uint32_t shell_add_ref(IBase* s) { return static_cast<std::uint32_t>(++static_cast<TestShell*>(static_cast<IShell*>(s))->refs); }
std::uint32_t shell_release(IBase* s) {
  auto* self = static_cast<TestShell*>(static_cast<IShell*>(s));
  if (--self->refs > 0) return static_cast<std::uint32_t>(self->refs);
  delete self;
  return 0;
}

void shell_create(EnvContext* env) {
  auto* shell = new TestShell{};
  shell->refs = 1;
  shell->env = env;
  shell->table.AddRef = shell_add_ref;
  shell->table.Release = shell_release;
  // The table sits inside the object, so a copied shell would still point at the first one's
  // table.
  shell->ops = &shell->table;
  env->shell = shell;
}

// An unchecked downcast, right only for shells made by shell_create.
TestShell* of(IShell* s) { return static_cast<TestShell*>(s); }

}  // namespace

void register_test_shell() {
  // Static because registration hands over its address and the hook runs later.
  static const EnvPartOps ops{shell_create, nullptr};
  Env_RegisterPart(ENV_PART_SHELL, &ops);
  Draw_Register();
}

}  // namespace drawtest

using drawtest::of;

int IShell_CreateInstance(IShell* shell, std::uint32_t clsid, void** out) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  if (!shell) return NAV_EFAILED;
  auto* s = of(shell);
  EnvContext* env = s->env;
  switch (clsid) {
    case CLSID_DISPLAY:
    case CLSID_DISPLAY1:
      if (s->display) {
        *out = Nav_AddRef(s->display);
        return NAV_SUCCESS;
      } else {
        const int result = Draw_NewDisplay(clsid, shell, env->module, out);
        // Stored without an AddRef: the creation reference goes to the first caller, and later
        // requests add their own.
        if (result == NAV_SUCCESS) s->display = static_cast<IDisplay*>(*out);
        return result;
      }
    case CLSID_FONT:
      if (!env->font_large) return NAV_EFAILED;
      *out = Nav_AddRef(env->font_large);
      return NAV_SUCCESS;
    case CLSID_FONT_STD:
      if (!env->font_normal) return NAV_EFAILED;
      *out = Nav_AddRef(env->font_normal);
      return NAV_SUCCESS;
    default:
      // Other classes come from the class table; an unregistered id answers NAV_EFAILED and leaves
      // *out null.
      if (NavClassFactory factory = Env_FindClass(clsid)) return factory(clsid, shell, env->module, out);
      return NAV_EFAILED;
  }
}

int IShell_SetTimer(IShell* shell, std::uint32_t ms, EnvTimerFn callback, void* data) {
  return EnvTimer_Set(of(shell)->env->timers, ms, callback, data);
}

// The data argument is not passed on, so a timer is found by its callback alone.
int IShell_CancelTimer(IShell* shell, EnvTimerFn callback, void*) { return EnvTimer_Cancel(of(shell)->env->timers, callback); }

int IShell_Resume(IShell* shell, EnvCallback* record) { return Env_PostCallback(of(shell)->env, record); }
