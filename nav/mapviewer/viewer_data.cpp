// The viewer's data files: store files of one entry, the palette's check and take-over, the two
// sheets and the loose files of older versions.
#include "nav/mapviewer/viewer_data.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "nav/applet/archive.h"
#include "nav/draw/draw.h"
#include "nav/env/helpers.h"
#include "nav/html/html_view.h"
#include "nav/services/files.h"

namespace nav::viewer {
namespace {

// Little-endian: the bytes 0x34, 0x12 give 0x1234. The caller must make sure that at + 1 lies
// within the block.
std::uint16_t u16(const std::uint8_t* d, std::uint32_t at) {
  return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8));
}

// Null when the archive cannot be made; otherwise the caller must release it.
IArchive* new_archive(IShell* shell, IModule* module) {
  IArchive* archive = nullptr;
  return Archive_New(shell, module, &archive) == NAV_SUCCESS ? archive : nullptr;
}

}  // namespace

int Palette_Load(IShell* shell, IModule* module, ViewerState* state, const char* entryName) {
  std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  if (Store_Read(shell, module, entryName, "palette.db", &data, &size) != 0) {
    state->lastError = kErrorPaletteFile;
    return -1;
  }
  // A refused block still belongs to this function and is freed here; after a successful parse the
  // state owns it, and the reads below go through the same pointer.
  if (!Palette_Parse(state, data, size)) {
    Helper_Free(data);
    return -1;
  }
  state->worldMode = data[18] ? 1 : 0;
  // The version is read as signed, so values from 0x8000 up count as too old. By now the palette
  // and its mode are already in the state, even when the answer is -1.
  return static_cast<std::int16_t>(u16(data, 2)) < 111 ? -1 : 1;
}

int Palette_Receive(IShell* shell, IModule* module, ViewerState* state, std::uint8_t* data, std::uint32_t size) {
  if (Palette_Check(data, size) != PaletteFault::kPaletteOk) {
    state->lastError = kErrorPaletteFile;
    return 0;
  }
  // A failed write does not stop the take-over: the new palette then serves this run only.
  Store_Write(shell, module, "default.vlf", "palette.db", data, size);
  if (!Palette_Parse(state, data, size)) return 0;
  // The palette's mode, as when it is read from its store at the next start.
  state->worldMode = data[18] ? 1 : 0;
  return 1;
}

int Store_Write(IShell* shell, IModule* module, const char* entryName, const char* storeFile, const void* data,
                std::uint32_t size) {
  IArchive* archive = new_archive(shell, module);
  if (!archive) return 1;
  // For "palette.db" the working name is "palette.db.chk"; the store itself is not touched until
  // the final replace.
  const std::string check = std::string(storeFile) + ".chk";
  ArchiveEntry entry{};
  entry.data = data;
  entry.size = static_cast<std::int32_t>(size);
  // The entry was zeroed and one byte is held back, so a long name is cut but stays terminated.
  std::strncpy(entry.name, entryName, sizeof entry.name - 1);
  std::uint16_t date[7] = {};
  Helper_SecondsToDate(Helper_GetSeconds(), date);
  ArchiveDate when{};
  // Copies the leading bytes of the seven date values, so ArchiveDate must match their order and
  // be at most 14 bytes long.
  std::memcpy(&when, date, sizeof when);
  int result = 1;
  // The entry's size is a signed 32-bit field; a larger block is refused before the archive sees
  // it.
  if (size <= 0x7FFFFFFFu && IArchive_WriteAll(archive, check.c_str(), &entry, 1, &when) == 1) {
    char from[260], to[260];
    // The tests run left to right, so the replace happens only after the new file has verified.
    if (IArchive_Verify(archive, check.c_str()) == 1 && FileMgr_FullPath(check.c_str(), from) &&
        FileMgr_FullPath(storeFile, to) && File_Replace(from, to) == 0) {
      result = 0;
    } else {
      // A check file that failed to verify or to move is removed, and the result stays 1.
      IFileMgr* files = nullptr;
      if (IFileMgr_New(shell, module, &files) == NAV_SUCCESS) {
        IFileMgr_Remove(files, check.c_str());
        IFileMgr_Release(files);
      }
    }
  }
  IArchive_Release(archive);
  return result;
}

int Store_Read(IShell* shell, IModule* module, const char* entryName, const char* storeFile, std::uint8_t** data,
               std::uint32_t* size) {
  *data = nullptr;
  *size = 0;
  IArchive* archive = new_archive(shell, module);
  if (!archive) return 1;
  int result = 1;
  // The whole store is verified before the entry is read, so a damaged file yields no data.
  if (IArchive_Verify(archive, storeFile) == 1) {
    std::int32_t got = 0;
    auto* block = static_cast<std::uint8_t*>(IArchive_ReadEntry(archive, storeFile, entryName, 1, nullptr, &got));
    if (block && got >= 0) {
      *data = block;
      *size = static_cast<std::uint32_t>(got);
      result = 0;
    } else {
      // Reached with a null block, or with one whose size came back negative; the outputs stay
      // null and 0.
      Helper_Free(block);
    }
  }
  IArchive_Release(archive);
  return result;
}

IImage* Store_LoadImage(IShell* shell, IModule* module, const char* entryName, const char* storeFile) {
  std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  if (Store_Read(shell, module, entryName, storeFile, &data, &size) != 0) return nullptr;
  IImage* image = nullptr;
  // The media header of an image entry: its first byte gives its length.
  if (size > 0 && data[0] < size) {
    // Skips the header: a first byte of 12 in a block of 1000 leaves 988 bytes to decode. The
    // strict comparison above ensures at least one.
    image = HtmlView_ImageFromBytes(shell, data + data[0], static_cast<int>(size - data[0]));
  }
  Helper_Free(data);
  if (image) {
    NavImageInfo info{};
    IImage_GetInfo(image, &info);
    // An image without area is released and dropped here, so callers need not test the size.
    if (info.width == 0 || info.height == 0) Nav_ReleaseAndClear(image);
  }
  return image;
}

int Store_DeleteLooseFiles(IShell* shell, IModule* module, ViewerState* state) {
  IFileMgr* files = nullptr;
  if (IFileMgr_New(shell, module, &files) != NAV_SUCCESS || !files) {
    state->lastError = kErrorNoMemory;
    return 0;
  }
  // The results are ignored, so a file that is already gone does not count as a failure.
  for (const char* name : {"default.vlf", "icon.bmp", "icon.png", "mark.bmp", "mark.png"}) IFileMgr_Remove(files, name);
  IFileMgr_Release(files);
  return 1;
}

void Store_ImageEntryName(const char* base, const void* data, std::uint32_t size, char* out) {
  const auto* d = static_cast<const std::uint8_t*>(data);
  const bool bmp = size >= 2 && d[0] == 'B' && d[1] == 'M';
  // Sixteen bytes hold a base of up to 11 characters with its extension and terminator; a longer
  // one is cut.
  std::snprintf(out, 16, "%s.%s", base, bmp ? "bmp" : "png");
}

}  // namespace nav::viewer
