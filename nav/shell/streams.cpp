/*
 * Provides readable objects over blocks of memory, and a utility that converts between them.
 * Sources, peeks and memory streams share one read routine that copies from a buffer and advances
 * a position; they differ in how the buffer is let go at the last release. A source frees its
 * buffer unless it is marked as borrowed, whereas a memory stream relies wholly on its release
 * function. The utility either wraps a caller's memory in place or drains one object into a fresh
 * copy that the new object owns. Creation leaves an object empty, so it has to be given a buffer
 * before it yields data.
 */
#include "nav/shell/streams.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "nav/env/class_ids.h"
#include "nav/env/classes.h"
#include "nav/env/helpers.h"
#include "nav/shell/shell.h"

namespace {

// ISource and IPeek: one record, the table sized for IPeek's eight slots.
struct SourceObject : NavObject<ISource> {
  MemFields mem;
  // Non-zero when the buffer belongs to someone else. It governs only free_owned; the release
  // function is called at the last release either way.
  std::uint8_t borrowed;
  StreamReleaseFn release;
  void* release_data;
  IPeekOps table;
};

// There is no borrowed flag here: the record never frees its buffer itself, so an owned buffer
// needs a release function set through SetEx.
struct MemAStreamObject : NavObject<IMemAStream> {
  MemFields mem;
  StreamReleaseFn release;
  void* release_data;
  IMemAStreamOps table;
};

// The utility's own buffer stays in the record for its layout; streams no longer borrow it
// (each stream owns the copy it reads), so it remains null.
struct SourceUtilObject : NavObject<ISourceUtil> {
  std::uint8_t* buffer;
  ISourceUtilOps table;
};

// An unchecked downcast: the caller must know which record stands behind the interface, since a
// wrong type would read other fields as the buffer and count.
template <class Record>
Record* record_of(IBase* self) {
  return static_cast<Record*>(self);
}

// One body for both record types, instantiated for each because the record type decides where mem
// lies.
template <class Record>
std::int32_t mem_read(IBase* self, void* dest, std::int32_t count) {
  return MemFields_Read(&record_of<Record>(self)->mem, dest, count);
}

// Allocates a record through the helper table and fills the usual header.
template <class Record>
Record* new_record(IShell* shell, IModule* module) {
  // Returns a record with one reference and its shell and module counted, but with an empty table.
  // The constructor functions must fill the slots before handing it out.
  void* block = NAV_ALLOC(sizeof(Record));
  if (!block) return nullptr;
  auto* r = new (block) Record{};
  r->refs = 1;
  r->shell = Nav_AddRef(shell);
  r->module = Nav_AddRef(module);
  r->ops = &r->table;
  return r;
}

// Undoes new_record in order: the shell and module references are dropped while the fields still
// exist, then the record is destroyed and its block returned to the helper allocator.
template <class Record>
void free_record(Record* r) {
  Nav_ReleaseAndClear(r->shell);
  Nav_ReleaseAndClear(r->module);
  r->~Record();
  Helper_Free(r);
}

// Clearing the pointer even for a borrowed buffer means that a second call finds nothing to free.
void free_owned(SourceObject* s) {
  if (s->mem.buffer && !s->borrowed) Helper_Free(s->mem.buffer);
  s->mem.buffer = nullptr;
}

// ---- ISource / IPeek ----

std::uint32_t source_release(IBase* self) {
  auto* s = record_of<SourceObject>(self);
  if (--s->refs > 0) return static_cast<std::uint32_t>(s->refs);
  // An owned buffer is freed here, while a borrowed one is only forgotten; the release function
  // then lets its owner dispose of it. The record goes last because it holds the function and its
  // argument.
  free_owned(s);
  if (s->release) s->release(s->release_data);
  free_record(s);
  return 0;
}

// Offers no other interface: each id is refused and *out is cleared, so the caller is not left
// with a stale pointer.
int source_query_interface(ISource*, std::uint32_t, void** out) {
  if (out) *out = nullptr;
  return NAV_EFAILED;
}

// Data in memory needs no waiting, so the callback is queued at once through the shell instead of
// being called from inside this method.
void source_readable(ISource* self, EnvCallback* callback) {
  auto* s = record_of<SourceObject>(self);
  if (s->shell && callback) IShell_Resume(s->shell, callback);
}

// Common constructor of ISource and IPeek. Both a shell and a module are required, as the record
// keeps a reference to each.
int new_source(IShell* shell, IModule* module, SourceObject** out) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  if (!shell || !module) return NAV_EFAILED;
  auto* s = new_record<SourceObject>(shell, module);
  if (!s) return NAV_ENOMEMORY;
  s->table.AddRef = IBase_AddRef;
  s->table.Release = source_release;
  s->table.QueryInterface = source_query_interface;
  s->table.Read = mem_read<SourceObject>;
  s->table.Readable = source_readable;
  *out = s;
  return NAV_SUCCESS;
}

// ---- IMemAStream ----

std::uint32_t memastream_release(IBase* self) {
  auto* s = record_of<MemAStreamObject>(self);
  if (--s->refs > 0) return static_cast<std::uint32_t>(s->refs);
  if (s->release) s->release(s->release_data);
  free_record(s);
  return 0;
}

void memastream_readable(IMemAStream*, EnvCallback*) {}
void memastream_cancel(IMemAStream*) {}

// Keeps the pointer without copying, so the bytes must stay valid while the stream may be read. A
// start beyond size is harmless: MemFields_Read then reports nothing left.
void memastream_set(IMemAStream* self, const void* buffer, std::uint32_t size, std::uint32_t start) {
  auto* s = record_of<MemAStreamObject>(self);
  s->mem.buffer = static_cast<std::uint8_t*>(const_cast<void*>(buffer));
  s->mem.size = size;
  s->mem.position = start;
}

// The release function runs once, at the stream's last release, with release_data as its argument;
// the buffer pointer is not passed to it.
void memastream_set_ex(IMemAStream* self, const void* buffer, std::uint32_t size, std::uint32_t start,
                       StreamReleaseFn release, void* release_data) {
  memastream_set(self, buffer, size, start);
  auto* s = record_of<MemAStreamObject>(self);
  s->release = release;
  s->release_data = release_data;
}

// ---- ISourceUtil ----

std::uint32_t sourceutil_release(IBase* self) {
  auto* u = record_of<SourceUtilObject>(self);
  if (--u->refs > 0) return static_cast<std::uint32_t>(u->refs);
  if (u->buffer) Helper_Free(u->buffer);
  free_record(u);
  return 0;
}

// Gives Helper_Free the form of a stream release function, for streams that own their copy.
void free_block(void* block) { Helper_Free(block); }

// Wraps the caller's memory without copying. If creation fails, the release function is not
// called, so the memory remains the caller's to free. A creation error other than a null out is
// reported as NAV_ENOMEMORY.
template <class Out>
int from_memory(ISourceUtil* self, const void* buffer, std::uint32_t size, StreamReleaseFn release, void* release_data,
                Out** out, int (*make)(IShell*, IModule*, Out**)) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  auto* u = record_of<SourceUtilObject>(self);
  Out* source = nullptr;
  if (make(u->shell, u->module, &source) != NAV_SUCCESS) return NAV_ENOMEMORY;
  // The 1 marks the buffer as borrowed: the source will not free it and leaves that to the release
  // function, if there is one.
  MemSource_Set(source, buffer, size, 1, release, release_data);
  *out = source;
  return NAV_SUCCESS;
}

int sourceutil_source_from_memory(ISourceUtil* self, const void* buffer, std::uint32_t size, StreamReleaseFn release,
                                  void* release_data, ISource** out) {
  return from_memory<ISource>(self, buffer, size, release, release_data, out, ISource_New);
}

int sourceutil_peek_from_memory(ISourceUtil* self, const void* buffer, std::uint32_t size, StreamReleaseFn release,
                                void* release_data, IPeek** out) {
  return from_memory<IPeek>(self, buffer, size, release, release_data, out, IPeek_New);
}

// Reads everything that `stream` has left into a new block; null when it has nothing or there
// is no memory.
std::uint8_t* read_rest(IBase* stream, std::uint32_t* got) {
  *got = 0;
  // The query value asks how many bytes are left without consuming any; that count sizes the
  // block.
  std::int32_t left = AStream_Read(stream, NAV_READ_QUERY, 0);
  if (left <= 0) return nullptr;
  auto* block = static_cast<std::uint8_t*>(NAV_ALLOC(static_cast<std::size_t>(left)));
  if (!block) return nullptr;
  std::uint32_t n = 0;
  // A read may deliver less than asked, so the loop goes on until the count is reached or a read
  // gives nothing. With 100 bytes announced and reads of 60, 30 and 0, the block holds 90 and *got
  // is 90.
  while (n < static_cast<std::uint32_t>(left)) {
    std::int32_t r = AStream_Read(stream, block + n, left - static_cast<std::int32_t>(n));
    if (r <= 0) break;
    n += static_cast<std::uint32_t>(r);
  }
  *got = n;
  return block;
}

// Drains the stream from its current position; bytes already read are not part of the source. A
// null or exhausted stream is answered with NAV_ENOMEMORY, just like a failed allocation.
int sourceutil_source_from_astream(ISourceUtil* self, IBase* stream, ISource** out) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  if (!stream) return NAV_ENOMEMORY;
  auto* u = record_of<SourceUtilObject>(self);
  std::uint32_t got = 0;
  std::uint8_t* copy = read_rest(stream, &got);
  if (!copy) return NAV_ENOMEMORY;
  ISource* source = nullptr;
  if (ISource_New(u->shell, u->module, &source) != NAV_SUCCESS) {
    // No source has taken over the copy yet, so it must be freed here. The bytes already read from
    // the stream are not put back.
    Helper_Free(copy);
    return NAV_ENOMEMORY;
  }
  // Marked as not borrowed, so free_owned frees the copy at the last release and no release
  // function is needed.
  MemSource_Set(source, copy, got, 0, nullptr, nullptr);
  *out = source;
  return NAV_SUCCESS;
}

// The stream owns the copy it reads and frees it at its last release, so it stays valid for as
// long as its holder keeps it, whatever becomes of the utility.
int sourceutil_astream_from_source(ISourceUtil* self, ISource* source, IMemAStream** out) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  if (!source) return NAV_ENOMEMORY;
  auto* u = record_of<SourceUtilObject>(self);
  IMemAStream* stream = nullptr;
  // The stream is created before the source is read, so a failure here leaves the source's
  // position unchanged.
  if (IMemAStream_New(u->shell, u->module, &stream) != NAV_SUCCESS) return NAV_ENOMEMORY;
  std::uint32_t got = 0;
  std::uint8_t* copy = read_rest(source, &got);
  if (!copy) {
    stream->ops->Release(stream);
    return NAV_ENOMEMORY;
  }
  // The copy is passed twice: once as the data to read and once as the argument for free_block,
  // since the stream hands its release function nothing else.
  IMemAStream_SetEx(stream, copy, got, 0, free_block, copy);
  *out = stream;
  return NAV_SUCCESS;
}

// Adapts a typed constructor to the class table's signature. The constructor is a template
// argument, so every class gets a plain function; the class id is not needed.
template <class Interface, int (*New)(IShell*, IModule*, Interface**)>
int factory(std::uint32_t, IShell* shell, IModule* module, void** out) {
  if (!out) return NAV_EFAILED;
  // Starts as null so that *out is null as well when the constructor fails.
  Interface* object = nullptr;
  int r = New(shell, module, &object);
  *out = object;
  return r;
}

}  // namespace

std::int32_t MemFields_Read(MemFields* m, void* dest, std::int32_t count) {
  // A position at or past the end counts as nothing left; the plain subtraction would wrap round
  // to a huge unsigned value.
  std::uint32_t left = m->position < m->size ? m->size - m->position : 0;
  // Tested before anything else because the query value is a marker, not an address to copy to.
  if (dest == NAV_READ_QUERY) return static_cast<std::int32_t>(left);
  if (!dest || count <= 0 || left == 0 || !m->buffer) return 0;
  // The copy stops at the end of the buffer: with size 10, position 7 and a request for 8, it
  // copies 3 bytes, returns 3 and moves to 10. The next read returns 0.
  std::uint32_t n = std::min(static_cast<std::uint32_t>(count), left);
  std::memcpy(dest, m->buffer + m->position, n);
  m->position += n;
  return static_cast<std::int32_t>(n);
}

int ISource_New(IShell* shell, IModule* module, ISource** out) {
  if (!out) return NAV_EFAILED;
  SourceObject* s = nullptr;
  int r = new_source(shell, module, &s);
  *out = s;
  return r;
}

// Builds the same record as ISource_New. The pointer is reinterpreted because the record derives
// from ISource only, while its table is laid out for IPeek.
int IPeek_New(IShell* shell, IModule* module, IPeek** out) {
  if (!out) return NAV_EFAILED;
  SourceObject* s = nullptr;
  int r = new_source(shell, module, &s);
  *out = s ? reinterpret_cast<IPeek*>(static_cast<ISource*>(s)) : nullptr;
  return r;
}

int IMemAStream_New(IShell* shell, IModule* module, IMemAStream** out) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  if (!shell || !module) return NAV_EFAILED;
  auto* s = new_record<MemAStreamObject>(shell, module);
  if (!s) return NAV_ENOMEMORY;
  s->table.AddRef = IBase_AddRef;
  s->table.Release = memastream_release;
  s->table.Readable = memastream_readable;
  s->table.Read = mem_read<MemAStreamObject>;
  s->table.Cancel = memastream_cancel;
  s->table.Set = memastream_set;
  s->table.SetEx = memastream_set_ex;
  *out = s;
  return NAV_SUCCESS;
}

// The utility passes its own shell and module to the objects it makes. These take references of
// their own, so they can outlive the utility.
int ISourceUtil_New(IShell* shell, IModule* module, ISourceUtil** out) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  if (!shell || !module) return NAV_EFAILED;
  auto* u = new_record<SourceUtilObject>(shell, module);
  if (!u) return NAV_ENOMEMORY;
  u->table.AddRef = IBase_AddRef;
  u->table.Release = sourceutil_release;
  u->table.SourceFromMemory = sourceutil_source_from_memory;
  u->table.SourceFromAStream = sourceutil_source_from_astream;
  u->table.AStreamFromSource = sourceutil_astream_from_source;
  u->table.PeekFromMemory = sourceutil_peek_from_memory;
  *out = u;
  return NAV_SUCCESS;
}

// Works only on objects from ISource_New or IPeek_New, since it casts to their record unchecked.
// Reading starts again at 0.
void MemSource_Set(IBase* source, const void* buffer, std::uint32_t size, std::uint8_t borrowed, StreamReleaseFn release,
                   void* release_data) {
  auto* s = static_cast<SourceObject*>(static_cast<ISource*>(source));
  // Has to come before the new values are stored: the old borrowed flag decides whether the old
  // buffer is freed.
  free_owned(s);
  s->mem.buffer = static_cast<std::uint8_t*>(const_cast<void*>(buffer));
  s->mem.size = size;
  s->mem.position = 0;
  s->borrowed = borrowed;
  s->release = release;
  s->release_data = release_data;
}

// Returns the whole buffer and its full size, whatever has been read so far. The pointer stays the
// source's: it must not be freed, and an owned buffer is gone after the last release or the next
// MemSource_Set.
const std::uint8_t* MemSource_GetBuffer(IBase* source, std::uint32_t* size) {
  auto* s = static_cast<SourceObject*>(static_cast<ISource*>(source));
  if (size) *size = s->mem.size;
  return s->mem.buffer;
}

// Makes the four classes available through the shell's CreateInstance, which finds these factories
// by class id.
void Streams_RegisterClasses() {
  Env_RegisterClass(CLSID_SOURCE, factory<ISource, ISource_New>);
  Env_RegisterClass(CLSID_PEEK, factory<IPeek, IPeek_New>);
  Env_RegisterClass(CLSID_MEMASTREAM, factory<IMemAStream, IMemAStream_New>);
  Env_RegisterClass(CLSID_SOURCEUTIL, factory<ISourceUtil, ISourceUtil_New>);
}
