// The applet's picture routines on the environment's images, displays, bitmaps and transforms:
// an image from bytes, the decoded bitmap of an image, one region or one cell of a picture as a
// BMP file behind the packages' media prefix, a cell of an 8-bit BMP icon sheet as a 4-bit BMP,
// and images drawn plainly, enlarged, centred and clipped, or rotated and scaled. The map and
// navigation screens, the stock-page cache and the local-content proxy use them; all of it runs
// on the user-interface thread.
//
// Image sheets hold equal cells, ten to a row: cell n (counted from 1) lies in column
// (n - 1) mod 10 and row (n - 1) div 10.
//
// Encoded BMP buffers come from Helper_Malloc (the caller frees them with Helper_Free):
// byte 0 is 12 (the prefix length), "image/bmp" and its terminator follow at byte 2, and the BMP
// file starts at byte 12, rows bottom-up, each padded with zeros to a multiple of 4 bytes.
#pragma once

#include <cstdint>

#include "nav/draw/draw.h"
#include "nav/env/object.h"

// The length of the media prefix in front of every encoded BMP.
inline constexpr std::uint32_t kImagePrefixSize = 12;

// A display that draws nothing of its own: its blit keeps the source bitmap (the captured
// bitmap, referenced), every other operation goes to the shell's display. -> 0; 1 when shell or
// out is missing or the shell's display cannot be had; 2 without memory.
int CaptureDisplay_New(IShell* shell, IDisplay** out);

// The decoded bitmap of `image`, got by drawing it once through a capture display; the image
// draws through `restore` afterwards (a null `restore` leaves it on the capture display, whose
// draws draw nothing). -> 0 and the bitmap in *out (the caller releases it); 1 when the image had
// no bitmap to draw; 2 when no capture display can be made; 14 for a missing shell, image or out.
int Image_GetBitmap(IShell* shell, IDisplay* restore, IImage* image, IBitmap** out);

// The bitmap's region (sx, sy, width, height) as an encoded BMP of the bitmap's depth: 24, 16
// (bit fields 5-6-5 when its green-bits byte is 16, 5-5-5 when it is 15, else 0), 8 or 4 bits
// (256 or 16 palette entries from its palette buffer). Null for another depth, a bitmap without
// pixels, a region that does not lie inside the bitmap, or without memory. *size (when given)
// receives the whole buffer's size, prefix included.
std::uint8_t* Image_EncodeBmp(IBitmap* bitmap, int sx, int sy, int width, int height, std::int32_t* size);

// Cell `cell` of `image` (cells of cell_width x cell_height) as an encoded BMP; null when the
// image gives no bitmap or the cell does not lie inside it.
std::uint8_t* Image_EncodeFrameBmp(IShell* shell, IImage* image, int cell_width, int cell_height, int cell,
                                   std::int32_t* size);

// Cell `cell` of an 8-bit BMP sheet of `sheet_size` bytes as an encoded 4-bit BMP of
// cell_width x cell_height. The palette is built in the order the cell's pixels meet its colours
// (bottom row first, left to right); from a 17th colour on every pixel gets index 0. Null when
// the sheet is not 8 bits per pixel, its header, palette or cell lies outside the data, the cell
// number is outside 1 to columns x rows, a cell side is outside 1 to 255, or without memory.
std::uint8_t* Image_CellTo4BitBmp(const void* sheet, std::uint32_t sheet_size, int cell_width, int cell_height,
                                  int cell, std::int32_t* size);

// An image decoded from a picture in memory (the bytes are read at once and stay the caller's),
// drawn with the transparent raster-op; the class is that of "image/bmp" for bytes that begin
// "BM", else of "image/png" (the image recognises PNG and JPEG data itself). Null for null bytes
// or when no image can be made; the caller releases it.
IImage* Image_FromBytes(IShell* shell, const void* bytes, std::uint32_t size);

// Draw modes of Image_Draw and Image_DrawScaled: 1 as it is, 2, 4 and 8 enlarged that many
// times (cut at the display's clip rectangle); any other mode draws nothing.
void Image_Draw(IDisplay* display, IImage* image, int x, int y, int mode);
void Image_DrawScaled(IDisplay* display, IImage* image, int width, int height, int x, int y, int mode);

// The image turned by `angle` degrees and scaled by `scale`, centred on (centre_x, centre_y)
// inside `clip` and cut at it.
void Image_Rotate(IDisplay* display, NavRect clip, IImage* image, int centre_x, int centre_y, int angle, double scale);
// The image placed by its size scaled by `scale`, centred on (centre_x, centre_y) inside `clip`
// and cut at it; it is not turned. The first argument is not used.
void Image_DrawRotated(IDisplay* unused, NavRect clip, IImage* image, int centre_x, int centre_y, double scale);
