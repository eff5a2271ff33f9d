/*
 * Checks the registry store against its file on disk, both through the Store class and through the
 * Reg* calls on top of it. The first test writes with one connection, reads with a second, and
 * then opens the file with plain SQLite to look at its journal mode. The second puts a foreign
 * file where the registry belongs and expects both entry points to refuse it with the same error
 * and leave its bytes as they were.
 */
#include "platform/registry/store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <sstream>

#include "platform/api/registry.h"
#include "platform/testing/temp_device.h"

using namespace platform;
using namespace platform::registry;

namespace {

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(RegistryStore, KeepsWhatWasWrittenAcrossConnections) {
  test::TempDevice dev;
  auto file = dev.device().registry_path();
  {
    // The inner block destroys this store before the file is opened again, so what is read below
    // has come from the file.
    auto store = Store::open(file);
    ASSERT_TRUE(store);
    std::vector<std::u16string> path{u"Software", u"Roventa"};
    auto made = (*store)->create(kCurrentUser, path, u"", true);
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->created);
    ASSERT_TRUE((*store)->set_value(made->id, u"DataDir", REG_SZ, std::vector<std::uint8_t>{'x', 0, 0, 0}));
  }
  auto again = Store::open(file);
  ASSERT_TRUE(again);
  // Key path and value name are looked up in another case than they were written in; the value
  // must still come back under its original spelling, "DataDir".
  std::vector<std::u16string> path{u"software", u"ROVENTA"};
  auto found = (*again)->find(kCurrentUser, path);
  ASSERT_TRUE(found);
  auto value = (*again)->value(*found, u"datadir");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->name, u"DataDir");
  EXPECT_EQ(value->data, (std::vector<std::uint8_t>{'x', 0, 0, 0}));
  // The roots are distinct keys.
  EXPECT_EQ((*again)->find(kLocalMachine, path).error(), ERROR_FILE_NOT_FOUND);

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr), SQLITE_OK);
  // SQLite records WAL mode in the database file, so a fresh connection that sets nothing itself
  // still reports it.
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "wal");
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

TEST(RegistryStore, RefusesAFileThatIsNoRegistryAndLeavesItAlone) {
  struct Case {
    const char* what;
    std::string setup_sql;  // empty: write `text` as the file instead
    std::string text;
    DWORD error;
  };
  const Case cases[] = {
      {"not a database", "", std::string(4096, 'x'), ERROR_REGISTRY_CORRUPT},
      {"a database of another layout", "PRAGMA user_version=7; CREATE TABLE t(x);", "", ERROR_BADDB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDevice dev;
    auto file = dev.device().registry_path();
    if (c.setup_sql.empty()) {
      // The temporary stream is destroyed at the end of this statement, which flushes and closes
      // the file before contents() reads it.
      std::ofstream(file, std::ios::binary) << c.text;
    } else {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(db, c.setup_sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(db);
    }
    // Taken after the setup connection is closed, so the later comparison sees only changes made
    // by the refused opens.
    auto before = contents(file);
    EXPECT_EQ(Store::open(file).error(), c.error);
    HKEY key = nullptr;
    // A create call is used because it would have to write, which makes it the stricter check that
    // a refused file stays untouched.
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"X", 0, nullptr, 0, 0, nullptr, &key, nullptr), c.error);
    EXPECT_EQ(contents(file), before);
  }
}

}  // namespace
