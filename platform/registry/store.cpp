/*
 * Stores a tree of keys and their values in two SQLite tables and hands out the store that belongs
 * to the process's current device. `current_store` opens a `Store`, which prepares the file before
 * anyone sees it, and a store that had to make its tables is then filled from the device's
 * profile. Operations that change keys or values pass a body to `transaction`, which holds the
 * connection's mutex, commits on success and rolls back on an error. `exists` and `walk` take no
 * lock themselves and run inside such a body. Lookups compare folded names, while results carry
 * the name as written.
 */
#include "platform/registry/store.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/base/text.h"
#include "platform/device/device.h"
#include "platform/registry/sqlite.h"
#include "platform/registry/value_text.h"

namespace platform::registry {

namespace {

// Writers of other processes hold the lock for a few milliseconds; a wait this long only ends
// in failure when something is badly wrong.
constexpr int kBusyMilliseconds = 15000;
// `layout_version` refuses a file with a different non-zero number, so raising this without a
// conversion step shuts out existing registries.
constexpr std::int64_t kSchemaVersion = 1;

// AUTOINCREMENT keeps the id of a deleted key from being given out again, so a caller still
// holding that id gets ERROR_KEY_DELETED instead of reaching a later key of the same name. The
// roots take ids 1 to 3, so the first ordinary key gets 4. The unique indexes on the folded names
// are what make two spellings of a name one key or one value; `set_value` also needs
// `vals_by_name` for its ON CONFLICT clause.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER,
  name BLOB NOT NULL,
  folded BLOB NOT NULL,
  class BLOB NOT NULL DEFAULT x'');
CREATE UNIQUE INDEX IF NOT EXISTS keys_by_name ON keys(parent, folded);
CREATE TABLE IF NOT EXISTS vals(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  key INTEGER NOT NULL,
  name BLOB NOT NULL,
  folded BLOB NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS vals_by_name ON vals(key, folded);
)";

// Appends one code unit as two bytes: 0x0141 becomes 41 01 in little-endian order and 01 41 in
// big-endian order.
void put_unit(std::vector<std::uint8_t>& out, char16_t c, bool big_endian) {
  auto lo = static_cast<std::uint8_t>(c & 0xFF);
  auto hi = static_cast<std::uint8_t>(c >> 8);
  out.push_back(big_endian ? hi : lo);
  out.push_back(big_endian ? lo : hi);
}

// A root has a NULL parent, which `parent = ?1` does not match, so `walk` cannot arrive at one by
// name. NULLs also count as distinct in a unique index, so OR IGNORE can take effect here only
// through the fixed id.
Result<void> insert_root(Database& db, KeyId id, std::u16string_view name) {
  auto stmt = db.prepare("INSERT OR IGNORE INTO keys(id, parent, name, folded) VALUES (?1, NULL, ?2, ?3)");
  if (!stmt) return Error{stmt.error()};
  return stmt->bind(1, id).bind(2, name_bytes(name)).bind(3, folded_name_bytes(name)).run();
}

}  // namespace

std::vector<std::uint8_t> name_bytes(std::u16string_view name) {
  std::vector<std::uint8_t> out;
  out.reserve(name.size() * 2);
  for (char16_t c : name) put_unit(out, c, false);
  return out;
}

// SQLite compares blobs byte by byte, so the high byte has to come first for ORDER BY folded to
// work. 0x00FF and 0x0100 give 00 FF and 01 00, in the right order; little-endian FF 00 and 00 01
// would sort the other way round.
std::vector<std::uint8_t> folded_name_bytes(std::u16string_view name) {
  std::vector<std::uint8_t> out;
  out.reserve(name.size() * 2);
  for (char16_t c : name) put_unit(out, fold_case(c), true);
  return out;
}

// Works in whole pairs, so an odd last byte is dropped: five bytes give two units. Testing `i + 1
// < size` rather than `i < size - 1` keeps empty input from wrapping around.
std::u16string name_from_bytes(std::span<const std::uint8_t> bytes) {
  std::u16string out;
  out.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    out += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
  return out;
}

Store::Store(std::filesystem::path file, std::unique_ptr<Database> db) : file_(std::move(file)), db_(std::move(db)) {}
// Defined here because `Database` is only forward declared in the header, and destroying the
// unique_ptr needs the complete type.
Store::~Store() = default;

Result<std::shared_ptr<Store>> Store::open(const std::filesystem::path& file) {
  auto db = Database::open(file, kBusyMilliseconds);
  if (!db) return Error{db.error()};
  // The constructor is private, which rules out make_shared.
  std::shared_ptr<Store> store(new Store(file, std::move(*db)));
  if (auto r = store->prepare_schema(); !r) return Error{r.error()};
  return store;
}

// The layout version of the file: 0 for a new one, kSchemaVersion for ours; anything else
// (or a file that is no database) is refused before anything is written to it.
static Result<std::int64_t> layout_version(Database& db) {
  auto version = db.pragma_text("PRAGMA user_version");
  if (!version) return Error{version.error()};
  auto number = version->empty() ? 0 : std::stoll(*version);
  if (number != 0 && number != kSchemaVersion) return Error{ERROR_BADDB};
  return number;
}

// The order matters: the version check precedes the first write, and the journal mode and
// synchronous setting must be changed outside a transaction, so both come before the tables are
// made.
Result<void> Store::prepare_schema() {
  if (auto v = layout_version(*db_); !v) return Error{v.error()};
  // Switching a new database to WAL needs a moment alone with it; processes that open the
  // same fresh device together take turns.
  Result<std::string> mode = Error{ERROR_BUSY};
  // The pauses add up to 200 x 25 ms, or 5 seconds, on top of whatever time the attempts
  // themselves take. An error other than ERROR_BUSY ends the loop at once.
  for (int attempt = 0; attempt < 200; ++attempt) {
    mode = db_->pragma_text("PRAGMA journal_mode=WAL");
    if (mode || mode.error() != ERROR_BUSY) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  if (!mode) return Error{mode.error()};
  // SQLite answers with the mode now in force, which may be the old one when WAL is not possible,
  // so a successful call alone does not prove the switch.
  if (ascii_lower(*mode) != "wal") return Error{ERROR_REGISTRY_IO_FAILED};
  // This setting belongs to the connection, not the file, so it is made on each open. With WAL,
  // FULL syncs the log at every commit; NORMAL could lose the latest commits in a power failure.
  if (auto r = db_->exec("PRAGMA synchronous=FULL"); !r) return r;

  return transaction("BEGIN IMMEDIATE", [&]() -> Result<void> {
    // Read again under the write lock, since another process may have made the tables after the
    // first check. The later one then finds version 1 and leaves `created_` false.
    auto version = layout_version(*db_);
    if (!version) return Error{version.error()};
    if (*version == kSchemaVersion) return {};
    // Set before the work is known to succeed, which does no harm: if the transaction fails,
    // `open` returns the error and drops this object.
    created_ = true;
    if (auto r = db_->exec(kSchema); !r) return r;
    if (auto r = insert_root(*db_, kClassesRoot, u"HKEY_CLASSES_ROOT"); !r) return r;
    if (auto r = insert_root(*db_, kCurrentUser, u"HKEY_CURRENT_USER"); !r) return r;
    if (auto r = insert_root(*db_, kLocalMachine, u"HKEY_LOCAL_MACHINE"); !r) return r;
    static_assert(kSchemaVersion == 1);
    return db_->exec("PRAGMA user_version=1");
  });
}

// The mutex is not recursive, so a body must not call a public operation that locks it. Use BEGIN
// IMMEDIATE for a body that reads and then writes: it waits for the write lock up front, whereas a
// read transaction that turns into a writer can fail as busy without waiting. Plain BEGIN gives a
// reading body one snapshot for its several statements.
template <class F>
auto Store::transaction(const char* begin, F&& body) -> decltype(body()) {
  std::lock_guard lock(mutex_);
  if (auto r = db_->exec(begin); !r) return Error{r.error()};
  auto result = body();
  if (result) {
    // A COMMIT that fails can leave the transaction open, and the next BEGIN on this connection
    // would then fail, hence the rollback. Its own result is dropped so that the first error
    // reaches the caller.
    if (auto r = db_->exec("COMMIT"); !r) {
      (void)db_->exec("ROLLBACK");
      return Error{r.error()};
    }
  } else {
    (void)db_->exec("ROLLBACK");
  }
  return result;
}

Result<bool> Store::exists(KeyId key) {
  auto stmt = db_->prepare("SELECT 1 FROM keys WHERE id = ?1");
  if (!stmt) return Error{stmt.error()};
  return stmt->bind(1, key).step();
}

// Descends one component per query, feeding the id found into the next lookup. An empty path
// returns `from` unchecked, which is why callers run `exists` first.
Result<KeyId> Store::walk(KeyId from, std::span<const std::u16string> path) {
  auto stmt = db_->prepare("SELECT id FROM keys WHERE parent = ?1 AND folded = ?2");
  if (!stmt) return Error{stmt.error()};
  KeyId at = from;
  for (const auto& part : path) {
    auto row = stmt->bind(1, at).bind(2, folded_name_bytes(part)).step();
    if (!row) return Error{row.error()};
    if (!*row) return Error{ERROR_FILE_NOT_FOUND};
    at = stmt->column_int(0);
    // SQLite does not accept new bindings until a stepped statement is reset, and the reset
    // discards the row, so the id is read before it.
    stmt->reset();
  }
  return at;
}

Result<KeyId> Store::find(KeyId from, std::span<const std::u16string> path) {
  return transaction("BEGIN", [&]() -> Result<KeyId> {
    auto present = exists(from);
    if (!present) return Error{present.error()};
    if (!*present) return Error{ERROR_KEY_DELETED};
    return walk(from, path);
  });
}

Result<CreatedKey> Store::create(KeyId from, std::span<const std::u16string> path, std::u16string_view key_class,
                                 bool may_create) {
  return transaction("BEGIN IMMEDIATE", [&]() -> Result<CreatedKey> {
    auto present = exists(from);
    if (!present) return Error{present.error()};
    if (!*present) return Error{ERROR_KEY_DELETED};
    CreatedKey at{from, false};
    for (std::size_t i = 0; i < path.size(); ++i) {
      // Looking up a single component at a time tells exactly which key is missing. For A\B\C with
      // only A present, A is found, then B and C are inserted, and the result is C with `created`
      // true; an empty path returns `from` with false.
      auto found = walk(at.id, path.subspan(i, 1));
      if (found) {
        at = {*found, false};
        continue;
      }
      if (found.error() != ERROR_FILE_NOT_FOUND) return Error{found.error()};
      if (!may_create) return Error{ERROR_ACCESS_DENIED};
      auto insert = db_->prepare("INSERT INTO keys(parent, name, folded, class) VALUES (?1, ?2, ?3, ?4)");
      if (!insert) return Error{insert.error()};
      // The class goes to the last key of the path alone; keys made on the way get an empty one,
      // and a key that already exists keeps its own.
      bool last = i + 1 == path.size();
      auto r = insert->bind(1, at.id)
                   .bind(2, name_bytes(path[i]))
                   .bind(3, folded_name_bytes(path[i]))
                   .bind(4, name_bytes(last ? key_class : std::u16string_view()))
                   .run();
      if (!r) return Error{r.error()};
      at = {db_->last_insert_id(), true};
    }
    return at;
  });
}

// An empty path resolves to `from` itself and would delete it, so a caller that does not want this
// must reject the empty name beforehand.
Result<void> Store::remove_key(KeyId from, std::span<const std::u16string> path) {
  return transaction("BEGIN IMMEDIATE", [&]() -> Result<void> {
    auto present = exists(from);
    if (!present) return Error{present.error()};
    if (!*present) return Error{ERROR_KEY_DELETED};
    auto target = walk(from, path);
    if (!target) return Error{target.error()};
    // Values go first because the second statement removes the very rows that the recursive query
    // follows. In the other order the tree would shrink to its top id, and the values of deeper
    // keys would stay behind.
    for (const char* sql : {
             "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN tree t ON k.parent = t.id) "
             "DELETE FROM vals WHERE key IN tree",
             "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN tree t ON k.parent = t.id) "
             "DELETE FROM keys WHERE id IN tree",
         }) {
      auto stmt = db_->prepare(sql);
      if (!stmt) return Error{stmt.error()};
      if (auto r = stmt->bind(1, *target).run(); !r) return r;
    }
    return {};
  });
}

// A single SELECT sees one consistent state, so the mutex is enough here. The LEFT JOIN separates
// two failures: no row means the key is gone, and a row with a NULL type means the key is there
// without that value, as the type column itself is NOT NULL.
Result<StoredValue> Store::value(KeyId key, std::u16string_view name) {
  std::lock_guard lock(mutex_);
  auto stmt = db_->prepare(
      "SELECT v.type, v.data, v.name FROM keys k LEFT JOIN vals v ON v.key = k.id AND v.folded = ?2 WHERE k.id = ?1");
  if (!stmt) return Error{stmt.error()};
  auto row = stmt->bind(1, key).bind(2, folded_name_bytes(name)).step();
  if (!row) return Error{row.error()};
  if (!*row) return Error{ERROR_KEY_DELETED};
  if (stmt->column_is_null(0)) return Error{ERROR_FILE_NOT_FOUND};
  return StoredValue{name_from_bytes(stmt->column_blob(2)), static_cast<DWORD>(stmt->column_int(0)),
                     stmt->column_blob(1)};
}

Result<void> Store::set_value(KeyId key, std::u16string_view name, DWORD type, std::span<const std::uint8_t> data) {
  return transaction("BEGIN IMMEDIATE", [&]() -> Result<void> {
    auto present = exists(key);
    if (!present) return Error{present.error()};
    if (!*present) return Error{ERROR_KEY_DELETED};
    // An existing value keeps its name as first written and its place in the enumeration.
    auto stmt = db_->prepare(
        "INSERT INTO vals(key, name, folded, type, data) VALUES (?1, ?2, ?3, ?4, ?5) "
        "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data");
    if (!stmt) return Error{stmt.error()};
    return stmt->bind(1, key)
        .bind(2, name_bytes(name))
        .bind(3, folded_name_bytes(name))
        .bind(4, static_cast<std::int64_t>(type))
        .bind(5, data)
        .run();
  });
}

Result<void> Store::remove_value(KeyId key, std::u16string_view name) {
  return transaction("BEGIN IMMEDIATE", [&]() -> Result<void> {
    auto present = exists(key);
    if (!present) return Error{present.error()};
    if (!*present) return Error{ERROR_KEY_DELETED};
    auto stmt = db_->prepare("DELETE FROM vals WHERE key = ?1 AND folded = ?2");
    if (!stmt) return Error{stmt.error()};
    if (auto r = stmt->bind(1, key).bind(2, folded_name_bytes(name)).run(); !r) return r;
    // The count belongs to the latest change on this connection, so it has to be read before
    // another statement runs. Zero means that no value had this name.
    if (db_->changes() == 0) return Error{ERROR_FILE_NOT_FOUND};
    return {};
  });
}

// The index is a position in the current order, not a lasting number: after index 0 is deleted,
// the former index 1 answers to 0. Folded names are unique below a key, so the order has no ties.
Result<Subkey> Store::subkey_at(KeyId key, DWORD index) {
  return transaction("BEGIN", [&]() -> Result<Subkey> {
    auto present = exists(key);
    if (!present) return Error{present.error()};
    if (!*present) return Error{ERROR_KEY_DELETED};
    auto stmt = db_->prepare("SELECT name, class FROM keys WHERE parent = ?1 ORDER BY folded LIMIT 1 OFFSET ?2");
    if (!stmt) return Error{stmt.error()};
    auto row = stmt->bind(1, key).bind(2, static_cast<std::int64_t>(index)).step();
    if (!row) return Error{row.error()};
    if (!*row) return Error{ERROR_NO_MORE_ITEMS};
    return Subkey{name_from_bytes(stmt->column_blob(0)), name_from_bytes(stmt->column_blob(1))};
  });
}

// Ordering by id gives the order of insertion. A value that is removed and set again gets a new id
// and moves to the end.
Result<StoredValue> Store::value_at(KeyId key, DWORD index) {
  return transaction("BEGIN", [&]() -> Result<StoredValue> {
    auto present = exists(key);
    if (!present) return Error{present.error()};
    if (!*present) return Error{ERROR_KEY_DELETED};
    auto stmt = db_->prepare("SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2");
    if (!stmt) return Error{stmt.error()};
    auto row = stmt->bind(1, key).bind(2, static_cast<std::int64_t>(index)).step();
    if (!row) return Error{row.error()};
    if (!*row) return Error{ERROR_NO_MORE_ITEMS};
    return StoredValue{name_from_bytes(stmt->column_blob(0)), static_cast<DWORD>(stmt->column_int(1)),
                       stmt->column_blob(2)};
  });
}

// A checkpoint cannot run inside a transaction of its own connection; the mutex makes sure that
// none is open.
Result<void> Store::flush() {
  std::lock_guard lock(mutex_);
  return db_->checkpoint();
}

namespace {

// The mutex guards both pointers, which are replaced together. The weak pointer lets the device go
// away while its store is still cached.
struct CurrentStore {
  std::mutex mutex;
  std::weak_ptr<Device> device;  // the Device object, not its path: a new temporary device may reuse a path
  std::shared_ptr<Store> store;
};

CurrentStore& current() {
  static auto* c = new CurrentStore;  // outlives static destructors of other units
  return *c;
}

}  // namespace

Result<void> apply_profile_values(Store& store, const Device& device) {
  const auto* section = device.profile().section("registry");
  if (!section) return {};
  for (const auto& [where, typed] : section->entries) {
    std::vector<std::u16string> parts;
    std::u16string text = utf8_to_utf16(where);
    // The bound is `<=` so that a trailing backslash yields a last, empty part: "HKLM\Software\"
    // splits into HKLM, Software and "", which sets the unnamed value of Software.
    for (std::size_t at = 0; at <= text.size();) {
      const std::size_t slash = text.find(u'\\', at);
      const std::size_t end = slash == std::u16string::npos ? text.size() : slash;
      parts.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    // Root, at least one key and a value name are needed, so "HKLM\x" is skipped and a value
    // directly on a root cannot be given here.
    if (parts.size() < 3) continue;
    const std::string root = ascii_lower(utf16_to_utf8(parts.front()));
    KeyId from = 0;
    if (root == "hklm" || root == "hkey_local_machine") from = kLocalMachine;
    else if (root == "hkcu" || root == "hkey_current_user") from = kCurrentUser;
    else if (root == "hkcr" || root == "hkey_classes_root") from = kClassesRoot;
    else continue;
    const std::u16string name = parts.back();
    std::vector<std::u16string> path(parts.begin() + 1, parts.end() - 1);
    // Store paths must not contain empty components, so a doubled backslash between keys drops the
    // entry.
    if (std::find(path.begin(), path.end(), std::u16string()) != path.end()) continue;
    // The first colon ends the type; later ones belong to the data, so "sz:a:b" is type sz with
    // the text a:b.
    const std::size_t colon = typed.find(':');
    if (colon == std::string::npos) continue;
    auto type = type_from_word(typed.substr(0, colon));
    if (!type) continue;
    const std::vector<std::string> args{typed.substr(colon + 1)};
    auto data = parse_value(*type, args);
    if (!data) continue;
    // The key and the value are written in separate transactions. A storage error ends the loop,
    // and entries written before it stay.
    auto key = store.create(from, path, u"", true);
    if (!key) return Error{key.error()};
    if (auto r = store.set_value(key->id, name, *type, *data); !r) return r;
  }
  return {};
}

// The lock is held through the open, so threads that arrive together share one store. After a
// device switch the cached pointer is replaced, while callers that still hold the old store keep
// it alive.
Result<std::shared_ptr<Store>> current_store() {
  auto device = open_current_device();
  if (!device) return Error{device.error()};
  auto& c = current();
  std::lock_guard lock(c.mutex);
  if (c.store && c.device.lock() == *device) return c.store;
  auto store = Store::open((*device)->registry_path());
  if (!store) return Error{store.error()};
  // A failure to write the starting values is ignored, leaving the registry usable with those that
  // were stored.
  if ((*store)->created()) (void)apply_profile_values(**store, **device);
  c.device = *device;
  c.store = *store;
  return c.store;
}

}  // namespace platform::registry
