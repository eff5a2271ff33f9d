// The records behind IWeb and IWebResponse.
#pragma once

#include "nav/web/web.h"

struct WebPending;

struct WebObject : NavObject<IWeb> {
  char* agent;    // copy, or null
  char* headers;  // default header text, copy, or null
  std::uint32_t timeout_ms;
  WebHeaderFn on_header;
  std::uintptr_t context;
  WebStatusFn on_status;
  std::uint32_t spare;
  WebPending* pending;  // requests started and not yet delivered or cancelled
  IWebOpsTable table;
};

struct WebRespObject : IWebResponse {
  std::int32_t refs;
  IShell* shell;
  WebRespInfo info;
  IWebOpts* opts;
  IWebResponseOps table;
};

int IWeb_New(IShell* shell, IModule* module, IWeb** out);
std::uint32_t IWeb_Release(IBase* web);
void IWeb_GetResponseV(IWeb* self, IWebResponse** out, EnvCallback* callback, const char* url, const WebOpt* options);
// Takes over the texts and the body source of `info`.
int IWebResponse_New(IShell* shell, const WebRespInfo* info, IWebResponse** out);
WebRespInfo* IWebResponse_GetInfo(IWebResponse* self);
// Cancels every request the object has started and not delivered.
void Web_CancelAll(WebObject* web);
