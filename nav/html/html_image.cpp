// The image table of the view record.
#include "nav/html/html_image.h"

#include "nav/env/helpers.h"
#include "nav/html/html_sizes.h"

void HtmlImage_FreeTable(HtmlView* view) {
  if (view->images)
    for (int i = 0; i < view->image_slots; ++i) Nav_ReleaseAndClear(view->images[i]);
  Helper_Free(view->images);
  view->images = nullptr;
  view->image_slots = 0;
}

void HtmlImage_ResetTable(HtmlView* view, int count) {
  HtmlImage_FreeTable(view);
  if (count < 1) return;
  view->images = static_cast<IImage**>(NAV_ALLOC(sizeof(IImage*) * static_cast<std::size_t>(count)));
  if (view->images) view->image_slots = count;
}

bool HtmlImage_Has(const HtmlView* view, int slot) { return HtmlImage_Get(view, slot) != nullptr; }

IImage* HtmlImage_Get(const HtmlView* view, int slot) {
  if (!view->images || slot < 0 || slot >= view->image_slots) return nullptr;
  return view->images[slot];
}

int HtmlImage_Set(HtmlView* view, IImage* image, int slot) {
  if (!view->images || slot < 0 || slot >= view->image_slots) return 0;
  view->images[slot] = image;
  return 1;
}

namespace {

NavImageInfo info_of(IImage* image) {
  NavImageInfo info{};
  IImage_GetInfo(image, &info);
  return info;
}

}  // namespace

int HtmlImage_Width(const HtmlView* view, int slot) {
  IImage* image = HtmlImage_Get(view, slot);
  return image ? info_of(image).width : -1;
}

int HtmlImage_Height(const HtmlView* view, int slot) {
  IImage* image = HtmlImage_Get(view, slot);
  return image ? info_of(image).height : -1;
}

int HtmlImage_SlotOf(const HtmlView* view, int item) {
  const std::uint8_t* s = view->stream;
  switch (s[item]) {
    case HTML_IMAGE: return s[item + HtmlImageItem::slot];
    case HTML_TABLE: return s[item + HtmlTableItem::slot];
    case HTML_CELL: return HtmlDoc_IsTableEnd(s, item) ? -1 : s[item + HtmlCellItem::slot];
    default: return -1;
  }
}

int HtmlImage_SourceOf(const HtmlView* view, int item) {
  const std::uint8_t* s = view->stream;
  int field = -1;
  switch (s[item]) {
    case HTML_IMAGE: field = HtmlImageItem::src; break;
    case HTML_TABLE: field = HtmlTableItem::source; break;
    case HTML_CELL: field = HtmlDoc_IsTableEnd(s, item) ? -1 : HtmlCellItem::source; break;
    default: break;
  }
  if (field < 0) return -1;
  const int reference = HtmlDoc_U16(s, item + field);
  return reference == HTML_NONE ? -1 : reference;
}

int HtmlImage_Attach(HtmlView* view, IImage* image, int item) {
  const int slot = HtmlImage_SlotOf(view, item);
  if (slot < 0 || !HtmlImage_Set(view, image, slot)) return 0;
  HtmlPaint_GrowLineForImage(view, item);
  return 1;
}

void HtmlImage_MarkFailed(HtmlView* view, int slot) {
  if (view->image_slots < 1) return;
  for (int o = 0; o < view->stream_length; o = HtmlDoc_Next(view, o))
    if (view->stream[o] == HTML_IMAGE && view->stream[o + HtmlImageItem::slot] == slot)
      view->stream[o + HtmlImageItem::slot] = HTML_NO_SLOT;
}

// The image pass is not built yet: there is never a request to cancel.
void HtmlImage_CancelFetch(HtmlView*) {}
