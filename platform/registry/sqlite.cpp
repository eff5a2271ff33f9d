/*
 * Wraps SQLite's C calls so that failures come back as platform error codes in a Result. Database
 * opens the connection and prepares statements; a Statement is then bound, stepped and read, and
 * can be reset for another round. Each Statement finalizes its own handle, and must be gone before
 * its Database closes, because sqlite3_close refuses while statements remain.
 */
#include "platform/registry/sqlite.h"

#include <sqlite3.h>

#include <string>

namespace platform::registry {

DWORD error_from_sqlite(int code) {
  // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT, 517 or 0x205,
  // masks to 5, which is SQLITE_BUSY.
  switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ERROR_BUSY;
    case SQLITE_FULL:
      return ERROR_DISK_FULL;
    case SQLITE_NOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_SCHEMA:
      return ERROR_REGISTRY_CORRUPT;
    case SQLITE_CANTOPEN:
      return ERROR_CANTOPEN;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return ERROR_ACCESS_DENIED;
    case SQLITE_TOOBIG:
      return ERROR_INVALID_PARAMETER;
    default:
      return ERROR_REGISTRY_IO_FAILED;
  }
}

Statement::~Statement() {
  // stmt_ is null in a moved-from Statement, so only the last holder finalizes.
  if (stmt_) sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, std::int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Statement& Statement::bind(int index, std::span<const std::uint8_t> blob) {
  // A zero-length blob is still a blob (not NULL): the default value's name is empty.
  static const std::uint8_t empty = 0;
  // A null pointer would bind NULL, hence the address of a dummy byte. SQLITE_TRANSIENT makes
  // SQLite copy the bytes, so the caller's buffer may go away before step().
  sqlite3_bind_blob64(stmt_, index, blob.empty() ? &empty : blob.data(), blob.size(), SQLITE_TRANSIENT);
  return *this;
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return Error{error_from_sqlite(rc)};
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset keeps the old parameters; clearing them makes a forgotten bind read as NULL and
  // not as the previous run's value.
  sqlite3_clear_bindings(stmt_);
}

Result<void> Statement::run() {
  for (;;) {
    auto r = step();
    if (!r) return Error{r.error()};
    if (!*r) return {};
  }
}

std::int64_t Statement::column_int(int index) const { return sqlite3_column_int64(stmt_, index); }

std::vector<std::uint8_t> Statement::column_blob(int index) const {
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, index));
  auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index));
  // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both give an
  // empty vector. Use column_is_null to tell them apart.
  return p ? std::vector<std::uint8_t>(p, p + n) : std::vector<std::uint8_t>();
}

std::string Statement::column_text(int index) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  return p ? std::string(p) : std::string();
}

bool Statement::column_is_null(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }

Result<std::unique_ptr<Database>> Database::open(const std::filesystem::path& file, int busy_ms) {
  sqlite3* db = nullptr;
  // NOMUTEX leaves out SQLite's own lock on the connection, so two threads must not use one
  // Database at the same time.
  int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the detailed error and has to be
    // closed. It is null only when memory for it ran out, and then rc is used.
    DWORD error = error_from_sqlite(db ? sqlite3_extended_errcode(db) : rc);
    sqlite3_close(db);
    return Error{error};
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, busy_ms);
  return std::unique_ptr<Database>(new Database(db));
}

Database::~Database() { sqlite3_close(db_); }

Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed explicitly, so sql needs no terminator. Only the first statement in the
  // text is compiled.
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return Error{error_from_sqlite(rc)};
  return Statement(db_, stmt);
}

Result<void> Database::exec(const char* sql) {
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return Error{error_from_sqlite(rc)};
  return {};
}

Result<std::string> Database::pragma_text(const char* sql) {
  auto stmt = prepare(sql);
  if (!stmt) return Error{stmt.error()};
  auto row = stmt->step();
  if (!row) return Error{row.error()};
  return *row ? stmt->column_text(0) : std::string();
}

std::int64_t Database::changes() const { return sqlite3_changes64(db_); }
std::int64_t Database::last_insert_id() const { return sqlite3_last_insert_rowid(db_); }

Result<void> Database::checkpoint() {
  // Passive mode copies what it can from the write-ahead log without waiting for readers or
  // writers, so success does not mean the whole log was moved.
  int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  if (rc != SQLITE_OK) return Error{error_from_sqlite(rc)};
  return {};
}

}  // namespace platform::registry
