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
