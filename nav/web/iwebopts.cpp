// IWebOpts: an option set that keeps no options (the web layer's responses carry none).
#include <new>

#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/web/web.h"

namespace {

// The object does little more than count its references: IWebOpts_New builds it with one and has
// it hold the shell and the module, and the last release gives both back. The option calls in its
// table fail whatever they are passed.
std::uint32_t webopts_release(IBase* base) {
  auto* o = static_cast<WebOptsObject*>(static_cast<IWebOpts*>(base));
  if (--o->refs > 0) return static_cast<std::uint32_t>(o->refs);
  Nav_ReleaseAndClear(o->shell);
  Nav_ReleaseAndClear(o->module);
  o->~WebOptsObject();
  Helper_Free(o);
  return 0;
}

// Answers to CLSID_WEBOPTS alone, and then hands out a new reference that the caller must release.
// A refusal clears *out.
int webopts_query(IBase* self, std::uint32_t clsid, void** out) {
  if (!out) return NAV_EFAILED;
  if (clsid != CLSID_WEBOPTS) {
    *out = nullptr;
    return NAV_ENOINTERFACE;
  }
  *out = Nav_AddRef(self);
  return NAV_SUCCESS;
}

int webopts_add(IBase*, const WebOpt*) { return NAV_EFAILED; }
int webopts_remove(IBase*, std::uint32_t, int) { return NAV_EFAILED; }
int webopts_get(IBase*, std::uint32_t, int, WebOpt*) { return NAV_EFAILED; }

const IWebOptsOps kTable = [] {
  IWebOptsOps t{};
  t.AddRef = IBase_AddRef;
  t.Release = webopts_release;
  t.QueryInterface = webopts_query;
  t.AddOpt = webopts_add;
  t.RemoveOpt = webopts_remove;
  t.GetOpt = webopts_get;
  return t;
}();

}  // namespace

int IWebOpts_New(IShell* shell, IModule* module, IWebOpts** out) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  if (!shell || !module) return NAV_EFAILED;
  void* block = NAV_ALLOC(sizeof(WebOptsObject));
  if (!block) return NAV_ENOMEMORY;
  auto* o = new (block) WebOptsObject{};
  o->refs = 1;
  o->shell = Nav_AddRef(shell);
  o->module = Nav_AddRef(module);
  o->table = kTable;
  // The table is copied into the object and ops points at that copy, so the object must not be
  // moved.
  o->ops = &o->table;
  *out = o;
  return NAV_SUCCESS;
}
