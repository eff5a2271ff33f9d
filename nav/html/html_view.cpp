// View records for layout, and the page loading and layout steps of the viewer.
#include "nav/html/html_view.h"

#include <cstring>
#include <new>

#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/html/html_form.h"
#include "nav/html/html_image.h"
#include "nav/html/html_parse.h"
#include "nav/html/html_sizes.h"
#include "nav/shell/shell.h"
#include "nav/services/controls.h"
#include "nav/shell/shell.h"
#include "nav/shell/streams.h"

// The broken-image picture, encoded at build time (broken_image.pix).
extern "C" const unsigned char nav_html_broken_image[], nav_html_broken_image_end[];

namespace {

// Builds and frees view records and takes a page from raw text to laid-out lines. Setup makes what
// outlives a page: the hidden text control, the work buffers, fonts, tables and the broken-image
// picture. LoadPage then drops the previous page's state and keeps its own copy of the new text,
// and LayOut works on that copy, so it must follow a successful load. Teardown undoes both, and
// the layout-only constructor and destructor wrap these steps with references to the shell,
// display and graphics.
template <class T>
T* alloc_array(std::size_t count) {
  return static_cast<T*>(NAV_ALLOC(sizeof(T) * count));
}

// Takes the pointer by reference so that the record's own field becomes null, and a later load or
// teardown does not meet the freed block again.
template <class T>
void free_and_clear(T*& block) {
  Helper_Free(block);
  block = nullptr;
}

// The hidden in-place text control (view property bit 1), made while the display clips
// everything away so that it never shows before an input is edited in place.
int make_inline_control(HtmlView* view) {
  // The empty rectangle serves twice: as the display's clip while the control is created, and as
  // the control's own rectangle afterwards.
  const NavRect none{0, 0, 0, 0};
  IDisplay_SetClipRect(view->display, &none);
  void* control = nullptr;
  const int result = IShell_CreateInstance(view->shell, CLSID_TEXTCTL, &control);
  view->inline_text = static_cast<ITextCtl*>(control);
  if (view->inline_text) NavOps<ITextCtlOps>(view->inline_text)->SetRect(view->inline_text, &none);
  // Reached whether or not the control was made, so a failure does not leave the display clipped
  // to nothing.
  IDisplay_SetClipRect(view->display, nullptr);
  view->inline_item = -1;
  view->inline_edit_allowed = 1;
  // The pointer decides success; the result code only tells lack of memory from other failures.
  return view->inline_text ? NAV_SUCCESS : (result == NAV_ENOMEMORY ? NAV_ENOMEMORY : NAV_EFAILED);
}

}  // namespace

// Run by Setup and again for each loaded page, so colours set by one page do not carry over to the
// next. The button colour is not among them and is set in Setup alone.
void HtmlView_ResetColours(HtmlView* view) {
  view->background1 = view->background2 = 0xFFFFFF;
  view->background_mode = 2;
  view->alink_colour = 0xFFFFFF;
  view->text_colour = 0x000000;
  view->link_colour = 0x0000FF;
}

int HtmlView_Setup(HtmlView* view) {
  if (const int made = make_inline_control(view); made != NAV_SUCCESS) return made;
  view->stream = alloc_array<std::uint8_t>(HTML_STREAM_SIZE);
  view->attr_stack = alloc_array<std::uint8_t>(HTML_ATTR_STACK_SIZE);
  view->work = alloc_array<char>(HTML_WORK_SIZE);
  // One missing buffer undoes all three and the control, which keeps the promise that a failed
  // setup holds nothing.
  if (!view->stream || !view->attr_stack || !view->work) {
    free_and_clear(view->stream);
    free_and_clear(view->attr_stack);
    free_and_clear(view->work);
    Nav_ReleaseAndClear(view->inline_text);
    return NAV_ENOMEMORY;
  }
  view->rect = view->last_rect = NavRect{};
  HtmlView_ResetColours(view);
  view->button_colour = 0xC0C0C0;
  view->notify = nullptr;
  view->notify_user = nullptr;
  view->base_size = 0;
  // The count is the field's size, not the literal's, so the fields may be at most 4 and 5 bytes,
  // the words with their terminators.
  std::memcpy(view->method_get, "get", sizeof view->method_get);
  std::memcpy(view->method_post, "post", sizeof view->method_post);
  // Index 0 is a real entry, so "none" has to be -1 and cannot be left to the record's zeroed
  // start.
  view->current_run = view->focus = view->initial_focus = -1;
  view->inline_item = view->edit_index = view->fetch_item = -1;
  view->drag_x = view->drag_y = 0x7FFFFFFF;
  HtmlDoc_ClearAttrs(view);
  view->normal_font = HtmlPaint_DisplayFont(view->display, NAV_FONT_NORMAL);
  HtmlPaint_InitFonts(view);
  HtmlParse_InitTables(view);
  Nav_ReleaseAndClear(view->broken_image);
  const HtmlBytes broken = HtmlView_BrokenImagePng();
  // A null picture here does not make the setup fail.
  view->broken_image = HtmlView_ImageFromBytes(view->shell, broken.data, broken.size);
  return NAV_SUCCESS;
}

// Also runs after a failed Setup, through HtmlView_FreeLayoutView, so it must cope with a record
// that is only partly filled.
void HtmlView_Teardown(HtmlView* view) {
  HtmlForm_CloseEditors(view);
  Nav_ReleaseAndClear(view->inline_text);
  view->inline_item = -1;
  HtmlPaint_ReleaseFonts(view);
  HtmlImage_FreeTable(view);
  Nav_ReleaseAndClear(view->background_image);
  Nav_ReleaseAndClear(view->broken_image);
  free_and_clear(view->background_address);
  free_and_clear(view->stream);
  free_and_clear(view->attr_stack);
  free_and_clear(view->text);
  free_and_clear(view->choices);
  free_and_clear(view->text_values);
  free_and_clear(view->work);
  // The counts go to zero with the blocks they describe, so nothing walks freed text or lines.
  view->text_length = view->stream_length = view->line_count = 0;
}

int HtmlView_NewLayoutView(IShell* shell, IDisplay* display, IGraphics* graphics, HtmlView** out) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  if (!shell || !display) return NAV_EFAILED;
  void* block = NAV_ALLOC(sizeof(HtmlView));
  if (!block) return NAV_ENOMEMORY;
  // The block is raw memory; value-initialising the record gives Teardown defined members even if
  // Setup stops early.
  auto* view = new (block) HtmlView{};
  view->refs = 1;
  view->shell = Nav_AddRef(shell);
  view->display = Nav_AddRef(display);
  view->graphics = Nav_AddRef(graphics);
  const int result = HtmlView_Setup(view);
  if (result != NAV_SUCCESS) {
    // Frees the record and also gives back the three references taken above; the caller's pointer
    // stays null.
    HtmlView_FreeLayoutView(view);
    return result;
  }
  *out = view;
  return NAV_SUCCESS;
}

void HtmlView_FreeLayoutView(HtmlView* view) {
  if (!view) return;
  // Teardown comes before the releases so that it still works on a record with its shell and
  // display.
  HtmlView_Teardown(view);
  Nav_ReleaseAndClear(view->graphics);
  Nav_ReleaseAndClear(view->display);
  Nav_ReleaseAndClear(view->shell);
  // The record was built by placement new in an allocated block, so its destructor is called by
  // hand before the block is freed.
  view->~HtmlView();
  Helper_Free(view);
}

int HtmlView_LoadPage(HtmlView* view, const char* text, int length) {
  int ascent = 0, descent = 0;
  IDisplay_GetFontMetrics(view->display, NAV_FONT_NORMAL, &ascent, &descent);
  view->line_height = ascent + descent;
  view->char_unit = IDisplay_MeasureTextEx(view->display, NAV_FONT_NORMAL, u"**", -1, -1, nullptr);

  view->focus = -1;
  view->first_line = view->scroll_offset = 0;
  HtmlView_ResetColours(view);
  view->link_count = 0;
  view->images_started = view->image_without_height = view->relayout_forced = 0;
  free_and_clear(view->background_address);
  Nav_ReleaseAndClear(view->background_image);
  view->background_fixed = 0;
  HtmlForm_CloseEditors(view);
  HtmlForm_CancelInlineEdit(view);
  HtmlImage_FreeTable(view);

  // The old page goes before the new one is copied, so the text passed in must not point into
  // view->text. If the copy fails, the null text makes HtmlView_LayOut return 0.
  free_and_clear(view->text);
  view->text_length = 0;
  view->stream_length = view->line_count = 0;
  // Null text with length -1 becomes an empty page, which still gets a one-byte copy and returns
  // 1. Any other negative length returns 0 with the old page already gone.
  if (length == -1) length = text ? static_cast<int>(std::strlen(text)) : 0;
  if (length < 0) return 0;
  char* copy = alloc_array<char>(static_cast<std::size_t>(length) + 1);
  if (!copy) return 0;
  if (length > 0) std::memcpy(copy, text, static_cast<std::size_t>(length));
  // The terminator lies outside text_length: a 5-byte page takes 6 bytes and reports 5.
  copy[length] = '\0';
  view->text = copy;
  view->text_length = length;
  return 1;
}

int HtmlView_LayOut(HtmlView* view, int width, int height) {
  // The rectangle takes the new size even when there is no page to lay out.
  view->rect.dx = static_cast<std::int16_t>(width);
  view->rect.dy = static_cast<std::int16_t>(height);
  if (!view->text) return 0;
  HtmlParse_Layout(view, view->text, view->text_length, width, height);
  HtmlForm_InitState(view);
  // Counted from the current first line, which LoadPage sets to 0; a repeated layout of the same
  // page does not reset it here.
  view->end_line = HtmlPaint_PageEnd(view, view->first_line, height);
  return 1;
}

IImage* HtmlView_ImageFromBytes(IShell* shell, const void* bytes, int length) {
  // Checked before the cast, where -1 would turn into 4294967295 bytes.
  if (length < 0) return nullptr;
  IImage* image = IImage_FromMemory(shell, bytes, static_cast<std::uint32_t>(length));
  if (!image) return nullptr;
  NavImageInfo info{};
  IImage_GetInfo(image, &info);
  // An image reporting zero width or height is still returned, only without the transparent
  // drawing mode.
  if (info.width != 0 && info.height != 0) IImage_SetParm(image, IPARM_ROP, NAV_ROP_TRANSPARENT, 0);
  return image;
}

HtmlBytes HtmlView_BrokenImagePng() {
  // The size is the distance between the two linked symbols. The bytes belong to the program and
  // must not be freed.
  return {nav_html_broken_image, static_cast<int>(nav_html_broken_image_end - nav_html_broken_image)};
}
