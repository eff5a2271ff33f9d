// COM per thread and object creation by class id.
#include <atomic>

#include "platform/api/com.h"
#include "platform/api/xml.h"
#include "platform/xml/dom_objects.h"

namespace {

struct ThreadCom {
  int count = 0;
  DWORD model = COINIT_MULTITHREADED;
};

thread_local ThreadCom t_com;

// Threads that are in the multithreaded model; while there is one, every thread of the
// process may create objects (the phone's implicit multithreaded apartment).
std::atomic<int> g_multithreaded{0};

bool is_multithreaded(DWORD coinit) { return (coinit & COINIT_APARTMENTTHREADED) == 0; }

}  // namespace

HRESULT CoInitializeEx(LPVOID reserved, DWORD coinit) {
  if (reserved) return E_INVALIDARG;
  ThreadCom& t = t_com;
  if (t.count > 0) {
    if (is_multithreaded(t.model) != is_multithreaded(coinit)) return RPC_E_CHANGED_MODE;
    ++t.count;
    return S_FALSE;
  }
  t.count = 1;
  t.model = coinit;
  if (is_multithreaded(coinit)) g_multithreaded.fetch_add(1);
  return S_OK;
}

void CoUninitialize() {
  ThreadCom& t = t_com;
  if (t.count == 0) return;
  if (--t.count == 0 && is_multithreaded(t.model)) g_multithreaded.fetch_sub(1);
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (t_com.count == 0 && g_multithreaded.load() == 0) return CO_E_NOTINITIALIZED;
  if (!IsEqualCLSID(clsid, CLSID_DOMDocument)) return REGDB_E_CLASSNOTREG;
  if ((context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER)) == 0) return REGDB_E_CLASSNOTREG;
  if (outer) return CLASS_E_NOAGGREGATION;
  return platform::xml::create_document(riid, object);
}
