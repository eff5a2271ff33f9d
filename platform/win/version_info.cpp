// Version records of program files. The record is the program's `version` resource: the fixed
// file information followed by its texts. A program's resources are compiled into its
// executable, so the record of a phone program is readable when that program is this one
// (its own path, or any entry of the program table that maps to the same executable); a
// resource module file is read as data.
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/api/files.h"
#include "platform/api/kernel.h"
#include "platform/api/library.h"
#include "platform/api/resources.h"
#include "platform/api/version.h"
#include "platform/base/text.h"
#include "platform/device/device.h"
#include "platform/device/paths.h"
#include "platform/kernel/library_table.h"
#include "platform/kernel/program_table.h"

namespace {

bool is_this_program(std::u16string_view path) {
  if (platform::equal_nocase(path, platform::program_phone_path())) return true;
  auto device = platform::current_device();
  auto parsed = platform::parse_phone_path(path);
  if (!device || !parsed) return false;
  auto host = platform::host_program_for(*device, *parsed);
  if (!host) return false;
  std::error_code ec;
  return std::filesystem::equivalent(*host, "/proc/self/exe", ec);
}

// The record's bytes, or nothing with the last error set.
bool read_record(LPCWSTR path, std::vector<BYTE>& out) {
  if (!path || !*path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  HMODULE module = nullptr;
  bool loaded = false;
  if (!is_this_program(platform::u16_view(path))) {
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return false;
    }
    module = LoadLibraryW(path);
    if (!module) {
      SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
      return false;
    }
    loaded = true;
  }
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), RT_VERSION);
  HGLOBAL data = found ? LoadResource(module, found) : nullptr;
  const DWORD size = found ? SizeofResource(module, found) : 0;
  const void* bytes = data ? LockResource(data) : nullptr;
  const bool ok = bytes && size >= sizeof(VS_FIXEDFILEINFO);
  if (ok) out.assign(static_cast<const BYTE*>(bytes), static_cast<const BYTE*>(bytes) + size);
  if (loaded) FreeLibrary(module);
  if (!ok) SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  return ok;
}

}  // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR path, LPDWORD handle) {
  if (handle) *handle = 0;
  std::vector<BYTE> record;
  if (!read_record(path, record)) return 0;
  return static_cast<DWORD>(record.size());
}

BOOL GetFileVersionInfoW(LPCWSTR path, DWORD, DWORD size, LPVOID data) {
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<BYTE> record;
  if (!read_record(path, record)) return FALSE;
  if (size < record.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(data, record.data(), record.size());
  return TRUE;
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR sub_block, LPVOID* buffer, UINT* length) {
  if (!block || !sub_block || !buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto* info = static_cast<const VS_FIXEDFILEINFO*>(block);
  if (platform::u16_view(sub_block) != u"\\" || info->dwSignature != 0xFEEF04BD) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  *buffer = const_cast<VS_FIXEDFILEINFO*>(info);
  if (length) *length = sizeof(VS_FIXEDFILEINFO);
  return TRUE;
}
