// Reads of the stock-page cache: the package "stockpage.db" in the data folder holds the
// service's static pages and pictures under their "file://" names. Pages are read into a
// caller's buffer; pictures whole or, with ",n" behind the name, as cell n of a sheet of square
// cells ten to a row. The file is only read here. User-interface thread.
#pragma once

#include <cstdint>

#include "nav/env/object.h"

// The stock-page package in the data folder.
inline constexpr char STOCKPAGE_FILE[] = "stockpage.db";

// The entry of a page name (up to its first "?", or the whole name less a trailing "/") into
// `buffer` of *size bytes; *size receives the bytes read. -> 1 when the entry was read, else 0.
int StockPage_ReadEntry(IShell* shell, IModule* module, const char* name, void* buffer, std::int32_t* size);

// A picture named "name" or "name,n" (a trailing "/" dropped): without an index, or n <= 0, the
// entry as the archive reads it (pictures behind their 12-byte media header); with n >= 1 cell n
// of the sheet as an encoded BMP (image_util.h). -> a block the caller frees with Helper_Free,
// its size in *size; null when the entry is missing, does not decode, or has no cell n.
std::uint8_t* StockPage_LoadCell(IShell* shell, IModule* module, const char* name, std::int32_t* size);

// Whether StockPage_LoadCell's block for `name` begins with a media prefix: a cell always does,
// a whole entry when its name marks a picture file.
bool StockPage_CellHasPrefix(const char* name);
