// The local-content proxy: stock pages, icons, the logo and mapped addresses answered without
// the network; every other address goes to the attached web object.
#include <cstdarg>
#include <cstring>
#include <new>
#include <vector>

#include "nav/applet/image/image_util.h"
#include "nav/applet/image/stock_page.h"
#include "nav/applet/res.h"
#include "nav/applet/web/applet_web.h"
#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/shell/shell.h"

namespace {

constexpr char kFileScheme[] = "file://";
constexpr char kIconScheme[] = "icon://";
constexpr char kLogoUrl[] = "file://logo";
constexpr std::size_t kSchemeLength = 7;
constexpr std::int32_t kIconSheet = 5;
constexpr std::int32_t kLogo = 8;
constexpr int kIconSide = 16;

// One allocation: the record, then the URL and the content type texts.
struct Mapping {
  Mapping* next;
  const void* data;  // the caller's
  std::uint32_t length;
  char* content_type;  // in this allocation, or null
  char url[1];
};

struct ProxyObject : NavObject<IWebProxy> {
  IWeb* web;  // attached, referenced; null until set
  Mapping* mappings;
  IWebProxyOps table;
};

ProxyObject* self_of(IBase* b) { return static_cast<ProxyObject*>(static_cast<IWebProxy*>(b)); }

void free_block(void* block) { Helper_Free(block); }
void release_proxy(void* proxy) { static_cast<ProxyObject*>(proxy)->ops->Release(static_cast<ProxyObject*>(proxy)); }

// A response over a block with the packages' prefix: byte 0 is where the body starts, the
// content type follows at byte 2. A block without such a prefix, or one whose prefix does not
// fit it, is answered whole without a content type. The block goes with the body.
IWebResponse* prefixed_response(ProxyObject* proxy, std::uint8_t* block, std::uint32_t size, bool has_prefix) {
  std::uint32_t start = 0;
  const char* type = nullptr;
  if (has_prefix && size >= 2 && block[0] >= 2 && block[0] <= size &&
      std::memchr(block + 2, 0, block[0] - 2u) != nullptr) {
    start = block[0];
    type = reinterpret_cast<const char*>(block + 2);
  }
  return WebProxy_MakeLocalResponse(proxy, block + start, size - start, type, free_block, block);
}

// Stores the answer and queues the caller's callback (its cancel pair as the caller left it).
int answer(ProxyObject* proxy, IWebResponse** out, EnvCallback* callback, IWebResponse* response) {
  if (out)
    *out = response;
  else
    Nav_ReleaseAndClear(response);
  IShell_Resume(proxy->shell, callback);
  return NAV_SUCCESS;
}

std::uint8_t* load_image_data(IShell* shell, std::int32_t id, std::uint32_t* size) {
  *size = 0;
  return static_cast<std::uint8_t*>(IShell_LoadResDataEx(shell, RES_PACKAGE, id, RESTYPE_IMAGE_DATA, nullptr, size));
}

// Icon k (counted from 1) of the icon sheet as a 4-bit BMP block; null when it cannot be cut.
// *missing is set when the package has no sheet.
std::uint8_t* cut_icon(IShell* shell, const char* number, std::int32_t* size, bool* missing) {
  std::uint32_t sheet_size = 0;
  std::uint8_t* sheet = load_image_data(shell, kIconSheet, &sheet_size);
  *missing = sheet == nullptr;
  if (!sheet) return nullptr;
  // The picture follows the sheet's media header, whose first byte is its length.
  const std::uint32_t skip = sheet_size > 0 && sheet[0] <= sheet_size ? sheet[0] : sheet_size;
  std::uint8_t* icon =
      Image_CellTo4BitBmp(sheet + skip, sheet_size - skip, kIconSide, kIconSide, Helper_atoi(number), size);
  IShell_FreeResData(shell, sheet);
  return icon;
}

int ask(IBase* self, IWebResponse** out, EnvCallback* callback, const char* url, const WebOpt* options) {
  ProxyObject* proxy = self_of(self);
  if (out) *out = nullptr;
  if (!url || !*url) return NAV_SUCCESS;
  std::size_t n = Helper_strlen(url);
  if (url[n - 1] == '/') --n;

  if (Helper_strncmp(url, kFileScheme, kSchemeLength) == 0) {
    std::int32_t size = 0;
    std::uint8_t* block = StockPage_LoadCell(proxy->shell, proxy->module, url + kSchemeLength, &size);
    if (block) {
      IWebResponse* r = prefixed_response(proxy, block, static_cast<std::uint32_t>(size),
                                          StockPage_CellHasPrefix(url + kSchemeLength));
      return answer(proxy, out, callback, r);
    }
  }
  if (Helper_strncmp(url, kIconScheme, kSchemeLength) == 0) {
    std::int32_t size = 0;
    bool missing = false;
    std::uint8_t* icon = cut_icon(proxy->shell, url + kSchemeLength, &size, &missing);
    if (icon) return answer(proxy, out, callback, prefixed_response(proxy, icon, static_cast<std::uint32_t>(size), true));
    if (!missing) return NAV_ENOTFOUND;  // the sheet is there, the icon is not: nothing is delivered
  }
  if (n <= sizeof kLogoUrl - 1 && Helper_strncmp(url, kLogoUrl, n) == 0) {
    std::uint32_t size = 0;
    if (std::uint8_t* logo = load_image_data(proxy->shell, kLogo, &size))
      return answer(proxy, out, callback, prefixed_response(proxy, logo, size, true));
  }
  for (Mapping* m = proxy->mappings; m; m = m->next) {
    if (Helper_strlen(m->url) == n && Helper_strncmp(m->url, url, n) == 0) {
      // The response keeps the proxy, and with it the mapping's content type, while its body lives.
      proxy->ops->AddRef(proxy);
      return answer(proxy, out, callback,
                    WebProxy_MakeLocalResponse(proxy, m->data, m->length, m->content_type, release_proxy, proxy));
    }
  }
  if (proxy->web) {
    NavOps<IWebOpsTable>(proxy->web)->GetResponseV(proxy->web, out, callback, url, options);
    return NAV_SUCCESS;
  }
  return NAV_ENOTFOUND;
}

void get_response_v(IWeb* self, IWebResponse** out, EnvCallback* callback, const char* url, const WebOpt* options) {
  ask(self, out, callback, url, options);
}

void get_response(IWeb* self, IWebResponse** out, EnvCallback* callback, const char* url, ...) {
  va_list args;
  va_start(args, url);
  const std::vector<WebOpt> options = Web_CollectOptions(args);
  va_end(args);
  ask(self, out, callback, url, options.data());
}

void set_web(IWebProxy* self, IWeb* web) {
  ProxyObject* proxy = self_of(self);
  Nav_AddRef(web);
  Nav_ReleaseAndClear(proxy->web);
  proxy->web = web;
}

int add_mapping(IWebProxy* self, const char* url, const void* data, std::uint32_t length, const char* content_type) {
  if (!url || !data) return NAV_EMISSINGARG;
  ProxyObject* proxy = self_of(self);
  const std::size_t url_length = Helper_strlen(url);
  const std::size_t type_length = content_type ? Helper_strlen(content_type) + 1 : 0;
  auto* m = static_cast<Mapping*>(NAV_ALLOC(sizeof(Mapping) + url_length + type_length));
  if (!m) return NAV_ENOMEMORY;
  std::memcpy(m->url, url, url_length + 1);
  if (content_type) {
    m->content_type = m->url + url_length + 1;
    std::memcpy(m->content_type, content_type, type_length);
  }
  m->data = data;
  m->length = length;
  Mapping** end = &proxy->mappings;
  while (*end) end = &(*end)->next;
  *end = m;
  return NAV_SUCCESS;
}

int copy_mappings(IWebProxy* self, IWebProxy* other) {
  if (!other || other == self) return NAV_SUCCESS;
  for (Mapping* m = self_of(other)->mappings; m; m = m->next) {
    const int result = add_mapping(self, m->url, m->data, m->length, m->content_type);
    if (result != NAV_SUCCESS) return result;
  }
  return NAV_SUCCESS;
}

std::uint32_t proxy_release(IBase* base) {
  ProxyObject* proxy = self_of(base);
  if (--proxy->refs > 0) return static_cast<std::uint32_t>(proxy->refs);
  Nav_ReleaseAndClear(proxy->web);
  while (Mapping* m = proxy->mappings) {
    proxy->mappings = m->next;
    Helper_Free(m);
  }
  Nav_ReleaseAndClear(proxy->shell);
  Nav_ReleaseAndClear(proxy->module);
  proxy->~ProxyObject();
  Helper_Free(proxy);
  return 0;
}

int proxy_add(IBase* self, const WebOpt* options) {
  IWeb* web = self_of(self)->web;
  return web ? NavOps<IWebOpsTable>(web)->AddOpt(web, options) : NAV_EFAILED;
}
int proxy_remove(IBase* self, std::uint32_t id, int index) {
  IWeb* web = self_of(self)->web;
  return web ? NavOps<IWebOpsTable>(web)->RemoveOpt(web, id, index) : NAV_EFAILED;
}
int proxy_get(IBase* self, std::uint32_t id, int index, WebOpt* out) {
  IWeb* web = self_of(self)->web;
  return web ? NavOps<IWebOpsTable>(web)->GetOpt(web, id, index, out) : NAV_EFAILED;
}

const IWebProxyOps kTable = [] {
  IWebProxyOps t{};
  t.AddRef = IBase_AddRef;
  t.Release = proxy_release;
  t.QueryInterface = Web_QueryInterface;
  t.AddOpt = proxy_add;
  t.RemoveOpt = proxy_remove;
  t.GetOpt = proxy_get;
  t.GetResponse = get_response;
  t.GetResponseV = get_response_v;
  t.SetWeb = set_web;
  t.AddMapping = add_mapping;
  t.CopyMappings = copy_mappings;
  return t;
}();

}  // namespace

int IWebProxy_GetResponseV(IWebProxy* p, IWebResponse** out, EnvCallback* callback, const char* url,
                           const WebOpt* options) {
  return ask(p, out, callback, url, options);
}

int WebProxy_New(std::uint32_t, IShell* shell, IModule* module, IWebProxy** out) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  if (!shell || !module) return NAV_EFAILED;
  void* block = NAV_ALLOC(sizeof(ProxyObject));
  if (!block) return NAV_ENOMEMORY;
  auto* proxy = new (block) ProxyObject{};
  proxy->refs = 1;
  proxy->shell = Nav_AddRef(shell);
  proxy->module = Nav_AddRef(module);
  proxy->table = kTable;
  proxy->ops = &proxy->table;
  *out = proxy;
  return NAV_SUCCESS;
}

IWebResponse* WebProxy_MakeLocalResponse(IWebProxy* self, const void* data, std::uint32_t length,
                                         const char* content_type, StreamReleaseFn release, void* release_data) {
  ISource* source = nullptr;
  IWebOpts* opts = nullptr;
  IShell* shell = self ? self_of(self)->shell : nullptr;
  void* util = nullptr;
  if (shell && IShell_CreateInstance(shell, CLSID_SOURCEUTIL, &util) == NAV_SUCCESS && util) {
    auto* u = static_cast<ISourceUtil*>(util);
    if (ISourceUtil_SourceFromMemory(u, data, length, release, release_data, &source) != NAV_SUCCESS) source = nullptr;
    u->ops->Release(u);
  }
  // From here on the body source runs the release function, whatever becomes of the response.
  if (!source) {
    if (release) release(release_data);
    return nullptr;
  }
  void* made = nullptr;
  if (IShell_CreateInstance(shell, CLSID_WEBOPTS, &made) == NAV_SUCCESS) opts = static_cast<IWebOpts*>(made);
  const WebRespInfo info{200, source, length, const_cast<char*>(content_type), nullptr, -1, -1};
  IWebResponse* response = nullptr;
  if (!opts || IWebResponse_NewBorrowed(shell, &info, opts, &response) != NAV_SUCCESS) {
    Nav_ReleaseAndClear(opts);
    Nav_ReleaseAndClear(source);
    return nullptr;
  }
  return response;
}
