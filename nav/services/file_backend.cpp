// The file-system back-end of the file manager: thin wrappers over the platform's file calls,
// taking full phone paths in the system code page.
#include "nav/env/helpers.h"
#include "nav/env/time_conv.h"
#include "nav/services/files.h"
#include "platform/api/codepage.h"
#include "platform/api/files.h"
#include "platform/api/sync.h"
#include "platform/api/time.h"

namespace {

// Each path is turned into UTF-16 in a stack buffer and handed to the platform's wide calls, and
// the outcome is folded into small return codes. File_Open yields a raw handle that the read,
// write, seek and close calls take as it is, while File_Stat and Find_Next share one routine to
// turn a platform entry into a FileInfo. An enumeration lives in the caller's FindState:
// Find_Reset must come first, Find_Start only prepares the pattern, and the first Find_Next opens
// the search.
constexpr int kPathUnits = 260;  // 259 characters and the terminator

// The path as UTF-16; false when it cannot be converted whole or is too long.
bool to_wide(const char* path, char16_t (&out)[kPathUnits]) {
  // An empty path converts successfully to an empty text, so File_Open and File_Stat test the
  // first unit themselves; null fails.
  out[0] = 0;
  if (!path) return false;
  const int bytes = static_cast<int>(Helper_strlen(path));
  if (bytes == 0) return true;
  // The length is passed without the terminator, so the call writes none and one unit is held back
  // for it. A path needing more than 259 units makes the call return 0.
  const int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, bytes, out, kPathUnits - 1);
  if (n <= 0) return false;
  out[n] = 0;
  return true;
}

// The longest prefix of `text` that fits `size` bytes in the system code page, terminated; a
// double-byte character is never split.
void to_ansi_cut(const char16_t* text, char* out, int size) {
  // The conversion fails outright when the result does not fit, so the text is shortened one
  // UTF-16 unit at a time until it does. With a 64-byte buffer, 70 ASCII characters fail at
  // lengths 70 to 64 and succeed at 63, leaving the last byte for the terminator.
  int units = static_cast<int>(Helper_wcslen(text));
  out[0] = 0;
  for (; units > 0; --units) {
    int n = WideCharToMultiByte(CP_ACP, 0, text, units, out, size - 1, nullptr, nullptr);
    if (n > 0) {
      out[n] = 0;
      return;
    }
  }
}

// The name comes from the entry and not from the searched path, so it carries no folder and has
// the spelling stored on disk.
void fill_info(const WIN32_FIND_DATAW& entry, FileInfo* out) {
  std::uint8_t bits = 0;
  if (entry.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) bits |= FILEATTR_HIDDEN;
  if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) bits |= FILEATTR_DIRECTORY;
  if (entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY) bits |= FILEATTR_READONLY;
  if (entry.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM) bits |= FILEATTR_SYSTEM;
  out->attributes = bits;
  out->time = File_RecordTime(entry.ftLastWriteTime);
  out->size = entry.nFileSizeLow;
  to_ansi_cut(entry.cFileName, out->name, sizeof out->name);
}

// An unknown kind matches nothing, so such an enumeration runs through the folder and ends empty.
bool kind_matches(int kind, const WIN32_FIND_DATAW& entry) {
  const bool directory = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (kind == FILEENUM_DIRECTORIES) return directory;
  if (kind == FILEENUM_FILES) return !directory;
  return false;
}

}  // namespace

// Gives 0 when the platform cannot convert the time.
std::uint32_t File_RecordTime(const FILETIME& last_write) {
  FILETIME local{};
  SYSTEMTIME fields{};
  if (!FileTimeToLocalFileTime(&last_write, &local) || !FileTimeToSystemTime(&local, &fields)) return 0;
  TimeParts parts{};
  parts.second = fields.wSecond;
  parts.minute = fields.wMinute;
  parts.hour = fields.wHour;
  parts.day = fields.wDay;
  // TimeParts counts months from 0 and years from 1900, while SYSTEMTIME has January as 1 and the
  // full year.
  parts.month = fields.wMonth - 1;
  parts.year = fields.wYear - 1900;
  constexpr std::uint32_t k1980Jan6 = 315964800;  // 1970-01-01 to 1980-01-06
  const std::uint32_t seconds = Time_ToSeconds(&parts);
  // The constant is 3657 days of 86400 seconds, so midnight on 1980-01-06 gives 0 and one day
  // later gives 86400. Earlier times are held at 0 because the unsigned subtraction would wrap to
  // a huge value.
  return seconds >= k1980Jan6 ? seconds - k1980Jan6 : 0;
}

// The handle is reset before anything can fail, so an early return leaves it invalid and the
// caller can test it with File_HandleValid.
int File_Open(const char* path, const char* mode, HANDLE* out) {
  File_ResetHandle(out);
  char16_t wide[kPathUnits];
  if (!mode || !to_wide(path, wide) || !wide[0]) return -1;
  HANDLE h = INVALID_HANDLE_VALUE;
  // Only the first letter counts: "r" and "rb" open alike, and no line-end translation takes
  // place.
  switch (mode[0]) {
    case 'r':
      h = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      break;
    case 'w':
      h = CreateFileW(wide, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      break;
    case 'a':
      h = CreateFileW(wide, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      // OPEN_ALWAYS leaves the position at the start of an existing file, so it is moved to the
      // end here. If that fails the handle is closed, since the caller will not receive it.
      if (h != INVALID_HANDLE_VALUE && File_Seek(h, 0, FILESEEK_END) != 0) {
        CloseHandle(h);
        h = INVALID_HANDLE_VALUE;
      }
      break;
    default:
      return -1;
  }
  if (h == INVALID_HANDLE_VALUE) return -1;
  *out = h;
  return 0;
}

int File_Close(HANDLE handle) {
  CloseHandle(handle);
  return 0;
}

std::int32_t File_Read(void* buffer, std::uint32_t element, std::uint32_t count, HANDLE handle) {
  if (element == 0) return -1;
  DWORD done = 0;
  // The product is formed in 64 bits because 65536 elements of 65536 bytes would wrap to 0 in 32.
  // The limit also keeps the returned count within a signed 32-bit value.
  const std::uint64_t bytes = static_cast<std::uint64_t>(element) * count;
  if (bytes > 0x7FFFFFFF || !ReadFile(handle, buffer, static_cast<DWORD>(bytes), &done, nullptr)) return 0;
  // A partial last element is not counted: 10 bytes read with an element size of 4 give 2. A
  // failed read gives 0, just as the end of the file does.
  return static_cast<std::int32_t>(done / element);
}

// Follows the same size limit and rounding as File_Read; 0 is also the answer when the platform
// refuses the write.
std::int32_t File_Write(const void* buffer, std::uint32_t element, std::uint32_t count, HANDLE handle) {
  if (element == 0) return -1;
  DWORD done = 0;
  const std::uint64_t bytes = static_cast<std::uint64_t>(element) * count;
  if (bytes > 0x7FFFFFFF || !WriteFile(handle, buffer, static_cast<DWORD>(bytes), &done, nullptr)) return 0;
  return static_cast<std::int32_t>(done / element);
}

int File_Seek(HANDLE handle, std::int32_t offset, int origin) {
  DWORD method = 0;
  // The numbers must be translated: FILESEEK_END is 1 and FILESEEK_CURRENT is 2, the reverse of
  // the platform's values.
  switch (origin) {
    case FILESEEK_START: method = FILE_BEGIN; break;
    case FILESEEK_END: method = FILE_END; break;
    case FILESEEK_CURRENT: method = FILE_CURRENT; break;
    default: return -1;
  }
  // INVALID_SET_FILE_POINTER can also be the low half of a real position, so the last error
  // decides. It is cleared first so that an older error is not taken for this call's.
  SetLastError(NO_ERROR);
  if (SetFilePointer(handle, offset, nullptr, method) == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR)
    return -1;
  return 0;
}

int File_Stat(const char* path, FileInfo* out) {
  char16_t wide[kPathUnits];
  if (!to_wide(path, wide) || !wide[0]) return 1;
  WIN32_FIND_DATAW entry{};
  // A search is used because it returns attributes, time, size and stored name together, for
  // directories too. It would accept wildcards and report the first match, which is why
  // FileMgr_NameStaysInside refuses them.
  HANDLE search = FindFirstFileW(wide, &entry);
  if (search == INVALID_HANDLE_VALUE) return 1;
  FindClose(search);
  fill_info(entry, out);
  return 0;
}

int File_Rename(const char* old_path, const char* new_path) {
  char16_t from[kPathUnits], to[kPathUnits];
  if (!to_wide(old_path, from) || !to_wide(new_path, to)) return -1;
  // MoveFileW fails when the new name already exists; File_Replace is the call that overwrites.
  return MoveFileW(from, to) ? 0 : -1;
}

int File_Replace(const char* new_path, const char* target) {
  char16_t from[kPathUnits], to[kPathUnits];
  if (!to_wide(new_path, from) || !to_wide(target, to)) return -1;
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy.
  return MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0 : -1;
}

int File_Delete(const char* path) {
  char16_t wide[kPathUnits];
  if (!to_wide(path, wide)) return -1;
  // DeleteFileW removes files only; a directory gives -1.
  return DeleteFileW(wide) ? 0 : -1;
}

// A null handle counts as valid here, so zeroed objects need File_ResetHandle or Find_Reset before
// use.
int File_HandleValid(HANDLE handle) { return handle != INVALID_HANDLE_VALUE ? 1 : 0; }
void File_ResetHandle(HANDLE* handle) {
  if (handle) *handle = INVALID_HANDLE_VALUE;
}

void Find_Reset(FindState* state) { state->handle = INVALID_HANDLE_VALUE; }

// Can be called repeatedly, because the handle is reset after closing.
int Find_Close(FindState* state) {
  if (state->handle != INVALID_HANDLE_VALUE) FindClose(state->handle);
  Find_Reset(state);
  return 0;
}

int Find_Start(FindState* state, const char* directory_path, int kind) {
  // Ends any earlier search, so one FindState can be started again without leaking its handle.
  Find_Close(state);
  state->kind = kind;
  state->count = 0;
  state->pattern[0] = 0;
  const std::size_t n = Helper_strlen(directory_path);
  Helper_strlcpy(state->pattern, directory_path, sizeof state->pattern);
  // Both "\data" and "\data\" become "\data\*.*".
  if (n > 0 && directory_path[n - 1] != '\\' && directory_path[n - 1] != '/')
    Helper_strlcat(state->pattern, "\\", sizeof state->pattern);
  // A pattern cut short would search another folder: none is kept then.
  if (Helper_strlcat(state->pattern, "*.*", sizeof state->pattern) >= sizeof state->pattern) state->pattern[0] = 0;
  return 0;
}

int Find_Next(FindState* state, FileInfo* out) {
  WIN32_FIND_DATAW entry{};
  for (;;) {
    // A count of 0 means the search is not open yet. Entries of the wrong kind are counted too, so
    // the next round continues the search instead of starting it over.
    if (state->count == 0) {
      char16_t wide[kPathUnits];
      if (!state->pattern[0] || !to_wide(state->pattern, wide)) return 0;
      state->handle = FindFirstFileW(wide, &entry);
      if (state->handle == INVALID_HANDLE_VALUE) return 0;
    } else {
      if (state->handle == INVALID_HANDLE_VALUE || !FindNextFileW(state->handle, &entry)) return 0;
    }
    ++state->count;
    if (!kind_matches(state->kind, entry)) continue;
    Helper_memset(out, 0, sizeof *out);
    fill_info(entry, out);
    // The record's name may be cut to 63 bytes, so the whole name is kept here for
    // IFileMgr_EnumNext to build from.
    Helper_wcslcpy(state->entry_name, entry.cFileName, sizeof state->entry_name / sizeof state->entry_name[0]);
    return 1;
  }
}
