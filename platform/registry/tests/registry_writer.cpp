// Test helper: `registry_writer ID COUNT` sets COUNT values "wID_i" (REG_DWORD ID*1000+i) under
// HKCU\Software\Race of the device in DEVICE_ROOT, opening the key anew for each write so that
// creation races too. Exits 1 with the error on the first failure.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/api/registry.h"
#include "platform/base/text.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  long id = std::strtol(argv[1], nullptr, 10);
  long count = std::strtol(argv[2], nullptr, 10);
  for (long i = 0; i < count; ++i) {
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Race", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) {
      std::fprintf(stderr, "create: error %d\n", rc);
      return 1;
    }
    auto name = platform::ascii_to_utf16("w" + std::to_string(id) + "_" + std::to_string(i));
    DWORD data = static_cast<DWORD>(id * 1000 + i);
    rc = RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) {
      std::fprintf(stderr, "set: error %d\n", rc);
      return 1;
    }
  }
  return 0;
}
