/*
 * Fetches web addresses over asynchronous WinINet handles while the calling thread keeps serving
 * its message queue. A request runs in a fixed order: Connect or ConnectSync prepares the session,
 * Get opens and sends, and then either ReadResponse, ReadText or ReadXml keeps the body in memory
 * or DownloadFile writes it to a file. WinINet's callbacks post reports to the waiting thread,
 * which matches them by call number. The nested guard lets one thread at a time into the client,
 * and another thread that wants to close a request first asks it to cancel.
 */
#include "feeds/service/pelmo_rss_http.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "feeds/service/private_heap.h"
#include "feeds/util/device_env.h"
#include "feeds/util/diag_log.h"
#include "feeds/util/text_encoding.h"
#include "platform/api/connmgr.h"
#include "platform/api/files.h"
#include "platform/api/kernel.h"
#include "platform/api/user.h"
#include "platform/base/clock.h"
#include "platform/base/text.h"

namespace {

constexpr DWORD kReadPiece = 2048;
// Reload from the server, do not write to the cache, keep the connection.
constexpr DWORD kRequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION;
constexpr DWORD kCloseWaitMs = 3000;
constexpr DWORD kInputWaitMs = 500;
constexpr DWORD kDisconnectPauseMs = 500;
constexpr DWORD kEmptyResponsePauseMs = 1000;
constexpr int kHostChars = 261;  // 260 characters and the terminator
constexpr int kPathChars = 261;

std::int64_t now_ms() { return platform::current_clock().tick_ms(); }

// Milliseconds left to a deadline (-1: none) for a platform wait.
DWORD left_ms(std::int64_t deadline) {
  if (deadline < 0) return INFINITE;
  // A deadline already past gives 0. The upper bound stays one below INFINITE, so that a very long
  // limit is not mistaken for no limit.
  return static_cast<DWORD>(std::clamp<std::int64_t>(deadline - now_ms(), 0, INFINITE - 1));
}

// A negative time-out means no limit and is carried on as the deadline -1, which passed() never
// reports as reached.
std::int64_t deadline_after(std::int64_t timeoutMs) { return timeoutMs < 0 ? -1 : now_ms() + timeoutMs; }

bool passed(std::int64_t deadline) { return deadline >= 0 && now_ms() >= deadline; }

std::int64_t seconds_to_ms(int seconds) { return seconds < 0 ? -1 : 1000LL * seconds; }

bool starts_nocase(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && platform::equal_nocase(text.substr(0, prefix.size()), prefix);
}

bool is_quit_or_cancel(const MSG& msg) { return msg.message == WM_QUIT || msg.message == WM_RSS_CANCEL; }

void dispatch(const MSG& msg) {
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

// The connection manager's states that end a wait for the connection.
bool connection_lost(DWORD state) {
  switch (state) {
    case CONNMGR_STATUS_DISCONNECTED:
    case CONNMGR_STATUS_CONNECTIONFAILED:
    case CONNMGR_STATUS_CONNECTIONCANCELED:
    case CONNMGR_STATUS_CONNECTIONDISABLED:
    case CONNMGR_STATUS_NOPATHTODESTINATION:
    case CONNMGR_STATUS_PHONEOFF:
    case CONNMGR_STATUS_EXCLUSIVECONFLICT:
    case CONNMGR_STATUS_CONNECTIONLINKFAILED:
      return true;
    default:
      return false;
  }
}

// The address with the "user:password@" of its authority left out: a password never goes to a file.
std::u16string without_user_info(std::u16string_view address) {
  std::size_t start = address.find(u"://");
  if (start == std::u16string_view::npos) return std::u16string(address);
  start += 3;
  std::size_t end = address.find_first_of(u"/?#", start);
  std::u16string_view authority = address.substr(start, end == std::u16string_view::npos ? end : end - start);
  std::size_t at = authority.rfind(u'@');
  if (at == std::u16string_view::npos) return std::u16string(address);
  std::u16string out(address.substr(0, start));
  out += address.substr(start + at + 1);
  return out;
}

}  // namespace

// The calling thread is inside the client while this lives, unless another thread already is.
class CPelmoRssHttp::Using {
 public:
  // The same thread may enter again: ReadDecoded holds one guard and ReadResponse, called from it,
  // takes a second, making the depth 2. The client is free again only when the depth is back at 0.
  explicit Using(CPelmoRssHttp& client) : client_(client) {
    std::lock_guard g(client.ownerMutex);
    DWORD me = GetCurrentThreadId();
    if (client.owner && client.owner != me) {
      other_ = client.owner;
      return;
    }
    if (client.ownerDepth++ == 0) {
      client.owner = me;
      ResetEvent(client.idle);
    }
    entered_ = true;
  }
  ~Using() {
    // A guard that was refused must not lower the count of the thread that is inside.
    if (!entered_) return;
    std::lock_guard g(client_.ownerMutex);
    if (--client_.ownerDepth == 0) {
      client_.owner = 0;
      SetEvent(client_.idle);
    }
  }
  Using(const Using&) = delete;
  Using& operator=(const Using&) = delete;
  explicit operator bool() const { return entered_; }
  DWORD other() const { return other_; }

 private:
  CPelmoRssHttp& client_;
  bool entered_ = false;
  DWORD other_ = 0;
};

CPelmoRssHttp::CPelmoRssHttp(HWND notify) : notifyWindow(notify) {
  // Manual reset and set at the start: it stands for "nobody is inside" and releases all waiting
  // threads, not just one.
  idle = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  std::u16string agent = u"PelmoRss/2.0(" + std::u16string(GetOemInfo(GetDeviceInfo())) + u"; " +
                         platform::ascii_to_utf16(std::to_string(GetSystemMetrics(SM_CXSCREEN))) + u"x" +
                         platform::ascii_to_utf16(std::to_string(GetSystemMetrics(SM_CYSCREEN))) + u")";
  platform::copy_to_buffer(std::u16string_view(agent).substr(0, kHttpAgentChars - 1), userAgent, kHttpAgentChars);
}

CPelmoRssHttp::~CPelmoRssHttp() {
  Disconnect();
  if (idle) CloseHandle(idle);
}

std::int32_t CPelmoRssHttp::AddRef() { return refCount.fetch_add(1, std::memory_order_relaxed) + 1; }

std::int32_t CPelmoRssHttp::Release() {
  std::int32_t left = refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) {
    // Closed while the whole object still stands: a call that a cancel left running reports to
    // it until its handle is closed.
    Disconnect();
    delete this;
  }
  return left;
}

// While another thread is inside, the new prefix is dropped without a report, since that thread
// may be reading the old one.
void CPelmoRssHttp::SetUrlPrefix(LPCWSTR prefix) {
  Using use(*this);
  if (use) urlPrefix = platform::u16_view(prefix);
}

void CPelmoRssHttp::SetConnectionDestination(LPCWSTR address) {
  Using use(*this);
  if (use) destination = platform::u16_view(address);
}

// --- waiting --------------------------------------------------------------------------------

void CPelmoRssHttp::StatusCallbackThunk(HINTERNET, DWORD_PTR context, DWORD code, LPVOID info, DWORD infoLength) {
  // The context is the client's own address, given when the connection and request handles are
  // made. Reports that carry no context are dropped.
  if (context) reinterpret_cast<CPelmoRssHttp*>(context)->StatusCallback(code, info, infoLength);
}

// Called from WinINet's callback. The report goes through the message queue because the waiting
// thread sleeps on its queue, and it is dropped when no thread waits.
void CPelmoRssHttp::PostStatus(WPARAM code) {
  if (DWORD thread = waitingThread.load())
    PostThreadMessageW(thread, WM_RSS_HTTP_STATUS, code, reinterpret_cast<LPARAM>(this));
}

void CPelmoRssHttp::StatusCallback(DWORD code, LPVOID info, DWORD infoLength) {
  const auto* result = infoLength >= sizeof(INTERNET_ASYNC_RESULT) ? static_cast<INTERNET_ASYNC_RESULT*>(info) : nullptr;
  switch (code) {
    case INTERNET_STATUS_HANDLE_CREATED:
      // For an asynchronous connect or open call the new handle may arrive only here. Its creation
      // is reported as that call's completion, because OpenRequest needs nothing more from it.
      if (result) createdHandle = reinterpret_cast<HINTERNET>(result->dwResult);
      completedNumber = callNumber.load();
      PostStatus(INTERNET_STATUS_REQUEST_COMPLETE);
      break;
    case INTERNET_STATUS_REQUEST_COMPLETE:
      // A non-zero dwResult is success. A failure without an error code still becomes an error, so
      // that ReadSome does not take it for the end of the body.
      asyncError = !result || result->dwResult ? 0 : (result->dwError ? result->dwError : ERROR_INTERNET_INTERNAL_ERROR);
      // Stored before the post, so the waiting thread finds the number in place when it reads the
      // message.
      completedNumber = callNumber.load();
      PostStatus(INTERNET_STATUS_REQUEST_COMPLETE);
      break;
    case INTERNET_STATUS_HANDLE_CLOSING:
      PostStatus(INTERNET_STATUS_HANDLE_CLOSING);
      break;
    case INTERNET_STATUS_RESPONSE_RECEIVED:
      if (info && infoLength >= sizeof(DWORD) && *static_cast<const DWORD*>(info) == 0) Sleep(kEmptyResponsePauseMs);
      break;
    default:
      break;
  }
  OnStatus(code, info, infoLength);
}

// Goes before the asynchronous call, never after it: the report can arrive before the call
// returns, and without a waiting thread it would be lost.
void CPelmoRssHttp::ArmWait() {
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // makes sure the thread has a queue for the reports
  waitNumber = ++callNumber;
  asyncError = 0;
  waitingThread = GetCurrentThreadId();
}

void CPelmoRssHttp::Disarm() {
  DWORD me = GetCurrentThreadId();
  // Clears the field only when it names this thread, so another thread's wait goes on undisturbed.
  waitingThread.compare_exchange_strong(me, 0);
}

// Waits for the report of the call armed last and dispatches other messages meanwhile, so windows
// of this thread stay alive. A cancel message or WM_QUIT gives kHttpCancelled, a closed handle
// kHttpFailed. A time-out ends the wait but not the call, which may still be running.
int CPelmoRssHttp::WaitForCompletion(std::int64_t timeoutMs) {
  DWORD me = GetCurrentThreadId();
  DWORD waiting = waitingThread.load();
  if (waiting && waiting != me) return kHttpBusy;
  waitingThread = me;
  // Keeps the device from suspending for idleness at the start of a network wait.
  SystemIdleTimerReset();
  const std::int64_t deadline = deadline_after(timeoutMs);
  int result = kHttpTimeout;
  for (;;) {
    if (passed(deadline)) break;
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // MWMO_INPUTAVAILABLE also wakes for messages that were already in the queue; without it the
      // thread could sleep over one that an earlier peek had seen.
      if (MsgWaitForMultipleObjectsEx(0, nullptr, left_ms(deadline), QS_ALLINPUT, MWMO_INPUTAVAILABLE) == WAIT_TIMEOUT)
        break;
      continue;
    }
    if (msg.message == WM_RSS_HTTP_STATUS && msg.lParam == reinterpret_cast<LPARAM>(this) &&
        (msg.wParam == INTERNET_STATUS_REQUEST_COMPLETE || msg.wParam == INTERNET_STATUS_HANDLE_CLOSING)) {
      if (msg.wParam == INTERNET_STATUS_HANDLE_CLOSING) {
        result = kHttpFailed;
        break;
      }
      // A report posted while call 7 was current but read during the wait for call 8 finds 7 here
      // and is passed over.
      if (completedNumber.load() == waitNumber) {
        result = kHttpOk;
        break;
      }
      continue;  // the report of an earlier call
    }
    if (msg.message == WM_RSS_CANCEL) {
      // Cleared first, so the cancelled call posts no further reports to this thread. The notify
      // window is then told, and also the thread in lParam if the canceller named one there.
      waitingThread = 0;
      if (notifyWindow) PostMessageW(notifyWindow, WM_RSS_HTTP_STATUS, 0, reinterpret_cast<LPARAM>(this));
      if (msg.lParam)
        PostThreadMessageW(static_cast<DWORD>(msg.lParam), WM_RSS_HTTP_STATUS, static_cast<WPARAM>(-1),
                           reinterpret_cast<LPARAM>(this));
      result = kHttpCancelled;
      break;
    }
    dispatch(msg);
    if (msg.message == WM_QUIT) {
      result = kHttpCancelled;
      break;
    }
  }
  waitingThread = 0;
  return result;
}

// Waits until no thread is inside the client and dispatches messages meanwhile, since the thread
// inside may be sending to a window of this one. The event is only a hint: a third thread can
// enter first, so CloseRequest tries its guard again afterwards.
int CPelmoRssHttp::WaitUntilFree(DWORD timeoutMs) {
  const std::int64_t deadline = deadline_after(timeoutMs);
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (is_quit_or_cancel(msg)) return kHttpCancelled;
      dispatch(msg);
    }
    DWORD r = MsgWaitForMultipleObjectsEx(1, &idle, left_ms(deadline), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (r == WAIT_OBJECT_0) return kHttpOk;
    // WAIT_OBJECT_0 + 1 means that messages arrived, and the loop goes back to serve them.
    if (r != WAIT_OBJECT_0 + 1) return kHttpCancelled;  // the time ran out
  }
}

int PumpMessages() {
  MSG msg;
  // At most 100 messages a call, so a busy queue cannot hold up the transfer between two pieces.
  for (int i = 0; i < 100 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    if (is_quit_or_cancel(msg)) return 0;
    dispatch(msg);
  }
  return 1;
}

// Returns 1 when the time has passed and 0 on a cancel or quit. Negative seconds wait until one of
// those comes. The queue is emptied before the time is checked, so even 0 seconds serves what is
// pending.
int WaitPumping(int seconds) {
  const std::int64_t deadline = deadline_after(seconds_to_ms(seconds));
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (is_quit_or_cancel(msg)) return 0;
      dispatch(msg);
    }
    if (passed(deadline)) return 1;
    MsgWaitForMultipleObjectsEx(0, nullptr, std::min(kInputWaitMs, left_ms(deadline)), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
  }
}

// --- the network ----------------------------------------------------------------------------

int CPelmoRssHttp::OpenSession(LPCWSTR proxy) {
  // An open session is kept as it is and the proxy argument is then ignored, so a change of proxy
  // needs the session closed first.
  if (session) return kHttpOk;
  session = InternetOpenW(userAgent, proxy ? INTERNET_OPEN_TYPE_PROXY : INTERNET_OPEN_TYPE_PRECONFIG, proxy, nullptr,
                          INTERNET_FLAG_ASYNC);
  if (!session) return kHttpFailed;
  // Set on the session before any connection is made, because handles derived from it inherit the
  // callback.
  InternetSetStatusCallbackW(session, &CPelmoRssHttp::StatusCallbackThunk);
  return kHttpOk;
}

int CPelmoRssHttp::Connect(int timeoutMs) {
  Using use(*this);
  if (!use) return kHttpBusy;
  if (IsActiveSyncConnected()) {
    if (int r = OpenSession(nullptr); r != kHttpOk) return r;
    // Over ActiveSync the desktop provides the route, so the session is switched to direct access
    // and no connection is asked of the connection manager.
    INTERNET_PROXY_INFO direct{INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr};
    InternetSetOptionW(session, INTERNET_OPTION_PROXY, &direct, sizeof direct);
    return kHttpOk;
  }
  return ConnectManaged(destination.c_str(), timeoutMs);
}

int CPelmoRssHttp::ConnectManaged(LPCWSTR address, int timeoutMs) {
  // A connection left by an earlier call, for instance one that timed out, is waited for again and
  // not requested twice.
  if (!connection) {
    GUID network{};
    DWORD index = 0;
    if (FAILED(ConnMgrMapURL(address, &network, &index))) return kHttpNoDestination;
    CONNMGR_CONNECTIONINFO info{};
    info.cbSize = sizeof info;
    info.dwParams = CONNMGR_PARAM_GUIDDESTNET;
    info.dwFlags = CONNMGR_FLAG_PROXY_HTTP | CONNMGR_FLAG_PROXY_WAP;
    info.dwPriority = CONNMGR_PRIORITY_USERINTERACTIVE;
    info.bExclusive = FALSE;
    info.bDisabled = FALSE;
    info.guidDestNet = network;
    info.hWnd = notifyWindow;
    info.uMsg = WM_RSS_CONNMGR;
    info.lParam = reinterpret_cast<LPARAM>(this);
    if (FAILED(ConnMgrEstablishConnection(&info, &connection))) {
      connection = nullptr;
      return kHttpFailed;
    }
  }
  int r = WaitForConnection(timeoutMs);
  // The proxy is taken only from a connection that came up: a failed or unfinished one is
  // reported as it is.
  if (r != kHttpOk) return r;
  PROXY_CONFIG proxy{};
  if (SUCCEEDED(ConnMgrProviderMessage(connection, &IID_ConnPrv_IProxyExtension, nullptr, 0, 0,
                                       reinterpret_cast<BYTE*>(&proxy), sizeof proxy)) &&
      proxy.szProxyServer[0]) {
    proxy.szProxyServer[CMPROXY_PROXYSERVER_MAXSIZE - 1] = 0;
    // The proxy can only be given when a session is opened, so everything is closed first. Its
    // name is in a local buffer and outlives that; the guard inside Disconnect is entered again by
    // the same thread.
    Disconnect();
    return OpenSession(proxy.szProxyServer);
  }
  return r;
}

// Asks the connection manager for the state on each round; its messages only wake the loop and are
// not dispatched. A time-out keeps the connection, so that a later call can go on waiting for it.
int CPelmoRssHttp::WaitForConnection(int timeoutMs) {
  const std::int64_t deadline = deadline_after(timeoutMs);
  for (;;) {
    if (!connection) return kHttpFailed;
    DWORD state = 0;
    if (FAILED(ConnMgrConnectionStatus(connection, &state))) return kHttpFailed;
    if (state == CONNMGR_STATUS_CONNECTED) return kHttpOk;
    if (connection_lost(state)) {
      // Given back and cleared, so the next ConnectManaged asks for a new connection and does not
      // wait on a dead one.
      ConnMgrReleaseConnection(connection, FALSE);
      connection = nullptr;
      return kHttpFailed;
    }
    if (passed(deadline)) return kHttpTimeout;
    MSG msg;
    bool served = false;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      served = true;
      if (msg.message == WM_RSS_CANCEL) {
        if (notifyWindow) PostMessageW(notifyWindow, WM_RSS_CANCEL, 0, 0);
        return kHttpCancelled;
      }
      if (msg.message != WM_RSS_CONNMGR) dispatch(msg);
    }
    // After serving messages the state is asked again at once. Otherwise the thread sleeps for at
    // most half a second, as a change of state need not bring a message.
    if (!served)
      MsgWaitForMultipleObjectsEx(0, nullptr, std::min(kInputWaitMs, left_ms(deadline)), QS_ALLINPUT,
                                  MWMO_INPUTAVAILABLE);
  }
}

int CPelmoRssHttp::ConnectSync() {
  Using use(*this);
  if (!use) return kHttpBusy;
  if (int r = OpenSession(nullptr); r != kHttpOk) return r;
  if (IsActiveSyncConnected()) {
    INTERNET_PROXY_INFO direct{INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr};
    InternetSetOptionW(session, INTERNET_OPTION_PROXY, &direct, sizeof direct);
  }
  return kHttpOk;
}

void CPelmoRssHttp::Disconnect() {
  // If the other thread has not left in time, nothing is freed: it may still be using the session
  // and the buffers.
  if (CloseRequest() != kHttpOk) return;
  Using use(*this);
  if (!use) return;
  if (session) {
    CloseOwnHandle(session);
    Sleep(kDisconnectPauseMs);
  }
  if (connection) {
    ConnMgrReleaseConnection(connection, TRUE);
    connection = nullptr;
  }
  // Freed only after the request was closed, because a read left running by a cancel can write
  // into this buffer until then.
  if (fileBuffer) {
    PrivateHeapFree(fileBuffer);
    fileBuffer = nullptr;
    fileBufferSize = 0;
  }
}

// --- requests -------------------------------------------------------------------------------

void CPelmoRssHttp::CloseOwnHandle(HINTERNET& handle) {
  if (!handle) return;
  Disarm();  // its closing is no news to the waiting thread: it is this one
  InternetCloseHandle(handle);
  handle = nullptr;
}

// Checks the address, builds url from it, drops the previous request and then makes the connection
// and request handles. Nothing is sent yet. The time-out applies to each of the two waits
// separately.
int CPelmoRssHttp::OpenRequest(LPCWSTR address, LPCWSTR verb, std::int64_t timeoutMs) {
  std::u16string_view a = platform::u16_view(address);
  if (!address || !(starts_nocase(a, u"http://") || starts_nocase(a, u"https://"))) return kHttpBadAddress;
  if (!IsNetworkPresent(FALSE)) return kHttpNoNetwork;

  if (urlPrefix.empty()) {
    if (a.size() >= kHttpUrlChars) return kHttpBadAddress;
    std::copy(a.begin(), a.end(), url);
    url[a.size()] = 0;
  } else {
    std::size_t p = urlPrefix.size();
    if (p + a.size() >= kHttpUrlChars) return kHttpBadAddress;
    std::copy(urlPrefix.begin(), urlPrefix.end(), url);
    // With a prefix the address becomes an escaped part of a longer one. Escaping can make it
    // grow, so the room left is passed along: after a 20-character prefix that is kHttpUrlChars -
    // 21, with one kept for the terminator.
    int w = UrlEscape(address, static_cast<int>(a.size()), url + p, static_cast<int>(kHttpUrlChars - 1 - p));
    if (w <= 0) {
      url[0] = 0;
      return kHttpBadAddress;
    }
    url[p + static_cast<std::size_t>(w)] = 0;
  }

  WCHAR host[kHostChars], path[kPathChars];
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host;
  parts.dwHostNameLength = kHostChars;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = kPathChars;  // with the query: no room of its own for it
  // A host or path longer than its buffer makes the split fail, so such an address is refused and
  // not cut.
  if (!InternetCrackUrlW(url, 0, 0, &parts)) return kHttpBadAddress;

  // This also ends the previous body and text: pointers handed out by ReadResponse, ReadText or
  // ReadXml are not valid after this line.
  if (CloseRequestLocked() == kHttpCancelled) return kHttpCancelled;
  if (int r = OpenSession(nullptr); r != kHttpOk) return r;

  ArmWait();
  createdHandle = nullptr;
  HINTERNET c = InternetConnectW(session, host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0,
                                 reinterpret_cast<DWORD_PTR>(this));
  int r = c ? WaitForCompletion(timeoutMs) : kHttpFailed;
  Disarm();
  // The handle comes from the call itself or from the callback. If there is one, the work goes on
  // even when the wait did not end well; only a cancel stops it.
  connect = c ? c : createdHandle.load();
  if (r == kHttpCancelled) return r;
  if (!connect) return r == kHttpOk ? kHttpFailed : r;

  // "https://" addresses are requested over TLS, with the platform's certificate checks.
  DWORD flags = kRequestFlags | (parts.nScheme == INTERNET_SCHEME_HTTPS ? INTERNET_FLAG_SECURE : 0);
  ArmWait();
  createdHandle = nullptr;
  HINTERNET q = HttpOpenRequestW(connect, verb ? verb : u"GET", path, u"HTTP/1.1", nullptr, nullptr, flags,
                                 reinterpret_cast<DWORD_PTR>(this));
  r = q ? WaitForCompletion(timeoutMs) : kHttpFailed;
  Disarm();
  HINTERNET created = q ? q : createdHandle.load();
  if (r == kHttpCancelled) {
    // request was emptied above and is not set yet, so a handle created before the cancel has to
    // be closed here or nobody would own it.
    CloseOwnHandle(created);
    return r;
  }
  request = created;
  if (!request) return r == kHttpOk ? kHttpFailed : r;
  return kHttpOk;
}

// Returns the server's three-digit status or one of the client's own results. When no usable
// answer came the request is closed, so later reads fail at once; a cancel leaves it open for
// CloseRequest.
int CPelmoRssHttp::SendRequest(LPVOID data, DWORD length, std::int64_t timeoutMs) {
  status = kHttpFailed;
  if (!request) return status;
  ArmWait();
  if (!HttpSendRequestW(request, nullptr, 0, data, length)) {
    if (GetLastError() != ERROR_IO_PENDING) {
      Disarm();
    } else {
      int r = WaitForCompletion(timeoutMs);
      if (r == kHttpCancelled) return r;
      if (r != kHttpOk) {  // a server that never answers: the time-out, not a status
        CloseOwnHandle(request);
        return status = r;
      }
    }
  }
  DWORD code = 0, size = sizeof code;
  // A query that fails counts as 0, which the range check below turns into kHttpFailed.
  if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &size, nullptr)) code = 0;
  // Only a three-digit status passes: a number chosen to read as one of the client's own
  // results (4294967295 is -1, "cancelled") is a failure.
  status = code >= 100 && code <= 999 ? static_cast<int>(code) : kHttpFailed;
  if (status == kHttpFailed) CloseOwnHandle(request);
  return status;
}

bool CPelmoRssHttp::QueryHeader(DWORD level, std::u16string& value) {
  value.clear();
  if (!request) return false;
  DWORD size = 0;
  // The first call passes no buffer and is meant to fail with the size needed; any other outcome
  // means there is no such header.
  if (HttpQueryInfoW(request, level, nullptr, &size, nullptr) || GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return false;
  value.assign(size / sizeof(WCHAR) + 1, u'\0');
  size = static_cast<DWORD>(value.size() * sizeof(WCHAR));
  if (!HttpQueryInfoW(request, level, value.data(), &size, nullptr)) {
    value.clear();
    return false;
  }
  // Sizes are in bytes and the final one leaves out the terminator: 20 bytes are ten characters.
  value.resize(size / sizeof(WCHAR));
  return true;
}

_PELMOHTTP_AUTH* CPelmoRssHttp::OnAuthenticationRequired(LPCWSTR address) {
  std::u16string challenge;
  if (!QueryHeader(HTTP_QUERY_WWW_AUTHENTICATE, challenge)) return nullptr;
  _PELMOHTTP_AUTH* auth = auths.Get(nullptr, address);
  // Only a Basic challenge sets the flag to 1. AddAuthHeader refuses anything else, so a stored
  // password is not sent under another scheme.
  if (auth) auth->schemeFlag = IsBasicChallenge(challenge.data(), challenge.size()) ? 1 : 0;
  return auth;
}

int CPelmoRssHttp::AddAuthHeader(_PELMOHTTP_AUTH* auth) {
  if (!auth || auth->schemeFlag != 1 || !auth->headerLine || !auth->headerLine[0]) return kHttpNoCredential;
  auto line = platform::u16_view(auth->headerLine);
  if (!HttpAddRequestHeadersW(request, auth->headerLine, static_cast<DWORD>(line.size()), HTTP_ADDREQ_FLAG_ADD))
    return kHttpNoCredential;
  return kHttpOk;
}

// The first round goes out without a credential. On 401 the stored one is looked up and a second
// round opens a fresh request with its header; that round's result is final, even another 401. The
// time-out applies to each step, so a call may take several times as long.
int CPelmoRssHttp::Get(LPCWSTR address, int timeoutSeconds) {
  Using use(*this);
  if (!use) return kHttpBusy;
  const std::int64_t t = seconds_to_ms(timeoutSeconds);
  _PELMOHTTP_AUTH* auth = nullptr;
  for (;;) {
    int r = OpenRequest(address, u"GET", t);
    if (r != kHttpOk) return status = r;
    if (auth && (r = AddAuthHeader(auth)) != kHttpOk) return status = r;
    r = SendRequest(nullptr, 0, t);
    // A credential goes out only after the server asked for it, and only once.
    if (auth || r != 401) return r;
    auth = OnAuthenticationRequired(address);
    if (!auth) return r;
  }
}

BOOL CPelmoRssHttp::QueryInfo(DWORD level, LPVOID buffer, LPDWORD bufferLength) {
  Using use(*this);
  if (!use || !request) return FALSE;
  return HttpQueryInfoW(request, level, buffer, bufferLength, nullptr);
}

LONGLONG CPelmoRssHttp::GetContentLength() {
  Using use(*this);
  std::u16string value;
  if (!use || !QueryHeader(HTTP_QUERY_CONTENT_LENGTH, value)) return -1;
  auto n = ParseContentLength(value.data(), value.size());
  if (!n) return -1;
  // A length beyond the signed range is capped, so it cannot turn negative and read as the -1 for
  // "unknown".
  return static_cast<LONGLONG>(std::min<std::uint64_t>(*n, INT64_MAX));
}

// --- bodies ---------------------------------------------------------------------------------

int CPelmoRssHttp::ReadSome(BYTE* buffer, DWORD size, DWORD& got, std::int64_t timeoutMs) {
  got = 0;
  // A member: a read that a cancel leaves running still writes here until the request closes.
  readBuffers = INTERNET_BUFFERSA{};
  readBuffers.dwStructSize = sizeof readBuffers;
  readBuffers.lpvBuffer = buffer;
  readBuffers.dwBufferLength = size;
  ArmWait();
  if (InternetReadFileExA(request, &readBuffers, IRF_ASYNC, reinterpret_cast<DWORD_PTR>(this))) {
    // dwBufferLength is the room before the call and the count of bytes read after it. A count of
    // 0 with kHttpOk is the end of the body.
    got = readBuffers.dwBufferLength;
    return kHttpOk;
  }
  if (GetLastError() != ERROR_IO_PENDING) {
    Disarm();
    return kHttpFailed;
  }
  int r = WaitForCompletion(timeoutMs);
  // After a time-out or cancel the read may still be writing, so callers close the request before
  // they free the buffer.
  if (r != kHttpOk) return r;
  if (asyncError.load()) return kHttpFailed;  // a reset or otherwise broken body
  got = readBuffers.dwBufferLength;
  return kHttpOk;
}

// A body shorter than its announced length was cut: it is never taken as whole.
bool CPelmoRssHttp::BodyCutShort(std::uint64_t total, std::optional<std::uint64_t> announced) const {
  // With 1000 bytes announced and 900 received the body was cut. The answers 204 and 304 have no
  // body, whatever length they name, and without an announced length nothing can be compared.
  return announced && total < *announced && status != 204 && status != 304;
}

std::optional<std::uint64_t> CPelmoRssHttp::AnnouncedLength() {
  std::u16string value;
  if (!QueryHeader(HTTP_QUERY_CONTENT_LENGTH, value)) return std::nullopt;
  return ParseContentLength(value.data(), value.size());
}

void CPelmoRssHttp::FreeBody() {
  if (bodyBlock) PrivateHeapFree(bodyBlock);
  bodyBlock = nullptr;
  // The swap gives the memory back, which clear() would not; body may point into this vector or
  // into bodyBlock, so it is reset with them.
  std::vector<BYTE>().swap(bodyCopy);
  body = nullptr;
  bodyOffset = 0;
  bodyLength = 0;
  bodyRead = false;
}

// Reads the body once and keeps it: later calls return the same pointer and length until the
// request is closed. Returns the length, 0 for an empty body, or a negative result.
int CPelmoRssHttp::ReadResponse(const BYTE** bytes, int timeoutSeconds) {
  Using use(*this);
  if (bytes) *bytes = nullptr;
  if (!use) return kHttpBusy;
  if (bodyRead) {
    if (bytes) *bytes = body;
    return bodyLength;
  }
  if (!request) return kHttpFailed;
  const std::int64_t t = seconds_to_ms(timeoutSeconds);

  const auto announced = AnnouncedLength();
  const auto chunkSize = CPelmoHttpChunks::ChunkSizeFor(announced);
  CPelmoHttpChunks chunks;
  int result = chunkSize ? chunks.Start(*chunkSize) : kHttpNoMemory;
  while (result == kHttpOk) {
    DWORD room = 0;
    BYTE* place = chunks.Place(&room);
    DWORD got = 0;
    // Pieces of at most 2048 bytes, so the message queue is served between them and a cancel is
    // noticed early in a large body.
    result = ReadSome(place, std::min(room, kReadPiece), got, t);
    if (result != kHttpOk || got == 0) break;
    result = chunks.Commit(got);
    if (result == kHttpOk && !PumpMessages()) result = kHttpCancelled;
  }
  Disarm();
  if (result == kHttpOk && BodyCutShort(chunks.Total(), announced)) result = kHttpFailed;
  if (result != kHttpOk || chunks.Total() == 0) {
    // The request closes first: a read that a cancel left running ends before its chunk goes.
    CloseOwnHandle(request);
    chunks.Free();
    return result == kHttpOk ? 0 : result;
  }

  std::u16string value;
  contentType[0] = charset[0] = 0;
  // The headers are read while the request handle is still open; they cannot be asked for after it
  // is closed below.
  if (QueryHeader(HTTP_QUERY_CONTENT_TYPE, value)) ParseContentType(value.data(), value.size(), contentType, charset);
  bool gzip = QueryHeader(HTTP_QUERY_CONTENT_ENCODING, value) && IsGzipEncoding(value.data(), value.size());
  CloseOwnHandle(request);

  std::uint64_t total = chunks.Total();
  body = chunks.Join(&bodyBlock, bodyCopy);
  if (gzip) {
    // The server compressed the body unasked; it is unpacked outside the private heap, within
    // a bound of its own.
    std::vector<BYTE> plain;
    int r = GunzipBody(body, static_cast<std::size_t>(total), kGunzipLimit, plain);
    // The packed body goes before the unpacked one is stored, because FreeBody also empties
    // bodyCopy.
    FreeBody();
    if (r != kHttpOk) return r;
    if (plain.empty()) return 0;
    total = plain.size();
    // Two zero bytes terminate the data even when it is read as 16-bit text. total was taken
    // before, so bodyLength does not count them.
    plain.resize(plain.size() + 2, 0);
    bodyCopy = std::move(plain);
    body = bodyCopy.data();
  }
  // Depends on where the body ended up: only one held in bodyBlock has the offset 4, while an
  // unpacked one lies in bodyCopy and begins at 0.
  bodyOffset = bodyBlock ? 4 : 0;
  bodyLength = static_cast<int>(total);
  bodyRead = true;
  if (bytes) *bytes = body;
  return bodyLength;
}

int CPelmoRssHttp::ProduceText(bool xml, int timeoutSeconds) {
  const TextKind kind = xml ? TextKind::Xml : TextKind::Text;
  // The result is remembered for one kind at a time. Asking for the other kind decodes the same
  // bytes again and overwrites text, so a pointer from ReadText ends with a ReadXml and the other
  // way round.
  if (textKind == kind) return textResult;
  const BYTE* bytes = nullptr;
  int n = ReadResponse(&bytes, timeoutSeconds);
  if (n < 1) return n;
  text.clear();
  int r;
  if (xml) {
    r = DecodeBodyXml(bytes, static_cast<std::size_t>(n), charset, text, codePage);
    if (r > 0) {
      int scan = CheckXmlText(text.data(), r);
      if (scan != 0) {
        // The rejected text stays in the member for the dump, but ReadDecoded hands out a pointer
        // only for a positive result.
        DumpBadXml(scan);
        r = kHttpBadXml;
      }
    }
  } else {
    r = DecodeBodyText(bytes, static_cast<std::size_t>(n), charset, text, codePage);
  }
  if (r == kHttpFailed) text.clear();  // the conversion gave no characters: no text
  textLength = static_cast<int>(text.size());
  textKind = kind;
  textResult = r;
  return r;
}

int CPelmoRssHttp::ReadText(const WCHAR** out, int timeoutSeconds) { return ReadDecoded(false, out, timeoutSeconds); }

int CPelmoRssHttp::ReadXml(const WCHAR** out, int timeoutSeconds) { return ReadDecoded(true, out, timeoutSeconds); }

int CPelmoRssHttp::ReadDecoded(bool xml, const WCHAR** out, int timeoutSeconds) {
  Using use(*this);
  if (out) *out = nullptr;
  if (!use) return kHttpBusy;
  int r = ProduceText(xml, timeoutSeconds);
  if (out && r > 0) *out = text.c_str();
  return r;
}

// Appends the address, the scan's result and the text to "PelmoRssHttp.txt" in the temporary
// folder. An entry that would take the file past its cap starts it over (and is cut to fit).
void CPelmoRssHttp::DumpBadXml(int scanResult) {
  static constexpr WCHAR kMark = 0xFEFF;
  std::u16string path = std::u16string(GetTempFolder()) + u"PelmoRssHttp.txt";
  std::u16string entry = without_user_info(platform::u16_view(url)) + u"\r\nXML invalid format in " +
                         platform::ascii_to_utf16(std::to_string(scanResult)) + u" chars\r\n" + text;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::uint64_t cap_units = kXmlDumpCap / sizeof(WCHAR);
  std::uint64_t units = GetFileSize(file, nullptr) / sizeof(WCHAR);
  // With a cap of 100 units, 90 in the file and an entry of 20, the sum of 110 empties the file.
  // The byte order mark is then written again, as it belongs only at the very beginning.
  if (units > 0 && units + entry.size() > cap_units) {
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
    units = 0;
  }
  std::u16string out;
  if (units == 0) out.push_back(kMark);
  out += entry;
  if (units + out.size() > cap_units) out.resize(static_cast<std::size_t>(cap_units - units));
  SetFilePointer(file, 0, nullptr, FILE_END);
  DWORD written = 0;
  WriteFile(file, out.data(), static_cast<DWORD>(out.size() * sizeof(WCHAR)), &written, nullptr);
  CloseHandle(file);
}

// Writes the body straight to the file and returns its size. An existing file is replaced at once,
// and after any failure during the transfer the file is deleted, so a partial download is not left
// behind. The request is used up either way.
int CPelmoRssHttp::DownloadFile(LPCWSTR path, int timeoutSeconds, DWORD maxBytes) {
  Using use(*this);
  if (!use) return kHttpBusy;
  if (!request) return kHttpFailed;
  HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_ARCHIVE,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return kHttpFileError;
  int result = kHttpOk;
  // Allocated at the first download and kept for the following ones until Disconnect.
  if (!fileBuffer) {
    fileBuffer = static_cast<BYTE*>(PrivateHeapAlloc(kReadPiece));
    fileBufferSize = fileBuffer ? kReadPiece : 0;
    if (!fileBuffer) result = kHttpNoMemory;
  }
  const std::int64_t t = seconds_to_ms(timeoutSeconds);
  const auto announced = AnnouncedLength();
  std::uint64_t written = 0;
  while (result == kHttpOk) {
    DWORD got = 0;
    result = ReadSome(fileBuffer, fileBufferSize, got, t);
    if (result != kHttpOk || got == 0) break;
    // Checked before writing, so the file does not grow past the limit: with 5000 allowed, two
    // pieces of 2048 pass and a third would make 6144. INT32_MAX bounds it too, because the size
    // is returned as an int.
    if (written + got > std::min<DWORD>(maxBytes, INT32_MAX)) {
      result = kHttpFailed;
      break;
    }
    DWORD out = 0;
    // Fewer bytes written than asked, as on full storage, is a failure as well.
    if (!WriteFile(file, fileBuffer, got, &out, nullptr) || out != got) {
      result = kHttpFileError;
      break;
    }
    written += got;
    if (!PumpMessages()) result = kHttpCancelled;
  }
  Disarm();
  if (result == kHttpOk && BodyCutShort(written, announced)) result = kHttpFailed;
  // Closed before the deletion below, since the handle was opened without sharing for deletion.
  CloseHandle(file);
  CloseOwnHandle(request);
  if (result != kHttpOk) {
    DeleteFileW(path);
    return result;
  }
  return static_cast<int>(written);
}

// The caller has to be inside the client. The handles are closed first, the request before its
// connection, and the buffers they may still write to are freed after that.
int CPelmoRssHttp::CloseRequestLocked() {
  CloseOwnHandle(request);
  CloseOwnHandle(connect);
  std::u16string().swap(text);
  textLength = 0;
  textKind = TextKind::None;
  textResult = 0;
  FreeBody();
  contentType[0] = 0;
  charset[0] = 0;
  codePage = 0;
  return kHttpOk;
}

// Closes at once when the client is free or the calling thread is already inside. Otherwise it
// waits up to three seconds for the other thread to leave, and kHttpCancelled then means that
// nothing was closed.
int CPelmoRssHttp::CloseRequest() {
  const std::int64_t deadline = now_ms() + kCloseWaitMs;
  bool cancelled = false;
  for (;;) {
    {
      Using use(*this);
      if (use) return CloseRequestLocked();
      // Another thread is inside: it is asked to stop, and its handles and buffers stay
      // untouched until it has left.
      if (!cancelled) {
        // Sent once only; a second cancel could stay in that thread's queue and end its next wait.
        PostThreadMessageW(use.other(), WM_RSS_CANCEL, 0, 0);
        cancelled = true;
      }
    }
    if (passed(deadline) || WaitUntilFree(left_ms(deadline)) != kHttpOk) return kHttpCancelled;
  }
}
