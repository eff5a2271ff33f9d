// The registry's storage: one SQLite database per device (registry.db, WAL mode), shared by
// every process of the device. Each call is one transaction, committed before it returns, so a
// change is visible to every other process at once; writers queue on the database's lock rather
// than fail. Names are kept as written (for enumeration) and folded (for lookups).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/api/types.h"
#include "platform/base/result.h"

namespace platform {
class Device;
}

namespace platform::registry {

class Database;

using KeyId = std::int64_t;

// The three roots have fixed ids in every store.
constexpr KeyId kClassesRoot = 1;
constexpr KeyId kCurrentUser = 2;
constexpr KeyId kLocalMachine = 3;

struct StoredValue {
  std::u16string name;
  DWORD type = 0;
  std::vector<std::uint8_t> data;
};

struct Subkey {
  std::u16string name;
  std::u16string key_class;
};

struct CreatedKey {
  KeyId id;
  bool created;  // the last key of the path is new
};

class Store {
 public:
  static Result<std::shared_ptr<Store>> open(const std::filesystem::path& file);
  ~Store();

  const std::filesystem::path& file() const { return file_; }

  // A key named by `path` (components, none empty) below `from`. ERROR_FILE_NOT_FOUND when it is
  // missing, ERROR_KEY_DELETED when `from` itself is gone.
  Result<KeyId> find(KeyId from, std::span<const std::u16string> path);
  // Opens or creates every key of `path` below `from`. Without `may_create`, a missing key gives
  // ERROR_ACCESS_DENIED and nothing is created.
  Result<CreatedKey> create(KeyId from, std::span<const std::u16string> path, std::u16string_view key_class,
                            bool may_create);
  // Removes the key named by `path` below `from` with every key and value under it.
  Result<void> remove_key(KeyId from, std::span<const std::u16string> path);

  Result<StoredValue> value(KeyId key, std::u16string_view name);
  Result<void> set_value(KeyId key, std::u16string_view name, DWORD type, std::span<const std::uint8_t> data);
  Result<void> remove_value(KeyId key, std::u16string_view name);

  // Enumeration: subkeys by folded name, values in the order they were first set.
  // ERROR_NO_MORE_ITEMS past the end.
  Result<Subkey> subkey_at(KeyId key, DWORD index);
  Result<StoredValue> value_at(KeyId key, DWORD index);

  // Folds the write-ahead log into the database file.
  Result<void> flush();

  // Whether this open made the file's tables (the device's registry is new).
  bool created() const { return created_; }

 private:
  explicit Store(std::filesystem::path file, std::unique_ptr<Database> db);
  Result<void> prepare_schema();
  template <class F>
  auto transaction(const char* begin, F&& body) -> decltype(body());
  Result<bool> exists(KeyId key);
  Result<KeyId> walk(KeyId from, std::span<const std::u16string> path);

  std::filesystem::path file_;
  std::unique_ptr<Database> db_;
  std::mutex mutex_;  // one transaction at a time on this connection
  bool created_ = false;
};

// The values a new registry of the device starts with, from the profile's [registry] section:
// "ROOT\key\path\value name = type:data" (ROOT HKLM, HKCU or HKCR or their long names; the
// types and data of the device tool's value lines: sz, expand, dword, binary). Lines that do not
// parse are skipped.
Result<void> apply_profile_values(Store& store, const Device& device);

// The store of the process's current device, opened on first use and again when the process
// switches devices.
Result<std::shared_ptr<Store>> current_store();

// Name encodings of the store: as written (UTF-16LE) and folded (UTF-16BE, so that byte order
// is the order of the folded code units).
std::vector<std::uint8_t> name_bytes(std::u16string_view name);
std::u16string name_from_bytes(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> folded_name_bytes(std::u16string_view name);

}  // namespace platform::registry
