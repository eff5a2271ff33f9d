// The applet's request chain: the local-content proxy in front, the gzip wrapper behind it, the
// environment's IWeb behind that. Both run on the user-interface thread and deliver through the
// event ring.
//
// The gzip wrapper has the eight operations of IWeb (callers use it as one). With an option
// list it asks the server for gzip ("Accept-Encoding: gzip"), inflates a body that came with
// "Content-Encoding: gzip" (name and value in any case) and hides "Content-Length" and
// "Content-Encoding" from the caller's header handler, so that the caller sees only whole,
// plain bodies. A gzip body that does not inflate gives the caller a null response.
//
// The proxy answers "file://" names from the stock-page package, "icon://n" with icon n of the
// icon sheet of "mviewer.bar", "file://logo" with its logo and the addresses of its mapping list
// itself, without the network; everything else goes to the web object attached to it. A local
// answer is in the out pointer when the call returns; its callback runs later from the ring.
#pragma once

#include <cstdint>

#include "nav/env/env.h"
#include "nav/env/object.h"
#include "nav/shell/streams.h"
#include "nav/web/web.h"

// ---- gzip wrapper ----

// -> 0 and a new wrapper in *out; 1 for a missing argument, 2 without memory (nothing made).
// The inner IWeb is the environment's (it may be missing: requests then answer status -2).
int GzipWeb_New(IShell* shell, IModule* module, IWeb** out);
// Takes a new inner IWeb from the shell, offers it the options the old one reports, and drops
// the old one.
void GzipWeb_Reset(IWeb* wrapper);

// ---- local-content proxy ----

struct IWebProxy : IBase {};

// The table begins as IWeb's, slots 6 and 7 typed as there, so that the proxy serves wherever an
// IWeb is taken (option 0x31003 of the markup control and the HTML viewers).
struct IWebProxyOps : IWebOpsTable {
  // Attaches the web object that answers what the proxy does not (referenced; an earlier one is
  // released).
  void (*SetWeb)(IWebProxy* self, IWeb* web);                                                       // 8
  // Answers `url` with `length` bytes of `data` (not copied: the caller keeps it alive while the
  // proxy lives) and the content type (copied, may be null). -> 0, 14 without URL or data, 2
  // without memory.
  int (*AddMapping)(IWebProxy* self, const char* url, const void* data, std::uint32_t length,
                    const char* content_type);                                                      // 9
  // Adds every mapping of `other`, in order.
  int (*CopyMappings)(IWebProxy* self, IWebProxy* other);                                           // 10
};

// The leading word is not examined. -> 0, 1 (shell, module or out missing) or 2 (no memory).
int WebProxy_New(std::uint32_t word, IShell* shell, IModule* module, IWebProxy** out);

// A response of status 200 over `length` bytes of `data` with `content_type` (not copied: it
// must live as long as the data). The body borrows the data; `release(release_data)` runs when
// the body goes, and also when no response can be made. Null when no response can be made.
IWebResponse* WebProxy_MakeLocalResponse(IWebProxy* proxy, const void* data, std::uint32_t length,
                                         const char* content_type, StreamReleaseFn release, void* release_data);

// Slot 7 with its result: -> 0 when answered or passed on, 22 when nothing answers the URL.
int IWebProxy_GetResponseV(IWebProxy* p, IWebResponse** out, EnvCallback* callback, const char* url,
                           const WebOpt* options);
inline void IWebProxy_SetWeb(IWebProxy* p, IWeb* web) { NavOps<IWebProxyOps>(p)->SetWeb(p, web); }
inline int IWebProxy_AddMapping(IWebProxy* p, const char* url, const void* data, std::uint32_t length,
                                const char* content_type) {
  return NavOps<IWebProxyOps>(p)->AddMapping(p, url, data, length, content_type);
}
inline int IWebProxy_CopyMappings(IWebProxy* p, IWebProxy* other) { return NavOps<IWebProxyOps>(p)->CopyMappings(p, other); }
