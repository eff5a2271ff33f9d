// Reads of pages and picture cells from the stock-page package.
#include "nav/applet/image/stock_page.h"

#include <cstring>
#include <string>

#include "nav/applet/archive.h"
#include "nav/applet/image/image_util.h"
#include "nav/draw/draw.h"
#include "nav/env/helpers.h"

namespace {

// A picture name split into its entry name and its cell index (0 when none).
struct CellName {
  std::string entry;
  int index = 0;
};

// Drops one trailing "/" before looking for the comma, so "icons.png,12/" gives entry "icons.png"
// and index 12.
CellName split_cell_name(const char* name) {
  CellName out;
  std::string text(name);
  if (!text.empty() && text.back() == '/') text.pop_back();
  const std::size_t comma = text.find(',');
  if (comma != std::string::npos) {
    // The index is read first, because the resize below cuts the digits off.
    out.index = Helper_atoi(text.c_str() + comma + 1);
    text.resize(comma);
  }
  out.entry = std::move(text);
  return out;
}

// The caller releases the archive; null means none could be made.
IArchive* new_archive(IShell* shell, IModule* module) {
  IArchive* archive = nullptr;
  return Archive_New(shell, module, &archive) == NAV_SUCCESS ? archive : nullptr;
}

// Cell `index` of the sheet in `data`: square cells, ten to a row.
std::uint8_t* sheet_cell(IShell* shell, const std::uint8_t* data, std::uint32_t size, int index, std::int32_t* out_size) {
  IImage* image = Image_FromBytes(shell, data, size);
  if (!image) return nullptr;
  NavImageInfo info{};
  IImage_GetInfo(image, &info);
  std::uint8_t* out = nullptr;
  // The side follows from the ten columns: a 160 x 40 sheet gives side 16 and 40 / 16 = 2 full
  // rows, so cells 1 to 20. A width under 10 gives side 0, which must not reach the division
  // below.
  const int side = info.width / 10;
  if (side >= 1) {
    const int rows = info.height / side;
    if (index <= 10 * rows) out = Image_EncodeFrameBmp(shell, image, side, side, index, out_size);
  }
  IImage_Release(image);
  return out;
}

}  // namespace

// A "/" is dropped only from a name without "?": "a/?x" reads entry "a/", while "a/" reads "a".
int StockPage_ReadEntry(IShell* shell, IModule* module, const char* name, void* buffer, std::int32_t* size) {
  if (!shell || !module || !name || !buffer || !size) return 0;
  std::string entry(name);
  const std::size_t query = entry.find('?');
  if (query != std::string::npos)
    entry.resize(query);
  else if (!entry.empty() && entry.back() == '/')
    entry.pop_back();
  IArchive* archive = new_archive(shell, module);
  if (!archive) return 0;
  void* read = IArchive_ReadEntry(archive, STOCKPAGE_FILE, entry.c_str(), 0, buffer, size);
  IArchive_Release(archive);
  return read ? 1 : 0;
}

std::uint8_t* StockPage_LoadCell(IShell* shell, IModule* module, const char* name, std::int32_t* size) {
  if (!shell || !module || !name) return nullptr;
  const CellName cell = split_cell_name(name);
  IArchive* archive = new_archive(shell, module);
  if (!archive) return nullptr;
  std::int32_t got = 0;
  auto* block = static_cast<std::uint8_t*>(IArchive_ReadEntry(archive, STOCKPAGE_FILE, cell.entry.c_str(), 0, nullptr, &got));
  IArchive_Release(archive);
  if (!block) return nullptr;
  // The whole entry goes out with any media header still on it, and the caller now owns the block.
  if (cell.index <= 0) {
    if (size) *size = got;
    return block;
  }
  // The picture follows the media header when the name marks one; the header's first byte is
  // its length.
  std::uint32_t skip = Archive_MediaTypeOf(cell.entry.c_str()) && got > 0 ? block[0] : 0;
  // Keeps the subtraction below from wrapping: 5 bytes starting with 12 give skip 5 and an empty
  // picture.
  if (skip > static_cast<std::uint32_t>(got)) skip = static_cast<std::uint32_t>(got);
  std::uint8_t* out = sheet_cell(shell, block + skip, static_cast<std::uint32_t>(got) - skip, cell.index, size);
  // The cell is a buffer of its own, so the entry can go.
  Helper_Free(block);
  return out;
}

// Judges by the name alone, with the same split and media-type test as StockPage_LoadCell; the two
// must stay in step.
bool StockPage_CellHasPrefix(const char* name) {
  if (!name) return false;
  const CellName cell = split_cell_name(name);
  return cell.index > 0 || Archive_MediaTypeOf(cell.entry.c_str()) != nullptr;
}
