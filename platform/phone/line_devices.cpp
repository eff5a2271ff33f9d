/*
 * Turns the device profile's radio settings into line records and a registration state. Each call
 * reads the current device's settings afresh and keeps nothing, so a caller that needs stable
 * device numbers must hold on to the list it got. Without a current device there is one "Cellular
 * Line" and the registration is unknown.
 */
#include "platform/phone/line_devices.h"

#include "platform/api/extapi.h"
#include "platform/base/text.h"
#include "platform/device/device.h"

namespace platform::phone {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::vector<LineDevice> line_devices() {
  std::string list = "Cellular Line";
  if (auto device = current_device()) list = device->setting("radio", "lines", list);
  std::vector<LineDevice> lines;
  std::string_view rest = list;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    std::string_view name = trim(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    // Blank entries are dropped and take no number: "Cellular Line, ,Modem" gives two lines with
    // permanent ids 0x10000 and 0x10001.
    if (name.empty()) continue;
    LineDevice line;
    line.name = utf8_to_utf16(name);
    // The radio's lines are named "Cellular Line" (a second radio: "Cellular Line 2").
    std::u16string_view prefix = kCellularLineName;
    line.cellular = line.name.size() >= prefix.size() && equal_nocase(std::u16string_view(line.name).substr(0, prefix.size()), prefix);
    line.media_modes = line.cellular ? LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_DATAMODEM : LINEMEDIAMODE_DATAMODEM;
    line.permanent_id = static_cast<DWORD>(0x10000 + lines.size());
    lines.push_back(std::move(line));
  }
  return lines;
}

std::optional<DWORD> registration_from_text(std::string_view text) {
  struct Name {
    const char* text;
    DWORD state;
  };
  static constexpr Name kNames[] = {
      {"unknown", LINEREGSTATUS_UNKNOWN},       {"denied", LINEREGSTATUS_DENIED},
      {"unregistered", LINEREGSTATUS_UNREGISTERED}, {"attempting", LINEREGSTATUS_ATTEMPTING},
      {"home", LINEREGSTATUS_HOME},             {"roaming", LINEREGSTATUS_ROAM},
      {"digital", LINEREGSTATUS_DIGITAL},       {"analog", LINEREGSTATUS_ANALOG},
  };
  // Outer blanks and case do not count, so " Home " names LINEREGSTATUS_HOME.
  std::string lower = ascii_lower(trim(text));
  for (const auto& n : kNames)
    if (lower == n.text) return n.state;
  return std::nullopt;
}

DWORD current_registration() {
  auto device = current_device();
  if (!device) return LINEREGSTATUS_UNKNOWN;
  // Two different defaults: a profile that is silent counts as "home", while a text that is not in
  // the table counts as unknown.
  return registration_from_text(device->setting("radio", "registration", "home")).value_or(LINEREGSTATUS_UNKNOWN);
}

}  // namespace platform::phone
