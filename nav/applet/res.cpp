// Resource strings and images of the applet.
#include "nav/applet/res.h"

#include <cstring>

#include "nav/draw/draw.h"
#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/services/files.h"
#include "nav/shell/shell.h"
#include "nav/web/web.h"

namespace {

constexpr char16_t kBase64Prefix[] = u"Base64:";
constexpr int kBase64PrefixLength = 7;

std::int32_t id16(std::uint32_t id) { return static_cast<std::int32_t>(id & 0xFFFF); }

IWebUtil* new_web_util(IShell* shell) {
  void* out = nullptr;
  if (!shell || IShell_CreateInstance(shell, CLSID_WEBUTIL, &out) != NAV_SUCCESS) return nullptr;
  return static_cast<IWebUtil*>(out);
}

// The Base64 remainder of a "Base64:" string (`units` characters in `text`) into `buffer` of
// `size` bytes, then a 0 byte. -> the bytes decoded, or 0.
int load_base64(IShell* shell, const char16_t* text, int units, char* buffer, std::int32_t size) {
  auto* narrow = static_cast<char*>(NAV_ALLOC(static_cast<std::size_t>(size)));
  if (!narrow) return 0;
  Helper_WideToAnsi(text, units, narrow, size);
  int result = 0;
  // The prefix is plain ASCII: a conversion that lost it has nothing to decode.
  IWebUtil* util = Helper_strlen(narrow) >= static_cast<std::size_t>(kBase64PrefixLength) ? new_web_util(shell) : nullptr;
  if (util) {
    const char* encoded = narrow + kBase64PrefixLength;
    // The decoder writes what the text can decode to: it is bounded by the narrow copy, which is
    // no longer than the buffer, and checked here so the buffer's size is never left to chance.
    const std::uint32_t most = Web_Base64MaxDecoded(static_cast<std::uint32_t>(Helper_strlen(encoded)));
    if (most < static_cast<std::uint32_t>(size)) {
      const std::int32_t n = IWebUtil_Base64DecodeV(util, encoded, buffer);
      if (n >= 0) {
        buffer[n] = 0;
        result = n;
      }
    }
    util->ops->Release(util);
  }
  Helper_Free(narrow);
  return result;
}

}  // namespace

int Res_LoadStringRaw(IShell* shell, std::uint32_t id, char16_t* buffer, std::int32_t size) {
  if (!shell || !buffer) return 0;
  const int n = IShell_LoadResString(shell, RES_PACKAGE, id16(id), buffer, size);
  if (n <= 0 && size >= 2) buffer[0] = 0;
  return n > 0 ? n : 0;
}

int Res_LoadString(IShell* shell, std::uint32_t id, char* buffer, std::int32_t size) {
  if (!shell || !buffer || size < 2) return 0;
  auto* text = static_cast<char16_t*>(NAV_ALLOC(static_cast<std::size_t>(size)));
  if (!text) return 0;
  const int units = Res_LoadStringRaw(shell, id, text, size);
  int result = 0;
  if (units > 0) {
    if (units >= kBase64PrefixLength && Helper_wcsncmp(text, kBase64Prefix, kBase64PrefixLength) == 0) {
      result = load_base64(shell, text, units, buffer, size);
    } else {
      // Half of the buffer, as the pages that take these texts have always been given.
      const int room = size / 2;
      Helper_memset(buffer, 0, static_cast<std::size_t>(room));
      Helper_WideToUtf8(text, units, buffer, room);
      result = static_cast<int>(strnlen(buffer, static_cast<std::size_t>(room)));
    }
  }
  Helper_Free(text);
  return result;
}

IImage* Res_LoadImage(IShell* shell, const char* package, std::uint32_t id) {
  if (!shell || !package) return nullptr;
  IImage* image = IShell_LoadResObject(shell, package, id16(id), 0);
  if (!image) return nullptr;
  NavImageInfo info{};
  IImage_GetInfo(image, &info);
  if (info.width == 0 || info.height == 0) {
    image->ops->Release(image);
    return nullptr;
  }
  return image;
}

int Util_UrlDecode(IShell* shell, const char* text, char* out, std::int32_t capacity) {
  if (!out || capacity < 1) return 0;
  Helper_memset(out, 0, static_cast<std::size_t>(capacity));
  if (!text) return 0;
  IWebUtil* util = new_web_util(shell);
  if (!util) return 0;
  std::int32_t size = capacity;
  IWebUtil_UrlDecodeV(util, text, static_cast<std::int32_t>(Helper_strlen(text)), out, &size);
  util->ops->Release(util);
  return size;
}

void Util_RemoveFile(IShell* shell, const char* name) {
  void* out = nullptr;
  if (!shell || !name || IShell_CreateInstance(shell, CLSID_FILEMGR, &out) != NAV_SUCCESS || !out) return;
  auto* mgr = static_cast<IFileMgr*>(out);
  NavOps<IFileMgrOps>(mgr)->Remove(mgr, name);
  mgr->ops->Release(mgr);
}
