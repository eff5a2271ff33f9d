// IWeb and IWebResponse: requests start on the UI thread from option lists, run on the
// transport's worker, and come back as responses through the event ring. Status stages and
// headers that the worker reports are brought to the UI thread before the caller sees them.
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/shell/shell.h"
#include "nav/shell/streams.h"
#include "nav/web/web_internal.h"
#include "nav/web/web_transport.h"

namespace {

// A request becomes a WebPending record, linked in its IWeb's list, plus a WebRelay with its own
// reference count that the worker can go on using once the record is gone. The worker's stages are
// posted one by one, while its headers gather in the relay until on_response runs. A started
// record ends in on_response, which builds the response and resumes the caller's callback, or in
// on_cancel, called by the caller or by Web_CancelAll when the last IWeb reference goes. Both
// unlink the record before freeing it. The list has no lock, so this work belongs to the UI
// thread.
char* copy_text(const char* text) {
  if (!text) return nullptr;
  const std::size_t n = std::strlen(text);
  auto* out = static_cast<char*>(Helper_Malloc(n + 1));
  if (out) std::memcpy(out, text, n + 1);
  return out;
}

// Carries the caller's handlers across threads: the worker records into it, the UI thread
// hands on. Shared by the pending record and the transport's job.
struct WebRelay {
  // Starts at 1 for the pending record. The transport's job adds one and each posted stage adds
  // one, so the last holder, on either thread, deletes the relay.
  std::atomic<int> refs{1};
  EnvContext* env = nullptr;
  WebStatusFn on_status = nullptr;
  WebHeaderFn on_header = nullptr;
  std::uintptr_t context = 0;
  std::atomic<bool> detached{false};  // cancelled: nothing more reaches the caller
  // Guards headers only. The handlers and the context are set before the request starts and are
  // only read afterwards.
  std::mutex lock;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Takes the relay as an integer because it also serves as the request's context_release. The
// acquire-release decrement lets the deleting thread see what the other holders wrote.
void relay_release(std::uintptr_t value) {
  auto* r = reinterpret_cast<WebRelay*>(value);
  if (r && r->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete r;
}

// Owns one relay reference, given back by stage_on_ui when the post is run or by stage_drop when
// it is not.
struct StagePost {
  WebRelay* relay;
  std::int32_t stage;
};

void stage_on_ui(void* argument) {
  auto* post = static_cast<StagePost*>(argument);
  WebRelay* r = post->relay;
  // detached is tested again here, because the cancel may come after the worker has queued this
  // stage.
  if (!r->detached.load() && r->on_status) r->on_status(r->context, post->stage, 0);
  relay_release(reinterpret_cast<std::uintptr_t>(r));
  delete post;
}

void stage_drop(void* argument) {
  auto* post = static_cast<StagePost*>(argument);
  relay_release(reinterpret_cast<std::uintptr_t>(post->relay));
  delete post;
}

// Worker side: a stage is posted to the UI thread (dropped when the ring is full).
void relay_status(std::uintptr_t value, std::int32_t stage, std::int32_t) {
  auto* r = reinterpret_cast<WebRelay*>(value);
  if (!r->on_status || r->detached.load()) return;
  auto* post = new (std::nothrow) StagePost{r, stage};
  if (!post) return;
  // The reference is taken before posting: the UI thread may run stage_on_ui and release it before
  // Http_PostToUi has returned.
  r->refs.fetch_add(1);
  if (!Http_PostToUi(r->env, stage_on_ui, stage_drop, post)) stage_drop(post);
}

// Worker side: headers are kept in order and handed on before the response.
void relay_header(std::uintptr_t value, const char* name, const WebHeaderValue* v) {
  auto* r = reinterpret_cast<WebRelay*>(value);
  std::lock_guard g(r->lock);
  // Name and value are copied, the value by its length, so the list does not depend on the
  // worker's buffers after this call.
  r->headers.emplace_back(name, std::string(v->text, v->length));
}

void relay_headers_on_ui(WebRelay* r) {
  std::vector<std::pair<std::string, std::string>> headers;
  {
    // The list is swapped out under the lock and walked without it, so the caller's handler never
    // runs while the lock is held.
    std::lock_guard g(r->lock);
    headers.swap(r->headers);
  }
  if (!r->on_header) return;
  for (auto& [name, value] : headers) {
    const WebHeaderValue record{value.c_str(), static_cast<std::uint32_t>(value.size()), 0};
    r->on_header(r->context, name.c_str(), &record);
  }
}

}  // namespace

struct WebPending {
  WebObject* web;
  // May be null; the response pointer is then not stored anywhere for the caller.
  IWebResponse** out;
  EnvCallback* callback;
  WebRelay* relay;
  WebPending* next;  // the IWeb's list of started requests
  HttpRequest request;
};

namespace {

// Walks the links rather than the records, so the head is removed in the same way as a later one.
// A record that is not in the list changes nothing.
void unlink_pending(WebPending* p) {
  for (WebPending** at = &p->web->pending; *at; at = &(*at)->next)
    if (*at == p) {
      *at = p->next;
      return;
    }
}

// Gives back only the record's own relay reference. A job or a queued stage that still holds one
// keeps the relay alive.
void free_pending(WebPending* p) {
  Http_FreeRequest(&p->request);
  relay_release(reinterpret_cast<std::uintptr_t>(p->relay));
  Helper_Free(p);
}

// ---- IWebResponse ----

std::uint32_t resp_release(IBase* base) {
  auto* r = static_cast<WebRespObject*>(static_cast<IWebResponse*>(base));
  if (--r->refs > 0) return static_cast<std::uint32_t>(r->refs);
  // The response owns the body source and both texts, which IWebResponse_New took over from its
  // caller.
  Nav_ReleaseAndClear(r->info.body);
  Helper_Free(r->info.content_type);
  Helper_Free(r->info.extra);
  Nav_ReleaseAndClear(r->opts);
  Nav_ReleaseAndClear(r->shell);
  r->~WebRespObject();
  Helper_Free(r);
  return 0;
}

int resp_query(IBase* self, std::uint32_t clsid, void** out) {
  if (!out) return NAV_EFAILED;
  if (clsid != CLSID_BASE && clsid != CLSID_WEBRESP && clsid != CLSID_WEBOPTS) {
    *out = nullptr;
    return NAV_ENOINTERFACE;
  }
  *out = Nav_AddRef(self);
  return NAV_SUCCESS;
}

// Option calls pass through to opts. IWebResponse_New attaches none, and without one they give
// NAV_EFAILED.
int resp_add(IBase* self, const WebOpt* options) {
  auto* r = static_cast<WebRespObject*>(static_cast<IWebResponse*>(self));
  return r->opts ? NavOps<IWebOptsOps>(r->opts)->AddOpt(r->opts, options) : NAV_EFAILED;
}
int resp_remove(IBase* self, std::uint32_t id, int index) {
  auto* r = static_cast<WebRespObject*>(static_cast<IWebResponse*>(self));
  return r->opts ? NavOps<IWebOptsOps>(r->opts)->RemoveOpt(r->opts, id, index) : NAV_EFAILED;
}
int resp_get(IBase* self, std::uint32_t id, int index, WebOpt* out) {
  auto* r = static_cast<WebRespObject*>(static_cast<IWebResponse*>(self));
  return r->opts ? NavOps<IWebOptsOps>(r->opts)->GetOpt(r->opts, id, index, out) : NAV_EFAILED;
}

const IWebResponseOps kRespTable = [] {
  IWebResponseOps t{};
  t.AddRef = IBase_AddRef;
  t.Release = resp_release;
  t.QueryInterface = resp_query;
  t.AddOpt = resp_add;
  t.RemoveOpt = resp_remove;
  t.GetOpt = resp_get;
  t.GetInfo = IWebResponse_GetInfo;
  return t;
}();

// ---- IWeb ----

int web_query(IBase* self, std::uint32_t clsid, void** out) {
  if (!out) return NAV_EFAILED;
  if (clsid != CLSID_BASE && clsid != CLSID_WEB && clsid != CLSID_WEBOPTS) {
    *out = nullptr;
    return NAV_ENOINTERFACE;
  }
  *out = Nav_AddRef(self);
  return NAV_SUCCESS;
}

// The copy is made before the old text is freed, so text may point into the slot itself. A null
// text, or a failed allocation, leaves the slot null.
void set_text(char*& slot, const char* text) {
  char* copy = copy_text(text);
  Helper_Free(slot);
  slot = copy;
}

// Values set here are the defaults of later requests. Unknown ids are skipped and the call still
// succeeds.
int web_add(IBase* self, const WebOpt* options) {
  auto* w = static_cast<WebObject*>(static_cast<IWeb*>(self));
  for (const WebOpt* o = options; o && o->id != WOPT_END; ++o) {
    switch (o->id) {
      case WOPT_AGENT: set_text(w->agent, reinterpret_cast<const char*>(o->value)); break;
      case WOPT_HEADERS: set_text(w->headers, reinterpret_cast<const char*>(o->value)); break;
      case WOPT_TIMEOUT: w->timeout_ms = static_cast<std::uint32_t>(o->value); break;
      case WOPT_ON_HEADER: w->on_header = reinterpret_cast<WebHeaderFn>(o->value); break;
      case WOPT_HANDLER_CTX: w->context = o->value; break;
      case WOPT_ON_STATUS: w->on_status = reinterpret_cast<WebStatusFn>(o->value); break;
      default: break;
    }
  }
  return NAV_SUCCESS;
}
int web_remove(IBase*, std::uint32_t, int) { return NAV_EFAILED; }
int web_get(IBase*, std::uint32_t, int, WebOpt*) { return NAV_EFAILED; }

// The arguments after url are pairs of a 32-bit id and a pointer-sized value, closed by a lone
// WOPT_END. A value passed with another width would put the reading of later pairs out of step.
void web_get_response(IWeb* self, IWebResponse** out, EnvCallback* callback, const char* url, ...) {
  std::vector<WebOpt> options;
  va_list args;
  va_start(args, url);
  for (;;) {
    const auto id = va_arg(args, std::uint32_t);
    if (id == WOPT_END) break;
    const auto value = va_arg(args, std::uintptr_t);
    options.push_back({id, value});
  }
  va_end(args);
  options.push_back({WOPT_END, 0});
  IWeb_GetResponseV(self, out, callback, url, options.data());
}

const IWebOpsTable kWebTable = [] {
  IWebOpsTable t{};
  t.AddRef = IBase_AddRef;
  t.Release = IWeb_Release;
  t.QueryInterface = web_query;
  t.AddOpt = web_add;
  t.RemoveOpt = web_remove;
  t.GetOpt = web_get;
  t.GetResponse = web_get_response;
  t.GetResponseV = IWeb_GetResponseV;
  return t;
}();

// UI thread: the transport's completion.
void on_response(void* data) {
  auto* p = static_cast<WebPending*>(data);
  EnvContext* env = Env_Current();
  relay_headers_on_ui(p->relay);
  HttpRequest& q = p->request;
  ISource* source = nullptr;
  std::uint32_t length = q.body_length;
  if (q.body) {
    IShell* shell = p->web->shell;
    if (IShell_CreateInstance(shell, CLSID_SOURCE, reinterpret_cast<void**>(&source)) == NAV_SUCCESS && source) {
      MemSource_Set(source, q.body, q.body_length, 0, nullptr, nullptr);
    } else {
      // Without a source there is nothing to hold the body, so it is freed and the response
      // reports length 0 beside the real status.
      Helper_Free(q.body);
      length = 0;
    }
    // The body now belongs to the source or is freed. Clearing the pointer keeps Http_FreeRequest
    // from meeting it again in free_pending.
    q.body = nullptr;
  } else {
    length = 0;
  }
  WebRespInfo info{q.status, source, length, q.content_type, q.extra, -1, -1};
  // Both texts have moved into info, so the request must let go of them before it is freed.
  q.content_type = q.extra = nullptr;
  IWebResponse* response = nullptr;
  // On failure the moved parts are still owned here and are released. The caller is resumed all
  // the same, with a null response.
  if (IWebResponse_New(p->web->shell, &info, &response) != NAV_SUCCESS) {
    Nav_ReleaseAndClear(info.body);
    Helper_Free(info.content_type);
    Helper_Free(info.extra);
  }
  if (p->out) *p->out = response;
  EnvCallback* callback = p->callback;
  // The record is delivered: it is freed now rather than when the caller cancels.
  callback->cancel = nullptr;
  callback->cancel_data = nullptr;
  unlink_pending(p);
  // The shell is read before free_pending, as p is gone afterwards. The callback is resumed last,
  // so whatever it does finds the list already without this record.
  IShell* shell = p->web->shell;
  free_pending(p);
  IShell_Resume(shell, callback);
  Env_Wake(env);
}

// The caller cancels its callback record: the transfer stops and nothing is delivered.
void on_cancel(EnvCallback* callback) {
  auto* p = static_cast<WebPending*>(callback->cancel_data);
  callback->cancel = nullptr;
  callback->cancel_data = nullptr;
  if (!p) return;
  // Set before the transfer is stopped, so stages already queued for the UI thread stay silent
  // too.
  p->relay->detached = true;
  Http_Cancel(&p->request);
  unlink_pending(p);
  free_pending(p);
}

}  // namespace

int IWeb_New(IShell* shell, IModule* module, IWeb** out) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  if (!shell || !module) return NAV_EFAILED;
  void* block = NAV_ALLOC(sizeof(WebObject));
  if (!block) return NAV_ENOMEMORY;
  auto* w = new (block) WebObject{};
  w->refs = 1;
  w->shell = Nav_AddRef(shell);
  w->module = Nav_AddRef(module);
  // Half a minute, until WOPT_TIMEOUT replaces it.
  w->timeout_ms = 30000;
  w->table = kWebTable;
  // ops points at the object's own copy of the table, so the object must stay at its address.
  w->ops = &w->table;
  *out = w;
  return NAV_SUCCESS;
}

std::uint32_t IWeb_Release(IBase* base) {
  auto* w = static_cast<WebObject*>(static_cast<IWeb*>(base));
  if (--w->refs > 0) return static_cast<std::uint32_t>(w->refs);
  // Comes first because the records point back to this object, and their requests point at its
  // agent and header texts.
  Web_CancelAll(w);
  Nav_ReleaseAndClear(w->shell);
  Nav_ReleaseAndClear(w->module);
  Helper_Free(w->agent);
  Helper_Free(w->headers);
  w->~WebObject();
  Helper_Free(w);
  return 0;
}

void Web_CancelAll(WebObject* w) {
  // on_cancel unlinks the record it is given, so the head changes on each pass and the loop ends.
  while (w->pending) {
    EnvCallback* callback = w->pending->callback;
    on_cancel(callback);
  }
}

void IWeb_GetResponseV(IWeb* self, IWebResponse** out, EnvCallback* callback, const char* url,
                       const WebOpt* options) {
  auto* w = static_cast<WebObject*>(self);
  // Cleared before the checks, so a call that starts nothing still leaves a null response. The
  // callback is not resumed in that case.
  if (out) *out = nullptr;
  auto* env = reinterpret_cast<EnvContext*>(IShell_GetHandler(w->shell, 0, "ZVJGVALUE"));
  if (!url || !callback || !env) return;
  auto* p = static_cast<WebPending*>(NAV_ALLOC(sizeof(WebPending)));
  auto* relay = p ? new (std::nothrow) WebRelay : nullptr;
  if (!relay) {
    Helper_Free(p);
    return;
  }
  new (p) WebPending{};
  p->web = w;
  p->out = out;
  p->callback = callback;
  p->relay = relay;
  HttpRequest& q = p->request;
  Http_AddDeviceHeaders(&q, env->device_serial, env->device_maker, env->device_model, env->device_reserved);
  // Copies of the IWeb's defaults; the options below replace them for this request alone.
  WebStatusFn on_status = w->on_status;
  WebHeaderFn on_header = w->on_header;
  std::uintptr_t context = w->context;
  q.agent = w->agent;
  q.default_headers = w->headers;
  q.timeout_ms = w->timeout_ms;
  for (const WebOpt* o = options; o && o->id != WOPT_END; ++o) {
    switch (o->id) {
      case WOPT_VERB: {
        const char* verb = reinterpret_cast<const char*>(o->value);
        // Only these two spellings post. Another one, such as "Post", or a null verb leaves the
        // request a GET.
        q.post = verb && (std::strcmp(verb, "POST") == 0 || std::strcmp(verb, "post") == 0);
        break;
      }
      case WOPT_HEADERS: Http_SetExtraHeaders(&q, reinterpret_cast<const char*>(o->value)); break;
      case WOPT_HANDLER_CTX: context = o->value; break;
      case WOPT_ON_STATUS: on_status = reinterpret_cast<WebStatusFn>(o->value); break;
      case WOPT_ON_HEADER: on_header = reinterpret_cast<WebHeaderFn>(o->value); break;
      case WOPT_BODY: {
        auto* source = reinterpret_cast<IBase*>(o->value);
        std::uint32_t size = 0;
        // The request takes the source's buffer pointer and makes no copy here. A null source, or
        // one without a buffer, gives a length of 0.
        const std::uint8_t* buffer = source ? MemSource_GetBuffer(source, &size) : nullptr;
        q.post_body = buffer;
        q.post_length = buffer ? size : 0;
        break;
      }
      default: break;
    }
  }
  relay->env = env;
  relay->on_status = on_status;
  relay->on_header = on_header;
  relay->context = context;
  // The job holds the relay too, so the worker's handler calls never reach a freed record.
  relay->refs.fetch_add(1);
  q.on_status = relay_status;
  q.on_header = relay_header;
  q.context = reinterpret_cast<std::uintptr_t>(relay);
  q.context_release = relay_release;
  callback->cancel = on_cancel;
  callback->cancel_data = p;
  CallbackPair_Set(&q.completion, on_response, p);
  // The record is linked and its cancel hooks are set before the start. If the start fails, all of
  // it is undone, and a null callback->cancel tells the caller that nothing is pending.
  p->next = w->pending;
  w->pending = p;
  if (!Http_StartRequest(&q, url)) {
    callback->cancel = nullptr;
    callback->cancel_data = nullptr;
    unlink_pending(p);
    free_pending(p);
  }
}

int IWebResponse_New(IShell* shell, const WebRespInfo* info, IWebResponse** out) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  if (!shell || !info) return NAV_EFAILED;
  void* block = NAV_ALLOC(sizeof(WebRespObject));
  if (!block) return NAV_ENOMEMORY;
  auto* r = new (block) WebRespObject{};
  r->refs = 1;
  r->shell = Nav_AddRef(shell);
  // A plain copy: the body gets no added reference and the texts are not duplicated. On success
  // they belong to the response; on failure they stay with the caller.
  r->info = *info;
  r->table = kRespTable;
  r->ops = &r->table;
  *out = r;
  return NAV_SUCCESS;
}

// Points into the response, so it is valid only while the caller holds a reference.
WebRespInfo* IWebResponse_GetInfo(IWebResponse* self) {
  return self ? &static_cast<WebRespObject*>(self)->info : nullptr;
}
