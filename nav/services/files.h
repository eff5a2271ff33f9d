// The environment's files and memory: IFileMgr opens, inspects, enumerates, renames and removes
// files below the data directory (EnvContext::data_dir), IFile is one open file, IHeap tells
// whether memory is available. Names are 8-bit texts in the system code page, relative to the
// data directory; a name that would leave it ("..\x", "\x", "C:x", a device name) is refused.
#pragma once

#include <cstdint>

#include "nav/env/object.h"
#include "platform/api/types.h"

// The file information record (76 bytes) of IFileMgr_GetInfo, IFileMgr_EnumNext and files
// opened for reading.
struct FileInfo {
  std::uint8_t attributes;  // FILEATTR_* bits
  std::uint8_t unused[3];   // never written
  std::uint32_t time;       // last write, local calendar time, seconds since 1980-01-06 00:00
  std::uint32_t size;       // low 32 bits
  char name[64];            // system code page, at most 63 bytes
};
static_assert(sizeof(FileInfo) == 76);

enum : std::uint8_t {
  FILEATTR_HIDDEN = 1,
  FILEATTR_DIRECTORY = 2,
  FILEATTR_READONLY = 4,
  FILEATTR_SYSTEM = 8,
};

// Open modes of IFileMgr_OpenFile.
enum : int {
  FILEMODE_READ = 1,         // "rb", and the information record is filled
  FILEMODE_WRITE = 4,        // "wb": created or truncated
  FILEMODE_APPEND = 8,       // "ab": created when missing, every write at the end
  FILEMODE_TEXT_READ = 17,   // "r"
  FILEMODE_TEXT_WRITE = 20,  // "w"
  FILEMODE_TEXT_APPEND = 24  // "a"
};

// Enumeration kinds.
enum : int { FILEENUM_FILES = 0, FILEENUM_DIRECTORIES = 1 };

// Seek origins of IFile_Seek.
enum : int { FILESEEK_START = 0, FILESEEK_END = 1, FILESEEK_CURRENT = 2 };

using NavEmptySlot = void (*)();

struct IFileMgrOps : IBaseOps {
  IFile* (*OpenFile)(IFileMgr* self, const char* name, int mode);                 // 2
  int (*GetInfo)(IFileMgr* self, const char* name, FileInfo* out);                // 3
  int (*Remove)(IFileMgr* self, const char* name);                                // 4
  NavEmptySlot slot5;
  NavEmptySlot slot6;
  int (*Test)(IFileMgr* self, const char* name);                                  // 7
  std::uint32_t (*GetFreeSpace)(IFileMgr* self, std::uint32_t* total);            // 8
  NavEmptySlot slot9;
  int (*EnumInit)(IFileMgr* self, const char* directory, int kind);              // 10
  int (*EnumNext)(IFileMgr* self, FileInfo* out);                                 // 11
  int (*Rename)(IFileMgr* self, const char* old_name, const char* new_name);     // 12
};

struct IFileOps : IBaseOps {
  std::int32_t (*Read)(IFile* self, void* buffer, std::uint32_t bytes);           // 3
  NavEmptySlot slot4;
  std::int32_t (*Write)(IFile* self, const void* buffer, std::uint32_t bytes);    // 5
  int (*GetInfo)(IFile* self, FileInfo* out);                                     // 6
  int (*Seek)(IFile* self, int origin, std::int32_t offset);                      // 7
};

struct IHeapOps : IBaseOps {
  NavEmptySlot slot2, slot3, slot4, slot5;
  int (*CheckAvail)(IHeap* self, std::uint32_t bytes);  // 6
  std::uint32_t (*GetMemStats)(IHeap* self);            // 7
};

// The platform search of an enumeration.
struct FindState {
  HANDLE handle;  // INVALID_HANDLE_VALUE when none is open
  std::int32_t kind;
  std::int32_t count;  // entries looked at; 0 before the first
  char pattern[260];
  char16_t entry_name[260];  // the last entry's own name, uncut
};

struct FileMgrObject : NavObject<IFileMgr> {
  char enum_dir[64];
  FindState find;
  IFileMgrOps table;
};

struct FileObject : NavObject<IFile> {
  FileInfo info;  // filled only when opened with FILEMODE_READ
  HANDLE handle;  // INVALID_HANDLE_VALUE until opened
  std::uint8_t append;  // every write goes to the end
  IFileOps table;
};

struct HeapObject : NavObject<IHeap> {
  IHeapOps table;
};

// Creation (shell and module required, else 1; 2 without memory; IHeap_New answers 1 for both).
int IFileMgr_New(IShell* shell, IModule* module, IFileMgr** out);
int IFile_New(IShell* shell, IModule* module, IFile** out);
int IHeap_New(IShell* shell, IModule* module, IHeap** out);

// The operations by name.
std::uint32_t IFileMgr_Release(IBase* self);
IFile* IFileMgr_OpenFile(IFileMgr* self, const char* name, int mode);
int IFileMgr_GetInfo(IFileMgr* self, const char* name, FileInfo* out);
int IFileMgr_Remove(IFileMgr* self, const char* name);
int IFileMgr_Test(IFileMgr* self, const char* name);
std::uint32_t IFileMgr_GetFreeSpace(IFileMgr* self, std::uint32_t* total);
int IFileMgr_EnumInit(IFileMgr* self, const char* directory, int kind);
int IFileMgr_EnumNext(IFileMgr* self, FileInfo* out);
int IFileMgr_Rename(IFileMgr* self, const char* old_name, const char* new_name);

std::uint32_t IFile_Release(IBase* self);
std::int32_t IFile_Read(IFile* self, void* buffer, std::uint32_t bytes);
std::int32_t IFile_Write(IFile* self, const void* buffer, std::uint32_t bytes);
int IFile_GetInfo(IFile* self, FileInfo* out);
int IFile_Seek(IFile* self, int origin, std::int32_t offset);

std::uint32_t IHeap_Release(IBase* self);
int IHeap_CheckAvail(IHeap* self, std::uint32_t bytes);
std::uint32_t IHeap_GetMemStats(IHeap* self);

// The file-system back-end: full phone paths in the system code page (at most 259 bytes).
// Mode texts: "r..." reads an existing file (others may read too), "w..." creates or truncates
// for writing, "a..." opens or creates for writing at the end (no sharing for either); others
// fail. 0, or -1 with an invalid handle.
int File_Open(const char* path, const char* mode, HANDLE* out);
int File_Close(HANDLE handle);
// -1 for an element size of 0; else the number of whole elements transferred.
std::int32_t File_Read(void* buffer, std::uint32_t element, std::uint32_t count, HANDLE handle);
std::int32_t File_Write(const void* buffer, std::uint32_t element, std::uint32_t count, HANDLE handle);
// 0, or -1 when the platform refuses the move or the origin is unknown.
int File_Seek(HANDLE handle, std::int32_t offset, int origin);
// 0 and the record (attributes, time, size, the entry's own name), or 1 when not found.
int File_Stat(const char* path, FileInfo* out);
int File_Rename(const char* old_path, const char* new_path);  // 0 or -1
// Puts the file `new_path` in the place of `target` in one step, replacing a file there (in any
// spelling of its name); the data and the move are on the disk when it returns. A reader finds
// the old target or the new one, never neither and never half of one. 0 or -1 (a read-only or
// open target, a missing file or folder).
int File_Replace(const char* new_path, const char* target);
int File_Delete(const char* path);                             // 0 or -1
int File_HandleValid(HANDLE handle);
void File_ResetHandle(HANDLE* handle);
void Find_Reset(FindState* state);
int Find_Close(FindState* state);
int Find_Start(FindState* state, const char* directory_path, int kind);
// 1 and the next entry of the kind (name: the entry's own), 0 when there is none.
int Find_Next(FindState* state, FileInfo* out);

// The last-write time of a platform entry as the record keeps it.
std::uint32_t File_RecordTime(const FILETIME& last_write);

// The full path of a name below the data directory into `out` (260 bytes); 0 when the data
// directory is empty, the name leaves it or the path does not fit.
int FileMgr_FullPath(const char* name, char* out);
// True when the relative name stays inside the directory it is relative to: no root, drive or
// device prefix, no ".." above its start, no wildcards. Checked on the UTF-16 form, so no
// double-byte character can hide a separator.
bool FileMgr_NameStaysInside(const char* name);

// The shell's lookups on disk "through a new file manager": a new IFileMgr on the shell and
// module opens `name` for reading (FILEMODE_READ) and is released again; null when the
// environment refuses file managers or the name cannot be opened (or leaves the data directory).
IFile* FileMgr_OpenForShell(IShell* shell, IModule* module, const char* name);
// Reads the whole file into a Helper_Malloc block (freed by the caller with Helper_Free); null
// and size 0 on any failure.
std::uint8_t* FileMgr_ReadWholeForShell(IShell* shell, IModule* module, const char* name, std::uint32_t* size);

// Registers the factories of CLSID_FILEMGR (answered only while the environment's file-access
// byte is 1) and CLSID_HEAP in the class table.
void Files_RegisterClasses();
