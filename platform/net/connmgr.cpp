// The connection manager stand-in: connections behave as the device profile says.
#include "platform/api/connmgr.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/handles.h"
#include "platform/base/text.h"
#include "platform/device/device.h"
#include "platform/net/net_text.h"
#include "platform/net/url.h"

// The windowing library posts the notification messages; a program without windows has none.
BOOL PostMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam) __attribute__((weak));

namespace {

using namespace platform;

// Refuse is turned down when the connection is asked for, so it gets no handle. Connect, Fail and
// Drop first report waiting, then end as connected, as fail_status, or as connected and later
// disconnected.
enum class Behaviour { Connected, Connect, Refuse, Fail, Drop };

struct Profile {
  Behaviour behaviour = Behaviour::Connected;
  long polls_until_connected = 1;
  long connect_delay_ms = 0;
  DWORD fail_status = CONNMGR_STATUS_CONNECTIONFAILED;
  long drop_after_polls = 1;
  long drop_after_ms = 0;
  std::vector<DWORD> statuses;  // the script, when the profile gives one
  // Empty unless the profile names one. ConnMgrProviderMessage reads it; the connection requests
  // do not use it.
  std::string proxy;
};

// "0x40, 0x2B,16": the numbers of the list; entries that are not numbers are left out.
std::vector<DWORD> parse_statuses(const std::string& text) {
  std::vector<DWORD> out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = text.find(',', i);
    if (end == std::string::npos) end = text.size();
    std::string entry(net::trim_blanks(std::string_view(text).substr(i, end - i)));
    char* stop = nullptr;
    // Base 0 takes hexadecimal, octal and decimal: "0x2B" gives 43, "16" gives 16, and "010" gives
    // 8.
    unsigned long value = std::strtoul(entry.c_str(), &stop, 0);
    // The whole entry must be used up, so "12x" is left out instead of counting as 12, and so is a
    // number that does not fit in a DWORD.
    if (!entry.empty() && stop && *stop == '\0' && value <= 0xFFFFFFFFul) out.push_back(static_cast<DWORD>(value));
    i = end + 1;
  }
  return out;
}

// Read anew at each call, so a running request keeps the copy it was made with. Without a device
// the defaults stand, and an unknown behaviour word leaves Connected.
Profile read_profile() {
  Profile p;
  auto d = current_device();
  if (!d) return p;
  std::string b = ascii_lower(d->setting("connection", "behaviour", "connected"));
  if (b == "connect") p.behaviour = Behaviour::Connect;
  else if (b == "refuse") p.behaviour = Behaviour::Refuse;
  else if (b == "fail") p.behaviour = Behaviour::Fail;
  else if (b == "drop") p.behaviour = Behaviour::Drop;
  // Negative counts and delays become 0, so evaluate() can compare them without a sign check.
  p.polls_until_connected = std::max(0L, d->setting_int("connection", "polls_until_connected", 1));
  p.connect_delay_ms = std::max(0L, d->setting_int("connection", "connect_delay_ms", 0));
  p.fail_status = static_cast<DWORD>(d->setting_int("connection", "fail_status", CONNMGR_STATUS_CONNECTIONFAILED));
  p.drop_after_polls = std::max(0L, d->setting_int("connection", "drop_after_polls", 1));
  p.drop_after_ms = std::max(0L, d->setting_int("connection", "drop_after_ms", 0));
  p.statuses = parse_statuses(d->setting("connection", "statuses", ""));
  p.proxy = d->setting("connection", "proxy", "");
  return p;
}

// The object behind a connection handle. A status is worked out when someone asks, from the poll
// count and the clock; no timer runs here. m_ guards the counters, the drop marks and last_, which
// several threads may reach through one handle.
class ConnectionRequest final : public KernelObject {
 public:
  ConnectionRequest(Profile profile, HWND window, UINT message, LPARAM lparam)
      : profile_(std::move(profile)), window_(window), message_(message), lparam_(lparam),
        start_tick_(current_clock().tick_ms()) {}

  // The status a query sees now; each query counts as one poll.
  DWORD poll() {
    DWORD status;
    {
      std::lock_guard g(m_);
      ++polls_;
      status = evaluate();
      // An unchanged status is returned without a message, so the window hears of changes and not
      // of every poll.
      if (status == last_) return status;
      last_ = status;
    }
    // Posted after the lock is released, so that m_ is not held during a call into the windowing
    // library.
    post(status);
    return status;
  }

  // What a query would see, without counting one (for the notification at the start).
  DWORD peek() {
    std::lock_guard g(m_);
    // Storing the status in last_ keeps the first poll() from posting the same one again.
    return last_ = evaluate();
  }

  void post(DWORD status) const {
    // A weak function that was not linked has a null address, hence the test of PostMessageW
    // itself. The status travels as wparam.
    if (window_ && message_ && PostMessageW) PostMessageW(window_, message_, status, lparam_);
  }

  // Milliseconds until the time-based part of the behaviour changes the status, if it will.
  std::optional<std::int64_t> next_change_ms() {
    std::lock_guard g(m_);
    std::int64_t elapsed = current_clock().tick_ms() - start_tick_;
    if (!profile_.statuses.empty() || profile_.behaviour == Behaviour::Connected ||
        profile_.behaviour == Behaviour::Refuse)
      return std::nullopt;
    // With a delay of 500 ms and 200 ms gone, the answer is 300. Once the delay is over, what
    // remains depends on polls, which sleeping would not bring nearer.
    if (elapsed < profile_.connect_delay_ms) return profile_.connect_delay_ms - elapsed;
    return std::nullopt;
  }

 private:
  // Call with m_ held: it reads polls_ and may set the drop marks. A script of statuses overrides
  // the behaviour altogether.
  DWORD evaluate() {
    if (!profile_.statuses.empty()) {
      // With the script 64, 43, 16, the peek at the start (polls_ 0) and the first poll both see
      // 64, the second sees 43, and the third and later ones see 16.
      std::size_t index = static_cast<std::size_t>(std::max(polls_, 1L) - 1);
      return profile_.statuses[std::min(index, profile_.statuses.size() - 1)];
    }
    if (profile_.behaviour == Behaviour::Connected) return CONNMGR_STATUS_CONNECTED;
    std::int64_t now = current_clock().tick_ms();
    // Both conditions must hold. With polls_until_connected at 1 and no delay, poll 1 still waits
    // and poll 2 gets through.
    bool waited = polls_ > profile_.polls_until_connected && now - start_tick_ >= profile_.connect_delay_ms;
    if (!waited) return CONNMGR_STATUS_WAITINGCONNECTION;
    if (profile_.behaviour == Behaviour::Fail) return profile_.fail_status;
    if (profile_.behaviour == Behaviour::Drop) {
      // The drop is measured from the first evaluation that finds the connection up, not from the
      // moment the delay ran out.
      if (!up_tick_) {
        up_tick_ = now;
        up_polls_ = polls_;
      }
      // A drop time above 0 takes the place of the poll count. Otherwise, with drop_after_polls at
      // 1, a connection first seen up at poll 2 is dropped at poll 3.
      bool dropped = profile_.drop_after_ms > 0 ? now - *up_tick_ >= profile_.drop_after_ms
                                                : polls_ - up_polls_ >= profile_.drop_after_polls;
      if (dropped) return CONNMGR_STATUS_DISCONNECTED;
    }
    return CONNMGR_STATUS_CONNECTED;
  }

  std::mutex m_;
  Profile profile_;
  HWND window_;
  UINT message_;
  LPARAM lparam_;
  std::int64_t start_tick_;
  long polls_ = 0;
  std::optional<std::int64_t> up_tick_;
  long up_polls_ = 0;
  DWORD last_ = CONNMGR_STATUS_UNKNOWN;
};

std::shared_ptr<ConnectionRequest> find_request(HANDLE h) { return lookup_handle_as<ConnectionRequest>(h); }

// The statuses that make the synchronous call give up. Any other one, apart from connected, keeps
// it polling.
bool ends_wait(DWORD status) {
  switch (status) {
    case CONNMGR_STATUS_DISCONNECTED:
    case CONNMGR_STATUS_CONNECTIONFAILED:
    case CONNMGR_STATUS_CONNECTIONCANCELED:
    case CONNMGR_STATUS_CONNECTIONDISABLED:
    case CONNMGR_STATUS_NOPATHTODESTINATION:
    case CONNMGR_STATUS_PHONEOFF:
    case CONNMGR_STATUS_EXCLUSIVECONFLICT:
    case CONNMGR_STATUS_CONNECTIONLINKFAILED:
    case CONNMGR_STATUS_AUTHENTICATIONFAILED:
    case CONNMGR_STATUS_WAITINGCONNECTIONABORT:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" {

HRESULT ConnMgrEstablishConnection(CONNMGR_CONNECTIONINFO* info, HANDLE* connection) {
  if (!info || !connection) return E_INVALIDARG;
  if (info->cbSize != sizeof(CONNMGR_CONNECTIONINFO) && info->cbSize != CONNMGR_CONNECTIONINFO_PHONE_SIZE)
    return E_INVALIDARG;
  *connection = nullptr;
  Profile p = read_profile();
  // Refused before a handle exists, so the caller has nothing to release.
  if (p.behaviour == Behaviour::Refuse) return E_FAIL;
  auto request = std::make_shared<ConnectionRequest>(p, info->hWnd, info->uMsg, info->lParam);
  *connection = insert_handle(request);
  // The handle is stored before the message goes out, so a window that reacts at once can already
  // use it.
  request->post(request->peek());
  return S_OK;
}

HRESULT ConnMgrEstablishConnectionSync(CONNMGR_CONNECTIONINFO* info, HANDLE* connection, DWORD timeout_ms,
                                       DWORD* status) {
  if (!status) return E_INVALIDARG;
  *status = CONNMGR_STATUS_UNKNOWN;
  HRESULT hr = ConnMgrEstablishConnection(info, connection);
  if (FAILED(hr)) return hr;
  auto request = find_request(*connection);
  // -1 stands for no deadline.
  std::int64_t deadline = timeout_ms == INFINITE ? -1 : current_clock().tick_ms() + timeout_ms;
  for (;;) {
    *status = request->poll();
    if (*status == CONNMGR_STATUS_CONNECTED) return S_OK;
    // The handle stays in *connection after this failure and after a time-out, and remains open
    // until ConnMgrReleaseConnection.
    if (ends_wait(*status)) return E_FAIL;
    std::int64_t now = current_clock().tick_ms();
    // Tested after the poll, so a time-out of 0 still gets one look at the status.
    if (deadline >= 0 && now >= deadline) return E_FAIL;
    // Polls count at once; a delay of the profile is waited out on the platform clock.
    if (auto wait = request->next_change_ms()) {
      std::int64_t ms = deadline >= 0 ? std::min(*wait, deadline - now) : *wait;
      // The sleep ends at the deadline if that comes first, and lasts at least 1 ms.
      sleep_ms(static_cast<DWORD>(std::max<std::int64_t>(ms, 1)));
    }
  }
}

HRESULT ConnMgrConnectionStatus(HANDLE connection, DWORD* status) {
  if (!status) return E_INVALIDARG;
  auto request = find_request(connection);
  if (!request) return E_INVALIDARG;
  *status = request->poll();
  return S_OK;
}

HRESULT ConnMgrReleaseConnection(HANDLE connection, LONG) {
  // Checked first, so that a handle which does not lead to a connection request is not closed
  // here.
  if (!find_request(connection)) return E_INVALIDARG;
  close_handle(connection);
  return S_OK;
}

HRESULT ConnMgrMapURL(LPCWSTR url, GUID* network, DWORD* index) {
  if (!url || !network) return E_INVALIDARG;
  if (index && *index > 0) return E_FAIL;  // one mapping only
  auto parts = net::split_url(u16_view(url));
  if (!parts || parts->host.empty() ||
      (parts->scheme_number != INTERNET_SCHEME_HTTP && parts->scheme_number != INTERNET_SCHEME_HTTPS))
    return E_FAIL;
  *network = IID_DestNetInternet;
  return S_OK;
}

HRESULT ConnMgrProviderMessage(HANDLE connection, const GUID* provider, DWORD*, DWORD, DWORD, BYTE* parameters,
                               ULONG parameters_size) {
  if (!provider || !parameters) return E_INVALIDARG;
  // A null connection is accepted, because the answer comes from the profile and not from a
  // request.
  if (connection && !find_request(connection)) return E_INVALIDARG;
  if (!IsEqualGUID(*provider, IID_ConnPrv_IProxyExtension) || parameters_size != sizeof(PROXY_CONFIG))
    return E_INVALIDARG;
  Profile p = read_profile();
  if (p.proxy.empty()) return E_FAIL;
  // Filled as a zeroed local and then copied as bytes, since the caller's BYTE buffer need not be
  // aligned for the structure.
  PROXY_CONFIG config{};
  config.dwType = CONNMGR_FLAG_PROXY_HTTP;
  config.dwEnable = TRUE;
  copy_to_buffer(utf8_to_utf16(p.proxy), config.szProxyServer, CMPROXY_PROXYSERVER_MAXSIZE);
  std::memcpy(parameters, &config, sizeof config);
  return S_OK;
}

}  // extern "C"
