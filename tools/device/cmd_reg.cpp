// device reg: read and change the device's registry.
//   device reg get HIVE KEY [VALUE]       one line per value: name, type, data (tab-separated)
//   device reg set HIVE KEY VALUE DATA... [sz|dword|binary|multi]
//   device reg list HIVE KEY              subkeys (each ending in "\"), then the values
//   device reg delete HIVE KEY [VALUE]    a value, or the key with everything under it
// HIVE is HKLM, HKCU, HKCR or the long names. An empty VALUE ("") is the key's default value.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/registry.h"
#include "platform/base/text.h"
#include "platform/registry/value_text.h"
#include "tools/device/command.h"

namespace {

using device_tool::Args;

// Takes the first word as the operation and hands the others to get, set, list or remove, whose
// argument indexes therefore start at the hive. Each of these checks its word count, turns hive
// and key into a Target and only then calls the registry. Malformed words end in the usage text; a
// registry call that fails ends in a message built from the target's label and the error code. An
// opened key sits in a Key, so each early return closes it.
constexpr const char* kUsage =
    "reg get HIVE KEY [VALUE] | reg set HIVE KEY VALUE DATA... [sz|dword|binary|multi] | reg list HIVE KEY | "
    "reg delete HIVE KEY [VALUE]";

// Case does not matter: "HKLM" and "hklm" give the same hive. An unknown word gives nullopt, which
// the callers turn into the usage error.
std::optional<HKEY> hive_of(const std::string& word) {
  auto w = platform::ascii_lower(word);
  if (w == "hklm" || w == "hkey_local_machine") return HKEY_LOCAL_MACHINE;
  if (w == "hkcu" || w == "hkey_current_user") return HKEY_CURRENT_USER;
  if (w == "hkcr" || w == "hkey_classes_root") return HKEY_CLASSES_ROOT;
  return std::nullopt;
}

// Checks before converting, so bytes that are not UTF-8 are refused instead of reaching the
// registry as some other name.
std::optional<std::u16string> text_of(const std::string& utf8) {
  if (!platform::is_valid_utf8(utf8)) return std::nullopt;
  return platform::utf8_to_utf16(utf8);
}

// An open key that closes itself.
struct Key {
  // Stays null when the open or create fails, and the destructor then has nothing to close.
  HKEY handle = nullptr;
  ~Key() {
    if (handle) RegCloseKey(handle);
  }
};

struct Target {
  HKEY hive;
  std::u16string path;
  std::string label;  // for messages: "HKCU\Software\..."
};

// Reads args[0] and args[1] unchecked, so callers must have made sure of at least two words.
std::optional<Target> target_of(const Args& args) {
  auto hive = hive_of(args[0]);
  auto path = text_of(args[1]);
  if (!hive || !path) return std::nullopt;
  return Target{*hive, *path, args[0] + "\\" + args[1]};
}

void print_value(const std::u16string& name, DWORD type, const std::vector<std::uint8_t>& data) {
  std::printf("%s\t%s\t%s\n", platform::registry::name_text(name).c_str(), platform::registry::type_word(type).c_str(),
              platform::registry::value_text(type, data).c_str());
}

// Reads one value whole, growing the buffer if another process enlarged it meanwhile.
LONG read_value(HKEY key, const std::u16string& name, DWORD& type, std::vector<std::uint8_t>& data) {
  DWORD size = 0;
  // With no buffer this call only asks for the type and size; the loop then fetches the data.
  LONG rc = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
  while (rc == ERROR_SUCCESS) {
    data.resize(size);
    rc = RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size);
    if (rc == ERROR_SUCCESS) {
      // The value may have shrunk since its size was asked, so the buffer is cut to what was
      // really read.
      data.resize(size);
      return rc;
    }
    // Keeps the loop going with the size just reported: if 10 bytes were expected and the value
    // now has 40, the next round resizes to 40 and reads again. Other errors leave the loop.
    if (rc == ERROR_MORE_DATA) rc = ERROR_SUCCESS;
  }
  return rc;
}

// Enumerates values with buffers that grow until each value fits.
LONG print_values(HKEY key) {
  std::vector<char16_t> name(256);
  std::vector<std::uint8_t> data(1024);
  for (DWORD index = 0;;) {
    // Both lengths are in-out arguments: capacity going in, actual length coming out. They must be
    // set afresh each round, or a short value would shrink the room offered to the next one.
    DWORD name_length = static_cast<DWORD>(name.size());
    DWORD size = static_cast<DWORD>(data.size());
    DWORD type = 0;
    LONG rc = RegEnumValueW(key, index, name.data(), &name_length, nullptr, &type, data.data(), &size);
    if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (rc == ERROR_MORE_DATA) {
      // Only one of the two buffers may have been too small; max keeps the other from shrinking.
      // The index is not advanced, so the same value is asked for again.
      name.resize(std::max<std::size_t>(name.size(), name_length + 1));
      data.resize(std::max<std::size_t>(data.size(), size));
      continue;
    }
    if (rc != ERROR_SUCCESS) return rc;
    print_value(std::u16string(name.data(), name_length), type, {data.begin(), data.begin() + size});
    ++index;
  }
}

LONG print_subkeys(HKEY key) {
  std::vector<char16_t> name(256);
  for (DWORD index = 0;;) {
    DWORD name_length = static_cast<DWORD>(name.size());
    LONG rc = RegEnumKeyExW(key, index, name.data(), &name_length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (rc == ERROR_MORE_DATA) {
      name.resize(name_length + 1);
      continue;
    }
    if (rc != ERROR_SUCCESS) return rc;
    std::printf("%s\\\n", platform::registry::name_text(std::u16string(name.data(), name_length)).c_str());
    ++index;
  }
}

int get(const Args& args) {
  if (args.size() < 2 || args.size() > 3) return device_tool::usage_error(kUsage);
  auto target = target_of(args);
  // Left empty when no VALUE was given, which means all values; a given "" is a present but empty
  // name and means the default value only.
  std::optional<std::u16string> name;
  if (args.size() == 3) name = text_of(args[2]);
  if (!target || (args.size() == 3 && !name)) return device_tool::usage_error(kUsage);
  Key key;
  if (LONG rc = RegOpenKeyExW(target->hive, target->path.c_str(), 0, KEY_READ, &key.handle))
    return device_tool::fail(target->label, rc);
  if (!name) {
    LONG rc = print_values(key.handle);
    return rc ? device_tool::fail(target->label, rc) : 0;
  }
  DWORD type = 0;
  std::vector<std::uint8_t> data;
  if (LONG rc = read_value(key.handle, *name, type, data)) return device_tool::fail(target->label + ": " + args[2], rc);
  print_value(*name, type, data);
  return 0;
}

int set(const Args& args) {
  if (args.size() < 4) return device_tool::usage_error(kUsage);
  auto target = target_of(args);
  auto name = text_of(args[2]);
  if (!target || !name) return device_tool::usage_error(kUsage);
  // The type, when given, is the last word; without it the one DATA is a string.
  std::vector<std::string> data(args.begin() + 3, args.end());
  DWORD type = REG_SZ;
  // One DATA word is always text: "5" is stored as a string, and so is a lone "dword". With "5
  // dword" the last word sets the type and is dropped, leaving "5" to parse. Several words without
  // a valid type at the end are refused.
  if (data.size() > 1) {
    auto given = platform::registry::type_from_word(data.back());
    if (!given) return device_tool::usage_error(kUsage);
    type = *given;
    data.pop_back();
  }
  // Parsed before the key is created, so bad data leaves no new, empty key behind.
  auto bytes = platform::registry::parse_value(type, data);
  if (!bytes) return device_tool::fail("bad data for a " + platform::registry::type_word(type) + " value", bytes.error());
  Key key;
  // Opens the key or creates it when missing, so set needs no existing key.
  if (LONG rc = RegCreateKeyExW(target->hive, target->path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key.handle,
                                nullptr))
    return device_tool::fail(target->label, rc);
  if (LONG rc = RegSetValueExW(key.handle, name->c_str(), 0, type, bytes->data(), static_cast<DWORD>(bytes->size())))
    return device_tool::fail(target->label + ": " + args[2], rc);
  return 0;
}

int list(const Args& args) {
  if (args.size() != 2) return device_tool::usage_error(kUsage);
  auto target = target_of(args);
  if (!target) return device_tool::usage_error(kUsage);
  Key key;
  if (LONG rc = RegOpenKeyExW(target->hive, target->path.c_str(), 0, KEY_READ, &key.handle))
    return device_tool::fail(target->label, rc);
  if (LONG rc = print_subkeys(key.handle)) return device_tool::fail(target->label, rc);
  if (LONG rc = print_values(key.handle)) return device_tool::fail(target->label, rc);
  return 0;
}

int remove(const Args& args) {
  if (args.size() < 2 || args.size() > 3) return device_tool::usage_error(kUsage);
  auto target = target_of(args);
  std::optional<std::u16string> name;
  if (args.size() == 3) name = text_of(args[2]);
  // A third word that is not valid UTF-8 must stop here: with name empty, the code below would
  // delete the whole key instead of one value.
  if (!target || (args.size() == 3 && !name)) return device_tool::usage_error(kUsage);
  if (!name) {
    LONG rc = RegDeleteKeyW(target->hive, target->path.c_str());
    return rc ? device_tool::fail(target->label, rc) : 0;
  }
  Key key;
  // Opens without creating, so a missing key is reported as an error.
  if (LONG rc = RegOpenKeyExW(target->hive, target->path.c_str(), 0, KEY_ALL_ACCESS, &key.handle))
    return device_tool::fail(target->label, rc);
  if (LONG rc = RegDeleteValueW(key.handle, name->c_str())) return device_tool::fail(target->label + ": " + args[2], rc);
  return 0;
}

int run(platform::Device&, const Args& args) {
  if (args.empty()) return device_tool::usage_error(kUsage);
  Args rest(args.begin() + 1, args.end());
  if (args[0] == "get") return get(rest);
  if (args[0] == "set") return set(rest);
  if (args[0] == "list") return list(rest);
  if (args[0] == "delete") return remove(rest);
  return device_tool::usage_error(kUsage);
}

device_tool::DeviceCommand command("reg", kUsage, run);

}  // namespace
