// The system power state, kept by the device in its word "power_state" (device_state.h), so every
// program of the device reads the state the last one set.
#include <cstring>
#include <string>

#include "platform/api/sysinfo.h"
#include "platform/base/text.h"
#include "platform/device/device.h"
#include "platform/device/device_state.h"
#include "platform/device/journal.h"

namespace platform {

namespace {

// One row ties a state's name to its flag. The setter finds a row by either one and stores only
// the name; the getter turns the stored name back into a row and answers both from it.
struct PowerState {
  const char16_t* name;
  DWORD flag;
};

// The "on" row must stay first, since state_on takes index 0 as the default.
constexpr PowerState kStates[] = {
    {u"on", POWER_STATE_ON},
    {u"off", POWER_STATE_OFF},
    {u"critical", POWER_STATE_CRITICAL},
    {u"boot", POWER_STATE_BOOT},
    {u"idle", POWER_STATE_IDLE},
    {u"suspend", POWER_STATE_SUSPEND},
    {u"unattended", POWER_STATE_UNATTENDED},
    {u"reset", POWER_STATE_RESET},
    {u"useridle", POWER_STATE_USERIDLE},
    {u"backlighton", POWER_STATE_BACKLIGHTON},
    {u"password", POWER_STATE_PASSWORD},
};

const PowerState& state_on() { return kStates[0]; }

const PowerState* state_by_name(std::u16string_view name) {
  for (const auto& s : kStates)
    if (equal_nocase(s.name, name)) return &s;
  return nullptr;
}

// The match is exact, not a bit test, so two states' flags combined find no row.
const PowerState* state_by_flags(DWORD flags) {
  for (const auto& s : kStates)
    if (flags == s.flag) return &s;
  return nullptr;
}

constexpr std::string_view kStateFile = "power_state";

const PowerState& read_state(const Device& device) {
  const auto word = read_device_word(device, kStateFile);
  if (!word) return state_on();  // a device starts in the on state
  const PowerState* s = state_by_name(utf8_to_utf16(*word));
  // A stored word that names no known state reads as on, like a missing one.
  return s ? *s : state_on();
}

Result<void> write_state(const Device& device, const PowerState& state) {
  return write_device_word(device, kStateFile, utf16_to_utf8(state.name));
}

}  // namespace

}  // namespace platform

using namespace platform;

DWORD GetSystemPowerState(LPWSTR name, DWORD length, LPDWORD flags) {
  // Name and length must be given together or both left out; a caller that wants only the flags
  // passes null and 0.
  if ((!name && length) || (name && !length)) return ERROR_INVALID_PARAMETER;
  auto device = current_device();
  if (!device) return ERROR_NOT_READY;
  const PowerState& state = read_state(*device);
  // Set before the name is copied, so a caller whose buffer is too short still gets the flags.
  if (flags) *flags = state.flag;
  if (name && !copy_to_buffer(state.name, name, length)) return ERROR_INSUFFICIENT_BUFFER;
  return ERROR_SUCCESS;
}

DWORD SetSystemPowerState(LPCWSTR name, DWORD flags, DWORD options) {
  // A name takes precedence: when it is unknown the call fails, even if the flags match a state.
  const PowerState* state = name ? state_by_name(u16_view(name)) : state_by_flags(flags);
  if (!state) return ERROR_INVALID_PARAMETER;
  auto device = current_device();
  if (!device) return ERROR_NOT_READY;
  if (auto written = write_state(*device, *state); !written) return written.error();
  // Reached only once the state is stored. The flag recorded is the row's own, not the caller's
  // argument, which is ignored when a name is given.
  journal(*device, "power.state",
          {{"state", utf16_to_utf8(state->name)}, {"flags", state->flag}, {"force", (options & POWER_FORCE) != 0}});
  return ERROR_SUCCESS;
}
