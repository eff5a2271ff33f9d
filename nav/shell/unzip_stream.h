// IUnzipAStream: a readable stream of the bytes of a complete gzip member that another stream
// holds (HTTP bodies with "Content-Encoding: gzip"). Reads are those of the memory streams.
#pragma once

#include <cstdint>

#include "nav/env/object.h"
#include "nav/shell/streams.h"

struct IUnzipAStreamOps : IBaseOps {
  void (*Readable)(IUnzipAStream* self, EnvCallback* callback);  // does nothing
  AStreamReadFn Read;
  void (*Cancel)(IUnzipAStream* self);  // does nothing
  // Reads the whole source stream (any stream kind) and inflates it. Success: the stream is at
  // position 0 with the inflated size. A short input or a bad header leaves the stream as it
  // was; every later failure leaves it empty.
  void (*SetStream)(IUnzipAStream* self, IBase* source);
};

int IUnzipAStream_New(IShell* shell, IModule* module, IUnzipAStream** out);

inline void IUnzipAStream_SetStream(IUnzipAStream* s, IBase* source) { NavOps<IUnzipAStreamOps>(s)->SetStream(s, source); }

// Registers CLSID_UNZIPASTREAM.
void UnzipAStream_RegisterClass();
