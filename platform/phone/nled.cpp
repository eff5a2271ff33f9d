// The notification LEDs: their number comes from the profile; every change is journalled, so a
// person (or a test) sees the light and the vibrator switch.
#include "platform/api/nled.h"

#include <charconv>

#include "platform/api/kernel.h"
#include "platform/device/device.h"
#include "platform/device/journal.h"

namespace {

constexpr UINT kDefaultLeds = 2;

UINT led_count() {
  auto device = platform::current_device();
  if (!device) return kDefaultLeds;
  const std::string text = device->setting("system", "leds");
  UINT count = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size() ? count : kDefaultLeds;
}

BOOL invalid() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

}  // namespace

BOOL NLedGetDeviceInfo(UINT info_id, void* output) {
  if (info_id != NLED_COUNT_INFO_ID || !output) return invalid();
  static_cast<NLED_COUNT_INFO*>(output)->cLeds = led_count();
  return TRUE;
}

BOOL NLedSetDevice(UINT info_id, void* input) {
  if (info_id != NLED_SETTINGS_INFO_ID || !input) return invalid();
  const auto& settings = *static_cast<const NLED_SETTINGS_INFO*>(input);
  if (settings.LedNum >= led_count() || settings.OffOnBlink < 0 || settings.OffOnBlink > 2) return invalid();
  nlohmann::json fields = {{"index", settings.LedNum}, {"on", settings.OffOnBlink != 0}};
  if (settings.OffOnBlink == 2) fields["blink"] = true;
  platform::journal("led", std::move(fields));
  return TRUE;
}
