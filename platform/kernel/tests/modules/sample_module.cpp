// A small library for the loader's tests, loaded through the device's library table: an entry
// point that keeps its instance handle and reports its detach, and a few exports.
#include <cstdlib>

#include "platform/api/types.h"

namespace {
HINSTANCE g_instance = nullptr;
int g_attaches = 0;
void (*g_on_detach)(HINSTANCE) = nullptr;
}  // namespace

extern "C" {

__attribute__((visibility("default"))) BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == 1) {
    // The refusal test sets this to see a load that the library itself refuses.
    if (std::getenv("SAMPLE_MODULE_REFUSE")) return FALSE;
    g_instance = instance;
    ++g_attaches;
  } else if (reason == 0 && g_on_detach) {
    g_on_detach(instance);
  }
  return TRUE;
}

__attribute__((visibility("default"))) int sample_answer() { return 42; }
__attribute__((visibility("default"))) HINSTANCE sample_instance() { return g_instance; }
__attribute__((visibility("default"))) int sample_attaches() { return g_attaches; }
__attribute__((visibility("default"))) void sample_on_detach(void (*hook)(HINSTANCE)) { g_on_detach = hook; }
}
