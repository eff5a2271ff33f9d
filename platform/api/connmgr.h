// The connection manager: programs ask it for a data connection to a destination network and
// poll its status. On this platform the device profile says how it behaves ([connection] in
// device.ini):
//
//   behaviour = connected   the connection is already up: every status is CONNECTED
//               connect     it comes up once polls_until_connected status queries have answered
//                           WAITINGCONNECTION and connect_delay_ms have passed on the clock
//               refuse      establishing a connection fails
//               fail        it waits as with "connect", then answers fail_status (default
//                           CONNECTIONFAILED)
//               drop        it comes up as with "connect", then drops to DISCONNECTED after
//                           drop_after_polls connected answers (default 1) or drop_after_ms
//   statuses = 0x40,0x11,0x10  a script in place of the behaviour's answers: each status query
//               answers the next status of the list (numbers, hexadecimal with 0x), and the last
//               one from then on
//   proxy = host:port       the HTTP proxy the proxy provider reports (none when empty)
//
// A request with a notification window gets its message (wParam the status, lParam the
// request's lParam) when the connection is requested and on each change a status query sees.
// The functions have C linkage so that they can be found by name in the connection library.
#pragma once

#include "platform/api/guid.h"
#include "platform/api/hresult.h"
#include "platform/api/types.h"

// The platform's Internet destination network.
inline constexpr GUID IID_DestNetInternet = {0x436EF144, 0xB4FB, 0x4863, {0xA0, 0x41, 0x8F, 0x90, 0x5A, 0x62, 0xC5, 0x72}};
// The provider that answers proxy configuration messages.
inline constexpr GUID IID_ConnPrv_IProxyExtension = {0xAF96B0BD, 0xA481, 0x482C, {0xA0, 0x94, 0xA8, 0x44, 0x87, 0x67, 0xA0, 0xC0}};

// dwParams
constexpr DWORD CONNMGR_PARAM_GUIDDESTNET = 0x1;
constexpr DWORD CONNMGR_PARAM_MAXCOST = 0x2;
constexpr DWORD CONNMGR_PARAM_MINRCVBW = 0x4;
constexpr DWORD CONNMGR_PARAM_MAXCONNLATENCY = 0x8;

// dwFlags
constexpr DWORD CONNMGR_FLAG_PROXY_HTTP = 0x1;
constexpr DWORD CONNMGR_FLAG_PROXY_WAP = 0x2;
constexpr DWORD CONNMGR_FLAG_PROXY_SOCKS4 = 0x4;
constexpr DWORD CONNMGR_FLAG_PROXY_SOCKS5 = 0x8;

// dwPriority
constexpr DWORD CONNMGR_PRIORITY_VOICE = 0x20000;
constexpr DWORD CONNMGR_PRIORITY_USERINTERACTIVE = 0x08000;
constexpr DWORD CONNMGR_PRIORITY_USERBACKGROUND = 0x02000;
constexpr DWORD CONNMGR_PRIORITY_USERIDLE = 0x00800;
constexpr DWORD CONNMGR_PRIORITY_HIPRIBKGND = 0x00200;
constexpr DWORD CONNMGR_PRIORITY_IDLEBKGND = 0x00080;
constexpr DWORD CONNMGR_PRIORITY_EXTERNALINTERACTIVE = 0x00020;
constexpr DWORD CONNMGR_PRIORITY_LOWBKGND = 0x00008;
constexpr DWORD CONNMGR_PRIORITY_CACHED = 0x00002;
constexpr DWORD CONNMGR_PRIORITY_ALWAYS_ON = 0x00001;

// Connection status.
constexpr DWORD CONNMGR_STATUS_UNKNOWN = 0x00;
constexpr DWORD CONNMGR_STATUS_CONNECTED = 0x10;
constexpr DWORD CONNMGR_STATUS_SUSPENDED = 0x11;
constexpr DWORD CONNMGR_STATUS_DISCONNECTED = 0x20;
constexpr DWORD CONNMGR_STATUS_CONNECTIONFAILED = 0x21;
constexpr DWORD CONNMGR_STATUS_CONNECTIONCANCELED = 0x22;
constexpr DWORD CONNMGR_STATUS_CONNECTIONDISABLED = 0x23;
constexpr DWORD CONNMGR_STATUS_NOPATHTODESTINATION = 0x24;
constexpr DWORD CONNMGR_STATUS_WAITINGFORPATH = 0x25;
constexpr DWORD CONNMGR_STATUS_WAITINGFORPHONE = 0x26;
constexpr DWORD CONNMGR_STATUS_PHONEOFF = 0x27;
constexpr DWORD CONNMGR_STATUS_EXCLUSIVECONFLICT = 0x28;
constexpr DWORD CONNMGR_STATUS_NORESOURCES = 0x29;
constexpr DWORD CONNMGR_STATUS_CONNECTIONLINKFAILED = 0x2A;
constexpr DWORD CONNMGR_STATUS_AUTHENTICATIONFAILED = 0x2B;
constexpr DWORD CONNMGR_STATUS_WAITINGCONNECTION = 0x40;
constexpr DWORD CONNMGR_STATUS_WAITINGFORRESOURCE = 0x41;
constexpr DWORD CONNMGR_STATUS_WAITINGFORNETWORK = 0x42;
constexpr DWORD CONNMGR_STATUS_WAITINGDISCONNECTION = 0x80;
constexpr DWORD CONNMGR_STATUS_WAITINGCONNECTIONABORT = 0x81;

// The request record. It stays in the process, so its window and lParam are pointer-sized;
// callers may give cbSize as this record's size or as 64, the size on the phone.
struct CONNMGR_CONNECTIONINFO {
  DWORD cbSize;
  DWORD dwParams;
  DWORD dwFlags;
  DWORD dwPriority;
  BOOL bExclusive;
  BOOL bDisabled;
  GUID guidDestNet;
  HWND hWnd;
  UINT uMsg;
  LPARAM lParam;
  ULONG ulMaxCost;
  ULONG ulMinRcvBw;
  ULONG ulMaxConnLatency;
};
constexpr DWORD CONNMGR_CONNECTIONINFO_PHONE_SIZE = 64;

// The proxy provider's configuration record (fixed layout, 1288 bytes).
constexpr int CMPROXY_PROXYSERVER_MAXSIZE = 256;
constexpr int CMPROXY_USERNAME_MAXSIZE = 32;
constexpr int CMPROXY_PASSWORD_MAXSIZE = 32;
constexpr int CMPROXY_EXTRAINFO_MAXSIZE = 256;
constexpr int CMPROXY_PROXYOVERRIDE_MAXSIZE = 64;
struct PROXY_CONFIG {
  DWORD dwType;  // CONNMGR_FLAG_PROXY_*
  BOOL dwEnable;
  WCHAR szProxyServer[CMPROXY_PROXYSERVER_MAXSIZE];
  WCHAR szUsername[CMPROXY_USERNAME_MAXSIZE];
  WCHAR szPassword[CMPROXY_PASSWORD_MAXSIZE];
  WCHAR szProxyExtraInfo[CMPROXY_EXTRAINFO_MAXSIZE];
  WCHAR szProxyOverride[CMPROXY_PROXYOVERRIDE_MAXSIZE];
};
static_assert(sizeof(PROXY_CONFIG) == 1288);

extern "C" {

HRESULT ConnMgrEstablishConnection(CONNMGR_CONNECTIONINFO* info, HANDLE* connection);
// Waits up to timeout_ms on the platform clock; S_OK once connected, E_FAIL when the request
// fails or the time runs out (the handle stays valid until released).
HRESULT ConnMgrEstablishConnectionSync(CONNMGR_CONNECTIONINFO* info, HANDLE* connection, DWORD timeout_ms,
                                       DWORD* status);
HRESULT ConnMgrConnectionStatus(HANDLE connection, DWORD* status);
HRESULT ConnMgrReleaseConnection(HANDLE connection, LONG cache);
// Maps an http or https address to the destination network (the Internet network).
HRESULT ConnMgrMapURL(LPCWSTR url, GUID* network, DWORD* index);
// Only the proxy provider's configuration query (PROXY_CONFIG) is answered.
HRESULT ConnMgrProviderMessage(HANDLE connection, const GUID* provider, DWORD* index, DWORD message1,
                               DWORD message2, BYTE* parameters, ULONG parameters_size);

}  // extern "C"
