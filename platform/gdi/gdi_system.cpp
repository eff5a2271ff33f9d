// Device capabilities and the system colour scheme.
#include "platform/api/gdi.h"
#include <cstring>

#include "platform/device/device.h"
#include "platform/device/device_state.h"
#include "platform/gdi/dc.h"

namespace {

// The device's colour scheme: white windows and menus, black text, a blue selection.
constexpr COLORREF kSystemColours[] = {
    RGB(192, 192, 192),  // COLOR_SCROLLBAR
    RGB(0, 0, 128),      // COLOR_BACKGROUND
    RGB(0, 0, 128),      // COLOR_ACTIVECAPTION
    RGB(128, 128, 128),  // COLOR_INACTIVECAPTION
    RGB(255, 255, 255),  // COLOR_MENU
    RGB(255, 255, 255),  // COLOR_WINDOW
    RGB(0, 0, 0),        // COLOR_WINDOWFRAME
    RGB(0, 0, 0),        // COLOR_MENUTEXT
    RGB(0, 0, 0),        // COLOR_WINDOWTEXT
    RGB(255, 255, 255),  // COLOR_CAPTIONTEXT
    RGB(192, 192, 192),  // COLOR_ACTIVEBORDER
    RGB(192, 192, 192),  // COLOR_INACTIVEBORDER
    RGB(128, 128, 128),  // COLOR_APPWORKSPACE
    RGB(0, 0, 128),      // COLOR_HIGHLIGHT
    RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
    RGB(192, 192, 192),  // COLOR_BTNFACE
    RGB(128, 128, 128),  // COLOR_BTNSHADOW
    RGB(128, 128, 128),  // COLOR_GRAYTEXT
    RGB(0, 0, 0),        // COLOR_BTNTEXT
    RGB(192, 192, 192),  // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255),  // COLOR_BTNHIGHLIGHT
    RGB(0, 0, 0),        // COLOR_3DDKSHADOW
    RGB(223, 223, 223),  // COLOR_3DLIGHT
    RGB(0, 0, 0),        // COLOR_INFOTEXT
    RGB(255, 255, 225),  // COLOR_INFOBK
    RGB(192, 192, 192),  // COLOR_STATIC
    RGB(0, 0, 0),        // COLOR_STATICTEXT
};

}  // namespace

// The table is indexed directly by the COLOR_ value, so its order must not change. The flag bit is
// stripped first, so COLOR_WINDOW (5) gives white with or without it. An unknown index gives 0,
// which a caller cannot tell from black.
DWORD GetSysColor(int index) {
  index &= ~SYS_COLOR_INDEX_FLAG;
  if (index < 0 || index >= static_cast<int>(sizeof(kSystemColours) / sizeof(kSystemColours[0]))) return 0;
  return kSystemColours[index];
}

// Every DC reports the screen: memory DCs are compatible with it.
int GetDeviceCaps(HDC dc, int index) {
  if (!platform::gdi::objects().lookup_dc(dc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  const auto screen = platform::screen_surface();
  switch (index) {
    case HORZRES: return screen->width();
    case VERTRES: return screen->height();
    case BITSPIXEL: return platform::bits_per_pixel(screen->format());
    case PLANES: return 1;
    // Both axes share one setting, with 96 as its default and also as the answer when there is no
    // current device.
    case LOGPIXELSX:
    case LOGPIXELSY: {
      auto device = platform::current_device();
      return device ? static_cast<int>(device->setting_int("screen", "dpi", 96)) : 96;
    }
    // An index not handled here gives 0 without setting an error.
    default: return 0;
  }
}

// Answers 1 for success, 0 for an escape that is not supported and -1 for a failure.
int ExtEscape(HDC dc, int escape, int in_size, LPCSTR in, int out_size, LPSTR out) {
  if (!platform::gdi::objects().lookup_dc(dc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  switch (escape) {
    case QUERYESCSUPPORT: {
      DWORD asked = 0;
      if (!in || in_size < static_cast<int>(sizeof(asked))) return -1;
      // Copied rather than read through a cast, since a char pointer need not be aligned for a
      // DWORD.
      std::memcpy(&asked, in, sizeof(asked));
      // This list has to match the cases of the switch: an escape added there must be added here,
      // or callers that ask first will not find it.
      return asked == QUERYESCSUPPORT || asked == GETPOWERMANAGEMENT ? 1 : 0;
    }
    case GETPOWERMANAGEMENT: {
      // The record is written whole or not at all, so a short buffer fails before the device is
      // consulted.
      if (!out || out_size < static_cast<int>(sizeof(VIDEO_POWER_MANAGEMENT))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
      }
      auto device = platform::current_device();
      // With no current device the display counts as on.
      const bool on = !device || platform::display_power_on(*device);
      const VIDEO_POWER_MANAGEMENT record{sizeof(VIDEO_POWER_MANAGEMENT), 1, on ? VideoPowerOn : VideoPowerOff};
      std::memcpy(out, &record, sizeof(record));
      return 1;
    }
    default: return 0;
  }
}
