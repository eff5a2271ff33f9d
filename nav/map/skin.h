// The navigation skins: the records a skin package's layout strings become inside the applet
// record, and the operations that choose, load, release and paint a skin. A skin is a resource
// package whose text entries place image parts, texts, boxes, a progress bar and the map area on
// the screen and whose image entries hold the parts' pictures. Everything runs on the applet's
// thread.
#pragma once

#include <cstdint>

#include "nav/draw/draw.h"

struct MViewerApp;

// An image part (entries 6001 onward, old skins 1002 onward; 1010-1018, 1020, 1022, 1600 onward).
struct NaviSkinPart {
  std::int16_t x, y;           // screen position after resolution
  std::uint32_t anchors;       // field 3
  std::uint16_t parentId;      // 0xFFFF none
  std::uint8_t reserved;       // field 8, read and unused
  std::uint8_t scale;          // 1, 2, 4 or 8
  std::uint32_t displayFlags;  // field 5
  std::int32_t motionLength;   // field 6
  std::int32_t motionMode;     // field 7
  IImage* picture;             // shared skin image, or owned when `package` names a package
  std::int16_t imageId;        // -1 none
  char package[16];            // empty: the skin images
  std::uint16_t conditionId;   // 0xFFFF none
  std::uint16_t id;            // the entry id
  std::uint8_t onScreen;       // 0 when wholly outside the screen
  std::uint16_t guideSlot;     // list position of the condition part
};

// The base of every text part, bar and box.
struct NaviSkinBox {
  std::int16_t x, y, dx, dy;
  std::uint32_t background;  // colour word; 0xFFFFFFFF none
  std::uint8_t reserved;
  std::uint16_t parentId;  // 0xFFFF none
  std::uint32_t displayFlags;
  std::uint16_t id;
};

struct NaviSkinText {
  NaviSkinBox box;
  std::uint32_t textColour;
  std::uint32_t textFlags;
  std::uint16_t fontStyle;     // 0 limited normal font, 1 font 0x8002, other the normal font
  std::uint8_t maxFontHeight;  // 255 none
  std::uint8_t minFontHeight;  // 255 none
};

struct NaviSkinBar {
  NaviSkinBox box;
  std::uint32_t emptyColour, filledColour;
};

struct NaviSkinStageBox {
  NaviSkinBox box;
  std::uint32_t stageColours[3];  // stages up to 3, stage 4, stage 5
};

// A list of records of one kind, helper-allocated.
template <class T>
struct NaviSkinList {
  T* items;
  std::int32_t count;
};

using NaviSkinMapDrawer = int (*)(MViewerApp* app, const NavRect* view, std::int32_t longitude, std::int32_t latitude,
                                  int scale, int zoom, int angle);
using NaviSkinPainter = int (*)(MViewerApp* app);
using NaviSkinKeyFilter = int (*)(MViewerApp* app, std::uint16_t key);

constexpr int kNaviSkinImages = 12;
constexpr int kNaviSkinDrawnIds = 64;

// The skin block of the applet record (zero-filled with it).
struct NaviSkinState {
  std::uint16_t ownMode;
  std::uint16_t nextMode, prevMode;
  std::uint16_t nextModePending, prevModePending;
  NaviSkinMapDrawer mapDrawer;
  NaviSkinPainter painter;
  NaviSkinKeyFilter keyFilter;
  const char* packageName;  // one of the six package names; null when none was chosen
  std::uint8_t softKeys[3];
  std::uint8_t maxFontHeight;  // entry 51; 255 no limit
  char version[16];
  IImage* images[kNaviSkinImages];
  IImage* iconStrip;
  std::int16_t iconWidth, iconHeight;
  NavRect screenRect;
  std::uint16_t naviMode;  // 0 plain map, 1 map layout, 2 turn-by-turn layout
  std::uint16_t preferredSpecial, preferredMode;
  std::uint16_t pendingMode;
  std::uint16_t lastUpdatePoint;
  std::uint16_t listOffset, prevListOffset;
  std::uint16_t visiblePoints[4];
  std::uint8_t pendingActions;
  std::uint8_t revealCounter;  // 0 idle, 1-254 running, 255 finished
  std::uint8_t listKind;
  std::uint16_t drawnIds[kNaviSkinDrawnIds];
  std::int32_t drawnCount;
  char16_t drawnDistance[16];  // the distance text to the first listed point of the last paint
  NaviSkinList<NaviSkinPart> parts;
  NaviSkinPart* revealing;
  NaviSkinPart compass;
  std::int16_t scaleBarX, scaleBarY;
  NaviSkinList<NaviSkinPart> turnParts;
  NaviSkinPart stateIcon;
  NavRect mapArea;
  NaviSkinText text1100;
  NaviSkinList<NaviSkinText> texts1101, texts1110, texts1201;
  NaviSkinText text1200;
  NaviSkinList<NaviSkinText> texts1301;
  NaviSkinText text1300, text1500;
  NaviSkinBar bar;
  NaviSkinBox backBox;
  NaviSkinStageBox stageBox;
  NaviSkinList<NaviSkinPart> iconParts;
};

// ---- Choosing, loading and releasing (skin.cpp) ----

// Records the package, the mode table and the layout functions for `mode`. -> 1 chosen, 0 refused.
int NaviSkin_Pick(MViewerApp* app, int mode);
// Reads the chosen package into the skin state. -> 1, 0 after an allocation failure ("General
// Error" shown, what was read stays loaded).
int NaviSkin_Load(MViewerApp* app);
// Releases everything a load created and stops the reveal.
void NaviSkin_FreeParts(MViewerApp* app);
// -1 when the skin is older than the dotted version, 0 equal, 1 newer.
int NaviSkin_CompareVersion(MViewerApp* app, const char* version);
// The image part with that id, or null.
NaviSkinPart* NaviSkin_FindPart(MViewerApp* app, int id);
// The format level of the loaded skin: 0 old, 1 "2.0" (2.0.0 and 2.0.1), 2 above 2.0.1.
int NaviSkin_Level(MViewerApp* app);

// ---- Painting (skin_paint.cpp) ----

int NaviSkin_PaintCallback(MViewerApp* app);
void NaviSkin_Paint(MViewerApp* app);
int NaviSkin_PaintWithFontLimit(MViewerApp* app);
int NaviSkin_DrawMap(MViewerApp* app, const NavRect* view, std::int32_t longitude, std::int32_t latitude, int scale,
                     int zoom, int angle);
int NaviSkin_DrawTbtMap(MViewerApp* app, const NavRect* view, std::int32_t longitude, std::int32_t latitude, int scale,
                        int zoom, int angle);
void NaviSkin_DrawBackBox(MViewerApp* app);
int NaviSkin_HasStateIcon(MViewerApp* app);
void NaviSkin_OnRevealTimer(void* app);
void NaviSkin_StopReveal(MViewerApp* app);
int NaviSkin_CheckDisplayFlags(MViewerApp* app, std::uint32_t flags, int position);
int NaviSkin_DrawText(MViewerApp* app, const char16_t* text, const NaviSkinText* record);
// The progress bar's gap and segment width for a bar `width` pixels wide.
void NaviSkin_BarLayout(int width, int* gap, int* segment);
// The package turn-image part k takes its picture from: at level 2.0.2 its own package or the
// skin's, below it the skin's for the first part and "guidance.bar" for the others.
const char* NaviSkin_TurnPackage(MViewerApp* app, int k);

// ---- Navigation modes, the guide-point list, keys and pen (modes.cpp) ----

// Stores `mode` as the preferred mode of the current route's kind. -> 0 when the route cannot
// have it (walking route 1, road route 2), else 1.
int NaviSkin_RememberMode(MViewerApp* app, int mode);
// Chooses and loads the skin of `mode` and places the viewer's scale bar and compass by it. -> 0
// when the mode is refused, else the load's result.
int NaviSkin_Apply(MViewerApp* app, int mode);
// The actions left for the next map notification (a request for 0x08 keeps those pending).
void NaviSkin_SetPending(MViewerApp* app, int flags);
// The list window: position i shows base + offset + i.
void NaviSkin_FillGuideSlots(MViewerApp* app, int offset);
void NaviSkin_ScrollList(MViewerApp* app, int offset);
void NaviSkin_ListToCurrent(MViewerApp* app);
void NaviSkin_ResetList(MViewerApp* app, int kind);
// The mode while guiding: the turn-by-turn layout on class-1 roads, the mode before it after.
void NaviSkin_ChooseAutomatically(MViewerApp* app);
// The key filters of the map and pedestrian layouts and of the turn-by-turn layout.
int NaviSkin_OnKey(MViewerApp* app, std::uint16_t key);
int NaviSkin_OnListKey(MViewerApp* app, std::uint16_t key);
// The key of the title picture at (x, y): KEY_STAR left, KEY_POUND right, 0 none.
int MapScreen_HitTitleButtons(MViewerApp* app, int x, int y);
// One drag step to the pen point (x, y). -> 1 when the map moved.
int MapScreen_DragTo(MViewerApp* app, int x, int y, int moving);
