// Input to the device's foreground window, as the hardware gives it:
//   device key KEY [--data N] [--shift] [--down|--up] [--repeat N]
//       KEY: a virtual-key number (65, 0x41), a letter or digit, or a name (return, up, down,
//       left, right, back, escape, tab, space, home, end, delete, shift, control, f1..f12,
//       soft1 = f1, soft2 = f2). A press and a release unless --down or --up; --data gives
//       the exact key data (lParam) of each; --shift holds VK_SHIFT down around the key;
//       --repeat gives N (1 to 100) of them back to back in this one call, so that a program
//       sees them with no start of the tool between them.
//   device char TEXT [--data N]   WM_CHAR for each UTF-16 unit of TEXT
//   device tap X Y                pen down and up at the screen point
//   device drag X1 Y1 X2 Y2 [--steps N] [--ms T]
//                                 pen down at X1 Y1, N moves evenly on to X2 Y2 (the last one
//                                 there), up at X2 Y2, T ms apart (8 moves 16 ms apart unless given)
//   device pen down|move|up X Y   one pen event
// Each returns once the program queued the input; follow with `device sync` before probing.
// Each command that was delivered is one record in the journal (input_journal.h).
#include <charconv>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "platform/base/text.h"
#include "platform/server/device_screen.h"
#include "tools/device/command.h"
#include "tools/device/input_journal.h"

namespace {

std::optional<long long> number(const std::string& s) {
  long long v = 0;
  const bool hex = s.size() > 2 && (s.rfind("0x", 0) == 0 || s.rfind("0X", 0) == 0);
  const char* first = s.data() + (hex ? 2 : 0);
  auto [end, ec] = std::from_chars(first, s.data() + s.size(), v, hex ? 16 : 10);
  if (ec != std::errc() || end != s.data() + s.size() || first == end) return std::nullopt;
  return v;
}

std::optional<UINT> key_of(std::string name) {
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
    return static_cast<UINT>(std::toupper(static_cast<unsigned char>(name[0])));
  if (auto n = number(name); n && *n > 0 && *n <= 0xFF) return static_cast<UINT>(*n);
  for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  static const std::map<std::string, UINT> names = {
      {"return", VK_RETURN}, {"enter", VK_RETURN}, {"up", VK_UP},         {"down", VK_DOWN},
      {"left", VK_LEFT},     {"right", VK_RIGHT},  {"back", VK_BACK},     {"escape", VK_ESCAPE},
      {"tab", VK_TAB},       {"space", VK_SPACE},  {"home", VK_HOME},     {"end", VK_END},
      {"delete", VK_DELETE}, {"shift", VK_SHIFT},  {"control", VK_CONTROL}, {"soft1", VK_F1},
      {"soft2", VK_F2}};
  if (auto it = names.find(name); it != names.end()) return it->second;
  if (name.size() >= 2 && name[0] == 'f')
    if (auto n = number(name.substr(1)); n && *n >= 1 && *n <= 12) return static_cast<UINT>(VK_F1 + *n - 1);
  return std::nullopt;
}

constexpr char kKeyUsage[] = "key KEY [--data N] [--shift] [--down|--up] [--repeat N]";

int key(platform::Device&, const device_tool::Args& args) {
  if (args.empty()) return device_tool::usage_error(kKeyUsage);
  auto vk = key_of(args[0]);
  if (!vk) return device_tool::usage_error(kKeyUsage);
  std::optional<LPARAM> data;
  bool shift = false, only_down = false, only_up = false;
  long long repeat = 1;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--repeat" && i + 1 < args.size()) {
      auto n = number(args[++i]);
      if (!n || *n < 1 || *n > 100) return device_tool::usage_error(kKeyUsage);
      repeat = *n;
    } else if (args[i] == "--shift") {
      shift = true;
    } else if (args[i] == "--down") {
      only_down = true;
    } else if (args[i] == "--up") {
      only_up = true;
    } else if (args[i] == "--data" && i + 1 < args.size()) {
      auto n = number(args[++i]);
      if (!n) return device_tool::usage_error(kKeyUsage);
      data = static_cast<LPARAM>(static_cast<std::uint32_t>(*n));
    } else {
      return device_tool::usage_error(kKeyUsage);
    }
  }
  if (only_down && only_up) return device_tool::usage_error(kKeyUsage);
  platform::Result<void> sent;
  for (long long i = 0; i < repeat && sent; ++i) {
    if (only_down || only_up) {
      if (shift && only_down) sent = platform::server::key_event(VK_SHIFT, true);
      if (sent) sent = platform::server::key_event(*vk, only_down, data);
      if (sent && shift && only_up) sent = platform::server::key_event(VK_SHIFT, false);
    } else {
      sent = platform::server::press_key(*vk, data, shift);
    }
  }
  if (!sent) return device_tool::fail("cannot send the key", sent.error());
  device_tool::journal_key(device_tool::kFromTool, *vk, only_down ? "down" : only_up ? "up" : "press",
                           static_cast<int>(repeat));
  return 0;
}

int character(platform::Device&, const device_tool::Args& args) {
  std::optional<LPARAM> data;
  if (args.size() == 3 && args[1] == "--data") {
    auto n = number(args[2]);
    if (!n) return device_tool::usage_error("char TEXT [--data N]");
    data = static_cast<LPARAM>(static_cast<std::uint32_t>(*n));
  } else if (args.size() != 1) {
    return device_tool::usage_error("char TEXT [--data N]");
  }
  for (char16_t c : platform::utf8_to_utf16(args[0]))
    if (auto sent = platform::server::type_char(c, data); !sent) return device_tool::fail("cannot send the character", sent.error());
  device_tool::journal_char(device_tool::kFromTool, args[0]);
  return 0;
}

std::optional<int> coordinate(const std::string& s) {
  auto n = number(s);
  if (!n || *n < -32768 || *n > 32767) return std::nullopt;
  return static_cast<int>(*n);
}

int tap(platform::Device&, const device_tool::Args& args) {
  auto x = args.size() == 2 ? coordinate(args[0]) : std::nullopt;
  auto y = args.size() == 2 ? coordinate(args[1]) : std::nullopt;
  if (!x || !y) return device_tool::usage_error("tap X Y");
  if (auto sent = platform::server::tap(*x, *y); !sent) return device_tool::fail("cannot tap", sent.error());
  device_tool::journal_pen(device_tool::kFromTool, "tap", {{*x, *y}});
  return 0;
}

constexpr char kDragUsage[] = "drag X1 Y1 X2 Y2 [--steps N] [--ms T]";

int drag(platform::Device&, const device_tool::Args& args) {
  if (args.size() < 4) return device_tool::usage_error(kDragUsage);
  std::optional<int> at[4];
  for (int i = 0; i < 4; ++i)
    if (!(at[i] = coordinate(args[static_cast<std::size_t>(i)]))) return device_tool::usage_error(kDragUsage);
  long long steps = 8, ms = 16;  // a move each frame
  for (std::size_t i = 4; i < args.size(); i += 2) {
    auto n = i + 1 < args.size() ? number(args[i + 1]) : std::nullopt;
    if (args[i] == "--steps" && n && *n >= 1 && *n <= 1000) steps = *n;
    else if (args[i] == "--ms" && n && *n >= 0 && *n <= 10'000) ms = *n;
    else return device_tool::usage_error(kDragUsage);
  }
  const int x1 = *at[0], y1 = *at[1], x2 = *at[2], y2 = *at[3];
  device_tool::Points points{{x1, y1}};
  for (long long i = 1; i <= steps; ++i)
    points.emplace_back(x1 + static_cast<int>((x2 - x1) * i / steps), y1 + static_cast<int>((y2 - y1) * i / steps));
  using platform::server::PenAction;
  // The stroke is delivered once the pen went down on a window. What it did may have ended or
  // moved its target, so a move or the release finding no window is no failure (as a key's
  // release).
  if (auto sent = platform::server::pen_event(PenAction::Down, x1, y1); !sent)
    return device_tool::fail("cannot put the pen down", sent.error());
  for (std::size_t i = 1; i < points.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    (void)platform::server::pen_event(PenAction::Move, points[i].first, points[i].second);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  (void)platform::server::pen_event(PenAction::Up, x2, y2);
  device_tool::journal_pen(device_tool::kFromTool, "drag", points);
  return 0;
}

constexpr char kPenUsage[] = "pen down|move|up X Y";

int pen(platform::Device&, const device_tool::Args& args) {
  if (args.size() != 3) return device_tool::usage_error(kPenUsage);
  using platform::server::PenAction;
  static const std::map<std::string, PenAction> actions = {
      {"down", PenAction::Down}, {"move", PenAction::Move}, {"up", PenAction::Up}};
  auto action = actions.find(args[0]);
  auto x = coordinate(args[1]), y = coordinate(args[2]);
  if (action == actions.end() || !x || !y) return device_tool::usage_error(kPenUsage);
  if (auto sent = platform::server::pen_event(action->second, *x, *y); !sent)
    return device_tool::fail("cannot send the pen event", sent.error());
  device_tool::journal_pen(device_tool::kFromTool, args[0], {{*x, *y}});
  return 0;
}

device_tool::DeviceCommand key_command("key", kKeyUsage, key);
device_tool::DeviceCommand char_command("char", "char TEXT [--data N]", character);
device_tool::DeviceCommand tap_command("tap", "tap X Y", tap);
device_tool::DeviceCommand drag_command("drag", kDragUsage, drag);
device_tool::DeviceCommand pen_command("pen", kPenUsage, pen);

}  // namespace
