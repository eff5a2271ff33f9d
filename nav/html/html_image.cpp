// The image table of the view record.
#include "nav/html/html_image.h"

#include "nav/env/helpers.h"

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
