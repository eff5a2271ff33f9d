// IFile: one open file of the file manager.
#include <new>

#include "nav/env/helpers.h"
#include "nav/services/files.h"

namespace {

// Calls arrive through a function table held inside each object, and reads, writes and seeks pass
// to the File_* back-end on the object's handle. A new object has no open file: IFileMgr_OpenFile
// puts in the handle, the information record and the append flag afterwards. Until then the
// operations fail or transfer nothing, and the last release closes whatever handle is there.
FileObject* self_of(IFile* file) { return static_cast<FileObject*>(file); }

// Slots not assigned here stay null.
const IFileOps kTable = [] {
  IFileOps t{};
  t.AddRef = IBase_AddRef;
  t.Release = IFile_Release;
  t.Read = IFile_Read;
  t.Write = IFile_Write;
  t.GetInfo = IFile_GetInfo;
  t.Seek = IFile_Seek;
  return t;
}();

}  // namespace

int IFile_New(IShell* shell, IModule* module, IFile** out) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  if (!shell || !module) return NAV_EFAILED;
  void* block = NAV_ALLOC(sizeof(FileObject));
  if (!block) return NAV_ENOMEMORY;
  auto* file = new (block) FileObject{};
  file->refs = 1;
  file->shell = Nav_AddRef(shell);
  file->module = Nav_AddRef(module);
  // Zeroed memory would leave a null handle, which File_HandleValid accepts, so the invalid value
  // must be set explicitly.
  File_ResetHandle(&file->handle);
  file->table = kTable;
  // The table pointer refers into the object itself, so the object must stay at its address.
  file->ops = &file->table;
  *out = file;
  return NAV_SUCCESS;
}

// Returns the references left; at 0 the object is gone and the pointer must not be used again.
std::uint32_t IFile_Release(IBase* base) {
  auto* file = self_of(static_cast<IFile*>(base));
  if (--file->refs > 0) return static_cast<std::uint32_t>(file->refs);
  if (File_HandleValid(file->handle)) File_Close(file->handle);
  Nav_ReleaseAndClear(file->shell);
  Nav_ReleaseAndClear(file->module);
  file->~FileObject();
  Helper_Free(file);
  return 0;
}

std::int32_t IFile_Read(IFile* self, void* buffer, std::uint32_t bytes) {
  auto* file = self_of(self);
  if (!File_HandleValid(file->handle) || !buffer) return 0;
  // An element size of 1 makes the result a byte count. 0 can mean the end, a failure or no open
  // file.
  return File_Read(buffer, 1, bytes, file->handle);
}

std::int32_t IFile_Write(IFile* self, const void* buffer, std::uint32_t bytes) {
  auto* file = self_of(self);
  if (!File_HandleValid(file->handle) || !buffer) return 0;
  // Appending writes at the end whatever seeks came before, as the append modes promise.
  if (file->append && File_Seek(file->handle, 0, FILESEEK_END) != 0) return 0;
  return File_Write(buffer, 1, bytes, file->handle);
}

int IFile_GetInfo(IFile* self, FileInfo* out) {
  auto* file = self_of(self);
  if (!File_HandleValid(file->handle) || !out) return NAV_EFAILED;
  *out = file->info;
  return NAV_SUCCESS;
}

int IFile_Seek(IFile* self, int origin, std::int32_t offset) {
  auto* file = self_of(self);
  if (!File_HandleValid(file->handle)) return NAV_EFAILED;
  // A refused move (before the start, an unknown origin) is reported, not passed off as done.
  return File_Seek(file->handle, offset, origin) == 0 ? NAV_SUCCESS : NAV_EFAILED;
}
