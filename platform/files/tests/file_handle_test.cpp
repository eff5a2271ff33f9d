/*
 * Exercises CreateFileW and the calls that work on its handles: reading, writing, seeking, sizing
 * and closing. The tests go through what an open must decide before it touches the disk: whether
 * the request is valid, whether the name is a device or a file, whether attributes and sharing
 * allow it, and what the creation disposition then does. Most follow one pattern: put a file on
 * the host side, open it by device path, check the result together with GetLastError, then look at
 * the bytes on disk. Handles must be closed between cases, since an open one affects later opens
 * of the same file.
 */
#include <sys/stat.h>

#include <cstring>

#include "platform/base/faults.h"
#include "platform/files/stream_object.h"
#include "platform/files/tests/files_test_support.h"

using namespace files_test;

namespace {

constexpr DWORD kRW = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShareRW = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Ends on a successful read of 0 bytes, which marks the end of the file. A failed read ends it
// too, and what was read so far is returned.
std::string read_all(HANDLE h) {
  std::string out;
  char buf[64];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  return out;
}

// A short write counts as failure, so callers may rely on the whole text having been accepted.
bool write_text(HANDLE h, std::string_view text) {
  DWORD put = 0;
  return WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) && put == text.size();
}

using CreateFileTest = FilesTest;

}  // namespace

// Pairs each of the five dispositions with a missing and an existing file. The existing file holds
// "old", so an empty result afterwards means it was truncated.
TEST_F(CreateFileTest, CreationDispositions) {
  struct Case {
    DWORD creation;
    bool existed;
    DWORD error;        // of the failure, or the last error after success
    bool ok;
    const char* after;  // contents afterwards; null: no file
  } cases[] = {
      {CREATE_NEW, false, ERROR_SUCCESS, true, ""},
      {CREATE_NEW, true, ERROR_FILE_EXISTS, false, "old"},
      {CREATE_ALWAYS, false, ERROR_SUCCESS, true, ""},
      {CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, true, ""},
      {OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, false, nullptr},
      {OPEN_EXISTING, true, ERROR_SUCCESS, true, "old"},
      {OPEN_ALWAYS, false, ERROR_SUCCESS, true, ""},
      {OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, true, "old"},
      {TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, false, nullptr},
      {TRUNCATE_EXISTING, true, ERROR_SUCCESS, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "creation " << c.creation << " existed " << c.existed);
    std::filesystem::remove(dev.fs() / "case.dat");
    if (c.existed) put("case.dat", "old");
    // An arbitrary starting value: even a successful open must set the last error, to
    // ERROR_SUCCESS or ERROR_ALREADY_EXISTS, and not leave 12345 standing.
    SetLastError(12345);
    HANDLE h = open("\\CASE.DAT", kRW, 0, c.creation);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.ok);
    // Read before CloseHandle, which might change the last error.
    EXPECT_EQ(GetLastError(), c.error);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    // A missing file is created with the spelling it was given; an existing one keeps its own.
    const std::string on_disk = c.existed ? "case.dat" : "CASE.DAT";
    ASSERT_EQ(exists(on_disk), c.after != nullptr);
    // On a host that tells letter case apart, a failed lookup would create a second file beside
    // the first; this catches it.
    EXPECT_FALSE(exists(c.existed ? "CASE.DAT" : "case.dat"));
    if (c.after) {
      EXPECT_EQ(contents(on_disk), c.after);
    }
    // The removal at the top of the loop covers the lower-case name only. Left here, CASE.DAT
    // would sit beside the case.dat of the next row.
    std::filesystem::remove(dev.fs() / "CASE.DAT");
  }
}

// Sharing is checked both ways: the second open's access against what the first shares, and the
// first's access against what the second shares. For example, a writer sharing reads admits a
// reader that shares writes, but not one that shares reads alone, because that reader denies the
// writer already there.
TEST_F(CreateFileTest, SharingBetweenHandlesOfOneProcess) {
  struct Open {
    DWORD access, share;
  };
  struct Case {
    Open first, second;
    bool second_ok;
  } cases[] = {
      {{GENERIC_READ, FILE_SHARE_READ}, {GENERIC_READ, FILE_SHARE_READ}, true},
      {{GENERIC_READ, FILE_SHARE_READ}, {GENERIC_WRITE, kShareRW}, false},  // the first denies writers
      {{GENERIC_READ, kShareRW}, {GENERIC_WRITE, kShareRW}, true},
      {{GENERIC_WRITE, 0}, {GENERIC_READ, kShareRW}, false},
      {{GENERIC_WRITE, FILE_SHARE_READ}, {GENERIC_READ, kShareRW}, true},
      {{GENERIC_WRITE, FILE_SHARE_READ}, {GENERIC_READ, FILE_SHARE_READ}, false},  // the second denies the writer
      {{GENERIC_READ, kShareRW}, {GENERIC_READ, FILE_SHARE_WRITE}, false},
      {{kRW, kShareRW}, {kRW, kShareRW}, true},
      {{0, 0}, {GENERIC_READ, 0}, true},  // a handle without access takes no part in sharing
      {{GENERIC_READ, 0}, {0, 0}, true},
  };
  put("shared.dat", "x");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.first.access << "/" << c.first.share << " then "
                                    << c.second.access << "/" << c.second.share);
    HANDLE a = open("\\shared.dat", c.first.access, c.first.share, OPEN_EXISTING);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    HANDLE b = open("\\shared.dat", c.second.access, c.second.share, OPEN_EXISTING);
    EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.second_ok);
    // After a refusal the first handle is closed and the same open is tried again. Its success
    // shows that the first handle was the obstacle, not the request itself.
    if (b == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
      CloseHandle(a);
      b = open("\\shared.dat", c.second.access, c.second.share, OPEN_EXISTING);  // allowed once the first is closed
      EXPECT_NE(b, INVALID_HANDLE_VALUE);
    } else {
      CloseHandle(a);
    }
    // Both handles are closed by now, so the next row starts with nobody holding the file.
    CloseHandle(b);
  }
}

TEST_F(CreateFileTest, RefusedOpenLeavesTheFileAlone) {
  put("keep.dat", "precious");
  HANDLE reader = open("\\keep.dat", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  // Truncating opens that sharing forbids must not truncate.
  for (DWORD creation : {CREATE_ALWAYS, TRUNCATE_EXISTING}) {
    // These dispositions would empty the file, so the sharing check has to come before the
    // truncation. The reader shares reads only, which rules out any writer.
    EXPECT_EQ(open("\\keep.dat", GENERIC_WRITE, kShareRW, creation), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  }
  EXPECT_EQ(contents("keep.dat"), "precious");
  CloseHandle(reader);
}

// Follows one handle's position through writes, reads and seeks, so every number depends on the
// steps before it. The text "hello world" is 11 bytes long.
TEST_F(CreateFileTest, ReadWriteSeekAndSize) {
  HANDLE h = open("\\My Documents\\io.dat", kRW, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(write_text(h, "hello world"));
  // Starts at 7 so that the check for 0 shows the call really wrote the high part.
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(h, &high), 11u);
  EXPECT_EQ(high, 0u);

  // Offset 6 is the "w", so the next five bytes are "world" and the position ends at 11.
  EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
  char buf[16] = {};
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(h, buf, 5, &got, nullptr));
  EXPECT_EQ(std::string(buf, got), "world");
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &got, nullptr));  // at the end: success, nothing read
  EXPECT_EQ(got, 0u);

  // Counted from the end, 11 - 5 = 6; one step back from there is 5. Going back 6 more would give
  // -1, which is refused.
  EXPECT_EQ(SetFilePointer(h, -5, nullptr, FILE_END), 6u);
  EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_CURRENT), 5u);
  EXPECT_EQ(SetFilePointer(h, -6, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 5u);  // a failed seek moves nothing
  // 7 is none of the three starting points, so the call fails and the position stays at 5.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // Cuts the file at the current position, 5, which leaves "hello".
  ASSERT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(GetFileSize(h, nullptr), 5u);
  ASSERT_TRUE(FlushFileBuffers(h));
  CloseHandle(h);
  EXPECT_EQ(contents("My Documents/io.dat"), "hello");
}

TEST_F(CreateFileTest, PositionsBeyondFourGigabytesUseTheHighPart) {
  HANDLE h = open("\\big.dat", kRW, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  LONG high = 1;  // 4 GiB + 16
  // The offset is high * 2^32 + low, here 4294967296 + 16. The low half is returned and the high
  // half goes back through the pointer.
  EXPECT_EQ(SetFilePointer(h, 16, &high, FILE_BEGIN), 16u);
  EXPECT_EQ(high, 1);
  // With a high part, a low half of 0xFFFFFFFF can be a valid result and looks the same as
  // INVALID_SET_FILE_POINTER. Callers need the last error to tell them apart, so success has to
  // set it to NO_ERROR.
  EXPECT_EQ(GetLastError(), NO_ERROR);
  ASSERT_TRUE(write_text(h, "z"));  // a sparse file of 4 GiB + 17 bytes
  DWORD size_high = 0;
  // One byte written at 2^32 + 16 makes the size 2^32 + 17, which splits into low 17 and high 1.
  EXPECT_EQ(GetFileSize(h, &size_high), 17u);
  EXPECT_EQ(size_high, 1u);
  // Without a high part the position must fit in 32 bits.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  LONG back = -1;  // -4 GiB relative
  // From 2^32 + 17, moving by -2^32 gives 17 with a high part of 0. It also shows that the refused
  // seek before it left the position alone.
  EXPECT_EQ(SetFilePointer(h, 0, &back, FILE_CURRENT), 17u);
  EXPECT_EQ(back, 0);
  CloseHandle(h);
}

TEST_F(CreateFileTest, AccessIsCheckedPerHandle) {
  put("a.dat", "abc");
  HANDLE r = open("\\a.dat", GENERIC_READ, kShareRW, OPEN_EXISTING);
  HANDLE w = open("\\a.dat", GENERIC_WRITE, kShareRW, OPEN_EXISTING);
  char c;
  // Starts at 99 so that the later check for 0 proves the refused write reset the count.
  DWORD n = 99;
  EXPECT_FALSE(WriteFile(r, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(SetEndOfFile(r));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(ReadFile(w, &c, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(r);
  CloseHandle(w);

  // Calls on handles that are not files.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Four kinds of wrong handle: a live object of another type, the invalid value, null, and r,
  // which was closed above. All must give the same error, with no call mistaking an event for a
  // file.
  for (HANDLE bad : {event, INVALID_HANDLE_VALUE, static_cast<HANDLE>(nullptr), r}) {
    EXPECT_FALSE(ReadFile(bad, &c, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetFileSize(bad, nullptr), INVALID_FILE_SIZE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(SetFilePointer(bad, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  CloseHandle(event);
}

TEST_F(CreateFileTest, ZeroByteAndMissingFiles) {
  put("empty.dat", "");
  HANDLE h = open("\\empty.dat", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileSize(h, nullptr), 0u);
  // A size of 0 is a valid answer, and the last error says so.
  EXPECT_EQ(GetLastError(), NO_ERROR);
  EXPECT_EQ(read_all(h), "");
  CloseHandle(h);

  // A missing last name gives ERROR_FILE_NOT_FOUND. When an earlier part is missing, or is a file
  // and not a folder, the answer is ERROR_PATH_NOT_FOUND.
  struct Case {
    const char* path;
    DWORD error;
  } cases[] = {
      {"\\missing.dat", ERROR_FILE_NOT_FOUND},
      {"\\No Folder\\x.dat", ERROR_PATH_NOT_FOUND},
      {"\\empty.dat\\x.dat", ERROR_PATH_NOT_FOUND},
      {"\\My Documents", ERROR_ACCESS_DENIED},  // folders are not opened as files
      {"\\", ERROR_ACCESS_DENIED},
      {"\\bad*name.dat", ERROR_INVALID_NAME},
      {"", ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(open(c.path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  // A null path is a bad parameter, unlike the empty path in the table, which is a path not found.
  EXPECT_EQ(CreateFileW(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// The last three rows ask for CREATE_NEW on a free name, so a check made after the creation would
// leave new.dat behind. Creation values 0 and 6 lie just outside the valid range of 1 to 5.
TEST_F(CreateFileTest, InvalidRequestsCreateNothing) {
  struct Case {
    DWORD access, share, creation, flags;
  } cases[] = {
      {GENERIC_READ, 0, 0, 0},
      {GENERIC_READ, 0, 6, 0},
      {GENERIC_READ, 0, TRUNCATE_EXISTING, 0},  // truncation needs write access
      {0x10000000, 0, CREATE_NEW, 0},
      {GENERIC_READ, 0x4, CREATE_NEW, 0},
      {GENERIC_READ, 0, CREATE_NEW, FILE_FLAG_OVERLAPPED},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CreateFileW(u"\\new.dat", c.access, c.share, nullptr, c.creation, c.flags, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(exists("new.dat"));
  }
}

TEST_F(CreateFileTest, ReadOnlyFilesRefuseWritesEvenToAPrivilegedProcess) {
  // The attribute binds later opens. The handle that creates the file keeps its write access, or a
  // read-only file could never be filled.
  HANDLE h = open("\\ro.dat", GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_READONLY);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(write_text(h, "kept"));  // the creating handle may write
  CloseHandle(h);
  // Creation adds the archive attribute to the ones asked for.
  EXPECT_EQ(GetFileAttributesW(u"\\ro.dat"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);

  for (DWORD creation : {OPEN_EXISTING, CREATE_ALWAYS, TRUNCATE_EXISTING, OPEN_ALWAYS}) {
    // The host lets a root process write whatever the permission bits say, so for root these
    // refusals must come from checking the attribute itself.
    EXPECT_EQ(open("\\ro.dat", GENERIC_WRITE, 0, creation), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
  // CREATE_ALWAYS would wipe the contents, so it is refused even when the caller asks for no more
  // than read access.
  EXPECT_EQ(open("\\ro.dat", GENERIC_READ, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(DeleteFileW(u"\\ro.dat"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(contents("ro.dat"), "kept");

  HANDLE r = open("\\ro.dat", GENERIC_READ, 0, OPEN_EXISTING);
  EXPECT_EQ(read_all(r), "kept");
  CloseHandle(r);

  // Clear read-only and retry, as a program saving its settings does.
  ASSERT_TRUE(SetFileAttributesW(u"\\ro.dat", FILE_ATTRIBUTE_NORMAL));
  HANDLE w = open("\\ro.dat", GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(w, INVALID_HANDLE_VALUE);
  CloseHandle(w);
}

TEST_F(CreateFileTest, NewFilesTakeTheAttributesGiven) {
  HANDLE h = open("\\hidden.dat", GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(GetFileAttributesW(u"\\hidden.dat"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
  // Re-creating replaces them.
  h = open("\\hidden.dat", GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  CloseHandle(h);
  // FILE_ATTRIBUTE_NORMAL asks for no attributes: hidden and system are gone, and what remains is
  // the archive bit added on creation.
  EXPECT_EQ(GetFileAttributesW(u"\\hidden.dat"), FILE_ATTRIBUTE_ARCHIVE);
}

TEST_F(CreateFileTest, WriteThroughFilesWriteAtOnce) {
  HANDLE h = open("\\pkg.cab", GENERIC_WRITE, FILE_SHARE_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(write_text(h, "cabinet"));
  // Checked while the handle is still open. After CloseHandle, data held in a buffer until then
  // would pass as well.
  EXPECT_EQ(contents("pkg.cab"), "cabinet");
  CloseHandle(h);
}

TEST_F(CreateFileTest, FaultSitesFailTheNamedPathOnly) {
  put("a.dat", "aaa");
  put("b.dat", "bbb");
  // Arms one failure for a single path, matched without regard to letter case. Opening b.dat first
  // shows that another path neither fails nor uses the fault up.
  platform::inject_fault("file.open", ERROR_ACCESS_DENIED, 1, u"\\A.DAT");
  EXPECT_EQ(open("\\b.dat", GENERIC_READ, 0, OPEN_EXISTING) == INVALID_HANDLE_VALUE, false);
  EXPECT_EQ(open("\\a.dat", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  // A refused CREATE_NEW leaves nothing behind.
  platform::inject_fault("file.open", ERROR_DISK_FULL, 1);
  // This fault was armed without a path, so it hits the next open whatever its name.
  EXPECT_EQ(open("\\c.dat", GENERIC_WRITE, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  EXPECT_FALSE(exists("c.dat"));

  HANDLE h = open("\\a.dat", kRW, 0, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char buf[4];
  DWORD n = 0;
  platform::inject_fault("file.read", ERROR_READ_FAULT, 1, u"\\a.dat");
  EXPECT_FALSE(ReadFile(h, buf, 3, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_READ_FAULT);
  platform::inject_fault("file.write", ERROR_DISK_FULL, 1, u"\\a.dat");
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  EXPECT_TRUE(ReadFile(h, buf, 3, &n, nullptr));  // each fault was armed once
  // All 3 bytes of "aaa" are read, so the failed read and the failed write both left the position
  // at 0.
  EXPECT_EQ(n, 3u);
  CloseHandle(h);
  EXPECT_EQ(contents("a.dat"), "aaa");
}

// On the host, a plain read-only open of a FIFO waits until a writer comes. The refusal must
// therefore arrive without such an open, or the test would hang here.
TEST_F(CreateFileTest, PlantedFifoIsRefusedWithoutBlocking) {
  ASSERT_EQ(mkfifo((dev.fs() / "pipe").c_str(), 0666), 0);
  EXPECT_EQ(open("\\pipe", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

namespace {

// A stand-in device that records what is written to it.
class RecordingDevice final : public platform::StreamObject {
 public:
  platform::Result<void> read(void* buffer, DWORD size, DWORD& done) override {
    // Hands out at most 2 bytes and never more than the caller's buffer holds: a request for 4
    // gets 2, a request for 1 gets 1.
    done = std::min<DWORD>(size, 2);
    std::memcpy(buffer, "ok", done);
    return {};
  }
  platform::Result<void> write(const void* buffer, DWORD size, DWORD& done) override {
    written.append(static_cast<const char*>(buffer), size);
    done = size;
    return {};
  }
  std::string written;
};

// Global because the opener is a plain function and cannot capture anything. The test keeps this
// reference so that it can inspect what was written through the handle.
std::shared_ptr<RecordingDevice> g_device;
std::u16string g_opened;

// Notes the name it was given and returns a handle to the recording device. Access, sharing,
// creation and flags are ignored.
HANDLE open_recording_device(std::u16string_view name, DWORD, DWORD, DWORD, DWORD) {
  g_opened = name;
  return platform::insert_handle(g_device);
}

}  // namespace

TEST_F(CreateFileTest, DeviceNamesAreNotFiles) {
  // With no opener set, a device name is reported as not found. It must not fall through to the
  // file code, which could create a file named "COM1:".
  platform::set_device_file_opener(nullptr);
  EXPECT_EQ(open("COM1:", kRW, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(exists("COM1:"));

  g_device = std::make_shared<RecordingDevice>();
  platform::set_device_file_opener(open_recording_device);
  HANDLE h = open("COM2:", kRW, 0, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The name arrives whole, with its colon.
  EXPECT_EQ(g_opened, u"COM2:");
  EXPECT_TRUE(write_text(h, "$PSRF"));
  EXPECT_EQ(g_device->written, "$PSRF");
  char buf[4];
  DWORD n = 0;
  EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "ok");
  EXPECT_EQ(GetFileSize(h, nullptr), INVALID_FILE_SIZE);  // devices have no size
  CloseHandle(h);
  // The opener and g_device outlive the test, so both are cleared to keep later tests from finding
  // this device.
  platform::set_device_file_opener(nullptr);
  g_device.reset();
}
