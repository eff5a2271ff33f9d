// The course of a drawing: the checks, the view geometry and its cell grid, the missing cells
// and the hand-over to the download, the layers in their order, the substitute level while a
// download runs, and the notifications on the way.
//
// The layer functions (shapes, buildings, icons, labels, the message of a missing cell) and the
// furniture (marks, orientation image, scale bar) are called here in their order; their drawing
// is their units' own. A layer observer, when set, sees every call (the tests record them).
#pragma once

#include <cstdint>

#include "nav/mapviewer/meshdraw.h"
#include "nav/mapviewer/mviewer.h"
#include "nav/mapviewer/viewer_state.h"

struct IGraphics;

namespace nav::viewer {

inline constexpr std::uint16_t kErrorBitmaps = 32;
inline constexpr std::uint16_t kErrorUnchanged = 528;

// Draw notifications (category 32).
inline constexpr std::uint32_t kDrawCleared = 0, kDrawDone = 1, kDrawCentreMissing = 2, kDrawNoViewerData = 4,
                               kDrawBackgrounds = 0x10000, kDrawShapes = 0x20000, kDrawLabels = 0x40000,
                               kDrawMarks = 0x80000, kDrawOverlay = 0x100000, kDrawScaleBar = 0x200000;

// 1 drawn or download started, 0 not drawn (lastError says why).
int IMViewer_DrawView(MViewerObject* viewer, IGraphics* graphics, const ViewRect* rect, std::int32_t lon,
                      std::int32_t lat, int scaleClass, std::uint32_t zoomAngle);
// Draws the pending view again.
int IMViewer_RedrawView(MViewerObject* viewer);
// One view; lon and lat in interface form.
int MapDraw_View(MViewerObject* viewer, IGraphics* graphics, const ViewRect& rect, std::int32_t lon, std::int32_t lat,
                 int scaleClass, std::uint32_t zoom, int angle);
// 1 when the cells under the four corners of rect are cached at scaleClass.
int MapDraw_CornersLoaded(MViewerObject* viewer, const ViewRect& rect, std::int32_t lon, std::int32_t lat,
                          int scaleClass, std::uint32_t zoom, int angle);
// The zoom that draws substituteClass at the scale of scaleClass at zoom, or -1.
std::int32_t MapDraw_SubstituteZoom(const ViewerState* state, int scaleClass, std::uint32_t zoom, int substituteClass);
// Pixels of building height per unit for the view (0 when the bottom edge spans no longitude).
std::int32_t MapDraw_BuildingBase(ViewerState* state, const ViewRect& rect, std::int32_t lon, std::int32_t lat,
                                  int scaleClass, std::uint32_t zoom);

// ---- the layers' entry points ----
// The shapes of grid cell `cell` (record in cache slot `slot`) in one pass (meshdraw.h).
void MeshDraw_Shapes(ViewerState* state, IGraphics* graphics, int cell, int slot, int pass);
void MeshDraw_Icons(ViewerState* state, IGraphics* graphics, int cell, int slot);
void MeshDraw_LineLabels(ViewerState* state, IGraphics* graphics, int cell, int slot, int round);
void MeshDraw_PointLabels(ViewerState* state, IGraphics* graphics, int cell, int slot, int round);
void View_DrawMessage(ViewerState* state, IGraphics* graphics, int cell, std::int32_t x, std::int32_t y,
                      std::int32_t w, std::int32_t h);
void MapDraw_Mark(MViewerObject* viewer, IGraphics* graphics, const ViewRect& rect, std::int32_t lon, std::int32_t lat,
                  int scaleClass, std::uint32_t zoom, int angle, int index, int highlight);
void MapDraw_Overlay(MViewerObject* viewer, IGraphics* graphics, int angle);
void MapDraw_ScaleBar(MViewerObject* viewer, IGraphics* graphics, const ViewRect& rect, std::int32_t lon,
                      std::int32_t lat, int scaleClass, std::uint32_t zoom);

enum class LayerCall { Shapes, Buildings, Icons, LineLabels, PointLabels, Message, Mark, Overlay, ScaleBar };
struct LayerEvent {
  LayerCall call;
  int cell;   // grid index, or the mark index; -1 when none
  int value;  // pass, label round, angle; 0 when none
  int drawPass;
  int scaleClass;
};
using LayerObserver = void (*)(const LayerEvent& event, void* data);
// Tells the observer of a layer call (the layers' units call it at their entry).
void MapDraw_Observe(ViewerState* state, LayerCall call, int cell, int value);
// One observer for the process (null: none).
void MapDraw_SetLayerObserver(LayerObserver observer, void* data);

}  // namespace nav::viewer
