// The gzip wrapper: an IWeb in front of the environment's that asks for gzip, inflates what
// comes compressed and hands the caller plain bodies.
#include <cstdarg>
#include <cstring>
#include <new>
#include <strings.h>
#include <vector>

#include "nav/applet/web/applet_web.h"
#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/shell/shell.h"
#include "nav/shell/streams.h"
#include "nav/shell/unzip_stream.h"

namespace {

// A request enters through get_response_v, which allocates a GzipPending, swaps the caller's
// handlers for its own and starts the inner request. Headers pass through on_header, which notes a
// gzip body, and on_inner_response then either passes the inner response on or collects the body
// over repeated runs and inflates it. The request ends in deliver or on_cancel, and both free the
// record through release_pending. Options are kept on the inner object, so the add, remove and get
// calls just forward to it.
constexpr char kAcceptGzip[] = "Accept-Encoding: gzip\r\n";

struct GzipWebObject : NavObject<IWeb> {
  IWeb* inner;  // the environment's, referenced; may be null
  // Probed once in GzipWeb_New; it decides whether requests carry kAcceptGzip.
  std::uint8_t can_inflate;
  // Each object has its own copy of kTable, and ops points at this member, so the object must stay
  // where it was allocated.
  IWebOpsTable table;
};

// One request: the inner request's callback record, then the caller's places and handlers.
struct GzipPending {
  GzipWebObject* web;  // referenced while the request runs
  // The inner request writes its response here; the reference is dropped in release_pending, so
  // whoever passes it on needs one of its own.
  IWebResponse* inner_response;
  EnvCallback inner_callback;  // for the inner request and the reads of its body
  IWebResponse** out;
  // Not owned: it has to stay valid until it is resumed or cancelled.
  EnvCallback* caller;
  WebHeaderFn on_header;
  std::uintptr_t context;
  WebStatusFn on_status;
  // Set by on_header while headers arrive and read by on_inner_response; it stays 0 when the
  // caller gave no option list, since on_header is then not installed.
  std::uint8_t gzip;
  std::uint8_t* body;  // the compressed bytes collected (owned until the inflate stream takes them)
  // Each read lands at body + collected and asks for at most capacity - collected bytes, which
  // keeps it inside the buffer.
  std::uint32_t collected;
  std::uint32_t capacity;
};

GzipWebObject* self_of(IBase* b) { return static_cast<GzipWebObject*>(static_cast<IWeb*>(b)); }
const IWebOpsTable* inner_ops(IWeb* web) { return NavOps<IWebOpsTable>(web); }

bool same_text(const char* a, const char* b) { return a && strcasecmp(a, b) == 0; }

// The one teardown of a record, for delivery, cancel and a failed start alike. The inner callback
// is cancelled first because its notify_data is this record, which is freed below.
void release_pending(GzipPending* p) {
  if (p->inner_callback.cancel) p->inner_callback.cancel(&p->inner_callback);
  Nav_ReleaseAndClear(p->inner_response);
  Helper_Free(p->body);
  // Taken out before the record is freed. The release comes last because it may drop the final
  // reference and destroy the wrapper.
  GzipWebObject* web = p->web;
  Helper_Free(p);
  web->ops->Release(web);
}

// The caller's callback is queued with `response` in its place; the record is done.
void deliver(GzipPending* p, IWebResponse* response) {
  // The response's reference moves to the caller here, or is dropped when the caller gave no place
  // for it.
  if (p->out)
    *p->out = response;
  else
    Nav_ReleaseAndClear(response);
  // The cancel pair still points at the record about to be freed, so it is cleared before the
  // caller can use it again.
  EnvCallback* caller = p->caller;
  caller->cancel = nullptr;
  caller->cancel_data = nullptr;
  // Read now, because release_pending frees p and with it the way to the shell.
  IShell* shell = p->web->shell;
  release_pending(p);
  IShell_Resume(shell, caller);
}

// Only a value of exactly four characters counts: "GZIP" sets the flag, "gzip, br" does not.
// Content-Encoding and Content-Length are kept from the caller for uncompressed answers too, since
// they describe the body as sent and not as handed over.
void on_header(std::uintptr_t context, const char* name, const WebHeaderValue* value) {
  auto* p = reinterpret_cast<GzipPending*>(context);
  if (!name) return;
  const bool encoding = same_text(name, "Content-Encoding");
  // Header names and content codings are compared without regard to case.
  if (encoding && value && value->text && value->length == 4 && strncasecmp(value->text, "gzip", 4) == 0) p->gzip = 1;
  if (p->on_header && !encoding && !same_text(name, "Content-Length")) p->on_header(p->context, name, value);
}

void on_status(std::uintptr_t context, std::int32_t stage, std::int32_t value) {
  auto* p = reinterpret_cast<GzipPending*>(context);
  if (p->on_status) p->on_status(p->context, stage, value);
}

// Gives null both for null text and for a failed allocation; the result belongs to the caller.
char* copy_text(const char* text) {
  if (!text) return nullptr;
  const std::size_t n = Helper_strlen(text);
  auto* out = static_cast<char*>(NAV_ALLOC(n + 1));
  if (out) std::memcpy(out, text, n + 1);
  return out;
}

template <class T>
T* make(IShell* shell, std::uint32_t clsid) {
  void* out = nullptr;
  return IShell_CreateInstance(shell, clsid, &out) == NAV_SUCCESS ? static_cast<T*>(out) : nullptr;
}

// The collected body inflated into a new response like the inner one; null when it does not
// inflate. The body buffer goes to the memory stream.
IWebResponse* inflated_response(GzipPending* p, const WebRespInfo* info) {
  IShell* shell = p->web->shell;
  IMemAStream* memory = make<IMemAStream>(shell, CLSID_MEMASTREAM);
  // Each object is made only if the one before it was, so a non-null util means that all three
  // exist.
  IUnzipAStream* unzip = memory ? make<IUnzipAStream>(shell, CLSID_UNZIPASTREAM) : nullptr;
  ISourceUtil* util = unzip ? make<ISourceUtil>(shell, CLSID_SOURCEUTIL) : nullptr;
  ISource* source = nullptr;
  std::int32_t length = -1;
  // For a nine-byte page the last four bytes are 09 00 00 00 and length becomes 9. With fewer than
  // four bytes collected it stays -1.
  if (p->collected >= 4) std::memcpy(&length, p->body + p->collected - 4, 4);  // the gzip trailer's size
  if (util) {
    IMemAStream_SetEx(memory, p->body, p->collected, 0, Helper_Free, p->body);
    // The memory stream now frees the buffer, so the record must forget it or release_pending
    // would free it a second time.
    p->body = nullptr;
    IUnzipAStream_SetStream(unzip, memory);
    if (ISourceUtil_SourceFromAStream(util, unzip, &source) != NAV_SUCCESS) source = nullptr;
  }
  IWebResponse* response = nullptr;
  if (source) {
    WebRespInfo made{info->status, source, static_cast<std::uint32_t>(length), copy_text(info->content_type),
                     copy_text(info->extra), info->word6, info->word7};
    // On success the new response takes over the source and both strings; on failure they are
    // still ours and are released here.
    if (IWebResponse_New(shell, &made, &response) != NAV_SUCCESS) {
      Nav_ReleaseAndClear(made.body);
      Helper_Free(made.content_type);
      Helper_Free(made.extra);
      response = nullptr;
    }
  }
  // Any of these may still be null if its creation failed.
  Nav_ReleaseAndClear(util);
  Nav_ReleaseAndClear(unzip);
  Nav_ReleaseAndClear(memory);
  return response;
}

// Runs when the inner response arrives and after each read of a compressed body.
void on_inner_response(void* data) {
  auto* p = static_cast<GzipPending*>(data);
  IWebResponse* inner = p->inner_response;
  // Looked up again on each run, because the function returns between reads and only the record
  // carries over.
  WebRespInfo* info = inner ? NavOps<IWebResponseOps>(inner)->GetInfo(inner) : nullptr;
  if (!info) return deliver(p, nullptr);
  // Statuses below 1 and bodies not marked gzip go through untouched. The extra reference is for
  // the caller, as release_pending drops the record's own.
  if (info->status < 1 || !p->gzip) return deliver(p, Nav_AddRef(inner));
  // True on the first run only; later runs continue filling the same buffer. A length of zero or
  // less gives no buffer and so a null response.
  if (!p->body) {
    const auto length = static_cast<std::int32_t>(info->length);
    p->body = length > 0 ? static_cast<std::uint8_t*>(NAV_ALLOC(static_cast<std::size_t>(length))) : nullptr;
    if (!p->body) return deliver(p, nullptr);
    p->capacity = static_cast<std::uint32_t>(length);
  }
  if (!info->body) return deliver(p, nullptr);
  const std::int32_t got = AStream_Read(info->body, p->body + p->collected, static_cast<std::int32_t>(p->capacity - p->collected));
  // Both "nothing yet" (-2) and a partial read ask to be called again. With a capacity of 100 and
  // a first read of 60, collected becomes 60 and the next read asks for 40. A read of 0 ends the
  // collection.
  if (got == -2 || got > 0) {
    if (got > 0) p->collected += static_cast<std::uint32_t>(got);
    ISource_Readable(info->body, &p->inner_callback);
    return;
  }
  if (got < 0) return deliver(p, nullptr);
  deliver(p, inflated_response(p, info));
}

// The caller cancels: the inner request stops and nothing is delivered.
void on_cancel(EnvCallback* caller) {
  auto* p = static_cast<GzipPending*>(caller->cancel_data);
  // Cleared before the release, so that the caller is not left with a pointer to the freed record.
  caller->cancel = nullptr;
  caller->cancel_data = nullptr;
  if (p) release_pending(p);
}

// The caller's list without its handlers, then the wrapper's handlers and the gzip request.
std::vector<WebOpt> wrapped_options(GzipPending* p, const WebOpt* options, bool ask_gzip) {
  std::vector<WebOpt> list;
  // Walks to WOPT_END, so the list must be terminated. If a handler id occurs twice, the last one
  // is kept.
  for (const WebOpt* o = options; o->id != WOPT_END; ++o) {
    switch (o->id) {
      case WOPT_ON_HEADER: p->on_header = reinterpret_cast<WebHeaderFn>(o->value); break;
      case WOPT_HANDLER_CTX: p->context = o->value; break;
      case WOPT_ON_STATUS: p->on_status = reinterpret_cast<WebStatusFn>(o->value); break;
      default: list.push_back(*o);
    }
  }
  list.push_back({WOPT_ON_HEADER, reinterpret_cast<std::uintptr_t>(on_header)});
  // The inner object hands this context to both handlers, which cast it back to the record; the
  // caller's own context is kept in p->context.
  list.push_back({WOPT_HANDLER_CTX, reinterpret_cast<std::uintptr_t>(p)});
  list.push_back({WOPT_ON_STATUS, reinterpret_cast<std::uintptr_t>(on_status)});
  if (ask_gzip) list.push_back({WOPT_HEADERS, reinterpret_cast<std::uintptr_t>(kAcceptGzip)});
  list.push_back({WOPT_END, 0});
  return list;
}

void get_response_v(IWeb* self, IWebResponse** out, EnvCallback* callback, const char* url, const WebOpt* options) {
  GzipWebObject* w = self_of(self);
  if (out) *out = nullptr;
  if (!callback) return;
  // With no inner object the response is stored at once, but the callback is only queued, so the
  // caller is notified on a later dispatch.
  if (!w->inner) {
    const WebRespInfo info{-2, nullptr, 0, nullptr, nullptr, 0, 0};
    IWebResponse* response = nullptr;
    IWebResponse_New(w->shell, &info, &response);
    if (out)
      *out = response;
    else
      Nav_ReleaseAndClear(response);
    callback->cancel = nullptr;
    callback->cancel_data = nullptr;
    IShell_Resume(w->shell, callback);
    return;
  }
  auto* p = static_cast<GzipPending*>(NAV_ALLOC(sizeof(GzipPending)));
  if (!p) return;
  // Zeroed so that release_pending can run at any point from here on.
  new (p) GzipPending{};
  p->web = w;
  // Keeps the wrapper alive if its owner releases it during the request; release_pending gives the
  // reference back.
  w->ops->AddRef(w);
  p->out = out;
  p->caller = callback;
  p->inner_callback.notify = on_inner_response;
  p->inner_callback.notify_data = p;
  std::vector<WebOpt> list;
  try {
    if (options) list = wrapped_options(p, options, w->can_inflate != 0);
  } catch (const std::bad_alloc&) {
    release_pending(p);
    return;
  }
  // Set before the inner request starts, so a cancel finds the record as soon as anything is
  // running.
  callback->cancel = on_cancel;
  callback->cancel_data = p;
  inner_ops(w->inner)->GetResponseV(w->inner, &p->inner_response, &p->inner_callback, url,
                                   options ? list.data() : nullptr);
  // A request that could not start holds no cancel pair: nothing will come.
  if (!p->inner_callback.cancel && !p->inner_response) {
    callback->cancel = nullptr;
    callback->cancel_data = nullptr;
    release_pending(p);
  }
}

void get_response(IWeb* self, IWebResponse** out, EnvCallback* callback, const char* url, ...) {
  va_list args;
  va_start(args, url);
  // Must outlive the call below, which receives only a pointer to its data.
  const std::vector<WebOpt> options = Web_CollectOptions(args);
  va_end(args);
  get_response_v(self, out, callback, url, options.data());
}

std::uint32_t gzip_release(IBase* base) {
  GzipWebObject* w = self_of(base);
  if (--w->refs > 0) return static_cast<std::uint32_t>(w->refs);
  Nav_ReleaseAndClear(w->inner);
  Nav_ReleaseAndClear(w->shell);
  Nav_ReleaseAndClear(w->module);
  // The object was built with placement new, so it is destroyed by hand before its block is freed.
  w->~GzipWebObject();
  Helper_Free(w);
  return 0;
}

int gzip_add(IBase* self, const WebOpt* options) {
  IWeb* inner = self_of(self)->inner;
  return inner ? inner_ops(inner)->AddOpt(inner, options) : NAV_EFAILED;
}
int gzip_remove(IBase* self, std::uint32_t id, int index) {
  IWeb* inner = self_of(self)->inner;
  return inner ? inner_ops(inner)->RemoveOpt(inner, id, index) : NAV_EFAILED;
}
int gzip_get(IBase* self, std::uint32_t id, int index, WebOpt* out) {
  IWeb* inner = self_of(self)->inner;
  return inner ? inner_ops(inner)->GetOpt(inner, id, index, out) : NAV_EFAILED;
}

const IWebOpsTable kTable = [] {
  IWebOpsTable t{};
  t.AddRef = IBase_AddRef;
  t.Release = gzip_release;
  t.QueryInterface = Web_QueryInterface;
  t.AddOpt = gzip_add;
  t.RemoveOpt = gzip_remove;
  t.GetOpt = gzip_get;
  t.GetResponse = get_response;
  t.GetResponseV = get_response_v;
  return t;
}();

}  // namespace

int GzipWeb_New(IShell* shell, IModule* module, IWeb** out) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  if (!shell || !module) return NAV_EFAILED;
  void* block = NAV_ALLOC(sizeof(GzipWebObject));
  if (!block) return NAV_ENOMEMORY;
  auto* w = new (block) GzipWebObject{};
  w->refs = 1;
  w->shell = Nav_AddRef(shell);
  w->module = Nav_AddRef(module);
  // A missing web object is not an error here: creation succeeds and requests are answered with
  // status -2.
  w->inner = make<IWeb>(shell, CLSID_WEB);
  if (IUnzipAStream* probe = make<IUnzipAStream>(shell, CLSID_UNZIPASTREAM)) {
    w->can_inflate = 1;
    probe->ops->Release(probe);
  }
  w->table = kTable;
  w->ops = &w->table;
  *out = w;
  return NAV_SUCCESS;
}

void GzipWeb_Reset(IWeb* wrapper) {
  if (!wrapper) return;
  GzipWebObject* w = self_of(wrapper);
  IWeb* fresh = make<IWeb>(w->shell, CLSID_WEB);
  // Without a replacement the present inner object stays in use.
  if (!fresh) return;
  if (w->inner) {
    WebOpt option{};
    for (int index = 0; inner_ops(w->inner)->GetOpt(w->inner, 1, index, &option) == NAV_SUCCESS; ++index) {
      // AddOpt takes a terminated list, so each option is wrapped with its own WOPT_END.
      const WebOpt list[] = {option, {WOPT_END, 0}};
      inner_ops(fresh)->AddOpt(fresh, list);
    }
  }
  // The new reference is already held, so nothing is lost if the old and new pointers are the same
  // object.
  Nav_ReleaseAndClear(w->inner);
  w->inner = fresh;
}
