// The device's telephony line devices and the radio's registration state, as the device profile
// describes them ([radio] lines and registration).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/api/types.h"

namespace platform::phone {

inline constexpr char16_t kCellularLineName[] = u"Cellular Line";

struct LineDevice {
  std::u16string name;
  bool cellular = false;  // carries the cellular extension
  DWORD media_modes = 0;
  DWORD permanent_id = 0;
};

// The profile's line list; "Cellular Line" alone when the profile names none.
std::vector<LineDevice> line_devices();

// The registration state (LINEREGSTATUS_*) that a profile text names; nullopt for an unknown
// text.
std::optional<DWORD> registration_from_text(std::string_view text);
// The profile's current registration state; LINEREGSTATUS_UNKNOWN when it names none we know.
DWORD current_registration();

}  // namespace platform::phone
