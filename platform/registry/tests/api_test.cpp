/*
 * Runs the registry calls against a real store on a temporary device and checks return codes,
 * sizes and the bytes that come back. The fixture gives each of its tests a fresh device, and its
 * helpers record the handles they open so that they are closed before that device is destroyed.
 * Tests that expect a failure or close a handle themselves call the API directly or use `open`,
 * which returns the code, while `create`, `set` and `get` report a failure on their own. The last
 * test does without the fixture because it needs two devices, one after the other.
 */
#include "platform/api/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/api/sync.h"
#include "platform/base/faults.h"
#include "platform/registry/values.h"
#include "platform/testing/temp_device.h"

using namespace platform;

namespace {

// GoogleTest builds a new object for each test, so no keys carry over between them. TearDown runs
// before the members are destroyed, which is why the handles are closed there while `device_`
// still exists.
class Registry : public ::testing::Test {
 protected:
  // Creates (or opens) a key below `root` with all access; the test fails when it cannot.
  HKEY create(HKEY root, const char16_t* path, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. After a
    // failure the test goes on with a null key.
    EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, disposition), ERROR_SUCCESS);
    opened_.push_back(key);
    return key;
  }
  // Returns the code unchecked so that tests can expect errors; a handle is recorded only when the
  // open succeeded.
  LONG open(HKEY root, const char16_t* path, HKEY* key, REGSAM access = KEY_READ) {
    LONG rc = RegOpenKeyExW(root, path, 0, access, key);
    if (rc == ERROR_SUCCESS) opened_.push_back(*key);
    return rc;
  }
  // A failed ASSERT leaves this helper, not the test that called it.
  void set(HKEY key, const char16_t* name, DWORD type, const std::vector<std::uint8_t>& data) {
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
  }
  // Returns the stored bytes: the size reported on success leaves out a terminator the call may
  // have added behind them. The value must fit in 4096 bytes, and the longest one in these tests
  // has 402.
  std::vector<std::uint8_t> get(HKEY key, const char16_t* name, DWORD* type = nullptr) {
    std::vector<std::uint8_t> data(4096);
    DWORD size = static_cast<DWORD>(data.size());
    EXPECT_EQ(RegQueryValueExW(key, name, nullptr, type, data.data(), &size), ERROR_SUCCESS);
    data.resize(size);
    return data;
  }
  void TearDown() override {
    for (HKEY key : opened_) RegCloseKey(key);
  }

  test::TempDevice device_;
  std::vector<HKEY> opened_;
};

// Drops the two zero bytes that end the encoded text: "abcd" takes 10 bytes with them and 8
// without.
std::vector<std::uint8_t> unterminated(std::u16string_view text) {
  auto out = registry::encode_text(text);
  out.resize(out.size() - 2);
  return out;
}

// Each row makes one query with its own buffer size and checks the code, the size, the type, the
// last error and the bytes around the value.
TEST_F(Registry, QueryResultsByBufferSize) {
  HKEY key = create(HKEY_CURRENT_USER, u"Software\\Roventa\\Wayfell");
  set(key, u"Exact", REG_SZ, registry::encode_text(u"abc"));        // 8 bytes with terminator
  set(key, u"UID", REG_SZ, unterminated(u"abcd"));                  // 8 bytes, no terminator
  set(key, u"Order", REG_DWORD, registry::encode_number(7));        // 4 bytes
  set(key, u"Long", REG_SZ, registry::encode_text(std::u16string(200, u'x')));  // 402 bytes
  set(key, u"delay", REG_SZ, registry::encode_text(u"300"));        // 8 bytes

  // `size_after` is the stored size in bytes, also when the buffer is too small. The type is
  // reported in that case too.
  struct Case {
    const char* what;
    const char16_t* name;
    bool null_buffer;
    DWORD buffer_size;
    LONG result;
    DWORD size_after;
    DWORD type;
    int terminator_at;  // offset of two zero bytes the call must have written, or -1
  };
  // "abc" fills bytes 0 to 5, so its own terminator is at 6. The unterminated "abcd" fills bytes 0
  // to 7: a buffer of 8 succeeds without a terminator, and one of 10 gets zeros at 8 and 9 while
  // the size stays 8. 200 characters need 200 x 2 + 2 = 402 bytes. For the missing value, the size
  // and type must keep what the caller put there.
  const Case cases[] = {
      {"exact fit", u"Exact", false, 8, ERROR_SUCCESS, 8, REG_SZ, 6},
      {"one byte short", u"Exact", false, 7, ERROR_MORE_DATA, 8, REG_SZ, -1},
      {"null buffer reports the size", u"Exact", true, 0, ERROR_SUCCESS, 8, REG_SZ, -1},
      {"name in another case", u"eXACT", false, 64, ERROR_SUCCESS, 8, REG_SZ, 6},
      {"unterminated value into an exactly-sized buffer", u"UID", false, 8, ERROR_SUCCESS, 8, REG_SZ, -1},
      {"unterminated value with room behind it", u"UID", false, 10, ERROR_SUCCESS, 8, REG_SZ, 8},
      {"number read into a text buffer", u"Order", false, 64, ERROR_SUCCESS, 4, REG_DWORD, -1},
      {"text read over a four-byte field", u"delay", false, 4, ERROR_MORE_DATA, 8, REG_SZ, -1},
      {"200 characters into 256 bytes", u"Long", false, 256, ERROR_MORE_DATA, 402, REG_SZ, -1},
      {"missing value", u"Absent", false, 64, ERROR_FILE_NOT_FOUND, 64, 0xEEEE, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The block is larger than the longest value and than the sizes passed in, so a write beyond
    // the stated size lands inside it and shows up as a changed 0xCC.
    std::vector<std::uint8_t> buffer(512, 0xCC);
    DWORD size = c.buffer_size;
    DWORD type = 0xEEEE;
    // Cleared so that an error left by the previous row cannot satisfy the check below; on success
    // the last error must be 0 as well.
    SetLastError(0);
    LONG rc = RegQueryValueExW(key, c.name, nullptr, &type, c.null_buffer ? nullptr : buffer.data(), &size);
    EXPECT_EQ(rc, c.result);
    EXPECT_EQ(size, c.size_after);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(rc));
    if (c.terminator_at >= 0) {
      EXPECT_EQ(buffer[c.terminator_at], 0);
      EXPECT_EQ(buffer[c.terminator_at + 1], 0);
    }
    // Nothing is written past the caller's buffer, and nothing at all when the call fails.
    std::size_t untouched_from = rc == ERROR_SUCCESS && !c.null_buffer ? c.buffer_size : 0;
    // After a success the check starts at the caller's size, so bytes between the value and that
    // size are left open: 8 to 63 for the 64-byte read of "eXACT". ASSERT stops at the first
    // changed byte instead of reporting hundreds.
    for (std::size_t i = untouched_from; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xCC) << "byte " << i;
  }
}

TEST_F(Registry, MissingKeysAndBadHandles) {
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Nobody", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  // A failed open leaves the caller's variable null.
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  DWORD size = 4;
  BYTE data[4];
  EXPECT_EQ(RegQueryValueExW(reinterpret_cast<HKEY>(0x1234), u"x", nullptr, nullptr, data, &size), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueExW(nullptr, u"x", nullptr, nullptr, data, &size), ERROR_INVALID_HANDLE);
  // No value "x" exists here, so this code also shows that the missing size pointer is noticed
  // before the lookup.
  EXPECT_EQ(RegQueryValueExW(HKEY_CURRENT_USER, u"x", nullptr, nullptr, data, nullptr), ERROR_INVALID_PARAMETER);

  // A key handle is not some other kernel object, and closing one does not close the other.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(event)), ERROR_INVALID_HANDLE);
  // Setting the event proves that the refused RegCloseKey left it open.
  EXPECT_TRUE(SetEvent(event));
  CloseHandle(event);

  HKEY made = nullptr;
  // Made without the `create` helper because the test closes the key itself, and TearDown would
  // otherwise close it once more.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"A", 0, nullptr, 0, 0, nullptr, &made, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(made), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(made), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegSetValueExW(made, u"v", 0, REG_DWORD, data, 4), ERROR_INVALID_HANDLE);
  // The predefined roots are not handles a caller opened, yet closing one reports success.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST_F(Registry, CreateReportsWhetherTheKeyExisted) {
  DWORD disposition = 0;
  // Three keys are missing on this path, and the disposition speaks for the last.
  create(HKEY_LOCAL_MACHINE, u"Software\\apps\\Calvora Customization", &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  // The keys on the way were made too, and opening in another case finds the same key.
  create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Apps", &disposition);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  HKEY key = create(HKEY_LOCAL_MACHINE, u"software\\APPS\\calvora customization", &disposition);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  set(key, u"Para", REG_SZ, registry::encode_text(u"US"));

  // A leading backslash, as some programs write their paths, names the same key.
  HKEY again = nullptr;
  // This path also ends in a backslash. The store takes no empty components, so the call has to
  // drop both ends before the lookup.
  ASSERT_EQ(open(HKEY_LOCAL_MACHINE, u"\\Software\\apps\\Calvora Customization\\", &again), ERROR_SUCCESS);
  EXPECT_EQ(get(again, u"PARA"), registry::encode_text(u"US"));
  // An empty subkey opens the key itself.
  HKEY self = create(again, u"", &disposition);
  // Nothing is created for the empty path, so the result is an existing key, and the value read
  // through `self` shows that it is the same one.
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  EXPECT_EQ(get(self, u"Para"), registry::encode_text(u"US"));
}

TEST_F(Registry, AccessRightsOfAHandleAreChecked) {
  create(HKEY_CURRENT_USER, u"Software\\Ostrel\\KRVM");
  HKEY reader = nullptr;
  ASSERT_EQ(open(HKEY_CURRENT_USER, u"Software\\Ostrel\\KRVM", &reader, KEY_READ), ERROR_SUCCESS);
  BYTE data[2] = {0, 0};
  EXPECT_EQ(RegSetValueExW(reader, u"UID", 0, REG_SZ, data, 2), ERROR_ACCESS_DENIED);
  // The value does not exist, so ERROR_ACCESS_DENIED instead of ERROR_FILE_NOT_FOUND shows that
  // the right is checked before the lookup.
  EXPECT_EQ(RegDeleteValueW(reader, u"UID"), ERROR_ACCESS_DENIED);
  HKEY sub = nullptr;
  EXPECT_EQ(RegCreateKeyExW(reader, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_ACCESS_DENIED);
  // Confirms that the refused create left no key behind.
  EXPECT_EQ(open(HKEY_CURRENT_USER, u"Software\\Ostrel\\KRVM\\New", &sub), ERROR_FILE_NOT_FOUND);

  HKEY writer = nullptr;
  // KEY_WRITE does not include the right to query values, so this handle can store UID but not
  // read it back.
  ASSERT_EQ(open(HKEY_CURRENT_USER, u"Software\\Ostrel\\KRVM", &writer, KEY_WRITE), ERROR_SUCCESS);
  // The two zero bytes are an empty, terminated string.
  EXPECT_EQ(RegSetValueExW(writer, u"UID", 0, REG_SZ, data, 2), ERROR_SUCCESS);
  DWORD size = 2;
  EXPECT_EQ(RegQueryValueExW(writer, u"UID", nullptr, nullptr, data, &size), ERROR_ACCESS_DENIED);
}

TEST_F(Registry, EnumerationOrderAndEnd) {
  HKEY key = create(HKEY_LOCAL_MACHINE, u"Software\\Feeds");
  // Created out of order, so that sorted output cannot be mistaken for creation order.
  for (const char16_t* name : {u"beta", u"Alpha", u"gamma"}) create(key, name);
  set(key, u"zeta", REG_DWORD, registry::encode_number(1));
  set(key, u"alpha", REG_DWORD, registry::encode_number(2));
  set(key, u"Mid", REG_SZ, registry::encode_text(u"m"));
  set(key, u"ALPHA", REG_DWORD, registry::encode_number(3));  // overwrites in place

  std::vector<std::u16string> subkeys;
  char16_t name[64];
  for (DWORD i = 0;; ++i) {
    // Set again on each pass because the call uses it both ways: room in characters going in, and
    // the name's length without its terminator coming out. Left alone, the length of one name
    // would limit the next.
    DWORD length = 64;
    LONG rc = RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    EXPECT_EQ(length, std::u16string(name).size());
    subkeys.emplace_back(name, length);
  }
  EXPECT_EQ(subkeys, (std::vector<std::u16string>{u"Alpha", u"beta", u"gamma"}));

  std::vector<std::u16string> values;
  std::vector<DWORD> numbers;
  for (DWORD i = 0;; ++i) {
    // `data` has room for four bytes, which also fits the text "m": two bytes for the letter and
    // two for the terminator.
    DWORD length = 64, type = 0, data = 0, size = 4;
    LONG rc = RegEnumValueW(key, i, name, &length, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    values.emplace_back(name, length);
    // Text values are recorded as 0, so that the numbers line up with the names by index.
    numbers.push_back(type == REG_DWORD ? data : 0);
  }
  // Writing to "ALPHA" changed the number to 3 but left the name "alpha" and its second place, so
  // there are three values, not four.
  EXPECT_EQ(values, (std::vector<std::u16string>{u"zeta", u"alpha", u"Mid"}));
  EXPECT_EQ(numbers, (std::vector<DWORD>{1, 3, 0}));

  // A name buffer without room for the terminator is too small; the length needed comes back.
  DWORD length = 5;
  // "Alpha" has five characters and needs room for six. The length that comes back is 5, without
  // the terminator, so a caller has to add one before trying again.
  EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  EXPECT_EQ(length, 5u);
  length = 64;
  DWORD size = 1;
  BYTE small[1];
  // The name fits this time, and the one-byte data buffer causes the error. Index 2 is "Mid",
  // whose text takes four bytes.
  EXPECT_EQ(RegEnumValueW(key, 2, name, &length, nullptr, nullptr, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
}

TEST_F(Registry, DeletingKeysAndValues) {
  HKEY parent = create(HKEY_LOCAL_MACHINE, u"Software\\Pelmo\\Headlines");
  // `child` refers to Deeper, two levels below `parent`, so deleting News removes it as part of
  // the subtree.
  HKEY child = create(parent, u"News\\Deeper");
  set(child, u"Headline", REG_SZ, registry::encode_text(u"h"));
  set(parent, u"LastUpdate", REG_BINARY, std::vector<std::uint8_t>(16, 1));

  EXPECT_EQ(RegDeleteValueW(parent, u"lastupdate"), ERROR_SUCCESS);
  // The first delete matched in another case and removed the value, so its original spelling finds
  // nothing either.
  EXPECT_EQ(RegDeleteValueW(parent, u"LastUpdate"), ERROR_FILE_NOT_FOUND);

  // Deleting a key takes its subtree; a handle to a key that is gone says so, even when a key
  // of the same name is made again.
  EXPECT_EQ(RegDeleteKeyW(parent, u"NEWS"), ERROR_SUCCESS);
  HKEY gone = nullptr;
  EXPECT_EQ(open(parent, u"News", &gone), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyW(parent, u"News"), ERROR_FILE_NOT_FOUND);
  // The same path is made again with new ids in the store, and `child` must not come to mean the
  // new key.
  create(parent, u"News\\Deeper");
  DWORD size = 0;
  // A size query without a buffer would succeed on a live key, so the code can only come from the
  // state of the key.
  EXPECT_EQ(RegQueryValueExW(child, u"Headline", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  BYTE b = 0;
  EXPECT_EQ(RegSetValueExW(child, u"Headline", 0, REG_BINARY, &b, 1), ERROR_KEY_DELETED);

  // Deleting every subkey by always taking index 0 ends.
  create(parent, u"Sports");
  char16_t name[64];
  int deleted = 0;
  // The index stays at 0 because the remaining subkeys move down after each delete; counting
  // upwards would skip some. The limit of 10 ends the test if a delete reports success without
  // removing anything.
  for (;;) {
    DWORD length = 64;
    if (RegEnumKeyExW(parent, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    ASSERT_EQ(RegDeleteKeyW(parent, name), ERROR_SUCCESS);
    ASSERT_LT(++deleted, 10);
  }
  // News and Sports are counted; Deeper went along with News and was not enumerated here.
  EXPECT_EQ(deleted, 2);

  // The key a caller holds is never deleted through an empty name.
  EXPECT_EQ(RegDeleteKeyW(parent, u""), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegFlushKey(parent), ERROR_SUCCESS);
}

TEST_F(Registry, ValuesRoundTripByteExactly) {
  HKEY key = create(HKEY_CLASSES_ROOT, u"Kinds");
  // The data need not suit the type: the list has an odd three bytes, the string is empty, the
  // number has two bytes instead of four, and the last type is not a standard one. The store must
  // return them without repair or padding.
  const std::vector<std::pair<DWORD, std::vector<std::uint8_t>>> values = {
      {REG_BINARY, {0, 1, 0xFF, 0, 0x80}},
      {REG_MULTI_SZ, registry::encode_list({u"a", u"中文"})},
      {REG_MULTI_SZ, {'a', 0, 'b'}},  // malformed, kept as given
      {REG_SZ, {}},
      {REG_DWORD, {1, 2}},
      {0x1234, {9}},
  };
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The index becomes a digit, giving the names v0 to v5.
    std::u16string name = u"v" + std::u16string(1, static_cast<char16_t>(u'0' + i));
    set(key, name.c_str(), values[i].first, values[i].second);
    DWORD type = 0;
    EXPECT_EQ(get(key, name.c_str(), &type), values[i].second);
    EXPECT_EQ(type, values[i].first);
  }
  // Names keep the case they were written in; lookups fold non-ASCII letters too.
  set(key, u"Größe", REG_DWORD, registry::encode_number(5));
  // The two spellings differ in the case of G, r and ö, so the lookup fails unless ö folds like an
  // ASCII letter.
  EXPECT_EQ(get(key, u"gRÖße"), registry::encode_number(5));
}

// The third argument is how many times a fault strikes and the fourth limits it to one key, whose
// path is matched without regard to case.
TEST_F(Registry, InjectedFaultsHitTheirKeyOnly) {
  HKEY key = create(HKEY_CURRENT_USER, u"Software\\Roventa\\Wayfell");
  set(key, u"GPSSetting", REG_SZ, registry::encode_text(u"0,2,4800,8,0,1"));
  create(HKEY_CURRENT_USER, u"Software\\Other");

  inject_fault("registry.open", ERROR_ACCESS_DENIED, 1, u"hkcu\\software\\roventa\\wayfell");
  HKEY other = nullptr, k = nullptr;
  // This open comes first to show that another key neither fails nor uses up the fault, which is
  // still there for the next line.
  EXPECT_EQ(open(HKEY_CURRENT_USER, u"Software\\Other", &other), ERROR_SUCCESS);
  EXPECT_EQ(open(HKEY_CURRENT_USER, u"Software\\Roventa\\Wayfell", &k), ERROR_ACCESS_DENIED);
  // The count of 1 is spent, so the same open now succeeds.
  EXPECT_EQ(open(HKEY_CURRENT_USER, u"Software\\Roventa\\Wayfell", &k), ERROR_SUCCESS);

  inject_fault("registry.set", ERROR_WRITE_FAULT, 1, u"HKCU\\Software\\Roventa\\Wayfell");
  auto text = registry::encode_text(u"1,3,9600,8,0,1");
  EXPECT_EQ(RegSetValueExW(key, u"GPSSetting", 0, REG_SZ, text.data(), static_cast<DWORD>(text.size())),
            ERROR_WRITE_FAULT);
  // The failed write must leave the earlier value whole.
  EXPECT_EQ(get(key, u"GPSSetting"), registry::encode_text(u"0,2,4800,8,0,1"));

  // Without a path the fault hits the next query of whatever key, so it is injected after the
  // `get` above, which would have used it up.
  inject_fault("registry.query", ERROR_READ_FAULT, 1);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"GPSSetting", nullptr, nullptr, nullptr, &size), ERROR_READ_FAULT);
  EXPECT_EQ(RegQueryValueExW(key, u"GPSSetting", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
}

// The key is closed and the first device destroyed before the second is made. The process must
// then notice the switch and open another store, rather than answer from the cached one.
TEST(RegistryDevices, EachDeviceHasItsOwnRegistry) {
  HKEY key = nullptr;
  {
    test::TempDevice first;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Only\\Here", 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  test::TempDevice second;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Only\\Here", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  // The failed open was enough to create the file, because looking for a key opens the device's
  // store first.
  EXPECT_TRUE(std::filesystem::exists(second.device().registry_path()));
}

}  // namespace
