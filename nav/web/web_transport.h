// The HTTP transport under IWeb: one worker thread per request on the platform's HTTP client,
// after the connection manager has brought the data connection up. Status stages and response
// headers go to the handlers from the worker; a request that ends normally posts its completion
// into the event ring. What the worker uses lives in a shared job (reference counted), so that a
// cancel on the UI thread never frees or closes what the worker still holds; a cancelled worker
// ends without posting.
#pragma once

#include <cstdint>

#include "nav/services/device.h"
#include "nav/web/web.h"
#include "platform/api/connmgr.h"

struct HttpJob;

// The owner's record of one request; touched on the UI thread only.
struct HttpRequest {
  CallbackPair completion;  // run on the UI thread when the request ends normally
  char* content_type;       // owned, or null
  char* extra;              // never filled
  std::uint8_t* body;       // owned (Helper_Malloc), or null
  std::uint32_t body_length;
  std::int32_t status;
  const char* agent;            // copied at the start
  const char* default_headers;  // copied at the start
  char* device_headers;         // owned
  char* extra_headers;          // owned
  char phone_id[64];            // sent only to the service's hosts
  char* url;                    // owned copy
  WebHeaderFn on_header;
  std::uintptr_t context;
  WebStatusFn on_status;
  std::uint32_t timeout_ms;
  const void* post_body;  // copied at the start
  std::uint32_t post_length;
  std::uint8_t post;
  // What the handler context needs kept alive while the worker may call the handlers.
  void (*context_release)(std::uintptr_t context);
  HttpJob* job;  // while the worker runs (the cancel block)
};

enum : std::int32_t {
  HTTP_STAGE_STARTED = 0,
  HTTP_STAGE_CONNECTED = 2,
  HTTP_STAGE_CONNECTED2 = 3,
  HTTP_STAGE_OPEN = 4,
  HTTP_STAGE_SENT = 5,
};

// Registry value under the host's key: the largest body kept, in bytes (default 8 MiB).
inline constexpr char16_t kWebBodyLimitValue[] = u"WebBodyLimit";
inline constexpr std::uint32_t kDefaultWebBodyLimit = 8u << 20;

// Clears the record and keeps the device texts: maker and model go to every host, the phone id
// only to the service's hosts (decided when the request starts). -> 1.
int Http_AddDeviceHeaders(HttpRequest* request, const char* phone_id, const char* maker, const char* model,
                          const char* operator_name);
// Appends `text` to the per-request header text; null frees it. -> the new text.
const char* Http_SetExtraHeaders(HttpRequest* request, const char* text);
// Copies the URL and starts the worker. -> 1, 0 when nothing could be started.
int Http_StartRequest(HttpRequest* request, const char* url);
// UI thread: the worker is told to stop, its blocked call is aborted, nothing is posted.
void Http_Cancel(HttpRequest* request);
// Frees the header texts (and the results the owner did not take).
void Http_FreeRequest(HttpRequest* request);
// -> 0 already up, 1 established, 2 established after releasing an earlier handle, -1 failure.
int Http_Connect();
// Walks NUL-separated header lines and hands each "name: value" to the header handler.
void Http_ParseHeaders(WebHeaderFn handler, std::uintptr_t context, char* text, std::uint32_t length);

// The connection manager calls the transport makes (tests count them).
struct HttpConnMgrCalls {
  HRESULT (*establish)(CONNMGR_CONNECTIONINFO* info, HANDLE* connection);
  HRESULT (*status)(HANDLE connection, DWORD* status);
  HRESULT (*release)(HANDLE connection, LONG cache);
};
void Http_SetConnMgrCalls(const HttpConnMgrCalls* calls);  // null: the platform's
// Forgets the process-wide connection handle (releasing it).
void Http_ResetConnection();
// The host's busy menu bar, set by the host program.
void Http_SetBusyHook(void (*hook)());
// Posts `run(argument)` to the UI thread and wakes the host; -> false (nothing posted) when
// the ring is full. Entries still queued when the environment goes are dropped with `drop`.
bool Http_PostToUi(EnvContext* env, void (*run)(void*), void (*drop)(void*), void* argument);
// Drops every post that has not run (the environment is going, its ring with it).
void Http_DropPosts();
// Waits (real time) until no worker runs; false when the time ran out.
bool Http_WaitForWorkers(std::uint32_t timeout_ms);
// Workers running now.
int Http_RunningWorkers();
