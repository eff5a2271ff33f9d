// CPelmoRssHttp: the feed reader's HTTP client. It brings the network up (the desktop
// pass-through, or the connection manager with the proxy it reports), runs one GET at a time on
// the platform's asynchronous HTTP calls while the calling thread keeps serving its messages,
// answers a 401 once with Basic credentials, reads a body into memory or into a file, decides
// the character set of a text reply and converts it to UTF-16, and checks XML replies for
// well-formedness before they reach the XML parser.
//
// Calling order: Connect (once per batch); per address Get, optionally QueryInfo, one of
// ReadXml, ReadText, ReadResponse or DownloadFile, then CloseRequest; Disconnect at the end.
// Every call blocks until it completes, fails, times out or is cancelled; WM_RSS_CANCEL posted
// to the calling thread cancels any wait (-1).
//
// One thread at a time uses a client: a second thread gets -3 while the first is inside it,
// and CloseRequest from a second thread first cancels the first and waits until it has left.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "feeds/service/pelmo_http_auths.h"
#include "feeds/service/pelmo_http_reply.h"
#include "platform/api/http.h"
#include "platform/api/types.h"

// Thread messages of the client.
inline constexpr UINT WM_RSS_CANCEL = 0xFC7;       // cancels the waits of the thread it is posted to
inline constexpr UINT WM_RSS_CONNMGR = 0xFBA;      // the connection manager's state (to notifyWindow)
inline constexpr UINT WM_RSS_HTTP_STATUS = 0xFC8;  // status of an asynchronous call; lParam the client

// Result codes beside HTTP statuses and counts.
inline constexpr int kHttpOk = 200;
inline constexpr int kHttpCancelled = -1;
inline constexpr int kHttpNoNetwork = -2;
inline constexpr int kHttpBusy = -3;
inline constexpr int kHttpNoMemory = -4;
inline constexpr int kHttpTimeout = -16;
inline constexpr int kHttpFailed = -17;
inline constexpr int kHttpFileError = -18;
inline constexpr int kHttpBadAddress = -19;
inline constexpr int kHttpNoCredential = -20;
inline constexpr int kHttpBadXml = -21;
inline constexpr int kHttpNoDestination = 36;

inline constexpr int kHttpUrlChars = 1040;
inline constexpr int kHttpAgentChars = 260;
// The cap the feed loader gives each image download.
inline constexpr DWORD kImageDownloadCap = 0x200000;
// The dump of XML that fails the scan, "PelmoRssHttp.txt" in the temporary folder, restarts
// when an entry would take it past this size.
inline constexpr DWORD kXmlDumpCap = 0x100000;
// The address that lets the connection manager choose the internet network.
inline constexpr const WCHAR* kDefaultConnectionDestination = u"http://www.example.com/";

class CPelmoRssHttp {
 public:
  explicit CPelmoRssHttp(HWND notifyWindow = nullptr);
  virtual ~CPelmoRssHttp();
  CPelmoRssHttp(const CPelmoRssHttp&) = delete;
  CPelmoRssHttp& operator=(const CPelmoRssHttp&) = delete;

  std::int32_t AddRef();
  // The holder that drops the last reference destroys the client.
  std::int32_t Release();

  // Called after the client's own handling of every status notification, on the thread the
  // platform reports it on.
  virtual void OnStatus(DWORD status, LPVOID info, DWORD infoLength) {}

  // The window that receives the connection manager's state and the status messages.
  void SetNotifyWindow(HWND window) { notifyWindow = window; }

  // Every request goes to this prefix followed by the escaped address (none for an empty text).
  void SetUrlPrefix(LPCWSTR prefix);
  // The address handed to the connection manager (kDefaultConnectionDestination at first).
  void SetConnectionDestination(LPCWSTR destination);

  // Brings the network up: 200 or an error; -1 is no time-out.
  int Connect(int timeoutMs);
  // Opens the session only, direct when the desktop pass-through is up: 200 or -17.
  int ConnectSync();
  // Ends the request, closes the session, releases the connection.
  void Disconnect();

  // GET with one answer to a 401: the HTTP status or an error code.
  int Get(LPCWSTR url, int timeoutSeconds);
  BOOL QueryInfo(DWORD level, LPVOID buffer, LPDWORD bufferLength);
  // The announced Content-Length; -1 when it is missing or unreadable.
  LONGLONG GetContentLength();

  // The whole body: its length in bytes (0 for an empty body) or an error. The bytes stay
  // valid until the next CloseRequest, Get or Disconnect.
  int ReadResponse(const BYTE** bytes, int timeoutSeconds);
  // The body as UTF-16 text: its length in characters or an error.
  int ReadText(const WCHAR** text, int timeoutSeconds);
  // The body as checked UTF-16 XML text without its declaration: its length or an error (-21
  // when it is not well-formed; the text is then kept in the dump file).
  int ReadXml(const WCHAR** text, int timeoutSeconds);
  // Writes the body to a new file: the bytes written, or an error; a body longer than
  // `maxBytes` stops with -17. A failed download leaves no file.
  int DownloadFile(LPCWSTR path, int timeoutSeconds, DWORD maxBytes);

  // Ends the current request and frees its buffers: 200, or -1 when another thread inside the
  // client could not be made to leave it within 3000 ms (everything is then left open).
  int CloseRequest();

  CPelmoHttpAuths auths;

  // What the current reply said and what its text was decoded with.
  LPCWSTR ContentType() const { return contentType; }
  LPCWSTR Charset() const { return charset; }
  UINT CodePage() const { return codePage; }
  int Status() const { return status; }
  LPCWSTR Url() const { return url; }
  LPCWSTR UserAgent() const { return userAgent; }

 private:
  class Using;

  static void StatusCallbackThunk(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info,
                                  DWORD infoLength);
  void StatusCallback(DWORD status, LPVOID info, DWORD infoLength);
  void PostStatus(WPARAM code);

  // Records the calling thread as the one the next asynchronous call reports to.
  void ArmWait();
  // The calling thread no longer waits for reports (when it was the one).
  void Disarm();
  int WaitForCompletion(std::int64_t timeoutMs);
  // Waits (serving this thread's messages) until no other thread is inside the client.
  int WaitUntilFree(DWORD timeoutMs);

  int OpenSession(LPCWSTR proxy);
  int OpenRequest(LPCWSTR address, LPCWSTR verb, std::int64_t timeoutMs);
  int SendRequest(LPVOID data, DWORD length, std::int64_t timeoutMs);
  _PELMOHTTP_AUTH* OnAuthenticationRequired(LPCWSTR address);
  int AddAuthHeader(_PELMOHTTP_AUTH* auth);
  int ConnectManaged(LPCWSTR destination, int timeoutMs);
  int WaitForConnection(int timeoutMs);
  int CloseRequestLocked();
  // Closes a handle of the client without reporting its closing to the waiting thread.
  void CloseOwnHandle(HINTERNET& handle);
  void FreeBody();
  // A read of the current request into `buffer`: 200 with `got` bytes (0 at the end), or an error.
  int ReadSome(BYTE* buffer, DWORD size, DWORD& got, std::int64_t timeoutMs);
  bool QueryHeader(DWORD level, std::u16string& value);
  std::optional<std::uint64_t> AnnouncedLength();
  bool BodyCutShort(std::uint64_t total, std::optional<std::uint64_t> announced) const;
  int ProduceText(bool xml, int timeoutSeconds);
  // ReadText (xml false) and ReadXml.
  int ReadDecoded(bool xml, const WCHAR** out, int timeoutSeconds);
  void DumpBadXml(int scanResult);

  // Fields, in the order of the record they stand for.
  std::atomic<std::int32_t> refCount{0};
  HWND notifyWindow;
  HANDLE connection = nullptr;
  HINTERNET session = nullptr;
  HINTERNET connect = nullptr;
  HINTERNET request = nullptr;
  std::atomic<HINTERNET> createdHandle{nullptr};
  std::u16string text;
  int textLength = 0;
  const BYTE* body = nullptr;
  int bodyOffset = 0;
  int bodyLength = 0;
  WCHAR contentType[kContentTypeChars] = {};
  WCHAR charset[kCharsetChars] = {};
  BYTE* fileBuffer = nullptr;
  DWORD fileBufferSize = 0;
  int status = 0;
  std::atomic<DWORD> waitingThread{0};
  std::u16string urlPrefix;
  WCHAR url[kHttpUrlChars] = {};
  WCHAR userAgent[kHttpAgentChars] = {};

  // Where `body` lives: the private-heap chunk it was read into, or a copy outside the heap.
  void* bodyBlock = nullptr;
  std::vector<BYTE> bodyCopy;
  bool bodyRead = false;
  UINT codePage = 0;
  enum class TextKind { None, Text, Xml } textKind = TextKind::None;
  int textResult = 0;
  std::u16string destination{kDefaultConnectionDestination};

  // Each asynchronous call is numbered; a completion counts only for the call it belongs to,
  // so that a report left in the queue by a call that a cancel ended never completes a later one.
  std::atomic<std::uint32_t> callNumber{0};
  std::atomic<std::uint32_t> completedNumber{0};
  std::atomic<DWORD> asyncError{0};
  std::uint32_t waitNumber = 0;
  INTERNET_BUFFERSA readBuffers{};

  // The thread inside the client and how often it entered; `idle` is set while there is none.
  std::mutex ownerMutex;
  DWORD owner = 0;
  int ownerDepth = 0;
  HANDLE idle = nullptr;
};

// Serves up to 100 queued messages of the calling thread: 0 as soon as it takes WM_QUIT or
// WM_RSS_CANCEL (neither is dispatched), else 1.
int PumpMessages();
// Serves the thread's messages for `seconds` (-1: without end): 0 as soon as WM_QUIT or
// WM_RSS_CANCEL is taken, else 1 when the time has passed.
int WaitPumping(int seconds);
