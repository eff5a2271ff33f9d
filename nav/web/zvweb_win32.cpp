// The HTTP transport on the platform's HTTP client and connection manager.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "nav/env/env.h"
#include "nav/env/helpers.h"
#include "nav/web/web_transport.h"
#include "platform/api/http.h"
#include "platform/api/kernel.h"
#include "platform/api/registry.h"
#include "platform/api/sync.h"
#include "platform/api/user.h"

// Shared by the UI thread and the worker; freed by whichever lets go last.
struct HttpJob {
  // One hold is the owner's, given up by deliver or Http_Cancel. The other is the worker's and
  // passes to the UI post when the job is posted.
  std::atomic<int> refs{2};
  std::atomic<bool> cancelled{false};
  std::atomic<bool> counted{true};  // still part of the running-transfer count
  std::mutex handle_lock;           // the handles are closed once, by the worker or the cancel
  HINTERNET root = nullptr, connection = nullptr, request = nullptr;
  EnvContext* env = nullptr;
  HttpRequest* owner = nullptr;  // UI thread only; null once cancelled
  // What the worker sends.
  std::u16string url, agent, headers;
  std::string post_body;
  bool post = false, has_agent = false;
  std::uint32_t timeout_ms = 0, body_limit = kDefaultWebBodyLimit;
  WebStatusFn on_status = nullptr;
  WebHeaderFn on_header = nullptr;
  std::uintptr_t context = 0;
  void (*context_release)(std::uintptr_t) = nullptr;
  // What the worker found.
  std::int32_t status = 0;
  // Owned by the job until deliver moves them to the owner; what is still here at the last release
  // is freed.
  char* content_type = nullptr;
  std::uint8_t* body = nullptr;
  std::uint32_t body_length = 0;
};

namespace {

std::mutex g_count_lock;
std::condition_variable g_count_cv;
int g_transfers = 0;  // the running-transfer count behind the environment's flag
int g_workers = 0;

std::mutex g_connect_lock;  // one Http_Connect at a time
HANDLE g_connection = nullptr;
HttpConnMgrCalls g_platform_calls{ConnMgrEstablishConnection, ConnMgrConnectionStatus, ConnMgrReleaseConnection};
// Holds a pointer, not a copy, so a table set with Http_SetConnMgrCalls must outlive its use.
std::atomic<const HttpConnMgrCalls*> g_calls{&g_platform_calls};
std::atomic<void (*)()> g_busy_hook{nullptr};

// Posts into the ring that have not run yet, so that an environment destroyed with entries
// still queued does not lose the records they carry.
struct UiPost {
  void (*run)(void*);
  void (*drop)(void*);
  void* argument;
  UiPost* next;
};
std::mutex g_post_lock;
UiPost* g_posts = nullptr;

// Whoever unlinks a post owns it, so it is either run or dropped, not both. Only addresses are
// compared, because the ring may still hold a pointer to a post that Http_DropPosts has deleted.
bool take_post(UiPost* post) {
  std::lock_guard g(g_post_lock);
  for (UiPost** at = &g_posts; *at; at = &(*at)->next)
    if (*at == post) {
      *at = post->next;
      return true;
    }
  return false;
}

void run_post(void* argument) {
  auto* post = static_cast<UiPost*>(argument);
  if (!take_post(post)) return;  // dropped with its environment
  post->run(post->argument);
  delete post;
}

void transfer_started(EnvContext* env) {
  // The flag changes under the lock so that it follows the count: two overlapping transfers count
  // 1, 2, 1, 0, which sets the flag once and clears it once.
  std::lock_guard g(g_count_lock);
  if (++g_transfers == 1) Env_SetTransferRunning(env, 1);
}

// Drops the job's part of the count once (the worker's end and a cancel may both try).
void transfer_ended(HttpJob* job) {
  // The exchange lets one caller through; a second decrement would clear the flag while another
  // transfer still runs.
  if (!job->counted.exchange(false)) return;
  std::lock_guard g(g_count_lock);
  if (--g_transfers == 0) Env_SetTransferRunning(job->env, 0);
}

void job_release(HttpJob* job) {
  // fetch_sub returns the count before the decrement, so 1 means the last hold. Either thread may
  // get here last, so context_release must be fit to run on the worker too.
  if (job->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  Helper_Free(job->content_type);
  Helper_Free(job->body);
  if (job->context_release) job->context_release(job->context);
  delete job;
}

void close_handles(HttpJob* job) {
  // Handles are set to null under the lock, so the second caller finds nothing left to close.
  std::lock_guard g(job->handle_lock);
  // Closing the request first aborts a call blocked on it; the parents follow.
  for (HINTERNET* h : {&job->request, &job->connection, &job->root})
    if (*h) {
      InternetCloseHandle(*h);
      *h = nullptr;
    }
}

char* copy_text(const char* text) {
  if (!text) return nullptr;
  const std::size_t n = std::strlen(text);
  auto* out = static_cast<char*>(Helper_Malloc(n + 1));
  if (out) std::memcpy(out, text, n + 1);
  return out;
}

std::u16string widen(const char* text) {
  std::u16string out;
  if (!text || !*text) return out;
  const int bytes = static_cast<int>(std::strlen(text));
  out.resize(static_cast<std::size_t>(bytes) + 1);
  const int n = Helper_AnsiToWide(text, bytes, out.data(), bytes + 1);
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  while (!out.empty() && out.back() == 0) out.pop_back();
  return out;
}

// Appends the lines of `text`, leaving out the identifying ones unless `identify`.
void append_lines(std::string& out, const char* text, bool identify) {
  if (!text) return;
  const char* p = text;
  while (*p) {
    const char* end = std::strstr(p, "\r\n");
    const char* next = end ? end + 2 : p + std::strlen(p);
    const std::string line(p, static_cast<std::size_t>((end ? end : next) - p));
    const std::size_t colon = line.find(':');
    std::string name = colon == std::string::npos ? std::string() : line.substr(0, colon);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // Trailing spaces were cut from the name, so "x-up-phone-id : 1" is recognised as well.
    const bool identifying = Helper_stricmp(name.c_str(), "x-up-phone-id") == 0 ||
                             Helper_stricmp(name.c_str(), "x-up-calling-line-id") == 0;
    // Empty lines are dropped, because a blank line would end the header block early. A last line
    // without CR LF gets one.
    if (!line.empty() && (identify || !identifying)) out.append(line).append("\r\n");
    p = next;
  }
}

std::uint32_t body_limit_setting() { return Env_ReadSizeSetting(kWebBodyLimitValue, kDefaultWebBodyLimit); }

bool stop(HttpJob* job) { return job->cancelled.load(std::memory_order_acquire); }

void stage(HttpJob* job, std::int32_t s) {
  if (job->on_status && !stop(job)) job->on_status(job->context, s, 0);
}

std::string query_text(HINTERNET request, DWORD level, DWORD limit_bytes) {
  DWORD size = 0;
  // With no buffer the query is expected to fail and report the size in bytes; any other outcome,
  // such as a missing header, gives an empty text.
  if (HttpQueryInfoW(request, level, nullptr, &size, nullptr) || GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return {};
  // A value that does not fit the capped buffer is not cut: the second query fails and the result
  // is empty.
  if (size > limit_bytes) size = limit_bytes;
  std::u16string wide(size / 2 + 1, u'\0');
  DWORD got = static_cast<DWORD>(wide.size() * 2);
  if (!HttpQueryInfoW(request, level, wide.data(), &got, nullptr)) return {};
  wide.resize(got / 2);
  std::string out(wide.size() * 2 + 1, '\0');
  Helper_WideToAnsi(wide.data(), static_cast<int>(wide.size()), out.data(), static_cast<int>(out.size()));
  out.resize(wide.size());
  return out;
}

// The raw header lines (NUL-separated) as 8-bit text.
std::string raw_headers(HINTERNET request) {
  DWORD size = 0;
  if (HttpQueryInfoW(request, HTTP_QUERY_RAW_HEADERS, nullptr, &size, nullptr) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return {};
  std::u16string wide(size, u'\0');  // twice the size asked for, as bytes
  DWORD got = size * 2;
  if (!HttpQueryInfoW(request, HTTP_QUERY_RAW_HEADERS, wide.data(), &got, nullptr)) return {};
  const std::size_t units = got / 2;
  std::string out(units, '\0');
  // One unit becomes one byte, which keeps the separating NULs in place.
  for (std::size_t i = 0; i < units; ++i) out[i] = wide[i] < 0x100 ? static_cast<char>(wide[i]) : '?';
  return out;
}

enum class BodyEnd { Whole, Failed, TooLarge };

// Reads the body into a buffer that grows geometrically up to the limit; the announced length
// is only a ceiling, never the size of the first allocation.
BodyEnd read_body(HttpJob* job, HINTERNET request, bool known, std::uint64_t announced) {
  // Turned away before a byte is read; run keeps the status of such a response.
  if (known && announced > job->body_limit) return BodyEnd::TooLarge;
  const std::uint64_t ceiling = known ? announced : job->body_limit;
  std::uint32_t capacity = 0, length = 0;
  std::uint8_t* buffer = nullptr;
  for (;;) {
    if (known && length == ceiling) break;
    if (length == capacity) {
      if (capacity >= job->body_limit) {
        // Full at the limit: the body must end here, else it is more than is kept.
        char probe = 0;
        DWORD extra = 0;
        const BOOL ok = InternetReadFile(request, &probe, 1, &extra);
        // The probe tells an exact fit from an overflow. A body of unknown length that outgrows
        // the limit is Failed, which ends as status 0, unlike TooLarge.
        if (ok && extra == 0 && !stop(job) && length > 0) break;
        Helper_Free(buffer);
        return BodyEnd::Failed;
      }
      // Capacity doubles from 1024 and is cut to the announced length or the limit: 3000 announced
      // bytes take 1024, 2048, then 3000.
      std::uint64_t grown = capacity ? std::uint64_t{capacity} * 2 : 1024;
      if (known && grown > ceiling) grown = ceiling;
      if (grown > job->body_limit) grown = job->body_limit;
      auto* bigger = static_cast<std::uint8_t*>(Helper_Realloc(buffer, static_cast<std::size_t>(grown)));
      if (!bigger) break;  // no memory: keep what was read
      buffer = bigger;
      capacity = static_cast<std::uint32_t>(grown);
    }
    DWORD want = capacity - length, got = 0;
    if (want > 16384) want = 16384;
    BOOL ok = InternetReadFile(request, buffer + length, want, &got);
    if (stop(job)) {
      Helper_Free(buffer);
      return BodyEnd::Failed;
    }
    if (!ok) {
      Helper_Free(buffer);
      return BodyEnd::Failed;
    }
    // A short read may still be followed by a failure: only a read of 0 bytes ends the body.
    if (got == 0) break;
    length += got;
  }
  if (length == 0) {
    Helper_Free(buffer);
    buffer = nullptr;
  }
  job->body = buffer;
  job->body_length = buffer ? length : 0;
  return BodyEnd::Whole;
}

// -> false when the request ends without completing (no data connection, or cancelled).
bool run(HttpJob* job) {
  // False posts nothing, so the completion does not run; true with a status of 0 is delivered as a
  // request without a response. A cancelled run may return true as well, because worker tests the
  // flag again before posting.
  stage(job, HTTP_STAGE_STARTED);
  if (stop(job) || Http_Connect() < 0) return false;
  stage(job, HTTP_STAGE_CONNECTED);
  stage(job, HTTP_STAGE_CONNECTED2);
  if (stop(job)) return true;
  // The handles are the cancel's to close too: the worker keeps its own copies of their values
  // (a closed handle only makes the call fail).
  HINTERNET root = nullptr;
  {
    // Http_Cancel sets the flag before it takes this lock. So either the flag is seen here, or the
    // new handle is stored first and the cancel closes it.
    std::lock_guard g(job->handle_lock);
    if (stop(job)) return true;
    root = job->root = InternetOpenW(job->has_agent ? job->agent.c_str() : nullptr, INTERNET_OPEN_TYPE_PRECONFIG,
                                     nullptr, nullptr, 0);
  }
  if (!root) return true;
  // Handles opened from the root inherit its options, so these must be set before
  // InternetConnectW. The connect timeout is fixed at 1000 ms, whatever timeout_ms says.
  DWORD second = 1000;
  InternetSetOptionW(root, INTERNET_OPTION_CONNECT_TIMEOUT, &second, sizeof second);
  if (job->timeout_ms) {
    DWORD t = job->timeout_ms;
    for (DWORD option : {INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                         INTERNET_OPTION_DATA_SEND_TIMEOUT, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT})
      InternetSetOptionW(root, option, &t, sizeof t);
  }
  stage(job, HTTP_STAGE_OPEN);
  if (stop(job)) return true;

  char16_t host[1025] = {}, path[1025] = {};
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host;
  parts.dwHostNameLength = 1025;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = 1025;
  // A URL that cannot be split, or whose host or path does not fit its buffer, ends the request
  // with status 0.
  if (!InternetCrackUrlW(job->url.c_str(), 0, 0, &parts)) return true;
  // Redirects are the page browser's to follow (it reads "Location" itself).
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_AUTO_REDIRECT;
  if (parts.nScheme == INTERNET_SCHEME_HTTPS) flags |= INTERNET_FLAG_SECURE;
  HINTERNET request = nullptr;
  {
    std::lock_guard g(job->handle_lock);
    if (stop(job)) return true;
    job->connection = InternetConnectW(job->root, host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    if (job->connection)
      job->request = HttpOpenRequestW(job->connection, job->post ? u"POST" : nullptr, path[0] ? path : u"/",
                                      job->post ? u"HTTP/1.1" : u"HTTP/1.0", nullptr, nullptr, flags, 0);
    // The local copy is used from here on, because a cancel may set job->request to null at any
    // moment.
    request = job->request;
  }
  if (!request) return true;
  // A failed send shows up as status 0.
  HttpSendRequestW(request, job->headers.empty() ? nullptr : job->headers.c_str(),
                   static_cast<DWORD>(job->headers.size()), job->post ? job->post_body.data() : nullptr,
                   job->post ? static_cast<DWORD>(job->post_body.size()) : 0);
  if (stop(job)) return true;
  stage(job, HTTP_STAGE_SENT);
  if (stop(job)) return true;

  DWORD status = 0, size = sizeof status;
  if (HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
    job->status = static_cast<std::int32_t>(status);
  if (job->status == 0) return true;
  // The length as text, so that one past 32 bits is seen as too large rather than cut.
  const std::string length_text = query_text(request, HTTP_QUERY_CONTENT_LENGTH, 64);
  bool known = false;
  std::uint64_t announced = 0;
  if (!length_text.empty()) {
    known = true;
    for (char c : length_text) {
      // "12x" stops at "x" after a non-zero number and counts as too large, while "abc" stops at
      // once and counts as unknown. The bound is tested before the multiplication, so 64 bits
      // cannot overflow.
      if (c < '0' || c > '9' || announced > (std::uint64_t{1} << 40)) {
        known = announced > 0;
        announced = std::uint64_t{1} << 41;  // unreadable or huge: over any limit
        break;
      }
      announced = announced * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // An announced 0 is treated as unknown, so the body is read until a read returns 0 bytes.
    if (announced == 0) known = false;
  }
  const std::string type = query_text(request, HTTP_QUERY_CONTENT_TYPE, 256);
  if (!type.empty()) job->content_type = copy_text(type.c_str());
  if (stop(job)) return true;
  if (job->on_header) {
    std::string raw = raw_headers(request);
    if (!raw.empty() && !stop(job))
      Http_ParseHeaders(job->on_header, job->context, raw.data(), static_cast<std::uint32_t>(raw.size()));
  }
  if (stop(job)) return true;
  switch (read_body(job, request, known, announced)) {
    case BodyEnd::Whole:
    case BodyEnd::TooLarge:  // no body, length 0: nothing of it was taken in
      break;
    case BodyEnd::Failed:  // a body cut off part-way is no response at all
      // The owner then sees what it sees when nothing arrived: status 0, no type and no body.
      job->status = 0;
      Helper_Free(job->content_type);
      job->content_type = nullptr;
      break;
  }
  return true;
}

// UI thread: the finished request reaches its owner unless it was cancelled meanwhile.
void deliver(void* argument) {
  auto* job = static_cast<HttpJob*>(argument);
  // Cancel and delivery both run on the UI thread, so the flag cannot change during the hand-over.
  HttpRequest* owner = job->cancelled.load() ? nullptr : job->owner;
  if (owner) {
    owner->job = nullptr;
    owner->status = job->status;
    owner->content_type = job->content_type;
    owner->body = job->body;
    owner->body_length = job->body ? job->body_length : 0;
    // Ownership has moved to the request; clearing the pointers keeps job_release from freeing its
    // results.
    job->content_type = nullptr;
    job->body = nullptr;
    job_release(job);  // the owner's hold
  }
  job_release(job);  // the post's
  // Comes last, and the record is not touched afterwards, so the completion may start a new
  // request on it or free it.
  if (owner && owner->completion.function) owner->completion.function(owner->completion.data);
}

void worker(HttpJob* job) {
  const bool completed = run(job);
  close_handles(job);
  SetCursor(nullptr);
  transfer_ended(job);
  // Once posted, the job may be delivered and freed at any moment, so the worker does not touch it
  // again.
  EnvContext* env = job->env;
  const bool post = completed && !stop(job);
  if (!post || !Http_PostToUi(env, deliver, [](void* j) { job_release(static_cast<HttpJob*>(j)); }, job))
    job_release(job);
  // The count goes down last, so that Http_WaitForWorkers succeeds only when this worker is done
  // with the environment.
  std::lock_guard g(g_count_lock);
  --g_workers;
  g_count_cv.notify_all();
}

}  // namespace

// Overwrites the whole record without freeing anything, so it must come before other calls and not
// on a record that still owns texts or a job.
int Http_AddDeviceHeaders(HttpRequest* request, const char* phone_id, const char* maker, const char* model,
                          const char* operator_name) {
  *request = HttpRequest{};
  std::string text;
  auto add = [&](const char* format_name, const char* value) {
    // Null and empty values give no line; longer ones are cut to 63 characters.
    if (value && *value) text.append(format_name).append(": ").append(value, strnlen(value, 63)).append("\r\n");
  };
  add("x-up-device-manufacturer", maker);
  add("x-up-device-model", model);
  add("x-up-operator-name", operator_name);
  if (phone_id) Helper_strlcpy(request->phone_id, phone_id, sizeof request->phone_id);
  if (!text.empty()) request->device_headers = copy_text(text.c_str());
  return 1;
}

const char* Http_SetExtraHeaders(HttpRequest* request, const char* text) {
  if (!text) {
    Helper_Free(request->extra_headers);
    request->extra_headers = nullptr;
    return nullptr;
  }
  std::string joined = request->extra_headers ? request->extra_headers : "";
  // Pieces are joined as they come, so each must bring its own CR LF. If the copy fails, the old
  // text stays.
  joined += text;
  char* copy = copy_text(joined.c_str());
  if (copy) {
    Helper_Free(request->extra_headers);
    request->extra_headers = copy;
  }
  return request->extra_headers;
}

int Http_StartRequest(HttpRequest* request, const char* url) {
  if (!request || !url) return 0;
  // `url` must not point at request->url, which is freed before the copy is made.
  Helper_Free(request->url);
  request->url = copy_text(url);
  Helper_Free(request->content_type);
  Helper_Free(request->body);
  request->content_type = request->extra = nullptr;
  request->body = nullptr;
  request->body_length = 0;
  request->status = 0;
  EnvContext* env = Env_Current();
  auto* job = new (std::nothrow) HttpJob;
  if (!job || !request->url || !env) {
    // The context has not been handed over yet, so it stays with the request and Http_FreeRequest
    // releases it.
    delete job;
    return 0;
  }
  job->env = env;
  job->owner = request;
  // Everything the worker needs is copied into the job, so the request can change or go after a
  // cancel without the worker noticing.
  job->url = widen(url);
  job->has_agent = request->agent != nullptr;
  job->agent = widen(request->agent);
  // The phone id and the calling-line id are for the navigation service's hosts only.
  const bool identify = Device_IsServiceUrl(url);
  std::string headers;
  // The lines go out as default, phone id, device, extra. All three texts are filtered, so an
  // identifying line set by an applet does not reach other hosts either.
  append_lines(headers, request->default_headers, identify);
  if (identify && request->phone_id[0])
    headers.append("x-up-phone-id: ").append(request->phone_id, strnlen(request->phone_id, 63)).append("\r\n");
  append_lines(headers, request->device_headers, identify);
  append_lines(headers, request->extra_headers, identify);
  job->headers = widen(headers.c_str());
  if (request->post && request->post_body)
    job->post_body.assign(static_cast<const char*>(request->post_body), request->post_length);
  job->post = request->post != 0;
  job->timeout_ms = request->timeout_ms;
  job->body_limit = body_limit_setting();
  job->on_status = request->on_status;
  job->on_header = request->on_header;
  job->context = request->context;
  job->context_release = request->context_release;
  request->context_release = nullptr;  // the job holds the context now
  request->job = job;
  if (auto hook = g_busy_hook.load()) hook();
  transfer_started(env);
  {
    // Counted before the thread exists; otherwise a wait could see 0 while a worker is just
    // starting.
    std::lock_guard g(g_count_lock);
    ++g_workers;
  }
  try {
    std::thread(worker, job).detach();
  } catch (...) {
    {
      std::lock_guard g(g_count_lock);
      --g_workers;
    }
    transfer_ended(job);
    request->job = nullptr;
    // No thread took the second hold, so one release frees the job and releases the context.
    job->refs = 1;
    job_release(job);
    return 0;
  }
  return 1;
}

void Http_Cancel(HttpRequest* request) {
  if (!request) return;
  HttpJob* job = request->job;
  Helper_Free(request->url);
  request->url = nullptr;
  if (!job) return;
  request->job = nullptr;
  job->owner = nullptr;
  // The flag must be set before the handles are closed, so that a worker woken by a failed call
  // finds it. A handler already running may outlast this call; the job keeps its context until the
  // worker lets go.
  job->cancelled.store(true, std::memory_order_release);
  transfer_ended(job);
  close_handles(job);  // a call blocked on them returns
  job_release(job);
}

void Http_FreeRequest(HttpRequest* request) {
  if (!request) return;
  // This does not stop a running job, which would still write to the record on delivery; while
  // request->job is set, call Http_Cancel first.
  Helper_Free(request->extra_headers);
  Helper_Free(request->device_headers);
  Helper_Free(request->url);
  Helper_Free(request->content_type);
  Helper_Free(request->body);
  request->extra_headers = request->device_headers = request->url = request->content_type = nullptr;
  request->body = nullptr;
  request->body_length = 0;
  // Still set only if no job took the context over, so it is released once.
  if (request->context_release) request->context_release(request->context);
  request->context_release = nullptr;
}

int Http_Connect() {
  // Held during the polling too, so other workers wait here and then return 0 if the connection
  // came up.
  std::lock_guard g(g_connect_lock);
  const HttpConnMgrCalls* calls = g_calls.load();
  DWORD status = 0;
  if (g_connection && calls->status(g_connection, &status) == S_OK && status == CONNMGR_STATUS_CONNECTED) return 0;
  int result = 1;
  if (g_connection) {
    calls->release(g_connection, 0);
    g_connection = nullptr;
    result = 2;
  }
  CONNMGR_CONNECTIONINFO info{};
  info.cbSize = CONNMGR_CONNECTIONINFO_PHONE_SIZE;
  info.dwParams = CONNMGR_PARAM_GUIDDESTNET;
  info.dwFlags = CONNMGR_FLAG_PROXY_HTTP;
  info.dwPriority = CONNMGR_PRIORITY_USERINTERACTIVE;
  info.guidDestNet = IID_DestNetInternet;
  HANDLE handle = nullptr;
  if (calls->establish(&info, &handle) != S_OK || !handle) return -1;
  // Stored before it is known to be up. After a failure the next call finds the handle, releases
  // it and, if it then connects, returns 2.
  g_connection = handle;
  // Twelve passes with a sleep of 2000 ms give the connection about 24 seconds; the lock is held
  // all that time and a cancel does not shorten it.
  for (int poll = 0; poll < 12; ++poll) {
    status = 0;
    calls->status(handle, &status);
    if (status == CONNMGR_STATUS_CONNECTED) return result;
    if (status == CONNMGR_STATUS_CONNECTIONCANCELED || status == CONNMGR_STATUS_WAITINGCONNECTIONABORT) return -1;
    Sleep(2000);
    calls->status(handle, &status);
    if (status == CONNMGR_STATUS_CONNECTED) return result;
    if (status == CONNMGR_STATUS_CONNECTIONCANCELED || status == CONNMGR_STATUS_WAITINGCONNECTIONABORT) return -1;
  }
  return -1;
}

void Http_ParseHeaders(WebHeaderFn handler, std::uintptr_t context, char* text, std::uint32_t length) {
  if (!handler || !text) return;
  std::uint32_t i = 0;
  while (i < length) {
    char* line = text + i;
    std::uint32_t n = 0;
    while (i + n < length && line[n]) ++n;
    // Steps over the line and its NUL before any `continue`, so skipped lines cannot stall the
    // loop.
    i += n + 1;
    if (n == 0) continue;
    char* colon = static_cast<char*>(std::memchr(line, ':', n));
    if (!colon) continue;  // the status line, or no header at all
    *colon = 0;
    // Only this exact lower-case spelling is changed. Both spellings have 16 characters, so the
    // terminator stays in place.
    if (std::strcmp(line, "content-encoding") == 0) std::memcpy(line, "Content-Encoding", 16);
    // In "Content-Type: text/html" the colon is at offset 12; one space is skipped, so the value
    // starts at 14 and has 9 characters.
    char* value = colon + 1;
    if (value < line + n && *value == ' ') ++value;
    const WebHeaderValue record{value, static_cast<std::uint32_t>(line + n - value), 0};
    handler(context, line, &record);
    *colon = ':';
  }
}

bool Http_PostToUi(EnvContext* env, void (*run)(void*), void (*drop)(void*), void* argument) {
  auto* post = new (std::nothrow) UiPost{run, drop, argument, nullptr};
  if (!post) return false;
  {
    // Listed before it enters the ring, because the UI thread may run it at once and run_post
    // ignores a post that is not listed.
    std::lock_guard g(g_post_lock);
    post->next = g_posts;
    g_posts = post;
  }
  if (!Env_PostFunction(env, run_post, post)) {
    // Neither `run` nor `drop` is called on failure: the caller still holds the argument and must
    // release it.
    take_post(post);
    delete post;
    return false;
  }
  Env_Wake(env);
  return true;
}

void Http_DropPosts() {
  UiPost* list = nullptr;
  {
    // The list is detached first, so the drop functions run without the lock. Ring entries left
    // behind find nothing in run_post.
    std::lock_guard g(g_post_lock);
    list = g_posts;
    g_posts = nullptr;
  }
  while (list) {
    UiPost* next = list->next;
    list->drop(list->argument);
    delete list;
    list = next;
  }
}

void Http_SetConnMgrCalls(const HttpConnMgrCalls* calls) { g_calls = calls ? calls : &g_platform_calls; }

void Http_ResetConnection() {
  std::lock_guard g(g_connect_lock);
  if (g_connection) g_calls.load()->release(g_connection, 0);
  g_connection = nullptr;
}

void Http_SetBusyHook(void (*hook)()) { g_busy_hook = hook; }

bool Http_WaitForWorkers(std::uint32_t timeout_ms) {
  std::unique_lock lock(g_count_lock);
  // The count is tested before the first wait, so with no worker running this returns true at
  // once, even for a timeout of 0.
  return g_count_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [] { return g_workers == 0; });
}

int Http_RunningWorkers() {
  std::lock_guard g(g_count_lock);
  return g_workers;
}
