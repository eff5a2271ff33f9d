// Input to the device's foreground window, as the hardware gives it:
//   device key KEY [--data N] [--shift] [--down|--up]
//       KEY: a virtual-key number (65, 0x41), a letter or digit, or a name (return, up, down,
//       left, right, back, escape, tab, space, home, end, delete, shift, control, f1..f12,
//       soft1 = f1, soft2 = f2). A press and a release unless --down or --up; --data gives
//       the exact key data (lParam) of each; --shift holds VK_SHIFT down around the key.
//   device char TEXT [--data N]   WM_CHAR for each UTF-16 unit of TEXT
//   device tap X Y                pen down and up at the screen point
// Each returns once the program queued the input; follow with `device sync` before probing.
#include <charconv>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "platform/base/text.h"
#include "platform/server/device_screen.h"
#include "tools/device/command.h"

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

constexpr char kKeyUsage[] = "key KEY [--data N] [--shift] [--down|--up]";

int key(platform::Device&, const device_tool::Args& args) {
  if (args.empty()) return device_tool::usage_error(kKeyUsage);
  auto vk = key_of(args[0]);
  if (!vk) return device_tool::usage_error(kKeyUsage);
  std::optional<LPARAM> data;
  bool shift = false, only_down = false, only_up = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--shift") {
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
  if (only_down || only_up) {
    if (shift && only_down) sent = platform::server::key_event(VK_SHIFT, true);
    if (sent) sent = platform::server::key_event(*vk, only_down, data);
    if (sent && shift && only_up) sent = platform::server::key_event(VK_SHIFT, false);
  } else {
    sent = platform::server::press_key(*vk, data, shift);
  }
  if (!sent) return device_tool::fail("cannot send the key", sent.error());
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
  return 0;
}

int tap(platform::Device&, const device_tool::Args& args) {
  auto x = args.size() == 2 ? number(args[0]) : std::nullopt;
  auto y = args.size() == 2 ? number(args[1]) : std::nullopt;
  if (!x || !y) return device_tool::usage_error("tap X Y");
  if (auto sent = platform::server::tap(static_cast<int>(*x), static_cast<int>(*y)); !sent)
    return device_tool::fail("cannot tap", sent.error());
  return 0;
}

device_tool::DeviceCommand key_command("key", kKeyUsage, key);
device_tool::DeviceCommand char_command("char", "char TEXT [--data N]", character);
device_tool::DeviceCommand tap_command("tap", "tap X Y", tap);

}  // namespace
