// IImage: the bytes of a BMP, PNG or JPEG picture decoded into a bitmap, drawn whole, in part
// or frame by frame of a strip, animated by a shell timer, and a notification once decoded.
#include <new>

#include "nav/draw/draw_internal.h"
#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/shell/shell.h"
#include "nav/shell/streams.h"

namespace nav {
namespace {

// Keeps one decoded bitmap with the parameters that say which part of it is copied to the
// referenced display. IImage_SetData and the stream route both end in take_picture, which swaps
// the bitmap and resets size and offset, so a caller's own size or offset has to be set after the
// data. Start arms a shell timer whose tick draws a frame, advances and arms the timer again,
// while frame stays at 0 or above until stop. Setting a stream or a notify function queues a
// notification when there is a bitmap, and release cancels both timer and notification because
// each holds a bare pointer to the object.
struct ImageObject : NavObject<IImage> {
  IBitmap* bitmap;          // decoded, owned; null until decoded
  std::int32_t source_x, source_y;   // parameter 1
  std::int32_t width, height;        // parameter 0: the size drawn
  std::int32_t rop;                  // parameter 3
  std::int32_t anim_x, anim_y;
  std::int32_t frames;               // parameter 4; 0 derives it from the size
  std::int32_t frame_width;          // parameter 2; 0 derives it from the size
  std::int32_t rate;                 // parameter 5, milliseconds
  std::int32_t frame;                // current frame; -1 not animating
  EnvContext* env;
  IDisplay* display;                 // referenced
  NavImageNotifyFn notify;
  void* notify_data;
  EnvCallback callback;              // runs the notification from the ring
  NavImageInfo info;
  IImageOps table;
};

// The casts check nothing at run time, so the pointer must belong to an object built by
// IImage_New.
ImageObject* self_of(IBase* i) { return static_cast<ImageObject*>(static_cast<IImage*>(i)); }
ImageObject* self_of(IImage* i) { return static_cast<ImageObject*>(i); }

void tick(void* data);

// The timer is found by the same function and data pair that start and tick pass when arming it. A
// frame of -1 also makes a tick that still arrives return without drawing or arming again.
void stop(IImage* i) {
  ImageObject* self = self_of(i);
  self->frame = -1;
  IShell_CancelTimer(self->shell, tick, self);
}

std::uint32_t image_release(IBase* i) {
  ImageObject* self = self_of(i);
  if (--self->refs > 0) return static_cast<std::uint32_t>(self->refs);
  // Needs self->shell, so it comes before the object is torn down.
  if (self->frame >= 0) stop(self);
  // A notification still queued would run on a freed image.
  if (self->callback.cancel) self->callback.cancel(&self->callback);
  Nav_ReleaseAndClear(self->display);
  Nav_ReleaseAndClear(self->bitmap);
  // Copied out first, because the fields are gone once the block is freed and both references are
  // dropped only after that.
  IShell* shell = self->shell;
  IModule* module = self->module;
  self->~ImageObject();
  Helper_Free(self);
  Nav_ReleaseAndClear(shell);
  Nav_ReleaseAndClear(module);
  return 0;
}

int draw(IImage* i, int x, int y) {
  ImageObject* self = self_of(i);
  return IDisplay_BitBlt(self->display, x, y, self->width, self->height, self->bitmap, self->source_x, self->source_y, self->rop);
}

// Borrows the offset and width fields for one draw and puts them back. With a frame width of 24,
// frame 2 copies 24 columns from x 48. The horizontal offset of parameter 1 plays no part, while
// its vertical offset and the height still apply. The frame width must already be set, by
// parameter 2 or by start.
int draw_frame(IImage* i, int frame, int x, int y) {
  ImageObject* self = self_of(i);
  const std::int32_t saved_x = self->source_x, saved_width = self->width;
  self->source_x = self->frame_width * frame;
  self->width = self->frame_width;
  const int result = draw(i, x, y);
  self->source_x = saved_x;
  self->width = saved_width;
  return result;
}

// Returns 1 only when there is a bitmap; otherwise the caller gets a zeroed structure and 0. Width
// and height are those of the bitmap, not the drawn size of parameter 0, and are cut to 16 bits.
int get_info(IImage* i, NavImageInfo* out) {
  ImageObject* self = self_of(i);
  if (!out) return 0;
  *out = NavImageInfo{};
  if (!self->bitmap) return 0;
  int w = 0, h = 0, depth = 0;
  ZvImage_GetSize(self->bitmap, &w, &h);
  ZvImage_GetDepth(self->bitmap, &depth);
  *out = NavImageInfo{static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), static_cast<std::uint16_t>(depth), 0,
                      static_cast<std::uint16_t>(self->frame_width)};
  return 1;
}

// Only size and offset use the second value, and an unknown id changes nothing. The display
// travels as a pointer in v1, so that case reads the full value and not the 32-bit copy.
void set_parm(IImage* i, int id, std::intptr_t v1, std::intptr_t v2) {
  ImageObject* self = self_of(i);
  const auto a = static_cast<std::int32_t>(v1), b = static_cast<std::int32_t>(v2);
  switch (id) {
    case IPARM_SIZE: self->width = a, self->height = b; break;
    case IPARM_OFFSET: self->source_x = a, self->source_y = b; break;
    case IPARM_CXFRAME: self->frame_width = a; break;
    case IPARM_ROP: self->rop = a; break;
    case IPARM_NFRAMES: self->frames = a; break;
    case IPARM_RATE: self->rate = a; break;
    case IPARM_DISPLAY:
      if (auto* display = reinterpret_cast<IDisplay*>(v1)) {
        // The new reference is taken before the old one is dropped, so setting the same display
        // again cannot lose its last reference in between.
        Nav_AddRef(display);
        Nav_ReleaseAndClear(self->display);
        self->display = display;
      }
      break;
    default: break;
  }
}

int start(IImage* i, int x, int y) {
  ImageObject* self = self_of(i);
  // Height is the divisor below; it is also 0 after a failed decode, so an image without a picture
  // does not start by default.
  if (self->height == 0) return 0;
  if (self->frames <= 0) {
    // A strip of 96 x 24 gives 4 frames; one of 10 x 24 would give 0 and is raised to 1. The
    // result is stored, so a later start uses it again unless parameter 4 is set back to 0.
    self->frames = self->width / self->height;  // square frames
    if (self->frames == 0) self->frames = 1;
  }
  if (self->frame_width <= 0) self->frame_width = self->height;
  self->frame = 1;
  self->anim_x = x;
  self->anim_y = y;
  return IShell_SetTimer(self->shell, static_cast<std::uint32_t>(self->rate), tick, self);
}

// Frame 0 is drawn by the tick only after the last frame: the caller draws the first picture.
void tick(void* data) {
  auto* self = static_cast<ImageObject*>(data);
  IShell_CancelTimer(self->shell, tick, self);
  if (self->frame < 0) return;
  draw_frame(self, self->frame, self->anim_x, self->anim_y);
  // Advances after drawing and wraps: with 4 frames the ticks draw 1, 2, 3, 0, 1 and so on.
  self->frame = self->frames > 0 ? (self->frame + 1) % self->frames : 0;
  if (self->env && self->env->notify) self->env->notify(HOSTNOTIFY_REPAINT, 0, 0, self->env->notify_data);
  IShell_CancelTimer(self->shell, tick, self);
  // The rate is read anew here, so a change of parameter 5 during the animation applies from the
  // next wait.
  IShell_SetTimer(self->shell, static_cast<std::uint32_t>(self->rate), tick, self);
}

// The details are gathered on delivery, not when queued, so a picture replaced in between is
// reported as it is now. If the bitmap has gone by then, the function gets zeroed details and
// NAV_ENOTDECODED. Clearing the function beforehand drops the notification.
void run_notification(void* data) {
  auto* self = static_cast<ImageObject*>(data);
  if (!self->notify) return;
  get_info(self, &self->info);
  self->notify(self->notify_data, self, &self->info, self->bitmap ? NAV_SUCCESS : NAV_ENOTDECODED);
}

void queue_notification(ImageObject* self) {
  self->callback = EnvCallback{};
  self->callback.notify = run_notification;
  self->callback.notify_data = self;
  IShell_Resume(self->shell, &self->callback);
  Env_Wake(self->env);
}

// Decodes `size` bytes into the image in place of its bitmap; parameters 0 and 1 start over.
void take_picture(ImageObject* self, const void* bytes, int size) {
  // The old bitmap goes before decoding, so a failed decode leaves the image empty instead of
  // showing the previous picture.
  Nav_ReleaseAndClear(self->bitmap);
  self->bitmap = ZvImage_Decode(self->shell, bytes, size);
  self->source_x = self->source_y = 0;
  self->width = self->height = 0;
  if (self->bitmap) ZvImage_GetSize(self->bitmap, &self->width, &self->height);
}

// Returns the size query's answer when that is below 1, leaving the current picture alone, and 0
// in the other cases. A 0 therefore does not tell whether decoding worked; get_info does.
int set_stream(IImage* i, IBase* stream) {
  ImageObject* self = self_of(i);
  if (!stream) return 0;
  const std::int32_t size = AStream_Read(stream, NAV_READ_QUERY, 0);
  if (size < 1) return size;
  void* buffer = Helper_Malloc(static_cast<std::size_t>(size));
  if (!buffer) return 0;
  const std::int32_t got = AStream_Read(stream, buffer, size);  // what one read delivers is what is decoded
  // A failed or empty read still goes through with 0 bytes, which replaces the old picture.
  take_picture(self, buffer, got > 0 ? got : 0);
  Helper_Free(buffer);
  if (self->bitmap && self->notify) queue_notification(self);
  return 0;
}

void set_notify(IImage* i, NavImageNotifyFn function, void* data) {
  ImageObject* self = self_of(i);
  self->notify = function;
  self->notify_data = data;
  // A function set after the picture arrived is notified as well, so callers may set stream and
  // function in either order.
  if (function && self->bitmap) queue_notification(self);
}

}  // namespace
}  // namespace nav

int IImage_New(IShell* shell, IModule* module, IImage** out) {
  using namespace nav;
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  EnvContext* env = Draw_Env();
  if (!shell || !module || !env) return NAV_EFAILED;
  void* block = NAV_ALLOC(sizeof(ImageObject));
  if (!block) return NAV_ENOMEMORY;
  void* display = nullptr;
  // Created before the object is constructed, so a failure has only the raw block to free.
  if (IShell_CreateInstance(shell, CLSID_DISPLAY, &display) != NAV_SUCCESS || !display) {
    Helper_Free(block);
    return NAV_EFAILED;
  }
  auto* self = new (block) ImageObject{};
  IImageOps& t = self->table;
  t.AddRef = IBase_AddRef;
  t.Release = image_release;
  t.Draw = draw;
  t.DrawFrame = draw_frame;
  t.GetInfo = get_info;
  t.SetParm = set_parm;
  t.Start = start;
  t.Stop = stop;
  t.SetStream = set_stream;
  t.Notify = set_notify;
  self->ops = &self->table;
  self->shell = Nav_AddRef(shell);
  self->module = Nav_AddRef(module);
  // Takes over the reference the shell handed out, hence no Nav_AddRef; image_release drops it.
  self->display = static_cast<IDisplay*>(display);
  self->rop = NAV_ROP_COPY;
  self->rate = 150;
  self->frame = -1;
  self->refs = 1;
  self->env = env;
  *out = self;
  return NAV_SUCCESS;
}

// Decodes at once and queues no notification, unlike the stream route.
void IImage_SetData(IImage* image, const void* bytes, int size) {
  if (image) nav::take_picture(nav::self_of(image), bytes, size);
}

IImage* IImage_FromMemory(IShell* shell, const void* bytes, std::uint32_t size) {
  if (!shell || !bytes) return nullptr;
  const auto* b = static_cast<const unsigned char*>(bytes);
  // Only the two letters BM select the BMP handler; other content, or fewer than two bytes, is
  // looked up as PNG.
  const char* kind = size >= 2 && b[0] == 'B' && b[1] == 'M' ? "image/bmp" : "image/png";
  return IImage_FromMemoryOf(shell, static_cast<std::uint32_t>(IShell_GetHandler(shell, 0, kind)), bytes, size);
}

// Wraps the bytes in a source, the source in a stream, and feeds that to a new instance of the
// class. The result of IImage_SetStream is not looked at, so a returned image may hold no picture.
// The caller owns the returned reference; a null return means that some step before the stream was
// set failed.
IImage* IImage_FromMemoryOf(IShell* shell, std::uint32_t clsid, const void* bytes, std::uint32_t size) {
  if (!shell || !bytes || !clsid) return nullptr;
  void* object = nullptr;
  if (IShell_CreateInstance(shell, CLSID_SOURCEUTIL, &object) != NAV_SUCCESS || !object) return nullptr;
  auto* util = static_cast<ISourceUtil*>(object);
  ISource* source = nullptr;
  IMemAStream* stream = nullptr;
  IImage* image = nullptr;
  if (ISourceUtil_SourceFromMemory(util, bytes, size, nullptr, nullptr, &source) == NAV_SUCCESS && source &&
      ISourceUtil_AStreamFromSource(util, source, &stream) == NAV_SUCCESS && stream) {
    void* made = nullptr;
    if (IShell_CreateInstance(shell, clsid, &made) == NAV_SUCCESS && made) {
      image = static_cast<IImage*>(made);
      IImage_SetStream(image, stream);
    }
  }
  // Reached on success and failure alike, so the helpers never outlive the call.
  Nav_ReleaseAndClear(stream);
  Nav_ReleaseAndClear(source);
  Nav_ReleaseAndClear(util);
  return image;
}
