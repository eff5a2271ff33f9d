// Memory shared between programs: file mappings of the page file, named so that every program
// of the device finds the same block, and views of them.
#pragma once

#include "platform/api/errors.h"
#include "platform/api/types.h"

constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD PAGE_WRITECOPY = 0x08;
constexpr DWORD SEC_COMMIT = 0x08000000;

constexpr DWORD FILE_MAP_COPY = 0x0001;
constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_READ = 0x0004;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

// A mapping of the page file (`file` INVALID_HANDLE_VALUE) of the given size. With a name, an
// existing block of that name is opened instead (ERROR_ALREADY_EXISTS; the size is the
// existing one's); a size of 0 only opens (ERROR_INVALID_PARAMETER when there is none). A block
// lives while any program holds a handle of it or maps a view of it. Mappings of files are not
// offered (ERROR_NOT_SUPPORTED).
HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect, DWORD maximum_size_high,
                          DWORD maximum_size_low, LPCWSTR name);
inline HANDLE CreateFileMapping(HANDLE f, LPSECURITY_ATTRIBUTES a, DWORD p, DWORD h, DWORD l, LPCWSTR n) {
  return CreateFileMappingW(f, a, p, h, l, n);
}
// An existing named block; ERROR_FILE_NOT_FOUND when no program holds one of that name.
HANDLE OpenFileMappingW(DWORD desired_access, BOOL inherit_handle, LPCWSTR name);
inline HANDLE OpenFileMapping(DWORD a, BOOL i, LPCWSTR n) { return OpenFileMappingW(a, i, n); }

// A view of `bytes` (0: to the end) from the offset, a multiple of 64 KiB. The view keeps the
// block alive after its handle is closed.
LPVOID MapViewOfFile(HANDLE mapping, DWORD desired_access, DWORD offset_high, DWORD offset_low, SIZE_T bytes);
BOOL UnmapViewOfFile(LPCVOID base_address);
BOOL FlushViewOfFile(LPCVOID base_address, SIZE_T bytes);
