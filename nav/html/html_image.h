// The image table of the view record: one IImage per image slot (the slot numbers the parser
// gave the page's images, tables and cells). The table holds a reference to each image in it.
#pragma once

#include "nav/html/html_doc.h"

// Releases every image of the old table and makes a cleared table of `count` slots (none when
// count < 1).
void HtmlImage_ResetTable(HtmlView* view, int count);
// Releases the images and frees the table.
void HtmlImage_FreeTable(HtmlView* view);
bool HtmlImage_Has(const HtmlView* view, int slot);
IImage* HtmlImage_Get(const HtmlView* view, int slot);  // not referenced
// Stores the image (the table takes over the caller's reference): 1 stored, 0 when there is
// no table or the slot lies outside it. An image already in the slot is not released.
int HtmlImage_Set(HtmlView* view, IImage* image, int slot);
// The picture's size from IImage_GetInfo; -1 without an image in the slot.
int HtmlImage_Width(const HtmlView* view, int slot);
int HtmlImage_Height(const HtmlView* view, int slot);
// The slot byte of an image, table or cell item; -1 for other kinds (a table end included).
int HtmlImage_SlotOf(const HtmlView* view, int item);
// The source reference of an image, table or cell item; -1 for other kinds or without one.
int HtmlImage_SourceOf(const HtmlView* view, int item);
// Stores the picture in the slot of an image, table or cell item (the table takes over the
// caller's reference) and grows the item's line to it. -> 1 stored; 0 not, and the caller
// keeps its reference.
int HtmlImage_Attach(HtmlView* view, IImage* image, int item);
// Every image item whose slot is `slot` gets slot 255: it shows the broken-image picture.
void HtmlImage_MarkFailed(HtmlView* view, int slot);
// Cancels the running image request and frees what it holds (before a link is followed, a form
// is submitted, an option list or an editor opens).
void HtmlImage_CancelFetch(HtmlView* view);

// ---- the image pass ----
//
// After every parse the viewer starts the pass: the page background first, then every image,
// table and cell picture in stream order, one request at a time. "file:///" names are files
// of the data folder (IFileMgr), "res:/FILE?ID" resources of the program's packages, every
// other address goes to the view's IWeb; the pass resumes from the stream start whenever a
// request completes and ends with the loading-done notification (code 1).

// Registry value under the host's key: the largest picture buffer, in bytes (default 1 MiB).
inline constexpr char16_t kHtmlPictureLimitValue[] = u"HtmlPictureLimit";
inline constexpr std::uint32_t kDefaultHtmlPictureLimit = 1u << 20;
// The picture buffer of a response without a declared length.
inline constexpr std::uint32_t kHtmlUnsizedPicture = 51200;
// The setting, or the default when it is missing or not a size.
std::uint32_t HtmlImage_PictureLimit();

// Resets the table to the parser's image count and runs the pass (or, with nothing to load,
// notifies loading done at once).
void HtmlImage_StartLoading(HtmlView* view);
// The pass: fetches the next missing picture, or ends the page's loading.
void HtmlImage_LoadNext(HtmlView* view);
// Fetches a picture for an item (-1: the page background). -> 0 when a network request was
// started, 1 when the address was handled at once (loaded, failed or left).
int HtmlImage_Fetch(HtmlView* view, const char* address, int item);
// The notify function of the request's callback record (data: the view).
void HtmlImage_OnReadable(void* data);
// The cancel function of the record until the network layer takes it.
void HtmlImage_OnCancel(EnvCallback* record);
// Stops the pass: cancels the running request. -> 1 when loading was under way.
int HtmlImage_Stop(HtmlView* view);
// A file of the data folder read whole, or null (nothing read, no file, larger than the
// picture limit); the caller frees it with Helper_Free.
std::uint8_t* HtmlImage_ReadFile(IShell* shell, const char* name, std::uint32_t* size);
// A picture of the bytes by the shell's handler of the content type ("image/bmp" when there is
// none), drawn transparently for the BMP class; null when nothing decodes.
IImage* HtmlImage_Decode(IShell* shell, const void* bytes, std::uint32_t size, const char* content_type);
// After a relayout: the items of failed slots show the broken-image picture again.
void HtmlImage_RemarkFailed(HtmlView* view);
// Forgets the slots tried for the old page.
void HtmlImage_ForgetTried(HtmlView* view);
