// The device's clipboard: one thread of one program at a time has it open and may empty and
// fill it; any program may ask what it holds.
#include "platform/api/errors.h"
#include "platform/server/server.h"

namespace platform::server {

namespace {
// More than any text a person copies; keeps one program from filling the server.
constexpr std::size_t kMaxClipboardBytes = 4u << 20;
}  // namespace

bool Server::on_clipboard(Client& c, std::uint32_t request, Reader& r) {
  const auto action = static_cast<ClipboardAction>(r.u8());
  const DWORD thread = r.u32();
  const std::uint32_t format = r.u32();
  const std::string_view data = r.bytes(kMaxClipboardBytes);
  if (!r.done()) return false;
  const bool opener = clipboard_client_ == c.id && clipboard_thread_ == thread;
  DWORD error = ERROR_SUCCESS;
  const std::string* found = nullptr;
  switch (action) {
    case ClipboardAction::Open:
      if (clipboard_client_ && !opener) error = ERROR_ACCESS_DENIED;
      else clipboard_client_ = c.id, clipboard_thread_ = thread;
      break;
    case ClipboardAction::Empty:
      if (opener) clipboard_.clear();
      else error = ERROR_CLIPBOARD_NOT_OPEN;
      break;
    case ClipboardAction::Set:
      if (opener) clipboard_[format] = std::string(data);
      else error = ERROR_CLIPBOARD_NOT_OPEN;
      break;
    case ClipboardAction::Get:
    case ClipboardAction::Has:
      if (action == ClipboardAction::Get && !opener) {
        error = ERROR_CLIPBOARD_NOT_OPEN;
        break;
      }
      if (auto it = clipboard_.find(format); it != clipboard_.end()) found = &it->second;
      break;
    case ClipboardAction::Close:
      if (opener) clipboard_client_ = 0, clipboard_thread_ = 0;
      else error = ERROR_CLIPBOARD_NOT_OPEN;
      break;
    default: return false;
  }
  Writer w(Op::Reply);
  w.u32(error).u8(found ? 1 : 0).bytes(found && action == ClipboardAction::Get ? std::string_view(*found) : std::string_view());
  reply(c, request, w);
  return true;
}

}  // namespace platform::server
