// IFileMgr: the applet's files below the environment's data directory. Every name is checked
// before it is joined to the data directory, so pages and servers that choose names (stock
// pages, image addresses) cannot reach files elsewhere on the device.
#include <new>

#include "nav/env/class_ids.h"
#include "nav/env/classes.h"
#include "nav/env/env.h"
#include "nav/env/helpers.h"
#include "nav/services/device.h"
#include "nav/services/files.h"
#include "platform/api/codepage.h"
#include "platform/api/files.h"

namespace {

// A name becomes a full path through FileMgr_FullPath, the File_* back-end does the work, and its
// result is turned into a NAV code. Opened files hold their own references to the shell and
// module, so they can outlive the manager that made them. Enumeration is the one operation that
// keeps state in the manager: IFileMgr_EnumInit stores the folder and pattern, and
// IFileMgr_EnumNext joins that folder to each name it returns. The shell's helpers go through the
// class factory, and so through the same file-access check as other callers.
FileMgrObject* self_of(IFileMgr* mgr) { return static_cast<FileMgrObject*>(mgr); }

bool is_separator(char16_t c) { return c == u'\\' || c == u'/'; }

// The append flag is returned beside the text because IFile_Write needs it long after File_Open
// has used the text. An unknown mode gives 0 and leaves the text unset.
int open_mode_text(int mode, const char** text, bool* append) {
  *append = false;
  switch (mode) {
    case FILEMODE_READ: *text = "rb"; return 1;
    case FILEMODE_WRITE: *text = "wb"; return 1;
    case FILEMODE_APPEND: *text = "ab"; *append = true; return 1;
    case FILEMODE_TEXT_READ: *text = "r"; return 1;
    case FILEMODE_TEXT_WRITE: *text = "w"; return 1;
    case FILEMODE_TEXT_APPEND: *text = "a"; *append = true; return 1;
    default: return 0;
  }
}

const IFileMgrOps kTable = [] {
  IFileMgrOps t{};
  t.AddRef = IBase_AddRef;
  t.Release = IFileMgr_Release;
  t.OpenFile = IFileMgr_OpenFile;
  t.GetInfo = IFileMgr_GetInfo;
  t.Remove = IFileMgr_Remove;
  t.Test = IFileMgr_Test;
  t.GetFreeSpace = IFileMgr_GetFreeSpace;
  t.EnumInit = IFileMgr_EnumInit;
  t.EnumNext = IFileMgr_EnumNext;
  t.Rename = IFileMgr_Rename;
  return t;
}();

int filemgr_factory(std::uint32_t, IShell* shell, IModule* module, void** out) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  EnvContext* env = Env_Current();
  // FileMgr_OpenForShell calls this factory directly, so the shell's own lookups stop as well when
  // the byte is not 1.
  if (!env || env->file_access != 1) return NAV_EFAILED;
  IFileMgr* mgr = nullptr;
  int result = IFileMgr_New(shell, module, &mgr);
  *out = mgr;
  return result;
}

// Unlike the file manager's factory, this one does not depend on the file-access byte.
int heap_factory(std::uint32_t, IShell* shell, IModule* module, void** out) {
  if (!out) return NAV_EFAILED;
  IHeap* heap = nullptr;
  int result = IHeap_New(shell, module, &heap);
  *out = heap;
  return result;
}

}  // namespace

// Follows the depth below the starting folder, component by component. "a\..\b" goes 1, 0, 1 and
// is accepted; "a\..\..\b" goes 1, 0, -1 and is refused. The empty name is accepted and stands for
// the folder itself.
bool FileMgr_NameStaysInside(const char* name) {
  if (!name) return false;
  const int bytes = static_cast<int>(Helper_strlen(name));
  if (bytes == 0) return true;
  char16_t wide[260];
  const int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, bytes, wide, 259);
  if (units <= 0) return false;
  if (is_separator(wide[0])) return false;  // the device's root
  int depth = 0;
  int start = 0;
  for (int i = 0; i <= units; ++i) {
    // A separator is imagined after the last unit so that the final component is judged too;
    // without it a bare ".." would pass.
    const char16_t c = i < units ? wide[i] : u'\\';
    if (c == u':' || c == u'*' || c == u'?') return false;  // drives, devices ("COM1:"), searches
    if (!is_separator(c)) continue;
    const int length = i - start;
    if (length == 2 && wide[start] == u'.' && wide[start + 1] == u'.') {
      if (--depth < 0) return false;
    } else if (length > 0 && !(length == 1 && wide[start] == u'.')) {
      // Empty components and "." add no depth. If "." counted as a level, "./.." would come out at
      // 0 and be accepted although it leaves the folder.
      ++depth;
    }
    start = i + 1;
  }
  return true;
}

int FileMgr_FullPath(const char* name, char* out) {
  out[0] = 0;
  EnvContext* env = Env_Current();
  if (!env || !env->data_dir[0] || !FileMgr_NameStaysInside(name)) return 0;
  // Nothing is put between the two parts, so the data directory has to end with its own separator.
  // A result of 260 means the terminator did not fit; 259 bytes is the longest path, and a cut one
  // is emptied because it would name something else.
  if (Helper_snprintf(out, 260, "%s%s", env->data_dir, name) >= 260) {
    out[0] = 0;
    return 0;
  }
  return 1;
}

int IFileMgr_New(IShell* shell, IModule* module, IFileMgr** out) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  if (!shell || !module) return NAV_EFAILED;
  void* block = NAV_ALLOC(sizeof(FileMgrObject));
  if (!block) return NAV_ENOMEMORY;
  auto* mgr = new (block) FileMgrObject{};
  mgr->refs = 1;
  mgr->shell = Nav_AddRef(shell);
  mgr->module = Nav_AddRef(module);
  // Must come before any Find_Start or Find_Close, which would otherwise hand the zeroed handle to
  // FindClose.
  Find_Reset(&mgr->find);
  mgr->table = kTable;
  mgr->ops = &mgr->table;
  *out = mgr;
  return NAV_SUCCESS;
}

std::uint32_t IFileMgr_Release(IBase* base) {
  auto* mgr = self_of(static_cast<IFileMgr*>(base));
  if (--mgr->refs > 0) return static_cast<std::uint32_t>(mgr->refs);
  Nav_ReleaseAndClear(mgr->shell);
  Nav_ReleaseAndClear(mgr->module);
  // An enumeration abandoned halfway still has its search open, and this closes it.
  Find_Close(&mgr->find);
  mgr->~FileMgrObject();
  Helper_Free(mgr);
  return 0;
}

IFile* IFileMgr_OpenFile(IFileMgr* self, const char* name, int mode) {
  auto* mgr = self_of(self);
  IFile* file = nullptr;
  if (IFile_New(mgr->shell, mgr->module, &file) != NAV_SUCCESS) return nullptr;
  auto* f = static_cast<FileObject*>(file);
  if (File_HandleValid(f->handle)) {
    File_Close(f->handle);
    File_ResetHandle(&f->handle);
  }
  char path[260];
  const char* mode_text = nullptr;
  bool append = false;
  // The mode is checked before the back-end is called, so an unknown one cannot create or truncate
  // a file.
  bool ok = FileMgr_FullPath(name, path) && open_mode_text(mode, &mode_text, &append);
  if (ok && mode == FILEMODE_READ) {
    Helper_memset(&f->info, 0, sizeof f->info);
    // Only FILEMODE_READ takes the record, not FILEMODE_TEXT_READ; a file that cannot be inspected
    // is not opened.
    ok = File_Stat(path, &f->info) == 0;
  }
  ok = ok && File_Open(path, mode_text, &f->handle) == 0;
  if (!ok) {
    // The handle is still invalid on this path, so the release only frees the object and its
    // references.
    file->ops->Release(file);
    return nullptr;
  }
  f->append = append ? 1 : 0;
  return file;
}

int IFileMgr_GetInfo(IFileMgr*, const char* name, FileInfo* out) {
  if (!out) return NAV_EFAILED;
  // Cleared first, so a failed call leaves zeros rather than the caller's old contents.
  Helper_memset(out, 0, sizeof *out);
  char path[260];
  if (!FileMgr_FullPath(name, path)) return NAV_EFAILED;
  return File_Stat(path, out) == 0 ? NAV_SUCCESS : NAV_EFAILED;
}

int IFileMgr_Remove(IFileMgr*, const char* name) {
  char path[260];
  if (!FileMgr_FullPath(name, path)) return NAV_EFAILED;
  return File_Delete(path) == 0 ? NAV_SUCCESS : NAV_EFAILED;
}

// 0 means the name exists, as a file or a directory; 1 covers both a missing entry and a refused
// name.
int IFileMgr_Test(IFileMgr*, const char* name) {
  char path[260];
  FileInfo info{};
  if (!FileMgr_FullPath(name, path)) return 1;
  return File_Stat(path, &info) == 0 ? 0 : 1;
}

std::uint32_t IFileMgr_GetFreeSpace(IFileMgr*, std::uint32_t* total) { return Disk_FreeSpace(nullptr, total); }

// Succeeds even for a refused directory; the caller learns of it when the first IFileMgr_EnumNext
// returns 0. Null means the data directory itself.
int IFileMgr_EnumInit(IFileMgr* self, const char* directory, int kind) {
  auto* mgr = self_of(self);
  const char* dir = directory ? directory : "";
  mgr->enum_dir[0] = 0;
  // A directory that leaves the data directory, or whose name would be cut, lists nothing.
  char path[260];
  const std::size_t n = Helper_strlen(dir);
  bool ok = FileMgr_FullPath(dir, path);
  if (ok && Helper_strlcpy(mgr->enum_dir, dir, sizeof mgr->enum_dir) >= sizeof mgr->enum_dir) ok = false;
  // "img" is stored as "img/", so its entries come back as "img/a.bmp". An empty directory gets no
  // slash, because names starting with one are refused as the device's root.
  if (ok && n > 0 && dir[n - 1] != '\\' && dir[n - 1] != '/' &&
      Helper_strlcat(mgr->enum_dir, "/", sizeof mgr->enum_dir) >= sizeof mgr->enum_dir)
    ok = false;
  if (!ok) {
    mgr->enum_dir[0] = 0;
    path[0] = 0;
  }
  Find_Start(&mgr->find, path, kind);
  // Find_Start turns the empty path into "*.*", which would search a folder outside the request.
  // With the pattern emptied, Find_Next returns 0 at once.
  if (!ok) mgr->find.pattern[0] = 0;
  return NAV_SUCCESS;
}

// The record is meaningful only when 1 is returned, since entries passed over are written to it
// too.
int IFileMgr_EnumNext(IFileMgr* self, FileInfo* out) {
  auto* mgr = self_of(self);
  if (!out) return 0;
  while (Find_Next(&mgr->find, out)) {
    // The name is handed back to IFileMgr_OpenFile: one that does not fit whole would name
    // another file, so such entries are passed over.
    char entry[sizeof mgr->find.entry_name];
    const int units = static_cast<int>(Helper_wcslen(mgr->find.entry_name));
    const int bytes =
        WideCharToMultiByte(CP_ACP, 0, mgr->find.entry_name, units, entry, sizeof entry - 1, nullptr, nullptr);
    if (bytes <= 0) continue;
    entry[bytes] = 0;
    char name[sizeof out->name];
    // Folder and entry together may take 63 bytes: after "img/" an entry of up to 59 bytes is
    // returned and a longer one is skipped.
    if (Helper_snprintf(name, sizeof name, "%s%s", mgr->enum_dir, entry) >= static_cast<int>(sizeof name)) continue;
    Helper_strlcpy(out->name, name, sizeof out->name);
    return 1;
  }
  return 0;
}

int IFileMgr_Rename(IFileMgr*, const char* old_name, const char* new_name) {
  char from[260], to[260];
  // Both names are checked before anything is moved. A new name that already exists makes the
  // rename fail.
  if (!FileMgr_FullPath(old_name, from) || !FileMgr_FullPath(new_name, to)) return NAV_EFAILED;
  return File_Rename(from, to) == 0 ? NAV_SUCCESS : NAV_EFAILED;
}

IFile* FileMgr_OpenForShell(IShell* shell, IModule* module, const char* name) {
  IFileMgr* mgr = nullptr;
  if (filemgr_factory(CLSID_FILEMGR, shell, module, reinterpret_cast<void**>(&mgr)) != NAV_SUCCESS || !mgr)
    return nullptr;
  IFile* file = IFileMgr_OpenFile(mgr, name, FILEMODE_READ);
  // The file keeps the shell and module alive through its own references, so the manager can go
  // now.
  mgr->ops->Release(mgr);
  return file;
}

std::uint8_t* FileMgr_ReadWholeForShell(IShell* shell, IModule* module, const char* name, std::uint32_t* size) {
  if (size) *size = 0;
  IFile* file = FileMgr_OpenForShell(shell, module, name);
  if (!file) return nullptr;
  FileInfo info{};
  // The size plus one must not exceed 0x7FFFFFFF, the most File_Read transfers; 0x7FFFFFFE is
  // therefore the largest size accepted.
  if (IFile_GetInfo(file, &info) != NAV_SUCCESS || info.size >= 0x7FFFFFFF) {
    file->ops->Release(file);
    return nullptr;
  }
  // One byte more than the recorded size, so a file that grew since is noticed, not cut.
  auto* data = static_cast<std::uint8_t*>(NAV_ALLOC(static_cast<std::size_t>(info.size) + 1));
  std::int32_t got = data ? IFile_Read(file, data, info.size + 1) : -1;
  file->ops->Release(file);
  // For a recorded size of 100, 101 bytes are requested and exactly 100 must arrive: 101 means the
  // file grew, fewer that it shrank or the read failed. The extra byte is no terminator, and an
  // empty file gives a block with size 0.
  if (!data || got < 0 || static_cast<std::uint32_t>(got) != info.size) {
    Helper_Free(data);
    return nullptr;
  }
  if (size) *size = info.size;
  return data;
}

// Only the factories are entered here; the file-access byte is looked at later, each time a file
// manager is requested.
void Files_RegisterClasses() {
  Env_RegisterClass(CLSID_FILEMGR, filemgr_factory);
  Env_RegisterClass(CLSID_HEAP, heap_factory);
}
