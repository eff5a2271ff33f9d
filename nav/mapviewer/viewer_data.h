// The viewer's data files: the palette, the icon sheet and the shield sheet, each the one entry
// of a store file of the data folder ("palette.db", "icon.db", "mark.db"), written whole and
// read only after a full check.
//
// A store is written under "<store>.chk" (the archive writer puts it there by its own replacing
// rename), checked, and only then put in place of the store with one replacing rename: a failure
// or a crash at any moment leaves the previous store or the new one, never a damaged one.
#pragma once

#include <cstdint>

#include "nav/mapviewer/palette.h"
#include "nav/mapviewer/viewer_state.h"

struct IMViewer;
struct IShell;
struct IModule;
struct IImage;

namespace nav::viewer {

inline constexpr std::uint16_t kErrorNoMemory = 32;
inline constexpr std::uint16_t kErrorNoPalette = 272;
inline constexpr std::uint16_t kErrorNoIcon = 288;

// Reads and takes the palette of "palette.db": 1, or -1 when it is missing, damaged, refused
// (lastError 64) or older than version 111.
int Palette_Load(IShell* shell, IModule* module, ViewerState* state, const char* entryName);

// A palette received from the server: checked first; only a good one is stored ("default.vlf"
// in "palette.db") and taken over (`data`, a Helper_Malloc block, becomes the state's). 1 taken;
// 0 refused: lastError 64, neither the state nor the store changed, the caller frees `data`.
// A store that cannot be written leaves the previous store for the next start.
int Palette_Receive(IShell* shell, IModule* module, ViewerState* state, std::uint8_t* data, std::uint32_t size);

// 0 written and put in place, 1 failed (the previous store is then as it was).
int Store_Write(IShell* shell, IModule* module, const char* entryName, const char* storeFile, const void* data,
                std::uint32_t size);
// 0 and a Helper_Malloc block of the entry (media header included for image names), 1 when the
// store is missing, does not verify or lacks the entry.
int Store_Read(IShell* shell, IModule* module, const char* entryName, const char* storeFile, std::uint8_t** data,
               std::uint32_t* size);
// The entry decoded as an image, or null (missing, undecodable or of zero size).
IImage* Store_LoadImage(IShell* shell, IModule* module, const char* entryName, const char* storeFile);
// Removes the loose files of older versions; 1, or 0 with lastError 32 without a file manager.
int Store_DeleteLooseFiles(IShell* shell, IModule* module, ViewerState* state);
// The image entry name of a sheet for its data: "<base>.bmp" when it begins with "BM", else
// "<base>.png" (into `out`, 16 bytes).
void Store_ImageEntryName(const char* base, const void* data, std::uint32_t size, char* out);

}  // namespace nav::viewer
