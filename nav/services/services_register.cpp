/*
 * Adapts an open IFile to the shell's read, skip and close callbacks, and hooks the service parts
 * into environment and shell. Services_OpenResFile puts the file, its size and a position into a
 * heap record that serves as the callbacks' context. Reads and skips advance the position; closing
 * releases the file and frees the record, so it must be the last call.
 */
#include "nav/services/services.h"

#include <new>

#include "nav/env/env.h"
#include "nav/services/device.h"
#include "nav/services/files.h"
#include "nav/services/media.h"
#include "nav/shell/shell.h"

namespace {

struct ResFile {
  IFile* file;
  std::uint32_t size;
  std::uint32_t position;
};

std::uint32_t res_read(void* context, void* dest, std::uint32_t count) {
  auto* f = static_cast<ResFile*>(context);
  const std::int32_t n = IFile_Read(f->file, dest, count);
  if (n <= 0) return 0;
  f->position += static_cast<std::uint32_t>(n);
  return static_cast<std::uint32_t>(n);
}

bool res_skip(void* context, std::uint32_t count) {
  auto* f = static_cast<ResFile*>(context);
  // Comparing with the bytes left avoids overflow in position + count: at 90 of 100, 10 passes and
  // 11 is refused. The second limit keeps the signed offset positive.
  if (count > f->size - f->position || count > 0x7FFFFFFF) return false;
  if (IFile_Seek(f->file, FILESEEK_CURRENT, static_cast<std::int32_t>(count)) != NAV_SUCCESS) return false;
  f->position += count;
  return true;
}

void res_close(void* context) {
  auto* f = static_cast<ResFile*>(context);
  f->file->ops->Release(f->file);
  delete f;
}

}  // namespace

bool Services_OpenResFile(EnvContext* env, const char* name, ShellResFile* out) {
  if (!env || !out) return false;
  IFile* file = FileMgr_OpenForShell(env->shell, env->module, name);
  if (!file) return false;
  FileInfo info{};
  auto* f = IFile_GetInfo(file, &info) == NAV_SUCCESS ? new (std::nothrow) ResFile{file, info.size, 0} : nullptr;
  // Nothing has taken the file over yet, so it is released here.
  if (!f) {
    file->ops->Release(file);
    return false;
  }
  out->context = f;
  out->size = info.size;
  out->read = res_read;
  out->skip = res_skip;
  out->close = res_close;
  return true;
}

void Services_Register() {
  Files_RegisterClasses();
  Media_RegisterClasses();
  Device_RegisterParts();
  Shell_SetResFileOpener(Services_OpenResFile);
  Shell_SetFileReader(FileMgr_ReadWholeForShell);
  Shell_SetBrowser(Device_BrowseURL);
}
