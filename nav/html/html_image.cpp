// The image table of the view record.
#include "nav/html/html_image.h"

#include <cstring>

#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/html/html_notify.h"
#include "nav/html/html_paint.h"
#include "nav/html/html_sizes.h"
#include "nav/html/html_url.h"
#include "nav/html/html_viewer.h"
#include "nav/services/files.h"
#include "nav/shell/shell.h"
#include "nav/shell/streams.h"
#include "nav/web/web.h"

// Loads a page's pictures one after another into a slot table on the view record.
// HtmlImage_StartLoading sizes the table and enters HtmlImage_LoadNext, which scans the item
// stream for a picture still to fetch and passes its address to HtmlImage_Fetch. File and resource
// addresses finish inside that call; a network request is answered later through
// HtmlImage_OnReadable, which stores the picture or gives it up and calls HtmlImage_LoadNext
// again. Bit sets of tried and failed slots keep a fruitless address from being asked for twice.
// The view has one callback record, response and body buffer, so HtmlImage_CancelFetch must run
// before they are reused.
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
  // The count stays 0 when the allocation fails, so HtmlImage_Get and HtmlImage_Set refuse every
  // slot.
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
    // A table end is stored under the cell kind too, so it is told apart before the slot byte is
    // read.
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

// Tables and cells keep their slot number; image items alone are rewritten. An item with
// HTML_NO_SLOT is passed over by HtmlImage_LoadNext. Its old number is then gone from the stream,
// so give_up also records the failure as a bit, which HtmlImage_RemarkFailed reads later.
void HtmlImage_MarkFailed(HtmlView* view, int slot) {
  if (view->image_slots < 1) return;
  for (int o = 0; o < view->stream_length; o = HtmlDoc_Next(view, o))
    if (view->stream[o] == HTML_IMAGE && view->stream[o + HtmlImageItem::slot] == slot)
      view->stream[o + HtmlImageItem::slot] = HTML_NO_SLOT;
}

// ---- the image pass ----

namespace {

// One bit per slot, lowest bit first: slot 11 is bit 3 of byte 1 (11 >> 3 = 1, 11 & 7 = 3).
// HTML_MAX_SLOT itself still has a bit; a number outside the range reads as false.
bool slot_bit(const std::uint8_t* bits, int slot) {
  return slot >= 0 && slot <= HTML_MAX_SLOT && (bits[slot >> 3] >> (slot & 7) & 1);
}
void set_slot_bit(std::uint8_t* bits, int slot) {
  if (slot >= 0 && slot <= HTML_MAX_SLOT) bits[slot >> 3] = static_cast<std::uint8_t>(bits[slot >> 3] | 1 << (slot & 7));
}

void notify_loading_done(HtmlView* view) {
  if (!view->notify) return;
  HtmlNotify record{};
  record.code = HTML_NOTIFY_LOADED;
  HtmlNotify_Send(view, &record);
}

// The first image, table or cell item of a slot, -1 when none (the stream was laid out again
// while its picture was on the way, or the page went).
int item_of_slot(const HtmlView* view, int slot) {
  if (slot < 0) return -1;
  for (int o = 0; o < view->stream_length; o = HtmlDoc_Next(view, o))
    if (HtmlImage_SlotOf(view, o) == slot) return o;
  return -1;
}

// A fetch for the slot ended without a picture; `failed` also marks its image items.
void give_up(HtmlView* view, int slot, bool failed) {
  // The tried bit alone makes HtmlImage_LoadNext skip the slot while an image item keeps its
  // number, so the painter can still show its alternative text. The failed bit goes with the
  // rewrite to the broken-image slot.
  set_slot_bit(view->tried_slots, slot);
  if (!failed) return;
  set_slot_bit(view->failed_slots, slot);
  HtmlImage_MarkFailed(view, slot);
}

// A picture for the background (item -1) or an item; null is a failure for an item.
void place(HtmlView* view, IImage* image, int item, int slot) {
  // The background has no slot: the old picture is released before the pointer is replaced, and a
  // null image leaves the page without a background picture.
  if (item < 0) {
    Helper_Free(view->background_address);
    view->background_address = nullptr;
    Nav_ReleaseAndClear(view->background_image);
    view->background_image = image;
    return;
  }
  // HtmlImage_Attach takes over the reference on success only, so a refused picture is released
  // here and its slot counts as failed.
  if (image && HtmlImage_Attach(view, image, item)) return;
  if (image) IImage_Release(image);
  give_up(view, slot, true);
}

// The background is tried once a page, whatever comes of it.
void drop_background_address(HtmlView* view) {
  Helper_Free(view->background_address);
  view->background_address = nullptr;
}

bool pending_background(const HtmlView* view) { return view->background_address && view->background_address[0]; }

}  // namespace

std::uint32_t HtmlImage_PictureLimit() { return Env_ReadSizeSetting(kHtmlPictureLimitValue, kDefaultHtmlPictureLimit); }

void HtmlImage_ForgetTried(HtmlView* view) {
  std::memset(view->tried_slots, 0, sizeof view->tried_slots);
  std::memset(view->failed_slots, 0, sizeof view->failed_slots);
}

void HtmlImage_RemarkFailed(HtmlView* view) {
  for (int slot = 0; slot <= HTML_MAX_SLOT; ++slot)
    if (slot_bit(view->failed_slots, slot)) HtmlImage_MarkFailed(view, slot);
}

void HtmlImage_StartLoading(HtmlView* view) {
  // The running request ends before the table is rebuilt; its answer would otherwise land under a
  // slot number of the old page.
  HtmlImage_CancelFetch(view);
  HtmlImage_ResetTable(view, view->image_count);
  // A table that could not be allocated has no slots either, so the owner still hears that loading
  // is done unless a background is waiting.
  if (view->image_slots < 1 && !pending_background(view)) {
    notify_loading_done(view);
    return;
  }
  HtmlImage_LoadNext(view);
}

void HtmlImage_LoadNext(HtmlView* view) {
  if (pending_background(view)) {
    // The background address is resolved like every other picture's.
    HtmlUrl_Resolve(view->base_address, view->background_address, view->address, HTML_ADDRESS_SIZE);
    view->fetch_slot = -1;
    // Zero means that the answer comes later, and HtmlImage_OnReadable resumes the pass. After any
    // other result the address is dropped, or the next call would try the background again before
    // reaching the items.
    const int started = HtmlImage_Fetch(view, view->address, -1) == 0;
    if (started) return;
    drop_background_address(view);
  } else if (view->background_address) {
    drop_background_address(view);
  }
  // The scan begins at the stream start on every call. Filled slots and tried slots are passed
  // over, which is what moves the pass forward. A fetch that was finished on the spot returns 1
  // and the loop carries on with the next item.
  for (int o = 0; o < view->stream_length; o = HtmlDoc_Next(view, o)) {
    const int slot = HtmlImage_SlotOf(view, o);
    if (slot < 0 || slot == HTML_NO_SLOT) continue;
    const int source = HtmlImage_SourceOf(view, o);
    if (view->web && source >= 0 && !HtmlImage_Has(view, slot)) {
      if (slot_bit(view->tried_slots, slot)) continue;
      char name[1024];
      HtmlDoc_ReadString(view->stream, source, view->stream_length, name, sizeof name);
      HtmlUrl_Resolve(view->base_address, name, view->address, HTML_ADDRESS_SIZE);
      view->fetch_slot = slot;
      if (HtmlImage_Fetch(view, view->address, o) == 0) return;
    } else if (HtmlImage_Has(view, slot)) {
      // The slot may have been filled through another item that shares it, so this item's line is
      // fitted to the picture as well.
      HtmlPaint_GrowLineForImage(view, o);
    }
  }
  // The flag is cleared before the call so that a later end of the pass does not lay out again for
  // the same reason. relayout_forced is set just for the length of the call, and SetRect receives
  // a copy, so it can write view->rect without changing its own argument.
  if (view->image_without_height && view->images_started && view->ops) {
    view->image_without_height = 0;
    view->relayout_forced = 1;
    NavRect rect = view->rect;
    NavOps<IHtmlViewerOps>(view)->SetRect(view, &rect);
    view->relayout_forced = 0;
  } else {
    HtmlPaint_Paint(view, HTML_NO_PEN, HTML_NO_PEN);
    IDisplay_Update(view->display, 0);
  }
  notify_loading_done(view);
}

int HtmlImage_Fetch(HtmlView* view, const char* address, int item) {
  const int slot = item < 0 ? -1 : HtmlImage_SlotOf(view, item);
  if (std::strncmp(address, "file:///", 8) == 0) {
    std::uint32_t size = 0;
    std::uint8_t* bytes = HtmlImage_ReadFile(view->shell, address + 8, &size);
    if (!bytes) {
      // An unreadable file is noted as tried, not as failed: the item keeps its slot and no
      // broken-image picture appears.
      if (item >= 0) give_up(view, slot, false);
      return 1;
    }
    // A file brings no content type, so its first two bytes decide: "BM" is decoded as BMP,
    // anything else is offered to the PNG handler.
    const bool bmp = size >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
    place(view, HtmlImage_Decode(view->shell, bytes, size, bmp ? "image/bmp" : "image/png"), item, slot);
    Helper_Free(bytes);
    return 1;
  }
  if (std::strncmp(address, "res:/", 5) == 0) {
    char file[HTML_ADDRESS_SIZE];
    Helper_strlcpy(file, address + 5, sizeof file);
    // The copy is cut at the question mark and the caller's address stays whole: "res:/pics?12"
    // gives the file "pics" and the number 12.
    char* mark = std::strchr(file, '?');
    if (!mark) {
      if (item >= 0) give_up(view, slot, false);
      return 1;
    }
    *mark = '\0';
    IImage* image = IShell_LoadResObject(view->shell, file, Helper_atoi(mark + 1), 0);
    if (image) {
      NavImageInfo info{};
      IImage_GetInfo(image, &info);
      if (info.width == 0 || info.height == 0) Nav_ReleaseAndClear(image);
    }
    // With no resource for the background, place is not called, because a null image there would
    // release the present background.
    if (image || item >= 0) place(view, image, item, slot);
    return 1;
  }
  // This must come before the record is filled in, since it clears the cancel fields and frees the
  // previous response and body.
  HtmlImage_CancelFetch(view);
  view->body_read = 0;
  view->loading = 1;
  view->fetch_item = item;
  view->fetch_slot = slot;
  view->callback.notify = HtmlImage_OnReadable;
  view->callback.notify_data = view;
  view->callback.cancel = HtmlImage_OnCancel;
  view->callback.cancel_data = view;
  NavOps<IWebOpsTable>(view->web)->GetResponse(view->web, &view->response, &view->callback, address,
                                              WOPT_HANDLER_CTX, reinterpret_cast<std::uintptr_t>(view), WOPT_END);
  // A request that the network layer refused at once (it took its cancel function back) is
  // never answered: the picture fails now.
  if (view->callback.cancel == nullptr) {
    HtmlImage_CancelFetch(view);
    if (item >= 0) give_up(view, slot, true);
    return 1;
  }
  return 0;
}

void HtmlImage_OnCancel(EnvCallback* record) {
  // The null also serves as the sign by which HtmlImage_Fetch recognises a refused request, and it
  // keeps a second cancel from calling back.
  record->cancel = nullptr;
  record->cancel_data = nullptr;
  // A web object that queued the record without a cancel function of its own: the queued
  // entry goes too, so that nothing reaches the view after its request ended.
  if (EnvContext* env = Env_Current()) env->ring.cancel(record);
}

// Runs once for each piece of the response. While more is expected it registers the callback again
// and returns with the request state kept; otherwise it settles the picture, tears the request
// down and continues the pass. No response, a status of 0 or less, or no buffer all lead to the
// failure branch.
void HtmlImage_OnReadable(void* data) {
  auto* view = static_cast<HtmlView*>(data);
  IWebResponse* response = view->response;
  const WebRespInfo* info = response ? NavOps<IWebResponseOps>(response)->GetInfo(response) : nullptr;
  bool ok = false;
  IImage* image = nullptr;
  if (info && info->status > 0) {
    // The buffer is made on the first piece and kept for the later ones, with body_read as the
    // fill mark.
    if (!view->body) {
      const std::uint32_t size = info->length ? info->length : kHtmlUnsizedPicture;
      // A declared length beyond the limit is not allocated: the picture fails.
      if (size <= HtmlImage_PictureLimit()) view->body = static_cast<std::uint8_t*>(NAV_ALLOC(size));
      if (view->body) view->body_size = static_cast<std::int32_t>(size);
    }
    if (view->body) {
      const std::int32_t room = view->body_size - view->body_read;
      const std::int32_t got =
          info->body && room > 0 ? AStream_Read(info->body, view->body + view->body_read, room) : 0;
      // A result of -2 and a positive count both mean waiting for another call; just the positive
      // count moves the fill mark.
      if (got == -2 || got > 0) {
        if (got > 0) view->body_read += got;
        if (info->body) {
          ISource_Readable(info->body, &view->callback);
          return;
        }
      } else if (got == 0 && info->status == 200) {
        // A zero count comes from the end of the body or from a full buffer, where no read is
        // made. With a declared length of 3000, the call after the 3000th byte arrives here. The
        // bytes read so far are decoded, and for status 200 alone.
        image = HtmlImage_Decode(view->shell, view->body, static_cast<std::uint32_t>(view->body_read),
                                 info->content_type);
        ok = image != nullptr || view->fetch_item < 0;
      }
    }
  }
  // The stored offset may not fit the stream any more, so the item is found again by its slot. The
  // sign of fetch_item still tells the background from an item.
  const int item = view->fetch_item < 0 ? -1 : item_of_slot(view, view->fetch_slot);
  const int slot = view->fetch_slot;
  if (view->fetch_item < 0) {
    place(view, image, -1, -1);
  } else if (ok && item >= 0) {
    place(view, image, item, slot);
  } else {
    // A decoded picture gets here when its slot has no item left in the stream; nobody else owns
    // it, so it is released.
    if (image) IImage_Release(image);
    if (item >= 0 || slot >= 0) give_up(view, slot, true);
    view->image_without_height = 0;
  }
  // The finished request is cleared first, because HtmlImage_LoadNext may start the next one in
  // the same fields.
  HtmlImage_CancelFetch(view);
  HtmlImage_LoadNext(view);
}

void HtmlImage_CancelFetch(HtmlView* view) {
  // The callback is cancelled before the response and the body it works on go away. Every field is
  // reset, so a call with nothing running has no effect.
  if (view->callback.cancel) view->callback.cancel(&view->callback);
  view->callback.cancel = nullptr;
  view->callback.cancel_data = nullptr;
  Nav_ReleaseAndClear(view->response);
  Helper_Free(view->body);
  view->body = nullptr;
  view->body_size = view->body_read = 0;
  view->loading = 0;
}

int HtmlImage_Stop(HtmlView* view) {
  // Read first, as the cancel clears it. The pass ends here without a loading-done notification.
  const int was = view->loading;
  HtmlImage_CancelFetch(view);
  return was;
}

std::uint8_t* HtmlImage_ReadFile(IShell* shell, const char* name, std::uint32_t* size) {
  if (size) *size = 0;
  void* object = nullptr;
  if (IShell_CreateInstance(shell, CLSID_FILEMGR, &object) != NAV_SUCCESS || !object) return nullptr;
  auto* files = static_cast<IFileMgr*>(object);
  std::uint8_t* bytes = nullptr;
  FileInfo info{};
  if (IFileMgr_GetInfo(files, name, &info) == NAV_SUCCESS && info.size > 0 && info.size <= HtmlImage_PictureLimit()) {
    if (IFile* file = IFileMgr_OpenFile(files, name, FILEMODE_READ)) {
      bytes = static_cast<std::uint8_t*>(NAV_ALLOC(info.size));
      // The read may deliver fewer bytes than the file's recorded size, so the caller is given the
      // count actually read. A failed allocation counts as nothing read.
      const std::int32_t got = bytes ? IFile_Read(file, bytes, info.size) : 0;
      if (got <= 0) {
        Helper_Free(bytes);
        bytes = nullptr;
      } else if (size) {
        *size = static_cast<std::uint32_t>(got);
      }
      Nav_ReleaseAndClear(file);
    }
  }
  Nav_ReleaseAndClear(files);
  return bytes;
}

IImage* HtmlImage_Decode(IShell* shell, const void* bytes, std::uint32_t size, const char* content_type) {
  const char* kind = content_type && content_type[0] ? content_type : "image/bmp";
  const auto clsid = static_cast<std::uint32_t>(IShell_GetHandler(shell, 0, kind));
  // A class id of 0 means that the shell has no handler for the content type.
  if (!clsid) return nullptr;
  IImage* image = IImage_FromMemoryOf(shell, clsid, bytes, size);
  NavImageInfo info{};
  if (image) IImage_GetInfo(image, &info);
  // Bytes that give no picture are a failed decoding.
  if (image && (info.width == 0 || info.height == 0)) Nav_ReleaseAndClear(image);
  if (image && clsid == CLSID_IMAGE_BMP) IImage_SetParm(image, IPARM_ROP, NAV_ROP_TRANSPARENT, -1);
  return image;
}
