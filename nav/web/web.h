// HTTP for applet code: IWeb starts requests from option lists and delivers IWebResponse
// objects on the UI thread; IWebOpts is an option set that keeps nothing; IWebUtil encodes and
// decodes URL text and Base64. The transport under IWeb is in web_transport.h.
#pragma once

#include <cstdint>

#include "nav/env/env.h"
#include "nav/env/object.h"

// Option ids of the option lists: pairs {id, value}, ended by id 0.
enum : std::uint32_t {
  WOPT_END = 0,
  WOPT_VERB = 0x10001,         // text: "POST" or "post" selects POST, anything else GET
  WOPT_HEADERS = 0x10002,      // header lines, each ending in CR LF
  WOPT_AGENT = 0x10005,        // user-agent text (IWeb only)
  WOPT_HANDLER_CTX = 0x20002,  // value handed to both handlers
  WOPT_ON_STATUS = 0x20003,    // WebStatusFn
  WOPT_ON_HEADER = 0x20004,    // WebHeaderFn
  WOPT_TIMEOUT = 0x20005,      // ms for sending and receiving (IWeb only); 0 keeps the client's
  WOPT_BODY = 0x30001,         // ISource or IPeek over memory: the request body
};

struct WebOpt {
  std::uint32_t id;
  std::uintptr_t value;
};

// The header value record handed to the header handler.
struct WebHeaderValue {
  const char* text;
  std::uint32_t length;
  std::uint32_t zero;
};
using WebStatusFn = void (*)(std::uintptr_t context, std::int32_t stage, std::int32_t zero);
using WebHeaderFn = void (*)(std::uintptr_t context, const char* name, const WebHeaderValue* value);

// What IWebResponse_GetInfo points to.
struct WebRespInfo {
  std::int32_t status;  // 0 when no response arrived
  ISource* body;        // null when it could not be made
  std::uint32_t length;
  char* content_type;   // or null
  char* extra;          // never filled by the HTTP layer
  std::int32_t word6;   // -1
  std::int32_t word7;   // -1
};

struct IWebOpsBase : IBaseOps {
  int (*QueryInterface)(IBase* self, std::uint32_t clsid, void** out);
  int (*AddOpt)(IBase* self, const WebOpt* options);
  int (*RemoveOpt)(IBase* self, std::uint32_t id, int index);
  int (*GetOpt)(IBase* self, std::uint32_t id, int index, WebOpt* out);
};
struct IWebOpsTable : IWebOpsBase {
  void (*GetResponse)(IWeb* self, IWebResponse** out, EnvCallback* callback, const char* url, ...);
  void (*GetResponseV)(IWeb* self, IWebResponse** out, EnvCallback* callback, const char* url,
                       const WebOpt* options);
};
struct IWebResponseOps : IWebOpsBase {
  WebRespInfo* (*GetInfo)(IWebResponse* self);
};
struct IWebOptsOps : IWebOpsBase {};

struct IWebUtilOps : IBaseOps {
  void* slot2;
  void* slot3;
  void* slot4;
  char* (*UrlEncode)(IWebUtil* self, const char* source, std::int32_t length, char* dest, std::int32_t* size);
  char* (*UrlDecode)(IWebUtil* self, const char* source, std::int32_t length, char* dest, std::int32_t* size);
  void* slot7;
  // dest must hold Web_Base64MaxDecoded(strlen(text)) bytes; -> bytes decoded, negative on error.
  std::int32_t (*Base64Decode)(IWebUtil* self, const char* text, void* dest);
  void* slot9;
};

struct WebUtilObject : NavObject<IWebUtil> {
  IWebUtilOps table;
};
struct WebOptsObject : NavObject<IWebOpts> {
  IWebOptsOps table;
};

int IWebUtil_New(IShell* shell, IModule* module, IWebUtil** out);
int IWebOpts_New(IShell* shell, IModule* module, IWebOpts** out);

// URL encoding into dest of *size bytes (cleared first); letters, digits and . - * _ stay, a
// space becomes "+", every other byte "%XX". A length of -1 means up to the NUL. The output
// always ends with a NUL and holds no cut escape; *size becomes the bytes written. -> dest.
char* IWebUtil_UrlEncode(IWebUtil* self, const char* source, std::int32_t length, char* dest, std::int32_t* size);
// URL decoding: "+" is a space, "%" and two characters the byte they scan to as hexadecimal; a
// "%" whose first character is no hexadecimal digit is kept as it stands, and a "%" too near
// the end stops the decoding. -> the terminating NUL in dest; *size the bytes decoded.
char* IWebUtil_UrlDecode(IWebUtil* self, const char* source, std::int32_t length, char* dest, std::int32_t* size);
// Standard Base64 (RFC 4648 alphabet, padding optional, white space skipped).
std::int32_t IWebUtil_Base64Decode(IWebUtil* self, const char* text, void* dest);

// The bytes Base64 text of `length` characters can decode to.
constexpr std::uint32_t Web_Base64MaxDecoded(std::uint32_t length) { return length / 4 * 3 + 3; }
// The bounded form: -> bytes decoded, -1 for bad text, -2 when dest is too small.
std::int32_t Web_Base64Decode(const char* text, std::uint32_t length, void* dest, std::uint32_t size);

inline char* IWebUtil_UrlEncodeV(IWebUtil* u, const char* s, std::int32_t n, char* d, std::int32_t* size) {
  return NavOps<IWebUtilOps>(u)->UrlEncode(u, s, n, d, size);
}
inline char* IWebUtil_UrlDecodeV(IWebUtil* u, const char* s, std::int32_t n, char* d, std::int32_t* size) {
  return NavOps<IWebUtilOps>(u)->UrlDecode(u, s, n, d, size);
}
inline std::int32_t IWebUtil_Base64DecodeV(IWebUtil* u, const char* text, void* dest) {
  return NavOps<IWebUtilOps>(u)->Base64Decode(u, text, dest);
}

// Registers CLSID_WEB, CLSID_WEBUTIL, CLSID_WEBOPTS and the environment's web part.
void Web_Register();
