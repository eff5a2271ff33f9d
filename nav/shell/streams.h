// Streams over memory: ISource and IPeek (byte sources), IMemAStream (a stream over a caller's
// buffer) and ISourceUtil (makes sources and streams from memory and from each other). All data
// is in memory, so reads never wait and a "readable" notification is queued at once.
//
// Every stream kind keeps its Read in slot 3 with one signature, so code that only reads (the
// inflate stream, the web code) takes any of them as an IBase and calls AStream_Read.
#pragma once

#include <cstdint>

#include "nav/env/env.h"
#include "nav/env/object.h"

// Called with its data when the object that holds it is freed.
using StreamReleaseFn = void (*)(void* data);
// (object, destination, count) -> bytes copied; a destination of NAV_READ_QUERY asks for the
// number of bytes left and moves nothing.
using AStreamReadFn = std::int32_t (*)(IBase* self, void* dest, std::int32_t count);
#define NAV_READ_QUERY (reinterpret_cast<void*>(~std::uintptr_t{0}))

// The part of every stream table that readers rely on.
struct IAStreamOps : IBaseOps {
  void (*slot2)();  // a different operation in each kind; never called through this view
  AStreamReadFn Read;
};
inline std::int32_t AStream_Read(IBase* stream, void* dest, std::int32_t count) {
  return NavOps<IAStreamOps>(stream)->Read(stream, dest, count);
}

struct ISourceOps : IBaseOps {
  int (*QueryInterface)(ISource* self, std::uint32_t clsid, void** out);  // always 1
  AStreamReadFn Read;
  void (*Readable)(ISource* self, EnvCallback* callback);
};
// The same five operations; three further slots carry none.
struct IPeekOps : ISourceOps {
  void (*unused[3])();
};

struct IMemAStreamOps : IBaseOps {
  void (*Readable)(IMemAStream* self, EnvCallback* callback);  // does nothing
  AStreamReadFn Read;
  void (*Cancel)(IMemAStream* self);  // does nothing
  void (*Set)(IMemAStream* self, const void* buffer, std::uint32_t size, std::uint32_t start);
  void (*SetEx)(IMemAStream* self, const void* buffer, std::uint32_t size, std::uint32_t start,
                StreamReleaseFn release, void* release_data);
};

struct ISourceUtilOps : IBaseOps {
  void (*unused[3])();
  int (*SourceFromMemory)(ISourceUtil* self, const void* buffer, std::uint32_t size, StreamReleaseFn release,
                          void* release_data, ISource** out);
  int (*SourceFromAStream)(ISourceUtil* self, IBase* stream, ISource** out);
  int (*AStreamFromSource)(ISourceUtil* self, ISource* source, IMemAStream** out);
  int (*PeekFromMemory)(ISourceUtil* self, const void* buffer, std::uint32_t size, StreamReleaseFn release,
                        void* release_data, IPeek** out);
};

// The memory fields that ISource, IPeek, IMemAStream and IUnzipAStream share after the header.
struct MemFields {
  std::uint8_t* buffer;
  std::uint32_t position;
  std::uint32_t size;
};
// The shared read: min(count, size - position) bytes from the position on.
std::int32_t MemFields_Read(MemFields* fields, void* dest, std::int32_t count);

// Creation: (shell, module, out) -> 0, 1 (an argument missing) or 2 (no memory; *out stays 0).
int ISource_New(IShell* shell, IModule* module, ISource** out);
int IPeek_New(IShell* shell, IModule* module, IPeek** out);
int IMemAStream_New(IShell* shell, IModule* module, IMemAStream** out);
int ISourceUtil_New(IShell* shell, IModule* module, ISourceUtil** out);

// Set source (ISource and IPeek; not in the table): frees the previous buffer when the source
// owned it, then takes the new values with the position at 0. A borrowed buffer (1) stays its
// owner's; an owned one (0) was allocated with Helper_Malloc and is freed with Helper_Free.
void MemSource_Set(IBase* source, const void* buffer, std::uint32_t size, std::uint8_t borrowed,
                   StreamReleaseFn release, void* release_data);
// Buffer access: the buffer and its whole size (not the bytes left).
const std::uint8_t* MemSource_GetBuffer(IBase* source, std::uint32_t* size);

inline void IMemAStream_Set(IMemAStream* s, const void* buffer, std::uint32_t size, std::uint32_t start) {
  NavOps<IMemAStreamOps>(s)->Set(s, buffer, size, start);
}
inline void IMemAStream_SetEx(IMemAStream* s, const void* buffer, std::uint32_t size, std::uint32_t start,
                              StreamReleaseFn release, void* release_data) {
  NavOps<IMemAStreamOps>(s)->SetEx(s, buffer, size, start, release, release_data);
}
inline int ISourceUtil_SourceFromMemory(ISourceUtil* u, const void* buffer, std::uint32_t size, StreamReleaseFn release,
                                        void* release_data, ISource** out) {
  return NavOps<ISourceUtilOps>(u)->SourceFromMemory(u, buffer, size, release, release_data, out);
}
inline int ISourceUtil_PeekFromMemory(ISourceUtil* u, const void* buffer, std::uint32_t size, StreamReleaseFn release,
                                      void* release_data, IPeek** out) {
  return NavOps<ISourceUtilOps>(u)->PeekFromMemory(u, buffer, size, release, release_data, out);
}
inline int ISourceUtil_SourceFromAStream(ISourceUtil* u, IBase* stream, ISource** out) {
  return NavOps<ISourceUtilOps>(u)->SourceFromAStream(u, stream, out);
}
inline int ISourceUtil_AStreamFromSource(ISourceUtil* u, ISource* source, IMemAStream** out) {
  return NavOps<ISourceUtilOps>(u)->AStreamFromSource(u, source, out);
}
inline void ISource_Readable(ISource* s, EnvCallback* callback) { NavOps<ISourceOps>(s)->Readable(s, callback); }

// Registers the stream classes (CLSID_SOURCE, CLSID_PEEK, CLSID_MEMASTREAM, CLSID_SOURCEUTIL).
void Streams_RegisterClasses();
