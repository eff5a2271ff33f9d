/*
 * Recognises device names by their form alone, without asking whether the device exists, and holds
 * the process-wide opener for them, which is null until one is set.
 */
#include <atomic>

#include "platform/files/stream_object.h"

namespace platform {

namespace {

std::atomic<DeviceFileOpener>& opener_slot() {
  static std::atomic<DeviceFileOpener> slot{nullptr};
  return slot;
}

bool ascii_letter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

}  // namespace

bool is_device_file_name(std::u16string_view name) {
  if (name.size() > 4 && name.substr(0, 4) == u"\\\\.\\") return true;  // "\\.\COM12"
  // Exactly one digit fits this form: "COM3:" matches, but "COM12:" has six characters and needs
  // the prefixed form.
  return name.size() == 5 && ascii_letter(name[0]) && ascii_letter(name[1]) && ascii_letter(name[2]) &&
         name[3] >= u'0' && name[3] <= u'9' && name[4] == u':';
}

void set_device_file_opener(DeviceFileOpener opener) { opener_slot().store(opener); }
DeviceFileOpener device_file_opener() { return opener_slot().load(); }

}  // namespace platform
