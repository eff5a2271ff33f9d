// IArchive: reads, verifies and writes resource packages (the format of nav/package) in
// the data folder through the environment's file manager. The applet reads the stock-page cache
// with it; the map subsystem writes and checks its single-entry stores.
//
// Nothing read from a package is trusted: an entry whose data would run past the end of the
// file is not there, and no size taken from a package decides an allocation beyond the file.
// Writing never loses the package that was there: the new package is written whole under a
// temporary name and then takes the old one's place by one replacing rename (File_Replace), so a
// crash at any moment leaves the old package or the new one.
#pragma once

#include <cstdint>

#include "nav/env/object.h"

struct IArchive : IBase {};

// One entry for IArchive_WriteAll and IArchive_AppendAll.
struct ArchiveEntry {
  const void* data;
  std::int32_t size;  // bytes; a negative size refuses the whole list
  char name[16];      // only the first 12 characters are written
};

// The seven values of Helper_SecondsToDate: full year, month 1-12, day, hour, minute, second,
// weekday (not used).
struct ArchiveDate {
  std::uint16_t year, month, day, hour, minute, second, weekday;
};
static_assert(sizeof(ArchiveDate) == 14);

// The buffer argument of IArchive_ReadEntry that asks for the size alone; it is also the result.
inline void* const ARCHIVE_SIZE_QUERY = reinterpret_cast<void*>(static_cast<std::intptr_t>(-1));

struct IArchiveOps : IBaseOps {
  // `buffer`: ARCHIVE_SIZE_QUERY, null (a new Helper_Malloc block) or a buffer of *size bytes.
  void* (*ReadEntry)(IArchive* self, const char* archive, const char* entry, int reserved, void* buffer,
                     std::int32_t* size);                                                                   // 2
  int (*Verify)(IArchive* self, const char* archive);                                                       // 3
  int (*WriteAll)(IArchive* self, const char* archive, const ArchiveEntry* entries, int count,
                  const ArchiveDate* date);                                                                 // 4
  int (*AppendAll)(IArchive* self, const char* archive, const ArchiveEntry* entries, int count,
                   const ArchiveDate* date);                                                                // 5
};

struct ArchiveObject : IArchive {
  std::int32_t refs;
  IShell* shell;      // add-referenced
  IDisplay* display;  // made at construction, held until release
  IModule* module;    // add-referenced
  IArchiveOps table;
};

// -> 0 and a new archive object with one reference in *out; 1 (and null) when the shell, module
// or out pointer is missing, memory runs out or the display cannot be made.
int Archive_New(IShell* shell, IModule* module, IArchive** out);

// The media type of an entry whose name marks an image file (".png", ".bmp" or ".bci" anywhere
// in it, whatever the case): the media header that reading puts in front of its data. Null for
// any other name.
const char* Archive_MediaTypeOf(const char* name);

// CRC-16/ARC of `length` bytes (0 for none).
std::uint16_t Archive_Crc16(const void* data, std::uint32_t length);

inline std::uint32_t IArchive_AddRef(IArchive* a) { return a->ops->AddRef(a); }
inline std::uint32_t IArchive_Release(IArchive* a) { return a->ops->Release(a); }

// The entry's data: a null `buffer` gives a new block of media prefix + data (freed with
// Helper_Free), a caller buffer receives what fits its capacity *size, ARCHIVE_SIZE_QUERY reads
// nothing and gives that result. *size (when given) receives prefix + data bytes read, or for a
// query the bytes a whole read needs. Names that mark an image file (".png", ".bmp", ".bci")
// get the 12-byte media header in front of their data. Null when the entry is not found.
inline void* IArchive_ReadEntry(IArchive* a, const char* archive, const char* entry, int reserved, void* buffer,
                                std::int32_t* size) {
  return NavOps<IArchiveOps>(a)->ReadEntry(a, archive, entry, reserved, buffer, size);
}
// -> 1 when every header holds, every CRC matches and the end marker is reached, else 0.
inline int IArchive_Verify(IArchive* a, const char* archive) { return NavOps<IArchiveOps>(a)->Verify(a, archive); }
// -> the entry count, or -1 (the file is then as it was before).
inline int IArchive_WriteAll(IArchive* a, const char* archive, const ArchiveEntry* entries, int count,
                             const ArchiveDate* date) {
  return NavOps<IArchiveOps>(a)->WriteAll(a, archive, entries, count, date);
}
// Adds the entries behind those of the package (a missing package is created). -> the entry
// count, or -1 (the file is then as it was before; a package that does not end cleanly is
// refused, since entries behind a broken one could never be read).
inline int IArchive_AppendAll(IArchive* a, const char* archive, const ArchiveEntry* entries, int count,
                              const ArchiveDate* date) {
  return NavOps<IArchiveOps>(a)->AppendAll(a, archive, entries, count, date);
}
