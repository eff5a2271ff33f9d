// The user's user-interface language, from the device profile.
#include "platform/api/locale.h"
#include "platform/device/device.h"

LANGID GetUserDefaultUILanguage() {
  auto device = platform::current_device();
  return device ? device->ui_language() : MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL);
}
