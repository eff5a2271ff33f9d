/*
 * Builds the reference-counted record behind an applet and supplies its operations table. Creation
 * takes references on the shell and the module and asks the shell for a display. Events then pass
 * through the table to the handler kept in the record, and the last release gives up what was held
 * and frees the block.
 */
#include "nav/env/applet_record.h"

#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"

namespace {

// The shell's table begins with add reference, release and CreateInstance (slot 2); the record
// reaches the display through that slot alone, so the environment needs no more of the shell.
struct ShellTableHead : IBaseOps {
  int (*CreateInstance)(IShell* shell, std::uint32_t clsid, void** out);
};

std::uint32_t record_release(IBase* self) {
  auto* a = static_cast<AppletHeader*>(static_cast<IApplet*>(self));
  if (--a->refs > 0) return static_cast<std::uint32_t>(a->refs);
  // The hook may still use the display, shell and module, but must leave the block itself, which
  // is freed below.
  if (a->free_hook) a->free_hook(a);
  Nav_ReleaseAndClear(a->display);
  Nav_ReleaseAndClear(a->shell);
  Nav_ReleaseAndClear(a->module);
  Helper_Free(a);
  return 0;
}

std::uint32_t record_add_ref(IBase* self) {
  auto* a = static_cast<AppletHeader*>(static_cast<IApplet*>(self));
  return static_cast<std::uint32_t>(++a->refs);
}

int record_handle_event(IApplet* self, std::uint16_t code, std::uint16_t wparam, std::uintptr_t dwparam) {
  auto* a = static_cast<AppletHeader*>(self);
  return a->handler ? a->handler(self, code, wparam, dwparam) : 0;
}

const IAppletOps kRecordOps = {{record_add_ref, record_release}, record_handle_event};

}  // namespace

int AppletRecord_New(std::size_t size, std::uint32_t clsid, IShell* shell, IModule* module,
                     AppHandleEventFn handler, AppletFreeFn free_hook, IApplet** out) {
  if (!out) return 0;
  *out = nullptr;
  if (!shell || !module) return 0;
  if (size < sizeof(AppletHeader)) size = sizeof(AppletHeader);
  auto* a = static_cast<AppletHeader*>(NAV_ALLOC(size));
  if (!a) return 0;
  a->ops = &kRecordOps;
  a->refs = 1;
  a->clsid = clsid;
  // References are taken after the last early return, so a refused creation has none to undo.
  a->shell = Nav_AddRef(shell);
  a->module = Nav_AddRef(module);
  a->handler = handler;
  a->free_hook = free_hook;
  void* display = nullptr;
  const auto* shell_ops = static_cast<const ShellTableHead*>(shell->ops);
  // If this fails, the display stays null from the zero-filled block and the record is still made.
  if (shell_ops->CreateInstance(shell, CLSID_DISPLAY, &display) == NAV_SUCCESS) a->display = static_cast<IDisplay*>(display);
  *out = a;
  return 1;
}
