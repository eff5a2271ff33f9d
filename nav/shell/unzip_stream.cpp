/*
 * Inflates a gzip member held by another stream in a single step and then serves the result like a
 * memory stream. A new object is empty. SetStream drains the source into a temporary buffer, has
 * Gzip_InflateMember unpack it and stores the output in mem, from which Read takes its bytes.
 * Objects created by class id come through unzip_factory, which needs UnzipAStream_RegisterClass
 * to have run first.
 */
#include "nav/shell/unzip_stream.h"

#include <new>

#include "nav/env/class_ids.h"
#include "nav/env/classes.h"
#include "nav/env/helpers.h"
#include "nav/shell/gzip_member.h"

namespace {

// The operations table lies inside the object and ops points to it, so an object must not be
// copied or moved in memory.
struct UnzipObject : NavObject<IUnzipAStream> {
  MemFields mem;  // the output buffer is owned
  IUnzipAStreamOps table;
};

UnzipObject* record_of(IBase* self) { return static_cast<UnzipObject*>(static_cast<IUnzipAStream*>(self)); }

// The object was built by placement new in helper memory, so the last release calls the destructor
// by hand and then frees the block. The buffer and the two references must go first, while the
// fields still exist.
std::uint32_t unzip_release(IBase* self) {
  auto* u = record_of(self);
  if (--u->refs > 0) return static_cast<std::uint32_t>(u->refs);
  if (u->mem.buffer) Helper_Free(u->mem.buffer);
  Nav_ReleaseAndClear(u->shell);
  Nav_ReleaseAndClear(u->module);
  u->~UnzipObject();
  Helper_Free(u);
  return 0;
}

std::int32_t unzip_read(IBase* self, void* dest, std::int32_t count) { return MemFields_Read(&record_of(self)->mem, dest, count); }
void unzip_readable(IUnzipAStream*, EnvCallback*) {}
void unzip_cancel(IUnzipAStream*) {}

void unzip_set_stream(IUnzipAStream* self, IBase* source) {
  auto* u = record_of(self);
  if (!source) return;
  std::int32_t n = AStream_Read(source, NAV_READ_QUERY, 0);
  // A gzip member has a 10-byte header and an 8-byte trailer, so 18 bytes or fewer hold no
  // compressed data. The query moved nothing, so the source is still unread here.
  if (n <= 18) return;
  auto* input = static_cast<std::uint8_t*>(NAV_ALLOC(static_cast<std::size_t>(n)));
  if (!input) return;
  std::int32_t got = 0;
  // A read may return less than was asked for, so the loop goes on until n bytes are in or the
  // source stops. Only the bytes received are inflated.
  while (got < n) {
    std::int32_t r = AStream_Read(source, input + got, n - got);
    if (r <= 0) break;
    got += r;
  }
  GzipResult result = Gzip_InflateMember(input, static_cast<std::size_t>(got));
  Helper_Free(input);
  // A refused input keeps the earlier contents, so the old buffer is freed only below this line.
  // Any other outcome replaces them, and the object then owns result.data.
  if (result.outcome == GzipOutcome::refused) return;
  if (u->mem.buffer) Helper_Free(u->mem.buffer);
  u->mem = MemFields{result.data, 0, result.size};
}

int unzip_factory(std::uint32_t, IShell* shell, IModule* module, void** out) {
  if (!out) return NAV_EFAILED;
  IUnzipAStream* s = nullptr;
  int r = IUnzipAStream_New(shell, module, &s);
  *out = s;
  return r;
}

}  // namespace

int IUnzipAStream_New(IShell* shell, IModule* module, IUnzipAStream** out) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  if (!shell || !module) return NAV_EFAILED;
  void* block = NAV_ALLOC(sizeof(UnzipObject));
  if (!block) return NAV_ENOMEMORY;
  auto* u = new (block) UnzipObject{};
  u->refs = 1;
  u->shell = Nav_AddRef(shell);
  u->module = Nav_AddRef(module);
  u->table.AddRef = IBase_AddRef;
  u->table.Release = unzip_release;
  u->table.Readable = unzip_readable;
  u->table.Read = unzip_read;
  u->table.Cancel = unzip_cancel;
  u->table.SetStream = unzip_set_stream;
  u->ops = &u->table;
  *out = u;
  return NAV_SUCCESS;
}

void UnzipAStream_RegisterClass() { Env_RegisterClass(CLSID_UNZIPASTREAM, unzip_factory); }
