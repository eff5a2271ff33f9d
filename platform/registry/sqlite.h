// A thin RAII layer over one SQLite connection: prepared statements with bound parameters only,
// and SQLite results turned into the platform's error codes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace platform::registry {

// The platform error for a failed SQLite call (busy, full, corrupt, I/O ...).
DWORD error_from_sqlite(int code);

class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1.
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::span<const std::uint8_t> blob);

  // One step: true with a row to read, false when done; an error otherwise.
  Result<bool> step();
  // Makes the statement ready to run again with new parameters.
  void reset();
  // Steps to the end (for statements that change rows).
  Result<void> run();

  std::int64_t column_int(int index) const;
  std::vector<std::uint8_t> column_blob(int index) const;
  std::string column_text(int index) const;
  bool column_is_null(int index) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

class Database {
 public:
  // Opens (creating when missing) the file; waits up to `busy_ms` for other writers.
  static Result<std::unique_ptr<Database>> open(const std::filesystem::path& file, int busy_ms);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  Result<Statement> prepare(std::string_view sql);
  // Runs SQL text without parameters (pragmas, schema, transaction control).
  Result<void> exec(const char* sql);
  // The single text result of a pragma such as "PRAGMA journal_mode=WAL".
  Result<std::string> pragma_text(const char* sql);
  std::int64_t changes() const;
  std::int64_t last_insert_id() const;
  Result<void> checkpoint();

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

}  // namespace platform::registry
