// Files and folders on the device: open, read, write, seek, search, attributes, folders,
// delete, move, copy and free space. Paths are phone paths ("\My Documents\x.txt"); names
// compare without regard to case. A file handle is closed with CloseHandle, a search with
// FindClose.
#pragma once

#include "platform/api/errors.h"
#include "platform/api/types.h"

// Access rights.
constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;

// What other openers of the same file may do meanwhile.
constexpr DWORD FILE_SHARE_READ = 0x00000001;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002;

// Creation dispositions.
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

// Attributes.
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x00000004;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
constexpr DWORD FILE_ATTRIBUTE_INROM = 0x00000040;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x00000100;
constexpr DWORD FILE_ATTRIBUTE_ROMMODULE = 0x00002000;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// Open flags (combined with the attributes of a new file).
constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;

// SetFilePointer.
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;

// Asynchronous transfers do not exist on the device's files; calls take null here.
struct OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;

// One entry of a search. Times are UTC; the name is the entry's own name.
struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  WCHAR cFileName[MAX_PATH];
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;
using WIN32_FIND_DATA = WIN32_FIND_DATAW;
using LPWIN32_FIND_DATA = WIN32_FIND_DATAW*;

// Opens or creates a file. Sharing is enforced between every open handle on the device, in
// this process and in others: a conflicting open fails with ERROR_SHARING_VIOLATION. After
// CREATE_ALWAYS or OPEN_ALWAYS of a file that existed, the last error is ERROR_ALREADY_EXISTS.
// Device names such as "COM1:" open a device, not a file.
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD creation,
                   DWORD flags_and_attributes, HANDLE template_file);
inline HANDLE CreateFile(LPCWSTR n, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD c, DWORD f, HANDLE t) {
  return CreateFileW(n, a, s, sa, c, f, t);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD to_read, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD to_write, LPDWORD written, LPOVERLAPPED overlapped);
// Moves the file pointer; with `distance_high` the distance is 64-bit and the new position's
// high part comes back through it. INVALID_SET_FILE_POINTER with a last error other than
// NO_ERROR is a failure.
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distance_high, DWORD method);
BOOL SetEndOfFile(HANDLE file);
// INVALID_FILE_SIZE with a last error other than NO_ERROR is a failure.
DWORD GetFileSize(HANDLE file, LPDWORD size_high);
BOOL FlushFileBuffers(HANDLE file);

// Searches a folder for the names that match the pattern's last component ("*" any run of
// characters, "?" one character, "*.*" every name). "." and ".." are never reported.
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
inline HANDLE FindFirstFile(LPCWSTR p, LPWIN32_FIND_DATAW d) { return FindFirstFileW(p, d); }
BOOL FindNextFileW(HANDLE search, LPWIN32_FIND_DATAW data);
inline BOOL FindNextFile(HANDLE s, LPWIN32_FIND_DATAW d) { return FindNextFileW(s, d); }
// Ends a search of files or of storage cards.
BOOL FindClose(HANDLE search);

// The storage cards of the device (the profile's [cards]): each a folder at the root, reported
// with FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY and its own attributes
// (FILE_ATTRIBUTE_INROM, FILE_ATTRIBUTE_ROMMODULE, FILE_ATTRIBUTE_READONLY). A removed card is
// not reported. ERROR_NO_MORE_FILES at the end.
HANDLE FindFirstFlashCard(LPWIN32_FIND_DATAW data);
BOOL FindNextFlashCard(HANDLE search, LPWIN32_FIND_DATAW data);

DWORD GetFileAttributesW(LPCWSTR path);
inline DWORD GetFileAttributes(LPCWSTR p) { return GetFileAttributesW(p); }
BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes);
inline BOOL SetFileAttributes(LPCWSTR p, DWORD a) { return SetFileAttributesW(p, a); }

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security);
inline BOOL CreateDirectory(LPCWSTR p, LPSECURITY_ATTRIBUTES s) { return CreateDirectoryW(p, s); }
BOOL RemoveDirectoryW(LPCWSTR path);
inline BOOL RemoveDirectory(LPCWSTR p) { return RemoveDirectoryW(p); }

BOOL DeleteFileW(LPCWSTR path);
inline BOOL DeleteFile(LPCWSTR p) { return DeleteFileW(p); }
// Moves or renames a file or folder; fails with ERROR_ALREADY_EXISTS when the target exists.
BOOL MoveFileW(LPCWSTR existing, LPCWSTR target);
inline BOOL MoveFile(LPCWSTR e, LPCWSTR t) { return MoveFileW(e, t); }
// MoveFileEx flags.
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x00000001;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x00000008;
// MoveFileW, and with MOVEFILE_REPLACE_EXISTING a file in the target's place (in any spelling)
// is replaced in one step: a reader finds the old file or the new one, never neither. A
// read-only target is refused with ERROR_ACCESS_DENIED, an open one (source or target) with
// ERROR_SHARING_VIOLATION, a folder on either side with ERROR_ACCESS_DENIED. With
// MOVEFILE_WRITE_THROUGH the call returns once the file's data and the move are on the disk.
// Other flags fail with ERROR_INVALID_PARAMETER.
BOOL MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags);
inline BOOL MoveFileEx(LPCWSTR e, LPCWSTR t, DWORD f) { return MoveFileExW(e, t, f); }
// Copies a file with its attributes and last-write time. The target appears whole or not at all.
BOOL CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL fail_if_exists);
inline BOOL CopyFile(LPCWSTR e, LPCWSTR t, BOOL f) { return CopyFileW(e, t, f); }

// Free and total bytes of the store that holds `folder` (null: the current folder).
BOOL GetDiskFreeSpaceExW(LPCWSTR folder, PULARGE_INTEGER free_to_caller, PULARGE_INTEGER total,
                         PULARGE_INTEGER total_free);
inline BOOL GetDiskFreeSpaceEx(LPCWSTR f, PULARGE_INTEGER a, PULARGE_INTEGER t, PULARGE_INTEGER tf) {
  return GetDiskFreeSpaceExW(f, a, t, tf);
}

// The object store (the device's main memory storage): its size and free bytes, each at most
// 0xFFFFFFFF.
struct STORE_INFORMATION {
  DWORD dwStoreSize;
  DWORD dwFreeSize;
};
using LPSTORE_INFORMATION = STORE_INFORMATION*;
BOOL GetStoreInformation(LPSTORE_INFORMATION info);
