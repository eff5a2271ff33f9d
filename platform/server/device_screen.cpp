/*
 * Turns calls about other programs' windows into requests to the device server and checks the
 * answers before handing them on. A request fetches the connection, writes an operation with its
 * arguments, calls, and passes a failure back as an Error. Key and pen functions end in input(),
 * pictures come through picture_from_server(). device_screen() combines the parts: it takes the
 * window list, fetches a picture for each visible window and composes them with the title strip.
 * Watching runs the other way: set_screen_watcher() installs handlers, and watch_screen() asks the
 * server for the message that triggers one of them.
 */
#include "platform/server/device_screen.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/api/errors.h"
#include "platform/base/text.h"
#include "platform/api/time.h"
#include "platform/server/client.h"
#include "platform/server/title_strip.h"
#include "platform/win/paint_dc.h"

namespace platform::server {

namespace {

// Handles travel as 32-bit numbers. Going through uintptr_t widens them with zeros, so handle_of()
// gives back the same number.
HWND hwnd_of(DWORD h) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(h)); }
DWORD handle_of(HWND h) { return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(h)); }

Result<std::shared_ptr<Connection>> connection() { return Connection::get(); }

Result<void> input(InputKind kind, std::uint32_t a, std::uint32_t b, std::optional<LPARAM> key_data) {
  auto c = connection();
  if (!c) return Error{c.error()};
  Writer w(Op::Input);
  // The flag tells key data of 0 from no key data at all. The cast to 32 bits keeps a negative
  // LPARAM from sign-extending into the upper half, where it would overwrite whatever is carried
  // there.
  std::uint64_t data = key_data ? (kInputHasData | static_cast<std::uint32_t>(*key_data)) : 0;
  w.u8(static_cast<std::uint8_t>(kind)).u32(a).u32(b).u64(data);
  auto answer = (*c)->call(w);
  if (!answer) return Error{answer.error()};
  return {};
}

// Reads a picture the server handed over: the block is read, never mapped, so whatever its
// owner does with it cannot fault this process.
Result<Surface> read_picture(Reply& reply) {
  Reader r = reply.reader();
  const std::uint32_t width = r.u32();
  const std::uint32_t height = r.u32();
  const std::uint32_t stride = r.u32();
  // The answer must carry exactly one descriptor, the block with the pixels.
  if (!r.done() || reply.packet.fds.size() != 1) return Error{ERROR_INVALID_DATA};
  Surface picture(static_cast<int>(width), static_cast<int>(height), screen_pixel_format());
  // The sizes come from another process, so the surface made from them has to agree in width,
  // height and stride. Otherwise the rows of the block would not line up with the rows read into
  // it.
  if (picture.width() != static_cast<int>(width) || picture.height() != static_cast<int>(height) ||
      static_cast<std::uint32_t>(picture.stride()) != stride)
    return Error{ERROR_INVALID_DATA};
  const int fd = reply.packet.fds[0].get();
  struct stat st {};
  // A block shorter than the picture is refused before any pixel is read.
  if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) < picture.size_bytes()) return Error{ERROR_INVALID_DATA};
  std::size_t done = 0;
  while (done < picture.size_bytes()) {
    ssize_t n = ::pread(fd, picture.data() + done, picture.size_bytes() - done, static_cast<off_t>(done));
    // pread may return fewer bytes than asked, hence the loop. A return of 0 means the block
    // shrank after fstat; treating it as an error also keeps the loop from running forever.
    if (n <= 0) return Error{ERROR_INVALID_DATA};
    done += static_cast<std::size_t>(n);
  }
  return picture;
}

Result<Surface> picture_from_server(HWND window) {
  auto c = connection();
  if (!c) return Error{c.error()};
  Writer w(Op::SurfaceGet);
  w.u32(handle_of(window));
  auto answer = (*c)->call(w);
  if (!answer) return Error{answer.error()};
  return read_picture(*answer);
}

}  // namespace

Result<std::vector<DeviceWindow>> device_windows() {
  auto c = connection();
  if (!c) return Error{c.error()};
  Writer w(Op::WindowList);
  auto answer = (*c)->call(w);
  if (!answer) return Error{answer.error()};
  Reader r = answer->reader();
  const DWORD foreground = r.u32();
  const DWORD count = r.u32();
  std::vector<DeviceWindow> out;
  // The count is only believed as long as reads succeed, so a count larger than the data ends the
  // loop early and the check below rejects the answer.
  for (DWORD i = 0; i < count && r.ok(); ++i) {
    DeviceWindow d{};
    DWORD handle = r.u32();
    d.window = hwnd_of(handle);
    d.thread = r.u32();
    d.process = r.u32();
    d.owner = hwnd_of(r.u32());
    d.visible = r.u8() != 0;
    d.rect.left = r.i32();
    d.rect.top = r.i32();
    d.rect.right = r.i32();
    d.rect.bottom = r.i32();
    d.class_name = r.str16(kMaxName);
    d.title = r.str16(4096);
    d.program = r.str16(kMaxName);
    // The server names the foreground window once, ahead of the list; the flag of each entry is
    // derived from it.
    d.foreground = handle == foreground;
    out.push_back(std::move(d));
  }
  if (!r.done()) return Error{ERROR_INVALID_DATA};
  return out;
}

Result<DeviceWindow> find_device_window(std::u16string_view name) {
  auto windows = device_windows();
  if (!windows) return Error{windows.error()};
  const std::string text = utf16_to_utf8(name);
  unsigned long number = 0;
  // from_chars does not accept a 0x prefix, so it is skipped here: "0x1A" is parsed from "1A" in
  // base 16 and gives 26. A bare "0x" is too short to count as hex.
  const bool hex = text.size() > 2 && (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0);
  const char* first = text.data() + (hex ? 2 : 0);
  auto [end, ec] = std::from_chars(first, text.data() + text.size(), number, hex ? 16 : 10);
  // The whole text must be a number: "12ab" stops at the "a" and is looked up as a name instead. A
  // number that matches no handle also falls through, so a window titled "2024" can still be
  // found.
  const bool numeric = ec == std::errc() && end == text.data() + text.size() && !text.empty();
  auto same = [](const std::u16string& a, std::u16string_view b) { return fold_case(a) == fold_case(b); };
  if (numeric)
    for (auto& w : *windows)
      if (handle_of(w.window) == number) return w;
  // All titles are tried before any class name, so a title match lower in the z-order wins over a
  // class match at the top.
  for (auto& w : *windows)
    if (same(w.title, name)) return w;
  for (auto& w : *windows)
    if (same(w.class_name, name)) return w;
  return Error{ERROR_INVALID_WINDOW_HANDLE};
}

Result<void> sync_programs(std::u16string_view program, DWORD timeout_ms, DWORD quiet_ms, std::u16string* held_by) {
  auto c = connection();
  if (!c) return Error{c.error()};
  Writer w(Op::Sync);
  w.str16(program).u32(timeout_ms).u32(quiet_ms);
  auto answer = (*c)->call(w);
  if (!answer) return Error{answer.error()};
  Reader r = answer->reader();
  // The call can succeed while the sync itself failed: its outcome is in the body, followed by the
  // name of the program that held it up. *held_by is written only in that case.
  const DWORD error = r.u32();
  std::u16string holder = r.str16(kMaxName);
  if (!r.ok()) return Error{ERROR_INVALID_DATA};
  if (error != ERROR_SUCCESS) {
    if (held_by) *held_by = std::move(holder);
    return Error{error};
  }
  return {};
}

Result<void> key_event(UINT vk, bool down, std::optional<LPARAM> key_data) {
  return input(down ? InputKind::KeyDown : InputKind::KeyUp, vk, 0, key_data);
}

Result<void> press_key(UINT vk, std::optional<LPARAM> key_data, bool shift) {
  // If Shift cannot be pressed, nothing else is sent, so no release is owed either.
  if (shift)
    if (auto r = key_event(VK_SHIFT, true); !r) return r;
  // The press is delivered once the key went down. What it did may have ended its target (a
  // dialog that Escape closes), so the release finding no window left is no failure.
  auto down = key_event(vk, true, key_data);
  if (down) (void)key_event(vk, false, key_data);
  if (shift) (void)key_event(VK_SHIFT, false);  // whatever happened, Shift does not stay down
  return down;
}

Result<void> type_char(char16_t character, std::optional<LPARAM> key_data) {
  return input(InputKind::Char, character, 0, key_data);
}

Result<void> pen_event(PenAction action, int x, int y) {
  const InputKind kind = action == PenAction::Down ? InputKind::PenDown
                         : action == PenAction::Move ? InputKind::PenMove
                                                     : InputKind::PenUp;
  // Coordinates are sent as their 32-bit patterns, so -1 travels as 0xFFFFFFFF.
  return input(kind, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), std::nullopt);
}

Result<void> tap(int x, int y) {
  if (auto r = pen_event(PenAction::Down, x, y); !r) return r;
  return pen_event(PenAction::Up, x, y);
}

Result<Surface> window_picture(HWND window) { return picture_from_server(window); }

void set_screen_watcher(std::function<void()> on_change, std::function<void()> on_lost) {
  // The value is read only to move past it, so that done() can confirm the message was complete.
  // Both lambdas hold their own copies of the callbacks, which therefore outlive this call.
  Connection::set_handler(Op::ScreenChanged, [on_change](Connection&, const Header&, Reader& r) {
    (void)r.u64();
    if (r.done()) on_change();
  });
  Connection::on_lost([on_lost](Connection&) { on_lost(); });
}

Result<void> watch_screen() {
  auto c = connection();
  if (!c) return Error{c.error()};
  Writer w(Op::WatchScreen);
  auto answer = (*c)->call(w);
  if (!answer) return Error{answer.error()};
  return {};
}

Result<Surface> device_screen() {
  auto windows = device_windows();
  if (!windows) return Error{windows.error()};
  const SIZE size = screen_size();
  Surface screen(size.cx, size.cy, screen_pixel_format());
  const int bytes = bits_per_pixel(screen.format()) / 8;
  // Bottom of the z-order first, so the top window ends up over the others. Open menus lie
  // above the title strip: a menu taller than the room below it reaches over the strip.
  const auto is_menu = [](const DeviceWindow& w) { return w.class_name == u"MenuPopup"; };
  // One pass over the windows, drawing either the menus or everything else, so that the strip can
  // be painted between two passes.
  const auto draw = [&](bool menus) -> Result<void> {
    for (auto it = windows->rbegin(); it != windows->rend(); ++it) {
      if (!it->visible || is_menu(*it) != menus) continue;
      auto picture = picture_from_server(it->window);
      if (!picture) {
        if (picture.error() == ERROR_NOT_READY || picture.error() == ERROR_INVALID_WINDOW_HANDLE) continue;  // not synced, or gone
        return Error{picture.error()};
      }
      // Clips the window to the screen and to its picture, which may differ in size from the
      // listed rectangle because it is fetched later. With rect.left at -10 and a picture 100
      // wide, columns 0 to 89 of the screen are filled from column 10 of the picture on.
      const LONG left = std::max<LONG>(it->rect.left, 0);
      const LONG top = std::max<LONG>(it->rect.top, 0);
      const LONG right = std::min<LONG>({it->rect.right, size.cx, it->rect.left + picture->width()});
      const LONG bottom = std::min<LONG>({it->rect.bottom, size.cy, it->rect.top + picture->height()});
      for (LONG y = top; y < bottom; ++y)
        std::memcpy(screen.row(y) + left * bytes, picture->row(y - it->rect.top) + (left - it->rect.left) * bytes,
                    static_cast<std::size_t>(std::max<LONG>(right - left, 0)) * bytes);
    }
    return {};
  };
  if (auto drawn = draw(false); !drawn) return Error{drawn.error()};
  // A view into the window list, which lives until the function returns. It stays empty when no
  // window is in the foreground.
  std::u16string_view title;
  for (const auto& w : *windows)
    if (w.foreground) title = w.title;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  draw_title_strip(screen, title, now);
  if (auto drawn = draw(true); !drawn) return Error{drawn.error()};
  return screen;
}

}  // namespace platform::server
