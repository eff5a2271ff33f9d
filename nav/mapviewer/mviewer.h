// IMViewer: the map viewer object. A reference-counted component whose table of 78 operations
// (its own, filled at creation) holds the view, the marks and mark lines the applet places, the
// drawing options, the mesh cache and the viewer data; it reports to one notification callback.
//
// Positions at the interface are signed milliseconds of arc; in world mode every operation
// converts them to the renderer's form on the way in and back on the way out. Operations answer
// 0 (or -1 for those that answer an index) on failure and leave a code in lastError.
#pragma once

#include <cstdint>

#include "nav/env/object.h"
#include "nav/mapviewer/viewer_state.h"

// Code outside the viewer handles the object through this type. It adds nothing to IBase, whose
// ops pointer leads to the operations, while the fields live in MViewerObject, which derives from
// it. A field added here would shift the fields of MViewerObject and show the inside of the object
// to callers.
struct IMViewer : IBase {};

namespace nav::viewer {

// lastError codes of the interface (besides those of viewer_state.h and viewer_data.h).
inline constexpr std::uint16_t kErrorNoTarget = 128;
// Compare these codes for equality, not as bit masks. 128, 256, 512 and 1024 are single bits, but
// 1040 is 1024 + 16, so a mask test for kErrorTableFull would also match kErrorBadIndex. In the
// same way the creation codes 272 and 288 both contain the bit of 256.
inline constexpr std::uint16_t kErrorNotCached = 256;
inline constexpr std::uint16_t kErrorDownloading = 512;
inline constexpr std::uint16_t kErrorTableFull = 1024;
inline constexpr std::uint16_t kErrorBadIndex = 1040;

inline constexpr const char* kViewerVersion = "4.5.14.0 BREW2.1.0JA";

// A drawing rectangle: x, y, width, height.
struct ViewRect {
  // The order matters to brace initialisers: the last two values are a size, not the right and
  // bottom edges, and each value has to fit 16 signed bits.
  std::int16_t x, y, w, h;
};
// The same rectangle by its edges.
inline PixelRect pixel_rect(const ViewRect& r) {
  // The sums are taken in 32 bits because an edge can leave the 16-bit range: x = 32000 with w =
  // 1000 gives 33000. Right and bottom lie one past the last pixel, so x = 10 with w = 20 covers
  // 10 to 29 and gives 30. A width of 0 makes both edges equal; a negative one puts right before
  // left, as nothing is reordered here.
  return PixelRect{r.x, r.y, static_cast<std::int32_t>(r.x) + r.w, static_cast<std::int32_t>(r.y) + r.h};
}

}  // namespace nav::viewer

// The place of an entry is its contract: a compiled caller reaches an operation by its offset, so
// callers and the code that fills the table must agree on this order. The numbers at the right
// count from 0, and the two entries inherited from IBaseOps take 0 and 1. Swapping two entries of
// the same signature still compiles but calls the wrong operation.
struct IMViewerOps : IBaseOps {
  using S = IMViewer;
  using Rect = nav::viewer::ViewRect;
  using Geo = nav::viewer::GeoPoint;
  using Mark = nav::viewer::MarkRecord;
  using Style = nav::viewer::MarkLineStyle;
  int (*SetOverlayImages)(S*, IImage* rotated, IImage* north);                                          // 2
  int (*SetOverlayOrigin)(S*, int x, int y);                                                            // 3
  // One degree is 3,600,000 milliseconds of arc, so 139.75 degrees is passed as 503,100,000. The
  // largest longitude, 180 degrees, is 648,000,000, and even the difference of two longitudes, at
  // most 1,296,000,000, fits 32 signed bits. Adding four such values can overflow, so averages
  // need a wider type.
  int (*Draw)(S*, IGraphics*, const Rect*, std::int32_t lon, std::int32_t lat, int scaleClass,
              std::uint32_t zoomAngle);                                                                 // 4
  int (*SetServerUrl)(S*, const char* text);                                                            // 5
  const char* (*GetServerUrl)(S*);                                                                      // 6
  // The rectangle is an argument here and in MapToScreen, as it is in Draw, so a pixel position
  // has a meaning only together with the rectangle passed. Use the same one in both directions for
  // a round trip.
  int (*ScreenToMap)(S*, const Rect*, Geo* out, int x, int y);                                          // 7
  int (*MapToScreen)(S*, const Rect*, const Geo* in, std::int32_t* x, std::int32_t* y);                 // 8
  int (*IsAreaLoaded)(S*, std::int32_t lon, std::int32_t lat, int scaleClass);                          // 9
  int (*SetDrawFlags)(S*, std::uint32_t flags);                                                         // 10
  int (*Redraw)(S*);                                                                                    // 11
  // Where an operation answers an index, compare the result with -1 instead of testing it for
  // zero: 0 can be a genuine index, although it means failure for the other operations.
  int (*AddMark)(S*, const Mark*);                                                                      // 12
  int (*GetMark)(S*, int index, Mark* out);                                                             // 13
  void (*ClearMarks)(S*);                                                                               // 14
  int (*AddMarkLine)(S*, std::uint32_t from, std::uint32_t to, std::uint32_t kind);                     // 15
  void (*ClearMarkLines)(S*);                                                                           // 16
  int (*GetMarkLine)(S*, int index, std::uint32_t* from, std::uint32_t* to, std::uint32_t* kind);       // 17
  int (*SetNotify)(S*, nav::viewer::ViewerNotifyFn fn, void* data);                                     // 18
  int (*GetPosition)(S*, std::int32_t* lon, std::int32_t* lat);                                         // 19
  int (*GetScaleClass)(S*);                                                                             // 20
  int (*GetZoom)(S*);                                                                                   // 21
  int (*GetAngle)(S*);                                                                                  // 22
  int (*SetView)(S*, std::int32_t lon, std::int32_t lat, int scaleClass, std::uint32_t zoomAngle);      // 23
  int (*SetMarkImage)(S*, IImage*, int cellWidth, int cellHeight);                                      // 24
  int (*CancelDownload)(S*);                                                                            // 25
  int (*GetLastError)(S*);                                                                              // 26
  int (*ReloadViewerData)(S*, int what);                                                                // 27
  int (*UpdateMark)(S*, int index, const Mark*);                                                        // 28
  int (*GetDownloadState)(S*);                                                                          // 29
  // This entry and the next keep their places in the table, as the Nop entries further down do.
  // Removing this one would move PurgeMeshCache from 32 to 31 and every later entry with it, so
  // callers built against the old order would reach the wrong operation.
  int (*Reserved30)(S*);                                                                                // 30
  int (*Reserved31)(S*);                                                                                // 31
  int (*PurgeMeshCache)(S*, std::uint32_t stampLimit);                                                  // 32
  int (*IsCachePurged)(S*);                                                                             // 33
  void (*SetHideDirectedLines)(S*, int flag);                                                           // 34
  void (*SetScaleBarOptions)(S*, int options);                                                          // 35
  int (*SetWeb)(S*, IWeb*, std::uint32_t timeoutMs);                                                    // 36
  int (*SetVicsStamp)(S*, const char* text);                                                            // 37
  std::int32_t (*GetDirectedLines)(S*, int scaleClass, std::uint8_t* buffer, std::uint32_t size);       // 38
  const char* (*GetVersion)(S*);                                                                        // 39
  int (*SetMeshCacheEntries)(S*, std::uint32_t count);                                                  // 40
  // Entries 41 and 42 repeat 15 and 17 with a style pointer at the end. The argument lists differ,
  // so a function written for one entry cannot fill the other.
  int (*AddMarkLineStyled)(S*, std::uint32_t from, std::uint32_t to, std::uint32_t kind, const Style*); // 41
  int (*GetMarkLineStyled)(S*, int index, std::uint32_t* from, std::uint32_t* to, std::uint32_t* kind,
                           Style* style);                                                               // 42
  int (*GetVicsStamp)(S*, char* buffer, int size);                                                      // 43
  std::uint32_t (*GetDrawFlags)(S*);                                                                    // 44
  int (*SetViewMode)(S*, std::uint32_t mode, std::int32_t height, std::int32_t tilt);                   // 45
  // The setter takes the mode unsigned, but this one writes it through a signed pointer, and there
  // are four results against three inputs. Pass a separate 32-bit variable for each.
  int (*GetViewMode)(S*, std::int32_t* mode, std::int32_t* height, std::int32_t* tilt,
                     std::int32_t* reserved);                                                           // 46
  int (*SetViewOption)(S*, std::uint32_t mode, std::int32_t height);                                    // 47
  int (*GetViewOption)(S*, std::int32_t* mode, std::int32_t* height, std::int32_t* r1, std::int32_t* r2); // 48
  int (*GetStatus)(S*);                                                                                 // 49
  int (*SetScreenCentre)(S*, std::int32_t x, std::int32_t y);                                           // 50
  int (*GetScreenCentre)(S*, std::int32_t* x, std::int32_t* y);                                         // 51
  int (*SetMeshCacheBytes)(S*, std::uint32_t limit);                                                    // 52
  int (*Nop53)(S*);                                                                                     // 53
  int (*DrawOverlay)(S*, IGraphics*, int angle);                                                        // 54
  int (*Nop55)(S*);                                                                                     // 55
  int (*Nop56)(S*);                                                                                     // 56
  int (*Nop57)(S*);                                                                                     // 57
  int (*Nop58)(S*);                                                                                     // 58
  int (*HitTestMark)(S*, const Rect*, std::int32_t lon, std::int32_t lat);                              // 59
  int (*AddMarkEx)(S*, const Mark*);                                                                    // 60
  // Unlike the out parameter of GetMark, this record is declared inout, so give it defined
  // contents before the call.
  int (*GetMarkEx)(S*, int index, Mark* inout);                                                         // 61
  int (*UpdateMarkEx)(S*, int index, const Mark*);                                                      // 62
  int (*DrawMark)(S*, IGraphics*, const Rect*, int index, int highlight);                               // 63
  int (*Nop64)(S*);                                                                                     // 64
  void (*FreeData)(S*, void* block);                                                                    // 65
  int (*Nop66)(S*);                                                                                     // 66
  int (*SetLoadingText)(S*, const char* text);                                                          // 67
  int (*SetScaleBarPosition)(S*, std::int32_t centreX, std::int32_t bottom);                            // 68
  int (*SetMarkDetailLevel)(S*, int scaleClass);                                                        // 69
  int (*SetOverlayImagesEx)(S*, IImage* rotated, IImage* north, std::uint32_t magnification);           // 70
  int (*IsReady)(S*);                                                                                   // 71
  int (*Nop72)(S*);                                                                                     // 72
  int (*Nop73)(S*);                                                                                     // 73
  std::int32_t (*GetMarkLineLength)(S*, int index);                                                     // 74
  std::int32_t (*GetMarkLineSecondValue)(S*, int index);                                                // 75
  int (*SetDisplay)(S*, IDisplay*);                                                                     // 76
  // A new operation belongs after this entry, where it moves no existing one; the count in the
  // assertion below then has to rise with it.
  IFont* (*SetLabelFont)(S*, int fontClass, IFont*);                                                    // 77
};
// The 76 entries declared above and the two of IBaseOps make 78 pointers, which is 312 bytes with
// 4-byte pointers and 624 with 8-byte ones. This catches an entry added or lost, but not two
// exchanged.
static_assert(sizeof(IMViewerOps) == 78 * sizeof(void*));

// The object: the table pointer, the header and the table of its own.
struct MViewerObject : IMViewer {
  // The creator starts out owning this one reference and gives it back with IMViewer_Release; each
  // further holder needs an AddRef of its own.
  std::int32_t refs;                   // 1 after creation
  // This reference and the two below are counted, so each must be given back once when the object
  // goes. Code that exchanges one has to take the new reference and drop the old, or the counts
  // drift.
  IShell* shell;                       // add-referenced
  IDisplay* display;                   // CLSID_DISPLAY at creation; add-referenced
  IModule* module;                     // add-referenced
  // Two steps lead to the state, and the second can be null while the holder still exists. Read
  // the cell anew at each use rather than keeping the inner pointer, since a kept copy would not
  // show that the state has been released.
  nav::viewer::ViewerState** state;    // the holder: one pointer cell (null after the state's release)
  // The table lies inside the object and the table pointer in the base leads to it. A bytewise
  // copy of the object would therefore still call through the table of the original, and would
  // dangle once that is freed.
  IMViewerOps table;
};

// 0 and the viewer in *out (also when its data files are missing: lastError 272 or 288 then),
// or 1 and null.
int IMViewer_Create(IShell* shell, IModule* module, IMViewer** out);

// The state of a viewer, or null (for tests and the viewer's own units).
nav::viewer::ViewerState* IMViewer_State(IMViewer* viewer);

// This only reads the table pointer under its full type and takes no reference. The object goes in
// twice, as in IMViewer_Ops(v)->Redraw(v), and the result is valid only while the viewer lives.
inline const IMViewerOps* IMViewer_Ops(IMViewer* v) { return NavOps<IMViewerOps>(v); }
// AddRef and Release belong to IBaseOps, so the plain ops pointer is enough without the typed
// table. The pointer is followed at once, so v must not be null.
inline std::uint32_t IMViewer_AddRef(IMViewer* v) { return v->ops->AddRef(v); }
// After the last release, neither v nor a table pointer got from IMViewer_Ops may be used, because
// the table goes with the object.
inline std::uint32_t IMViewer_Release(IMViewer* v) { return v->ops->Release(v); }
