// The HTTP client: session, connection and request handles in a tree, synchronous or
// asynchronous requests with status callbacks, response headers as received, URL helpers.
//
// Defaults of the platform client: redirects are followed unless a request carries
// INTERNET_FLAG_NO_AUTO_REDIRECT; no cookies are kept; HTTPS verifies the server's chain and
// host name against the system's CA bundle plus the certificates the device adds ([network]
// ca_file and ca_dir in device.ini); the preconfigured access type is direct (proxies come only
// from the caller, never from the host's environment); a time-out that no caller set is
// INTERNET_DEFAULT_TIMEOUT_MS. Closing a handle from another thread aborts a call blocked on it:
// that call fails with ERROR_INTERNET_OPERATION_CANCELLED.
#pragma once

#include "platform/api/errors.h"
#include "platform/api/types.h"

PLATFORM_DECLARE_HANDLE(HINTERNET);
using LPHINTERNET = HINTERNET*;
using INTERNET_PORT = WORD;

// Errors of the client.
constexpr DWORD INTERNET_ERROR_BASE = 12000;
constexpr DWORD ERROR_INTERNET_OUT_OF_HANDLES = 12001;
constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
constexpr DWORD ERROR_INTERNET_EXTENDED_ERROR = 12003;
constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_PROTOCOL_NOT_FOUND = 12008;
constexpr DWORD ERROR_INTERNET_INVALID_OPTION = 12009;
constexpr DWORD ERROR_INTERNET_BAD_OPTION_LENGTH = 12010;
constexpr DWORD ERROR_INTERNET_OPTION_NOT_SETTABLE = 12011;
constexpr DWORD ERROR_INTERNET_SHUTDOWN = 12012;
constexpr DWORD ERROR_INTERNET_LOGIN_FAILURE = 12015;
constexpr DWORD ERROR_INTERNET_INVALID_OPERATION = 12016;
constexpr DWORD ERROR_INTERNET_OPERATION_CANCELLED = 12017;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_STATE = 12019;
constexpr DWORD ERROR_INTERNET_REQUEST_PENDING = 12026;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr DWORD ERROR_INTERNET_CONNECTION_RESET = 12031;
constexpr DWORD ERROR_INTERNET_SEC_CERT_DATE_INVALID = 12037;
constexpr DWORD ERROR_INTERNET_SEC_CERT_CN_INVALID = 12038;
constexpr DWORD ERROR_INTERNET_INVALID_CA = 12045;
constexpr DWORD ERROR_INTERNET_SEC_CERT_ERRORS = 12055;
constexpr DWORD ERROR_HTTP_HEADER_NOT_FOUND = 12150;
constexpr DWORD ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
constexpr DWORD ERROR_HTTP_INVALID_HEADER = 12153;
constexpr DWORD ERROR_HTTP_INVALID_QUERY_REQUEST = 12154;
constexpr DWORD ERROR_HTTP_HEADER_ALREADY_EXISTS = 12155;
constexpr DWORD ERROR_HTTP_REDIRECT_FAILED = 12156;
constexpr DWORD ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157;

// InternetOpen access types and flags.
constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;
constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY = 4;

// Handle and request flags.
constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000;
constexpr DWORD INTERNET_FLAG_RAW_DATA = 0x40000000;
constexpr DWORD INTERNET_FLAG_EXISTING_CONNECT = 0x20000000;
constexpr DWORD INTERNET_FLAG_ASYNC = 0x10000000;
constexpr DWORD INTERNET_FLAG_PASSIVE = 0x08000000;
constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000;
constexpr DWORD INTERNET_FLAG_DONT_CACHE = INTERNET_FLAG_NO_CACHE_WRITE;
constexpr DWORD INTERNET_FLAG_MAKE_PERSISTENT = 0x02000000;
constexpr DWORD INTERNET_FLAG_FROM_CACHE = 0x01000000;
constexpr DWORD INTERNET_FLAG_OFFLINE = INTERNET_FLAG_FROM_CACHE;
constexpr DWORD INTERNET_FLAG_SECURE = 0x00800000;
constexpr DWORD INTERNET_FLAG_KEEP_CONNECTION = 0x00400000;
constexpr DWORD INTERNET_FLAG_NO_AUTO_REDIRECT = 0x00200000;
constexpr DWORD INTERNET_FLAG_READ_PREFETCH = 0x00100000;
constexpr DWORD INTERNET_FLAG_NO_COOKIES = 0x00080000;
constexpr DWORD INTERNET_FLAG_NO_AUTH = 0x00040000;
constexpr DWORD INTERNET_FLAG_CACHE_IF_NET_FAIL = 0x00010000;
constexpr DWORD INTERNET_FLAG_RESYNCHRONIZE = 0x00000800;
constexpr DWORD INTERNET_FLAG_HYPERLINK = 0x00000400;
constexpr DWORD INTERNET_FLAG_NO_UI = 0x00000200;
constexpr DWORD INTERNET_FLAG_PRAGMA_NOCACHE = 0x00000100;
constexpr DWORD INTERNET_FLAG_CACHE_ASYNC = 0x00000080;
constexpr DWORD INTERNET_FLAG_FORMS_SUBMIT = 0x00000040;
constexpr DWORD INTERNET_FLAG_NEED_FILE = 0x00000010;

// Services of InternetConnect.
constexpr DWORD INTERNET_SERVICE_FTP = 1;
constexpr DWORD INTERNET_SERVICE_GOPHER = 2;
constexpr DWORD INTERNET_SERVICE_HTTP = 3;

constexpr INTERNET_PORT INTERNET_INVALID_PORT_NUMBER = 0;
constexpr INTERNET_PORT INTERNET_DEFAULT_FTP_PORT = 21;
constexpr INTERNET_PORT INTERNET_DEFAULT_GOPHER_PORT = 70;
constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;

// Time-outs of this client where the caller set none.
constexpr DWORD INTERNET_DEFAULT_TIMEOUT_MS = 60000;

// Options (InternetSetOption / InternetQueryOption).
constexpr DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;
constexpr DWORD INTERNET_OPTION_CONNECT_RETRIES = 3;
constexpr DWORD INTERNET_OPTION_SEND_TIMEOUT = 5;
constexpr DWORD INTERNET_OPTION_CONTROL_SEND_TIMEOUT = INTERNET_OPTION_SEND_TIMEOUT;
constexpr DWORD INTERNET_OPTION_RECEIVE_TIMEOUT = 6;
constexpr DWORD INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT = INTERNET_OPTION_RECEIVE_TIMEOUT;
constexpr DWORD INTERNET_OPTION_DATA_SEND_TIMEOUT = 7;
constexpr DWORD INTERNET_OPTION_DATA_RECEIVE_TIMEOUT = 8;
constexpr DWORD INTERNET_OPTION_PROXY = 38;
constexpr DWORD INTERNET_OPTION_SETTINGS_CHANGED = 39;
constexpr DWORD INTERNET_OPTION_END_BROWSER_SESSION = 42;

struct INTERNET_PROXY_INFO {
  DWORD dwAccessType;
  LPCWSTR lpszProxy;
  LPCWSTR lpszProxyBypass;
};
using LPINTERNET_PROXY_INFO = INTERNET_PROXY_INFO*;

// Additional headers and HttpAddRequestHeaders modifiers.
constexpr DWORD HTTP_ADDREQ_FLAG_ADD_IF_NEW = 0x10000000;
constexpr DWORD HTTP_ADDREQ_FLAG_ADD = 0x20000000;
constexpr DWORD HTTP_ADDREQ_FLAG_REPLACE = 0x80000000;

// HttpQueryInfo levels and modifiers.
constexpr DWORD HTTP_QUERY_MIME_VERSION = 0;
constexpr DWORD HTTP_QUERY_CONTENT_TYPE = 1;
constexpr DWORD HTTP_QUERY_CONTENT_TRANSFER_ENCODING = 2;
constexpr DWORD HTTP_QUERY_CONTENT_ID = 3;
constexpr DWORD HTTP_QUERY_CONTENT_DESCRIPTION = 4;
constexpr DWORD HTTP_QUERY_CONTENT_LENGTH = 5;
constexpr DWORD HTTP_QUERY_CONTENT_LANGUAGE = 6;
constexpr DWORD HTTP_QUERY_ALLOW = 7;
constexpr DWORD HTTP_QUERY_PUBLIC = 8;
constexpr DWORD HTTP_QUERY_DATE = 9;
constexpr DWORD HTTP_QUERY_EXPIRES = 10;
constexpr DWORD HTTP_QUERY_LAST_MODIFIED = 11;
constexpr DWORD HTTP_QUERY_MESSAGE_ID = 12;
constexpr DWORD HTTP_QUERY_URI = 13;
constexpr DWORD HTTP_QUERY_DERIVED_FROM = 14;
constexpr DWORD HTTP_QUERY_COST = 15;
constexpr DWORD HTTP_QUERY_LINK = 16;
constexpr DWORD HTTP_QUERY_PRAGMA = 17;
constexpr DWORD HTTP_QUERY_VERSION = 18;
constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;
constexpr DWORD HTTP_QUERY_STATUS_TEXT = 20;
constexpr DWORD HTTP_QUERY_RAW_HEADERS = 21;
constexpr DWORD HTTP_QUERY_RAW_HEADERS_CRLF = 22;
constexpr DWORD HTTP_QUERY_CONNECTION = 23;
constexpr DWORD HTTP_QUERY_ACCEPT = 24;
constexpr DWORD HTTP_QUERY_ACCEPT_CHARSET = 25;
constexpr DWORD HTTP_QUERY_ACCEPT_ENCODING = 26;
constexpr DWORD HTTP_QUERY_ACCEPT_LANGUAGE = 27;
constexpr DWORD HTTP_QUERY_AUTHORIZATION = 28;
constexpr DWORD HTTP_QUERY_CONTENT_ENCODING = 29;
constexpr DWORD HTTP_QUERY_FORWARDED = 30;
constexpr DWORD HTTP_QUERY_FROM = 31;
constexpr DWORD HTTP_QUERY_IF_MODIFIED_SINCE = 32;
constexpr DWORD HTTP_QUERY_LOCATION = 33;
constexpr DWORD HTTP_QUERY_ORIG_URI = 34;
constexpr DWORD HTTP_QUERY_REFERER = 35;
constexpr DWORD HTTP_QUERY_RETRY_AFTER = 36;
constexpr DWORD HTTP_QUERY_SERVER = 37;
constexpr DWORD HTTP_QUERY_TITLE = 38;
constexpr DWORD HTTP_QUERY_USER_AGENT = 39;
constexpr DWORD HTTP_QUERY_WWW_AUTHENTICATE = 40;
constexpr DWORD HTTP_QUERY_PROXY_AUTHENTICATE = 41;
constexpr DWORD HTTP_QUERY_ACCEPT_RANGES = 42;
constexpr DWORD HTTP_QUERY_SET_COOKIE = 43;
constexpr DWORD HTTP_QUERY_COOKIE = 44;
constexpr DWORD HTTP_QUERY_REQUEST_METHOD = 45;
constexpr DWORD HTTP_QUERY_REFRESH = 46;
constexpr DWORD HTTP_QUERY_CONTENT_DISPOSITION = 47;
constexpr DWORD HTTP_QUERY_AGE = 48;
constexpr DWORD HTTP_QUERY_CACHE_CONTROL = 49;
constexpr DWORD HTTP_QUERY_CONTENT_BASE = 50;
constexpr DWORD HTTP_QUERY_CONTENT_LOCATION = 51;
constexpr DWORD HTTP_QUERY_CONTENT_MD5 = 52;
constexpr DWORD HTTP_QUERY_CONTENT_RANGE = 53;
constexpr DWORD HTTP_QUERY_ETAG = 54;
constexpr DWORD HTTP_QUERY_HOST = 55;
constexpr DWORD HTTP_QUERY_IF_MATCH = 56;
constexpr DWORD HTTP_QUERY_IF_NONE_MATCH = 57;
constexpr DWORD HTTP_QUERY_IF_RANGE = 58;
constexpr DWORD HTTP_QUERY_IF_UNMODIFIED_SINCE = 59;
constexpr DWORD HTTP_QUERY_MAX_FORWARDS = 60;
constexpr DWORD HTTP_QUERY_PROXY_AUTHORIZATION = 61;
constexpr DWORD HTTP_QUERY_RANGE = 62;
constexpr DWORD HTTP_QUERY_TRANSFER_ENCODING = 63;
constexpr DWORD HTTP_QUERY_UPGRADE = 64;
constexpr DWORD HTTP_QUERY_VARY = 65;
constexpr DWORD HTTP_QUERY_VIA = 66;
constexpr DWORD HTTP_QUERY_WARNING = 67;
constexpr DWORD HTTP_QUERY_CUSTOM = 65535;
constexpr DWORD HTTP_QUERY_HEADER_MASK = 0x0000FFFF;
constexpr DWORD HTTP_QUERY_MODIFIER_FLAGS_MASK = 0xF0000000;
constexpr DWORD HTTP_QUERY_FLAG_COALESCE = 0x10000000;
constexpr DWORD HTTP_QUERY_FLAG_NUMBER = 0x20000000;
constexpr DWORD HTTP_QUERY_FLAG_SYSTEMTIME = 0x40000000;
constexpr DWORD HTTP_QUERY_FLAG_REQUEST_HEADERS = 0x80000000;

// Status callback.
constexpr DWORD INTERNET_STATUS_RESOLVING_NAME = 10;
constexpr DWORD INTERNET_STATUS_NAME_RESOLVED = 11;
constexpr DWORD INTERNET_STATUS_CONNECTING_TO_SERVER = 20;
constexpr DWORD INTERNET_STATUS_CONNECTED_TO_SERVER = 21;
constexpr DWORD INTERNET_STATUS_SENDING_REQUEST = 30;
constexpr DWORD INTERNET_STATUS_REQUEST_SENT = 31;
constexpr DWORD INTERNET_STATUS_RECEIVING_RESPONSE = 40;
constexpr DWORD INTERNET_STATUS_RESPONSE_RECEIVED = 41;
constexpr DWORD INTERNET_STATUS_CLOSING_CONNECTION = 50;
constexpr DWORD INTERNET_STATUS_CONNECTION_CLOSED = 51;
constexpr DWORD INTERNET_STATUS_HANDLE_CREATED = 60;
constexpr DWORD INTERNET_STATUS_HANDLE_CLOSING = 70;
constexpr DWORD INTERNET_STATUS_REQUEST_COMPLETE = 100;
constexpr DWORD INTERNET_STATUS_REDIRECT = 110;

// Handed with HANDLE_CREATED (dwResult is the new handle) and REQUEST_COMPLETE (dwResult is
// TRUE or FALSE, dwError the error of a failed call).
struct INTERNET_ASYNC_RESULT {
  DWORD_PTR dwResult;
  DWORD dwError;
};
using LPINTERNET_ASYNC_RESULT = INTERNET_ASYNC_RESULT*;

using INTERNET_STATUS_CALLBACK = void (*)(HINTERNET handle, DWORD_PTR context, DWORD status,
                                          LPVOID status_information, DWORD status_information_length);
using LPINTERNET_STATUS_CALLBACK = INTERNET_STATUS_CALLBACK*;
inline INTERNET_STATUS_CALLBACK const INTERNET_INVALID_STATUS_CALLBACK =
    reinterpret_cast<INTERNET_STATUS_CALLBACK>(static_cast<intptr_t>(-1));

// InternetReadFileEx.
constexpr DWORD IRF_ASYNC = 0x00000001;
constexpr DWORD IRF_SYNC = 0x00000004;
constexpr DWORD IRF_USE_CONTEXT = 0x00000008;
constexpr DWORD IRF_NO_WAIT = 0x00000008;

struct INTERNET_BUFFERSA {
  DWORD dwStructSize;
  INTERNET_BUFFERSA* Next;
  LPCSTR lpcszHeader;
  DWORD dwHeadersLength;
  DWORD dwHeadersTotal;
  LPVOID lpvBuffer;
  DWORD dwBufferLength;
  DWORD dwBufferTotal;
  DWORD dwOffsetLow;
  DWORD dwOffsetHigh;
};
using LPINTERNET_BUFFERSA = INTERNET_BUFFERSA*;

// URLs.
enum INTERNET_SCHEME : int {
  INTERNET_SCHEME_PARTIAL = -2,
  INTERNET_SCHEME_UNKNOWN = -1,
  INTERNET_SCHEME_DEFAULT = 0,
  INTERNET_SCHEME_FTP = 1,
  INTERNET_SCHEME_GOPHER = 2,
  INTERNET_SCHEME_HTTP = 3,
  INTERNET_SCHEME_HTTPS = 4,
  INTERNET_SCHEME_FILE = 5,
  INTERNET_SCHEME_NEWS = 6,
  INTERNET_SCHEME_MAILTO = 7,
};

// Component buffers: a buffer with a size copies the part there (the size becomes its length);
// no buffer but a non-zero size points into the URL; both zero leave the part out. When the
// extra information is left out, the query stays in the path.
struct URL_COMPONENTSW {
  DWORD dwStructSize;
  LPWSTR lpszScheme;
  DWORD dwSchemeLength;
  INTERNET_SCHEME nScheme;
  LPWSTR lpszHostName;
  DWORD dwHostNameLength;
  INTERNET_PORT nPort;
  LPWSTR lpszUserName;
  DWORD dwUserNameLength;
  LPWSTR lpszPassword;
  DWORD dwPasswordLength;
  LPWSTR lpszUrlPath;
  DWORD dwUrlPathLength;
  LPWSTR lpszExtraInfo;
  DWORD dwExtraInfoLength;
};
using LPURL_COMPONENTSW = URL_COMPONENTSW*;
using URL_COMPONENTS = URL_COMPONENTSW;
using LPURL_COMPONENTS = LPURL_COMPONENTSW;

// InternetCrackUrl and InternetCanonicalizeUrl flags. When cracking, ICU_DECODE and ICU_ESCAPE
// decode the user name and password; host, path and query keep their escapes, so that the
// request goes to the address as written.
constexpr DWORD ICU_ESCAPE = 0x80000000;
constexpr DWORD ICU_USERNAME = 0x40000000;
constexpr DWORD ICU_NO_ENCODE = 0x20000000;
constexpr DWORD ICU_DECODE = 0x10000000;
constexpr DWORD ICU_NO_META = 0x08000000;
constexpr DWORD ICU_ENCODE_SPACES_ONLY = 0x04000000;
constexpr DWORD ICU_BROWSER_MODE = 0x02000000;
constexpr DWORD ICU_ENCODE_PERCENT = 0x00001000;

// InternetGetConnectedState.
constexpr DWORD INTERNET_CONNECTION_MODEM = 0x01;
constexpr DWORD INTERNET_CONNECTION_LAN = 0x02;
constexpr DWORD INTERNET_CONNECTION_PROXY = 0x04;
constexpr DWORD INTERNET_CONNECTION_OFFLINE = 0x20;
constexpr DWORD INTERNET_CONNECTION_CONFIGURED = 0x40;

HINTERNET InternetOpenW(LPCWSTR agent, DWORD access_type, LPCWSTR proxy, LPCWSTR proxy_bypass, DWORD flags);
inline HINTERNET InternetOpen(LPCWSTR a, DWORD t, LPCWSTR p, LPCWSTR b, DWORD f) { return InternetOpenW(a, t, p, b, f); }

HINTERNET InternetConnectW(HINTERNET session, LPCWSTR server, INTERNET_PORT port, LPCWSTR user_name,
                           LPCWSTR password, DWORD service, DWORD flags, DWORD_PTR context);
inline HINTERNET InternetConnect(HINTERNET s, LPCWSTR n, INTERNET_PORT p, LPCWSTR u, LPCWSTR pw, DWORD sv, DWORD f,
                                 DWORD_PTR c) {
  return InternetConnectW(s, n, p, u, pw, sv, f, c);
}

HINTERNET HttpOpenRequestW(HINTERNET connection, LPCWSTR verb, LPCWSTR object_name, LPCWSTR version,
                           LPCWSTR referrer, LPCWSTR* accept_types, DWORD flags, DWORD_PTR context);
inline HINTERNET HttpOpenRequest(HINTERNET c, LPCWSTR v, LPCWSTR o, LPCWSTR ver, LPCWSTR r, LPCWSTR* a, DWORD f,
                                 DWORD_PTR ctx) {
  return HttpOpenRequestW(c, v, o, ver, r, a, f, ctx);
}

// Header text: lines ending in "\r\n" (the last one may omit it); length in characters, or
// (DWORD)-1 for a NUL-terminated text.
BOOL HttpAddRequestHeadersW(HINTERNET request, LPCWSTR headers, DWORD headers_length, DWORD modifiers);
inline BOOL HttpAddRequestHeaders(HINTERNET r, LPCWSTR h, DWORD l, DWORD m) { return HttpAddRequestHeadersW(r, h, l, m); }

// Sends the request and reads the response's status line and headers. On an asynchronous
// session (and a request with a context) it fails with ERROR_IO_PENDING and completes with
// INTERNET_STATUS_REQUEST_COMPLETE.
BOOL HttpSendRequestW(HINTERNET request, LPCWSTR headers, DWORD headers_length, LPVOID optional,
                      DWORD optional_length);
inline BOOL HttpSendRequest(HINTERNET r, LPCWSTR h, DWORD hl, LPVOID o, DWORD ol) {
  return HttpSendRequestW(r, h, hl, o, ol);
}

// Buffer length in bytes. Texts are UTF-16 (each received byte one unit); on success the length
// excludes the terminator, on ERROR_INSUFFICIENT_BUFFER it is the size needed with it.
// HTTP_QUERY_RAW_HEADERS gives every line NUL-terminated and one more NUL at the end.
BOOL HttpQueryInfoW(HINTERNET request, DWORD info_level, LPVOID buffer, LPDWORD buffer_length, LPDWORD index);
inline BOOL HttpQueryInfo(HINTERNET r, DWORD l, LPVOID b, LPDWORD bl, LPDWORD i) { return HttpQueryInfoW(r, l, b, bl, i); }

// Reads the body: fills the buffer unless the body ends first (TRUE with 0 bytes at its end).
BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD bytes_to_read, LPDWORD bytes_read);
// Reads what has arrived (at least one byte unless the body has ended). IRF_NO_WAIT answers
// from what is already buffered.
BOOL InternetReadFileExA(HINTERNET file, LPINTERNET_BUFFERSA buffers_out, DWORD flags, DWORD_PTR context);
BOOL InternetQueryDataAvailable(HINTERNET file, LPDWORD bytes_available, DWORD flags, DWORD_PTR context);

BOOL InternetSetOptionW(HINTERNET handle, DWORD option, LPVOID buffer, DWORD buffer_length);
inline BOOL InternetSetOption(HINTERNET h, DWORD o, LPVOID b, DWORD l) { return InternetSetOptionW(h, o, b, l); }
BOOL InternetQueryOptionW(HINTERNET handle, DWORD option, LPVOID buffer, LPDWORD buffer_length);
inline BOOL InternetQueryOption(HINTERNET h, DWORD o, LPVOID b, LPDWORD l) { return InternetQueryOptionW(h, o, b, l); }

// The callback of a handle; handles created below it later take it over.
INTERNET_STATUS_CALLBACK InternetSetStatusCallbackW(HINTERNET handle, INTERNET_STATUS_CALLBACK callback);
inline INTERNET_STATUS_CALLBACK InternetSetStatusCallback(HINTERNET h, INTERNET_STATUS_CALLBACK c) {
  return InternetSetStatusCallbackW(h, c);
}

// Closes the handle and every handle below it.
BOOL InternetCloseHandle(HINTERNET handle);

BOOL InternetCrackUrlW(LPCWSTR url, DWORD url_length, DWORD flags, LPURL_COMPONENTSW components);
inline BOOL InternetCrackUrl(LPCWSTR u, DWORD l, DWORD f, LPURL_COMPONENTSW c) { return InternetCrackUrlW(u, l, f, c); }

// Buffer length in characters: on input the buffer's size, on success the text's length, on
// ERROR_INSUFFICIENT_BUFFER the size needed with the terminator.
BOOL InternetCanonicalizeUrlW(LPCWSTR url, LPWSTR buffer, LPDWORD buffer_length, DWORD flags);
inline BOOL InternetCanonicalizeUrl(LPCWSTR u, LPWSTR b, LPDWORD l, DWORD f) { return InternetCanonicalizeUrlW(u, b, l, f); }

// Whether the device is on a network, answered from the device profile ([network] address).
BOOL InternetGetConnectedState(LPDWORD flags, DWORD reserved);
