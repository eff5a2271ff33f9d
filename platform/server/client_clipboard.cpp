// The clipboard through the device server: the server keeps the data and who has it open;
// this side hands over the program's blocks and keeps the blocks it gave out until they are due.
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/api/clipboard.h"
#include "platform/api/kernel.h"
#include "platform/base/ids.h"
#include "platform/server/client.h"

namespace platform::server {
namespace {

struct Answer {
  bool has = false;
  std::string data;
};

Result<Answer> clipboard(ClipboardAction action, UINT format = 0, std::string_view data = {}) {
  auto c = Connection::get();
  if (!c) return Error{c.error()};
  Writer w(Op::Clipboard);
  w.u8(static_cast<std::uint8_t>(action)).u32(current_thread_id()).u32(format).bytes(data);
  auto reply = (*c)->call(w);
  if (!reply) return Error{reply.error()};
  Reader r = reply->reader();
  Answer a;
  a.has = r.u8() != 0;
  a.data = std::string(r.bytes());
  if (!r.done()) return Error{ERROR_SERVICE_NOT_ACTIVE};
  return a;
}

BOOL done(const Result<Answer>& a) {
  if (!a) SetLastError(a.error());
  return a ? TRUE : FALSE;
}

// Blocks the program put on the clipboard (freed by its next EmptyClipboard) and blocks it was
// given (freed by its CloseClipboard).
struct Blocks {
  std::mutex mutex;
  std::vector<HLOCAL> put;
  std::vector<HLOCAL> given;
};

Blocks& blocks() {
  static auto* b = new Blocks;
  return *b;
}

void free_all(std::vector<HLOCAL>& list) {
  for (HLOCAL h : list) LocalFree(h);
  list.clear();
}

BOOL release_after(ClipboardAction action, std::vector<HLOCAL> Blocks::*list) {
  auto a = clipboard(action);
  if (a) {
    std::lock_guard g(blocks().mutex);
    free_all(blocks().*list);
  }
  return done(a);
}

}  // namespace
}  // namespace platform::server

using namespace platform::server;

BOOL OpenClipboard(HWND) { return done(clipboard(ClipboardAction::Open)); }

// Closing frees the blocks the program was given; emptying, the ones it put there.
BOOL CloseClipboard() { return release_after(ClipboardAction::Close, &Blocks::given); }
BOOL EmptyClipboard() { return release_after(ClipboardAction::Empty, &Blocks::put); }

HANDLE SetClipboardData(UINT format, HANDLE data) {
  SetLastError(ERROR_SUCCESS);
  const SIZE_T size = data ? LocalSize(data) : 0;
  if (!data || GetLastError() == ERROR_INVALID_HANDLE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string bytes(static_cast<const char*>(data), size);
  if (format == CF_UNICODETEXT) {
    std::size_t units = 0;
    const auto* text = static_cast<const char16_t*>(data);
    while (units < size / 2 && text[units]) ++units;
    bytes.resize(units * 2);
  } else if (format == CF_TEXT) {
    bytes.resize(std::strlen(bytes.c_str()));
  }
  if (!done(clipboard(ClipboardAction::Set, format, bytes))) return nullptr;
  std::lock_guard g(blocks().mutex);
  blocks().put.push_back(data);
  return data;
}

HANDLE GetClipboardData(UINT format) {
  auto a = clipboard(ClipboardAction::Get, format);
  if (!done(a)) return nullptr;
  if (!a->has) {
    SetLastError(ERROR_SUCCESS);
    return nullptr;
  }
  const bool text = format == CF_UNICODETEXT || format == CF_TEXT;
  HLOCAL block = LocalAlloc(LPTR, a->data.size() + (text ? 2 : 0));
  if (!block) return nullptr;
  std::memcpy(block, a->data.data(), a->data.size());
  std::lock_guard g(blocks().mutex);
  blocks().given.push_back(block);
  return block;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  auto a = clipboard(ClipboardAction::Has, format);
  return a && a->has ? TRUE : FALSE;
}
